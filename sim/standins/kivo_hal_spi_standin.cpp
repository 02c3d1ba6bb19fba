// STAND-IN for the SPI bus driver (kivo_hal_spi): SPI1 with the back
// display's handle. The bus is locked by a runtime mutex, the chip select is
// the pin stand-in's output (the device model listens to its net), and each
// transmitted byte goes to the device model on the bus; the transfer takes
// its wire time (8 bit times at the SPI clock) of virtual time. Removed when
// the SPI driver and its register model land.
// Stand-in. Removed by: board layer II (SPI bus over its register model).

#include "kivo_hal_gpio_standin.h"

#include <kivo.h>
#include <kivo_hal_spi.h>
#include <sim_pin.h>
#include <sim_time.h>

// SPI1's clock: the 160 MHz bus clock divided by 2.
#define STANDIN_SPI1_HZ 80000000ULL

struct KivoHalSpiBus {
    KivoMutex* mutex; // serialises the bus's users, made at first use
    KivoHalSpiBusHandle* current_handle; // the handle holding the bus
};

static KivoHalSpiBus standin_spi1 = {nullptr, nullptr};
static SimSpiDevice* standin_spi1_device = nullptr; // behind the back display's chip select

KivoHalSpiBusHandle kivo_hal_spi_bus_handle_back_display = {
    &standin_spi1,
    &gpio_back_display_spi_sdin,
    nullptr,
    &gpio_back_display_spi_sclk,
    &gpio_back_display_cs,
};

void standin_spi1_attach(SimSpiDevice* device) {
    standin_spi1_device = device;
}

void standin_spi1_power_up(void) {
    // the mutex lived in the previous run's heap
    standin_spi1.mutex = nullptr;
    standin_spi1.current_handle = nullptr;
}

static KivoMutex* standin_spi_mutex(KivoHalSpiBus* bus) {
    KIVO_CRITICAL_ENTER();
    if(bus->mutex == nullptr) bus->mutex = kivo_mutex_alloc(KivoMutexTypeNormal);
    KIVO_CRITICAL_EXIT();
    return bus->mutex;
}

void kivo_hal_spi_acquire(KivoHalSpiBusHandle* handle) {
    kivo_check(handle);
    KivoHalSpiBus* bus = handle->bus;
    kivo_check(kivo_mutex_acquire(standin_spi_mutex(bus), KivoWaitForever) == KivoStatusOk);
    kivo_check(bus->current_handle == nullptr);
    bus->current_handle = handle;
    kivo_hal_gpio_init(handle->cs, GpioModeOutputPushPull, GpioPullUp, GpioSpeedMedium);
    kivo_hal_gpio_write(handle->cs, false);
}

void kivo_hal_spi_release(KivoHalSpiBusHandle* handle) {
    kivo_check(handle);
    KivoHalSpiBus* bus = handle->bus;
    kivo_check(bus->current_handle == handle);
    kivo_hal_gpio_write(handle->cs, true);
    bus->current_handle = nullptr;
    kivo_check(kivo_mutex_release(bus->mutex) == KivoStatusOk);
}

bool kivo_hal_spi_bus_tx(KivoHalSpiBusHandle* handle, const uint8_t* buffer, size_t size, uint32_t timeout) {
    (void)timeout;
    kivo_check(handle);
    kivo_check(handle->bus->current_handle == handle);
    kivo_check(buffer);
    kivo_check(size > 0);
    SimTime end = sim_time_now() + (SimTime)size * 8 * (SIM_CPU_HZ / STANDIN_SPI1_HZ);
    if(standin_spi1_device != nullptr) {
        for(size_t i = 0; i < size; i++) {
            standin_spi1_device->exchange(buffer[i]);
        }
    }
    // the transmit FIFO drains at the bus clock
    while(sim_time_now() < end) {
        sim_time_poll_until(end);
    }
    return true;
}
