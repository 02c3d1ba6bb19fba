// Back display service: frames from the GUI packed to 4 bits a pixel into a
// double buffer, written to the panel when it starts a refresh (FR), so the
// picture never tears; contrast and sleep on request.

#include "back_display.h"

#include <stdlib.h>
#include <string.h>

#include <kivo.h>
#include <kivo_hal_gpio.h>
#include <ssd1320/ssd1320.h>

#define TAG "BackDisplaySrv"

#define BACK_DISPLAY_WIDTH            SSD1320_WIDTH
#define BACK_DISPLAY_HEIGHT           SSD1320_HEIGHT
#define BACK_DISPLAY_PACKED_SIZE      SSD1320_FRAME_BYTES
#define BACK_DISPLAY_CONTRAST_DEFAULT 25

struct BackDisplaySrv {
    KivoEventLoop* event_loop; // all work happens in its custom-event callback
    uint8_t data[2][BACK_DISPLAY_PACKED_SIZE]; // two packed frames
    KivoMutex* buffers_mutex; // which half is the draw buffer, and packing into it
    uint8_t* send_buffer; // the half written (next) to the panel
    uint8_t* draw_buffer; // the half back_display_draw packs into
    bool dirty; // send_buffer holds a frame not yet on the panel
    KivoMutex* property_mutex; // sensor_contrast and sleep_holders
    uint8_t sensor_contrast; // the panel's contrast
    size_t sleep_holders; // the panel sleeps while not 0
};

size_t back_display_get_width(void) {
    return BACK_DISPLAY_WIDTH;
}

size_t back_display_get_height(void) {
    return BACK_DISPLAY_HEIGHT;
}

/* ---------------------------------------------------------------- drawing */

// Two input pixels a byte: the left one's upper 4 bits in the low nibble.
static void back_display_pack(uint8_t* packed, const uint8_t* data) {
    for(size_t i = 0; i < BACK_DISPLAY_PACKED_SIZE; i++) {
        packed[i] = (uint8_t)((data[2 * i] >> 4) | (data[2 * i + 1] & 0xF0));
    }
}

void back_display_draw(BackDisplaySrv* instance, const uint8_t* data) {
    kivo_check(instance);
    kivo_check(data);
    kivo_check(kivo_mutex_acquire(instance->buffers_mutex, KivoWaitForever) == KivoStatusOk);
    back_display_pack(instance->draw_buffer, data);
    kivo_check(kivo_mutex_release(instance->buffers_mutex) == KivoStatusOk);
    kivo_event_loop_set_custom_event(instance->event_loop, BackDisplayEventDraw);
}

void back_display_set_contrast(BackDisplaySrv* instance, BackDisplayContrast contrast) {
    kivo_check(instance);
    kivo_check(kivo_mutex_acquire(instance->property_mutex, KivoWaitForever) == KivoStatusOk);
    instance->sensor_contrast = contrast.val;
    kivo_check(kivo_mutex_release(instance->property_mutex) == KivoStatusOk);
    kivo_event_loop_set_custom_event(instance->event_loop, BackDisplayEventUpdateContrast);
}

// Each sleep request holds the panel asleep, each wake releases one hold; a
// wake without a holder changes nothing.
void back_display_sleep_mode(BackDisplaySrv* instance, bool sleep) {
    kivo_check(instance);
    kivo_check(kivo_mutex_acquire(instance->property_mutex, KivoWaitForever) == KivoStatusOk);
    if(sleep) {
        instance->sleep_holders++;
    } else if(instance->sleep_holders > 0) {
        instance->sleep_holders--;
    } else {
        KIVO_LOG_W(TAG, "Wake without a sleep holder");
    }
    kivo_check(kivo_mutex_release(instance->property_mutex) == KivoStatusOk);
    kivo_event_loop_set_custom_event(instance->event_loop, BackDisplayEventUpdateSleep);
}

/* ---------------------------------------------------------------- service */

// Interrupt: the panel starts a refresh.
static void back_display_fr_callback(void* context) {
    BackDisplaySrv* instance = (BackDisplaySrv*)context;
    kivo_event_loop_set_custom_event(instance->event_loop, BackDisplayEventTearing);
}

static void back_display_event_callback(uint32_t events, void* context) {
    BackDisplaySrv* instance = (BackDisplaySrv*)context;

    // a new frame? it becomes the one to send
    if(events & BackDisplayEventDraw) {
        kivo_check(kivo_mutex_acquire(instance->buffers_mutex, KivoWaitForever) == KivoStatusOk);
        uint8_t* swap = instance->send_buffer;
        instance->send_buffer = instance->draw_buffer;
        instance->draw_buffer = swap;
        kivo_check(kivo_mutex_release(instance->buffers_mutex) == KivoStatusOk);
        instance->dirty = true;
    }

    // the panel starts a refresh: send what is new, if anything
    if((events & BackDisplayEventTearing) && instance->dirty) {
        ssd1320_draw(instance->send_buffer);
        instance->dirty = false;
    }

    kivo_check(kivo_mutex_acquire(instance->property_mutex, KivoWaitForever) == KivoStatusOk);
    if(events & BackDisplayEventUpdateContrast) {
        ssd1320_set_contrast(instance->sensor_contrast);
    }
    if(events & BackDisplayEventUpdateSleep) {
        ssd1320_sleep_mode(instance->sleep_holders != 0);
    }
    kivo_check(kivo_mutex_release(instance->property_mutex) == KivoStatusOk);
}

static BackDisplaySrv* back_display_alloc(void) {
    BackDisplaySrv* instance = (BackDisplaySrv*)malloc(sizeof(BackDisplaySrv));
    instance->event_loop = kivo_event_loop_alloc();
    instance->buffers_mutex = kivo_mutex_alloc(KivoMutexTypeNormal);
    instance->property_mutex = kivo_mutex_alloc(KivoMutexTypeNormal);
    instance->send_buffer = instance->data[0];
    instance->draw_buffer = instance->data[1];
    instance->dirty = false;
    instance->sensor_contrast = BACK_DISPLAY_CONTRAST_DEFAULT;
    instance->sleep_holders = 0;

    kivo_event_loop_set_custom_event_callback(instance->event_loop, back_display_event_callback, instance);

    ssd1320_init();
    ssd1320_set_contrast(instance->sensor_contrast);

    kivo_hal_gpio_init(&gpio_back_display_fr, GpioModeInterruptRise, GpioPullNo, GpioSpeedLow);
    kivo_hal_gpio_add_int_callback(&gpio_back_display_fr, back_display_fr_callback, instance);

    kivo_thread_set_current_priority(KivoThreadPriorityHigh);

    kivo_record_create(RECORD_BACK_DISPLAY, instance);
    return instance;
}

int32_t back_display_srv(void* arg) {
    (void)arg;
    BackDisplaySrv* instance = back_display_alloc();
    kivo_event_loop_run(instance->event_loop);
    return 0;
}
