// libFuzzer target: the header walker over arbitrary bytes, reading each
// entry's data in pieces whose size the input chooses. Sanitizers catch any
// access outside the buffers; the walk must end.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "mem_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size < 1) return 0;
    unsigned piece = 1 + data[0] * 67u;
    MemStream m;
    m.data.assign(data + 1, data + size);
    m.forward_only = true;
    mtar_t tar;
    if(mtar_init(&tar, 'r', MemStream::ops(), &m) != MTAR_ESUCCESS) std::abort();
    mtar_header_t h;
    std::vector<uint8_t> buf(piece);
    // each entry takes at least a block: a bound on the steps of a walk
    size_t steps = 0;
    while(mtar_read_header(&tar, &h) == MTAR_ESUCCESS) {
        if(++steps > size / 512 + 1) std::abort();
        if(h.name[MTAR_NAME_MAX] != '\0' || h.linkname[MTAR_NAME_MAX] != '\0') std::abort();
        unsigned left = tar.remaining_data;
        while(left > 0) {
            unsigned n = std::min(left, piece);
            if(mtar_read_data(&tar, buf.data(), n) != MTAR_ESUCCESS) break;
            left -= n;
        }
        if(left > 0 || mtar_next(&tar) != MTAR_ESUCCESS) break;
    }
    if(m.backward_seeks != 0) std::abort();
    return 0;
}
