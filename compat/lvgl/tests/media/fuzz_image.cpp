// libFuzzer entry: the bytes as an image file; the first byte chooses the
// decoder (even: the built-in ".image" decoder, odd: PNG).
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size == 0) return 0;
    const char* path = (data[0] & 1) ? "C:/fuzz.png" : "C:/fuzz.image";
    media_fuzz::run_image(path, data + 1, size - 1);
    return 0;
}
