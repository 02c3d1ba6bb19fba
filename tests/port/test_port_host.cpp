// The port checks on the simulated board (the kernel's Sim port): every check
// passes, and the lines are printed for the comparison with the emulated
// Cortex-M33 (compare_port_checks.py).

#include "port_checks.h"

#include <runtime_harness.h>

#include <kivo.h>
#include <stm32u5xx.h>

#include <gtest/gtest.h>

#include <stdio.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines;

} // namespace

void port_checks_print(const char* text) {
    lines.push_back(text);
}

void port_checks_in_isr(void (*function)(void)) {
    runtime_harness_in_isr(function);
}

// The harness's interrupt is line 0.
void port_checks_set_isr_priority(uint32_t priority) {
    NVIC_SetPriority((IRQn_Type)0, priority);
}

// Values live across a yield to a thread that computes values of its own:
// the host keeps each thread's registers on its own host thread.
static volatile uint32_t host_seed = 3;

static uint32_t host_mix(uint32_t v) {
    return v * 2654435761u + 0x9e3779b9u;
}

bool port_checks_registers_survive_switch(void) {
    volatile bool stop = false;
    KivoThread* scrambler = kivo_thread_alloc_ex("Scrambler", 1024, [](void* context) -> int32_t {
        volatile bool* stop = (volatile bool*)context;
        uint32_t v = 0;
        while(!*stop) {
            v = host_mix(v);
            host_seed = host_seed + (v & 1);
            kivo_thread_yield();
        }
        return 0;
    }, (void*)&stop);
    kivo_thread_set_priority(scrambler, KivoThreadPriorityNormal);
    kivo_thread_start(scrambler);
    uint32_t a = host_mix(host_seed), b = host_mix(a), c = host_mix(b), d = host_mix(c);
    uint32_t e = host_mix(d), f = host_mix(e), g = host_mix(f), h = host_mix(g);
    uint32_t before = a ^ b ^ c ^ d ^ e ^ f ^ g ^ h;
    kivo_thread_yield();
    kivo_thread_yield();
    bool same = before == (a ^ b ^ c ^ d ^ e ^ f ^ g ^ h) && h == host_mix(g) && b == host_mix(a);
    stop = true;
    kivo_thread_join(scrambler);
    kivo_thread_free(scrambler);
    return same;
}

bool port_checks_registers_survive_preemption(void) {
    struct Preemption {
        volatile uint32_t count;
        volatile bool stop;
    } state = {0, false};
    KivoThread* scrambler = kivo_thread_alloc_ex("Scrambler", 1024, [](void* context) -> int32_t {
        Preemption* s = (Preemption*)context;
        while(!s->stop) {
            s->count = s->count + 1;
            (void)kivo_get_tick();
        }
        return 0;
    }, &state);
    kivo_thread_set_priority(scrambler, KivoThreadPriorityNormal);
    kivo_thread_start(scrambler);
    float x = (float)host_seed * 0.5f, y = x * 3.0f;
    uint32_t a = host_mix(host_seed), b = host_mix(a);
    uint32_t seen = state.count;
    while(state.count == seen) {
        (void)kivo_get_tick(); // preempted here by the tick, in its time slice
    }
    bool same = y == x * 3.0f && b == host_mix(a);
    state.stop = true;
    kivo_thread_join(scrambler);
    kivo_thread_free(scrambler);
    return same;
}

TEST(PortChecks, EveryCheckPassesOnTheSimulatedBoard) {
    lines.clear();
    RuntimeHarnessRun run = runtime_harness_capture(port_checks_run);
    ASSERT_EQ(run.status, SimRunStatusReturned) << run.message << "\n" << run.log;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), PORT_CHECKS_DONE);
    for(const std::string& line : lines) {
        printf("%s\n", line.c_str());
        if(line != PORT_CHECKS_DONE) {
            EXPECT_TRUE(line.size() > 4 && line.compare(line.size() - 4, 4, ": ok") == 0) << line;
        }
    }
}
