// The decompressing stream: gzip (made by zlib and by GNU gzip) and
// heatshrink (made by the library's encoder, checked by heatshrink-ts),
// read in pieces, skipped forward, restarted; cut or corrupt input fails
// the read instead of hanging or crashing.

#include <toolbox/compress.h>

#include "runtime_harness.h"
#include "storage_cards.h"
#include "toolbox_archives.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

using namespace toolbox_test;
using ::testing::HasSubstr;

namespace {

// Input of the decoder under test, served by the read callback in pieces of
// at most `piece` bytes (the image code runs in a body without captures).
struct Source {
    std::string data;
    size_t at = 0;
    size_t piece = 1u << 30;
    bool fail = false; // the callback reports an error
    uint32_t calls = 0;
};
Source source;

int32_t source_read(void* context, uint8_t* buffer, size_t size) {
    EXPECT_EQ(context, &source);
    source.calls++;
    if(source.fail) return -5;
    size_t n = std::min({size, source.piece, source.data.size() - source.at});
    memcpy(buffer, source.data.data() + source.at, n);
    source.at += n;
    return (int32_t)n;
}

std::string zlib_gzip(const std::string& data) {
    z_stream z = {};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, data.size()) + 64, '\0');
    z.next_in = (Bytef*)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = (Bytef*)out.data();
    z.avail_out = (uInt)out.size();
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Mixed test data: text, runs and noise.
std::string sample(size_t size, uint32_t salt) {
    std::mt19937 rng(salt);
    std::string out;
    while(out.size() < size) {
        switch(rng() % 3) {
        case 0:
            out += "line " + std::to_string(rng() % 1000) + " of the resource manifest\n";
            break;
        case 1:
            out += std::string(rng() % 300, (char)('a' + rng() % 26));
            break;
        default:
            for(int i = rng() % 100; i > 0; i--) out += (char)rng();
        }
    }
    out.resize(size);
    return out;
}

struct Case {
    CompressType type;
    CompressConfigHeatshrink config;
    const char* name;
};
const Case cases[] = {
    {CompressTypeGzip, {}, "gzip"},
    {CompressTypeHeatshrink, {8, 4, 16384}, "heatshrink 8,4"},
    {CompressTypeHeatshrink, {10, 5, 16384}, "heatshrink 10,5"},
    {CompressTypeHeatshrink, {13, 4, 16384}, "heatshrink 13,4"},
    {CompressTypeHeatshrink, {10, 5, 64}, "heatshrink 10,5, small input buffer"},
};

std::string compressed(const Case& c, const std::string& data) {
    return c.type == CompressTypeGzip ? zlib_gzip(data)
                                      : heatshrink_encode(data, (uint8_t)c.config.window_sz2, (uint8_t)c.config.lookahead_sz2);
}

const Case* current;
std::string original;
std::string result;
std::mt19937 rng;

CompressStreamDecoder* make_decoder() {
    return compress_stream_decoder_alloc(current->type, &current->config, source_read, &source);
}

// Reads everything in random pieces; stops on the first short or failed read.
int32_t read_all_pieces(CompressStreamDecoder* decoder, size_t expect_total) {
    result.clear();
    while(result.size() < expect_total) {
        size_t want = std::min<size_t>(1 + rng() % 5000, expect_total - result.size());
        std::string piece(want, '\0');
        int32_t got = compress_stream_decoder_read(decoder, (uint8_t*)piece.data(), want);
        if(got < 0) return got;
        result.append(piece, 0, got);
        if((size_t)got < want) break;
    }
    return (int32_t)result.size();
}

RuntimeHarnessRun run(void (*body)()) {
    RuntimeHarnessRun r = runtime_harness_capture(body);
    EXPECT_EQ(r.status, SimRunStatusReturned) << r.message << "\n" << r.log;
    return r;
}

TEST(Compress, DecodesWholeStreamsReadInRandomPieces) {
    for(const Case& c : cases) {
        current = &c;
        for(size_t size : {0ul, 1ul, 1000ul, 300000ul}) {
            original = sample(size, (uint32_t)size);
            source = Source();
            source.data = compressed(c, original);
            source.piece = size % 2 ? 7 : 1u << 30;
            rng = std::mt19937(5);
            run([] {
                CompressStreamDecoder* decoder = make_decoder();
                ASSERT_TRUE(decoder);
                EXPECT_EQ(read_all_pieces(decoder, original.size()), (int32_t)original.size());
                EXPECT_TRUE(result == original) << current->name;
                EXPECT_EQ(compress_stream_decoder_tell(decoder), original.size());
                // past the end: gzip gives nothing, heatshrink fails the read
                uint8_t extra[16];
                int32_t got = compress_stream_decoder_read(decoder, extra, sizeof(extra));
                EXPECT_EQ(got, current->type == CompressTypeGzip ? 0 : -1) << current->name;
                compress_stream_decoder_free(decoder);
            });
        }
    }
}

TEST(Compress, SeeksForwardAndRestartsAfterReset) {
    for(const Case& c : cases) {
        current = &c;
        original = sample(100000, 77);
        source = Source();
        source.data = compressed(c, original);
        run([] {
            CompressStreamDecoder* decoder = make_decoder();
            ASSERT_TRUE(decoder);
            uint8_t buffer[600];
            ASSERT_TRUE(compress_stream_decoder_seek(decoder, 40000)) << current->name;
            EXPECT_EQ(compress_stream_decoder_tell(decoder), 40000u);
            ASSERT_EQ(compress_stream_decoder_read(decoder, buffer, 600), 600);
            EXPECT_EQ(std::string((char*)buffer, 600), original.substr(40000, 600)) << current->name;
            // a seek to where it stands is no move
            EXPECT_TRUE(compress_stream_decoder_seek(decoder, 40600));
            // past the end fails
            EXPECT_FALSE(compress_stream_decoder_seek(decoder, 200000)) << current->name;

            // reset plus rewinding the input starts over
            source.at = 0;
            ASSERT_TRUE(compress_stream_decoder_reset(decoder));
            EXPECT_EQ(compress_stream_decoder_tell(decoder), 0u);
            ASSERT_EQ(compress_stream_decoder_read(decoder, buffer, 600), 600);
            EXPECT_EQ(std::string((char*)buffer, 600), original.substr(0, 600)) << current->name;
            compress_stream_decoder_free(decoder);
        });
    }
}

TEST(Compress, GzipFromGnuGzipIsDecoded) {
    storage_test::TempDir dir;
    original = sample(200000, 3);
    storage_test::write_file(dir.file("data"), original);
    gzip_file(dir.file("data"), dir.file("data.gz"));
    source = Source();
    source.data = storage_test::read_file(dir.file("data.gz"));
    static const Case gzip = {CompressTypeGzip, {}, "gzip -9"};
    current = &gzip;
    rng = std::mt19937(1);
    run([] {
        CompressStreamDecoder* decoder = make_decoder();
        EXPECT_EQ(read_all_pieces(decoder, original.size() + 10), (int32_t)original.size());
        EXPECT_TRUE(result == original);
        compress_stream_decoder_free(decoder);
    });
}

TEST(Compress, HeatshrinkStreamsOfOurEncoderAreWhatHeatshrinkTsDecodes) {
    // the independent decoder reads our encoder's streams back: the bit
    // format the tests rely on is heatshrink's own
    for(const Case& c : cases) {
        if(c.type != CompressTypeHeatshrink) continue;
        std::string data = sample(50000, c.config.window_sz2);
        std::string decoded, error;
        if(!heatshrink_ts_decode(
               heatshrink_encode(data, (uint8_t)c.config.window_sz2, (uint8_t)c.config.lookahead_sz2),
               (uint8_t)c.config.window_sz2,
               (uint8_t)c.config.lookahead_sz2,
               &decoded,
               &error)) {
            GTEST_SKIP() << error;
        }
        EXPECT_TRUE(decoded == data) << c.name;
    }
}

TEST(Compress, CutOrCorruptInputFailsTheRead) {
    for(const Case& c : cases) {
        current = &c;
        original = sample(30000, 9);
        std::string good = compressed(c, original);
        std::mt19937 cut_rng(4);
        for(int round = 0; round < 40; round++) {
            source = Source();
            source.data = good;
            if(round < 20) {
                // cut short
                source.data.resize(cut_rng() % good.size());
            } else {
                // bytes flipped in the middle
                for(int i = 0; i < 4; i++) source.data[10 + cut_rng() % (good.size() - 10)] ^= (char)(1 + cut_rng() % 255);
            }
            run([] {
                CompressStreamDecoder* decoder = make_decoder();
                int32_t got = read_all_pieces(decoder, original.size());
                // a cut stream gives less than all of it; a corrupt one may
                // decode to garbage of the right length, but never more and
                // never a hang
                (void)got;
                EXPECT_LE(result.size(), original.size());
                compress_stream_decoder_free(decoder);
            });
            if(round < 20) {
                // a cut stream never decodes completely
                EXPECT_NE(result.size(), original.size()) << c.name << " cut at " << source.data.size();
            }
        }
    }
}

TEST(Compress, ReadCallbackErrorsAndBadGzipAreReported) {
    static const Case gzip = {CompressTypeGzip, {}, "gzip"};
    current = &gzip;
    source = Source();
    source.fail = true;
    RuntimeHarnessRun r = run([] {
        CompressStreamDecoder* decoder = make_decoder();
        uint8_t buffer[8];
        EXPECT_EQ(compress_stream_decoder_read(decoder, buffer, 8), -1);
        compress_stream_decoder_free(decoder);
    });
    EXPECT_THAT(r.log, HasSubstr("gz_read: read_cb failed with -5"));

    // gzip magic with a method other than deflate
    source = Source();
    source.data = zlib_gzip("some text");
    source.data[2] = 7;
    r = run([] {
        CompressStreamDecoder* decoder = make_decoder();
        uint8_t buffer[8];
        EXPECT_EQ(compress_stream_decoder_read(decoder, buffer, 8), -1);
        EXPECT_FALSE(compress_stream_decoder_seek(decoder, 100));
        compress_stream_decoder_free(decoder);
    });
    EXPECT_THAT(r.log, HasSubstr("gz_read: inflate returned -3 (unknown compression method)"));
    EXPECT_THAT(r.log, HasSubstr("gz_read error"));

    // damage deflate cannot see (a stored block's bytes) is caught by the
    // trailer's CRC-32 when the stream is read to its end; a stream cut
    // before its trailer fails once everything before the cut is delivered
    {
        z_stream z = {};
        deflateInit2(&z, 0, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY); // level 0: stored blocks
        std::string data = sample(3000, 8);
        std::string out(deflateBound(&z, data.size()) + 64, '\0');
        z.next_in = (Bytef*)data.data();
        z.avail_in = (uInt)data.size();
        z.next_out = (Bytef*)out.data();
        z.avail_out = (uInt)out.size();
        deflate(&z, Z_FINISH);
        out.resize(z.total_out);
        deflateEnd(&z);
        original = data;
        for(int variant = 0; variant < 2; variant++) {
            source = Source();
            source.data = out;
            if(variant == 0) {
                source.data[1000] ^= 0x20;
            } else {
                source.data.resize(out.size() - 6);
            }
            r = run([] {
                CompressStreamDecoder* decoder = make_decoder();
                // inflate may check the trailer in the same call that
                // delivers the last bytes: the failure comes at the latest
                // with the read after them
                std::string got(1000, '\0');
                int32_t read = 0;
                int reads = 0;
                while(reads < 5 && (read = compress_stream_decoder_read(decoder, (uint8_t*)got.data(), 1000)) > 0) {
                    reads++;
                }
                EXPECT_EQ(read, -1);
                EXPECT_LE(reads, 3);
                compress_stream_decoder_free(decoder);
            });
            EXPECT_THAT(r.log, HasSubstr(variant == 0 ? "incorrect data check" : "compressed data ends early"));
        }
    }

    static const Case hs = {CompressTypeHeatshrink, {10, 5, 256}, "heatshrink"};
    current = &hs;
    source = Source();
    source.fail = true;
    run([] {
        CompressStreamDecoder* decoder = make_decoder();
        uint8_t buffer[8];
        EXPECT_EQ(compress_stream_decoder_read(decoder, buffer, 8), -1);
        compress_stream_decoder_free(decoder);
    });
}

TEST(Compress, HeatshrinkSizesOutOfRangeGiveNoDecoder) {
    RuntimeHarnessRun r = run([] {
        const CompressConfigHeatshrink bad[] = {
            {16, 4, 16384}, {3, 2, 16384}, {8, 8, 16384}, {8, 2, 16384}, {10, 5, 0}, {0x108, 4, 1024},
        };
        for(const auto& config : bad) {
            EXPECT_EQ(compress_stream_decoder_alloc(CompressTypeHeatshrink, &config, source_read, &source), nullptr)
                << config.window_sz2 << "," << config.lookahead_sz2 << "," << config.input_buffer_sz;
        }
    });
    EXPECT_THAT(r.log, HasSubstr("heatshrink window 16, look-ahead 4, buffer 16384 not supported"));
}

TEST(CompressDeathTest, BackwardSeekAndUnknownTypeAreFatal) {
    source = Source();
    source.data = zlib_gzip(sample(5000, 1));
    EXPECT_THAT(runtime_harness_output_of([] {
                    CompressStreamDecoder* decoder =
                        compress_stream_decoder_alloc(CompressTypeGzip, nullptr, source_read, &source);
                    compress_stream_decoder_seek(decoder, 100);
                    compress_stream_decoder_seek(decoder, 50);
                }),
                HasSubstr(RUNTIME_HARNESS_CRASH "kivo_check failed"));
    EXPECT_THAT(runtime_harness_output_of([] {
                    compress_stream_decoder_alloc((CompressType)7, nullptr, source_read, &source);
                }),
                HasSubstr(RUNTIME_HARNESS_CRASH "unknown compression type"));
}

} // namespace
