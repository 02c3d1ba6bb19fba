/*
 * Keeps one global log state, set up by kivo_log_init: a threshold level, a recursive mutex and a
 * singly linked list of output handlers. All output passes through kivo_log_tx, which hands the
 * bytes to each handler in list order. kivo_log_print_vformat holds the mutex for a whole line and
 * sends the header, the message and the line end as three kivo_log_tx calls, and each of those
 * locks again. The recursive mutex allows that nesting and keeps lines from different threads
 * apart. No locking is done until the scheduler starts.
 */
#include "log.h"

#include "check.h"
#include "kernel.h"
#include "mutex.h"
#include "string.h"

#include <FreeRTOS.h>
#include <task.h>

#include <stdlib.h>
#include <string.h>

// One handler in the list. kivo_log_add_handler allocates each node on the heap and
// kivo_log_remove_handler frees it.
typedef struct KivoLogHandlerNode {
    KivoLogHandler handler;
    struct KivoLogHandlerNode* next;
} KivoLogHandlerNode;

typedef struct {
    KivoLogLevel log_level; // current threshold
    KivoMutex* mutex; // recursive; serialises output and the handler list
    KivoLogHandlerNode* tx_handlers; // most recently added first
} KivoLogParams;

static KivoLogParams kivo_log = {};

typedef struct {
    const char* letter;
    const char* color;
} KivoLogLevelStyle;

// Indexed by KivoLogLevel value, so the order of entries must follow the enum.
static const KivoLogLevelStyle kivo_log_level_styles[] = {
    {" ", KIVO_LOG_CLR_RESET}, // Default
    {" ", KIVO_LOG_CLR_RESET}, // None
    {"E", KIVO_LOG_CLR_E}, // Error
    {"W", KIVO_LOG_CLR_W}, // Warn
    {"I", KIVO_LOG_CLR_I}, // Info
    {"D", KIVO_LOG_CLR_D}, // Debug
    {"T", KIVO_LOG_CLR_T}, // Trace
};

void kivo_log_init(void) {
    kivo_log.log_level = KivoLogLevelInfo;
    kivo_log.mutex = kivo_mutex_alloc(KivoMutexTypeRecursive);
    kivo_log.tx_handlers = nullptr;
}

void kivo_log_set_level(KivoLogLevel level) {
    kivo_check(level <= KivoLogLevelTrace);
    if(level == KivoLogLevelDefault) {
        level = KivoLogLevelInfo;
    }
    kivo_log.log_level = level;
}

KivoLogLevel kivo_log_get_level(void) {
    return kivo_log.log_level;
}

// Before the scheduler starts only main runs: there is nobody to exclude,
// and no task that could own the mutex.
static bool kivo_log_is_shared(void) {
    return xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED;
}

static void kivo_log_lock(void) {
    if(kivo_log_is_shared()) {
        // A failed acquire or release is fatal, so output never goes on unserialised.
        kivo_check(kivo_mutex_acquire(kivo_log.mutex, KivoWaitForever) == KivoStatusOk);
    }
}

static void kivo_log_unlock(void) {
    if(kivo_log_is_shared()) {
        kivo_check(kivo_mutex_release(kivo_log.mutex) == KivoStatusOk);
    }
}

static bool kivo_log_handler_equal(const KivoLogHandler* a, const KivoLogHandler* b) {
    return a->callback == b->callback && a->context == b->context;
}

bool kivo_log_add_handler(KivoLogHandler handler) {
    kivo_check(handler.callback);

    kivo_log_lock();
    bool added = true;
    // already there?
    for(KivoLogHandlerNode* node = kivo_log.tx_handlers; node; node = node->next) {
        if(kivo_log_handler_equal(&node->handler, &handler)) {
            added = false;
            break;
        }
    }
    if(added) {
        KivoLogHandlerNode* node = (KivoLogHandlerNode*)malloc(sizeof(KivoLogHandlerNode));
        node->handler = handler;
        node->next = kivo_log.tx_handlers;
        kivo_log.tx_handlers = node;
    }
    kivo_log_unlock();

    return added;
}

bool kivo_log_remove_handler(KivoLogHandler handler) {
    kivo_log_lock();
    bool removed = false;
    KivoLogHandlerNode** link = &kivo_log.tx_handlers;
    // Walking a pointer to each link lets the head be unlinked the same way as an inner node.
    // After a removal, link stays where it is, so the node that moved into *link is checked next.
    while(*link) {
        KivoLogHandlerNode* node = *link;
        if(kivo_log_handler_equal(&node->handler, &handler)) {
            *link = node->next;
            free(node);
            removed = true;
        } else {
            link = &node->next;
        }
    }
    kivo_log_unlock();

    return removed;
}

static void kivo_log_tx_handlers(const uint8_t* data, size_t size) {
    for(KivoLogHandlerNode* node = kivo_log.tx_handlers; node; node = node->next) {
        node->handler.callback(data, size, node->handler.context);
    }
}

void kivo_log_tx(const uint8_t* data, size_t size) {
    // before kivo_log_init there is nobody to write to
    if(!kivo_log.mutex) {
        return;
    }

    if(kivo_kernel_is_irq_or_masked()) {
        // no waiting here: drop the output while a thread writes
        if(kivo_mutex_get_owner(kivo_log.mutex) == nullptr) {
            kivo_log_tx_handlers(data, size);
        }
    } else {
        kivo_log_lock();
        kivo_log_tx_handlers(data, size);
        kivo_log_unlock();
    }
}

void kivo_log_puts(const char* text) {
    kivo_check(text);
    kivo_log_tx((const uint8_t*)text, strlen(text));
}

// `value` in base 10 or 16 (lower case), without leading zeros.
static void kivo_log_put_unsigned(uint32_t value, uint32_t base) {
    // Ten chars hold the widest value, 4294967295 in decimal, and digits fill from the end. For
    // 255 in base 16, 'f' lands at index 9 and then at 8, position ends at 8 and 2 bytes are sent.
    // The do-while makes 0 print as "0".
    char buffer[10];
    size_t position = sizeof(buffer);
    do {
        buffer[--position] = "0123456789abcdef"[value % base];
        value /= base;
    } while(value);
    kivo_log_tx((const uint8_t*)&buffer[position], sizeof(buffer) - position);
}

void kivo_log_putu32(uint32_t value) {
    kivo_log_put_unsigned(value, 10);
}

void kivo_log_puthex32(uint32_t value) {
    kivo_log_put_unsigned(value, 16);
}

void kivo_log_print_vformat(KivoLogLevel level, const char* tag, const char* format, va_list args) {
    // With the threshold at Info (4), Debug (5) and Trace (6) return here, while Default (0) and
    // None (1) always pass.
    if(level > kivo_log.log_level) {
        return;
    }
    // formatted lines never come from interrupts: the mutex refuses there
    if(!kivo_log.mutex) {
        return;
    }
    // When the scheduler has started but is suspended, a thread must not block, so it tries once
    // and drops the line if the mutex is taken. The release is the kivo_log_unlock at the end,
    // which tests the same scheduler state.
    if(kivo_log_is_shared() &&
       kivo_mutex_acquire(kivo_log.mutex, kivo_kernel_is_running() ? (uint32_t)KivoWaitForever : 0) !=
           KivoStatusOk) {
        return;
    }

    // Any level past the end of the table falls back to the Default style.
    const KivoLogLevelStyle* style = &kivo_log_level_styles[KivoLogLevelDefault];
    if(level < KIVO_COUNT_OF(kivo_log_level_styles)) {
        style = &kivo_log_level_styles[level];
    }

    KivoString* string = kivo_string_alloc();
    kivo_string_printf(
        string,
        "%lu %s[%s][%s] " KIVO_LOG_CLR_RESET,
        (unsigned long)kivo_get_tick(),
        style->color,
        style->letter,
        tag);
    kivo_log_tx((const uint8_t*)kivo_string_get_cstr(string), kivo_string_size(string));

    kivo_string_vprintf(string, format, args);
    kivo_log_tx((const uint8_t*)kivo_string_get_cstr(string), kivo_string_size(string));
    kivo_string_free(string);

    kivo_log_tx((const uint8_t*)"\r\n", 2);
    kivo_log_unlock();
}

void kivo_log_print_format(KivoLogLevel level, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    kivo_log_print_vformat(level, tag, format, args);
    va_end(args);
}
