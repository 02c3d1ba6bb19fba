// Stand-in of the interrupt registry: drivers register a callback and its
// context for a source; the source's vector runs it. Only the lines of the
// drivers written so far are bound; the rest of the registry (fault
// handlers, controller set-up) comes with the interrupt module.
// Stand-in. Removed by: board layer II (interrupt registry and fault reports).

#include "standins.h"

#include <kivo.h>
#include <kivo_hal_interrupt.h>
#include <stm32u5xx.h>

namespace {

// The interrupt line of each source; -1: not bound yet.
const int standin_interrupt_lines[KivoHalInterruptIdMax] = {
    78, // KivoHalInterruptIdSdMmc1
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
};

struct StandinInterruptSlot {
    KivoHalInterruptISR isr; // null: empty
    void* context;
};
StandinInterruptSlot standin_interrupt_slots[KivoHalInterruptIdMax];

template <int Id>
void standin_interrupt_vector(void) {
    StandinInterruptSlot& slot = standin_interrupt_slots[Id];
    kivo_check(slot.isr != nullptr, "Interrupt without a handler");
    slot.isr(slot.context);
}

const SimHandler standin_interrupt_vectors[] = {standin_interrupt_vector<KivoHalInterruptIdSdMmc1>};

} // namespace

void standin_interrupt_power_up(void) {
    for(StandinInterruptSlot& slot : standin_interrupt_slots) slot = StandinInterruptSlot{};
}

void kivo_hal_interrupt_set_isr_ex(
    KivoHalInterruptId index,
    KivoHalInterruptPriority priority,
    KivoHalInterruptISR isr,
    void* context) {
    kivo_check((uint32_t)index < KivoHalInterruptIdMax);
    kivo_check((priority >= KivoHalInterruptPriorityLowest && priority <= KivoHalInterruptPriorityHighest) ||
               priority == KivoHalInterruptPriorityKamiSama);
    int line = standin_interrupt_lines[index];
    kivo_check(line >= 0, "Interrupt source not wired");
    IRQn_Type irq = (IRQn_Type)line;
    StandinInterruptSlot& slot = standin_interrupt_slots[index];
    if(isr == nullptr) {
        NVIC_DisableIRQ(irq);
        NVIC_ClearPendingIRQ(irq);
        slot.isr = nullptr;
        slot.context = nullptr;
        return;
    }
    kivo_check(slot.isr == nullptr, "Interrupt handler already installed");
    slot.isr = isr;
    slot.context = context;
    __DMB();
    standin_vectors_set(16u + (uint32_t)line, standin_interrupt_vectors[index]);
    NVIC_ClearPendingIRQ(irq);
    NVIC_SetPriority(irq, (uint32_t)(10 - (int)priority));
    NVIC_EnableIRQ(irq);
}

void kivo_hal_interrupt_set_isr(KivoHalInterruptId index, KivoHalInterruptISR isr, void* context) {
    KivoHalInterruptPriority priority =
        kivo_kernel_is_running() ? KivoHalInterruptPriorityNormal : KivoHalInterruptPriorityKamiSama;
    kivo_hal_interrupt_set_isr_ex(index, priority, isr, context);
}
