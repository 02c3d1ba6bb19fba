/*
 * Decompresses a stream pulled through a read callback, using either heatshrink or zlib's inflate
 * behind one table of five functions that the public front functions dispatch through. Both
 * decoders share one input buffer of compressed bytes. Heatshrink fills that buffer from the
 * callback, sinks it into the decoder and polls decoded output. Gzip lets zlib consume the buffer
 * through next_in and avail_in. Seeking only goes forward, by decoding into a scratch buffer and
 * discarding it. A reset restarts the decoder, and the caller must rewind its own input before the
 * next read.
 */
#include "compress.h"

#include <core/check.h>
#include <core/log.h>
#include <heatshrink_decoder.h>
#include <zlib.h>

#define TAG "Compress"

// Size of the gzip input buffer: each callback read asks for up to 8192 compressed bytes.
#define COMPRESS_GZIP_INPUT_BUFFER 8192u
// Gzip seeks decode in pieces of at most 1024 bytes into a scratch buffer that is then thrown
// away.
#define COMPRESS_GZIP_SEEK_PIECE 1024u
// inflate with a 32 KiB window that requires the gzip wrapper
#define COMPRESS_GZIP_WINDOW_BITS (15 + 16)

// 4 magic bytes plus one byte each for version, window and look-ahead make 7; the packed attribute
// keeps the compiler from adding padding.
static_assert(sizeof(HeatshrinkStreamHeader) == 7, "heatshrink container header is 7 bytes");

// Each compression type supplies these five functions, and the compress_stream_decoder_* front
// functions only forward to them.
typedef struct {
    void (*free)(CompressStreamDecoder* decoder);
    int32_t (*read)(CompressStreamDecoder* decoder, uint8_t* out, size_t size);
    bool (*seek)(CompressStreamDecoder* decoder, size_t position);
    size_t (*tell)(CompressStreamDecoder* decoder);
    bool (*reset)(CompressStreamDecoder* decoder);
} CompressStreamDecoderOps;

// One record serves both types; only the fields of the chosen type are set by
// compress_stream_decoder_alloc.
struct CompressStreamDecoder {
    const CompressStreamDecoderOps* ops;
    // heatshrink
    heatshrink_decoder* hs_decoder;
    size_t stream_position; // decompressed bytes delivered
    bool input_ended; // the read callback gave its last byte
    // gzip
    z_stream gz_stream;
    bool is_eof; // the read callback reported the end
    bool stream_end; // inflate saw the end of the gzip member (its trailer checked)
    // compressed input
    size_t decode_buffer_size;
    // Fill level: the waiting bytes always sit at the start of decode_buffer. Only heatshrink uses
    // it; gzip tracks its input through gz_stream.next_in and avail_in.
    size_t decode_buffer_position; // bytes waiting in decode_buffer
    uint8_t* decode_buffer;
    CompressIoCallback read_cb;
    void* read_context;
};

// Heatshrink -------------------------------------------------------------------------------

// Tops up the input buffer; false when the callback failed.
static bool hs_fill_input(CompressStreamDecoder* decoder) {
    // Room is the free tail after the waiting bytes.
    size_t room = decoder->decode_buffer_size - decoder->decode_buffer_position;
    // A full buffer is not a failure: the caller still sinks what is waiting. Once the input has
    // ended, the callback is not called again.
    if(decoder->input_ended || room == 0) return true;
    int32_t read = decoder->read_cb(
        decoder->read_context, decoder->decode_buffer + decoder->decode_buffer_position, room);
    if(read < 0) return false;
    // A zero read marks the end of input, and later fills do nothing until hs_reset clears the
    // flag.
    if(read == 0) {
        decoder->input_ended = true;
    } else {
        // The callback must never report more bytes than it was offered.
        kivo_check((size_t)read <= room);
        decoder->decode_buffer_position += (size_t)read;
    }
    return true;
}

// Hands waiting input to the decoder; returns the bytes it took.
static size_t hs_sink_input(CompressStreamDecoder* decoder) {
    size_t sunk = 0;
    // Nothing waiting, so there is nothing to sink.
    if(decoder->decode_buffer_position == 0) return 0;
    // The decoder may take only part of the waiting bytes when its own input buffer is full;
    // `sunk` says how many it took.
    HSD_sink_res result = heatshrink_decoder_sink(
        decoder->hs_decoder, decoder->decode_buffer, decoder->decode_buffer_position, &sunk);
    kivo_assert(result >= 0);
    if(sunk) {
        // Moves the bytes it did not take to the front so the next fill appends after them.
        // Example: 100 waiting and 60 sunk leaves 40 at the start and a position of 40.
        memmove(decoder->decode_buffer, decoder->decode_buffer + sunk, decoder->decode_buffer_position - sunk);
        decoder->decode_buffer_position -= sunk;
    }
    return sunk;
}

// Alternates polling decoded output with filling and sinking more input until `size` bytes are
// out. It never returns a short count: it gives exactly `size` or -1.
static int32_t hs_read(CompressStreamDecoder* decoder, uint8_t* out, size_t size) {
    size_t produced = 0;
    while(produced < size) {
        size_t polled = 0;
        HSD_poll_res poll = heatshrink_decoder_poll(decoder->hs_decoder, out + produced, size - produced, &polled);
        if(poll < 0) return -1;
        produced += polled;
        if(produced == size) break;

        // Snapshot so the step below can tell whether this round changed anything.
        size_t waiting_before = decoder->decode_buffer_position;
        bool ended_before = decoder->input_ended;
        if(!hs_fill_input(decoder)) return -1;
        size_t sunk = hs_sink_input(decoder);

        // nothing more can come: the input ended and all of it is decoded
        bool progress = polled || sunk || decoder->decode_buffer_position != waiting_before ||
                        decoder->input_ended != ended_before;
        // Stalled with all input consumed: finish decides whether output is still buffered.
        // HSDR_FINISH_DONE means the stream ended before `size` bytes. Example: 10 bytes left and
        // 16 asked leaves 10 bytes in `out`, but -1 is returned and stream_position does not move.
        if(!progress && decoder->input_ended && decoder->decode_buffer_position == 0) {
            if(heatshrink_decoder_finish(decoder->hs_decoder) == HSDR_FINISH_DONE) return -1;
            // finish says more output waits: one more poll must deliver some
            polled = 0;
            poll = heatshrink_decoder_poll(decoder->hs_decoder, out + produced, size - produced, &polled);
            if(poll < 0 || polled == 0) return -1;
            produced += polled;
        } else if(!progress) {
            return -1;
        }
    }
    // The position only advances after a full read, so it counts whole successful reads.
    decoder->stream_position += size;
    return (int32_t)size;
}

static size_t hs_tell(CompressStreamDecoder* decoder) {
    return decoder->stream_position;
}

// Forward only. It decodes and discards in pieces no larger than the input buffer. Example: at 0
// with a 256-byte buffer, a seek to 700 reads 256, 256, then 188.
static bool hs_seek(CompressStreamDecoder* decoder, size_t position) {
    kivo_check(position >= decoder->stream_position);
    if(position == decoder->stream_position) return true;
    uint8_t* scrap = (uint8_t*)malloc(decoder->decode_buffer_size);
    bool ok = true;
    while(ok && decoder->stream_position < position) {
        size_t piece = position - decoder->stream_position;
        if(piece > decoder->decode_buffer_size) piece = decoder->decode_buffer_size;
        // Any failed piece stops the loop with false, and stream_position stays at the end of the
        // last full piece.
        ok = hs_read(decoder, scrap, piece) == (int32_t)piece;
    }
    free(scrap);
    return ok;
}

// Drops the waiting input and clears the end flag, so the next read calls the callback again from
// wherever the caller has put its input.
static bool hs_reset(CompressStreamDecoder* decoder) {
    heatshrink_decoder_reset(decoder->hs_decoder);
    decoder->stream_position = 0;
    decoder->decode_buffer_position = 0;
    decoder->input_ended = false;
    return true;
}

// Only releases the heatshrink decoder; compress_stream_decoder_free frees the buffer and the
// record.
static void hs_free(CompressStreamDecoder* decoder) {
    heatshrink_decoder_free(decoder->hs_decoder);
}

// A positional initializer: the order must match the fields of CompressStreamDecoderOps.
static const CompressStreamDecoderOps hs_ops = {hs_free, hs_read, hs_seek, hs_tell, hs_reset};

// Gzip -------------------------------------------------------------------------------------

// zlib's allocations go to the runtime heap.
static voidpf gz_alloc(voidpf opaque, uInt items, uInt size) {
    (void)opaque;
    // calloc multiplies items by size and hands zlib zeroed memory.
    return calloc(items, size);
}

static void gz_free_block(voidpf opaque, voidpf address) {
    (void)opaque;
    free(address);
}

// next_in points at the buffer with avail_in 0, so the first gz_read fetches input before it
// inflates. inflateInit2_ with the version and struct size is what zlib's inflateInit2 macro
// expands to.
static int gz_inflate_init(CompressStreamDecoder* decoder) {
    decoder->gz_stream.zalloc = gz_alloc;
    decoder->gz_stream.zfree = gz_free_block;
    decoder->gz_stream.opaque = nullptr;
    decoder->gz_stream.next_in = decoder->decode_buffer;
    decoder->gz_stream.avail_in = 0;
    return inflateInit2_(&decoder->gz_stream, COMPRESS_GZIP_WINDOW_BITS, zlibVersion(), (int)sizeof(z_stream));
}

// Points zlib's output at `out` and loops: it refills the input when it runs dry, then inflates
// until the output is full, the member ends, or inflate can make no more progress.
static int32_t gz_read(CompressStreamDecoder* decoder, uint8_t* out, size_t size) {
    z_stream* stream = &decoder->gz_stream;
    stream->next_out = out;
    stream->avail_out = (uInt)size;
    while(stream->avail_out > 0) {
        // Refills only when zlib has used every input byte and the callback has not yet reported
        // the end.
        if(stream->avail_in == 0 && !decoder->is_eof) {
            int32_t read = decoder->read_cb(decoder->read_context, decoder->decode_buffer, decoder->decode_buffer_size);
            if(read < 0) {
                KIVO_LOG_E(TAG, "gz_read: read_cb failed with %ld", (long)read);
                return -1;
            }
            kivo_check((size_t)read <= decoder->decode_buffer_size);
            // A zero read marks the end; next_in is still reset, with avail_in 0.
            if(read == 0) decoder->is_eof = true;
            stream->next_in = decoder->decode_buffer;
            stream->avail_in = (uInt)read;
        }
        int result = inflate(stream, Z_NO_FLUSH);
        // Latched so the truncation check below can tell a finished member from cut-off input, on
        // this call and on later ones.
        if(result == Z_STREAM_END) decoder->stream_end = true;
        // Z_BUF_ERROR only means inflate could not move forward (no input left or no output room).
        // It ends the loop rather than failing, and the check after the loop decides what it
        // means.
        if(result == Z_STREAM_END || result == Z_BUF_ERROR) break;
        if(result != Z_OK) {
            KIVO_LOG_E(TAG, "gz_read: inflate returned %d (%s)", result, stream->msg ? stream->msg : "no message");
            return -1;
        }
        // The input has ended and is fully used, so the loop stops even if output room remains.
        if(decoder->is_eof && stream->avail_in == 0) break;
    }
    // Bytes written by this call.
    size_t produced = size - stream->avail_out;
    // the input ended inside the stream: what came is delivered, then it fails
    if(produced == 0 && size > 0 && decoder->is_eof && stream->avail_in == 0 && !decoder->stream_end) {
        KIVO_LOG_E(TAG, "gz_read: compressed data ends early");
        return -1;
    }
    return (int32_t)produced;
}

// zlib's running output count, which a reinitialised stream starts again from 0.
static size_t gz_tell(CompressStreamDecoder* decoder) {
    return (size_t)decoder->gz_stream.total_out;
}

// Any read that gives 0 or -1 fails the seek, including reaching the end of the member before
// `position`.
static bool gz_seek(CompressStreamDecoder* decoder, size_t position) {
    kivo_check(position >= gz_tell(decoder));
    uint8_t* scrap = (uint8_t*)malloc(COMPRESS_GZIP_SEEK_PIECE);
    bool ok = true;
    while(gz_tell(decoder) < position) {
        size_t piece = position - gz_tell(decoder);
        if(piece > COMPRESS_GZIP_SEEK_PIECE) piece = COMPRESS_GZIP_SEEK_PIECE;
        if(gz_read(decoder, scrap, piece) <= 0) {
            KIVO_LOG_E(TAG, "gz_read error");
            ok = false;
            break;
        }
    }
    free(scrap);
    return ok;
}

// Rebuilds the inflate state from scratch. gz_inflate_init also sets avail_in to 0, which drops
// any buffered compressed bytes.
static bool gz_reset(CompressStreamDecoder* decoder) {
    decoder->is_eof = false;
    decoder->stream_end = false;
    inflateEnd(&decoder->gz_stream);
    int result = gz_inflate_init(decoder);
    if(result != Z_OK) {
        KIVO_LOG_E(TAG, "inflateInit2 returned %d", result);
        return false;
    }
    return true;
}

// Releases zlib's internal state; the input buffer and the record are freed by
// compress_stream_decoder_free.
static void gz_free(CompressStreamDecoder* decoder) {
    inflateEnd(&decoder->gz_stream);
}

// Same field order as hs_ops.
static const CompressStreamDecoderOps gz_ops = {gz_free, gz_read, gz_seek, gz_tell, gz_reset};

// Front ----------------------------------------------------------------------------------------

CompressStreamDecoder* compress_stream_decoder_alloc(
    CompressType type,
    const void* config,
    CompressIoCallback read_cb,
    void* read_context) {
    // Both decoders depend on the callback for every input byte.
    kivo_check(read_cb);
    CompressStreamDecoder* decoder = (CompressStreamDecoder*)malloc(sizeof(CompressStreamDecoder));
    decoder->read_cb = read_cb;
    decoder->read_context = read_context;

    // Heatshrink needs its sizes from config, while gzip ignores config.
    if(type == CompressTypeHeatshrink) {
        kivo_check(config);
        const CompressConfigHeatshrink* hs_config = (const CompressConfigHeatshrink*)config;
        // sizes may come from a file header: out of range is an error, not misuse
        decoder->hs_decoder = heatshrink_decoder_alloc(
            hs_config->input_buffer_sz, (uint8_t)hs_config->window_sz2, (uint8_t)hs_config->lookahead_sz2);
        // Rejects a decoder the library could not create, and window or look-ahead values too wide
        // for the uint8_t the library takes.
        if(!decoder->hs_decoder || hs_config->window_sz2 > 0xFF || hs_config->lookahead_sz2 > 0xFF) {
            KIVO_LOG_E(
                TAG,
                "heatshrink window %u, look-ahead %u, buffer %u not supported",
                hs_config->window_sz2,
                hs_config->lookahead_sz2,
                hs_config->input_buffer_sz);
            // The record is freed before decode_buffer has been allocated, so only the decoder and
            // the record need freeing.
            if(decoder->hs_decoder) heatshrink_decoder_free(decoder->hs_decoder);
            free(decoder);
            return nullptr;
        }
        decoder->ops = &hs_ops;
        // Heatshrink input is buffered in chunks of the configured size.
        decoder->decode_buffer_size = hs_config->input_buffer_sz;
    } else if(type == CompressTypeGzip) {
        decoder->ops = &gz_ops;
        decoder->decode_buffer_size = COMPRESS_GZIP_INPUT_BUFFER;
    } else {
        // No other type has an ops table.
        kivo_crash("unknown compression type");
    }
    // The buffer is allocated only after the type has set its size.
    decoder->decode_buffer = (uint8_t*)malloc(decoder->decode_buffer_size);

    // Inflate is set up after the buffer exists, because gz_inflate_init points next_in at it.
    if(type == CompressTypeGzip) {
        int result = gz_inflate_init(decoder);
        if(result != Z_OK) {
            KIVO_LOG_E(TAG, "inflateInit2 returned %d", result);
            free(decoder->decode_buffer);
            free(decoder);
            return nullptr;
        }
    }
    return decoder;
}

// The type's own state goes first, then the shared buffer, then the record.
void compress_stream_decoder_free(CompressStreamDecoder* decoder) {
    kivo_check(decoder);
    decoder->ops->free(decoder);
    free(decoder->decode_buffer);
    free(decoder);
}

// The size cap lets a full read's count fit the int32_t return value.
int32_t compress_stream_decoder_read(CompressStreamDecoder* decoder, uint8_t* out, size_t size) {
    kivo_check(decoder);
    kivo_check(out || size == 0);
    kivo_check(size <= INT32_MAX);
    return decoder->ops->read(decoder, out, size);
}

bool compress_stream_decoder_seek(CompressStreamDecoder* decoder, size_t position) {
    kivo_check(decoder);
    return decoder->ops->seek(decoder, position);
}

size_t compress_stream_decoder_tell(CompressStreamDecoder* decoder) {
    kivo_check(decoder);
    return decoder->ops->tell(decoder);
}

// Does not touch the input: the caller must rewind its callback's source as well.
bool compress_stream_decoder_reset(CompressStreamDecoder* decoder) {
    kivo_check(decoder);
    return decoder->ops->reset(decoder);
}
