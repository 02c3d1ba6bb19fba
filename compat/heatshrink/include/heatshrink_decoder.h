/**
 * @file heatshrink_decoder.h
 * Streaming heatshrink (LZSS) decoder.
 *
 * Use: heatshrink_decoder_alloc, then repeatedly sink compressed bytes and
 * poll decompressed output until poll says EMPTY; when the input has ended,
 * finish says DONE once every byte has been delivered (MORE: poll again).
 * The decoder never reads outside its buffers whatever the input; a stream
 * cut short simply produces less output.
 */
#ifndef HEATSHRINK_DECODER_H
#define HEATSHRINK_DECODER_H

#include <stddef.h>
#include <stdint.h>

#include "heatshrink_common.h"
#include "heatshrink_config.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    HSDR_SINK_OK,            /* data sunk, ready to poll */
    HSDR_SINK_FULL,          /* out of space in the internal input buffer */
    HSDR_SINK_ERROR_NULL = -1, /* null argument */
} HSD_sink_res;

typedef enum {
    HSDR_POLL_EMPTY,           /* input exhausted */
    HSDR_POLL_MORE,            /* output buffer full, more output waiting */
    HSDR_POLL_ERROR_NULL = -1, /* null argument */
    HSDR_POLL_ERROR_UNKNOWN = -2,
} HSD_poll_res;

typedef enum {
    HSDR_FINISH_DONE,            /* every byte has been output */
    HSDR_FINISH_MORE,            /* output remains: poll again */
    HSDR_FINISH_ERROR_NULL = -1, /* null argument */
} HSD_finish_res;

/* Decoder state. Callers treat it as opaque and use the functions below. */
typedef struct {
    uint16_t input_size;        /* bytes held in the input buffer */
    uint16_t input_index;       /* next input byte to take into bit_buffer */
    uint16_t output_count;      /* bytes left to copy of the current back-reference */
    uint16_t output_index;      /* distance of the current back-reference */
    uint16_t head_index;        /* next write position in the window */
    uint8_t state;              /* parser state (see the decoder source) */
    uint8_t bit_count;          /* valid low bits in bit_buffer */
    uint32_t bit_buffer;        /* input bits not consumed yet, newest lowest */
    uint16_t input_buffer_size; /* capacity of the input buffer in bytes */
    uint8_t window_sz2;         /* log2 of the window */
    uint8_t lookahead_sz2;      /* log2 of the look-ahead */
    uint8_t buffers[];          /* input buffer, then the window (2^window_sz2) */
} heatshrink_decoder;

#define HEATSHRINK_DECODER_INPUT_BUFFER_SIZE(BUF) ((BUF)->input_buffer_size)
#define HEATSHRINK_DECODER_WINDOW_BITS(BUF) ((BUF)->window_sz2)
#define HEATSHRINK_DECODER_LOOKAHEAD_BITS(BUF) ((BUF)->lookahead_sz2)

/* Allocate a decoder with an input buffer of input_buffer_size bytes, a
 * window of 2^expansion_buffer_sz2 bytes and back-references up to
 * 2^lookahead_sz2 bytes long. NULL when a size is out of range
 * (input_buffer_size 0, window bits outside 4..15, look-ahead bits below 3
 * or not below the window bits) or memory is short. */
heatshrink_decoder* heatshrink_decoder_alloc(
    uint16_t input_buffer_size,
    uint8_t expansion_buffer_sz2,
    uint8_t lookahead_sz2);

void heatshrink_decoder_free(heatshrink_decoder* hsd);

/* Back to the state right after allocation: no input, empty window. */
void heatshrink_decoder_reset(heatshrink_decoder* hsd);

/* Copy up to size bytes of IN_BUF into the decoder's input buffer; the
 * count taken is stored in *input_size. FULL when nothing fits (poll first). */
HSD_sink_res heatshrink_decoder_sink(
    heatshrink_decoder* hsd,
    uint8_t* in_buf,
    size_t size,
    size_t* input_size);

/* Decode into OUT_BUF, at most out_buf_size bytes; the count written is
 * stored in *output_size. EMPTY: all input sunk so far is used up;
 * MORE: the output buffer filled up, poll again. */
HSD_poll_res heatshrink_decoder_poll(
    heatshrink_decoder* hsd,
    uint8_t* out_buf,
    size_t out_buf_size,
    size_t* output_size);

/* Tell the decoder that the input has ended. DONE when nothing is left to
 * output (the trailing padding bits are dropped), MORE when poll still has
 * output to give. */
HSD_finish_res heatshrink_decoder_finish(heatshrink_decoder* hsd);

#ifdef __cplusplus
}
#endif

#endif
