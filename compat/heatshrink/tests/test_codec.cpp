// Encoder and decoder together: round trips over the size pairs, kinds of
// data and chunkings, exact streams for small inputs, compression that
// actually happens.
#include <gtest/gtest.h>

#include "heatshrink_encoder.h"
#include "hs_test_util.h"

namespace {

const HsParams kParams[] = {{4, 3}, {5, 4}, {8, 4}, {10, 5}, {13, 4}, {14, 8}, {15, 4}, {15, 14}};
const DataKind kKinds[] = {DataKind::Random, DataKind::Text, DataKind::Runs, DataKind::Mixed};

// Sizes for each streaming call: the encoder's sink and poll pieces, the decoder's sink and poll
// pieces, and the decoder's input buffer in bytes.
struct Chunking {
    const char* name;
    size_t encode_in, encode_out, decode_in, decode_out;
    uint16_t decoder_buffer;
};

// The chunkings run from 64 KiB pieces down to one byte per call with a one-byte decoder buffer.
// The odd sizes share no common divisor pattern, so call edges land at shifting offsets in the
// stream.
const Chunking kChunkings[] = {
    {"large", 65536, 65536, 65536, 65536, 16384},
    {"odd", 333, 17, 101, 7, 64},
    {"bytewise", 1, 1, 1, 1, 1},
};

} // namespace

TEST(HeatshrinkCodec, RoundTripsEverySizePairKindAndChunking) {
    uint32_t salt = 1;
    for(const Chunking& ch : kChunkings) {
        // Bytewise runs use 9000 bytes instead of 120000 because every byte costs its own sink and
        // poll calls. salt rises per case, so each combination gets different data.
        size_t size = ch.encode_in == 1 ? 9000 : 120000;
        for(HsParams p : kParams) {
            for(DataKind kind : kKinds) {
                Bytes data = make_data(kind, size, salt++);
                Bytes packed = hs_encode(data, p, ch.encode_in, ch.encode_out);
                Bytes back = hs_decode(packed, p, ch.decoder_buffer, ch.decode_in, ch.decode_out);
                ASSERT_EQ(back, data) << ch.name << " " << int(p.window_sz2) << "," << int(p.lookahead_sz2)
                                      << " " << data_kind_name(kind);
            }
        }
    }
}

TEST(HeatshrinkCodec, OutputDoesNotDependOnHowInputAndOutputAreChunked) {
    for(HsParams p : {HsParams{8, 4}, HsParams{13, 4}}) {
        Bytes data = make_data(DataKind::Mixed, 40000, 9);
        // The reference stream comes from a single sink of all data and a 1 MiB poll buffer. The
        // encoder must give the same bytes however the calls are cut.
        Bytes whole = hs_encode(data, p, data.size(), 1 << 20);
        EXPECT_EQ(hs_encode(data, p, 1, 1), whole);
        EXPECT_EQ(hs_encode(data, p, 777, 3), whole);
        EXPECT_EQ(hs_encode(data, p, 8191, 8193), whole);
    }
}

TEST(HeatshrinkCodec, RandomizedLargeRoundTrips) {
    for(uint32_t salt = 100; salt < 106; salt++) {
        // With eight pairs, salt 100 to 105 picks indices 4, 5, 6, 7, 0 and 1.
        HsParams p = kParams[salt % (sizeof kParams / sizeof kParams[0])];
        Bytes data = make_data(DataKind::Mixed, 1 << 20, salt);
        // Multiplying by primes and taking a remainder spreads the sizes while staying
        // reproducible. The added 1 keeps them from being zero: salt 100 gives in_chunk 1 + 97700
        // % 5000 = 2701.
        Bytes packed = hs_encode(data, p, 1 + salt * 977 % 5000, 1 + salt * 131 % 3000);
        // The buffer size stays within 1..20000, which fits the uint16_t parameter. Salt 100 gives
        // 1 + 791900 % 20000 = 11901.
        ASSERT_EQ(hs_decode(packed, p, static_cast<uint16_t>(1 + salt * 7919 % 20000), 1 + salt * 37 % 9000,
                            1 + salt * 53 % 7000),
                  data)
            << salt;
    }
}

TEST(HeatshrinkCodec, SmallInputsGiveTheExactBitStream) {
    struct Case {
        const char* name;
        HsParams p;
        std::string input;
        Bytes expected;
    };
    const Case cases[] = {
        {"empty", {8, 4}, "", {}},
        // 1 'a'(0x61) -> 1 01100001, then pad: 10110000 1.......
        {"one literal", {8, 4}, "a", {0xb0, 0x80}},
        // literal 'a', then back-reference distance 1, count 9:
        // 1 01100001 | 0 00000000 1000 | 00 padding
        {"run", {8, 4}, "aaaaaaaaaa", {0xb0, 0x80, 0x20}},
        // two literals, back-reference distance 2 count 4, window 4 bits,
        // look-ahead 3: 1 01100001 1 01100010 0 0001 011 | 000000 padding
        {"pair repeated", {4, 3}, "ababab", {0xb0, 0xd8, 0x82, 0xc0}},
    };
    for(const Case& c : cases) {
        Bytes in(c.input.begin(), c.input.end());
        // Checks both directions: the encoder must emit exactly these bytes, padding included, and
        // the decoder must turn them back into the input.
        EXPECT_EQ(hs_encode(in, c.p), c.expected) << c.name;
        EXPECT_EQ(hs_decode(c.expected, c.p), in) << c.name;
    }
}

TEST(HeatshrinkCodec, CompressesWhatRepeatsAndBarelyGrowsNoise) {
    HsParams p{10, 5};
    Bytes runs = make_data(DataKind::Runs, 200000, 7);
    Bytes text = make_data(DataKind::Text, 200000, 7);
    Bytes noise = make_data(DataKind::Random, 200000, 7);
    // at best 16 bits for 32 bytes: close to 1/16
    EXPECT_LT(hs_encode(runs, p).size(), runs.size() / 15);
    // Text drawn from a 16-word vocabulary must at least halve.
    EXPECT_LT(hs_encode(text, p).size(), text.size() / 2);
    // a literal costs 9 bits a byte
    EXPECT_LE(hs_encode(noise, p).size(), noise.size() * 9 / 8 + 1);
}

TEST(HeatshrinkEncoder, RejectsBadSizesNullsAndInputAfterFinish) {
    // Each listed pair must be refused: window 3 or 16, look-ahead 2, look-ahead equal to or above
    // the window, and zeros.
    const struct {
        uint8_t w, l;
    } bad[] = {{3, 2}, {16, 4}, {8, 2}, {8, 8}, {8, 9}, {0, 0}};
    for(auto b : bad) EXPECT_EQ(heatshrink_encoder_alloc(b.w, b.l), nullptr) << int(b.w) << "," << int(b.l);

    heatshrink_encoder* hse = heatshrink_encoder_alloc(8, 4);
    ASSERT_NE(hse, nullptr);
    uint8_t byte = 'x';
    size_t n = 0;
    EXPECT_EQ(heatshrink_encoder_sink(nullptr, &byte, 1, &n), HSER_SINK_ERROR_NULL);
    EXPECT_EQ(heatshrink_encoder_sink(hse, nullptr, 1, &n), HSER_SINK_ERROR_NULL);
    EXPECT_EQ(heatshrink_encoder_poll(hse, nullptr, 1, &n), HSER_POLL_ERROR_NULL);
    EXPECT_EQ(heatshrink_encoder_poll(hse, &byte, 0, &n), HSER_POLL_ERROR_MISUSE);
    EXPECT_EQ(heatshrink_encoder_finish(nullptr), HSER_FINISH_ERROR_NULL);

    // a full input buffer takes nothing more until polled
    Bytes big(1000, 'q');
    EXPECT_EQ(heatshrink_encoder_sink(hse, big.data(), big.size(), &n), HSER_SINK_OK);
    // 256 is 2^8, the window used here; the encoder takes no more input than that before it is
    // polled.
    EXPECT_EQ(n, 256u);
    EXPECT_EQ(heatshrink_encoder_sink(hse, big.data(), big.size(), &n), HSER_SINK_ERROR_MISUSE);
    EXPECT_EQ(n, 0u);

    // Finish with unpolled input reports more and closes the stream, so any later sink is misuse
    // until reset.
    EXPECT_EQ(heatshrink_encoder_finish(hse), HSER_FINISH_MORE);
    EXPECT_EQ(heatshrink_encoder_sink(hse, &byte, 1, &n), HSER_SINK_ERROR_MISUSE);

    // reset starts a new stream: same input, same output as a fresh encoder
    heatshrink_encoder_reset(hse);
    uint8_t out[8];
    EXPECT_EQ(heatshrink_encoder_sink(hse, &byte, 1, &n), HSER_SINK_OK);
    EXPECT_EQ(heatshrink_encoder_finish(hse), HSER_FINISH_MORE);
    // One literal is 9 bits, which fits in 2 bytes, so a single 8-byte poll empties the encoder.
    EXPECT_EQ(heatshrink_encoder_poll(hse, out, sizeof out, &n), HSER_POLL_EMPTY);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(out[0], 0xbc); // 1 01111000: 'x'
    EXPECT_EQ(out[1], 0x00);
    EXPECT_EQ(heatshrink_encoder_finish(hse), HSER_FINISH_DONE);
    heatshrink_encoder_free(hse);
    // Freeing null must be accepted.
    heatshrink_encoder_free(nullptr);
}
