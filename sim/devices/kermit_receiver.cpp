// Kermit receiver of the co-processor bootloader model (see kermit_receiver.h).

#include "kermit_receiver.h"

namespace {

// Every packet starts with this mark, and feed resynchronises on it wherever parsing stands.
const uint8_t kMark = 0x01;
const uint8_t kCr = 0x0D;

// Control fields carry 0..94 as printable characters from space upwards. unchar maps them back,
// and a character below space wraps to a large value that the range tests reject.
uint8_t tochar(uint32_t x) { return (uint8_t)(x + 32); }
uint32_t unchar(uint8_t c) { return (uint32_t)(uint8_t)(c - 32); }

// Type-1 block check: bits 6 and 7 of the sum are folded into its low six. Example: a sum of 421
// gives (421 >> 6) & 3 = 2, then (421 + 2) & 63 = 39, sent as tochar(39).
uint8_t block_check(uint32_t sum) { return (uint8_t)((sum + ((sum >> 6) & 3)) & 63); }

// Control fields carry tochar(0..94): a character outside that range is line
// damage, not a value (0x7F would read as 95, past what a field can hold).
bool is_field_char(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

} // namespace

// store_limit_ starts unlimited, so every byte is kept until set_store_limit lowers it; reset
// touches neither it nor send_.
KermitReceiver::KermitReceiver(std::function<void(const uint8_t*, size_t)> send)
    : send_(std::move(send)), store_limit_(UINT64_MAX) {
    reset();
}

void KermitReceiver::reset() {
    state_ = State::WaitInit;
    rx_ = Rx::Mark;
    rx_long_ = false;
    rx_seq_ = rx_type_ = 0;
    rx_len_ = rx_sum_ = rx_header_sum_ = 0;
    rx_data_.clear();
    expected_seq_ = 0;
    have_last_ = false;
    last_answer_.clear();
    last_seq_ = 0;
    sender_eol_ = kCr;
    sender_npad_ = 0;
    sender_padc_ = 0;
    qctl_ = '#';
    sender_timeout_s_ = 0;
    retries_ = 0;
    naks_sent_ = 0;
    file_name_.clear();
    file_.clear();
    file_size_ = 0;
    file_complete_ = false;
    error_.clear();
}

// Bytes are parsed one at a time, so a packet may arrive split across any number of calls.
void KermitReceiver::feed(const uint8_t* data, size_t size) {
    for(size_t i = 0; i < size; i++) {
        feed(data[i]);
    }
}

void KermitReceiver::feed(uint8_t c) {
    // After Done or Failed every byte is ignored until reset.
    if(finished()) return;
    // a mark always starts a new packet: resynchronise on it
    if(c == kMark) {
        rx_ = Rx::Len;
        rx_data_.clear();
        return;
    }
    switch(rx_) {
    case Rx::Mark:
        return; // line noise and end-of-packet characters between packets
    case Rx::Len:
        rx_sum_ = c;
        rx_header_sum_ = c;
        // LEN 0 announces a long packet with extended length fields. LEN 3..94 is a normal packet
        // whose LEN counts SEQ, TYPE and the check, so a LEN of 'C' (35) means 32 data bytes. The
        // values 1, 2 and anything above 94 are damage.
        if(unchar(c) == 0) {
            rx_long_ = true;
        } else if(unchar(c) >= 3 && unchar(c) <= kMaxPacket) {
            rx_long_ = false;
            rx_len_ = unchar(c) - 3;
        } else {
            rx_ = Rx::Mark;
            on_damaged();
            return;
        }
        rx_ = Rx::Seq;
        return;
    case Rx::Seq:
        // Sequence numbers run modulo 64, so a value above 63 is damage.
        if(!is_field_char(c) || unchar(c) > 63) {
            rx_ = Rx::Mark;
            on_damaged();
            return;
        }
        rx_seq_ = (uint8_t)unchar(c);
        rx_sum_ += c;
        rx_header_sum_ += c;
        rx_ = Rx::Type;
        return;
    case Rx::Type:
        // The type is taken unchecked here; on_packet decides which types it accepts.
        rx_type_ = c;
        rx_sum_ += c;
        rx_header_sum_ += c;
        if(rx_long_) {
            rx_ = Rx::LenX1;
        } else {
            rx_ = rx_len_ ? Rx::Data : Rx::Check;
        }
        return;
    case Rx::LenX1:
        if(!is_field_char(c)) {
            rx_ = Rx::Mark;
            on_damaged();
            return;
        }
        // The extended length is LENX1 * 95 + LENX2 and counts the block check: '!' and '$' give
        // 95 + 4 = 99, which leaves 98 data bytes after the subtraction below.
        rx_len_ = unchar(c) * 95;
        rx_sum_ += c;
        rx_header_sum_ += c;
        rx_ = Rx::LenX2;
        return;
    case Rx::LenX2:
        if(!is_field_char(c)) {
            rx_ = Rx::Mark;
            on_damaged();
            return;
        }
        rx_len_ += unchar(c);
        rx_sum_ += c;
        rx_header_sum_ += c;
        rx_ = Rx::HeaderCheck;
        return;
    case Rx::HeaderCheck:
        // The header check character is itself covered by the final packet check, so it joins
        // rx_sum_ but not rx_header_sum_.
        rx_sum_ += c;
        // the length counts the block check and is at most what we announced
        if(unchar(c) != block_check(rx_header_sum_) || rx_len_ < 1 || rx_len_ > kMaxLongPacket) {
            rx_ = Rx::Mark;
            on_damaged();
            return;
        }
        rx_len_ -= 1; // the block check is counted in
        rx_ = rx_len_ ? Rx::Data : Rx::Check;
        return;
    case Rx::Data:
        rx_data_.push_back(c);
        rx_sum_ += c;
        // rx_len_ is never 0 here, because Len and HeaderCheck go straight to Check for an empty
        // data field.
        if(rx_data_.size() == rx_len_) {
            rx_ = Rx::Check;
        }
        return;
    case Rx::Check:
        rx_ = Rx::Mark;
        if(unchar(c) != block_check(rx_sum_)) {
            on_damaged();
            return;
        }
        on_packet(rx_seq_, rx_type_, rx_data_);
        return;
    }
}

void KermitReceiver::timeout() {
    if(finished()) return;
    // A partial packet is dropped, so the sender's retransmission starts a fresh parse.
    rx_ = Rx::Mark;
    nak(expected_seq_);
}

void KermitReceiver::on_damaged() {
    nak(expected_seq_);
}

void KermitReceiver::send_packet(uint8_t type, uint8_t seq, const uint8_t* data, size_t size) {
    std::vector<uint8_t> packet;
    // Padding goes before the mark: sender_npad_ copies of sender_padc_, as the Send-Init asked,
    // capped at 16.
    for(uint8_t i = 0; i < sender_npad_; i++) {
        packet.push_back(sender_padc_);
    }
    packet.push_back(kMark);
    // The check covers LEN through the data, not the padding or the mark.
    size_t start = packet.size();
    packet.push_back(tochar((uint32_t)size + 3));
    packet.push_back(tochar(seq));
    packet.push_back(type);
    packet.insert(packet.end(), data, data + size);
    uint32_t sum = 0;
    for(size_t i = start; i < packet.size(); i++) {
        sum += packet[i];
    }
    packet.push_back(tochar(block_check(sum)));
    packet.push_back(sender_eol_);
    // Every packet sent is remembered as the answer to repeat; nak restores the previous one
    // afterwards.
    last_answer_ = packet;
    last_seq_ = seq;
    have_last_ = true;
    send_(packet.data(), packet.size());
}

void KermitReceiver::ack(uint8_t seq, const uint8_t* data, size_t size) {
    retries_ = 0;
    // Example: acknowledging sequence 63 makes 0 the next expected number.
    expected_seq_ = (uint8_t)((seq + 1) % 64);
    send_packet('Y', seq, data, size);
}

void KermitReceiver::nak(uint8_t seq) {
    // Only an ACK sets retries_ back to 0, so the eleventh NAK in a row without progress becomes
    // an error packet that ends the session.
    if(++retries_ > kMaxRetries) {
        decline(seq, "Too many retries");
        return;
    }
    naks_sent_++;
    // a NAK is not the answer to repeat for a repeated packet
    std::vector<uint8_t> keep = last_answer_;
    bool had = have_last_;
    uint8_t keep_seq = last_seq_;
    send_packet('N', seq, nullptr, 0);
    last_answer_ = keep;
    have_last_ = had;
    last_seq_ = keep_seq;
}

void KermitReceiver::decline(uint8_t seq, const std::string& text) {
    error_ = text;
    send_packet('E', seq, (const uint8_t*)text.data(), text.size());
    // Failed makes finished() true, so feed and timeout ignore everything after this.
    state_ = State::Failed;
}

// Undoes control prefixing: '#' and a character of 0x3F..0x5F (either half)
// stands for that character XOR 64; '#' and anything else for itself.
bool KermitReceiver::decode(const std::vector<uint8_t>& data, std::vector<uint8_t>* out) {
    out->clear();
    out->reserve(data.size());
    for(size_t i = 0; i < data.size(); i++) {
        uint8_t c = data[i];
        if(c == qctl_) {
            // A prefix as the last byte has nothing to quote, so the field is rejected. Examples:
            // '#' 'M' decodes to CR (0x4D ^ 64 = 0x0D), and '#' '#' stays '#'.
            if(++i == data.size()) return false;
            c = data[i];
            uint8_t low = c & 0x7F;
            if(low >= 0x3F && low <= 0x5F) {
                c ^= 64;
            }
        }
        out->push_back(c);
    }
    return true;
}

void KermitReceiver::on_packet(uint8_t seq, uint8_t type, const std::vector<uint8_t>& data) {
    // An error packet ends the session whatever its sequence number or the current state.
    if(type == 'E') {
        error_ = std::string(data.begin(), data.end());
        state_ = State::Failed;
        return;
    }
    // a repeated packet: our answer was lost, send it again
    if(have_last_ && seq == last_seq_ && seq != expected_seq_) {
        send_(last_answer_.data(), last_answer_.size());
        return;
    }
    // Any other out-of-order packet is NAKed with the number wanted, not the number received.
    if(seq != expected_seq_) {
        nak(expected_seq_);
        return;
    }

    std::vector<uint8_t> decoded;
    switch(state_) {
    case State::WaitInit:
        // Before a Send-Init, any other type falls through to the decline at the end.
        if(type != 'S') break;
        {
            // the sender's wishes for what we send: timeout, padding, end of packet, prefix
            if(data.size() > 1) sender_timeout_s_ = unchar(data[1]);
            if(data.size() > 2) sender_npad_ = (uint8_t)unchar(data[2]);
            if(data.size() > 3) sender_padc_ = data[3] ^ 64;
            if(data.size() > 4) sender_eol_ = (uint8_t)unchar(data[4]);
            if(data.size() > 5 && data[5] != ' ') qctl_ = data[5];
            // An EOL of 0 or one equal to the mark falls back to CR.
            if(sender_npad_ > 16) sender_npad_ = 16;
            if(sender_eol_ == 0 || sender_eol_ == kMark) sender_eol_ = kCr;
            // Our fields, in order: longest normal packet 94, time-out 5, no padding, pad
            // character 0, CR as end of packet, '#' as control prefix, 'N' for no eighth-bit
            // prefix, check type '1', no repeat prefix, capability 2 for long packets, no windows,
            // then 9024 written as 94 * 95 + 94.
            const uint8_t params[13] = {
                tochar(kMaxPacket), tochar(5), tochar(0), 0 ^ 64, tochar(kCr), '#', 'N', '1', ' ',
                tochar(2), tochar(0), tochar(kMaxLongPacket / 95), tochar(kMaxLongPacket % 95)};
            // The new padding and EOL already apply to this ACK, because send_packet builds it
            // from them.
            state_ = State::WaitFile;
            ack(seq, params, sizeof(params));
        }
        return;
    case State::WaitFile:
        if(type == 'F') {
            if(!decode(data, &decoded)) break;
            file_name_.assign(decoded.begin(), decoded.end());
            state_ = State::WaitData;
            ack(seq);
            return;
        }
        if(type == 'B') {
            state_ = State::Done;
            ack(seq);
            return;
        }
        break;
    case State::WaitData:
        if(type == 'D') {
            if(!decode(data, &decoded)) {
                // A data field that ends in a lone prefix is NAKed, which uses up one retry.
                nak(seq);
                return;
            }
            for(uint8_t b : decoded) {
                // Bytes past store_limit_ still count in file_size_ but are not kept.
                if(file_size_ < store_limit_) file_.push_back(b);
                file_size_++;
            }
            ack(seq);
            return;
        }
        if(type == 'Z') {
            // "D" in the data field: the sender discards the file
            file_complete_ = !(data.size() == 1 && data[0] == 'D');
            state_ = State::WaitBreak;
            ack(seq);
            return;
        }
        break;
    case State::WaitBreak:
        if(type == 'B') {
            state_ = State::Done;
            ack(seq);
            return;
        }
        if(type == 'F') {
            decline(seq, "Only one file per session");
            return;
        }
        break;
    case State::Done:
    // feed and timeout stop before this point once finished() is true, so these states return
    // without answering.
    case State::Failed:
        return;
    }
    // Any type the current state does not take ends the session with an error packet naming it;
    // this includes a file header that fails to decode.
    decline(seq, std::string("Unsupported packet type ") + (char)type);
}
