// Kermit sender (see kermit.h).

#include "kermit.h"

#include <stdlib.h>
#include <string.h>

#include <core/check.h>
#include <core/log.h>

#define TAG "Kermit"

// Bytes of the Send-Init parameters that this sender needs from the peer's ACK.
#define KERMIT_INIT_PARAMS_SIZE ((int32_t)sizeof(kermit_init_packet_t))
// Index of the capabilities byte in the Send-Init parameters.
#define KERMIT_INIT_CAPAS_INDEX 9
// A capabilities byte with this bit set is followed by another one.
#define KERMIT_CAPAS_CONTINUED 1U

static bool kermit_process_packet(kermit_t* kermit);

uint8_t kermit_checksum(const uint8_t* data, size_t length) {
    uint32_t s = 0;
    for(size_t i = 0; i < length; i++) {
        s += data[i];
    }
    // This is the single-character block check: bits 6 and 7 of the sum are folded into the low
    // six bits. For example, a sum of 200 gives 200 + 3 = 203, and 203 & 63 = 11, which then goes
    // through KERMIT_TOCHAR. The receiver repeats this formula on its running sum at the packet
    // end.
    return KERMIT_TOCHAR((s + ((s >> 6) & 3U)) & 63U);
}

// Packets ------------------------------------------------------------------------

static void kermit_rx_release(kermit_rx_t* rx) {
    // Freeing a nullptr does nothing, so this can run when no packet is held. Clearing data is
    // what lets the next WAIT_LEN allocate.
    free(rx->contents.data);
    rx->contents.data = nullptr;
    rx->contents.sz = 0;
}

// The counter goes up before the return, so the returned number is the one for the packet being
// built: at 63 it returns 63 and wraps the counter to 0.
static uint8_t kermit_next_seq(kermit_t* kermit) {
    uint8_t seq = kermit->seq_counter;
    kermit->seq_counter = (uint8_t)((seq + 1U) % 64U);
    return seq;
}

// Builds mark, length, sequence, type, data, check and end in one heap buffer that the caller must
// free. The length field counts the sequence, type and check bytes along with the data, so an
// empty packet carries KERMIT_TOCHAR(3). The check covers everything after the mark up to the
// data's end.
static kermit_packet_t kermit_create_packet(
    kermit_t* kermit,
    kermit_packet_type_t type,
    const uint8_t* data,
    size_t length) {
    kivo_check(length <= kermit->max_packet_length);
    kermit_packet_t packet;
    packet.sz = (int32_t)(sizeof(kermit_packet_header_t) + length + sizeof(kermit_packet_footer_t));
    packet.data = (uint8_t*)malloc((size_t)packet.sz);

    kermit_packet_header_t* header = (kermit_packet_header_t*)packet.data;
    header->mark = KERMIT_MARK;
    header->length = KERMIT_TOCHAR(length + 3U);
    header->seq = KERMIT_TOCHAR(kermit_next_seq(kermit));
    header->type = (uint8_t)type;
    if(length) {
        memcpy(packet.data + sizeof(*header), data, length);
    }

    kermit_packet_footer_t* footer =
        (kermit_packet_footer_t*)(packet.data + sizeof(*header) + length);
    footer->checksum = kermit_checksum(packet.data + 1, sizeof(*header) - 1 + length);
    footer->end = KERMIT_END;
    return packet;
}

// A blank length field marks an extended packet. The real length is split base 95: 200 data bytes
// plus the check make 201 = 2 × 95 + 11, giving length1 KERMIT_TOCHAR(2) and length2
// KERMIT_TOCHAR(11).
static kermit_packet_t kermit_create_ext_packet(
    kermit_t* kermit,
    kermit_packet_type_t type,
    const uint8_t* data,
    size_t length) {
    // the length field counts the block check too
    kivo_check(length + 1U <= kermit->max_ext_packet_length);
    kermit_packet_t packet;
    packet.sz =
        (int32_t)(sizeof(kermit_packet_ext_header_t) + length + sizeof(kermit_packet_footer_t));
    packet.data = (uint8_t*)malloc((size_t)packet.sz);

    kermit_packet_ext_header_t* header = (kermit_packet_ext_header_t*)packet.data;
    header->mark = KERMIT_MARK;
    header->blank = KERMIT_TOCHAR(0);
    header->seq = KERMIT_TOCHAR(kermit_next_seq(kermit));
    header->type = (uint8_t)type;
    header->length1 = KERMIT_TOCHAR((length + 1U) / 95U);
    header->length2 = KERMIT_TOCHAR((length + 1U) % 95U);
    // The header check covers the five bytes from blank through length2; the footer check again
    // covers all bytes after the mark.
    header->header_checksum = kermit_checksum(&header->blank, 5);
    if(length) {
        memcpy(packet.data + sizeof(*header), data, length);
    }

    kermit_packet_footer_t* footer =
        (kermit_packet_footer_t*)(packet.data + sizeof(*header) + length);
    footer->checksum = kermit_checksum(packet.data + 1, sizeof(*header) - 1 + length);
    footer->end = KERMIT_END;
    return packet;
}

// Sends the packet and frees it; true when every byte went out.
static bool kermit_tx_and_release_packet(kermit_t* kermit, kermit_packet_t* packet) {
    // The packet is freed whether or not the send was complete.
    int32_t sent = kermit->io->comms_send(kermit->io_context, packet->data, (size_t)packet->sz);
    bool ok = sent == packet->sz;
    free(packet->data);
    packet->data = nullptr;
    packet->sz = 0;
    return ok;
}

static bool kermit_send_packet(
    kermit_t* kermit,
    kermit_packet_type_t type,
    const uint8_t* data,
    size_t length) {
    kermit_packet_t packet = kermit_create_packet(kermit, type, data, length);
    return kermit_tx_and_release_packet(kermit, &packet);
}

static bool kermit_encode_file_header_packet(kermit_t* kermit) {
    // The file name goes in a normal packet, so it must fit in max_packet_length or the check in
    // kermit_create_packet stops.
    return kermit_send_packet(
        kermit, KERMIT_PACKET_TYPE_FILE, (const uint8_t*)KERMIT_FILE_NAME, strlen(KERMIT_FILE_NAME));
}

// Control characters (C0, C1, DEL) go out as '#' and the byte XOR 64, the
// prefix itself doubled; every other byte as it is.
static size_t kermit_encode_data(const uint8_t* input, size_t length, uint8_t* output) {
    size_t out = 0;
    for(size_t i = 0; i < length; i++) {
        uint8_t b = input[i];
        if((b & 0x60U) == 0 || b == 0x7FU) {
            output[out++] = KERMIT_QCTL;
            output[out++] = KERMIT_CTL(b);
        } else if(b == KERMIT_QCTL) {
            output[out++] = KERMIT_QCTL;
            output[out++] = KERMIT_QCTL;
        } else {
            output[out++] = b;
        }
    }
    return out;
}

static bool kermit_encode_file_data_packet(kermit_t* kermit) {
    kivo_check(kermit->file_transfer_state == KERMIT_FILE_TRANSFER_STATE_SEND_FILE_DATA);
    kivo_check(kermit->max_ext_packet_length >= 3);

    // Every byte may need a prefix, and the length field counts the block
    // check: 2 x chunk + 1 must stay within the peer's longest packet (with
    // 9024, 4511 bytes; 4512 of them could become a length of 9025, which
    // the field cannot carry).
    size_t chunk = (kermit->max_ext_packet_length - 1U) / 2U;
    uint8_t* raw = (uint8_t*)malloc(chunk);
    // A short read only gives a smaller packet; a count of 0 means the end of the file.
    int32_t read = kermit->io->src_file_read(kermit->io_context, raw, chunk);
    if(read < 0) {
        kivo_log_print_format(KivoLogLevelError, TAG, "File read error: %ld", (long)read);
        free(raw);
        return false;
    }
    if(read == 0) {
        free(raw);
        kivo_log_print_format(KivoLogLevelInfo, TAG, "EOF packet");
        // The state changes before the Z packet goes out, so the peer's ACK to it is routed to
        // sending the break.
        kermit->file_transfer_state = KERMIT_FILE_TRANSFER_STATE_SEND_FILE_EOF;
        return kermit_send_packet(kermit, KERMIT_PACKET_TYPE_EOF, nullptr, 0);
    }

    // at most twice the input: always fits one extended packet
    uint8_t* encoded = (uint8_t*)malloc((size_t)read * 2U);
    size_t length = kermit_encode_data(raw, (size_t)read, encoded);
    free(raw);
    // The encoded length is at most 2 × chunk, which is at most max_ext_packet_length − 1, so the
    // check in kermit_create_ext_packet holds. With 9024 it is 9022 + 1 = 9023.
    kermit_packet_t packet = kermit_create_ext_packet(kermit, KERMIT_PACKET_TYPE_DATA, encoded, length);
    free(encoded);
    return kermit_tx_and_release_packet(kermit, &packet);
}

// Session parameters -------------------------------------------------------------

// The peer's answer to the S packet: its longest normal and extended packets.
// Peers may send more fields than this sender asks about (they are ignored)
// and more than one capabilities byte (each one with bit 0 set is followed by
// another).
static bool kermit_parse_session_params(kermit_t* kermit) {
    const uint8_t* data = kermit->rx.contents.data;
    int32_t size = kermit->rx.contents.sz;
    // data[0] is the peer's longest normal packet, and the capabilities start at index 9.
    if(size < KERMIT_INIT_PARAMS_SIZE) {
        kivo_log_print_format(KivoLogLevelError, TAG, "Invalid ACK packet size: %ld", (long)size);
        return false;
    }

    int32_t capas_index = KERMIT_INIT_CAPAS_INDEX;
    uint8_t capas = KERMIT_UNCHAR(data[capas_index]);
    int32_t last_capas = capas_index;
    // The scan stops at the last byte present, so a final continued bit cannot carry the index
    // past the data.
    while((KERMIT_UNCHAR(data[last_capas]) & KERMIT_CAPAS_CONTINUED) && last_capas + 1 < size) {
        last_capas++;
    }
    // wslots, maxlx1 and maxlx2 follow the last capabilities byte
    int32_t maxlx1 = last_capas + 2;
    // With one capabilities byte at 9, wslots is 10, maxlx1 is 11 and maxlx2 is 12, so at least 13
    // bytes are needed.
    if(maxlx1 + 1 >= size) {
        kivo_log_print_format(KivoLogLevelError, TAG, "Invalid ACK packet size: %ld", (long)size);
        return false;
    }
    // Only the first capabilities byte is checked for long-packet support.
    if(!(capas & KERMIT_CAPAS_LONG_PACKETS)) {
        kivo_log_print_format(KivoLogLevelError, TAG, "Peer does not take long packets");
        return false;
    }

    uint32_t max_packet_length = KERMIT_UNCHAR(data[0]);
    uint32_t max_ext_packet_length =
        (uint32_t)KERMIT_UNCHAR(data[maxlx1]) * 95U + KERMIT_UNCHAR(data[maxlx1 + 1]);
    // our own limits: what the length fields can carry
    if(max_packet_length > KERMIT_DEFAULT_MAX_PACKET_LENGTH) {
        max_packet_length = KERMIT_DEFAULT_MAX_PACKET_LENGTH;
    }
    if(max_ext_packet_length > KERMIT_DEFAULT_MAX_EXT_PACKET_LENGTH) {
        max_ext_packet_length = KERMIT_DEFAULT_MAX_EXT_PACKET_LENGTH;
    }
    if(max_packet_length < 10 || max_ext_packet_length < 3) {
        kivo_log_print_format(
            KivoLogLevelError,
            TAG,
            "Invalid max len: %lu, max ext len: %lu",
            (unsigned long)max_packet_length,
            (unsigned long)max_ext_packet_length);
        return false;
    }
    kermit->max_packet_length = max_packet_length;
    kermit->max_ext_packet_length = max_ext_packet_length;
    kivo_log_print_format(
        KivoLogLevelInfo,
        TAG,
        "Established max len: %ld, max ext len: %ld",
        (long)kermit->max_packet_length,
        (long)kermit->max_ext_packet_length);
    return true;
}

// Received packets ---------------------------------------------------------------

static bool kermit_process_ack(kermit_t* kermit) {
    switch(kermit->file_transfer_state) {
    case KERMIT_FILE_TRANSFER_STATE_SYNC_PARAMS: {
        // The state moves on and the file header goes out even when parsing fails; the result is
        // then false. The order is S, F, several D, Z, then B, each sent on the ACK to the one
        // before.
        kermit->file_transfer_state = KERMIT_FILE_TRANSFER_STATE_SEND_FILE_DATA;
        bool params_ok = kermit_parse_session_params(kermit);
        bool sent = kermit_encode_file_header_packet(kermit);
        return params_ok && sent;
    }
    case KERMIT_FILE_TRANSFER_STATE_SEND_FILE_DATA:
        return kermit_encode_file_data_packet(kermit);
    case KERMIT_FILE_TRANSFER_STATE_SEND_FILE_EOF:
        kermit->file_transfer_state = KERMIT_FILE_TRANSFER_STATE_SEND_BREAK;
        return kermit_send_packet(kermit, KERMIT_PACKET_TYPE_BREAK, nullptr, 0);
    case KERMIT_FILE_TRANSFER_STATE_SEND_BREAK:
        kermit->file_transfer_state = KERMIT_FILE_TRANSFER_STATE_DONE;
        kivo_log_print_format(KivoLogLevelInfo, TAG, "File transfer done");
        return true;
    default:
        kivo_log_print_format(
            KivoLogLevelError, TAG, "Invalid state for ACK packet: %d", (int)kermit->file_transfer_state);
        return false;
    }
}

static bool kermit_process_packet(kermit_t* kermit) {
    kermit_rx_t* rx = &kermit->rx;
    // it must answer the last packet sent
    if((uint8_t)((rx->seq + 1U) % 64U) != kermit->seq_counter) {
        kivo_log_print_format(KivoLogLevelError, TAG, "Broken sequencing");
        return false;
    }
    switch(rx->type) {
    case KERMIT_PACKET_TYPE_NAK:
        kivo_log_print_format(KivoLogLevelError, TAG, "NAK received");
        return false;
    case KERMIT_PACKET_TYPE_ACK:
        return kermit_process_ack(kermit);
    default:
        kivo_log_print_format(
            KivoLogLevelError, TAG, "Unsupported packet type: '%c' (%02xh)", rx->type, rx->type);
        return false;
    }
}

static bool kermit_rx_fail(kermit_rx_t* rx) {
    // No state leads out of ERROR; only kermit_reset_state puts the parser back to waiting for a
    // mark.
    rx->state = KERMIT_PACKET_STATE_ERROR;
    return false;
}

// Parses normal-format replies one byte at a time; each byte moves the state forward, and any
// false stops the caller's feed.
static bool kermit_feed_byte(kermit_t* kermit, uint8_t c) {
    kermit_rx_t* rx = &kermit->rx;
    switch(rx->state) {
    case KERMIT_PACKET_STATE_WAIT_MARK:
        // Bytes before a mark are skipped as line noise.
        if(c == KERMIT_MARK) {
            rx->state = KERMIT_PACKET_STATE_WAIT_LEN;
        }
        return true;
    case KERMIT_PACKET_STATE_WAIT_LEN: {
        uint8_t n = KERMIT_UNCHAR(c);
        if(n > kermit->max_packet_length) {
            kivo_log_print_format(
                KivoLogLevelError,
                TAG,
                "Invalid packet length: %u > %lu",
                (unsigned)n,
                (unsigned long)kermit->max_packet_length);
            return kermit_rx_fail(rx);
        }
        if(rx->contents.data) {
            kivo_log_print_format(KivoLogLevelError, TAG, "Packet already allocated but not processed");
            return kermit_rx_fail(rx);
        }
        if(n <= 2) {
            kivo_log_print_format(KivoLogLevelError, TAG, "Invalid packet length: %u < 3", (unsigned)n);
            return kermit_rx_fail(rx);
        }
        // The length counts sequence, type and check, so n − 3 data bytes follow. A plain ACK has
        // n = 3 and goes straight from the type to the check. The 1-byte allocation for an empty
        // packet keeps data non-null, which marks a packet in progress.
        rx->len = n - 3U;
        rx->contents.sz = 0;
        rx->contents.data = (uint8_t*)malloc(rx->len ? rx->len : 1U);
        // The running sum starts with the raw length character, since the check covers the length,
        // sequence, type and data as sent.
        rx->sum = c;
        rx->state = KERMIT_PACKET_STATE_WAIT_SEQ;
        return true;
    }
    case KERMIT_PACKET_STATE_WAIT_SEQ:
        rx->seq = KERMIT_UNCHAR(c);
        rx->sum += c;
        rx->state = KERMIT_PACKET_STATE_WAIT_TYPE;
        return true;
    case KERMIT_PACKET_STATE_WAIT_TYPE:
        rx->type = c;
        rx->sum += c;
        rx->state = rx->len ? KERMIT_PACKET_STATE_WAIT_CONTENTS : KERMIT_PACKET_STATE_WAIT_CHECKSUM;
        return true;
    case KERMIT_PACKET_STATE_WAIT_CONTENTS:
        if(c == KERMIT_END) {
            // the packet was cut short: the next byte fails
            rx->state = KERMIT_PACKET_STATE_ERROR;
            return true;
        }
        // Data is stored as received, prefixes included; nothing is decoded.
        rx->contents.data[rx->contents.sz++] = c;
        rx->sum += c;
        if(--rx->len == 0) {
            rx->state = KERMIT_PACKET_STATE_WAIT_CHECKSUM;
        }
        return true;
    case KERMIT_PACKET_STATE_WAIT_CHECKSUM:
        rx->checksum = KERMIT_UNCHAR(c);
        rx->state = KERMIT_PACKET_STATE_WAIT_END;
        return true;
    case KERMIT_PACKET_STATE_WAIT_END: {
        if(c != KERMIT_END) {
            kivo_log_print_format(KivoLogLevelError, TAG, "Invalid end of packet");
            return kermit_rx_fail(rx);
        }
        // a damaged packet is not acted on
        uint32_t s = rx->sum;
        // Same folding as kermit_checksum, but without KERMIT_TOCHAR, because the received check
        // was already passed through KERMIT_UNCHAR.
        uint8_t expected = (uint8_t)((s + ((s >> 6) & 3U)) & 63U);
        bool ok;
        if(rx->checksum != expected) {
            kivo_log_print_format(
                KivoLogLevelError,
                TAG,
                "Invalid block check: %02x, expected %02x",
                rx->checksum,
                expected);
            ok = false;
        } else {
            ok = kermit_process_packet(kermit);
        }
        // The buffer is released and the parser returns to WAIT_MARK whether the packet was good
        // or bad.
        kermit_rx_release(rx);
        rx->state = KERMIT_PACKET_STATE_WAIT_MARK;
        return ok;
    }
    case KERMIT_PACKET_STATE_ERROR:
        // ERROR logs its own line and then the generic one from default.
        kivo_log_print_format(KivoLogLevelError, TAG, "Error state");
        /* fall through */
    default:
        kivo_log_print_format(KivoLogLevelError, TAG, "Invalid state: %d", (int)rx->state);
        return false;
    }
}

// Interface ----------------------------------------------------------------------

kermit_t* kermit_alloc(const kermit_io_t* io, void* context) {
    kivo_check(io);
    // The caller owns the returned object and frees it with kermit_free.
    kermit_t* kermit = (kermit_t*)malloc(sizeof(kermit_t));
    kermit->io = io;
    kermit->io_context = context;
    kermit_reset_state(kermit);
    return kermit;
}

void kermit_free(kermit_t* kermit) {
    kivo_check(kermit);
    // This also frees a partly received packet.
    kermit_rx_release(&kermit->rx);
    free(kermit);
}

void kermit_reset_state(kermit_t* kermit) {
    kivo_check(kermit);
    // The sequence restarts at 0 and the default limits apply again until the next ACK to an S
    // packet narrows them. The IDLE state is what lets kermit_start run again.
    kermit->seq_counter = 0;
    kermit->max_packet_length = KERMIT_DEFAULT_MAX_PACKET_LENGTH;
    kermit->max_ext_packet_length = KERMIT_DEFAULT_MAX_EXT_PACKET_LENGTH;
    kermit_rx_release(&kermit->rx);
    kermit->rx.state = KERMIT_PACKET_STATE_WAIT_MARK;
    kermit->rx.len = 0;
    kermit->file_transfer_state = KERMIT_FILE_TRANSFER_STATE_IDLE;
}

bool kermit_start(kermit_t* kermit, uint8_t timeout_seconds) {
    kivo_check(kermit);
    kivo_check(kermit->file_transfer_state == KERMIT_FILE_TRANSFER_STATE_IDLE);
    // The state is set before sending, so the peer's ACK is routed to parameter parsing.
    kermit->file_transfer_state = KERMIT_FILE_TRANSFER_STATE_SYNC_PARAMS;

    kermit_init_packet_t init;
    init.maxl = KERMIT_TOCHAR(kermit->max_packet_length);
    init.timo = KERMIT_TOCHAR(timeout_seconds);
    init.npad = KERMIT_TOCHAR(0);
    init.padc = KERMIT_CTL(0);
    init.eol = KERMIT_TOCHAR(KERMIT_END);
    init.qctl = KERMIT_QCTL;
    // No eighth-bit prefixing and no repeat counts, matching kermit_encode_data; block check type
    // '1' is the single-character check used here.
    init.ebq = 'N';
    init.bct = '1';
    init.rpt = ' ';
    init.capas = KERMIT_TOCHAR(KERMIT_CAPAS_LONG_PACKETS);
    init.wslots = KERMIT_TOCHAR(0);
    // Our longest extended packet is split base 95, the same way the peer's is read back.
    init.maxlx1 = KERMIT_TOCHAR(kermit->max_ext_packet_length / 95U);
    init.maxlx2 = KERMIT_TOCHAR(kermit->max_ext_packet_length % 95U);
    // The parameters are sent as the data of a normal packet, so the struct must fit in
    // max_packet_length.
    return kermit_send_packet(kermit, KERMIT_PACKET_TYPE_INIT, (const uint8_t*)&init, sizeof(init));
}

bool kermit_feed_serial_data(kermit_t* kermit, const uint8_t* data, size_t length) {
    kivo_check(kermit);
    kivo_check(length != 0);
    for(size_t i = 0; i < length; i++) {
        // The rest of the buffer is dropped at the first failure. Once the parser is in ERROR,
        // every later call fails until kermit_reset_state.
        if(!kermit_feed_byte(kermit, data[i])) {
            return false;
        }
    }
    return true;
}

bool kermit_is_active(const kermit_t* kermit) {
    kivo_check(kermit);
    // This is true for IDLE and after any failure too, so it only tells whether the break was
    // acknowledged.
    return kermit->file_transfer_state != KERMIT_FILE_TRANSFER_STATE_DONE;
}
