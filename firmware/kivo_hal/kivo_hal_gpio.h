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

// The board's pin map.
extern const GpioPin gpio_front_display_scan_latch; // PA1
extern const GpioPin gpio_usart2_tx; // PA2
extern const GpioPin gpio_usart2_rx; // PA3
extern const GpioPin gpio_917_rst; // PA4, co-processor reset
extern const GpioPin gpio_back_display_spi_sclk; // PA5
extern const GpioPin gpio_back_display_cs; // PA6
extern const GpioPin gpio_back_display_spi_sdin; // PA7
extern const GpioPin gpio_i2s_sck; // PA8
extern const GpioPin gpio_i2s_fs; // PA9
extern const GpioPin gpio_i2s_sd; // PA10
extern const GpioPin gpio_usb_dm; // PA11
extern const GpioPin gpio_usb_dp; // PA12
extern const GpioPin gpio_ucpd_cc1; // PA15
extern const GpioPin gpio_ucpd_cc2; // PB15
extern const GpioPin gpio_front_display_le_ospi_d1; // PB0
extern const GpioPin gpio_front_display_sdi_ospi_d0; // PB1
extern const GpioPin gpio_front_display_gclk; // PB2
extern const GpioPin gpio_front_display_dclk_ospi_clk; // PB10
extern const GpioPin gpio_usart1_rts; // PB3
extern const GpioPin gpio_usart1_cts; // PB4
extern const GpioPin gpio_usart1_tx; // PB6
extern const GpioPin gpio_usart1_rx; // PB7
extern const GpioPin gpio_i2c_scl; // PB8
extern const GpioPin gpio_i2c_sda; // PB9
extern const GpioPin gpio_front_display_power_en; // PB12, open drain, pulled up: LED matrix supply
extern const GpioPin gpio_front_display_scan_clk; // PB13
extern const GpioPin gpio_front_display_scan_sdi; // PC1
extern const GpioPin gpio_back_display_vcc_en; // PC0, high: OLED panel supply on
extern const GpioPin gpio_log_usart_rx; // PC2
extern const GpioPin gpio_log_usart_tx; // PC3
extern const GpioPin gpio_back_display_dc; // PC4, low: command, high: data
extern const GpioPin gpio_back_display_fr; // PC5, the OLED panel's frame signal
extern const GpioPin gpio_bq25798_irq; // PC6, charger interrupt
extern const GpioPin gpio_917_swo; // PC7, co-processor SWO / boot select
extern const GpioPin gpio_sd_card_d0; // PC8
extern const GpioPin gpio_sd_card_d1; // PC9
extern const GpioPin gpio_sd_card_d2; // PC10
extern const GpioPin gpio_sd_card_d3; // PC11
extern const GpioPin gpio_sd_card_ck; // PC12
extern const GpioPin gpio_sd_card_cmd; // PD2
extern const GpioPin gpio_audio_en; // PH3, amplifier enable
