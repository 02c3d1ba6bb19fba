#pragma once

// Records: services publish their object under a well-known name, and any
// thread opens that name, waiting until the object has been published. This
// removes every start-order dependency between services.

#include "base.h"

// Creates the registry; called once by kivo_init, before the scheduler runs.
void kivo_record_init(void);

// Publishes `data` under `name` (copied) and releases every waiting opener.
// A name is created once.
void kivo_record_create(const char* name, void* data);

// Returns the object published under `name`, waiting without limit until it
// exists. Give the reference back with kivo_record_close.
void* kivo_record_open(const char* name);

// Gives back a reference taken with kivo_record_open.
void kivo_record_close(const char* name);

// Whether `name` has been created (and not destroyed).
bool kivo_record_exists(const char* name);

// Removes the record when nobody holds it: true when removed, false while it
// is still open somewhere.
bool kivo_record_destroy(const char* name);
