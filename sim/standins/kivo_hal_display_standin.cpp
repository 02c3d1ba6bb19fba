// STAND-IN for the display part of the board layer (kivo_hal_display): the
// front display's power line PB12, open drain with the board's pull-up, an
// interrupt on both edges, through the pin stand-in. Removed when the board
// layer lands.
// Stand-in. Removed by: board layer II (pins and SPI bus).

#include "kivo_hal_gpio_standin.h"

#include <kivo.h>
#include <kivo_hal_display.h>
#include <kivo_hal_gpio.h>

void kivo_hal_display_power_pin_init(void) {
    // released before it becomes an output, so the supply does not blink
    kivo_hal_gpio_write(&gpio_front_display_power_en, true);
    kivo_hal_gpio_init(&gpio_front_display_power_en, GpioModeOutputOpenDrain, GpioPullUp, GpioSpeedLow);
    standin_gpio_exti_configure('B', 12, true, true);
}

void kivo_hal_display_power_enable(void) {
    kivo_hal_gpio_write(&gpio_front_display_power_en, true);
}

void kivo_hal_display_power_disable(void) {
    kivo_hal_gpio_write(&gpio_front_display_power_en, false);
}

bool kivo_hal_display_power_pin_read(void) {
    return kivo_hal_gpio_read(&gpio_front_display_power_en);
}

void kivo_hal_display_power_pin_attach_callback(KivoHalDisplayPowerCallback callback, void* context) {
    kivo_hal_gpio_add_int_callback(&gpio_front_display_power_en, callback, context);
}

void kivo_hal_display_power_pin_interrupt_enable(void) {
    kivo_hal_gpio_enable_int_callback(&gpio_front_display_power_en);
}

void kivo_hal_display_power_pin_interrupt_disable(void) {
    kivo_hal_gpio_disable_int_callback(&gpio_front_display_power_en);
}
