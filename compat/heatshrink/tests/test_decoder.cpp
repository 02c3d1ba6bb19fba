// The decoder alone: the published example stream, argument checks, buffer
// limits, truncated and hand-made streams.
#include <gtest/gtest.h>

#include <cstring>

#include "heatshrink_decoder.h"
#include "hs_test_util.h"

TEST(HeatshrinkDecoder, DecodesThePublishedExampleStream) {
    // 'this is a test' encoded with a 2^8 window and 2^4 look-ahead, as
    // published with the heatshrink-ts package
    const Bytes encoded = {0xba, 0x5a, 0x2d, 0x37, 0x39, 0x00, 0x08, 0xac, 0x32, 0x0b, 0xa5, 0x96, 0xe7, 0x74};
    // Chunks of 1, 3 and 64 bytes make sink and poll edges fall both inside symbols and between
    // them.
    for(size_t chunk : {size_t(1), size_t(3), size_t(64)}) {
        Bytes out = hs_decode(encoded, {8, 4}, 64, chunk, chunk);
        EXPECT_EQ(std::string(out.begin(), out.end()), "this is a test") << chunk;
    }
}

TEST(HeatshrinkDecoder, AllocChecksItsSizes) {
    const struct {
        uint16_t input;
        uint8_t w, l;
        bool ok;
    } cases[] = {
        {1, 4, 3, true},    {16384, 15, 14, true}, {256, 8, 4, true}, {0, 8, 4, false},
        {64, 3, 2, false},  {64, 16, 4, false},    {64, 8, 2, false}, {64, 8, 8, false},
        {64, 255, 4, false},
    };
    // Accepted cases must report back the sizes they were given through the accessor macros. Input
    // size 0 and out-of-range exponents, 255 among them, must give null.
    for(auto c : cases) {
        heatshrink_decoder* hsd = heatshrink_decoder_alloc(c.input, c.w, c.l);
        EXPECT_EQ(hsd != nullptr, c.ok) << c.input << " " << int(c.w) << "," << int(c.l);
        if(hsd) {
            EXPECT_EQ(HEATSHRINK_DECODER_INPUT_BUFFER_SIZE(hsd), c.input);
            EXPECT_EQ(HEATSHRINK_DECODER_WINDOW_BITS(hsd), c.w);
            EXPECT_EQ(HEATSHRINK_DECODER_LOOKAHEAD_BITS(hsd), c.l);
        }
        // Also called with null for the refused cases.
        heatshrink_decoder_free(hsd);
    }
}

TEST(HeatshrinkDecoder, NullArgumentsAndZeroOutputAreErrors) {
    heatshrink_decoder* hsd = heatshrink_decoder_alloc(16, 8, 4);
    ASSERT_NE(hsd, nullptr);
    uint8_t b[4] = {};
    size_t n = 99;
    EXPECT_EQ(heatshrink_decoder_sink(nullptr, b, 1, &n), HSDR_SINK_ERROR_NULL);
    EXPECT_EQ(heatshrink_decoder_sink(hsd, nullptr, 1, &n), HSDR_SINK_ERROR_NULL);
    EXPECT_EQ(heatshrink_decoder_sink(hsd, b, 1, nullptr), HSDR_SINK_ERROR_NULL);
    EXPECT_EQ(heatshrink_decoder_poll(nullptr, b, 1, &n), HSDR_POLL_ERROR_NULL);
    EXPECT_EQ(heatshrink_decoder_poll(hsd, nullptr, 1, &n), HSDR_POLL_ERROR_NULL);
    EXPECT_EQ(heatshrink_decoder_poll(hsd, b, 1, nullptr), HSDR_POLL_ERROR_NULL);
    // A zero-length output buffer is reported as an unknown error, not a null error.
    EXPECT_EQ(heatshrink_decoder_poll(hsd, b, 0, &n), HSDR_POLL_ERROR_UNKNOWN);
    EXPECT_EQ(heatshrink_decoder_finish(nullptr), HSDR_FINISH_ERROR_NULL);
    heatshrink_decoder_free(hsd);
    heatshrink_decoder_free(nullptr);
    // Free and reset must both accept null.
    heatshrink_decoder_reset(nullptr);
}

TEST(HeatshrinkDecoder, SinkFillsTheInputBufferThenReportsFull) {
    heatshrink_decoder* hsd = heatshrink_decoder_alloc(10, 8, 4);
    ASSERT_NE(hsd, nullptr);
    Bytes in(25, 0xff); // literals of 0xff
    size_t n = 0;
    EXPECT_EQ(heatshrink_decoder_sink(hsd, in.data(), in.size(), &n), HSDR_SINK_OK);
    // The 10-byte input buffer caps the first sink at 10 of the 25 bytes. A second sink before any
    // poll takes none and reports full.
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(heatshrink_decoder_sink(hsd, in.data(), in.size(), &n), HSDR_SINK_FULL);
    EXPECT_EQ(n, 0u);

    // polling part of it frees room for exactly what was taken
    uint8_t out[3];
    // Ten bytes of all-one bits hold more than three 9-bit literals, so a 3-byte poll stops with
    // more to come.
    EXPECT_EQ(heatshrink_decoder_poll(hsd, out, sizeof out, &n), HSDR_POLL_MORE);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(out[0], 0xff);
    EXPECT_EQ(heatshrink_decoder_sink(hsd, in.data(), in.size(), &n), HSDR_SINK_OK);
    // 3 literals are 27 bits; the parser has read 4 or 5 bytes for them
    EXPECT_GE(n, 4u);
    EXPECT_LE(n, 5u);
    heatshrink_decoder_free(hsd);
}

TEST(HeatshrinkDecoder, BackReferencesBeforeTheStartReadZerosAndOverlapCopies) {
    // window 2^8, look-ahead 2^4:
    // 0 00000100 0010 : distance 5, count 3 -> 0 0 0
    // 1 01000001      : 'A'
    // 0 00000000 0011 : distance 1, count 4 -> AAAA
    // padding
    const char* bits = "0000001000010" "101000001" "0000000000011";
    // Packs the bit string most significant bit first, the order the decoder reads. The 35 bits
    // fill four bytes, and the last 3 are left-aligned in a fifth byte with zero padding.
    Bytes stream;
    uint8_t cur = 0;
    int used = 0;
    for(const char* b = bits; *b; b++) {
        cur = static_cast<uint8_t>(cur << 1 | (*b == '1'));
        if(++used == 8) stream.push_back(cur), cur = 0, used = 0;
    }
    if(used) stream.push_back(static_cast<uint8_t>(cur << (8 - used)));
    // A 4-byte input buffer, 1-byte sinks and 2-byte polls make the decoder stop and resume inside
    // every symbol. The 5 padding bits are too few for a back-reference, so they yield nothing.
    Bytes out = hs_decode(stream, {8, 4}, 4, 1, 2);
    EXPECT_EQ(out, (Bytes{0, 0, 0, 'A', 'A', 'A', 'A', 'A'}));
}

TEST(HeatshrinkDecoder, EveryPrefixOfAStreamDecodesToAPrefixOfTheData) {
    HsParams p{8, 4};
    Bytes data = make_data(DataKind::Mixed, 3000, 3);
    Bytes packed = hs_encode(data, p);
    size_t last = 0;
    // Tries every cut from 0 bytes to the full stream. Output must be a prefix of the data and
    // must never shrink as the cut grows; after the loop, the full stream must give the whole
    // data.
    for(size_t cut = 0; cut <= packed.size(); cut++) {
        Bytes part(packed.begin(), packed.begin() + static_cast<long>(cut));
        // A cut inside a symbol leaves bits that finish cannot complete, so output may stop short
        // but must never differ.
        Bytes out = hs_decode(part, p, 32, 5, 9);
        ASSERT_LE(out.size(), data.size()) << cut;
        ASSERT_TRUE(std::equal(out.begin(), out.end(), data.begin())) << cut;
        ASSERT_GE(out.size(), last) << cut;
        last = out.size();
    }
    EXPECT_EQ(last, data.size());
}

TEST(HeatshrinkDecoder, FinishAsksForMorePollsUntilTheOutputIsOut) {
    HsParams p{8, 4};
    Bytes data(100, 'z');
    Bytes packed = hs_encode(data, p);
    heatshrink_decoder* hsd = heatshrink_decoder_alloc(64, p.window_sz2, p.lookahead_sz2);
    ASSERT_NE(hsd, nullptr);
    size_t n = 0;
    ASSERT_EQ(heatshrink_decoder_sink(hsd, packed.data(), packed.size(), &n), HSDR_SINK_OK);
    ASSERT_EQ(n, packed.size());
    // All input is sunk but nothing has been polled, so finish still reports more.
    EXPECT_EQ(heatshrink_decoder_finish(hsd), HSDR_FINISH_MORE);
    uint8_t out[40];
    size_t total = 0;
    EXPECT_EQ(heatshrink_decoder_poll(hsd, out, sizeof out, &n), HSDR_POLL_MORE);
    total += n;
    // mid back-reference, all input taken: still more to come
    EXPECT_EQ(heatshrink_decoder_finish(hsd), HSDR_FINISH_MORE);
    HSD_poll_res r;
    do {
        r = heatshrink_decoder_poll(hsd, out, sizeof out, &n);
        total += n;
    } while(r == HSDR_POLL_MORE);
    // The loop ends on the first result other than more, which must be empty. By then all 100
    // bytes have come out.
    EXPECT_EQ(r, HSDR_POLL_EMPTY);
    EXPECT_EQ(total, data.size());
    EXPECT_EQ(heatshrink_decoder_finish(hsd), HSDR_FINISH_DONE);

    // after reset the same stream decodes again from an empty window
    heatshrink_decoder_reset(hsd);
    // Reset drops pending input and output, so finish reports done at once.
    EXPECT_EQ(heatshrink_decoder_finish(hsd), HSDR_FINISH_DONE);
    ASSERT_EQ(heatshrink_decoder_sink(hsd, packed.data(), packed.size(), &n), HSDR_SINK_OK);
    total = 0;
    do {
        r = heatshrink_decoder_poll(hsd, out, sizeof out, &n);
        // Back-references must read the reset's empty window, so the same stream gives 'z' bytes
        // again.
        for(size_t i = 0; i < n; i++) EXPECT_EQ(out[i], 'z');
        total += n;
    } while(r == HSDR_POLL_MORE);
    EXPECT_EQ(total, data.size());
    heatshrink_decoder_free(hsd);
}
