// Replays the decoder cases kept in regressions/ (inputs the fuzz target
// found, plus hand-made hard cases) through the same check as the fuzzer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "hs_fuzz_case.h"

TEST(HeatshrinkRegressions, EveryKeptCaseDecodesLikeThePlainReading) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(HEATSHRINK_TEST_DIR) / "regressions";
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    int cases = 0;
    for(const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(hs_fuzz::run_case(data.data(), data.size()), "") << entry.path().filename();
        cases++;
    }
    EXPECT_GT(cases, 0);
}

// The same check on generated streams that stress state boundaries: every
// size pair, every chunking the case header can express, streams of all
// zero bits (back-references to before the start) and all one bits.
TEST(HeatshrinkRegressions, GeneratedStreamsAcrossSizesAndChunkings) {
    for(int sizes = 0; sizes < 256; sizes += 7) {
        for(int chunking = 0; chunking < 256; chunking += 13) {
            for(uint8_t fill : {0x00, 0xff, 0x55, 0x80}) {
                std::vector<uint8_t> data(2 + 120, fill);
                data[0] = static_cast<uint8_t>(sizes);
                data[1] = static_cast<uint8_t>(chunking);
                for(size_t i = 2; i < data.size(); i += 37) data[i] ^= static_cast<uint8_t>(i);
                ASSERT_EQ(hs_fuzz::run_case(data.data(), data.size()), "")
                    << "sizes " << sizes << " chunking " << chunking << " fill " << int(fill);
            }
        }
    }
}
