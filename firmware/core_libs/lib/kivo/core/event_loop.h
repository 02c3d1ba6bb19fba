#pragma once

// Event loop: one thread waits for many things at once and runs a callback
// for each: data or space in message queues, stream buffers and semaphores,
// timers, a fixed-rate tick, custom event bits and a stop request. Every
// callback runs in the owner thread, one at a time; other threads and
// interrupts only set bits and queue work. The loop sleeps on the owner
// task's notification slot 2 and never polls.

#include "base.h"
#include "event_loop_link.h"
#include "event_loop_tick.h"
#include "event_loop_timer.h"

typedef struct KivoEventLoop KivoEventLoop;

typedef struct KivoMessageQueue KivoMessageQueue;
typedef struct KivoStreamBuffer KivoStreamBuffer;
typedef struct KivoSemaphore KivoSemaphore;

typedef enum {
    KivoEventLoopStateStopped = 0,
    KivoEventLoopStateRunning = 1,
} KivoEventLoopState;

// Called for a subscribed object, with the subscriber's context.
typedef void (*KivoEventLoopEventCallback)(KivoEventLoopObject* object, void* context);

// Called with the accumulated custom event bits.
typedef void (*KivoEventLoopCustomCallback)(uint32_t events, void* context);

typedef void (*KivoEventLoopPendingCallback)(void* context);

// A loop owned by the calling thread, which must be a KivoThread. Installs
// the loop's signal callback when the thread has none.
KivoEventLoop* kivo_event_loop_alloc(void);

// The loop must be stopped, without active timers, waiting items or
// subscriptions.
void kivo_event_loop_free(KivoEventLoop* loop);

// Runs until stopped; may be run again afterwards.
void kivo_event_loop_run(KivoEventLoop* loop);

// Ends kivo_event_loop_run at its next wake-up. Any thread or interrupt.
void kivo_event_loop_stop(KivoEventLoop* loop);

// Subscribes to an object's In or Out event (KivoEventLoopEventIn/Out, with
// KivoEventLoopEventFlagEdge and KivoEventLoopEventFlagOnce as needed). A
// level subscription is called while the level holds, once per pass; an
// edge subscription once per change. One subscription per object per loop.
void kivo_event_loop_subscribe_message_queue(
    KivoEventLoop* loop,
    KivoMessageQueue* message_queue,
    KivoEventLoopEvent event,
    KivoEventLoopEventCallback callback,
    void* context);

void kivo_event_loop_subscribe_stream_buffer(
    KivoEventLoop* loop,
    KivoStreamBuffer* stream_buffer,
    KivoEventLoopEvent event,
    KivoEventLoopEventCallback callback,
    void* context);

void kivo_event_loop_subscribe_semaphore(
    KivoEventLoop* loop,
    KivoSemaphore* semaphore,
    KivoEventLoopEvent event,
    KivoEventLoopEventCallback callback,
    void* context);

// Safe from inside the object's own callback.
void kivo_event_loop_unsubscribe(KivoEventLoop* loop, KivoEventLoopObject* object);

// The custom event callback; events raised before it was set are delivered.
void kivo_event_loop_set_custom_event_callback(
    KivoEventLoop* loop,
    KivoEventLoopCustomCallback callback,
    void* context);

// ORs `events` into the loop's custom bits. Any thread or interrupt.
void kivo_event_loop_set_custom_event(KivoEventLoop* loop, uint32_t events);

// Queues a callback for the loop's next pass. Any thread, not interrupts.
void kivo_event_loop_pend_callback(KivoEventLoop* loop, KivoEventLoopPendingCallback callback, void* context);

// The signal callback the loop installs: KivoSignalExit stops the loop.
bool kivo_event_loop_signal_callback(uint32_t signal, void* arg, void* context);
