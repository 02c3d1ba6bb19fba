// Stand-in of the debug serial port's log handler: the serial driver would
// attach the log port in kivo_hal_init and write the log bytes to the UART;
// here they go to a host sink, standard output unless a test redirects them.

#include "standins.h"

#include <core/log.h>

#include <stdio.h>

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

void standin_debug_uart_attach(void) {
    kivo_log_add_handler({standin_debug_uart_tx, nullptr});
}
