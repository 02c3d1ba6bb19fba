// Built like image code (no exceptions, no RTTI): a task parked in the kernel
// inside these frames must still be released when it is deleted or the run
// ends.
#include "FreeRTOS.h"
#include "kernel_test_support.h"
#include "queue.h"

namespace kt {

static void wait_forever(QueueHandle_t queue, int depth) {
  if (depth > 0) {
    wait_forever(queue, depth - 1);
    return;
  }
  uint32_t item;
  xQueueReceive(queue, &item, portMAX_DELAY);
  log("image-style task received %u", (unsigned)item);
}

void image_style_task(void* queue) { wait_forever((QueueHandle_t)queue, 3); }

}  // namespace kt
