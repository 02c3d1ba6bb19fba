#pragma once

// Test inputs made by tools nobody here wrote (GNU tar, gzip, Python's
// tarfile) and heatshrink streams made by the library's encoder, checked
// by an independent decoder (heatshrink-ts under node).

#include <stdint.h>

#include <string>
#include <vector>

namespace toolbox_test {

// Raw heatshrink stream of `data` (the library's encoder).
std::string heatshrink_encode(const std::string& data, uint8_t window_sz2, uint8_t lookahead_sz2);

// The same in the 7-byte "HSDS" container (version byte 1).
std::string hsds_pack(const std::string& data, uint8_t window_sz2, uint8_t lookahead_sz2);

// Decodes a raw heatshrink stream with heatshrink-ts under node. False when
// node or the package is missing (the caller skips), `error` says why.
bool heatshrink_ts_decode(
    const std::string& stream,
    uint8_t window_sz2,
    uint8_t lookahead_sz2,
    std::string* out,
    std::string* error);

// gzip -9 of a file into another.
void gzip_file(const std::string& in, const std::string& out);

// Runs a shell command; fails the current test when it does not exit 0.
std::string shell(const std::string& command);

} // namespace toolbox_test
