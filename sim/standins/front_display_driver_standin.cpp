// STAND-IN for the LED matrix driver layer (front_display_driver_*,
// front_display_scan_*) until the LED driver and its peripheral models land:
// instead of encoding frames for the LED driver chips, it hands each finished
// stream (the frame and the brightness it was encoded for) to the LED matrix
// model, with the driver's timing: a stream starts 17 us into the scan step
// that follows the end of the current scan cycle (24 steps of 18 us) and
// takes 2.7648 ms; its end raises the data DMA channel's interrupt, whose
// handler calls the update callback once the driver runs. The warm-up of the
// chips (ten dark streams 5 ms apart) is kept as its duration.
// Stand-in. Removed by: the LED matrix driver and row scanning.

#include "display_standin.h"
#include "standins.h"

#include <stdio.h>
#include <string.h>

#include <front_display/front_display_driver.h>
#include <kivo.h>
#include <led_matrix_model.h>
#include <sim_nvic.h>
#include <sim_time.h>
#include <stm32u5xx.h>

#define STANDIN_FRONT_SCAN_CYCLE   (sim_time_from_us(432))
#define STANDIN_FRONT_SYNC_POINT   (sim_time_from_us(17))
#define STANDIN_FRONT_STREAM_TIME  ((SimTime)442368) // 2.7648 ms of 160 MHz cycles
#define STANDIN_FRONT_WARM_UP      10
#define STANDIN_FRONT_WARM_UP_MS   5
#define STANDIN_FRONT_IRQ          GPDMA1_Channel0_IRQn
#define STANDIN_FRONT_IRQ_PRIORITY 6U

namespace {

struct StandinFrontDisplay {
    LedMatrixModel* matrix = nullptr; // where streams go
    bool scan_running = false; // the scan timer runs
    SimTime scan_started = 0; // when it started
    bool driver_ready = false; // initialised
    bool running = false; // warmed up: rows on, callbacks given
    uint8_t brightness = 0; // of the brightness curve, percent
    FrontDisplayCallback callback = nullptr;
    void* context = nullptr;
    uint8_t frame[MATRIX_FRAME_SIZE]; // the encoded stream's frame
    uint8_t frame_brightness = 0; // and its brightness
    SimEventId stream_event = 0; // end of the stream in flight
    bool stream_done = false; // its interrupt is pending
    uint64_t streams = 0;
};

StandinFrontDisplay standin_front;

void standin_front_irq(void) {
    if(!standin_front.stream_done) return;
    standin_front.stream_done = false;
    if(standin_front.running && standin_front.callback) {
        standin_front.callback(standin_front.context);
    }
}

void standin_front_stream_end(void*) {
    standin_front.stream_event = 0;
    if(standin_front.matrix) {
        standin_front.matrix->stream(standin_front.frame, standin_front.frame_brightness);
    }
    standin_front.stream_done = true;
    sim_nvic_set_pending(SimExceptionIrq0 + (uint32_t)STANDIN_FRONT_IRQ);
}

// Arms a stream of the frame held, at the next synchronisation point.
void standin_front_arm(void) {
    if(standin_front.stream_event != 0) {
        fprintf(stderr, "sim: front display driver (stand-in): a frame sent while one is streamed is dropped\n");
        return;
    }
    SimTime now = sim_time_now();
    SimTime since = standin_front.scan_running ? now - standin_front.scan_started : 0;
    SimTime cycle_end = now + (STANDIN_FRONT_SCAN_CYCLE - since % STANDIN_FRONT_SCAN_CYCLE);
    standin_front.streams++;
    standin_front.stream_event = sim_event_schedule(
        cycle_end + STANDIN_FRONT_SYNC_POINT + STANDIN_FRONT_STREAM_TIME, standin_front_stream_end, nullptr);
}

void standin_front_cancel(void) {
    if(standin_front.stream_event != 0) sim_event_cancel(standin_front.stream_event);
    standin_front.stream_event = 0;
    standin_front.stream_done = false;
}

} // namespace

/* ------------------------------------------------------------ host side */

void standin_front_display_attach(LedMatrixModel* matrix) {
    standin_front.matrix = matrix;
}

void standin_front_display_power_up(void) {
    LedMatrixModel* matrix = standin_front.matrix;
    standin_front = StandinFrontDisplay{};
    standin_front.matrix = matrix;
    standin_vectors_set(SimExceptionIrq0 + (uint32_t)STANDIN_FRONT_IRQ, standin_front_irq);
}

uint64_t standin_front_display_streams(void) {
    return standin_front.streams;
}

bool standin_front_display_streaming(void) {
    return standin_front.stream_event != 0 || standin_front.stream_done;
}

/* ------------------------------------------------------------ data path */

void front_display_driver_init(uint8_t initial_brightness) {
    standin_front_cancel();
    standin_front.driver_ready = true;
    standin_front.running = false;
    standin_front.callback = nullptr;
    standin_front.context = nullptr;
    standin_front.brightness = initial_brightness > 100 ? 100 : initial_brightness;
    NVIC_SetPriority(STANDIN_FRONT_IRQ, STANDIN_FRONT_IRQ_PRIORITY);
    NVIC_EnableIRQ(STANDIN_FRONT_IRQ);
}

void front_display_driver_deinit(void) {
    standin_front_cancel();
    standin_front.driver_ready = false;
    standin_front.running = false;
    NVIC_DisableIRQ(STANDIN_FRONT_IRQ);
}

void front_display_driver_set_update_callback(FrontDisplayCallback callback, void* context) {
    standin_front.callback = callback;
    standin_front.context = context;
}

void front_display_driver_start(void) {
    kivo_check(standin_front.driver_ready);
    // ten dark streams warm the chips up, the eleventh switches the rows on
    memset(standin_front.frame, 0, sizeof(standin_front.frame));
    standin_front.frame_brightness = standin_front.brightness;
    for(int i = 0; i < STANDIN_FRONT_WARM_UP; i++) {
        kivo_delay_ms(STANDIN_FRONT_WARM_UP_MS);
    }
    if(standin_front.matrix) {
        standin_front.matrix->stream(standin_front.frame, standin_front.frame_brightness);
        standin_front.matrix->set_scanning(true);
    }
    standin_front.running = true;
}

void front_display_driver_send_frame(const uint8_t* frame_buf) {
    kivo_check(frame_buf);
    kivo_check(standin_front.running);
    memcpy(standin_front.frame, frame_buf, sizeof(standin_front.frame));
    standin_front.frame_brightness = standin_front.brightness;
    standin_front_arm();
}

void front_display_driver_set_brightness(uint8_t brightness) {
    standin_front.brightness = brightness > 100 ? 100 : brightness;
}

/* ------------------------------------------------------------ scan path */

void front_display_scan_init(void) {
    standin_front.scan_running = false;
    if(standin_front.matrix) standin_front.matrix->set_scanning(false);
}

void front_display_scan_start(void) {
    standin_front.scan_running = true;
    standin_front.scan_started = sim_time_now();
}

void front_display_scan_output_enable(bool enable) {
    if(standin_front.matrix) standin_front.matrix->set_scanning(enable);
}

void front_display_scan_data_sync_enable(void) {
}

void front_display_scan_deinit(void) {
    standin_front_cancel();
    standin_front.scan_running = false;
    if(standin_front.matrix) standin_front.matrix->set_scanning(false);
}
