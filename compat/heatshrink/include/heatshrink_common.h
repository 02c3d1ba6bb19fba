/**
 * @file heatshrink_common.h
 * Constants shared by the heatshrink encoder and decoder.
 *
 * The compressed form is a bit stream, most significant bit first in each
 * byte. Each item starts with a tag bit:
 *   1 (HEATSHRINK_LITERAL_MARKER): 8 bits follow, one literal byte;
 *   0 (HEATSHRINK_BACKREF_MARKER): window_sz2 bits of (distance - 1), then
 *     lookahead_sz2 bits of (count - 1): copy count bytes starting distance
 *     bytes back in the output (the copy may overlap what it writes).
 * The last byte is padded with zero bits. Distances that reach before the
 * start of the output read zero bytes.
 */
#ifndef HEATSHRINK_COMMON_H
#define HEATSHRINK_COMMON_H

#define HEATSHRINK_VERSION_MAJOR 0
#define HEATSHRINK_VERSION_MINOR 4
#define HEATSHRINK_VERSION_PATCH 1

/* log2 of the window (back-reference reach): 16 bytes to 32 KiB */
#define HEATSHRINK_MIN_WINDOW_BITS 4
#define HEATSHRINK_MAX_WINDOW_BITS 15

/* log2 of the look-ahead (longest back-reference); below the window bits */
#define HEATSHRINK_MIN_LOOKAHEAD_BITS 3

#define HEATSHRINK_LITERAL_MARKER 0x01
#define HEATSHRINK_BACKREF_MARKER 0x00

#endif
