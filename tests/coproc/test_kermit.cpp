// The Kermit sender against a scripted peer: packet formats and the order
// S, F, D..., Z, B; the data encoding; every way a peer's answer can fail.

#include "runtime_harness.h"

#include <helpers/kermit.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;
typedef std::vector<uint8_t> Bytes;

// The scripted peer: what the sender sent, the file it reads.
struct Script {
    std::vector<Bytes> sent; // one entry per comms_send call
    Bytes file;
    // The read offset into `file`, advanced by each script_read.
    size_t position = 0;
    int32_t send_short_by = 0; // comms_send reports this many bytes fewer
} script;

int32_t script_read(void*, uint8_t* buffer, size_t length) {
    // Reads at most what remains and return 0 once the whole file has been read.
    size_t n = std::min(length, script.file.size() - script.position);
    if(n) memcpy(buffer, script.file.data() + script.position, n);
    script.position += n;
    return (int32_t)n;
}

int32_t script_send(void*, const uint8_t* buffer, size_t length) {
    script.sent.emplace_back(buffer, buffer + length);
    // With send_short_by set, the sender sees a short write, as it would from a failing line.
    return (int32_t)length - script.send_short_by;
}

const kermit_io_t script_io = {script_read, script_send};

// The Kermit type-1 check: with a sum of 300, (300 >> 6) & 3 is 0, 300 & 63 is 44, and tochar
// gives 76 ('L').
uint8_t check_of(const Bytes& bytes, size_t from, size_t to) {
    uint32_t s = 0;
    for(size_t i = from; i < to; i++) s += bytes[i];
    return (uint8_t)(((s + ((s >> 6) & 3)) & 63) + 32);
}

// A normal packet as a peer sends it.
Bytes packet(uint8_t seq, char type, const std::string& data = "") {
    Bytes p;
    p.push_back(0x01);
    // LEN counts seq, type, data and check as tochar, so an empty packet has LEN '#' (3 + 32).
    p.push_back((uint8_t)(data.size() + 3 + 32));
    p.push_back((uint8_t)(seq + 32));
    p.push_back((uint8_t)type);
    for(char c : data) p.push_back((uint8_t)c);
    // The check covers everything from LEN through the last data byte, but not the 0x01 mark.
    p.push_back(check_of(p, 1, p.size()));
    p.push_back(0x0D);
    return p;
}

// Send-Init parameters of a peer: longest normal packet, longest long packet.
std::string params(uint32_t maxl, uint32_t maxlx) {
    // MAXL comes first as tochar, followed by the fixed fields these tests' peers answer with.
    std::string p = {(char)(maxl + 32), '"', ' ', '@', '-', '#', 'N', '1', ' ', '"', ' '};
    // maxlx is split into two base-95 digits: 9024 is 94 * 95 + 94, which gives "~~"; 20 gives ' '
    // then '4'.
    p += (char)(maxlx / 95 + 32);
    p += (char)(maxlx % 95 + 32);
    return p;
}

// What a sent packet says.
struct Sent {
    bool long_packet;
    uint8_t seq;
    char type;
    Bytes data;
    bool check_ok;
};

Sent parse(const Bytes& p) {
    Sent s{};
    EXPECT_GE(p.size(), 6u);
    EXPECT_EQ(p[0], 0x01);
    EXPECT_EQ(p.back(), 0x0D);
    s.seq = p[2] - 32;
    s.type = (char)p[3];
    // A LEN of ' ' (tochar(0)) marks an extended packet whose length follows in two digits.
    s.long_packet = p[1] == ' ';
    size_t start = 4;
    if(s.long_packet) {
        // the length characters are printable: tochar(0..94)
        EXPECT_LE(p[4], 0x7E);
        EXPECT_LE(p[5], 0x7E);
        // The extended length counts data plus the one-byte check, so one is taken off; the whole
        // packet is 7 header bytes, the data, the check and the CR.
        size_t length = (size_t)(p[4] - 32) * 95 + (p[5] - 32) - 1;
        // The header check covers LEN, seq, type and both length digits, which is indexes 1 to 5.
        EXPECT_EQ(p[6], check_of(p, 1, 6)) << "header check";
        EXPECT_EQ(p.size(), 7 + length + 2);
        start = 7;
    } else {
        // In a normal packet, LEN counts every byte except the mark, LEN itself and the CR.
        EXPECT_EQ((size_t)(p[1] - 32), p.size() - 3) << "length field";
    }
    s.data.assign(p.begin() + (long)start, p.end() - 2);
    s.check_ok = p[p.size() - 2] == check_of(p, 1, p.size() - 2);
    return s;
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The harness runs a captureless function pointer, so the sender and each test's results live in
// globals or statics.
kermit_t* kermit;
bool feed(const Bytes& bytes) { return kermit_feed_serial_data(kermit, bytes.data(), bytes.size()); }

class Kermit : public ::testing::Test {
protected:
    // The script is global, so each test starts from an empty one.
    void SetUp() override { script = Script(); }
    RuntimeHarnessRun run(void (*body)()) {
        RuntimeHarnessRun r = runtime_harness_capture(body);
        EXPECT_EQ(r.status, SimRunStatusReturned) << r.message << "\n" << r.log;
        return r;
    }
};

// ---------------------------------------------------------------------------

TEST_F(Kermit, EmptyFileGoesOutAsSendInitFileEofBreak) {
    static bool results[5];
    static bool active_before, active_after;
    RuntimeHarnessRun r = run([] {
        kermit = kermit_alloc(&script_io, nullptr);
        results[0] = kermit_start(kermit, 2);
        results[1] = feed(packet(0, 'Y', params(94, 9024)));
        results[2] = feed(packet(1, 'Y'));
        results[3] = feed(packet(2, 'Y'));
        // The sender stays active until the B packet is acknowledged.
        active_before = kermit_is_active(kermit);
        results[4] = feed(packet(3, 'Y'));
        active_after = kermit_is_active(kermit);
        kermit_free(kermit);
    });
    for(bool ok : results) EXPECT_TRUE(ok);
    EXPECT_TRUE(active_before);
    EXPECT_FALSE(active_after);
    // An empty file yields no D packets, only S, F, Z and B.
    ASSERT_EQ(script.sent.size(), 4u);
    const char types[] = {'S', 'F', 'Z', 'B'};
    for(size_t i = 0; i < 4; i++) {
        Sent s = parse(script.sent[i]);
        EXPECT_EQ(s.type, types[i]);
        EXPECT_EQ(s.seq, i);
        EXPECT_FALSE(s.long_packet);
        EXPECT_TRUE(s.check_ok);
    }
    // maxl 94, timeout 2, no padding, CR, '#', no 8th-bit prefix, type 1, no repeats, long packets of 9024
    EXPECT_EQ(text(parse(script.sent[0]).data), std::string("~\" @-#N1 \" ~~"));
    EXPECT_EQ(text(parse(script.sent[1]).data), "FIRMWA.RPS");
    EXPECT_TRUE(parse(script.sent[2]).data.empty());
    EXPECT_TRUE(parse(script.sent[3]).data.empty());
    EXPECT_THAT(r.log, HasSubstr("Established max len: 94, max ext len: 9024"));
    EXPECT_THAT(r.log, HasSubstr("EOF packet"));
    EXPECT_THAT(r.log, HasSubstr("File transfer done"));
}

// n bytes that each went out as the prefix and `c`.
Bytes prefixed(size_t n, uint8_t c) {
    Bytes out;
    for(size_t i = 0; i < n; i++) {
        out.push_back('#');
        out.push_back(c);
    }
    return out;
}

TEST_F(Kermit, DataIsPrefixedAndSplitIntoLongPackets) {
    struct Case {
        const char* name;
        Bytes file;
        uint32_t peer_maxlx;
        std::vector<Bytes> packets; // data fields of the D packets
    };
    // Control characters, DEL and C1 bytes go out as '#' and the byte XOR 0x40 (0x0D to 'M', 0x85
    // to 0xC5), '#' doubles, and other high bytes pass raw. Each packet takes (maxlx - 1) / 2
    // bytes: 9 for 20, so 25 splits 9, 9, 7; 4511 for 9024, so 9100 splits 4511, 4511, 78 and 4600
    // splits 4511, 89.
    std::vector<Case> cases = {
        {"control characters, prefix, DEL, C1 and high bytes",
         {0x0D, 0x7F, '#', 0xFF, 0x00, 0x85, 'A', 0xA3, 0x9F, 0x60},
         9024,
         {{'#', 'M', '#', '?', '#', '#', 0xFF, '#', '@', '#', 0xC5, 'A', 0xA3, '#', 0xDF, 0x60}}},
        // the length field (data and block check) stays within the peer's
        // long packet even when every byte needs a prefix
        {"(maxlx - 1) / 2 bytes per packet", Bytes(25, 'x'), 20, {Bytes(9, 'x'), Bytes(9, 'x'), Bytes(7, 'x')}},
        {"a packet of prefixed bytes stays within the peer's long packet",
         Bytes(12, 0x01),
         20,
         {prefixed(9, 'A'), prefixed(3, 'A')}},
        {"a run of zero bytes with the default long packet: 4511 a packet",
         Bytes(9100, 0x00),
         9024,
         {prefixed(4511, '@'), prefixed(4511, '@'), prefixed(78, '@')}},
        {"a run of C1 bytes with the default long packet", Bytes(4600, 0x9B), 9024, {prefixed(4511, 0xDB), prefixed(89, 0xDB)}},
    };
    static uint32_t maxlx;
    static bool ok;
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = Script();
        script.file = c.file;
        maxlx = c.peer_maxlx;
        run([] {
            kermit = kermit_alloc(&script_io, nullptr);
            ok = kermit_start(kermit, 2) && feed(packet(0, 'Y', params(94, maxlx)));
            uint8_t seq = 1;
            // ACKs continue only while the sender is in its data state, so the loop stops after
            // the ACK that makes it send Z.
            while(ok && kermit->file_transfer_state == KERMIT_FILE_TRANSFER_STATE_SEND_FILE_DATA) {
                ok = feed(packet(seq, 'Y'));
                seq++;
            }
            kermit_free(kermit);
        });
        EXPECT_TRUE(ok);
        // S, F, the D packets, Z
        ASSERT_EQ(script.sent.size(), 2 + c.packets.size() + 1);
        for(size_t i = 0; i < c.packets.size(); i++) {
            Sent s = parse(script.sent[2 + i]);
            EXPECT_EQ(s.type, 'D');
            EXPECT_TRUE(s.long_packet);
            EXPECT_TRUE(s.check_ok);
            EXPECT_EQ(s.seq, 2 + i);
            EXPECT_EQ(s.data, c.packets[i]) << "packet " << i;
            // The data plus the one-byte check must fit in the peer's maxlx.
            EXPECT_LE(s.data.size() + 1, c.peer_maxlx) << "packet " << i;
        }
        EXPECT_EQ(parse(script.sent.back()).type, 'Z');
    }
}

TEST_F(Kermit, SequenceNumbersWrapAfter63) {
    static bool ok;
    // 630 bytes at 9 a packet make exactly 70 D packets.
    script.file = Bytes(70 * 9, 'a'); // (20 - 1) / 2 bytes a packet
    run([] {
        kermit = kermit_alloc(&script_io, nullptr);
        ok = kermit_start(kermit, 2) && feed(packet(0, 'Y', params(94, 20)));
        // Each ACK carries the sequence number of the packet just sent, taken modulo 64.
        for(uint32_t n = 1; ok && kermit_is_active(kermit); n++) ok = feed(packet((uint8_t)(n % 64), 'Y'));
        kermit_free(kermit);
    });
    EXPECT_TRUE(ok);
    // S, F, 70 D, Z and B make 74 packets, so packets 64 to 73 carry sequence numbers 0 to 9.
    ASSERT_EQ(script.sent.size(), 2u + 70u + 2u);
    for(size_t i = 0; i < script.sent.size(); i++) EXPECT_EQ(parse(script.sent[i]).seq, i % 64);
}

// A peer's Send-Init answer as the Kermit programs send it: more fields
// than the sender asks about.
TEST_F(Kermit, LongerSendInitAnswersOfRealPeersAreTaken) {
    static bool ok;
    RuntimeHarnessRun r = run([] {
        kermit = kermit_alloc(&script_io, nullptr);
        ok = kermit_start(kermit, 2) && feed(packet(0, 'Y', "~/ @-#Y1~^>J)0___N\"U1"));
        kermit_free(kermit);
    });
    EXPECT_TRUE(ok) << r.log;
    EXPECT_THAT(r.log, HasSubstr("Established max len: 94, max ext len: 3999"));
}

TEST_F(Kermit, BadAnswersFailWithOneLine) {
    struct Case {
        const char* name;
        std::vector<Bytes> answers; // after the S packet; the last must fail
        const char* log;
    };
    // The CR at the end is replaced by 'x'.
    Bytes bad_end = packet(0, 'Y', params(94, 9024));
    bad_end.back() = 'x';
    // Flipping the low bit of the check character makes it disagree with the computed check.
    Bytes bad_check = packet(0, 'Y', params(94, 9024));
    bad_check[bad_check.size() - 2] ^= 1;
    Bytes cut_short = packet(0, 'Y', params(94, 9024));
    cut_short.erase(cut_short.begin() + 8, cut_short.begin() + 10); // the CR falls into the data field
    // 0x22 decodes to a length of 2, below the minimum of 3, and 0x7F decodes to 95, one above the
    // 94 sent in S; maxlx 1 leaves no room for data once the block check is counted.
    std::vector<Case> cases = {
        {"an ACK of another packet", {packet(5, 'Y', params(94, 9024))}, "Broken sequencing"},
        {"a NAK", {packet(0, 'N')}, "NAK received"},
        {"a packet type the sender does not take", {packet(0, 'E', "no")}, "Unsupported packet type: 'E' (45h)"},
        {"a length below 3", {{0x01, 0x22, ' ', 'Y'}}, "Invalid packet length: 2 < 3"},
        {"a length above the longest packet", {{0x01, 0x7F}}, "Invalid packet length: 95 > 94"},
        {"no CR at the end", {bad_end}, "Invalid end of packet"},
        {"a damaged block check", {bad_check}, "Invalid block check"},
        {"a short Send-Init answer", {packet(0, 'Y', "~* @-")}, "Invalid ACK packet size: 5"},
        {"a peer without long packets", {packet(0, 'Y', "~* @-#N1  ! ~")}, "Peer does not take long packets"},
        {"a peer that takes no long packet data", {packet(0, 'Y', params(94, 1))}, "Invalid max len: 94, max ext len: 1"},
        {"any byte after an error", {bad_end, {'a'}}, "Error state"},
        {"a CR inside the data field, then more", {cut_short, {0x01}}, "Error state"},
    };
    // The case reaches the captureless body through this pointer.
    static const Case* current;
    static bool last_ok;
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = Script();
        current = &c;
        RuntimeHarnessRun r = run([] {
            kermit = kermit_alloc(&script_io, nullptr);
            EXPECT_TRUE(kermit_start(kermit, 2));
            // Only the last answer's result is kept; the earlier answers in a case may fail or
            // pass.
            for(const Bytes& answer : current->answers) last_ok = feed(answer);
            kermit_free(kermit);
        });
        EXPECT_FALSE(last_ok);
        EXPECT_THAT(r.log, HasSubstr(c.log));
    }
}

TEST_F(Kermit, AShortSendFailsTheStep) {
    static bool started;
    // Every send then reports one byte fewer, so the very first one, the S packet, already fails.
    script.send_short_by = 1;
    run([] {
        kermit = kermit_alloc(&script_io, nullptr);
        started = kermit_start(kermit, 2);
        kermit_free(kermit);
    });
    EXPECT_FALSE(started);
}

TEST_F(Kermit, ResetStartsOver) {
    static bool ok;
    run([] {
        kermit = kermit_alloc(&script_io, nullptr);
        kermit_start(kermit, 2);
        // Half a packet, the mark and a LEN byte, is left pending; the reset must discard it so
        // the next ACK parses from its start.
        uint8_t half[] = {0x01, '#'};
        kermit_feed_serial_data(kermit, half, sizeof(half));
        kermit_reset_state(kermit);
        ok = kermit_start(kermit, 2) && feed(packet(0, 'Y', params(94, 9024)));
        kermit_free(kermit);
    });
    EXPECT_TRUE(ok);
    ASSERT_EQ(script.sent.size(), 3u);
    // The repeated S, sent after the reset, starts again at sequence 0.
    EXPECT_EQ(parse(script.sent[1]).seq, 0);
    EXPECT_EQ(parse(script.sent[2]).type, 'F');
}

TEST(KermitDeathTest, MisuseStopsTheSystem) {
    // Each body breaks a precondition of its own: no I/O table, a zero-length feed, or starting
    // twice; each must end in a kivo_check crash.
    void (*cases[])() = {
        [] { kermit_alloc(nullptr, nullptr); },
        [] {
            kermit = kermit_alloc(&script_io, nullptr);
            uint8_t b = 0;
            kermit_feed_serial_data(kermit, &b, 0);
        },
        [] {
            kermit = kermit_alloc(&script_io, nullptr);
            kermit_start(kermit, 2);
            kermit_start(kermit, 2);
        },
    };
    for(auto body : cases) {
        EXPECT_THAT(runtime_harness_output_of(body), HasSubstr(RUNTIME_HARNESS_CRASH "kivo_check failed"));
    }
}

} // namespace
