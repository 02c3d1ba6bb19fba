// The co-processor bootloader model's connections to the board (see
// coproc_standin.h).

#include "coproc_standin.h"

#include "kivo_hal_power_standin.h"
#include "standins.h"

#include <kivo_hal_serial.h>

static void coproc_standin_receive(void* context, const uint8_t* data, const uint64_t* arrival, size_t count) {
    ((CoprocBootloader*)context)->receive(data, arrival, count);
}

static uint32_t coproc_standin_listen_rate(void* context, uint64_t at) {
    return ((CoprocBootloader*)context)->listen_rate(at);
}

static void coproc_standin_lines(bool reset_high, bool swo_high, void* context) {
    ((CoprocBootloader*)context)->set_lines(reset_high, swo_high);
}

static StandinSerialDevice coproc_standin_device;

void standin_coproc_attach(CoprocBootloader* model) {
    if(!model) {
        standin_serial_connect(KivoHalSerialIdUsart2, nullptr);
        standin_power_set_917_reset_hook(nullptr, nullptr);
        return;
    }
    coproc_standin_device = {coproc_standin_receive, coproc_standin_listen_rate, model};
    standin_serial_connect(KivoHalSerialIdUsart2, &coproc_standin_device);
    standin_power_set_917_reset_hook(coproc_standin_lines, model);
}

void standin_coproc_send(const uint8_t* data, size_t size, uint32_t rate) {
    standin_serial_device_send(KivoHalSerialIdUsart2, data, size, rate);
}
