// libFuzzer target: the streaming decoder on arbitrary streams, sizes and
// chunkings, checked against a plain reading of the bit format.
#include <cstdio>
#include <cstdlib>

#include "hs_fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error = hs_fuzz::run_case(data, size);
    if(!error.empty()) {
        std::fprintf(stderr, "heatshrink decoder: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}
