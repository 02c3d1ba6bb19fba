// An archive in memory behind microtar's operations, with the faults and
// observations the tests need: a read or write failure at a given position,
// refused backward seeks, a count of seeks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "microtar.h"

struct MemStream {
    std::vector<uint8_t> data;
    size_t pos = 0;
    bool forward_only = false;           // a backward seek fails (a decompressor's stream)
    size_t fail_read_at = SIZE_MAX;      // a read touching this position fails
    size_t fail_write_at = SIZE_MAX;     // a write touching this position fails
    int seeks = 0;                       // seek operations called
    int backward_seeks = 0;

    static MemStream* of(mtar_t* tar) { return static_cast<MemStream*>(tar->stream); }

    static int read(mtar_t* tar, void* out, unsigned size) {
        MemStream* m = of(tar);
        if(m->pos + size > m->data.size()) return MTAR_EREADFAIL;
        if(m->fail_read_at >= m->pos && m->fail_read_at < m->pos + size) return MTAR_EREADFAIL;
        std::memcpy(out, m->data.data() + m->pos, size);
        m->pos += size;
        return MTAR_ESUCCESS;
    }
    static int write(mtar_t* tar, const void* in, unsigned size) {
        MemStream* m = of(tar);
        if(m->fail_write_at >= m->pos && m->fail_write_at < m->pos + size) return MTAR_EWRITEFAIL;
        if(m->data.size() < m->pos + size) m->data.resize(m->pos + size);
        std::memcpy(m->data.data() + m->pos, in, size);
        m->pos += size;
        return MTAR_ESUCCESS;
    }
    static int seek(mtar_t* tar, unsigned pos) {
        MemStream* m = of(tar);
        m->seeks++;
        if(pos < m->pos) {
            m->backward_seeks++;
            if(m->forward_only && pos != 0) return MTAR_ESEEKFAIL;
        }
        if(pos > m->data.size()) return MTAR_ESEEKFAIL;
        m->pos = pos;
        return MTAR_ESUCCESS;
    }
    static int close(mtar_t*) { return MTAR_ESUCCESS; }

    static const mtar_ops_t* ops() {
        static const mtar_ops_t table = {read, write, seek, close};
        return &table;
    }
};
