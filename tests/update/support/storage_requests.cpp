/*
 * Counts storage requests by wrapping storage_processing at link time: each message bumps an
 * atomic counter before the real handler runs.
 */
#include "storage_requests.h"

#include <atomic>

#include <storage_i.h>
#include <storage_processing.h>

// Atomic because the storage thread increments it while test code reads it.
static std::atomic<uint64_t> requests_served{0};

// The linker's names for storage_processing(Storage*, StorageMessage*).
extern "C" void __real__Z18storage_processingP7StorageP14StorageMessage(Storage* app, StorageMessage* message);

extern "C" void __wrap__Z18storage_processingP7StorageP14StorageMessage(Storage* app, StorageMessage* message) {
    requests_served++;
    __real__Z18storage_processingP7StorageP14StorageMessage(app, message);
}

namespace update_test {

uint64_t storage_requests(void) { return requests_served.load(); }

} // namespace update_test
