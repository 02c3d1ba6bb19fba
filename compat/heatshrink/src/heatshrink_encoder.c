/**
 * @file heatshrink_encoder.c
 * Streaming heatshrink encoder: greedy longest-match LZSS over a buffer that
 * holds the window of already-encoded bytes followed by up to one window of
 * new input. Matches are found through chains of earlier positions that
 * start with the same two bytes, rebuilt whenever the buffer is refilled.
 *
 * A back-reference is emitted only when it costs fewer bits than the
 * literals it replaces (1 + window bits + look-ahead bits against 9 bits a
 * byte). Output bits collect in a small staging area so that a poll can stop
 * whenever the caller's buffer is full.
 */
#include "heatshrink_encoder.h"

#include <stdlib.h>
#include <string.h>

/* positions examined per match search at most: bounds the time on data
 * with long chains of the same pair of bytes (costs a little compression) */
#define HSE_MAX_CHAIN 256
/* no earlier position in a chain */
#define HSE_NO_POS (-1)
/* log2 of the number of chain heads at most */
#define HSE_MAX_HASH_BITS 14

struct heatshrink_encoder {
    uint8_t window_sz2;     /* log2 of the window */
    uint8_t lookahead_sz2;  /* log2 of the look-ahead */
    uint8_t hash_bits;      /* log2 of the number of chain heads */
    uint8_t finishing;      /* finish has been called */
    uint8_t index_stale;    /* chains must be rebuilt before the next search */
    uint8_t bit_count;      /* pending bits in bit_buffer (below 8 between items) */
    uint8_t staged;         /* complete bytes in stage not yet polled */
    uint8_t stage_index;    /* next byte of stage to hand out */
    uint32_t bit_buffer;    /* output bits not yet making a byte, newest lowest */
    uint8_t stage[8];       /* complete output bytes waiting for the caller */
    size_t window;          /* 2^window_sz2 */
    size_t valid_start;     /* first buffer position holding real data */
    size_t input_size;      /* bytes of new input after the window half */
    size_t scan;            /* next new-input byte to encode, from the window half */
    uint8_t* buffer;        /* window half, then input half */
    int32_t* prev;          /* per position: earlier position with the same pair */
    int32_t* head;          /* per hash: latest position with that pair */
    size_t alloc_size;      /* bytes of the whole allocation */
};

static size_t hse_hash_count(uint8_t hash_bits) {
    return (size_t)1 << hash_bits;
}

heatshrink_encoder* heatshrink_encoder_alloc(uint8_t window_sz2, uint8_t lookahead_sz2) {
    if(window_sz2 < HEATSHRINK_MIN_WINDOW_BITS || window_sz2 > HEATSHRINK_MAX_WINDOW_BITS ||
       lookahead_sz2 < HEATSHRINK_MIN_LOOKAHEAD_BITS || lookahead_sz2 >= window_sz2) {
        return NULL;
    }
    size_t window = (size_t)1 << window_sz2;
    uint8_t hash_bits = (uint8_t)(window_sz2 + 1 < HSE_MAX_HASH_BITS ? window_sz2 + 1 : HSE_MAX_HASH_BITS);
    size_t size = sizeof(heatshrink_encoder) + 2 * window * sizeof(int32_t) +
                  hse_hash_count(hash_bits) * sizeof(int32_t) + 2 * window;
    heatshrink_encoder* hse = (heatshrink_encoder*)HEATSHRINK_MALLOC(size);
    if(hse == NULL) return NULL;
    memset(hse, 0, sizeof(*hse));
    hse->window_sz2 = window_sz2;
    hse->lookahead_sz2 = lookahead_sz2;
    hse->hash_bits = hash_bits;
    hse->window = window;
    hse->alloc_size = size;
    hse->prev = (int32_t*)(hse + 1);
    hse->head = hse->prev + 2 * window;
    hse->buffer = (uint8_t*)(hse->head + hse_hash_count(hash_bits));
    heatshrink_encoder_reset(hse);
    return hse;
}

void heatshrink_encoder_free(heatshrink_encoder* hse) {
    if(hse == NULL) return;
    size_t size = hse->alloc_size;
    (void)size;
    HEATSHRINK_FREE(hse, size);
}

void heatshrink_encoder_reset(heatshrink_encoder* hse) {
    if(hse == NULL) return;
    hse->finishing = 0;
    hse->index_stale = 1;
    hse->bit_count = 0;
    hse->bit_buffer = 0;
    hse->staged = 0;
    hse->stage_index = 0;
    hse->valid_start = hse->window;
    hse->input_size = 0;
    hse->scan = 0;
    memset(hse->buffer, 0, 2 * hse->window);
}

HSE_sink_res heatshrink_encoder_sink(
    heatshrink_encoder* hse,
    uint8_t* in_buf,
    size_t size,
    size_t* input_size) {
    if(hse == NULL || in_buf == NULL || input_size == NULL) return HSER_SINK_ERROR_NULL;
    *input_size = 0;
    size_t room = hse->window - hse->input_size;
    if(hse->finishing || room == 0) return HSER_SINK_ERROR_MISUSE;
    if(size > room) size = room;
    memcpy(hse->buffer + hse->window + hse->input_size, in_buf, size);
    hse->input_size += size;
    hse->index_stale = 1;
    *input_size = size;
    return HSER_SINK_OK;
}

static size_t hse_hash(const heatshrink_encoder* hse, size_t pos) {
    uint32_t pair = ((uint32_t)hse->buffer[pos] << 8) | hse->buffer[pos + 1];
    return (size_t)((pair * 2654435761u) >> (32 - hse->hash_bits));
}

/* chains over every pair that starts at a real position */
static void hse_build_index(heatshrink_encoder* hse) {
    size_t end = hse->window + hse->input_size;
    for(size_t i = 0; i < hse_hash_count(hse->hash_bits); i++) hse->head[i] = HSE_NO_POS;
    for(size_t pos = hse->valid_start; pos + 1 < end; pos++) {
        size_t h = hse_hash(hse, pos);
        hse->prev[pos] = hse->head[h];
        hse->head[h] = (int32_t)pos;
    }
    hse->index_stale = 0;
}

/* longest earlier match for the bytes at pos; its length (0 if none) */
static size_t hse_find_match(const heatshrink_encoder* hse, size_t pos, size_t* distance) {
    size_t end = hse->window + hse->input_size;
    size_t max_len = (size_t)1 << hse->lookahead_sz2;
    if(end - pos < max_len) max_len = end - pos;
    if(max_len < 2) return 0;
    size_t lowest = pos - hse->window;
    if(lowest < hse->valid_start) lowest = hse->valid_start;

    size_t best = 0;
    int32_t candidate = hse->prev[pos];
    for(int steps = 0; candidate != HSE_NO_POS && (size_t)candidate >= lowest && steps < HSE_MAX_CHAIN;
        steps++) {
        const uint8_t* a = hse->buffer + candidate;
        const uint8_t* b = hse->buffer + pos;
        /* beats the best so far? check the byte that would extend it first */
        if(a[best] == b[best]) {
            size_t len = 0;
            while(len < max_len && a[len] == b[len]) len++;
            if(len > best) {
                best = len;
                *distance = pos - (size_t)candidate;
                if(len == max_len) break;
            }
        }
        candidate = hse->prev[candidate];
    }
    return best;
}

static void hse_put_bits(heatshrink_encoder* hse, uint8_t count, uint16_t value) {
    hse->bit_buffer = (hse->bit_buffer << count) | (value & ((1u << count) - 1u));
    hse->bit_count = (uint8_t)(hse->bit_count + count);
    while(hse->bit_count >= 8) {
        hse->bit_count = (uint8_t)(hse->bit_count - 8);
        hse->stage[hse->staged++] = (uint8_t)(hse->bit_buffer >> hse->bit_count);
    }
}

/* bytes that must wait for more input before they are encoded, so that a
 * match can reach its full length */
static size_t hse_hold_back(const heatshrink_encoder* hse) {
    return hse->finishing ? 0 : ((size_t)1 << hse->lookahead_sz2);
}

/* encode one item into the staging area; 0 when nothing can be encoded now */
static int hse_step(heatshrink_encoder* hse) {
    if(!hse->finishing && hse->input_size < hse->window) return 0;
    if(hse->scan + hse_hold_back(hse) >= hse->input_size) {
        if(hse->finishing) {
            /* all encoded: pad the last byte with zero bits */
            if(hse->bit_count == 0) return 0;
            hse_put_bits(hse, (uint8_t)(8 - hse->bit_count), 0);
            return 1;
        }
        /* keep one window of history before the unencoded rest */
        size_t shift = hse->scan;
        memmove(hse->buffer, hse->buffer + shift, hse->window + hse->input_size - shift);
        hse->input_size -= shift;
        hse->scan = 0;
        hse->valid_start = hse->valid_start > shift ? hse->valid_start - shift : 0;
        hse->index_stale = 1;
        return 0;
    }
    if(hse->index_stale) hse_build_index(hse);

    size_t pos = hse->window + hse->scan;
    size_t distance = 0;
    size_t len = hse_find_match(hse, pos, &distance);
    size_t backref_bits = 1u + hse->window_sz2 + hse->lookahead_sz2;
    if(len > 0 && backref_bits < 9 * len) {
        hse_put_bits(hse, 1, HEATSHRINK_BACKREF_MARKER);
        hse_put_bits(hse, hse->window_sz2, (uint16_t)(distance - 1));
        hse_put_bits(hse, hse->lookahead_sz2, (uint16_t)(len - 1));
        hse->scan += len;
    } else {
        hse_put_bits(hse, 1, HEATSHRINK_LITERAL_MARKER);
        hse_put_bits(hse, 8, hse->buffer[pos]);
        hse->scan += 1;
    }
    return 1;
}

HSE_poll_res heatshrink_encoder_poll(
    heatshrink_encoder* hse,
    uint8_t* out_buf,
    size_t out_buf_size,
    size_t* output_size) {
    if(hse == NULL || out_buf == NULL || output_size == NULL) return HSER_POLL_ERROR_NULL;
    *output_size = 0;
    if(out_buf_size == 0) return HSER_POLL_ERROR_MISUSE;
    for(;;) {
        while(hse->stage_index < hse->staged) {
            if(*output_size == out_buf_size) return HSER_POLL_MORE;
            out_buf[(*output_size)++] = hse->stage[hse->stage_index++];
        }
        hse->staged = 0;
        hse->stage_index = 0;
        if(!hse_step(hse)) {
            /* a refill of the buffer may have made room for more steps */
            if(hse->finishing || hse->input_size < hse->window) return HSER_POLL_EMPTY;
        }
    }
}

HSE_finish_res heatshrink_encoder_finish(heatshrink_encoder* hse) {
    if(hse == NULL) return HSER_FINISH_ERROR_NULL;
    hse->finishing = 1;
    int done = hse->scan >= hse->input_size && hse->bit_count == 0 && hse->stage_index >= hse->staged;
    return done ? HSER_FINISH_DONE : HSER_FINISH_MORE;
}
