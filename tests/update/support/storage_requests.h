#pragma once

// Counts the requests the storage service serves (every storage call of the
// image is one message to its thread). The test programs link with
// --wrap=storage_processing, so each message passes through the counter.

#include <stdint.h>

namespace update_test {

uint64_t storage_requests(void);

} // namespace update_test
