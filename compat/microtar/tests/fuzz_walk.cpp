// libFuzzer target: the header walker over arbitrary bytes (see
// mt_fuzz_case.h). Sanitizers catch any access outside the buffers.
#include <cstdio>
#include <cstdlib>

#include "mt_fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error = mt_fuzz::run_case(data, size);
    if(!error.empty()) {
        std::fprintf(stderr, "tar walk: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}
