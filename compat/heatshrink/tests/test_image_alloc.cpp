// The image's build of the decoder allocates through malloc and free, which
// the image's flags route to the runtime heap (image_malloc, image_free).
// Here those two are stand-ins that count, so the test sees every block.
#define TARVELO_IMAGE_LIBC_NO_ROUTING
#include "image_libc.h"

#include <gtest/gtest.h>

#include "heatshrink_decoder.h"

namespace {
size_t g_allocs;
size_t g_frees;
size_t g_last_size;
} // namespace

extern "C" void* image_malloc(size_t size) {
    g_allocs++;
    g_last_size = size;
    return std::malloc(size);
}

extern "C" void image_free(void* pointer) {
    if(pointer) g_frees++;
    std::free(pointer);
}

TEST(HeatshrinkImageBuild, DecoderAllocatesFromTheRuntimeHeap) {
    g_allocs = g_frees = 0;
    heatshrink_decoder* hsd = heatshrink_decoder_alloc(16384, 10, 5);
    ASSERT_NE(hsd, nullptr);
    EXPECT_EQ(g_allocs, 1u);
    // one block: the state, the input buffer and the 2^10-byte window
    EXPECT_GE(g_last_size, 16384u + 1024u);
    EXPECT_LT(g_last_size, 16384u + 1024u + 256u);
    heatshrink_decoder_free(hsd);
    EXPECT_EQ(g_frees, 1u);
    // refused sizes allocate nothing
    EXPECT_EQ(heatshrink_decoder_alloc(16384, 16, 5), nullptr);
    EXPECT_EQ(g_allocs, 1u);
}
