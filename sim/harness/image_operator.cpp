// The operator thread of a run (see image_operator.h).

#include "image_operator.h"

#include <kivo.h>

#include "standins.h"

// Operator thread stack in bytes; host code runs on its own host stack.
#define IMAGE_OPERATOR_STACK_SIZE 8192

// What the next runs start, and what the last one returned.
static struct {
    ImageOperatorCallback callback; // null: no operator thread
    void* context;
    int32_t result;
} image_operator;

void image_operator_set(ImageOperatorCallback callback, void* context) {
    image_operator.callback = callback;
    image_operator.context = context;
    image_operator.result = 0;
}

int32_t image_operator_get_result(void) {
    return image_operator.result;
}

static int32_t image_operator_body(void* context) {
    (void)context;
    image_operator.result = image_operator.callback(image_operator.context);
    sim_run_end(SimRunStatusReturned, IMAGE_OPERATOR_FINISHED);
}

void image_operator_entry(void) {
    if(image_operator.callback) {
        KivoThread* thread =
            kivo_thread_alloc_ex("Operator", IMAGE_OPERATOR_STACK_SIZE, image_operator_body, nullptr);
        kivo_thread_set_appid(thread, "operator");
        kivo_thread_start(thread);
    }
    tarvelo_image_main();
}
