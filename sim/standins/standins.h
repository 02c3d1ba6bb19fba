#pragma once

// Host-side controls of the board stand-ins: what the simulator program and
// the tests set before a run and read after it.
// Stand-in. Removed by: the last of the stand-ins above (board layer II).

#include <stddef.h>
#include <stdint.h>

// Debug UART: where the log output goes (standard output by default).
typedef void (*StandinDebugUartSink)(const uint8_t* data, size_t size, void* context);
void standin_debug_uart_set_sink(StandinDebugUartSink sink, void* context);
void standin_debug_uart_sink_stdout(const uint8_t* data, size_t size, void* context);
// Attaches the log port, as kivo_hal_init does.
void standin_debug_uart_attach(void);

// Serial ports (kivo_hal_serial_standin.cpp). Each port is the chip's end of
// a serial link (sim_serial_link.h); a device model hangs on the link's
// device end. `port` is a KivoHalSerialId; null for another number.
class SimSerialLink;
SimSerialLink* standin_serial_link(uint32_t port);

// Backup NVM record. It survives restarts, as the battery-backed one does.
void standin_nvm_clear(void);
void standin_nvm_set_boot_mode(uint32_t boot_mode);
void standin_nvm_set_flag(uint32_t flag, bool set);
uint32_t standin_nvm_get_fault_data(void);

// Heap-track mode the memory module reports (KivoHalMemoryHeapTrackMode;
// None, as on the board, until set).
void standin_memory_set_heap_track_mode(uint32_t mode);

// Power-up of the stand-ins' own state, called by the board's assembler in
// its table order (sim/board): the heap region cleared and forgotten; a
// serial port (a KivoHalSerialId) as after a reset, on interrupt line `irq`
// (-1: none wired), nothing on its wire, the device on the wire kept.
void standin_memory_power_up(void);
// The interrupt registry empty again (its slots live in the image's memory).
void standin_interrupt_power_up(void);
void standin_serial_port_power_up(uint32_t port, int irq);

#include <sim_run.h>

// Vector table: 16 core exceptions and the interrupt lines up to USART6's.
#define STANDIN_VECTORS_COUNT (16 + 127)
// The image runs from SRAM and its table sits at the start of it.
#define STANDIN_VECTORS_ADDRESS 0x20000000U

// Puts a handler on an interrupt line (exception number 16 and up).
void standin_vectors_set(uint32_t exception_number, SimHandler handler);

// The image's vector table (STANDIN_VECTORS_COUNT entries).
const SimHandler* standin_vectors_table(void);

// The image's program entry: its main, renamed for the host build.
int tarvelo_image_main(void);
void standin_image_entry(void);
