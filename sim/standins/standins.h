#pragma once

// Host-side controls of the board stand-ins: what the simulator program and
// the tests set before a run and read after it.

#include <stddef.h>
#include <stdint.h>

// Debug UART: where the log output goes (standard output by default).
typedef void (*StandinDebugUartSink)(const uint8_t* data, size_t size, void* context);
void standin_debug_uart_set_sink(StandinDebugUartSink sink, void* context);
void standin_debug_uart_sink_stdout(const uint8_t* data, size_t size, void* context);
// Attaches the log port, as kivo_hal_init does.
void standin_debug_uart_attach(void);

// Backup NVM record. It survives restarts, as the battery-backed one does.
void standin_nvm_clear(void);
void standin_nvm_set_boot_mode(uint32_t boot_mode);
void standin_nvm_set_flag(uint32_t flag, bool set);
uint32_t standin_nvm_get_fault_data(void);

// Heap-track mode the memory module reports (KivoHalMemoryHeapTrackMode;
// None, as on the board, until set).
void standin_memory_set_heap_track_mode(uint32_t mode);

#include <sim_run.h>

// Vector table: 16 core exceptions and the first interrupt lines.
#define STANDIN_VECTORS_COUNT (16 + 32)

// Puts a handler on an interrupt line (exception number 16 and up).
void standin_vectors_set(uint32_t exception_number, SimHandler handler);

// A run configuration with the image's vector table.
SimConfig standin_sim_config(void);

// The image's program entry: its main, renamed for the host build.
int tarvelo_image_main(void);
void standin_image_entry(void);
