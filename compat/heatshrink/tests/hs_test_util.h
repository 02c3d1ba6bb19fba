// Helpers of the heatshrink tests: whole-buffer encode and decode through
// the streaming interfaces with chosen chunk sizes, and test data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct HsParams {
    uint8_t window_sz2;
    uint8_t lookahead_sz2;
};

// Encode in pieces of in_chunk bytes, polling into out_chunk-byte buffers.
Bytes hs_encode(const Bytes& input, HsParams p, size_t in_chunk = 4096, size_t out_chunk = 4096);

// Decode likewise; the decoder's input buffer has input_buffer_size bytes.
// Fails the current test if the decoder misbehaves (error result, no progress,
// finish never done).
Bytes hs_decode(
    const Bytes& input,
    HsParams p,
    uint16_t input_buffer_size = 256,
    size_t in_chunk = 4096,
    size_t out_chunk = 4096);

enum class DataKind { Random, Text, Runs, Mixed };
const char* data_kind_name(DataKind kind);
Bytes make_data(DataKind kind, size_t size, uint32_t salt);
