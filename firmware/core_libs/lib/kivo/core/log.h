#pragma once

// The log: levelled, tagged, coloured, time-stamped lines sent to a list of
// output handlers (in practice one, the debug serial port).
//
// A line reads: tick, space, colour, "[", level letter, "][", tag, "] ",
// colour reset, message, "\r\n".

#include "base.h"

#include <stdarg.h>

typedef enum : uint8_t {
    KivoLogLevelDefault = 0,
    KivoLogLevelNone = 1,
    KivoLogLevelError = 2,
    KivoLogLevelWarn = 3,
    KivoLogLevelInfo = 4,
    KivoLogLevelDebug = 5,
    KivoLogLevelTrace = 6,
} KivoLogLevel;

#define KIVO_LOG_CLR(clr)      "\033[0;" clr "m"
#define KIVO_LOG_CLR_RESET     "\033[0m"
#define KIVO_LOG_CLR_BLACK     "30"
#define KIVO_LOG_CLR_RED       "31"
#define KIVO_LOG_CLR_GREEN     "32"
#define KIVO_LOG_CLR_BROWN     "33"
#define KIVO_LOG_CLR_BLUE      "34"
#define KIVO_LOG_CLR_PURPLE    "35"

#define KIVO_LOG_CLR_E KIVO_LOG_CLR(KIVO_LOG_CLR_RED)
#define KIVO_LOG_CLR_W KIVO_LOG_CLR(KIVO_LOG_CLR_BROWN)
#define KIVO_LOG_CLR_I KIVO_LOG_CLR(KIVO_LOG_CLR_GREEN)
#define KIVO_LOG_CLR_D KIVO_LOG_CLR(KIVO_LOG_CLR_BLUE)
#define KIVO_LOG_CLR_T KIVO_LOG_CLR(KIVO_LOG_CLR_PURPLE)

typedef void (*KivoLogHandlerCallback)(const uint8_t* data, size_t size, void* context);

// Two handlers are the same when both members are equal.
typedef struct {
    KivoLogHandlerCallback callback;
    void* context;
} KivoLogHandler;

// Level Info, a recursive mutex, no handlers. Called by kivo_init.
void kivo_log_init(void);

// Default is stored as Info; a level above Trace is a fatal check.
void kivo_log_set_level(KivoLogLevel level);

KivoLogLevel kivo_log_get_level(void);

// Adds the handler at the head of the list; false when it is already there.
bool kivo_log_add_handler(KivoLogHandler handler);

// Removes every equal handler; true when one was removed.
bool kivo_log_remove_handler(KivoLogHandler handler);

// Raw output to all handlers. From an interrupt or masked code the output is
// dropped while a thread holds the log, else written without locking.
void kivo_log_tx(const uint8_t* data, size_t size);

// Raw output of a text, of a decimal and of a hexadecimal number. These use
// an 11-byte stack buffer and no heap, so the crash report can use them.
void kivo_log_puts(const char* text);

void kivo_log_putu32(uint32_t value);

void kivo_log_puthex32(uint32_t value);

// One log line; nothing is printed above the current level or from an
// interrupt handler.
void kivo_log_print_format(KivoLogLevel level, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void kivo_log_print_vformat(KivoLogLevel level, const char* tag, const char* format, va_list args);

#define KIVO_LOG_E(tag, format, ...) \
    kivo_log_print_format(KivoLogLevelError, tag, format __VA_OPT__(, ) __VA_ARGS__)
#define KIVO_LOG_W(tag, format, ...) \
    kivo_log_print_format(KivoLogLevelWarn, tag, format __VA_OPT__(, ) __VA_ARGS__)
#define KIVO_LOG_I(tag, format, ...) \
    kivo_log_print_format(KivoLogLevelInfo, tag, format __VA_OPT__(, ) __VA_ARGS__)
#define KIVO_LOG_D(tag, format, ...) \
    kivo_log_print_format(KivoLogLevelDebug, tag, format __VA_OPT__(, ) __VA_ARGS__)
#define KIVO_LOG_T(tag, format, ...) \
    kivo_log_print_format(KivoLogLevelTrace, tag, format __VA_OPT__(, ) __VA_ARGS__)
