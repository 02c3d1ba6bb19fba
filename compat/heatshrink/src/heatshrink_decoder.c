/**
 * @file heatshrink_decoder.c
 * Streaming heatshrink decoder: a parser over the bit stream described in
 * heatshrink_common.h, writing every output byte into a circular window so
 * that back-references can copy from it.
 *
 * Input bits are taken from the input buffer into a small bit buffer only
 * when a whole field can be completed, so a poll can stop at any point
 * (input used up, output full) and resume later without losing bits.
 */
#include "heatshrink_decoder.h"

#include <stdlib.h>
#include <string.h>

/* what the parser expects next */
enum {
    HSD_STATE_TAG_BIT,       /* one bit: literal or back-reference */
    HSD_STATE_YIELD_LITERAL, /* eight bits of a literal byte */
    HSD_STATE_BACKREF_INDEX, /* window_sz2 bits of distance - 1 */
    HSD_STATE_BACKREF_COUNT, /* lookahead_sz2 bits of count - 1 */
    HSD_STATE_YIELD_BACKREF, /* copying output_count bytes from the window */
};

static uint8_t* hsd_input(heatshrink_decoder* hsd) {
    return hsd->buffers;
}

static uint8_t* hsd_window(heatshrink_decoder* hsd) {
    return hsd->buffers + hsd->input_buffer_size;
}

static size_t hsd_total_size(uint16_t input_buffer_size, uint8_t window_sz2) {
    return sizeof(heatshrink_decoder) + (size_t)input_buffer_size + ((size_t)1 << window_sz2);
}

heatshrink_decoder* heatshrink_decoder_alloc(
    uint16_t input_buffer_size,
    uint8_t expansion_buffer_sz2,
    uint8_t lookahead_sz2) {
    if(input_buffer_size == 0 || expansion_buffer_sz2 < HEATSHRINK_MIN_WINDOW_BITS ||
       expansion_buffer_sz2 > HEATSHRINK_MAX_WINDOW_BITS ||
       lookahead_sz2 < HEATSHRINK_MIN_LOOKAHEAD_BITS || lookahead_sz2 >= expansion_buffer_sz2) {
        return NULL;
    }
    size_t size = hsd_total_size(input_buffer_size, expansion_buffer_sz2);
    heatshrink_decoder* hsd = (heatshrink_decoder*)HEATSHRINK_MALLOC(size);
    if(hsd == NULL) return NULL;
    hsd->input_buffer_size = input_buffer_size;
    hsd->window_sz2 = expansion_buffer_sz2;
    hsd->lookahead_sz2 = lookahead_sz2;
    heatshrink_decoder_reset(hsd);
    return hsd;
}

void heatshrink_decoder_free(heatshrink_decoder* hsd) {
    if(hsd == NULL) return;
    size_t size = hsd_total_size(hsd->input_buffer_size, hsd->window_sz2);
    (void)size;
    HEATSHRINK_FREE(hsd, size);
}

void heatshrink_decoder_reset(heatshrink_decoder* hsd) {
    if(hsd == NULL) return;
    hsd->input_size = 0;
    hsd->input_index = 0;
    hsd->output_count = 0;
    hsd->output_index = 0;
    hsd->head_index = 0;
    hsd->state = HSD_STATE_TAG_BIT;
    hsd->bit_count = 0;
    hsd->bit_buffer = 0;
    /* back-references before the start of the output read zeros */
    memset(hsd_window(hsd), 0, (size_t)1 << hsd->window_sz2);
}

HSD_sink_res heatshrink_decoder_sink(
    heatshrink_decoder* hsd,
    uint8_t* in_buf,
    size_t size,
    size_t* input_size) {
    if(hsd == NULL || in_buf == NULL || input_size == NULL) return HSDR_SINK_ERROR_NULL;

    /* move what the parser has not taken yet to the front */
    if(hsd->input_index > 0) {
        uint16_t waiting = (uint16_t)(hsd->input_size - hsd->input_index);
        memmove(hsd_input(hsd), hsd_input(hsd) + hsd->input_index, waiting);
        hsd->input_size = waiting;
        hsd->input_index = 0;
    }

    size_t room = (size_t)hsd->input_buffer_size - hsd->input_size;
    if(room == 0) {
        *input_size = 0;
        return HSDR_SINK_FULL;
    }
    if(size > room) size = room;
    memcpy(hsd_input(hsd) + hsd->input_size, in_buf, size);
    hsd->input_size = (uint16_t)(hsd->input_size + size);
    *input_size = size;
    return HSDR_SINK_OK;
}

/* can count (at most 15) bits be taken? fills the bit buffer as needed */
static int hsd_have_bits(heatshrink_decoder* hsd, uint8_t count) {
    while(hsd->bit_count < count) {
        if(hsd->input_index >= hsd->input_size) return 0;
        hsd->bit_buffer = (hsd->bit_buffer << 8) | hsd_input(hsd)[hsd->input_index++];
        hsd->bit_count = (uint8_t)(hsd->bit_count + 8);
    }
    return 1;
}

/* take count bits that hsd_have_bits has made available */
static uint16_t hsd_take_bits(heatshrink_decoder* hsd, uint8_t count) {
    hsd->bit_count = (uint8_t)(hsd->bit_count - count);
    return (uint16_t)((hsd->bit_buffer >> hsd->bit_count) & ((1u << count) - 1u));
}

static void hsd_emit(heatshrink_decoder* hsd, uint8_t byte, uint8_t* out_buf, size_t* output_size) {
    uint16_t mask = (uint16_t)((1u << hsd->window_sz2) - 1u);
    hsd_window(hsd)[hsd->head_index & mask] = byte;
    hsd->head_index = (uint16_t)((hsd->head_index + 1u) & mask);
    out_buf[(*output_size)++] = byte;
}

HSD_poll_res heatshrink_decoder_poll(
    heatshrink_decoder* hsd,
    uint8_t* out_buf,
    size_t out_buf_size,
    size_t* output_size) {
    if(hsd == NULL || out_buf == NULL || output_size == NULL) return HSDR_POLL_ERROR_NULL;
    *output_size = 0;
    if(out_buf_size == 0) return HSDR_POLL_ERROR_UNKNOWN;

    for(;;) {
        switch(hsd->state) {
        case HSD_STATE_TAG_BIT:
            if(!hsd_have_bits(hsd, 1)) return HSDR_POLL_EMPTY;
            hsd->state = hsd_take_bits(hsd, 1) == HEATSHRINK_LITERAL_MARKER ?
                             HSD_STATE_YIELD_LITERAL :
                             HSD_STATE_BACKREF_INDEX;
            break;

        case HSD_STATE_YIELD_LITERAL:
            if(!hsd_have_bits(hsd, 8)) return HSDR_POLL_EMPTY;
            if(*output_size == out_buf_size) return HSDR_POLL_MORE;
            hsd_emit(hsd, (uint8_t)hsd_take_bits(hsd, 8), out_buf, output_size);
            hsd->state = HSD_STATE_TAG_BIT;
            break;

        case HSD_STATE_BACKREF_INDEX:
            if(!hsd_have_bits(hsd, hsd->window_sz2)) return HSDR_POLL_EMPTY;
            hsd->output_index = (uint16_t)(hsd_take_bits(hsd, hsd->window_sz2) + 1u);
            hsd->state = HSD_STATE_BACKREF_COUNT;
            break;

        case HSD_STATE_BACKREF_COUNT:
            if(!hsd_have_bits(hsd, hsd->lookahead_sz2)) return HSDR_POLL_EMPTY;
            hsd->output_count = (uint16_t)(hsd_take_bits(hsd, hsd->lookahead_sz2) + 1u);
            hsd->state = HSD_STATE_YIELD_BACKREF;
            break;

        case HSD_STATE_YIELD_BACKREF: {
            /* distance 2^window_sz2 wraps to the slot about to be written,
             * which still holds the byte that far back */
            uint16_t mask = (uint16_t)((1u << hsd->window_sz2) - 1u);
            uint8_t* window = hsd_window(hsd);
            uint8_t* out = out_buf + *output_size;
            size_t room = out_buf_size - *output_size;
            uint16_t count = hsd->output_count < room ? hsd->output_count : (uint16_t)room;
            uint16_t head = hsd->head_index;
            uint16_t distance = hsd->output_index;
            for(uint16_t i = 0; i < count; i++) {
                uint8_t byte = window[(uint16_t)(head - distance) & mask];
                window[head] = byte;
                head = (uint16_t)((head + 1u) & mask);
                out[i] = byte;
            }
            hsd->head_index = head;
            *output_size += count;
            hsd->output_count = (uint16_t)(hsd->output_count - count);
            if(hsd->output_count > 0) return HSDR_POLL_MORE;
            hsd->state = HSD_STATE_TAG_BIT;
            break;
        }

        default:
            return HSDR_POLL_ERROR_UNKNOWN;
        }
    }
}

HSD_finish_res heatshrink_decoder_finish(heatshrink_decoder* hsd) {
    if(hsd == NULL) return HSDR_FINISH_ERROR_NULL;
    if(hsd->input_index < hsd->input_size) return HSDR_FINISH_MORE;

    /* all input is in the bit buffer: could a poll still complete an item?
     * Fewer bits than the next field needs are the final byte's padding. */
    uint8_t needed = 0;
    switch(hsd->state) {
    case HSD_STATE_TAG_BIT: needed = 1; break;
    case HSD_STATE_YIELD_LITERAL: needed = 8; break;
    case HSD_STATE_BACKREF_INDEX: needed = hsd->window_sz2; break;
    case HSD_STATE_BACKREF_COUNT: needed = hsd->lookahead_sz2; break;
    case HSD_STATE_YIELD_BACKREF:
        return hsd->output_count > 0 ? HSDR_FINISH_MORE : HSDR_FINISH_DONE;
    default: return HSDR_FINISH_DONE;
    }
    return hsd->bit_count >= needed ? HSDR_FINISH_MORE : HSDR_FINISH_DONE;
}
