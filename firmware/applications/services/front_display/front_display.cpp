// Front display service: the last frame from the GUI streamed to the LED
// matrix one stream at a time, the brightness with its fade on blanking, and
// the matrix's power line.

#include "front_display.h"

#include <stdlib.h>
#include <string.h>

#include <kivo.h>
#include <kivo_hal_display.h>
#include <power_service/power.h>

#include "front_display_driver.h"

#define TAG "FrontDisplaySrv"

// Message slots of the service's queue. API calls wait for room; interrupts that find all 8 slots
// taken set a lost flag instead.
#define FRONT_DISPLAY_QUEUE_SIZE        8
// Period of the fade timer in ms.
#define FRONT_DISPLAY_FADE_PERIOD_MS    16
// The fade's step is the target brightness divided by this. A target of 100 gives 8 points a tick,
// so 0 to 100 takes 13 ticks of 16 ms (8, 16 … 96, then 104 clamped to 100), about 208 ms.
#define FRONT_DISPLAY_FADE_STEPS        12
// Upper bound in percent: brightness requests above it are clamped with a warning, and fade levels
// are clamped to it.
#define FRONT_DISPLAY_BRIGHTNESS_MAX    100
// Wait after switching the matrix's power line: once at allocation, and twice (off, then on) in a
// power reset.
#define FRONT_DISPLAY_POWER_SETTLE_MS   50
// Wait after the driver layer is started, before the service goes on.
#define FRONT_DISPLAY_START_SETTLE_MS   5

// Apart from the two volatile flags, which interrupts set, these fields are changed only during
// allocation and by the event loop's queue and timer callbacks, all on the service thread.
struct FrontDisplaySrv {
    Power* power; // the power service, asked whether a battery is ready
    KivoEventLoop* event_loop;
    KivoEventLoopTimer* transition_timer; // fade, every 16 ms while running
    KivoMessageQueue* message_queue; // FrontDisplayMessage x 8
    bool enabled; // the driver layer runs and may be given frames
    bool send_in_progress; // a frame is being streamed
    bool need_update; // last_frame (or the brightness) changed since the last stream
    bool is_blanked; // the matrix is (being) faded out
    uint8_t last_frame[FRONT_DISPLAY_FRAME_SIZE]; // the last accepted frame
    uint8_t brightness_override; // set by the service's user, percent
    uint8_t brightness_current; // of the fade in progress, percent
    // an interrupt found the queue full: what it could not queue, handled
    // after the next message
    volatile bool power_edge_lost; // a power line edge: read the line again
    volatile bool draw_end_lost; // the end of a stream
};

// The level to program into the driver. While blanked (or fading out) it is the fade level, so a
// brightness change then keeps the matrix dark and only becomes the next fade-in target; otherwise
// it is the user's setting.
static uint8_t front_display_get_brightness(FrontDisplaySrv* instance) {
    return instance->is_blanked ? instance->brightness_current : instance->brightness_override;
}

/* ------------------------------------------------------------ the API */

static void front_display_put(FrontDisplaySrv* instance, const FrontDisplayMessage* message) {
    // Blocks until there is room; a failed put is fatal.
    kivo_check(kivo_message_queue_put(instance->message_queue, message, KivoWaitForever) == KivoStatusOk);
}

// The api lock starts locked and is released by the queue callback only after the Draw message was
// handled, which is what makes this call wait while the service thread reads the caller's buffer.
void front_display_draw(FrontDisplaySrv* instance, const uint8_t* frame_buffer) {
    kivo_check(instance);
    kivo_check(frame_buffer);
    FrontDisplayMessage message = {};
    message.api_lock = api_lock_alloc_locked();
    message.type = FrontDisplayMessageTypeDraw;
    message.frame_buffer = frame_buffer;
    front_display_put(instance, &message);
    api_lock_wait_unlock_and_free(message.api_lock);
}

// Carries no api lock, so this returns once the message is queued; clamping and applying happen
// later on the service thread.
void front_display_set_brightness(FrontDisplaySrv* instance, FrontDisplayBrightness brightness) {
    kivo_check(instance);
    FrontDisplayMessage message = {};
    message.type = FrontDisplayMessageTypeBrightness;
    message.brightness = brightness.val;
    front_display_put(instance, &message);
}

// Also returns once queued; a request equal to the current state is ignored by the handler.
void front_display_set_blanked(FrontDisplaySrv* instance, bool is_blanked) {
    kivo_check(instance);
    FrontDisplayMessage message = {};
    message.type = FrontDisplayMessageTypeBlanking;
    message.is_blanked = is_blanked;
    front_display_put(instance, &message);
}

/* ------------------------------------------------------------ driver layer */

static void front_display_update_done_callback(void* context);

// Runs on the service thread at allocation and at power-on. The update callback is registered
// before the driver starts, because from then on each completed stream calls it. The driver starts
// at the effective brightness, so it stays dark while blanked.
static void front_display_start(FrontDisplaySrv* instance) {
    front_display_scan_init();
    front_display_driver_init(front_display_get_brightness(instance));
    front_display_driver_set_update_callback(front_display_update_done_callback, instance);
    front_display_scan_start();
    front_display_driver_start();
    kivo_delay_ms(FRONT_DISPLAY_START_SETTLE_MS);
}

// Used on power-off. The last frame stays in last_frame and is streamed again after the next
// power-on.
static void front_display_stop(void) {
    front_display_scan_deinit();
    front_display_driver_deinit();
}

// need_update is cleared before the stream starts, so a frame or brightness change arriving
// meanwhile sets it again and is streamed after the DrawEnd. send_in_progress stays set until a
// DrawEnd message arrives or a lost one is handled.
static void front_display_send(FrontDisplaySrv* instance) {
    instance->need_update = false;
    instance->send_in_progress = true;
    front_display_driver_send_frame(instance->last_frame);
}

// A stream is due and may start: start it.
static void front_display_send_if_due(FrontDisplaySrv* instance) {
    if(instance->enabled && !instance->send_in_progress && instance->need_update) {
        front_display_send(instance);
    }
}

// The power pin interrupt is off during the cycle, so the service's own off and on edges queue no
// Off or On messages. The cycle blocks the event loop for about 100 ms (50 ms off, 50 ms on).
static void front_display_power_reset(void) {
    kivo_hal_display_power_pin_interrupt_disable();
    kivo_hal_display_power_disable();
    kivo_delay_ms(FRONT_DISPLAY_POWER_SETTLE_MS);
    kivo_hal_display_power_enable();
    kivo_delay_ms(FRONT_DISPLAY_POWER_SETTLE_MS);
    kivo_hal_display_power_pin_interrupt_enable();
}

/* ------------------------------------------------------------ interrupts */

// Interrupts cannot wait for room in the queue: what does not fit is
// remembered and handled after the message that is being handled.
static void front_display_put_from_isr(FrontDisplaySrv* instance, FrontDisplayMessageType type, volatile bool* lost) {
    FrontDisplayMessage message = {};
    message.type = type;
    if(kivo_message_queue_put(instance->message_queue, &message, 0) != KivoStatusOk) {
        *lost = true;
    }
}

// The message follows the pin level read in the interrupt: high queues On, low queues Off.
static void front_display_power_irq_callback(void* context) {
    FrontDisplaySrv* instance = (FrontDisplaySrv*)context;
    bool high = kivo_hal_display_power_pin_read();
    front_display_put_from_isr(
        instance, high ? FrontDisplayMessageTypeOn : FrontDisplayMessageTypeOff, &instance->power_edge_lost);
}

// Runs in the driver's interrupt after each completed frame stream.
static void front_display_update_done_callback(void* context) {
    FrontDisplaySrv* instance = (FrontDisplaySrv*)context;
    front_display_put_from_isr(instance, FrontDisplayMessageTypeDrawEnd, &instance->draw_end_lost);
}

/* ------------------------------------------------------------ messages */

static void front_display_handle_on(FrontDisplaySrv* instance) {
    // An On while running is ignored, so repeated high edges do not cycle the power. need_update
    // makes the queue callback stream last_frame again once the driver runs.
    if(instance->enabled) return;
    front_display_power_reset();
    front_display_start(instance);
    instance->enabled = true;
    instance->need_update = true;
}

// Not guarded by enabled. send_in_progress is cleared so that after the next power-on send_if_due
// can stream at once instead of waiting for a DrawEnd from the stopped driver.
static void front_display_handle_off(FrontDisplaySrv* instance) {
    front_display_stop();
    instance->enabled = false;
    instance->send_in_progress = false;
}

static void front_display_handle_set_blanked(FrontDisplaySrv* instance, bool is_blanked) {
    if(instance->is_blanked == is_blanked) return;
    instance->is_blanked = is_blanked;
    // a fade already running turns round at its next tick
    if(kivo_event_loop_timer_is_running(instance->transition_timer)) return;
    // Start level of a new fade: blanking starts from the user's brightness and falls to 0,
    // unblanking starts from 0 and rises. For example, blanking at 100 % runs 100, 92 … 4, then −4
    // clamped to 0.
    instance->brightness_current = is_blanked ? instance->brightness_override : 0;
    kivo_event_loop_timer_start(instance->transition_timer, FRONT_DISPLAY_FADE_PERIOD_MS);
}

static void front_display_handle_message(FrontDisplaySrv* instance, const FrontDisplayMessage* message) {
    switch(message->type) {
    case FrontDisplayMessageTypeDraw:
        kivo_check(message->frame_buffer);
        // Frames are dropped, not stored, while blanked, so the fade-in shows the frame from
        // before blanking until the next draw.
        if(instance->is_blanked) break;
        // Copied before the queue callback releases the api lock, so the GUI may render into its
        // buffer again once front_display_draw returns.
        memcpy(instance->last_frame, message->frame_buffer, FRONT_DISPLAY_FRAME_SIZE);
        // An idle matrix gets the frame at once; otherwise the frame is marked due and goes out
        // after the DrawEnd or the power-on, through send_if_due in the queue callback.
        if(instance->enabled && !instance->send_in_progress) {
            front_display_send(instance);
        } else {
            instance->need_update = true;
        }
        break;
    case FrontDisplayMessageTypeDrawEnd:
        // A frame that arrived during the stream is sent by send_if_due right after this message.
        instance->send_in_progress = false;
        break;
    case FrontDisplayMessageTypeBrightness: {
        uint8_t brightness = message->brightness;
        // For example, 150 is taken as 100.
        if(brightness > FRONT_DISPLAY_BRIGHTNESS_MAX) {
            KIVO_LOG_W(TAG, "Brightness %u%% taken as %u%%", brightness, FRONT_DISPLAY_BRIGHTNESS_MAX);
            brightness = FRONT_DISPLAY_BRIGHTNESS_MAX;
        }
        instance->brightness_override = brightness;
        // need_update is set because the driver applies the new curve from the next encoded frame,
        // so the current frame must be streamed again.
        front_display_driver_set_brightness(front_display_get_brightness(instance));
        instance->need_update = true;
        break;
    }
    case FrontDisplayMessageTypeBlanking:
        front_display_handle_set_blanked(instance, message->is_blanked);
        break;
    case FrontDisplayMessageTypeOn:
        front_display_handle_on(instance);
        break;
    case FrontDisplayMessageTypeOff:
        front_display_handle_off(instance);
        break;
    // Unknown types are ignored.
    default:
        break;
    }
}

// What interrupts could not queue.
static void front_display_handle_lost(FrontDisplaySrv* instance) {
    // Each flag is cleared before it is acted on. A lost stream end counts as a DrawEnd. For a
    // lost power edge the pin's present level decides: high starts the matrix (nothing happens
    // when it already runs), low stops it when it runs.
    if(instance->draw_end_lost) {
        instance->draw_end_lost = false;
        instance->send_in_progress = false;
    }
    if(instance->power_edge_lost) {
        instance->power_edge_lost = false;
        if(kivo_hal_display_power_pin_read()) {
            front_display_handle_on(instance);
        } else if(instance->enabled) {
            front_display_handle_off(instance);
        }
    }
}

// Takes one message per call. Lost interrupt events are handled after it; a flag is set only when
// all 8 slots were taken, so further callbacks follow. The api lock is released after both, and
// send_if_due runs last, so a frame made due by a DrawEnd, an On, a brightness change or a lost
// event starts streaming.
static void front_display_queue_callback(KivoEventLoopObject* object, void* context) {
    FrontDisplaySrv* instance = (FrontDisplaySrv*)context;
    FrontDisplayMessage message;
    // The loop calls this only when a message is queued, so a failed get without waiting is fatal.
    if(kivo_message_queue_get((KivoMessageQueue*)object, &message, 0) != KivoStatusOk) {
        kivo_crash("FrontDisplaySrv: Failed to get message from queue");
    }
    front_display_handle_message(instance, &message);
    front_display_handle_lost(instance);
    if(message.api_lock) api_lock_unlock(message.api_lock);
    front_display_send_if_due(instance);
}

/* ------------------------------------------------------------ fade */

static void front_display_transition_timer_callback(void* context) {
    // Periodic while a fade runs. Each tick moves brightness_current one step toward 0 (blanked)
    // or toward the user's brightness (unblanked); the timer stops itself on the tick after the
    // end is reached.
    FrontDisplaySrv* instance = (FrontDisplaySrv*)context;
    uint8_t current = instance->brightness_current;
    uint8_t target = instance->brightness_override;
    // The end is 0 when blanking, or at or above the target when unblanking. A direction change
    // made by handle_set_blanked is picked up here.
    if((instance->is_blanked && current == 0) || (!instance->is_blanked && current >= target)) {
        kivo_event_loop_timer_stop(instance->transition_timer);
        return;
    }
    // A twelfth of the target, at least 1: a target of 100 gives 8, and a target of 6 gives 1 (6 /
    // 12 = 0).
    int step = target / FRONT_DISPLAY_FADE_STEPS;
    if(step < 1) step = 1;
    if(instance->is_blanked) step = -step;
    int brightness = (int)current + step;
    if(brightness < 0) brightness = 0;
    if(brightness > FRONT_DISPLAY_BRIGHTNESS_MAX) brightness = FRONT_DISPLAY_BRIGHTNESS_MAX;
    front_display_driver_set_brightness((uint8_t)brightness);
    instance->brightness_current = (uint8_t)brightness;
    instance->need_update = true;
    // the step reaches the LEDs now when the matrix is idle
    front_display_send_if_due(instance);
}

/* ------------------------------------------------------------ service */

static FrontDisplaySrv* front_display_alloc(void) {
    FrontDisplaySrv* instance = (FrontDisplaySrv*)malloc(sizeof(FrontDisplaySrv));
    // The user's brightness starts at 100 %, which is also where a first fade-out starts.
    instance->brightness_override = FRONT_DISPLAY_BRIGHTNESS_MAX;
    instance->event_loop = kivo_event_loop_alloc();
    // Created stopped; handle_set_blanked starts it with the 16 ms period.
    instance->transition_timer = kivo_event_loop_timer_alloc(
        instance->event_loop, front_display_transition_timer_callback, KivoEventLoopTimerTypePeriodic, instance);
    instance->message_queue = kivo_message_queue_alloc(FRONT_DISPLAY_QUEUE_SIZE, sizeof(FrontDisplayMessage));
    // Each message in the queue runs front_display_queue_callback on the service thread.
    kivo_event_loop_subscribe_message_queue(
        instance->event_loop, instance->message_queue, KivoEventLoopEventIn, front_display_queue_callback, instance);

    instance->power = (Power*)kivo_record_open(RECORD_POWER);

    kivo_hal_display_power_pin_init();
    kivo_hal_display_power_enable();
    // From here on, power line edges queue On or Off messages, which wait in the queue until the
    // loop runs.
    kivo_hal_display_power_pin_attach_callback(front_display_power_irq_callback, instance);
    kivo_delay_ms(FRONT_DISPLAY_POWER_SETTLE_MS);

    // Without a ready battery the driver layer stays stopped until an On message, or a lost edge
    // with the pin high, starts it.
    if(power_is_battery_ready(instance->power)) {
        front_display_start(instance);
        instance->enabled = true;
    }

    // Published last, after the queue and loop exist; messages sent before the loop runs wait in
    // the queue.
    kivo_record_create(RECORD_FRONT_DISPLAY, instance);
    return instance;
}

// Thread body: builds the service, then runs its event loop, which handles every message and fade
// tick.
int32_t front_display_srv(void* p) {
    (void)p;
    FrontDisplaySrv* instance = front_display_alloc();
    KIVO_LOG_I(TAG, "Front Display Service started");
    kivo_event_loop_run(instance->event_loop);
    return 0;
}
