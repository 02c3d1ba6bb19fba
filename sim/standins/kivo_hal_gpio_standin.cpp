// STAND-IN for the pin driver (kivo_hal_gpio): each pin of the chip is a
// driver on a net of the board (SimPin), so device models see its level and
// drive the pins they own; edge interrupts come through the interrupt
// controller model on the EXTI lines' vectors, one callback slot per pin
// number. Removed when the GPIO driver and its register model land.
// Stand-in. Removed by: board layer II (pins and EXTI over their register models).

#include "kivo_hal_gpio_standin.h"
#include "kivo_hal_gpio_standin_nets.h"

#include <map>
#include <memory>
#include <utility>

#include <kivo.h>
#include <kivo_hal_gpio.h>
#include <sim_nvic.h>

#include "standins.h"

// Priority of the EXTI lines' interrupts, as the board sets them up.
#define STANDIN_GPIO_EXTI_PRIORITY 10

// The board's pin map.
const GpioPin gpio_front_display_scan_latch = {GPIOA, GPIO_PIN_1};
const GpioPin gpio_usart2_tx = {GPIOA, GPIO_PIN_2};
const GpioPin gpio_usart2_rx = {GPIOA, GPIO_PIN_3};
const GpioPin gpio_917_rst = {GPIOA, GPIO_PIN_4};
const GpioPin gpio_back_display_spi_sclk = {GPIOA, GPIO_PIN_5};
const GpioPin gpio_back_display_cs = {GPIOA, GPIO_PIN_6};
const GpioPin gpio_back_display_spi_sdin = {GPIOA, GPIO_PIN_7};
const GpioPin gpio_i2s_sck = {GPIOA, GPIO_PIN_8};
const GpioPin gpio_i2s_fs = {GPIOA, GPIO_PIN_9};
const GpioPin gpio_i2s_sd = {GPIOA, GPIO_PIN_10};
const GpioPin gpio_usb_dm = {GPIOA, GPIO_PIN_11};
const GpioPin gpio_usb_dp = {GPIOA, GPIO_PIN_12};
const GpioPin gpio_ucpd_cc1 = {GPIOA, GPIO_PIN_15};
const GpioPin gpio_ucpd_cc2 = {GPIOB, GPIO_PIN_15};
const GpioPin gpio_front_display_le_ospi_d1 = {GPIOB, GPIO_PIN_0};
const GpioPin gpio_front_display_sdi_ospi_d0 = {GPIOB, GPIO_PIN_1};
const GpioPin gpio_front_display_gclk = {GPIOB, GPIO_PIN_2};
const GpioPin gpio_front_display_dclk_ospi_clk = {GPIOB, GPIO_PIN_10};
const GpioPin gpio_usart1_rts = {GPIOB, GPIO_PIN_3};
const GpioPin gpio_usart1_cts = {GPIOB, GPIO_PIN_4};
const GpioPin gpio_usart1_tx = {GPIOB, GPIO_PIN_6};
const GpioPin gpio_usart1_rx = {GPIOB, GPIO_PIN_7};
const GpioPin gpio_i2c_scl = {GPIOB, GPIO_PIN_8};
const GpioPin gpio_i2c_sda = {GPIOB, GPIO_PIN_9};
const GpioPin gpio_front_display_power_en = {GPIOB, GPIO_PIN_12};
const GpioPin gpio_front_display_scan_clk = {GPIOB, GPIO_PIN_13};
const GpioPin gpio_front_display_scan_sdi = {GPIOC, GPIO_PIN_1};
const GpioPin gpio_back_display_vcc_en = {GPIOC, GPIO_PIN_0};
const GpioPin gpio_back_display_dc = {GPIOC, GPIO_PIN_4};
const GpioPin gpio_back_display_fr = {GPIOC, GPIO_PIN_5};
const GpioPin gpio_log_usart_rx = {GPIOC, GPIO_PIN_2};
const GpioPin gpio_log_usart_tx = {GPIOC, GPIO_PIN_3};
const GpioPin gpio_bq25798_irq = {GPIOC, GPIO_PIN_6};
const GpioPin gpio_917_swo = {GPIOC, GPIO_PIN_7};
const GpioPin gpio_sd_card_d0 = {GPIOC, GPIO_PIN_8};
const GpioPin gpio_sd_card_d1 = {GPIOC, GPIO_PIN_9};
const GpioPin gpio_sd_card_d2 = {GPIOC, GPIO_PIN_10};
const GpioPin gpio_sd_card_d3 = {GPIOC, GPIO_PIN_11};
const GpioPin gpio_sd_card_ck = {GPIOC, GPIO_PIN_12};
const GpioPin gpio_sd_card_cmd = {GPIOD, GPIO_PIN_2};
const GpioPin gpio_audio_en = {GPIOH, GPIO_PIN_3};

namespace {

// One pin of the chip.
struct StandinPin {
    std::unique_ptr<SimPin> own; // the stand-in's own net for the pin
    SimPin* net = nullptr; // the net the pin is on: `own`, or one the board joined
    SimPull board_pull = SimPull::None; // the board's resistor on the own net
    uint32_t driver = 0; // the chip's driver number on `net`
    uint32_t listener = 0; // our listener on `net`
    GpioMode mode = GpioModeAnalog; // as configured
    bool output = false; // output data register bit
};

// One EXTI line (pin number), owned by one port at a time.
struct StandinExtiLine {
    char port = 0; // owning port, 0: none
    bool rise = false; // trigger on rising edges
    bool fall = false; // trigger on falling edges
    bool unmasked = false; // interrupt mask register bit
    GpioExtiCallback callback = nullptr;
    void* context = nullptr;
    bool pending_rise = false; // pending register bits
    bool pending_fall = false;
};

std::map<std::pair<char, int>, StandinPin>& standin_pins() {
    static std::map<std::pair<char, int>, StandinPin> pins;
    return pins;
}
StandinExtiLine standin_exti[16];

char standin_port_letter(const GpioPin* gpio) {
    uintptr_t base = (uintptr_t)gpio->port;
    kivo_check(base >= GPIOA_BASE && base <= GPIOJ_BASE && (base - GPIOA_BASE) % GPIO_PORT_STRIDE == 0,
               "Invalid argument");
    return (char)('A' + (base - GPIOA_BASE) / GPIO_PORT_STRIDE);
}

int standin_pin_number(const GpioPin* gpio) {
    uint16_t mask = gpio->pin;
    kivo_check(mask != 0 && (mask & (mask - 1)) == 0, "Invalid argument");
    return __builtin_ctz(mask);
}

void standin_exti_handler(int line);
template <int Line> void standin_exti_vector(void) {
    standin_exti_handler(Line);
}
const SimHandler standin_exti_vectors[16] = {
    standin_exti_vector<0>, standin_exti_vector<1>, standin_exti_vector<2>, standin_exti_vector<3>,
    standin_exti_vector<4>, standin_exti_vector<5>, standin_exti_vector<6>, standin_exti_vector<7>,
    standin_exti_vector<8>, standin_exti_vector<9>, standin_exti_vector<10>, standin_exti_vector<11>,
    standin_exti_vector<12>, standin_exti_vector<13>, standin_exti_vector<14>, standin_exti_vector<15>,
};

// The net changed level: latch an edge the line waits for.
void standin_net_changed(char port, int pin, bool level) {
    StandinExtiLine& line = standin_exti[pin];
    if(line.port != port || !line.unmasked) return;
    if(level && line.rise) {
        line.pending_rise = true;
    } else if(!level && line.fall) {
        line.pending_fall = true;
    } else {
        return;
    }
    sim_nvic_set_pending(SimExceptionIrq0 + (uint32_t)EXTI0_IRQn + (uint32_t)pin);
}

// Puts the chip's driver and our listener on `net`.
void standin_pin_join(StandinPin& p, char port, int pin, SimPin* net) {
    if(p.net != nullptr) {
        p.net->drive(p.driver, SimDrive::None);
        p.net->unlisten(p.listener);
    }
    p.net = net;
    p.driver = standin_gpio_add_chip_driver(net, port, pin);
    p.listener = net->listen([port, pin](bool level, SimTime) { standin_net_changed(port, pin, level); });
}

StandinPin& standin_pin_of(char port, int pin, SimPull board_pull) {
    auto& pins = standin_pins();
    auto it = pins.find({port, pin});
    if(it != pins.end()) return it->second;
    StandinPin& p = pins[{port, pin}];
    p.board_pull = board_pull;
    p.own.reset(standin_gpio_make_net(port, pin, board_pull));
    standin_pin_join(p, port, pin, p.own.get());
    return p;
}

StandinPin& standin_pin(const GpioPin* gpio) {
    kivo_check(gpio);
    return standin_pin_of(standin_port_letter(gpio), standin_pin_number(gpio), SimPull::None);
}

// What the chip's driver does on the net in the pin's mode.
void standin_pin_drive(StandinPin& p) {
    switch(p.mode) {
    case GpioModeOutputPushPull:
    case GpioModeAltFunctionPushPull:
        p.net->drive(p.driver, SimDrive::PushPull, p.output);
        break;
    case GpioModeOutputOpenDrain:
    case GpioModeAltFunctionOpenDrain:
        p.net->drive(p.driver, SimDrive::OpenDrain, p.output);
        break;
    default:
        p.net->drive(p.driver, SimDrive::None);
        break;
    }
}

void standin_exti_handler(int pin) {
    StandinExtiLine& line = standin_exti[pin];
    // rising edge first, then falling, as the handler of the line does
    if(line.pending_rise) {
        line.pending_rise = false;
        if(line.callback) line.callback(line.context);
    }
    if(line.pending_fall) {
        line.pending_fall = false;
        if(line.callback) line.callback(line.context);
    }
}

void standin_exti_release(char port, int pin) {
    StandinExtiLine& line = standin_exti[pin];
    if(line.port != port) return;
    line.rise = line.fall = false;
    line.pending_rise = line.pending_fall = false;
}

} // namespace

/* ------------------------------------------------------------ host side */

SimPin* standin_gpio_net(char port, int pin, SimPull board_pull) {
    StandinPin& p = standin_pin_of(port, pin, board_pull);
    if(board_pull != SimPull::None && p.board_pull != board_pull) {
        p.board_pull = board_pull;
        p.own->set_pull(board_pull);
    }
    return p.net;
}

void standin_gpio_connect(uint32_t port, uint32_t pin_number, SimPin* net) {
    if(port >= 10 || pin_number >= 16) return;
    char letter = (char)('A' + port);
    StandinPin& p = standin_pin_of(letter, (int)pin_number, SimPull::None);
    standin_pin_join(p, letter, (int)pin_number, net != nullptr ? net : p.own.get());
}

void standin_gpio_power_up(void) {
    for(auto& [key, p] : standin_pins()) {
        p.mode = GpioModeAnalog;
        p.output = false;
        // the board's own nets start over; a joined net is its owner's
        p.own->reset(p.board_pull == SimPull::Up);
        p.own->set_pull(p.board_pull);
        if(p.net != p.own.get()) p.net->drive(p.driver, SimDrive::None);
    }
    for(int i = 0; i < 16; i++) {
        standin_exti[i] = StandinExtiLine{};
        standin_vectors_set(SimExceptionIrq0 + (uint32_t)EXTI0_IRQn + (uint32_t)i, standin_exti_vectors[i]);
    }
}

void standin_gpio_exti_configure(char port, int pin, bool rise, bool fall) {
    StandinExtiLine& line = standin_exti[pin];
    line.port = port;
    line.rise = rise;
    line.fall = fall;
}

/* ------------------------------------------------------------ the driver */

void kivo_hal_gpio_init_ex(const GpioPin* gpio, GpioMode mode, GpioPull pull, GpioSpeed speed, GpioAltFn alt_fn) {
    (void)speed;
    (void)alt_fn;
    kivo_check(pull <= GpioPullDown, "Incorrect GpioPull");
    kivo_check(mode <= GpioModeEventRiseFall, "Incorrect GpioMode");
    char port = standin_port_letter(gpio);
    int number = standin_pin_number(gpio);
    StandinPin& p = standin_pin(gpio);

    KIVO_CRITICAL_ENTER();
    // the chip's pull, or the board's resistor alone (on a joined net, its owner's)
    if(p.net == p.own.get() || pull != GpioPullNo) {
        p.net->set_pull(pull == GpioPullUp ? SimPull::Up : pull == GpioPullDown ? SimPull::Down : p.board_pull);
    }
    p.mode = mode;
    if(mode >= GpioModeInterruptRise) {
        bool rise = mode == GpioModeInterruptRise || mode == GpioModeInterruptRiseFall ||
                    mode == GpioModeEventRise || mode == GpioModeEventRiseFall;
        bool fall = mode == GpioModeInterruptFall || mode == GpioModeInterruptRiseFall ||
                    mode == GpioModeEventFall || mode == GpioModeEventRiseFall;
        standin_gpio_exti_configure(port, number, rise, fall);
    } else {
        standin_exti_release(port, number);
    }
    standin_pin_drive(p);
    KIVO_CRITICAL_EXIT();
}

void kivo_hal_gpio_init(const GpioPin* gpio, GpioMode mode, GpioPull pull, GpioSpeed speed) {
    kivo_check(mode != GpioModeAltFunctionPushPull && mode != GpioModeAltFunctionOpenDrain);
    kivo_hal_gpio_init_ex(gpio, mode, pull, speed, GpioAltFnUnused);
}

void kivo_hal_gpio_init_simple(const GpioPin* gpio, GpioMode mode) {
    kivo_hal_gpio_init(gpio, mode, GpioPullNo, GpioSpeedLow);
}

void kivo_hal_gpio_write(const GpioPin* gpio, bool state) {
    StandinPin& p = standin_pin(gpio);
    KIVO_CRITICAL_ENTER();
    p.output = state;
    standin_pin_drive(p);
    KIVO_CRITICAL_EXIT();
}

bool kivo_hal_gpio_read(const GpioPin* gpio) {
    return standin_pin(gpio).net->level();
}

void kivo_hal_gpio_add_int_callback(const GpioPin* gpio, GpioExtiCallback cb, void* ctx) {
    kivo_check(gpio);
    kivo_check(cb);
    int number = standin_pin_number(gpio);
    StandinExtiLine& line = standin_exti[number];
    kivo_check(line.callback == nullptr);
    KIVO_CRITICAL_ENTER();
    line.port = standin_port_letter(gpio);
    line.callback = cb;
    line.context = ctx;
    line.unmasked = true;
    KIVO_CRITICAL_EXIT();
    IRQn_Type irq = (IRQn_Type)(EXTI0_IRQn + number);
    NVIC_SetPriority(irq, STANDIN_GPIO_EXTI_PRIORITY);
    NVIC_EnableIRQ(irq);
}

void kivo_hal_gpio_enable_int_callback(const GpioPin* gpio) {
    StandinExtiLine& line = standin_exti[standin_pin_number(gpio)];
    KIVO_CRITICAL_ENTER();
    line.unmasked = true;
    KIVO_CRITICAL_EXIT();
}

void kivo_hal_gpio_disable_int_callback(const GpioPin* gpio) {
    StandinExtiLine& line = standin_exti[standin_pin_number(gpio)];
    KIVO_CRITICAL_ENTER();
    line.unmasked = false;
    line.pending_rise = line.pending_fall = false;
    KIVO_CRITICAL_EXIT();
}

void kivo_hal_gpio_remove_int_callback(const GpioPin* gpio) {
    StandinExtiLine& line = standin_exti[standin_pin_number(gpio)];
    KIVO_CRITICAL_ENTER();
    line.callback = nullptr;
    line.context = nullptr;
    line.unmasked = false;
    KIVO_CRITICAL_EXIT();
}
