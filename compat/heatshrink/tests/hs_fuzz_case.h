// One decoder case from raw bytes, shared by the fuzz target and the test
// that replays its findings: the first two bytes choose the window and
// look-ahead sizes, the decoder's input buffer and the sink and poll chunk
// sizes; the rest is the compressed stream. The streaming decoder must give
// exactly what a plain whole-buffer reading of the bit format gives, and
// must finish in a bounded number of calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "heatshrink_decoder.h"

namespace hs_fuzz {

// The bit format read in one go, as simply as possible.
inline std::vector<uint8_t> reference_decode(const uint8_t* data, size_t size, int window_sz2, int lookahead_sz2) {
    std::vector<uint8_t> out;
    size_t total_bits = size * 8;
    size_t bit = 0;
    auto take = [&](int count) {
        uint32_t v = 0;
        for(int i = 0; i < count; i++, bit++) v = (v << 1) | ((data[bit / 8] >> (7 - bit % 8)) & 1u);
        return v;
    };
    while(bit < total_bits) {
        uint32_t tag = take(1);
        if(tag == 1) {
            if(total_bits - bit < 8) break;
            out.push_back(static_cast<uint8_t>(take(8)));
        } else {
            if(total_bits - bit < static_cast<size_t>(window_sz2 + lookahead_sz2)) break;
            size_t distance = take(window_sz2) + 1;
            size_t count = take(lookahead_sz2) + 1;
            for(size_t i = 0; i < count; i++) out.push_back(distance > out.size() ? 0 : out[out.size() - distance]);
        }
    }
    return out;
}

struct Case {
    uint8_t window_sz2;
    uint8_t lookahead_sz2;
    uint16_t input_buffer_size;
    size_t sink_chunk;
    size_t poll_chunk;
    const uint8_t* stream;
    size_t stream_size;
};

inline bool parse_case(const uint8_t* data, size_t size, Case* c) {
    if(size < 2) return false;
    c->window_sz2 = static_cast<uint8_t>(HEATSHRINK_MIN_WINDOW_BITS + data[0] % 12);
    c->lookahead_sz2 = static_cast<uint8_t>(
        HEATSHRINK_MIN_LOOKAHEAD_BITS + (data[0] >> 4) % (c->window_sz2 - HEATSHRINK_MIN_LOOKAHEAD_BITS));
    c->input_buffer_size = static_cast<uint16_t>(1 + (data[1] & 0x3f) * 7);
    c->sink_chunk = 1 + (data[1] >> 6) * 97;
    c->poll_chunk = 1 + ((data[1] >> 3) & 7) * 61;
    c->stream = data + 2;
    c->stream_size = size - 2;
    return true;
}

// Empty string when the decoder behaved; otherwise what went wrong.
inline std::string run_case(const uint8_t* data, size_t size) {
    Case c;
    if(!parse_case(data, size, &c)) return "";
    heatshrink_decoder* hsd = heatshrink_decoder_alloc(c.input_buffer_size, c.window_sz2, c.lookahead_sz2);
    if(hsd == nullptr) return "alloc failed for valid sizes";
    std::vector<uint8_t> stream(c.stream, c.stream + c.stream_size);
    std::vector<uint8_t> out;
    std::vector<uint8_t> buf(c.poll_chunk);
    std::string error;
    // every poll call makes progress or ends: bound the calls by the most
    // output the stream can describe, plus slack
    size_t budget = 16 + 2 * (c.stream_size * 8 * (size_t(1) << c.lookahead_sz2)) / c.poll_chunk + 4 * c.stream_size;
    auto drain = [&] {
        HSD_poll_res r;
        do {
            size_t n = 0;
            r = heatshrink_decoder_poll(hsd, buf.data(), buf.size(), &n);
            if(r < 0) error = "poll error";
            if(n > buf.size()) error = "poll overran";
            out.insert(out.end(), buf.begin(), buf.begin() + static_cast<long>(std::min(n, buf.size())));
            if(budget-- == 0) error = "poll does not end";
        } while(r == HSDR_POLL_MORE && error.empty());
    };
    size_t done = 0;
    while(done < stream.size() && error.empty()) {
        size_t n = 0;
        size_t want = std::min(c.sink_chunk, stream.size() - done);
        HSD_sink_res r = heatshrink_decoder_sink(hsd, stream.data() + done, want, &n);
        if(r < 0 || n > want) error = "bad sink";
        if(r == HSDR_SINK_FULL && n != 0) error = "sink full but took bytes";
        done += n;
        drain();
        if(n == 0 && error.empty()) {
            heatshrink_decoder_sink(hsd, stream.data() + done, want, &n);
            if(n == 0) error = "sink takes nothing after a full drain";
            done += n;
            drain();
        }
    }
    while(error.empty() && heatshrink_decoder_finish(hsd) == HSDR_FINISH_MORE) drain();
    heatshrink_decoder_free(hsd);
    if(!error.empty()) return error;
    std::vector<uint8_t> expected = reference_decode(c.stream, c.stream_size, c.window_sz2, c.lookahead_sz2);
    if(out != expected) return "output differs from the plain reading of the stream";
    return "";
}

} // namespace hs_fuzz
