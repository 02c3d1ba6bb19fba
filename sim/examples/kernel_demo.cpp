/*
 * Kernel demo on the simulated board: a producer and a consumer over a queue,
 * a periodic software timer, and a sensor device whose data-ready interrupt
 * wakes a task. Prints a log stamped with virtual time; the same run prints
 * the same bytes every time. Temporary: the booted image replaces it.
 */
#include <stdarg.h>
#include <stdio.h>

// The CMSIS core header needs IRQn_Type declared before it is included; DemoSensor_IRQn 0 is the
// first external interrupt, entry 16 of the vector table.
typedef enum { SysTick_IRQn = -1, DemoSensor_IRQn = 0 } IRQn_Type;

#include "FreeRTOS.h"
#include "core_cm33.h"
#include "queue.h"
#include "sim_bus.h"
#include "sim_nvic.h"
#include "sim_run.h"
#include "sim_time.h"
#include "task.h"
#include "timers.h"

namespace {

/* ------------------------------------------------ the demo sensor model
 * A sensor at 0x40010000 that takes a sample every 100 ms: SR.DRDY (bit 0)
 * is set and its interrupt line raised until the image reads DR. */
const uint32_t kSensorBase = 0x40010000u;
const uint32_t kSensorSR = 0x00;
const uint32_t kSensorDR = 0x04;
const uint32_t kSensorSrDrdy = 1u << 0;

// Model state shared by the sampling event and the register callbacks; demo_main resets it at the
// start of each run.
struct DemoSensor {
  uint32_t sample;   // last sample taken
  bool ready;        // a sample waits to be read
};

DemoSensor sensor;

// The line follows ready as a level: high from a sample until DR is read.
void sensor_update_interrupt() { sim_nvic_set_line(DemoSensor_IRQn, sensor.ready); }

// Background event, first scheduled by demo_main at 100 ms, which schedules itself again 100 ms
// later each time. Samples run 10, 73, 514 from the start value 1, so the image first reads
// 0x000a. A sample nobody has read is simply replaced.
void sensor_sample(void*) {
  sensor.sample = sensor.sample * 7 + 3;
  sensor.ready = true;
  sensor_update_interrupt();
  sim_event_schedule(sim_time_now() + sim_time_from_ms(100), sensor_sample, nullptr);
}

uint32_t sensor_sr_read(void*) { return sensor.ready ? kSensorSrDrdy : 0; }
// Reading DR clears the sample and lowers the line; only the low 16 bits come back, while sample
// keeps all 32.
uint32_t sensor_dr_read(void*) {
  sensor.ready = false;
  sensor_update_interrupt();
  return sensor.sample & 0xFFFF;
}

const SimRegister sensor_registers[] = {
    {kSensorSR, "SR", sensor_sr_read, nullptr, true},
    {kSensorDR, "DR", sensor_dr_read, nullptr, false},
};
SimRegisterBlock sensor_block = {"DemoSensor", sensor_registers,
                                sizeof sensor_registers / sizeof sensor_registers[0], nullptr};

/* ------------------------------------------------------------- the image */

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Stamps each line with virtual seconds, microseconds and the running task's name. The
// microseconds divide by SIM_CPU_HZ / 1000000, so the clock must be at least 1 MHz. Text past 159
// characters is cut.
void say(const char* format, ...) {
  char line[160];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  SimTime t = sim_time_now();
  printf("[%4llu.%06llu] %-10s %s\n", (unsigned long long)(t / SIM_CPU_HZ),
         (unsigned long long)(t % SIM_CPU_HZ / (SIM_CPU_HZ / 1000000)), pcTaskGetName(NULL), line);
}

struct TaskMemory {
  StaticTask_t tcb;
  StackType_t stack[256];
};
TaskMemory task_memory[3];
StaticTask_t idle_tcb, timer_tcb;
StackType_t idle_stack[configIDLE_TASK_STACK_DEPTH], timer_stack[configTIMER_TASK_STACK_DEPTH];
QueueHandle_t queue;
StaticQueue_t queue_buffer;
uint32_t queue_storage[4];
StaticTimer_t heartbeat_buffer;
TaskHandle_t sensor_task;

// At priority 3, above the consumer, it prints "sent" before the consumer it woke prints "got". An
// item every 150 ms falls inside the consumer's 200 ms wait.
void producer(void*) {
  for (uint32_t n = 1;; n++) {
    vTaskDelay(pdMS_TO_TICKS(150));
    xQueueSend(queue, &n, portMAX_DELAY);
    say("sent item %u", (unsigned)n);
  }
}

void consumer(void*) {
  for (;;) {
    uint32_t n;
    if (xQueueReceive(queue, &n, pdMS_TO_TICKS(200)) == pdPASS) {
      say("got item %u (%lu waiting)", (unsigned)n, uxQueueMessagesWaiting(queue));
    } else {
      say("nothing for 200 ms");
    }
  }
}

// Interrupt handler of the sensor: reads the sample and wakes its task.
void sensor_irq_handler() {
  // Reading DR lowers the line before the handler returns. The value overwrites any notification
  // the task has not yet taken.
  uint32_t sample = mmio_read32(kSensorBase + kSensorDR);
  BaseType_t woken = pdFALSE;
  xTaskNotifyFromISR(sensor_task, sample, eSetValueWithOverwrite, &woken);
  // On return, switches to the sensor task when the notify made it ready and it outranks the
  // interrupted task.
  portYIELD_FROM_ISR(woken);
}

void sensor_reader(void*) {
  for (;;) {
    uint32_t sample = 0;
    xTaskNotifyWait(0, 0, &sample, portMAX_DELAY);
    say("sensor interrupt: sample 0x%04x", (unsigned)sample);
  }
}

void heartbeat(TimerHandle_t timer) {
  // The timer's ID doubles as its beat counter, starting from null as 0. The fourth beat of the
  // 250 ms period, at 1000 ms, halts the run long before the 10 s limit.
  uint32_t beats = (uint32_t)(uintptr_t)pvTimerGetTimerID(timer) + 1;
  vTimerSetTimerID(timer, (void*)(uintptr_t)beats);
  say("heartbeat %u, tick %u", (unsigned)beats, (unsigned)xTaskGetTickCount());
  if (beats == 4) {
    say("demo finished");
    sim_halt("demo finished");
  }
}

void demo_main() {
  sensor = DemoSensor{1, false};
  sim_bus_map_registers(kSensorBase, 0x400, &sensor_block);
  sim_event_schedule(sim_time_from_ms(100), sensor_sample, nullptr);
  NVIC_SetPriority(DemoSensor_IRQn, 6);
  NVIC_EnableIRQ(DemoSensor_IRQn);

  queue = xQueueCreateStatic(4, sizeof(uint32_t), (uint8_t*)queue_storage, &queue_buffer);
  xTaskCreateStatic(producer, "producer", 256, nullptr, 3, task_memory[0].stack, &task_memory[0].tcb);
  xTaskCreateStatic(consumer, "consumer", 256, nullptr, 2, task_memory[1].stack, &task_memory[1].tcb);
  sensor_task = xTaskCreateStatic(sensor_reader, "sensor", 256, nullptr, 5, task_memory[2].stack,
                                  &task_memory[2].tcb);
  TimerHandle_t beat = xTimerCreateStatic("heartbeat", pdMS_TO_TICKS(250), pdTRUE, nullptr, heartbeat,
                                          &heartbeat_buffer);
  xTimerStart(beat, 0);
  printf("[%4u.%06u] %-10s starting the scheduler\n", 0u, 0u, "main");
  vTaskStartScheduler();
}

// Cortex-M layout: entries 11, 14 and 15 are SVCall, PendSV and SysTick for the FreeRTOS port, and
// 16 is the sensor's interrupt.
const SimHandler vectors[17] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, vPortSVCHandler,
                                nullptr, nullptr, xPortPendSVHandler, xPortSysTickHandler,
                                sensor_irq_handler};

}  // namespace

extern "C" {

void vAssertCalled(const char* file, unsigned long line) {
  printf("FreeRTOS Assert at %s:%lu\n", file, line);
  sim_halt("FreeRTOS Assert");
}

// FreeRTOS asks for these when the scheduler starts and creates the idle and timer service tasks
// from static memory.
void vApplicationGetIdleTaskMemory(StaticTask_t** tcb, StackType_t** stack, uint32_t* depth) {
  *tcb = &idle_tcb;
  *stack = idle_stack;
  *depth = configIDLE_TASK_STACK_DEPTH;
}

void vApplicationGetTimerTaskMemory(StaticTask_t** tcb, StackType_t** stack, uint32_t* depth) {
  *tcb = &timer_tcb;
  *stack = timer_stack;
  *depth = configTIMER_TASK_STACK_DEPTH;
}

}

int main(int argc, char** argv) {
  SimConfig config;
  config.vector_table = vectors;
  config.vector_table_count = 17;
  config.time_limit = sim_time_from_ms(10000);
  if (argc > 1) {
    config.pace_factor = atof(argv[1]);  // e.g. 1: watch it in real time
  }
  config.reset_hooks.push_back({"kernel", vPortResetHook, nullptr});
  SimRunResult result = sim_run(config, demo_main);
  printf("run ended: %s (%s) at %.6f s of virtual time\n", sim_run_status_name(result.status),
         result.message.c_str(), sim_time_to_seconds(result.time));
  // Exits 0 only when the run ended in a halt, as the fourth heartbeat's sim_halt makes it;
  // reaching the time limit exits 1.
  return result.status == SimRunStatusHalted ? 0 : 1;
}
