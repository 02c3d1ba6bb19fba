// Walks a whole archive with microtar and collects its entries, reading each
// entry's data in pieces of a chosen size.
#pragma once

#include <string>
#include <vector>

#include "mem_stream.h"

// One entry as the walk saw it: header fields copied out of mtar_header_t, plus data that is
// filled only for regular files read with read_data set.
struct WalkedEntry {
    std::string name;
    std::string linkname;
    unsigned type = 0;
    unsigned size = 0;
    unsigned mode = 0;
    std::vector<uint8_t> data;
};

struct WalkResult {
    std::vector<WalkedEntry> entries;
    int end = MTAR_ESUCCESS; // the error that ended the walk (MTAR_ENULLRECORD: clean end)
};

// piece is the byte count each mtar_read_data call asks for; with read_data false no data is read,
// so mtar_next has to skip it.
inline WalkResult walk_archive(MemStream& m, unsigned piece = 16384, bool read_data = true) {
    WalkResult r;
    mtar_t tar;
    if(mtar_init(&tar, 'r', MemStream::ops(), &m) != MTAR_ESUCCESS) {
        r.end = MTAR_EFAILURE;
        return r;
    }
    mtar_header_t h;
    int err;
    while((err = mtar_read_header(&tar, &h)) == MTAR_ESUCCESS) {
        WalkedEntry e;
        e.name = h.name;
        e.linkname = h.linkname;
        e.type = h.type;
        e.size = h.size;
        e.mode = h.mode;
        if(read_data && h.type == MTAR_TREG) {
            std::vector<uint8_t> buf(piece);
            unsigned left = h.size;
            while(left > 0 && err == MTAR_ESUCCESS) {
                unsigned n = std::min(left, piece);
                err = mtar_read_data(&tar, buf.data(), n);
                if(err == MTAR_ESUCCESS) e.data.insert(e.data.end(), buf.begin(), buf.begin() + n);
                left -= n;
            }
            // A failed data read ends the walk before the entry is pushed, so a listed regular
            // file always carries all its bytes.
            if(err != MTAR_ESUCCESS) break;
        }
        r.entries.push_back(e);
        err = mtar_next(&tar);
        if(err != MTAR_ESUCCESS) break;
    }
    // MTAR_ENULLRECORD after a clean end, else the first error from a header read, a data read or
    // mtar_next.
    r.end = err;
    mtar_close(&tar);
    return r;
}
