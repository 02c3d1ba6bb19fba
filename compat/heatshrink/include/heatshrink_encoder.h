/**
 * @file heatshrink_encoder.h
 * Streaming heatshrink (LZSS) encoder, for tools and tests on the host.
 *
 * Use: heatshrink_encoder_alloc, then sink input and poll output until poll
 * says EMPTY, repeatedly; when the input has ended call finish and poll until
 * finish says DONE. The output is the bit stream of heatshrink_common.h.
 */
#ifndef HEATSHRINK_ENCODER_H
#define HEATSHRINK_ENCODER_H

#include <stddef.h>
#include <stdint.h>

#include "heatshrink_common.h"
#include "heatshrink_config.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    HSER_SINK_OK,                /* data sunk into the input buffer */
    HSER_SINK_ERROR_NULL = -1,   /* null argument */
    HSER_SINK_ERROR_MISUSE = -2, /* input buffer full (poll first) or finishing */
} HSE_sink_res;

typedef enum {
    HSER_POLL_EMPTY,              /* input exhausted */
    HSER_POLL_MORE,               /* output buffer full, more output waiting */
    HSER_POLL_ERROR_NULL = -1,    /* null argument */
    HSER_POLL_ERROR_MISUSE = -2,  /* zero-sized output buffer */
} HSE_poll_res;

typedef enum {
    HSER_FINISH_DONE,            /* every byte has been output */
    HSER_FINISH_MORE,            /* output remains: poll again */
    HSER_FINISH_ERROR_NULL = -1, /* null argument */
} HSE_finish_res;

/* Encoder state: opaque, see the encoder source. */
typedef struct heatshrink_encoder heatshrink_encoder;

/* Allocate an encoder for a window of 2^window_sz2 bytes and back-references
 * up to 2^lookahead_sz2 bytes long; NULL when the sizes are out of range
 * (as for the decoder) or memory is short. */
heatshrink_encoder* heatshrink_encoder_alloc(uint8_t window_sz2, uint8_t lookahead_sz2);

void heatshrink_encoder_free(heatshrink_encoder* hse);

/* Back to the state right after allocation (a new stream). */
void heatshrink_encoder_reset(heatshrink_encoder* hse);

/* Take up to size bytes of IN_BUF; the count taken is stored in *input_size. */
HSE_sink_res heatshrink_encoder_sink(
    heatshrink_encoder* hse,
    uint8_t* in_buf,
    size_t size,
    size_t* input_size);

/* Write compressed bytes into OUT_BUF, at most out_buf_size; the count is
 * stored in *output_size. EMPTY: sink more input (or finish); MORE: the
 * output buffer filled up, poll again. */
HSE_poll_res heatshrink_encoder_poll(
    heatshrink_encoder* hse,
    uint8_t* out_buf,
    size_t out_buf_size,
    size_t* output_size);

/* Mark the end of the input. DONE when every output byte has been polled,
 * MORE while poll still has output to give. */
HSE_finish_res heatshrink_encoder_finish(heatshrink_encoder* hse);

#ifdef __cplusplus
}
#endif

#endif
