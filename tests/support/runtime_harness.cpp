#include "runtime_harness.h"

#include <sim_board.h>

#include <regex>
#include <standins.h>

#include <kivo_hal.h>
#include <kivo_hal_cortex.h>
#include <kivo_hal_nvm.h>
#include <sim_time.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Death tests fork while the simulation runs host threads.
class HarnessEnvironment : public testing::Environment {
public:
    void SetUp() override {
        // The threadsafe style re-runs the test binary for each death test instead of forking a
        // process whose simulation threads are already running.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

// Registered during static initialisation, so the environment is in place before the tests run;
// the variable exists only to make that call.
testing::Environment* const harness_environment =
    testing::AddGlobalTestEnvironment(new HarnessEnvironment);

// Interrupt line of the tests, below the kernel's syscall priority so its
// handler may use the interrupt-safe kernel calls.
constexpr uint32_t kHarnessIrq = 0;
constexpr uint32_t kHarnessIrqPriority = 12;

void (*harness_body)() = nullptr;
void (*harness_before_scheduler)() = nullptr;
void (*volatile harness_irq_function)() = nullptr;
KivoThread* harness_init = nullptr;

void harness_irq_handler(void) {
    // Read once into a local, so a clear to null between the check and the call cannot lead to
    // calling null.
    void (*function)() = harness_irq_function;
    if(function) {
        function();
    }
}

int32_t harness_test_thread(void* context) {
    (void)context;
    harness_body();
    // Reached only when the body returns, which ends the run with status Returned.
    sim_run_end(SimRunStatusReturned, "test body returned");
}

int32_t harness_init_thread(void* context) {
    (void)context;
    kivo_hal_init();

    KivoThread* test = kivo_thread_alloc_ex("Test", 8192, harness_test_thread, nullptr);
    kivo_thread_start(test);

    // Init raises its own priority, then stays in kivo_background, which the header describes as
    // reaping finished threads.
    kivo_thread_set_current_priority(KivoThreadPriorityHighest);
    kivo_background();
}

void harness_entry(void) {
    kivo_init();
    kivo_hal_init_early();
    // The priority is set before the line is enabled, so even the first interrupt runs below the
    // kernel's syscall priority.
    NVIC_SetPriority((IRQn_Type)kHarnessIrq, kHarnessIrqPriority);
    NVIC_EnableIRQ((IRQn_Type)kHarnessIrq);
    if(harness_before_scheduler) {
        harness_before_scheduler();
    }

    harness_init = kivo_thread_alloc_ex("Init", 4096, harness_init_thread, nullptr);
    kivo_thread_set_priority(harness_init, KivoThreadPriorityInit);
    kivo_thread_start(harness_init);

    kivo_run();
    // Reached only if the scheduler returns.
    kivo_crash("Kernel is Dead");
}

void harness_capture(const uint8_t* data, size_t size, void* context) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
}

void harness_stderr(const uint8_t* data, size_t size, void* context) {
    (void)context;
    fwrite(data, 1, size, stderr);
}

SimBoard* harness_board = nullptr; // the board of the run in progress

SimRunResult harness_run(void (*body)(), const RuntimeHarnessOptions& options) {
    harness_body = body;
    harness_before_scheduler = options.before_scheduler;
    // Cleared so that an interrupt function or Init pointer left by an earlier run is never seen
    // by this one.
    harness_irq_function = nullptr;
    harness_init = nullptr;

    standin_nvm_clear();
    standin_nvm_set_flag(KivoHalNvmFlagDebug, options.nvm_debug);
    standin_memory_set_heap_track_mode(options.heap_track_mode);
    // Cortex-M external interrupt lines begin at exception 16 in the vector table.
    standin_vectors_set(16 + kHarnessIrq, harness_irq_handler);

    std::string error;
    std::unique_ptr<SimBoard> board =
        sim_board_assemble(options.board != nullptr ? *options.board : SimBoardSetup{}, error);
    // A board that cannot be built ends as Fault with the builder's message, and sim_run is never
    // called.
    if(!board) return SimRunResult{SimRunStatusFault, 0, error};
    SimConfig config = board->config();
    config.time_limit = sim_time_from_ms(options.time_limit_ms);
    config.debugger_attached = options.debugger;
    // The pointer is valid only while sim_run is running; it is reset to null afterwards.
    harness_board = board.get();
    SimRunResult result = sim_run(config, harness_entry);
    harness_board = nullptr;
    return result;
}

void harness_raise_irq(void* context) {
    (void)context;
    NVIC_SetPendingIRQ((IRQn_Type)kHarnessIrq);
}

} // namespace

SimBoard* runtime_harness_board(void) {
    return harness_board;
}

SimRunResult runtime_harness_run(void (*body)()) {
    standin_debug_uart_set_sink(nullptr, nullptr);
    return harness_run(body, {});
}

RuntimeHarnessRun runtime_harness_capture(void (*body)(), const RuntimeHarnessOptions& options) {
    RuntimeHarnessRun run;
    standin_debug_uart_set_sink(harness_capture, &run.log);
    SimRunResult result = harness_run(body, options);
    // The sink is reset before returning because it points into `run`, which the caller receives
    // as a copy.
    standin_debug_uart_set_sink(nullptr, nullptr);
    // the board modules' start-up lines are not the body's output
    run.log = std::regex_replace(run.log, std::regex("(^|\n)[0-9]+ \x1b\\[0;32m\\[I\\]\\[KivoHal[A-Za-z]+\\] \x1b\\[0mInit OK\r\n"), "$1");
    run.status = result.status;
    run.message = result.message;
    return run;
}

std::string runtime_harness_output_of(void (*body)()) {
    int pipe_fds[2];
    if(pipe(pipe_fds) != 0) {
        return "pipe failed";
    }
    // Flushed before fork so buffered output is not printed a second time by the child.
    fflush(stdout);
    fflush(stderr);

    pid_t child = fork();
    if(child == 0) {
        close(pipe_fds[0]);
        dup2(pipe_fds[1], STDOUT_FILENO);
        dup2(pipe_fds[1], STDERR_FILENO);
        SimRunResult result = runtime_harness_run(body);
        printf("\nrun ended: %s (%s)\n", sim_run_status_name(result.status), result.message.c_str());
        fflush(stdout);
        // _exit skips atexit handlers and gtest's teardown in the child process.
        _exit(0);
    }
    // The parent closes its write end so that read returns 0 once the child exits.
    close(pipe_fds[1]);

    std::string output;
    char buffer[4096];
    ssize_t n;
    while((n = read(pipe_fds[0], buffer, sizeof(buffer))) > 0) {
        output.append(buffer, (size_t)n);
    }
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return output;
}

void runtime_harness_run_and_exit(void (*body)(), const RuntimeHarnessOptions& options) {
    standin_debug_uart_set_sink(harness_stderr, nullptr);
    SimRunResult result = harness_run(body, options);

    fprintf(stderr, "\nrun ended: %s\n", sim_run_status_name(result.status));
    // When the NVM fault data holds the address of __kivo_check_fault_message, the text at that
    // address is printed as well.
    if(standin_nvm_get_fault_data() == (uint32_t)(uintptr_t)__kivo_check_fault_message) {
        fprintf(stderr, "fault data names \"%s\"\n", __kivo_check_fault_message);
    }
    fflush(stderr);

    // Maps the end of the run to an exit code: Halted 2, Restarted 3, anything else 4.
    switch(result.status) {
    case SimRunStatusHalted:
        _exit(RuntimeHarnessExitHalted);
    case SimRunStatusRestarted:
        _exit(RuntimeHarnessExitRestarted);
    default:
        _exit(RuntimeHarnessExitOther);
    }
}

KivoThread* runtime_harness_init_thread(void) {
    return harness_init;
}

void runtime_harness_in_isr(void (*function)()) {
    harness_irq_function = function;
    NVIC_SetPendingIRQ((IRQn_Type)kHarnessIrq);
    // The barriers make the pending interrupt be taken before the pointer is cleared, so the
    // handler has run by the time this returns.
    __DSB();
    __ISB();
    harness_irq_function = nullptr;
}

void runtime_harness_irq_after(uint32_t ticks, void (*handler)()) {
    harness_irq_function = handler;
    sim_event_schedule(sim_time_now() + sim_time_from_ms(ticks), harness_raise_irq, nullptr);
}
