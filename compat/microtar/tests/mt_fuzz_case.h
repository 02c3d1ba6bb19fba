// One walk of arbitrary bytes, shared by the fuzz target and the test that
// replays its findings. The first byte chooses the size of the data reads
// and whether every non-zero block gets a valid checksum first (so that
// mutations reach past the checksum test); the rest is the archive, read
// through a stream that refuses backward seeks. The walk must end within
// one step per block, with names terminated and without a backward seek.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "mem_stream.h"

namespace mt_fuzz {

inline std::string run_case(const uint8_t* data, size_t size) {
    if(size < 1) return "";
    unsigned piece = 1 + (data[0] & 0x7fu) * 131u;
    bool seal = data[0] & 0x80u;
    MemStream m;
    m.data.assign(data + 1, data + size);
    for(size_t at = 0; seal && at + 512 <= m.data.size(); at += 512) {
        uint8_t* b = m.data.data() + at;
        if(std::all_of(b, b + 512, [](uint8_t c) { return c == 0; })) continue; // an end block
        unsigned sum = 0;
        for(size_t i = 0; i < 512; i++) sum += (i >= 148 && i < 156) ? ' ' : b[i];
        for(int i = 5; i >= 0; i--, sum >>= 3) b[148 + i] = static_cast<uint8_t>('0' + (sum & 7));
        b[154] = 0;
        b[155] = ' ';
    }
    m.forward_only = true;
    mtar_t tar;
    if(mtar_init(&tar, 'r', MemStream::ops(), &m) != MTAR_ESUCCESS) return "init failed";
    mtar_header_t h;
    std::vector<uint8_t> buf(piece);
    size_t steps = 0;
    while(mtar_read_header(&tar, &h) == MTAR_ESUCCESS) {
        if(++steps > size / 512 + 1) return "more entries than blocks";
        if(h.name[MTAR_NAME_MAX] != '\0' || h.linkname[MTAR_NAME_MAX] != '\0') return "name not terminated";
        if(h.type == MTAR_TREG && tar.remaining_data != h.size) return "data size differs from the header";
        unsigned left = tar.remaining_data;
        while(left > 0) {
            unsigned n = std::min(left, piece);
            if(mtar_read_data(&tar, buf.data(), n) != MTAR_ESUCCESS) break;
            left -= n;
        }
        if(left > 0 || mtar_next(&tar) != MTAR_ESUCCESS) break;
    }
    if(m.backward_seeks != 0) return "seeked backward";
    return "";
}

} // namespace mt_fuzz
