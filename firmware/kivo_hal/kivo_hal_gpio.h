#pragma once

// Pins: configuration, levels and edge interrupts, and the board's pins that
// the image's drivers use by name.

#include <stdbool.h>
#include <stdint.h>

#include <stm32u5xx.h>

typedef struct {
    GPIO_TypeDef* port; // GPIOA..GPIOJ
    uint16_t pin; // one bit: GPIO_PIN_n
} GpioPin;

typedef enum {
    GpioModeInput = 0,
    GpioModeOutputPushPull = 1,
    GpioModeOutputOpenDrain = 2,
    GpioModeAltFunctionPushPull = 3,
    GpioModeAltFunctionOpenDrain = 4,
    GpioModeAnalog = 5,
    GpioModeInterruptRise = 6,
    GpioModeInterruptFall = 7,
    GpioModeInterruptRiseFall = 8,
    GpioModeEventRise = 9,
    GpioModeEventFall = 10,
    GpioModeEventRiseFall = 11,
} GpioMode;

typedef enum {
    GpioPullNo = 0,
    GpioPullUp = 1,
    GpioPullDown = 2,
} GpioPull;

typedef enum {
    GpioSpeedLow = 0,
    GpioSpeedMedium = 1,
    GpioSpeedHigh = 2,
    GpioSpeedVeryHigh = 3,
} GpioSpeed;

// Alternate function numbers 0..15; GpioAltFnUnused for other modes.
typedef uint8_t GpioAltFn;
#define GpioAltFnUnused ((GpioAltFn)16)

// Pin callbacks run in interrupt context.
typedef void (*GpioExtiCallback)(void* context);

void kivo_hal_gpio_init_ex(const GpioPin* gpio, GpioMode mode, GpioPull pull, GpioSpeed speed, GpioAltFn alt_fn);
// Not for alternate-function modes (fatal check).
void kivo_hal_gpio_init(const GpioPin* gpio, GpioMode mode, GpioPull pull, GpioSpeed speed);
// No pull, low speed.
void kivo_hal_gpio_init_simple(const GpioPin* gpio, GpioMode mode);

void kivo_hal_gpio_write(const GpioPin* gpio, bool state);
bool kivo_hal_gpio_read(const GpioPin* gpio);

// One callback per pin number; a taken line, a null pin or callback are
// fatal checks. Unmasks the line.
void kivo_hal_gpio_add_int_callback(const GpioPin* gpio, GpioExtiCallback cb, void* ctx);
void kivo_hal_gpio_enable_int_callback(const GpioPin* gpio);
void kivo_hal_gpio_disable_int_callback(const GpioPin* gpio);
void kivo_hal_gpio_remove_int_callback(const GpioPin* gpio);

// The back display (SSD1320 on SPI1).
extern const GpioPin gpio_back_display_spi_sclk; // PA5
extern const GpioPin gpio_back_display_cs; // PA6
extern const GpioPin gpio_back_display_spi_sdin; // PA7
extern const GpioPin gpio_back_display_vcc_en; // PC0, high: panel supply on
extern const GpioPin gpio_back_display_dc; // PC4, low: command, high: data
extern const GpioPin gpio_back_display_fr; // PC5, the panel's frame signal

// The front display's power switch enable (open drain, pulled up).
extern const GpioPin gpio_front_display_power_en; // PB12
