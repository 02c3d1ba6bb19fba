// The pin stand-in's own nets and the chip's drivers on them, named as the
// board names its pins ("PC5"). Kept apart from the stand-in's driver code,
// which calls into the runtime: programs that link the stand-ins without the
// runtime's fatal-error hooks (the kernel's own tests) may take the string
// code from here without the runtime coming along.
// Stand-in. Removed by: board layer II (pins and EXTI over their register models).

#include "kivo_hal_gpio_standin_nets.h"

#include <string>

static std::string standin_gpio_pin_name(char port, int pin) {
    return std::string("P") + port + std::to_string(pin);
}

SimPin* standin_gpio_make_net(char port, int pin, SimPull pull) {
    return new SimPin(standin_gpio_pin_name(port, pin), pull, pull == SimPull::Up);
}

uint32_t standin_gpio_add_chip_driver(SimPin* net, char port, int pin) {
    return net->add_driver("chip " + standin_gpio_pin_name(port, pin));
}
