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
// automatic rate detection on a 0x55 character. A port's wire may lead to a
// device model (standins.h). Waits are polls that move virtual time straight
// to the next event.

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
#include <sim_time.h>

#include <stdio.h>

#include <deque>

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
#define STANDIN_SERIAL_BITS_PER_BYTE   10U
// NVIC priority of the receive interrupts: below the kernel's syscall level.
#define STANDIN_SERIAL_IRQ_PRIORITY 6U

namespace {

struct WireByte {
    uint8_t value;
    SimTime arrival; // end of its stop bit at the far side
    uint32_t rate; // rate it was sent at
};

struct StandinSerialPort {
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
    std::deque<WireByte> to_device; // written, not yet delivered to the device
    SimEventId to_device_event; // delivery of the oldest of them
    std::deque<WireByte> from_device; // on the way in from the device
    SimEventId from_device_event; // arrival of the oldest of them
    SimTime device_idle_at; // the device's transmitter is idle from then on
    const StandinSerialDevice* device; // far end of the wire, null: open
};

StandinSerialPort standin_serial_ports[KivoHalSerialIdMax];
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

SimTime byte_time(uint32_t rate) {
    return (SimTime)STANDIN_SERIAL_BITS_PER_BYTE * SIM_CPU_HZ / rate;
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

// A byte from the device reaches the port.
void receive_byte(StandinSerialPort* port, const WireByte& byte) {
    if(!port->initialised || !port->enabled) return;
    uint8_t value = byte.value;
    if(port->abr_active) {
        // the 0x55 character's edges give the sender's rate
        port->abr_active = false;
        if(value == 0x55) {
            port->divisor = divisor_for(byte.rate);
            port->abr_done = true;
        } else {
            port->abr_error = true;
            return;
        }
    } else if(!standin_serial_rates_match(byte.rate, port_rate(port))) {
        value = standin_serial_garble(value, byte.rate, port_rate(port));
    }
    if(port->rx_count == STANDIN_SERIAL_FIFO_DEPTH) {
        port->overrun = true;
        return;
    }
    port->rx_fifo[(port->rx_head + port->rx_count) % STANDIN_SERIAL_FIFO_DEPTH] = value;
    port->rx_count++;
    update_interrupt(port);
}

void from_device_arrival(void* context) {
    StandinSerialPort* port = (StandinSerialPort*)context;
    port->from_device_event = 0;
    SimTime now = sim_time_now();
    while(!port->from_device.empty() && port->from_device.front().arrival <= now) {
        WireByte byte = port->from_device.front();
        port->from_device.pop_front();
        receive_byte(port, byte);
    }
    if(!port->from_device.empty()) {
        port->from_device_event =
            sim_event_schedule(port->from_device.front().arrival, from_device_arrival, port);
    }
}

void to_device_arrival(void* context) {
    StandinSerialPort* port = (StandinSerialPort*)context;
    port->to_device_event = 0;
    SimTime now = sim_time_now();
    // every byte that has arrived, handed over in blocks
    while(!port->to_device.empty() && port->to_device.front().arrival <= now) {
        uint8_t data[256];
        uint64_t arrival[256];
        size_t count = 0;
        while(count < 256 && !port->to_device.empty() && port->to_device.front().arrival <= now) {
            const WireByte& byte = port->to_device.front();
            uint8_t value = byte.value;
            uint32_t listen = port->device ? port->device->listen_rate(port->device->context, byte.arrival) : 0;
            if(!standin_serial_rates_match(byte.rate, listen)) {
                value = standin_serial_garble(value, byte.rate, listen);
            }
            data[count] = value;
            arrival[count] = byte.arrival;
            port->to_device.pop_front();
            count++;
        }
        if(port->device) port->device->receive(port->device->context, data, arrival, count);
    }
    if(!port->to_device.empty()) {
        port->to_device_event = sim_event_schedule(port->to_device.back().arrival, to_device_arrival, port);
    }
}

// Busy wait of the owner's thread until `when`: interrupts are served, time
// jumps from event to event.
void wait_until(SimTime when) {
    while(sim_time_now() < when) {
        sim_time_poll_until(when);
    }
}

void port_reset(StandinSerialPort* port, KivoHalSerialId id, int irq) {
    const StandinSerialDevice* device = port->device;
    *port = StandinSerialPort();
    port->handle.id = id;
    port->handle.in_use = false;
    port->irq = irq;
    port->device = device;
}

} // namespace

// Every run starts with the ports as after a power-up; the wires stay.
void standin_serial_port_power_up(uint32_t id, int irq) {
    if(id >= KivoHalSerialIdMax) return;
    port_reset(&standin_serial_ports[id], (KivoHalSerialId)id, irq);
    if(id == KivoHalSerialIdUsart6) standin_serial_log_attached = true;
}

// Host side -----------------------------------------------------------------------

void standin_serial_connect(uint32_t port, const StandinSerialDevice* device) {
    if(port < KivoHalSerialIdMax) standin_serial_ports[port].device = device;
}

uint64_t standin_serial_device_send(uint32_t id, const uint8_t* data, size_t size, uint32_t rate) {
    StandinSerialPort* port = &standin_serial_ports[id];
    SimTime t = port->device_idle_at > sim_time_now() ? port->device_idle_at : sim_time_now();
    for(size_t i = 0; i < size; i++) {
        t += byte_time(rate);
        port->from_device.push_back({data[i], t, rate});
    }
    port->device_idle_at = t;
    if(!port->from_device_event && !port->from_device.empty()) {
        port->from_device_event = sim_event_schedule(port->from_device.front().arrival, from_device_arrival, port);
    }
    return t;
}

bool standin_serial_rates_match(uint32_t sent_rate, uint32_t listen_rate) {
    // a UART samples each bit mid-way: within about 3 % over a frame it copes
    uint64_t a = sent_rate, b = listen_rate;
    uint64_t diff = a > b ? a - b : b - a;
    return listen_rate != 0 && diff * 100 <= b * 3;
}

uint8_t standin_serial_garble(uint8_t byte, uint32_t sent_rate, uint32_t listen_rate) {
    // the receiver samples the wrong bits: a value that depends on both rates
    uint32_t h = byte * 2654435761U ^ sent_rate * 40503U ^ listen_rate;
    return (uint8_t)((h >> 13) ^ (h >> 5) ^ 0x80U);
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
    SimTime one = byte_time(rate);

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
        port->to_device.push_back({buffer[written], end, rate});
    }
    if(!port->to_device_event && !port->to_device.empty()) {
        port->to_device_event = sim_event_schedule(port->to_device.back().arrival, to_device_arrival, port);
    }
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
