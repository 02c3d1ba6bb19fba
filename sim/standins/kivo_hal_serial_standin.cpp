// STAND-IN for the serial driver and the serial-control service until they
// are written over the USART register model.
//
// The log port (USART6): the log handler that kivo_hal_init attaches writes
// the log bytes to a host sink, standard output unless a test redirects
// them; acquiring the port detaches it, releasing it re-attaches it.
//
// The other ports behave as the UART does for its user: a handle from
// serial control, init at a rate (divisor from the 160 MHz kernel clock, so
// the rate actually set may differ slightly), a transmit FIFO of 8 bytes
// that drains one byte per 10 bit times, a receive FIFO of 8 bytes (a byte
// arriving at a full one is lost: overrun), the receive interrupt raised
// through the NVIC and the image's vector table while a byte waits, and
// automatic rate detection on a 0x55 character. Each port is the chip's end
// of a serial link (sim_serial_link.h), which times the bytes on the wire,
// garbles them where the rates differ and detects the rate; a device model
// hangs on the link's other end. Waits are polls that move virtual time
// straight to the next event.
// Stand-in. Removed by: board layer I (serial ports over the USART model).

#include "standins.h"

#include <core/check.h>
#include <core/critical.h>
#include <core/log.h>
#include <core/thread.h>
#include <kivo_hal_serial.h>
#include <kivo_hal_serial_control.h>
#include <stm32u5xx.h>

#include <sim_nvic.h>
#include <sim_run.h>
#include <sim_serial_link.h>
#include <sim_time.h>

#include <stdio.h>

#include <vector>

// Debug UART log sink -------------------------------------------------------------

static StandinDebugUartSink standin_debug_uart_sink = standin_debug_uart_sink_stdout;
static void* standin_debug_uart_context = nullptr;

void standin_debug_uart_sink_stdout(const uint8_t* data, size_t size, void* context) {
    (void)context;
    fwrite(data, 1, size, stdout);
    fflush(stdout);
}

void standin_debug_uart_set_sink(StandinDebugUartSink sink, void* context) {
    standin_debug_uart_sink = sink ? sink : standin_debug_uart_sink_stdout;
    standin_debug_uart_context = context;
}

static void standin_debug_uart_tx(const uint8_t* data, size_t size, void* context) {
    (void)context;
    standin_debug_uart_sink(data, size, standin_debug_uart_context);
}

static const KivoLogHandler standin_debug_uart_handler = {standin_debug_uart_tx, nullptr};

void standin_debug_uart_attach(void) {
    kivo_log_add_handler(standin_debug_uart_handler);
}

// Ports ---------------------------------------------------------------------------

#define STANDIN_SERIAL_KERNEL_CLOCK_HZ 160000000U
#define STANDIN_SERIAL_FIFO_DEPTH      8U
// NVIC priority of the receive interrupts: below the kernel's syscall level.
#define STANDIN_SERIAL_IRQ_PRIORITY 6U

namespace {

struct StandinSerialPort final : SimSerialEnd {
    KivoHalSerialHandle handle; // handed out by serial control
    int irq; // interrupt line, -1: none wired
    bool initialised; // kivo_hal_serial_init ran
    bool enabled; // UE: not suspended
    uint32_t divisor; // kernel clock / rate, rounded
    KivoHalSerialRxCallback rx_callback; // interrupt-context receive callback
    void* rx_context;
    bool rx_interrupt; // RXNEIE
    bool report_errors; // EIE
    uint8_t rx_fifo[STANDIN_SERIAL_FIFO_DEPTH]; // received, not yet read
    uint32_t rx_head; // index of the oldest
    uint32_t rx_count; // bytes waiting
    bool overrun; // ORE: a byte was lost at a full FIFO
    bool abr_active; // automatic rate detection armed
    bool abr_done; // ABRF
    bool abr_error; // ABRE
    SimTime tx_end[STANDIN_SERIAL_FIFO_DEPTH]; // stop-bit ends of the last 8 bytes written
    uint64_t tx_written; // bytes written since init
    SimTime tx_idle_at; // the transmitter is idle from then on

    // the port's end of its wire
    void receive(const uint8_t* data, const SimTime* arrival, size_t count) override;
    uint32_t listen_rate(SimTime at) const override;
    bool detecting_rate() const override {
        return initialised && enabled && abr_active;
    }
    void rate_detected(bool ok, uint32_t rate) override;
};

StandinSerialPort standin_serial_ports[KivoHalSerialIdMax];
// Each port's wire; the chip's side of each is its port.
SimSerialLink standin_serial_links[KivoHalSerialIdMax] = {
    SimSerialLink("USART1"),
    SimSerialLink("USART2"),
    SimSerialLink("USART3"),
    SimSerialLink("UART4"),
    SimSerialLink("UART5"),
    SimSerialLink("USART6"),
};
bool standin_serial_log_attached = true; // the log holds USART6


StandinSerialPort* port_of(KivoHalSerialHandle* handle) {
    kivo_check(handle, "Serial: handle is NULL");
    kivo_check((uint32_t)handle->id < KivoHalSerialIdMax, "Invalid serial id");
    return &standin_serial_ports[handle->id];
}

StandinSerialPort* initialised_port(KivoHalSerialHandle* handle) {
    StandinSerialPort* port = port_of(handle);
    kivo_check(port->initialised, "Serial: handle is not initialized");
    return port;
}

uint32_t divisor_for(uint32_t rate) {
    return (STANDIN_SERIAL_KERNEL_CLOCK_HZ + rate / 2U) / rate;
}

uint32_t port_rate(const StandinSerialPort* port) {
    return STANDIN_SERIAL_KERNEL_CLOCK_HZ / port->divisor;
}


// The receive interrupt line follows RXNE and its enable.
void update_interrupt(StandinSerialPort* port) {
    if(port->irq < 0) return;
    sim_nvic_set_line((uint32_t)port->irq, port->rx_interrupt && port->rx_count > 0);
}

void irq_handler(StandinSerialPort* port) {
    uint32_t events = 0;
    if(port->rx_count) events |= KivoHalSerialRxEventData;
    if(port->overrun && port->report_errors) {
        events |= KivoHalSerialRxEventOverrunError;
        port->overrun = false;
    }
    if(port->rx_callback) {
        port->rx_callback(&port->handle, (KivoHalSerialRxEvent)events, port->rx_context);
    }
    update_interrupt(port);
}

void irq_usart1(void) { irq_handler(&standin_serial_ports[0]); }
void irq_usart2(void) { irq_handler(&standin_serial_ports[1]); }
void irq_usart3(void) { irq_handler(&standin_serial_ports[2]); }
void irq_uart4(void) { irq_handler(&standin_serial_ports[3]); }
void irq_uart5(void) { irq_handler(&standin_serial_ports[4]); }
const SimHandler standin_serial_handlers[KivoHalSerialIdMax] = {
    irq_usart1, irq_usart2, irq_usart3, irq_uart4, irq_uart5, nullptr};

} // namespace

// A byte from the device reaches the port (the link delivers them one by one).
void StandinSerialPort::receive(const uint8_t* data, const SimTime* arrival, size_t count) {
    (void)arrival;
    for(size_t i = 0; i < count; i++) {
        if(!initialised || !enabled) return;
        if(rx_count == STANDIN_SERIAL_FIFO_DEPTH) {
            overrun = true;
            continue;
        }
        rx_fifo[(rx_head + rx_count) % STANDIN_SERIAL_FIFO_DEPTH] = data[i];
        rx_count++;
        update_interrupt(this);
    }
}

uint32_t StandinSerialPort::listen_rate(SimTime at) const {
    (void)at;
    return initialised && enabled ? port_rate(this) : 0;
}

void StandinSerialPort::rate_detected(bool ok, uint32_t rate) {
    abr_active = false;
    if(ok) {
        divisor = divisor_for(rate);
        abr_done = true;
    } else {
        abr_error = true;
    }
}

namespace {

// Busy wait of the owner's thread until `when`: interrupts are served, time
// jumps from event to event.
void wait_until(SimTime when) {
    while(sim_time_now() < when) {
        sim_time_poll_until(when);
    }
}

void port_reset(StandinSerialPort* port, KivoHalSerialId id, int irq) {
    *port = StandinSerialPort();
    port->handle.id = id;
    port->handle.in_use = false;
    port->irq = irq;
}

} // namespace

// Every run starts with the ports as after a power-up; the wires stay.
void standin_serial_port_power_up(uint32_t id, int irq) {
    if(id >= KivoHalSerialIdMax) return;
    port_reset(&standin_serial_ports[id], (KivoHalSerialId)id, irq);
    standin_serial_links[id].reset();
    standin_serial_links[id].attach(SimSerialLink::Chip, &standin_serial_ports[id], SimSerialDelivery::EachByte);
    if(id == KivoHalSerialIdUsart6) standin_serial_log_attached = true;
}

// Host side -----------------------------------------------------------------------

SimSerialLink* standin_serial_link(uint32_t port) {
    return port < KivoHalSerialIdMax ? &standin_serial_links[port] : nullptr;
}

// Serial control ------------------------------------------------------------------

void kivo_hal_serial_control_init(void) {
}

KivoHalSerialHandle* kivo_hal_serial_control_acquire(KivoHalSerialId serial_id) {
    kivo_check((uint32_t)serial_id < KivoHalSerialIdMax, "Invalid serial id");
    StandinSerialPort* port = &standin_serial_ports[serial_id];
    bool taken;
    KIVO_CRITICAL_ENTER();
    taken = port->handle.in_use;
    port->handle.in_use = true;
    KIVO_CRITICAL_EXIT();
    if(taken) return nullptr;
    if(serial_id == KivoHalSerialIdUsart6 && standin_serial_log_attached) {
        kivo_log_remove_handler(standin_debug_uart_handler);
        standin_serial_log_attached = false;
    }
    return &port->handle;
}

void kivo_hal_serial_control_release(KivoHalSerialHandle* handle) {
    StandinSerialPort* port = port_of(handle);
    kivo_check(handle->in_use);
    if(port->initialised) kivo_hal_serial_deinit(handle);
    handle->in_use = false;
    if(handle->id == KivoHalSerialIdUsart6) {
        standin_debug_uart_attach();
        standin_serial_log_attached = true;
    }
}

void kivo_hal_serial_control_set_logging_config(KivoHalSerialId serial_id, uint32_t baud_rate) {
    kivo_check((uint32_t)serial_id <= KivoHalSerialIdMax);
    kivo_check(baud_rate >= 9600 && baud_rate <= 4000000);
}

// Port driver ---------------------------------------------------------------------

void kivo_hal_serial_init(KivoHalSerialHandle* handle, uint32_t baud_rate) {
    StandinSerialPort* port = port_of(handle);
    kivo_check(!port->initialised);
    kivo_check(kivo_hal_serial_is_baud_rate_supported(handle, baud_rate));
    port->initialised = true;
    port->enabled = true;
    port->divisor = divisor_for(baud_rate);
    port->rx_head = port->rx_count = 0;
    port->overrun = false;
    port->tx_written = 0;
    port->tx_idle_at = sim_time_now();
}

void kivo_hal_serial_deinit(KivoHalSerialHandle* handle) {
    StandinSerialPort* port = initialised_port(handle);
    kivo_hal_serial_async_rx_stop(handle);
    port->initialised = false;
    port->enabled = false;
    port->rx_callback = nullptr;
    port->rx_count = 0;
    port->abr_active = false;
}

void kivo_hal_serial_set_transfer_direction(KivoHalSerialHandle* handle, KivoHalSerialDirection direction) {
    initialised_port(handle);
    kivo_check((uint32_t)direction <= KivoHalSerialDirectionTxRx, "Serial: Invalid transfer direction");
}

void kivo_hal_serial_set_config(
    KivoHalSerialHandle* handle,
    KivoHalSerialConfigDataBits data_bits,
    KivoHalSerialConfigParity parity,
    KivoHalSerialConfigStopBits stop_bits) {
    initialised_port(handle);
    kivo_check((uint32_t)data_bits <= KivoHalSerialConfigDataBits9, "Serial: Invalid data bits");
    kivo_check((uint32_t)parity <= KivoHalSerialConfigParityOdd, "Serial: Invalid parity");
    kivo_check((uint32_t)stop_bits <= KivoHalSerialConfigStopBits_2, "Serial: Invalid stop bits");
    // the wire model carries 8N1 frames only
    kivo_check(
        data_bits == KivoHalSerialConfigDataBits8 && parity == KivoHalSerialConfigParityNone &&
        stop_bits == KivoHalSerialConfigStopBits_1);
}

void kivo_hal_serial_set_hw_flow_control(KivoHalSerialHandle* handle, KivoHalSerialHwFlowControl flow_control) {
    initialised_port(handle);
    kivo_check((uint32_t)flow_control <= KivoHalSerialHwFlowControlRtsCts);
}

bool kivo_hal_serial_is_baud_rate_supported(KivoHalSerialHandle* handle, uint32_t baud_rate) {
    (void)handle;
    return baud_rate >= 10 && baud_rate <= 20000000;
}

void kivo_hal_serial_set_baud_rate(KivoHalSerialHandle* handle, uint32_t baud_rate) {
    StandinSerialPort* port = initialised_port(handle);
    kivo_check(kivo_hal_serial_is_baud_rate_supported(handle, baud_rate));
    // the port is paused for the change: what was written goes out first
    wait_until(port->tx_idle_at);
    port->divisor = divisor_for(baud_rate);
}

uint32_t kivo_hal_serial_get_baud_rate(KivoHalSerialHandle* handle) {
    return port_rate(initialised_port(handle));
}

bool kivo_hal_serial_set_auto_baud_rate(
    KivoHalSerialHandle* handle,
    KivoHalSerialAutoBaudRateMode mode,
    uint32_t timeout_ms) {
    StandinSerialPort* port = initialised_port(handle);
    // the model detects on a 0x55 character only
    kivo_check(mode == KivoHalSerialAutoBaudRateMode0x55Frame);
    port->abr_active = true;
    port->abr_done = false;
    port->abr_error = false;
    SimTime deadline = sim_time_now() + sim_time_from_ms(timeout_ms);
    while(!port->abr_done && !port->abr_error && sim_time_now() < deadline) {
        kivo_thread_yield();
        sim_time_poll_until(deadline);
    }
    port->abr_active = false;
    return !port->abr_error;
}

size_t kivo_hal_serial_tx(KivoHalSerialHandle* handle, const uint8_t* buffer, size_t size, uint32_t timeout_ms) {
    StandinSerialPort* port = initialised_port(handle);
    kivo_check(buffer && size);
    SimTime start = sim_time_now();
    SimTime deadline = timeout_ms == KivoWaitForever ? UINT64_MAX : start + sim_time_from_ms(timeout_ms);
    uint32_t rate = port_rate(port);
    SimTime one = SimSerialLink::byte_time(rate);
    std::vector<SimSerialLink::Byte> sent;

    // Byte by byte: each is written once the FIFO has room, that is once the
    // eighth byte before it has gone out. The thread is busy meanwhile and
    // nothing else can write to the port, so the times follow in closed form
    // and the wait is one jump per interrupt or event on the way.
    SimTime last_write = start;
    size_t written = 0;
    for(; written < size; written++) {
        SimTime room = start;
        if(port->tx_written >= STANDIN_SERIAL_FIFO_DEPTH) {
            SimTime free_at = port->tx_end[port->tx_written % STANDIN_SERIAL_FIFO_DEPTH];
            if(free_at > room) room = free_at;
        }
        if(room > deadline) break;
        SimTime begin = room > port->tx_idle_at ? room : port->tx_idle_at;
        SimTime end = begin + one;
        port->tx_end[port->tx_written % STANDIN_SERIAL_FIFO_DEPTH] = end;
        port->tx_written++;
        port->tx_idle_at = end;
        last_write = room;
        sent.push_back({buffer[written], end, rate});
    }
    if(!sent.empty()) standin_serial_links[handle->id].put(SimSerialLink::Chip, sent.data(), sent.size());
    wait_until(last_write);
    return written;
}

void kivo_hal_serial_set_rx_callback(KivoHalSerialHandle* handle, KivoHalSerialRxCallback callback, void* context) {
    StandinSerialPort* port = initialised_port(handle);
    KIVO_CRITICAL_ENTER();
    port->rx_callback = callback;
    port->rx_context = context;
    KIVO_CRITICAL_EXIT();
}

void kivo_hal_serial_async_rx_start(KivoHalSerialHandle* handle, bool report_errors) {
    StandinSerialPort* port = initialised_port(handle);
    kivo_check(port->irq >= 0);
    KIVO_CRITICAL_ENTER();
    standin_vectors_set(16U + (uint32_t)port->irq, standin_serial_handlers[handle->id]);
    NVIC_SetPriority((IRQn_Type)port->irq, STANDIN_SERIAL_IRQ_PRIORITY);
    NVIC_EnableIRQ((IRQn_Type)port->irq);
    port->rx_interrupt = true;
    port->report_errors = report_errors;
    update_interrupt(port);
    KIVO_CRITICAL_EXIT();
}

void kivo_hal_serial_async_rx_stop(KivoHalSerialHandle* handle) {
    StandinSerialPort* port = initialised_port(handle);
    if(port->irq < 0) return;
    KIVO_CRITICAL_ENTER();
    port->rx_interrupt = false;
    port->report_errors = false;
    update_interrupt(port);
    NVIC_DisableIRQ((IRQn_Type)port->irq);
    standin_vectors_set(16U + (uint32_t)port->irq, nullptr);
    KIVO_CRITICAL_EXIT();
}

bool kivo_hal_serial_rx_available(KivoHalSerialHandle* handle) {
    return initialised_port(handle)->rx_count > 0;
}

uint8_t kivo_hal_serial_rx(KivoHalSerialHandle* handle) {
    StandinSerialPort* port = initialised_port(handle);
    if(port->rx_count == 0) return 0;
    uint8_t value = port->rx_fifo[port->rx_head];
    port->rx_head = (port->rx_head + 1) % STANDIN_SERIAL_FIFO_DEPTH;
    port->rx_count--;
    update_interrupt(port);
    return value;
}

void kivo_hal_serial_clear(KivoHalSerialHandle* handle, KivoHalSerialDirection direction) {
    StandinSerialPort* port = initialised_port(handle);
    if(direction & KivoHalSerialDirectionTx) wait_until(port->tx_idle_at);
    if(direction & KivoHalSerialDirectionRx) {
        port->rx_count = 0;
        update_interrupt(port);
    }
}

void kivo_hal_serial_suspend(KivoHalSerialHandle* handle) {
    initialised_port(handle)->enabled = false;
}

void kivo_hal_serial_resume(KivoHalSerialHandle* handle) {
    initialised_port(handle)->enabled = true;
}

bool kivo_hal_serial_is_enabled(KivoHalSerialHandle* handle) {
    return initialised_port(handle)->enabled;
}
