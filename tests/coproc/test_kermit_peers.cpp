// The Kermit code against Kermit programs nobody here wrote (Debian's
// gkermit and C-Kermit), over a pseudo-terminal: our sender delivers files
// to their receivers, their senders deliver files to the co-processor
// model's receiver. Every file must arrive byte for byte.

#include "pty_peer.h"
#include "runtime_harness.h"

#include <helpers/kermit.h>
#include <kermit_receiver.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Peer {
    const char* name;
    std::vector<std::string> receive; // command that receives one file
    std::vector<std::string> send; // command that sends one file (appended)
};

const Peer peers[] = {
    {"gkermit", {"gkermit", "-i", "-q", "-r"}, {"gkermit", "-i", "-q", "-s"}},
    {"ckermit", {"kermit", "-Y", "-i", "-q", "-r"}, {"kermit", "-Y", "-C", "set delay 0", "-i", "-q", "-s"}},
};

struct FileCase {
    const char* name;
    std::vector<uint8_t> data;
};

std::vector<FileCase> file_cases() {
    std::vector<uint8_t> all_values(256);
    for(int i = 0; i < 256; i++) all_values[i] = (uint8_t)i;
    // every value twice more, in reverse, so each meets its neighbours both ways
    for(int i = 255; i >= 0; i--) all_values.push_back((uint8_t)i);
    // bytes that all need a prefix: every long packet as full as it gets
    std::vector<uint8_t> controls = random_bytes(20000, 14), c1 = random_bytes(20000, 15);
    for(uint8_t& b : controls) b &= 0x1F;
    for(uint8_t& b : c1) b = (uint8_t)(0x80 | (b & 0x1F));
    return {
        {"empty", {}},
        {"one byte", {0x0D}},
        {"all byte values", all_values},
        {"control characters only", controls},
        {"0x80 to 0x9F only", c1},
        {"1 MiB random", random_bytes(1 << 20, 13)},
    };
}

// The sender's run on the simulated board, driving the pty from its thread.
struct SenderRun {
    PtyPeer* peer;
    const std::vector<uint8_t>* file;
    size_t position;
    bool ok;
    std::string why;
} sender_run;

int32_t sender_file_read(void* context, uint8_t* buffer, size_t length) {
    (void)context;
    size_t left = sender_run.file->size() - sender_run.position;
    size_t n = length < left ? length : left;
    if(n) memcpy(buffer, sender_run.file->data() + sender_run.position, n);
    sender_run.position += n;
    return (int32_t)n;
}

int32_t sender_comms_send(void* context, const uint8_t* buffer, size_t length) {
    (void)context;
    return sender_run.peer->write_all(buffer, length) ? (int32_t)length : 0;
}

const kermit_io_t sender_io = {sender_file_read, sender_comms_send};

void sender_body() {
    kermit_t* kermit = kermit_alloc(&sender_io, nullptr);
    sender_run.ok = kermit_start(kermit, 2);
    uint8_t buffer[4096];
    while(sender_run.ok && kermit_is_active(kermit)) {
        long n = sender_run.peer->read_some(buffer, sizeof(buffer), 20000);
        if(n <= 0) {
            sender_run.ok = false;
            sender_run.why = n == 0 ? "the receiver went silent" : "the receiver went away";
            break;
        }
        sender_run.ok = kermit_feed_serial_data(kermit, buffer, (size_t)n);
        if(!sender_run.ok) sender_run.why = "the sender failed";
    }
    kermit_free(kermit);
}

TEST(KermitPeers, OurSenderDeliversToTheirReceivers) {
    for(const Peer& peer : peers) {
        for(const FileCase& file : file_cases()) {
            SCOPED_TRACE(std::string(peer.name) + ", " + file.name);
            TempFolder folder;
            std::string err = folder.path() + ".stderr";
            PtyPeer receiver(peer.receive, folder.path(), err);
            ASSERT_TRUE(receiver.started());

            sender_run = {&receiver, &file.data, 0, false, ""};
            RuntimeHarnessRun run = runtime_harness_capture(sender_body);
            EXPECT_EQ(run.status, SimRunStatusReturned) << run.message;
            EXPECT_TRUE(sender_run.ok) << sender_run.why << "\n" << run.log;
            EXPECT_NE(run.log.find("File transfer done"), std::string::npos) << run.log;

            EXPECT_EQ(receiver.wait(20000), 0);
            std::vector<std::string> names = list_files(folder.path());
            ASSERT_EQ(names.size(), 1u);
            EXPECT_EQ(names[0].size(), std::string(KERMIT_FILE_NAME).size());
            std::vector<uint8_t> received = read_file(folder.file(names[0]));
            EXPECT_EQ(received.size(), file.data.size());
            EXPECT_TRUE(received == file.data);
            unlink(err.c_str());
        }
    }
}

// Our sender straight into the model's receiver, no line between them.
struct DirectRun {
    KermitReceiver* receiver;
    std::vector<uint8_t> answers; // what the receiver said, not yet fed back
    const std::vector<uint8_t>* file;
    size_t position;
    bool ok;
} direct_run;

int32_t direct_file_read(void*, uint8_t* buffer, size_t length) {
    size_t left = direct_run.file->size() - direct_run.position;
    size_t n = length < left ? length : left;
    if(n) memcpy(buffer, direct_run.file->data() + direct_run.position, n);
    direct_run.position += n;
    return (int32_t)n;
}

int32_t direct_send(void*, const uint8_t* buffer, size_t length) {
    direct_run.receiver->feed(buffer, length);
    return (int32_t)length;
}

const kermit_io_t direct_io = {direct_file_read, direct_send};

void direct_body() {
    kermit_t* kermit = kermit_alloc(&direct_io, nullptr);
    bool ok = kermit_start(kermit, 2);
    while(ok && kermit_is_active(kermit) && !direct_run.answers.empty()) {
        std::vector<uint8_t> answers;
        answers.swap(direct_run.answers);
        ok = kermit_feed_serial_data(kermit, answers.data(), answers.size());
    }
    direct_run.ok = ok && !kermit_is_active(kermit);
    kermit_free(kermit);
}

// The model takes only length fields up to its 9024 and printable control
// fields: a long packet of prefixed bytes one byte too long is NAKed.
TEST(KermitPeers, OurSenderDeliversToTheModelsReceiver) {
    for(const FileCase& file : file_cases()) {
        SCOPED_TRACE(file.name);
        KermitReceiver receiver([](const uint8_t* data, size_t size) {
            direct_run.answers.insert(direct_run.answers.end(), data, data + size);
        });
        direct_run = {&receiver, {}, &file.data, 0, false};
        RuntimeHarnessRun run = runtime_harness_capture(direct_body);
        EXPECT_EQ(run.status, SimRunStatusReturned) << run.message;
        EXPECT_TRUE(direct_run.ok) << run.log;
        EXPECT_EQ(receiver.state(), KermitReceiver::State::Done);
        EXPECT_EQ(receiver.naks_sent(), 0u);
        EXPECT_TRUE(receiver.file() == file.data);
    }
}

// Packets as a sender puts them on the line, fields given as raw characters.
std::vector<uint8_t> with_checks(std::vector<uint8_t> p, size_t header_end) {
    auto check = [&](size_t from, size_t to) {
        uint32_t s = 0;
        for(size_t i = from; i < to; i++) s += p[i];
        return (uint8_t)(((s + ((s >> 6) & 3)) & 63) + 32);
    };
    if(header_end) p.insert(p.begin() + (long)header_end, check(1, header_end));
    p.push_back(check(1, p.size()));
    p.push_back(0x0D);
    return p;
}

std::vector<uint8_t> normal_packet(uint8_t seq, char type, const std::string& data) {
    std::vector<uint8_t> p = {0x01, (uint8_t)(data.size() + 3 + 32), (uint8_t)(seq + 32), (uint8_t)type};
    p.insert(p.end(), data.begin(), data.end());
    return with_checks(p, 0);
}

std::vector<uint8_t> long_packet(uint8_t seq_char, uint8_t lenx1, uint8_t lenx2, size_t data_size) {
    std::vector<uint8_t> p = {0x01, ' ', seq_char, 'D', lenx1, lenx2};
    std::vector<uint8_t> q = with_checks(p, 6);
    q.pop_back();
    q.pop_back(); // the header check stays, the packet check comes after the data
    q.insert(q.end(), data_size, 'a');
    q.push_back(0); // placeholder for the check
    uint32_t s = 0;
    for(size_t i = 1; i + 1 < q.size(); i++) s += q[i];
    q.back() = (uint8_t)(((s + ((s >> 6) & 3)) & 63) + 32);
    q.push_back(0x0D);
    return q;
}

// The model's receiver takes a long packet whose length field (data and
// block check) is at most 9024, its own limit, and whose control fields are
// printable; anything else is line damage and NAKed.
TEST(KermitReceiverLimits, LengthFieldsAndControlCharactersOutOfRangeAreNaked) {
    struct Case {
        const char* name;
        std::vector<uint8_t> packet;
        bool acked;
        size_t stored; // file bytes after it
    } cases[] = {
        {"length 9024: 9023 data bytes", long_packet('"', '~', '~', 9023), true, 9023},
        {"length 9025: its first character 0x7F", long_packet('"', 0x7F, ' ', 9024), false, 0},
        {"second length character 0x7F", long_packet('"', ' ', 0x7F, 94), false, 0},
        {"sequence character 0x7F", long_packet(0x7F, ' ', '%', 4), false, 0},
        {"sequence above 63", long_packet('`', ' ', '%', 4), false, 0},
        {"length 5: 4 data bytes", long_packet('"', ' ', '%', 4), true, 4},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> last;
        KermitReceiver receiver([&](const uint8_t* data, size_t size) { last.assign(data, data + size); });
        std::string params = {'~', '"', ' ', '@', '-', '#', 'N', '1', ' ', '"', ' ', '~', '~'};
        receiver.feed(normal_packet(0, 'S', params).data(), normal_packet(0, 'S', params).size());
        ASSERT_EQ(last.at(3), 'Y');
        std::vector<uint8_t> file = normal_packet(1, 'F', "X");
        receiver.feed(file.data(), file.size());
        ASSERT_EQ(last.at(3), 'Y');
        receiver.feed(c.packet.data(), c.packet.size());
        EXPECT_EQ(last.at(3), c.acked ? 'Y' : 'N');
        EXPECT_EQ(receiver.naks_sent(), c.acked ? 0u : 1u);
        EXPECT_EQ(receiver.file_size(), c.stored);
    }
}

// Their sender into the model's receiver, on the host.
struct ReceiverResult {
    bool finished;
    KermitReceiver::State state;
    std::string name;
    std::vector<uint8_t> data;
    int exit_status;
};

ReceiverResult receive_from(const std::vector<std::string>& command, const std::string& folder) {
    PtyPeer sender(command, folder, folder + "/../sender.stderr");
    KermitReceiver receiver([&](const uint8_t* data, size_t size) { sender.write_all(data, size); });
    uint8_t buffer[4096];
    while(sender.started() && !receiver.finished()) {
        uint32_t timeout_s = receiver.sender_timeout_s() ? receiver.sender_timeout_s() : 10;
        long n = sender.read_some(buffer, sizeof(buffer), (int)timeout_s * 1000);
        if(n < 0) break;
        if(n == 0) {
            receiver.timeout();
            continue;
        }
        receiver.feed(buffer, (size_t)n);
    }
    ReceiverResult result;
    result.finished = receiver.finished();
    result.state = receiver.state();
    result.name = receiver.file_name();
    result.data = receiver.file();
    result.exit_status = sender.wait(20000);
    return result;
}

TEST(KermitPeers, TheirSendersDeliverToTheModelsReceiver) {
    for(const Peer& peer : peers) {
        for(const FileCase& file : file_cases()) {
            SCOPED_TRACE(std::string(peer.name) + ", " + file.name);
            TempFolder folder;
            write_file(folder.file("image.rps"), file.data);
            std::vector<std::string> command = peer.send;
            command.push_back("image.rps");

            ReceiverResult result = receive_from(command, folder.path());
            EXPECT_EQ(result.state, KermitReceiver::State::Done);
            EXPECT_EQ(result.exit_status, 0);
            EXPECT_EQ(result.name, "IMAGE.RPS") << "name as sent";
            EXPECT_EQ(result.data.size(), file.data.size());
            EXPECT_TRUE(result.data == file.data);
        }
    }
}

// Line noise of every kind: the receiver answers or gives up, never more.
TEST(KermitReceiverNoise, RandomBytesEndInAnswersOnly) {
    for(uint32_t salt = 1; salt <= 200; salt++) {
        std::vector<uint8_t> noise = random_bytes(2000, salt);
        // marks and CRs often enough to start and end packets
        for(size_t i = 0; i < noise.size(); i += 37) noise[i] = (salt & 1) ? 0x01 : 0x0D;
        size_t answered = 0;
        KermitReceiver receiver([&](const uint8_t*, size_t n) { answered += n; });
        receiver.set_store_limit(4096);
        receiver.feed(noise.data(), noise.size());
        receiver.timeout();
        EXPECT_LE(receiver.file().size(), 4096u);
        EXPECT_LE(receiver.naks_sent(), KermitReceiver::kMaxRetries);
    }
}

} // namespace

namespace {

// What the model's receiver does not take, it declines with an error packet;
// the sender gives up and says so in its exit status.
TEST(KermitPeers, TheModelsReceiverDeclinesWhatItDoesNotTake) {
    TempFolder folder;
    write_file(folder.file("a.rps"), random_bytes(3000, 1));
    write_file(folder.file("b.rps"), random_bytes(10, 2));
    struct Case {
        const char* name;
        std::vector<std::string> command;
        const char* error;
        size_t first_file_size; // received before the decline
    } cases[] = {
        {"a second file", {"kermit", "-Y", "-C", "set delay 0", "-i", "-q", "-s", "a.rps", "b.rps"},
         "Only one file per session", 3000},
        {"a file request", {"gkermit", "-i", "-q", "-g", "a.rps"}, "Unsupported packet type", 0},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyPeer sender(c.command, folder.path(), folder.file("stderr.txt"));
        std::string error;
        KermitReceiver receiver([&](const uint8_t* data, size_t size) { sender.write_all(data, size); });
        uint8_t buffer[4096];
        while(!receiver.finished()) {
            long n = sender.read_some(buffer, sizeof(buffer), 10000);
            if(n <= 0) break;
            receiver.feed(buffer, (size_t)n);
        }
        EXPECT_EQ(receiver.state(), KermitReceiver::State::Failed);
        EXPECT_EQ(receiver.error().rfind(c.error, 0), 0u) << receiver.error();
        EXPECT_EQ(receiver.file_size(), c.first_file_size);
        EXPECT_NE(sender.wait(20000), 0);
    }
}

} // namespace
