#pragma once

// The runtime: one include for every runtime module, plus the entry points
// the board's start code calls.

#include "core/base.h"
#include "core/check.h"
#include "core/critical.h"
#include "core/event_flag.h"
#include "core/event_loop.h"
#include "core/event_loop_link.h"
#include "core/kernel.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/memmgr_heap.h"
#include "core/message_queue.h"
#include "core/mutex.h"
#include "core/pubsub.h"
#include "core/record.h"
#include "core/semaphore.h"
#include "core/stream_buffer.h"
#include "core/string.h"
#include "core/thread.h"
#include "core/timer.h"

// Prepares the runtime before the scheduler runs: scrub queue, log, records.
void kivo_init(void);

// Starts the kernel scheduler; returns only if the scheduler stops.
void kivo_run(void);

// The Init thread's endless job after start-up: reaping finished threads.
KIVO_NORETURN void kivo_background(void);
