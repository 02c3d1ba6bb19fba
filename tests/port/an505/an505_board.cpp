// The port-check image's own tiny board on QEMU's mps2-an505: vector table
// and reset, the log on the CMSDK UART0, SysTick, an interrupt line for the
// checks, the MPU stack guard the port moves on every switch, the fault
// reports, and the few board calls the runtime core makes. The run ends with
// a system reset, which ends QEMU (-no-reboot).

#include "../port_checks.h"

#include <kivo.h>

#include <FreeRTOS.h>
#include <task.h>

#include <kivo_hal_cortex.h>
#include <kivo_hal_interrupt.h>
#include <kivo_hal_memory.h>
#include <kivo_hal_nvm.h>

#include <string.h>

extern "C" {
extern uint32_t port_an505_scenario;
extern uint8_t port_an505_heap_start[];
extern uint8_t port_an505_heap_end[];
extern uint32_t port_an505_main_stack_top[];
extern uint32_t __bss_start__[];
extern uint32_t __bss_end__[];
extern void (*__init_array_start[])(void);
extern void (*__init_array_end[])(void);
int main(void);
void port_an505_reset(void);
}

#define REG32(address) (*(volatile uint32_t*)(address))

// ------------------------------------------------------------------ UART0

#define UART0_BASE 0x40200000UL
#define UART_DATA REG32(UART0_BASE + 0x00)
#define UART_STATE REG32(UART0_BASE + 0x04)
#define UART_CTRL REG32(UART0_BASE + 0x08)
#define UART_BAUDDIV REG32(UART0_BASE + 0x10)
#define UART_STATE_TX_FULL 0x1UL
#define UART_CTRL_TX_EN 0x1UL

static void uart_init(void) {
    UART_BAUDDIV = 16;
    UART_CTRL = UART_CTRL_TX_EN;
}

static void uart_log_tx(const uint8_t* data, size_t size, void* context) {
    (void)context;
    for(size_t i = 0; i < size; i++) {
        while(UART_STATE & UART_STATE_TX_FULL) {
        }
        UART_DATA = data[i];
    }
}

// ------------------------------------------------------- core registers

#define SCB_ICSR REG32(0xE000ED04UL)
#define SCB_AIRCR REG32(0xE000ED0CUL)
#define SCB_SHCSR REG32(0xE000ED24UL)
#define SCB_CFSR REG32(0xE000ED28UL)
#define SCB_MMFAR REG32(0xE000ED34UL)
#define SCB_BFAR REG32(0xE000ED38UL)
#define SCB_CPACR REG32(0xE000ED88UL)
#define MPU_CTRL REG32(0xE000ED94UL)
#define MPU_RNR REG32(0xE000ED98UL)
#define MPU_RBAR REG32(0xE000ED9CUL)
#define MPU_RLAR REG32(0xE000EDA0UL)
#define MPU_MAIR0 REG32(0xE000EDC0UL)
#define SYSTICK_LOAD REG32(0xE000E014UL)
#define SYSTICK_VAL REG32(0xE000E018UL)
#define NVIC_ISER(n) REG32(0xE000E100UL + 4 * (n))
#define NVIC_ISPR(n) REG32(0xE000E200UL + 4 * (n))
#define NVIC_IPR ((volatile uint8_t*)0xE000E400UL)

// The checks' interrupt line: free on this machine, below the kernel's
// syscall priority so that its handler may call the kernel.
#define CHECK_IRQ 60
#define CHECK_IRQ_PRIORITY (12 << 4)

// MPU region of the stack guard: 32 bytes, read-only, at the bottom of the
// running thread's stack.
#define MPU_REGION_STACK 1
#define STACK_GUARD_SIZE 32

static void board_init_early(void) {
    uart_init();
    // usage, bus and memory faults reported separately
    SCB_SHCSR |= (1UL << 16) | (1UL << 17) | (1UL << 18);
    MPU_MAIR0 = 0x44; // attribute 0: normal, non-cacheable
    MPU_CTRL = (1UL << 2) | (1UL << 0); // default map for privileged code, MPU on
    __asm volatile("dsb 0xF\n isb 0xF" ::: "memory");
    NVIC_IPR[CHECK_IRQ] = CHECK_IRQ_PRIORITY;
    NVIC_ISER(CHECK_IRQ / 32) = 1UL << (CHECK_IRQ % 32);
}

extern "C" void vPortStackGuardMove(StackType_t* pxStackLimit) {
    uint32_t base = ((uint32_t)(uintptr_t)pxStackLimit + STACK_GUARD_SIZE - 1) & ~(uint32_t)(STACK_GUARD_SIZE - 1);
    MPU_RNR = MPU_REGION_STACK;
    MPU_RBAR = base | (0x2UL << 1) | 0x1UL; // read-only for privileged code, never executable
    MPU_RLAR = (base + STACK_GUARD_SIZE - 32) | 0x1UL; // attribute 0, enabled
    __asm volatile("dsb 0xF\n isb 0xF" ::: "memory");
}

// ---------------------------------------------------- board calls of the core

static uint32_t board_fault_data;

void kivo_hal_cortex_system_reset(void) {
    __asm volatile("dsb 0xF" ::: "memory");
    SCB_AIRCR = (0x5FAUL << 16) | (SCB_AIRCR & (0x7UL << 8)) | (1UL << 2);
    __asm volatile("dsb 0xF" ::: "memory");
    for(;;) {
    }
}

// No cycle counter on this machine: tick count and SysTick's count instead.
uint32_t kivo_hal_cpu_get_cycle_count(void) {
    uint32_t reload = SYSTICK_LOAD + 1;
    return xTaskGetTickCount() * reload + (reload - 1 - SYSTICK_VAL);
}

uint32_t kivo_hal_cpu_get_cycles_per_us(void) {
    return configCPU_CLOCK_HZ / 1000000UL;
}

void kivo_hal_debug_enable(void) {
}

void kivo_hal_debug_disable(void) {
}

const char* kivo_hal_interrupt_get_name(uint8_t exception_number) {
    static const char* const names[16] = {
        nullptr, nullptr, "NMI", "HardFault", "MemMgmt", "BusFault", "UsageFault", nullptr,
        nullptr, nullptr, nullptr, "SVC", "DebugMon", nullptr, "PendSV", "SysTick"};
    return exception_number < 16 ? names[exception_number] : nullptr;
}

void* kivo_hal_memory_alloc(size_t size) {
    (void)size;
    return nullptr;
}

const KivoHalMemoryRegion* kivo_hal_memory_get_region(KivoHalMemoryRegionId id) {
    static KivoHalMemoryRegion heap;
    if(id != KivoHalMemoryRegionIdHeap) {
        return nullptr;
    }
    heap.start = port_an505_heap_start;
    heap.size_bytes = (size_t)(port_an505_heap_end - port_an505_heap_start);
    return &heap;
}

KivoHalMemoryHeapTrackMode kivo_hal_memory_get_heap_track_mode(void) {
    return KivoHalMemoryHeapTrackModeNone;
}

KivoHalNvmBootMode kivo_hal_nvm_get_boot_mode(void) {
    return KivoHalNvmBootModeNormal;
}

// The crash path restarts (and so ends the run) unless this flag is set.
bool kivo_hal_nvm_is_flag_set(KivoHalNvmFlag flag) {
    (void)flag;
    return false;
}

void kivo_hal_nvm_set_fault_data(uint32_t value) {
    board_fault_data = value;
}

// ------------------------------------------------------------- fault reports

static void fault_line(bool set, const char* text) {
    if(set) {
        kivo_log_puts(text);
    }
}

extern "C" void port_an505_memmanage(void) {
    uint32_t cfsr = SCB_CFSR;
    kivo_log_puts("\r\n\x1b[0;31mMem fault:\r\n");
    fault_line(cfsr & (1UL << 5), " - lazy stacking for exception entry\r\n");
    fault_line(cfsr & (1UL << 4), " - stacking for exception entry\r\n");
    fault_line(cfsr & (1UL << 3), " - unstacking for exception return\r\n");
    fault_line(cfsr & (1UL << 1), " - data access violation\r\n");
    fault_line(cfsr & (1UL << 0), " - instruction access violation\r\n");
    if(cfsr & (1UL << 7)) {
        uint32_t address = SCB_MMFAR;
        kivo_log_puts(" -- at 0x");
        kivo_log_puthex32(address);
        kivo_log_puts("\r\n");
        kivo_log_puts(address < 0x100000UL ? " -- NULL pointer dereference" : " -- MPU fault, possibly stack overflow");
    }
    kivo_log_puts("\x1b[0m\r\n");
    kivo_crash("MemManage");
}

extern "C" void port_an505_busfault(void) {
    uint32_t cfsr = SCB_CFSR >> 8;
    kivo_log_puts("\r\n\x1b[0;31mBus fault:\r\n");
    fault_line(cfsr & (1UL << 5), " - lazy stacking for exception entry\r\n");
    fault_line(cfsr & (1UL << 4), " - stacking for exception entry\r\n");
    fault_line(cfsr & (1UL << 3), " - unstacking for exception return\r\n");
    fault_line(cfsr & (1UL << 2), " - imprecise data access\r\n");
    fault_line(cfsr & (1UL << 1), " - precise data access\r\n");
    fault_line(cfsr & (1UL << 0), " - instruction\r\n");
    if(cfsr & (1UL << 7)) {
        uint32_t address = SCB_BFAR;
        kivo_log_puts(" -- at 0x");
        kivo_log_puthex32(address);
        kivo_log_puts("\r\n");
        if(address == 0) {
            kivo_log_puts(" -- NULL pointer dereference");
        }
    }
    kivo_log_puts("\x1b[0m\r\n");
    kivo_crash("BusFault");
}

extern "C" void port_an505_usagefault(void) {
    uint32_t cfsr = SCB_CFSR >> 16;
    kivo_log_puts("\r\n\x1b[0;31mUsage fault\r\n");
    fault_line(cfsr & (1UL << 9), " - division by zero\r\n");
    fault_line(cfsr & (1UL << 8), " - unaligned access\r\n");
    fault_line(cfsr & (1UL << 4), " - stack overflow\r\n");
    fault_line(cfsr & (1UL << 3), " - no coprocessor\r\n");
    fault_line(cfsr & (1UL << 2), " - invalid PC\r\n");
    fault_line(cfsr & (1UL << 1), " - invalid state\r\n");
    fault_line(cfsr & (1UL << 0), " - undefined instruction\r\n");
    kivo_log_puts("\x1b[0m");
    kivo_crash("UsageFault");
}

extern "C" void port_an505_hardfault(void) {
    kivo_crash("HardFault");
}

// ------------------------------------------------------- interrupts, vectors

static void (*volatile check_isr_function)(void);

extern "C" void port_an505_check_irq(void) {
    void (*function)(void) = check_isr_function;
    if(function) {
        function();
    }
}

void port_checks_in_isr(void (*function)(void)) {
    check_isr_function = function;
    NVIC_ISPR(CHECK_IRQ / 32) = 1UL << (CHECK_IRQ % 32);
    __asm volatile("dsb 0xF\n isb 0xF" ::: "memory");
    check_isr_function = nullptr;
}

void port_checks_set_isr_priority(uint32_t priority) {
    NVIC_IPR[CHECK_IRQ] = (uint8_t)(priority << 4);
    __asm volatile("dsb 0xF\n isb 0xF" ::: "memory");
}

// SysTick drives the kernel only once the scheduler runs.
extern "C" void port_an505_systick(void) {
    if(xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED) {
        xPortSysTickHandler();
    }
}

extern "C" void port_an505_unexpected(void) {
    kivo_crash("Unexpected interrupt");
}

#define VECTOR_COUNT (16 + 96)

typedef void (*Vector)(void);

extern "C" {
extern Vector port_an505_vectors[VECTOR_COUNT];
}

__attribute__((section(".vectors"), used)) Vector port_an505_vectors[VECTOR_COUNT] = {
    (Vector)port_an505_main_stack_top,
    port_an505_reset,
    port_an505_unexpected, // NMI
    port_an505_hardfault,
    port_an505_memmanage,
    port_an505_busfault,
    port_an505_usagefault,
    port_an505_unexpected, // SecureFault
    nullptr,
    nullptr,
    nullptr,
    vPortSVCHandler,
    port_an505_unexpected, // DebugMon
    nullptr,
    xPortPendSVHandler,
    port_an505_systick,
    // interrupt lines: filled at reset (only CHECK_IRQ is used)
};

// The lines' entries are filled here, before anything runs.
static void vectors_fill(void) {
    Vector* table = port_an505_vectors;
    for(int i = 16; i < VECTOR_COUNT; i++) {
        table[i] = port_an505_unexpected;
    }
    table[16 + CHECK_IRQ] = port_an505_check_irq;
}

// Reset: FPU on, .bss cleared, static constructors, main. Code and data are
// in place already (loaded into SRAM).
extern "C" void port_an505_reset(void) {
    SCB_CPACR |= 0xFUL << 20; // CP10, CP11: full access
    __asm volatile("dsb 0xF\n isb 0xF" ::: "memory");
    for(uint32_t* word = __bss_start__; word < __bss_end__; word++) {
        *word = 0;
    }
    vectors_fill();
    for(void (**init)(void) = __init_array_start; init < __init_array_end; init++) {
        (*init)();
    }
    board_init_early();
    main();
    kivo_hal_cortex_system_reset();
}

// ------------------------------------------------------------------- output

void port_checks_print(const char* text) {
    kivo_log_puts(text);
    kivo_log_puts("\r\n");
}

extern "C" void port_an505_log_attach(void) {
    kivo_log_add_handler(KivoLogHandler{uart_log_tx, nullptr});
}
