// libFuzzer entry: the bytes as a binary font file (lv_binfont_create).
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    media_fuzz::run_font(data, size);
    return 0;
}
