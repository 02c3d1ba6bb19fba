#pragma once

// Kermit receiver of the co-processor bootloader model: takes one file from
// a Kermit sender. It answers the Send-Init with its own parameters (normal
// packets of 94, long packets of 9024, control prefix '#', no eighth-bit
// prefix, no repeat prefix, type-1 block check, no windows), reads normal and
// long packets, verifies the block check and the sequence number of each,
// NAKs a damaged or missing packet (also one whose length field, which counts
// the block check, exceeds 94 or 9024, or whose control fields hold a
// character outside tochar(0..94)), re-ACKs a repeated one, and declines
// with an error packet what it does not take (unknown packet types, a second
// file). It is fed bytes and time-outs by its owner and answers through a
// callback; it keeps no clock of its own.

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

class KermitReceiver {
public:
    enum class State {
        WaitInit, // nothing received yet
        WaitFile, // Send-Init done, waiting for the file header
        WaitData, // receiving file data
        WaitBreak, // file complete, waiting for the end of the session
        Done, // session ended with a break packet
        Failed, // the sender gave up (error packet) or we did
    };

    // `send` carries every byte the receiver answers with.
    explicit KermitReceiver(std::function<void(const uint8_t*, size_t)> send);

    // Forget everything: a new session.
    void reset();

    void feed(uint8_t byte);
    void feed(const uint8_t* data, size_t size);

    // The sender was silent for its time-out: NAK the packet expected.
    void timeout();

    State state() const { return state_; }
    bool finished() const { return state_ == State::Done || state_ == State::Failed; }
    // Seconds of silence the sender asked for in its Send-Init (0 before).
    uint32_t sender_timeout_s() const { return sender_timeout_s_; }

    // File name from the header packet, and the file bytes, stored up to
    // `store_limit` (the size still counts every byte).
    const std::string& file_name() const { return file_name_; }
    const std::vector<uint8_t>& file() const { return file_; }
    uint64_t file_size() const { return file_size_; }
    bool file_complete() const { return file_complete_; }
    void set_store_limit(uint64_t limit) { store_limit_ = limit; }

    // Why it failed (error packet text, sent or received).
    const std::string& error() const { return error_; }
    uint32_t naks_sent() const { return naks_sent_; }

    // Our Send-Init answer: longest normal and long packet.
    static constexpr uint32_t kMaxPacket = 94;
    static constexpr uint32_t kMaxLongPacket = 9024;
    static constexpr uint32_t kMaxRetries = 10;

private:
    enum class Rx { Mark, Len, Seq, Type, LenX1, LenX2, HeaderCheck, Data, Check };

    void on_packet(uint8_t seq, uint8_t type, const std::vector<uint8_t>& data);
    void on_damaged();
    void send_packet(uint8_t type, uint8_t seq, const uint8_t* data, size_t size);
    void ack(uint8_t seq, const uint8_t* data = nullptr, size_t size = 0);
    void nak(uint8_t seq);
    void decline(uint8_t seq, const std::string& text);
    bool decode(const std::vector<uint8_t>& data, std::vector<uint8_t>* out);

    std::function<void(const uint8_t*, size_t)> send_;
    State state_;

    // packet being parsed
    Rx rx_;
    bool rx_long_;
    uint8_t rx_seq_;
    uint8_t rx_type_;
    uint32_t rx_len_; // data bytes expected
    uint32_t rx_sum_; // sum of the bytes under the block check
    uint32_t rx_header_sum_; // sum of the long header's bytes under its check
    std::vector<uint8_t> rx_data_;

    // session
    uint8_t expected_seq_; // sequence number of the next new packet
    bool have_last_; // an answer was sent (for a repeated packet)
    std::vector<uint8_t> last_answer_;
    uint8_t last_seq_;
    uint8_t sender_eol_; // end-of-packet character the sender wants
    uint8_t sender_npad_;
    uint8_t sender_padc_;
    uint8_t qctl_; // the sender's control prefix
    uint32_t sender_timeout_s_;
    uint32_t retries_;
    uint32_t naks_sent_;

    std::string file_name_;
    std::vector<uint8_t> file_;
    uint64_t file_size_;
    uint64_t store_limit_;
    bool file_complete_;
    std::string error_;
};
