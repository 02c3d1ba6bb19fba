/* Log lines: level name, function and message, handed to the print callback. */
#include "lv_log.h"

#if LV_USE_LOG

#include <stdarg.h>
#include <stdio.h>

#include "../tick/lv_tick.h"

// Set by lv_log_register_print_cb; NULL means no callback.
static lv_log_print_g_cb_t log_print_cb;

void lv_log_register_print_cb(lv_log_print_g_cb_t print_cb)
{
    log_print_cb = print_cb;
}

static void log_emit(lv_log_level_t level, const char* text)
{
    // Without a callback, text goes to stdout only when LV_LOG_PRINTF is set; otherwise it is
    // dropped.
    if(log_print_cb) log_print_cb(level, text);
#if LV_LOG_PRINTF
    else fputs(text, stdout);
#endif
}

void lv_log_add(lv_log_level_t level, const char* file, int line, const char* func, const char* format, ...)
{
    // Entries below LV_LOG_LEVEL, or at or above LV_LOG_LEVEL_NONE, are discarded; level_names is
    // indexed directly by level.
    if(level < LV_LOG_LEVEL || level >= LV_LOG_LEVEL_NONE) return;
    static const char* const level_names[] = {"Trace", "Info", "Warn", "Error", "User"};

    /* the message itself is cut to 255 characters */
    char msg[256];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts the message to 255 characters plus the terminator; the full line is likewise
    // cut to 511.
    vsnprintf(msg, sizeof(msg), format, args);
    va_end(args);

    char line_buf[512];
#if LV_LOG_USE_TIMESTAMP && LV_LOG_USE_FILE_LINE
    // The millisecond tick is shown as seconds with three decimals: 12345 becomes "12.345".
    uint32_t t = lv_tick_get();
    snprintf(line_buf, sizeof(line_buf), "[%s]\t(%" PRIu32 ".%03" PRIu32 ")\t %s: %s \t(in %s line #%d)\n",
             level_names[level], t / 1000, t % 1000, func, msg, file, line);
#elif LV_LOG_USE_TIMESTAMP
    LV_UNUSED(file);
    LV_UNUSED(line);
    uint32_t t = lv_tick_get();
    snprintf(line_buf, sizeof(line_buf), "[%s]\t(%" PRIu32 ".%03" PRIu32 ")\t %s: %s\n", level_names[level],
             t / 1000, t % 1000, func, msg);
#elif LV_LOG_USE_FILE_LINE
    snprintf(line_buf, sizeof(line_buf), "[%s] %s: %s \t(in %s line #%d)\n", level_names[level], func, msg, file,
             line);
#else
    LV_UNUSED(file);
    LV_UNUSED(line);
    snprintf(line_buf, sizeof(line_buf), "[%s] %s: %s\n", level_names[level], func, msg);
#endif
    log_emit(level, line_buf);
}

void lv_log(const char* format, ...)
{
    // lv_log skips the level filter unless logging is off entirely, and hands USER to the callback
    // as the level.
    if(LV_LOG_LEVEL >= LV_LOG_LEVEL_NONE) return;
    char buf[512];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
    log_emit(LV_LOG_LEVEL_USER, buf);
}

#endif
