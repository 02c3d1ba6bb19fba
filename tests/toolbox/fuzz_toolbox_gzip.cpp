// libFuzzer target: arbitrary bytes as the gzip input of the decompressing
// stream, read in pieces whose sizes come from the input too, with forward
// seeks and a restart. The decoder must fail cleanly, never overrun, never
// hang (every read either produces bytes or ends the loop).

#include <toolbox/compress.h>

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

namespace {

struct FuzzInput {
    const uint8_t* data;
    size_t size;
    size_t at;
    size_t piece; // largest read the callback serves
};

int32_t fuzz_read(void* context, uint8_t* buffer, size_t size) {
    FuzzInput* input = (FuzzInput*)context;
    size_t n = std::min({size, input->piece, input->size - input->at});
    memcpy(buffer, input->data + input->at, n);
    input->at += n;
    return (int32_t)n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size < 2) return 0;
    // first byte: read piece sizes; second: callback piece size
    uint8_t shape = data[0];
    FuzzInput input = {data + 2, size - 2, 0, (size_t)(data[1] % 16 + 1) * 512};

    CompressStreamDecoder* decoder = compress_stream_decoder_alloc(CompressTypeGzip, nullptr, fuzz_read, &input);
    if(!decoder) return 0;
    std::vector<uint8_t> out(4096 + 64);
    const size_t limit = 1u << 22; // bound the work of a zip bomb
    for(int pass = 0; pass < 2; pass++) {
        size_t total = 0;
        while(total < limit) {
            size_t want = (size_t)(shape % 64 + 1) * 64;
            if(shape & 0x40) {
                // a forward seek instead of a read
                if(!compress_stream_decoder_seek(decoder, compress_stream_decoder_tell(decoder) + want)) break;
                total += want;
                continue;
            }
            int32_t got = compress_stream_decoder_read(decoder, out.data(), want);
            if(got <= 0) break;
            if((size_t)got > want) __builtin_trap();
            total += (size_t)got;
        }
        if(compress_stream_decoder_tell(decoder) < total) __builtin_trap();
        input.at = 0;
        if(!compress_stream_decoder_reset(decoder)) break;
        shape ^= 0x40;
    }
    compress_stream_decoder_free(decoder);
    return 0;
}
