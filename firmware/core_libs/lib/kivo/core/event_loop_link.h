#pragma once

// The link every waitable primitive carries toward the event loop, and the
// contract through which the loop asks a primitive for its link and level.
// The loop itself lives in event_loop.h.

#include "base.h"

typedef enum {
    KivoEventLoopEventIn = 0x00000001U, // something can be taken: a message, a byte, a count
    KivoEventLoopEventOut = 0x00000002U, // something can be given: free space
    KivoEventLoopEventMask = 0x00000003U, // direction bits

    KivoEventLoopEventFlagEdge = 0x00000004U, // once per change instead of while the level holds
    KivoEventLoopEventFlagOnce = 0x00000008U, // remove the subscription when it first fires
    KivoEventLoopEventFlagMask = 0xFFFFFFFCU, // flag bits

    KivoEventLoopEventReserved = 0xFFFFFFFFU, // keeps the type 32 bits wide
} KivoEventLoopEvent;

typedef struct KivoEventLoopItem KivoEventLoopItem;

// Subscriptions waiting for the object's In and Out events; both null when
// nobody is subscribed. Zero-filled at allocation.
typedef struct {
    KivoEventLoopItem* item_in;
    KivoEventLoopItem* item_out;
} KivoEventLoopLink;

typedef void KivoEventLoopObject;

typedef KivoEventLoopLink* (*KivoEventLoopContractGetLink)(KivoEventLoopObject* object);

typedef bool (*KivoEventLoopContractGetLevel)(KivoEventLoopObject* object, KivoEventLoopEvent event);

typedef struct {
    KivoEventLoopContractGetLink get_link;
    KivoEventLoopContractGetLevel get_level;
} KivoEventLoopContract;

// Tells the subscribed loop (if any) that the object changed. Called by the
// primitives after every successful state change, from any thread or
// interrupt; does nothing when both link pointers are null.
void kivo_event_loop_link_notify(KivoEventLoopLink* link, KivoEventLoopEvent event);
