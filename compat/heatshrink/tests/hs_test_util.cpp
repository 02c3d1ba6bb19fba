/*
 * Drives the encoder and decoder through their sink, poll and finish calls so tests can work on
 * whole buffers, and builds repeatable test data. Each codec helper alternates sinking a piece of
 * at most in_chunk bytes with a drain that polls into an out_chunk-byte buffer until poll stops
 * reporting more. It then calls finish and drains again until finish reports done. Faults are
 * recorded as gtest failures in the running test, not returned, so callers compare only the bytes.
 * make_data seeds its generator from salt, so the same kind, size and salt give the same bytes.
 */
#include "hs_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "heatshrink_decoder.h"
#include "heatshrink_encoder.h"

Bytes hs_encode(const Bytes& input, HsParams p, size_t in_chunk, size_t out_chunk) {
    heatshrink_encoder* hse = heatshrink_encoder_alloc(p.window_sz2, p.lookahead_sz2);
    EXPECT_NE(hse, nullptr);
    if(hse == nullptr) return {};
    Bytes out;
    Bytes buf(out_chunk);
    auto drain = [&] {
        HSE_poll_res pres;
        do {
            size_t n = 0;
            pres = heatshrink_encoder_poll(hse, buf.data(), buf.size(), &n);
            EXPECT_GE(pres, 0);
            out.insert(out.end(), buf.begin(), buf.begin() + n);
        } while(pres == HSER_POLL_MORE);
    };
    size_t done = 0;
    Bytes copy = input;
    while(done < copy.size()) {
        size_t n = 0;
        size_t want = std::min(in_chunk, copy.size() - done);
        HSE_sink_res sres = heatshrink_encoder_sink(hse, copy.data() + done, want, &n);
        // Only a misuse refusal that took no bytes ends sinking, with a recorded failure.
        // Otherwise the bytes taken are counted and the output drained, which frees room for the
        // next sink.
        if(sres == HSER_SINK_ERROR_MISUSE && n == 0) {
            ADD_FAILURE() << "encoder refused input at " << done;
            break;
        }
        done += n;
        drain();
    }
    // Finish reports more while output remains and each round drains it. The cap keeps a finish
    // that never reaches done from hanging the test.
    int rounds = 0;
    while(heatshrink_encoder_finish(hse) == HSER_FINISH_MORE && rounds++ < 1000000) drain();
    // Called once more so the test fails when the loop stopped on the cap rather than on done.
    EXPECT_EQ(heatshrink_encoder_finish(hse), HSER_FINISH_DONE);
    heatshrink_encoder_free(hse);
    return out;
}

// Unlike the encoder helper, a negative sink result stops sinking whatever it took, and a full
// decoder is offered the same bytes once more right after a drain.
Bytes hs_decode(const Bytes& input, HsParams p, uint16_t input_buffer_size, size_t in_chunk, size_t out_chunk) {
    heatshrink_decoder* hsd =
        heatshrink_decoder_alloc(input_buffer_size, p.window_sz2, p.lookahead_sz2);
    EXPECT_NE(hsd, nullptr);
    if(hsd == nullptr) return {};
    Bytes out;
    Bytes buf(out_chunk);
    Bytes copy = input;
    auto drain = [&] {
        HSD_poll_res pres;
        do {
            size_t n = 0;
            pres = heatshrink_decoder_poll(hsd, buf.data(), buf.size(), &n);
            EXPECT_GE(pres, 0);
            // Leaves the drain on an error result instead of polling it again; the failure is
            // already recorded.
            if(pres < 0) return;
            out.insert(out.end(), buf.begin(), buf.begin() + n);
        } while(pres == HSDR_POLL_MORE);
    };
    size_t done = 0;
    while(done < copy.size()) {
        size_t n = 0;
        size_t want = std::min(in_chunk, copy.size() - done);
        HSD_sink_res sres = heatshrink_decoder_sink(hsd, copy.data() + done, want, &n);
        EXPECT_GE(sres, 0);
        if(sres < 0) break;
        done += n;
        drain();
        // Full with nothing taken means the input buffer still held unread bytes. After the drain,
        // the next sink must be accepted or the test fails.
        if(n == 0 && sres == HSDR_SINK_FULL) {
            // a drained decoder always has room again
            size_t again = 0;
            EXPECT_EQ(heatshrink_decoder_sink(hsd, copy.data() + done, want, &again), HSDR_SINK_OK);
            done += again;
            drain();
        }
    }
    // The same cap as in the encoder helper, so a finish stuck on more cannot hang the test.
    int rounds = 0;
    while(heatshrink_decoder_finish(hsd) == HSDR_FINISH_MORE && rounds++ < 1000000) drain();
    EXPECT_EQ(heatshrink_decoder_finish(hsd), HSDR_FINISH_DONE);
    heatshrink_decoder_free(hsd);
    return out;
}

// Used in test messages and file names; the fallback covers a value outside the four enumerators.
const char* data_kind_name(DataKind kind) {
    switch(kind) {
    case DataKind::Random: return "random";
    case DataKind::Text: return "text";
    case DataKind::Runs: return "runs";
    case DataKind::Mixed: return "mixed";
    }
    return "?";
}

// std::mt19937's sequence is fixed by the standard and only raw outputs with % are used, so the
// data repeats on every platform.
Bytes make_data(DataKind kind, size_t size, uint32_t salt) {
    std::mt19937 rng(salt);
    Bytes out;
    out.reserve(size);
    static const char* const words[] = {
        "the ", "update ", "package ", "resource ", "archive ", "window ", "of ", "and ",
        "a ", "card\n", "firmware ", "progress ", "matrix ", "look-ahead ", "stream ", "\t"};
    while(out.size() < size) {
        switch(kind) {
        case DataKind::Random: out.push_back(static_cast<uint8_t>(rng())); break;
        case DataKind::Text: {
            const char* w = words[rng() % 16];
            while(*w && out.size() < size) out.push_back(static_cast<uint8_t>(*w++));
            break;
        }
        case DataKind::Runs: {
            // One run in four uses a random byte and the rest use zero. Runs are 1 to 3000 bytes
            // long and are cut short at size.
            uint8_t value = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 0);
            size_t run = 1 + rng() % 3000;
            for(size_t i = 0; i < run && out.size() < size; i++) out.push_back(value);
            break;
        }
        case DataKind::Mixed: {
            // repeats at every distance the windows can reach, and noise
            size_t choice = rng() % 3;
            // Noise is written while fewer than 64 bytes exist, so a copy always has bytes behind
            // it. back lies in 1..min(size so far, 40000), so from never precedes the start. When
            // len exceeds back, the copy reads bytes it just wrote: after "ab", back 2 and len 5
            // append "ababa".
            if(choice == 0 || out.size() < 64) {
                for(int i = 0; i < 40 && out.size() < size; i++) out.push_back(static_cast<uint8_t>(rng()));
            } else {
                size_t back = 1 + rng() % std::min<size_t>(out.size(), 40000);
                size_t len = 1 + rng() % 300;
                size_t from = out.size() - back;
                for(size_t i = 0; i < len && out.size() < size; i++) out.push_back(out[from + i]);
            }
            break;
        }
        }
    }
    return out;
}
