#pragma once

// Kermit sender: sends one file under a fixed name, one packet at a time
// (no sliding windows), with type-1 block checks, control-character
// prefixing, no eighth-bit prefixing, no repeat compression, and long
// ("extended") packets for file data. It owns neither the line nor the file:
// bytes are read and sent through the kermit_io_t callbacks, and the sender
// is driven by the peer's bytes (kermit_feed_serial_data). Single-threaded,
// transport-agnostic; no retransmissions or timeouts (the owner watches for a
// silent peer).

#include <stddef.h>
#include <stdint.h>

#include <core/base.h>

// Character encodings of the protocol.
#define KERMIT_TOCHAR(x) ((uint8_t)((x) + 32))
#define KERMIT_UNCHAR(c) ((uint8_t)((c) - 32))
#define KERMIT_CTL(c)    ((uint8_t)((c) ^ 64))

#define KERMIT_MARK 0x01 // SOH, starts every packet
#define KERMIT_END  0x0D // CR, ends every packet
#define KERMIT_QCTL '#' // control prefix

// Defaults before the peer's parameters are known.
#define KERMIT_DEFAULT_MAX_PACKET_LENGTH     94U
#define KERMIT_DEFAULT_MAX_EXT_PACKET_LENGTH 9024U

// The name the file is sent under.
#define KERMIT_FILE_NAME "FIRMWA.RPS"

typedef enum {
    KERMIT_PACKET_TYPE_INIT = 'S',
    KERMIT_PACKET_TYPE_FILE = 'F',
    KERMIT_PACKET_TYPE_DATA = 'D',
    KERMIT_PACKET_TYPE_EOF = 'Z',
    KERMIT_PACKET_TYPE_BREAK = 'B',
    KERMIT_PACKET_TYPE_ACK = 'Y',
    KERMIT_PACKET_TYPE_NAK = 'N',
} kermit_packet_type_t;

typedef enum {
    KERMIT_PACKET_STATE_ERROR = 0,
    KERMIT_PACKET_STATE_WAIT_MARK = 1,
    KERMIT_PACKET_STATE_WAIT_LEN = 2,
    KERMIT_PACKET_STATE_WAIT_SEQ = 3,
    KERMIT_PACKET_STATE_WAIT_TYPE = 4,
    KERMIT_PACKET_STATE_WAIT_CONTENTS = 5,
    KERMIT_PACKET_STATE_WAIT_CHECKSUM = 6,
    KERMIT_PACKET_STATE_WAIT_END = 7,
} kermit_packet_state_t;

typedef enum {
    KERMIT_FILE_TRANSFER_STATE_IDLE = 0,
    KERMIT_FILE_TRANSFER_STATE_SYNC_PARAMS = 1,
    KERMIT_FILE_TRANSFER_STATE_SEND_FILE_NAME = 2, // defined, never entered
    KERMIT_FILE_TRANSFER_STATE_SEND_FILE_DATA = 3,
    KERMIT_FILE_TRANSFER_STATE_SEND_FILE_EOF = 4,
    KERMIT_FILE_TRANSFER_STATE_SEND_BREAK = 5,
    KERMIT_FILE_TRANSFER_STATE_DONE = 6,
} kermit_file_transfer_state_t;

// Normal packet: header, 0..max_packet_length data bytes, footer.
typedef struct KIVO_PACKED {
    uint8_t mark; // KERMIT_MARK
    uint8_t length; // tochar(data length + 3)
    uint8_t seq; // tochar(sequence number, 0..63)
    uint8_t type; // kermit_packet_type_t
} kermit_packet_header_t;
static_assert(sizeof(kermit_packet_header_t) == 4, "kermit_packet_header_t");

// Extended packet: header, data bytes, footer; the length field (data and
// block check) is at most max_ext_packet_length.
typedef struct KIVO_PACKED {
    uint8_t mark; // KERMIT_MARK
    uint8_t blank; // tochar(0): marks an extended packet
    uint8_t seq; // tochar(sequence number)
    uint8_t type; // kermit_packet_type_t
    uint8_t length1; // tochar((data length + 1) / 95)
    uint8_t length2; // tochar((data length + 1) mod 95)
    uint8_t header_checksum; // block check over blank .. length2
} kermit_packet_ext_header_t;
static_assert(sizeof(kermit_packet_ext_header_t) == 7, "kermit_packet_ext_header_t");

typedef struct KIVO_PACKED {
    uint8_t checksum; // block check over everything after the mark
    uint8_t end; // KERMIT_END
} kermit_packet_footer_t;
static_assert(sizeof(kermit_packet_footer_t) == 2, "kermit_packet_footer_t");

// The Send-Init parameters: the 13 data bytes of the S packet (and of its ACK).
typedef struct KIVO_PACKED {
    uint8_t maxl; // tochar(longest normal packet)
    uint8_t timo; // tochar(seconds before the peer should time out)
    uint8_t npad; // tochar(padding characters): 0
    uint8_t padc; // ctl(padding character)
    uint8_t eol; // tochar(end-of-packet character): CR
    uint8_t qctl; // control prefix: '#'
    uint8_t ebq; // eighth-bit prefix: 'N', none
    uint8_t bct; // block check type: '1'
    uint8_t rpt; // repeat prefix: ' ', none
    uint8_t capas; // tochar(capabilities): long packets
    uint8_t wslots; // tochar(window slots): 0
    uint8_t maxlx1; // tochar(longest extended packet / 95)
    uint8_t maxlx2; // tochar(longest extended packet mod 95)
} kermit_init_packet_t;
static_assert(sizeof(kermit_init_packet_t) == 13, "kermit_init_packet_t");

#define KERMIT_CAPAS_LONG_PACKETS 2U

typedef struct {
    // Reads up to `length` file bytes; 0 at end of file.
    int32_t (*src_file_read)(void* context, uint8_t* buffer, size_t length);
    // Sends bytes to the peer; the count sent.
    int32_t (*comms_send)(void* context, const uint8_t* buffer, size_t length);
} kermit_io_t;

typedef struct {
    uint8_t* data; // owned
    int32_t sz; // length
} kermit_packet_t;

typedef struct {
    kermit_packet_t contents; // data field of the packet being received
    uint8_t type; // its type
    kermit_packet_state_t state;
    uint8_t seq; // its sequence number
    uint32_t len; // data bytes still expected
    uint8_t checksum; // its block check as received (unchar)
    uint32_t sum; // running sum of the bytes the block check covers
} kermit_rx_t;

typedef struct {
    uint32_t max_packet_length;
    uint32_t max_ext_packet_length; // longest length field of an extended packet (data + check)
    uint8_t seq_counter; // sequence number of the next packet to send
    const kermit_io_t* io;
    void* io_context;
    kermit_rx_t rx;
    kermit_file_transfer_state_t file_transfer_state;
} kermit_t;

// A null io is a fatal check. The sender starts reset.
kermit_t* kermit_alloc(const kermit_io_t* io, void* context);
void kermit_free(kermit_t* kermit);

// Sequence 0, default lengths, any half-received packet dropped, receiver
// waiting for a mark, transfer idle.
void kermit_reset_state(kermit_t* kermit);

// Sends the S packet (the transfer must be idle); true when all of it was sent.
bool kermit_start(kermit_t* kermit, uint8_t timeout_seconds);

// Feeds the peer's bytes, one by one; stops at the first that fails.
// `length` 0 is a fatal check.
bool kermit_feed_serial_data(kermit_t* kermit, const uint8_t* data, size_t length);

// Not yet done.
bool kermit_is_active(const kermit_t* kermit);

// Type-1 block check over `length` bytes.
uint8_t kermit_checksum(const uint8_t* data, size_t length);
