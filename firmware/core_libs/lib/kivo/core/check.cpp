#include "check.h"

#include "critical.h"
#include "kernel.h"
#include "log.h"

#include <FreeRTOS.h>
#include <task.h>

#include <kivo_hal_cortex.h>
#include <kivo_hal_interrupt.h>
#include <kivo_hal_nvm.h>

extern "C" {
const char* volatile __kivo_check_message = nullptr;
uintptr_t __kivo_check_registers[KIVO_CHECK_REGISTERS_COUNT] = {0};
const char __kivo_check_fault_message[] = "Check serial logs";
KIVO_NORETURN void __kivo_crash_report(void);
}

// Set while a crash report runs: a fatal error raised by the report itself
// goes straight to the end of the crash path instead of recursing.
static volatile bool kivo_check_crash_in_progress = false;

// Entry of every fatal error. Stores the message and the registers of the
// failing code exactly as they were at the call, then continues in
// __kivo_crash_report. The message comes in rdi, which the capture skips.
#if defined(__x86_64__)
asm(R"(
    .text
    .globl __kivo_crash_implementation
    .type __kivo_crash_implementation, @function
__kivo_crash_implementation:
    .cfi_startproc
    movq %rdi, __kivo_check_message(%rip)
    movq %rax, __kivo_check_registers+0(%rip)
    movq %rbx, __kivo_check_registers+8(%rip)
    movq %rcx, __kivo_check_registers+16(%rip)
    movq %rdx, __kivo_check_registers+24(%rip)
    movq %rsi, __kivo_check_registers+32(%rip)
    movq %rbp, __kivo_check_registers+40(%rip)
    movq %r8, __kivo_check_registers+48(%rip)
    movq %r9, __kivo_check_registers+56(%rip)
    movq %r12, __kivo_check_registers+64(%rip)
    movq %r13, __kivo_check_registers+72(%rip)
    movq %r14, __kivo_check_registers+80(%rip)
    movq %r15, __kivo_check_registers+88(%rip)
    movq (%rsp), %rax
    movq %rax, __kivo_check_registers+96(%rip)
    jmp __kivo_crash_report
    .cfi_endproc
    .size __kivo_crash_implementation, .-__kivo_crash_implementation
)");
#elif defined(__arm__) && defined(__thumb2__)
// The device: r0 carries the message (the C calling convention), so r0's slot
// holds it; r1..r11 and lr are the failing code's. ip (r12) is the scratch
// register of a call and not captured.
asm(R"(
    .syntax unified
    .thumb
    .text
    .globl __kivo_crash_implementation
    .type __kivo_crash_implementation, %function
    .thumb_func
__kivo_crash_implementation:
    cpsid i
    ldr ip, =__kivo_check_registers
    stmia ip, {r0-r11}
    str lr, [ip, #48]
    ldr ip, =__kivo_check_message
    str r0, [ip]
    b __kivo_crash_report
    .ltorg
    .size __kivo_crash_implementation, .-__kivo_crash_implementation
)");
#else
#error "register capture of the fatal-error entry is not written for this architecture"
#endif

// A machine word in lower-case hexadecimal without leading zeros.
static void kivo_check_puthex(uintptr_t word) {
    // a host word may be 64 bits wide, a device word is 32
    uint64_t value = word;
    if(value >> 32) {
        kivo_log_puthex32((uint32_t)(value >> 32));
        char low[9];
        for(int i = 7; i >= 0; i--) {
            low[i] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        }
        low[8] = '\0';
        kivo_log_puts(low);
    } else {
        kivo_log_puthex32((uint32_t)value);
    }
}

static const char* kivo_check_message_text(const char* message) {
    if(message == KIVO_CHECK_TOKEN_ASSERT) {
        return "kivo_assert failed";
    } else if(message == KIVO_CHECK_TOKEN_CHECK) {
        return "kivo_check failed";
    } else if(message == nullptr) {
        return "Fatal Error";
    }
    return message;
}

static void kivo_check_print_context(bool isr, uint32_t exception_number) {
    if(isr) {
        kivo_log_puts("[ISR ");
        const char* name = kivo_hal_interrupt_get_name((uint8_t)exception_number);
        if(name) {
            kivo_log_puts(name);
        } else {
            kivo_log_putu32(exception_number);
        }
        kivo_log_puts("] ");
    } else if(xTaskGetCurrentTaskHandle() == nullptr) {
        // no task exists yet: the report comes from main (once main has
        // created one, the kernel calls it current even before it starts)
        kivo_log_puts("[main] ");
    } else {
        kivo_log_puts("[");
        kivo_log_puts(pcTaskGetName(nullptr));
        kivo_log_puts("] ");
    }
}

static void kivo_check_print_report(bool isr, uint32_t exception_number, const char* text) {
    kivo_log_puts("\r\n" KIVO_LOG_CLR_E "[CRASH]");
    kivo_check_print_context(isr, exception_number);
    kivo_log_puts(text);

    for(uint32_t i = 0; i < 12; i++) {
        kivo_log_puts("\r\n\tr");
        kivo_log_putu32(i);
        kivo_log_puts(" : ");
        kivo_check_puthex(__kivo_check_registers[i]);
    }
    kivo_log_puts("\r\n\tlr : ");
    kivo_check_puthex(__kivo_check_registers[12]);

    // main has no thread stack to report
    if(!isr && xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED &&
       xTaskGetCurrentTaskHandle() != nullptr) {
        kivo_log_puts("\r\n\tstack watermark: ");
        kivo_log_putu32((uint32_t)(uxTaskGetStackHighWaterMark(nullptr) * sizeof(StackType_t)));
    }

    kivo_log_puts("\r\n\t     heap total: ");
    kivo_log_putu32((uint32_t)xPortGetTotalHeapSize());
    kivo_log_puts("\r\n\t      heap free: ");
    kivo_log_putu32((uint32_t)xPortGetFreeHeapSize());
    kivo_log_puts("\r\n\t heap watermark: ");
    kivo_log_putu32((uint32_t)xPortGetMinimumEverFreeHeapSize());
    kivo_log_puts("\r\n\n");
}

// Where the restart path points the fault-data word: the message itself when
// it lies in internal flash. This image runs from SRAM, so its texts never
// do, and the word always names the constant "Check serial logs". The word is
// 32 bits wide: on this host it keeps the low half of the address.
static uint32_t kivo_check_fault_data(const char* text) {
    KIVO_UNUSED(text);
    return (uint32_t)(uintptr_t)__kivo_check_fault_message;
}

KIVO_NORETURN static void kivo_check_halt(bool debug) {
    kivo_hal_debug_enable();
    // The host's registers are not restored: no debugger here inspects them.
    if(debug) {
        __BKPT(0);
    }
    // interrupts stay disabled: nothing runs again
    for(;;) {
        if(debug) {
            __BKPT(0);
        }
        __WFI();
    }
}

KIVO_NORETURN static void kivo_check_restart(const char* text) {
    kivo_hal_nvm_set_fault_data(kivo_check_fault_data(text));
    kivo_log_puts("\r\nRebooting system.\r\n");
    kivo_log_puts(KIVO_LOG_CLR_RESET "\r\n");
    kivo_hal_cortex_system_reset();
}

void kivo_check_init(void) {
    kivo_check_crash_in_progress = false;
    __kivo_check_message = nullptr;
}

extern "C" KIVO_NORETURN void __kivo_crash_report(void) {
    __disable_irq();

    // a fatal error inside the report: skip the rest of the report
    bool nested = kivo_check_crash_in_progress;
    kivo_check_crash_in_progress = true;

    uint32_t exception_number = __get_IPSR();
    bool isr = exception_number != 0;
    const char* text = kivo_check_message_text(__kivo_check_message);

    if(!nested) {
        kivo_check_print_report(isr, exception_number, text);
    }

    bool debug = (CoreDebug->DHCSR & CoreDebug_DHCSR_C_DEBUGEN_Msk) != 0;
    if(kivo_crash_handler(debug)) {
        kivo_check_restart(text);
    }
    kivo_log_puts("\r\nSystem halted. Connect debugger for more info\r\n");
    kivo_log_puts(KIVO_LOG_CLR_RESET "\r\n");
    kivo_check_halt(debug);
}

// The kernel's configuration assertion (configASSERT).
extern "C" void vAssertCalled(const char* file, unsigned long line) {
    KIVO_UNUSED(file);
    KIVO_UNUSED(line);
    kivo_crash("FreeRTOS Assert");
}

// The image's abort and assertion failures end here (the image's compile
// flags route abort() and the C library's __assert_fail to these).
extern "C" KIVO_NORETURN void __kivo_abort(void) {
    kivo_crash("AbortHandler");
}

extern "C" KIVO_NORETURN void __kivo_assert_fail(
    const char* expression,
    const char* file,
    unsigned int line,
    const char* function) {
    KIVO_UNUSED(file);
    KIVO_UNUSED(line);
    KIVO_UNUSED(function);
    kivo_crash(expression);
}
