// libFuzzer target: arbitrary bytes from the far end of the line, into the
// Kermit sender (as the co-processor's replies) or into the bootloader
// model's Kermit receiver (as a sender's packets), cut into pieces whose
// sizes come from the input too. Either side must answer with a result or
// an error packet, never crash, overrun or hang.

#include <helpers/kermit.h>
#include <kermit_receiver.h>

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace {

struct FuzzLine {
    size_t file_left; // bytes the sender may still read
    size_t sent; // bytes it sent
};

int32_t fuzz_file_read(void* context, uint8_t* buffer, size_t length) {
    FuzzLine* line = (FuzzLine*)context;
    size_t n = length < line->file_left ? length : line->file_left;
    for(size_t i = 0; i < n; i++) buffer[i] = (uint8_t)(i * 7);
    line->file_left -= n;
    return (int32_t)n;
}

int32_t fuzz_send(void* context, const uint8_t* buffer, size_t length) {
    (void)buffer;
    ((FuzzLine*)context)->sent += length;
    return (int32_t)length;
}

const kermit_io_t fuzz_io = {fuzz_file_read, fuzz_send};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size < 2) return 0;
    uint8_t target = data[0];
    size_t piece = (size_t)(data[1] % 32) + 1;
    data += 2;
    size -= 2;

    if(target & 1) {
        FuzzLine line = {(size_t)(target >> 1) * 97, 0};
        kermit_t* kermit = kermit_alloc(&fuzz_io, &line);
        kermit_start(kermit, 2);
        for(size_t at = 0; at < size; at += piece) {
            size_t n = size - at < piece ? size - at : piece;
            if(!kermit_feed_serial_data(kermit, data + at, n)) break;
        }
        kermit_free(kermit);
    } else {
        size_t answered = 0;
        KermitReceiver receiver([&](const uint8_t*, size_t n) { answered += n; });
        receiver.set_store_limit(1u << 16);
        for(size_t at = 0; at < size && !receiver.finished(); at += piece) {
            size_t n = size - at < piece ? size - at : piece;
            receiver.feed(data + at, n);
            if(data[at] == 0xFF) receiver.timeout();
        }
    }
    return 0;
}
