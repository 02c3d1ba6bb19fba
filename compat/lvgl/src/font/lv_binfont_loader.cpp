/**
 * @file lv_binfont_loader.cpp
 * lv_font_conv's binary font format, read into the plain compiled-in format.
 *
 * The file is a row of tables, each starting with its length (header
 * included, 32 bits) and a four-letter tag: "head", "cmap", "loca", "glyf"
 * and, when the font has kerning, "kern". All numbers are little-endian.
 * Every length, offset and glyph id read from the file is checked before it
 * is used, so a malformed file gives NULL and never a read or write outside
 * the loaded tables.
 */
#include "lv_binfont_loader.h"

#include "../misc/lv_fs.h"
#include "../misc/lv_log.h"
#include "../stdlib/lv_mem.h"
#include "../stdlib/lv_string.h"

/* fields of the "head" table after its length and tag */
typedef struct {
    // Field order follows the byte offsets read in binfont_parse_head: a 32-bit version, 16-bit
    // fields up to offset 26, single bytes from 26 to 35, then two 16-bit fields at 36 and 38.
    uint32_t version;
    uint16_t tables_count;
    uint16_t font_size;
    uint16_t ascent;
    int16_t descent;
    uint16_t typo_ascent;
    int16_t typo_descent;
    uint16_t typo_line_gap;
    int16_t min_y;
    int16_t max_y;
    uint16_t default_advance_width;
    uint16_t kerning_scale;
    uint8_t index_to_loc_format;  /* loca offsets: 0 16 bits, 1 32 bits */
    uint8_t glyph_id_format;      /* kerning glyph ids: 0 8 bits, 1 16 bits */
    uint8_t advance_width_format; /* 0 whole pixels, 1 with 4 fraction bits */
    // binfont_parse_head accepts only 1, 2, 4 or 8.
    uint8_t bits_per_pixel;
    // Bit widths of each glyph's packed fields. binfont_parse_head caps each at 16. A width of 0
    // makes the field read as 0.
    uint8_t xy_bits;
    uint8_t wh_bits;
    uint8_t advance_width_bits;
    // Only 0 is accepted, because this loader cannot unpack compressed bitmaps.
    uint8_t compression_id;
    // Limited to 0..3 and copied into font->subpx.
    uint8_t subpixels_mode;
    uint8_t padding;
    int16_t underline_position;
    uint16_t underline_thickness;
} binfont_head_t;

// 38 bytes of fields up to underline_position, plus the 2-byte underline_thickness, gives 40.
#define BINFONT_HEAD_SIZE 40u /* bytes of binfont_head_t in the file */
// Every table starts with a 32-bit length and a 4-byte tag.
#define BINFONT_TABLE_HEADER 8u
// One cmap record is 4 + 4 + 2 + 2 + 2 + 1 + 1 = 16 bytes.
#define BINFONT_CMAP_SUBTABLE 16u
/* glyph_dsc's bitmap_index is 20 bits wide */
#define BINFONT_BITMAP_LIMIT (1u << 20)

/* Everything a loaded font owns, in one block with the font first. */
typedef struct {
    // Kept first so that lv_binfont_destroy can cast the lv_font_t pointer it gets back to the
    // whole block.
    lv_font_t font;
    // font->dsc points here, and its cmap, glyph and kerning pointers lead into the blocks below.
    lv_font_fmt_txt_dsc_t fdsc;
    lv_font_fmt_txt_cmap_t* cmaps;
    lv_font_fmt_txt_glyph_dsc_t* glyph_dsc;
    uint8_t* glyph_bitmap;
    lv_font_fmt_txt_kern_pair_t* kern_pairs;
    lv_font_fmt_txt_kern_classes_t* kern_classes;
    // The cmaps' unicode_list and glyph_id_ofs_list pointers lead into this one block, so freeing
    // it releases all of them.
    void* cmap_lists; /* every cmap's unicode and offset lists */
    void* kern_data;  /* pair ids and values, or class maps and values */
} binfont_t;

/* A table read into memory. */
typedef struct {
    // Offsets stored in the file are counted from the table start, so they index this buffer
    // directly.
    uint8_t* data; /* the whole table, length and tag included */
    // Equals the table's own length field after a successful read. It is 0 after a failure or a
    // free.
    uint32_t size;
} binfont_table_t;

/*------------------------------------------------------------------------*/
/* little-endian reads from a table, bounds checked by the callers */

static uint16_t binfont_u16(const uint8_t* p) {
    // Callers guarantee that 2 bytes are readable at p. The result is the same on any host byte
    // order.
    return (uint16_t)(p[0] | (p[1] << 8));
}

// Callers guarantee that 4 bytes are readable at p.
static uint32_t binfont_u32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

/* Read the table at `offset` with the given tag into memory. */
static bool binfont_read_table(
    lv_fs_file_t* fp,
    uint32_t offset,
    uint32_t file_size,
    const char* tag,
    binfont_table_t* table) {
    // Cleared first, so a failed read leaves data NULL and size 0.
    table->data = NULL;
    table->size = 0;
    // offset is compared first so that file_size - offset cannot wrap around. Fewer than 8 bytes
    // left means there is no table here.
    if(offset > file_size || file_size - offset < BINFONT_TABLE_HEADER) {
        LV_LOG_WARN("Font file: no \"%s\" table", tag);
        return false;
    }
    uint8_t header[BINFONT_TABLE_HEADER];
    uint32_t br = 0;
    // The seek is needed at least for the first table, because binfont_load leaves the position at
    // the end of the file after measuring it.
    if(lv_fs_seek(fp, offset, LV_FS_SEEK_SET) != LV_FS_RES_OK ||
       lv_fs_read(fp, header, sizeof(header), &br) != LV_FS_RES_OK || br != sizeof(header)) {
        LV_LOG_WARN("Font file: reading the \"%s\" table failed", tag);
        return false;
    }
    // The length includes the 8 header bytes. Values below 8 would make rest wrap, and values past
    // the file end would read beyond it, so both are rejected.
    uint32_t size = binfont_u32(header);
    if(lv_memcmp(header + 4, tag, 4) != 0 || size < BINFONT_TABLE_HEADER ||
       size > file_size - offset) {
        LV_LOG_WARN("Font file: bad \"%s\" table", tag);
        return false;
    }
    table->data = (uint8_t*)lv_malloc(size);
    if(table->data == NULL) return false;
    lv_memcpy(table->data, header, sizeof(header));
    // Example: a "head" table of length 48 has 40 bytes left to read after its header.
    uint32_t rest = size - BINFONT_TABLE_HEADER;
    if(rest && (lv_fs_read(fp, table->data + BINFONT_TABLE_HEADER, rest, &br) != LV_FS_RES_OK ||
                br != rest)) {
        LV_LOG_WARN("Font file: reading the \"%s\" table failed", tag);
        lv_free(table->data);
        table->data = NULL;
        return false;
    }
    table->size = size;
    return true;
}

// Resetting the fields makes a stale pointer unusable after the free.
static void binfont_free_table(binfont_table_t* table) {
    lv_free(table->data);
    table->data = NULL;
    table->size = 0;
}

/*------------------------------------------------------------------------*/
/* bit reader over a glyph's bytes: most significant bit first */

typedef struct {
    // The glyph's first byte in the "glyf" table.
    const uint8_t* data;
    // Next bit to read, counted from the top bit of data[0].
    uint32_t bit;
    // Total bits available to this glyph. binfont_read_bits does not consult it, so callers
    // compare against it before reading.
    uint32_t bit_count;
} binfont_bits_t;

// Shifts n bits, most significant first, into the low end of the result. Example: byte 0xB4 with n
// = 3 from bit 0 gives binary 101 = 5 and leaves bit at 3. With n = 0 it returns 0.
static uint32_t binfont_read_bits(binfont_bits_t* it, uint32_t n) {
    uint32_t value = 0;
    for(uint32_t i = 0; i < n; i++) {
        // bit >> 3 picks the byte, and 7 - (bit & 7) picks the bit counted from that byte's top.
        uint32_t b = (it->data[it->bit >> 3] >> (7 - (it->bit & 7))) & 1u;
        value = (value << 1) | b;
        it->bit++;
    }
    return value;
}

static int32_t binfont_read_bits_signed(binfont_bits_t* it, uint32_t n) {
    uint32_t value = binfont_read_bits(it, n);
    // Two's-complement sign extension. Example: n = 4 reading 1110 (14) sets every bit above bit
    // 3, giving -2. n = 0 and n = 32 need no extension.
    if(n > 0 && n < 32 && (value & (1u << (n - 1)))) value |= ~0u << n;
    return (int32_t)value;
}

/*------------------------------------------------------------------------*/

static bool binfont_parse_head(const binfont_table_t* table, binfont_head_t* head) {
    // At least 8 + 40 = 48 bytes, so every fixed offset read below lies inside the table.
    if(table->size < BINFONT_TABLE_HEADER + BINFONT_HEAD_SIZE) {
        LV_LOG_WARN("Font file: \"head\" table too short");
        return false;
    }
    const uint8_t* p = table->data + BINFONT_TABLE_HEADER;
    head->version = binfont_u32(p);
    head->tables_count = binfont_u16(p + 4);
    head->font_size = binfont_u16(p + 6);
    head->ascent = binfont_u16(p + 8);
    // Read as signed. binfont_load subtracts it from ascent to get the line height.
    head->descent = (int16_t)binfont_u16(p + 10);
    head->typo_ascent = binfont_u16(p + 12);
    head->typo_descent = (int16_t)binfont_u16(p + 14);
    head->typo_line_gap = binfont_u16(p + 16);
    head->min_y = (int16_t)binfont_u16(p + 18);
    head->max_y = (int16_t)binfont_u16(p + 20);
    head->default_advance_width = binfont_u16(p + 22);
    head->kerning_scale = binfont_u16(p + 24);
    head->index_to_loc_format = p[26];
    head->glyph_id_format = p[27];
    head->advance_width_format = p[28];
    head->bits_per_pixel = p[29];
    head->xy_bits = p[30];
    head->wh_bits = p[31];
    head->advance_width_bits = p[32];
    head->compression_id = p[33];
    head->subpixels_mode = p[34];
    head->padding = p[35];
    head->underline_position = (int16_t)binfont_u16(p + 36);
    head->underline_thickness = binfont_u16(p + 38);

    if(head->compression_id != 0) {
        LV_LOG_WARN("Compressed fonts is used but LV_USE_FONT_COMPRESSED is not enabled in lv_conf.h");
        return false;
    }
    uint8_t bpp = head->bits_per_pixel;
    if(bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8) {
        LV_LOG_WARN("Font file: %d bits a pixel are not supported", bpp);
        return false;
    }
    // The three format fields are 0/1 switches. The bit widths are capped at 16, so a glyph header
    // is at most 16 + 2*16 + 2*16 = 80 bits.
    if(head->index_to_loc_format > 1 || head->glyph_id_format > 1 ||
       head->advance_width_format > 1 || head->xy_bits > 16 || head->wh_bits > 16 ||
       head->advance_width_bits > 16 || head->subpixels_mode > 3) {
        LV_LOG_WARN("Font file: bad \"head\" table");
        return false;
    }
    return true;
}

/* The character maps; glyph ids are checked against the glyph count later. */
static bool binfont_parse_cmap(binfont_t* bf, const binfont_table_t* table) {
    // Room is needed for the 32-bit record count after the table header.
    if(table->size < BINFONT_TABLE_HEADER + 4) return false;
    const uint8_t* base = table->data;
    uint32_t count = binfont_u32(base + BINFONT_TABLE_HEADER);
    /* the cmap count is a 9-bit field */
    if(count == 0 || count >= 512 ||
       (uint64_t)count * BINFONT_CMAP_SUBTABLE > table->size - BINFONT_TABLE_HEADER - 4) {
        LV_LOG_WARN("Font file: bad \"cmap\" table");
        return false;
    }
    // Zeroed so that lists a map type does not use stay NULL.
    bf->cmaps = (lv_font_fmt_txt_cmap_t*)lv_malloc_zeroed(count * sizeof(lv_font_fmt_txt_cmap_t));
    if(bf->cmaps == NULL) return false;

    /* sub-table: data offset (from the table start) 32, range start 32,
     * range length 16, first glyph id 16, list entries 16, type 8, padding 8 */
    uint32_t list_bytes = 0;
    // Pass 0 checks every record and adds up the list sizes, so one block can be allocated. Pass 1
    // fills the cmaps and copies the lists into that block, in the same order and with the same
    // rounding.
    for(uint32_t pass = 0; pass < 2; pass++) {
        // Still NULL during pass 0, where it is never written through. In pass 1 it walks from the
        // start of cmap_lists.
        uint8_t* lists = (uint8_t*)bf->cmap_lists;
        for(uint32_t i = 0; i < count; i++) {
            // Record i begins at 8 + 4 + 16*i. The count check above keeps every record inside the
            // table.
            const uint8_t* sub = base + BINFONT_TABLE_HEADER + 4 + i * BINFONT_CMAP_SUBTABLE;
            uint32_t data_offset = binfont_u32(sub);
            uint32_t entries = binfont_u16(sub + 12);
            uint8_t type = sub[14];
            uint32_t ofs_bytes = 0;
            uint32_t unicode_bytes = 0;
            switch(type) {
                // FORMAT0_FULL keeps one byte of glyph offset per code point. SPARSE_FULL keeps a
                // 16-bit code point and a 16-bit offset per entry. SPARSE_TINY keeps only the code
                // points. FORMAT0_TINY has no lists.
                case LV_FONT_FMT_TXT_CMAP_FORMAT0_FULL: ofs_bytes = entries; break;
                case LV_FONT_FMT_TXT_CMAP_SPARSE_FULL:
                    unicode_bytes = entries * 2;
                    ofs_bytes = entries * 2;
                    break;
                case LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY: break;
                case LV_FONT_FMT_TXT_CMAP_SPARSE_TINY: unicode_bytes = entries * 2; break;
                default: LV_LOG_WARN("Font file: unknown cmap type %d", type); return false;
            }
            // entries is at most 65535, so bytes is at most 262140 and cannot overflow.
            uint32_t bytes = unicode_bytes + ofs_bytes;
            if(pass == 0) {
                /* a full map has an offset for every code point of its
                 * range, a sparse map at least one entry: anything else
                 * would leave its lists empty */
                uint32_t range_length = binfont_u16(sub + 8);
                bool full = type == LV_FONT_FMT_TXT_CMAP_FORMAT0_FULL;
                bool sparse = type == LV_FONT_FMT_TXT_CMAP_SPARSE_FULL || type == LV_FONT_FMT_TXT_CMAP_SPARSE_TINY;
                if((full && (entries == 0 || entries != range_length)) ||
                   (sparse && (entries == 0 || entries > range_length))) {
                    LV_LOG_WARN("Font file: bad \"cmap\" table");
                    return false;
                }
                // data_offset is counted from the table start, header included. The test avoids
                // adding data_offset + bytes, which could wrap.
                if(bytes && (data_offset > table->size || bytes > table->size - data_offset)) {
                    LV_LOG_WARN("Font file: cmap data outside its table");
                    return false;
                }
                /* each list starts 2-byte aligned */
                list_bytes += ((unicode_bytes + 1) & ~1u) + ((ofs_bytes + 1) & ~1u);
                continue;
            }

            lv_font_fmt_txt_cmap_t* cmap = &bf->cmaps[i];
            cmap->range_start = binfont_u32(sub + 4);
            cmap->range_length = binfont_u16(sub + 8);
            cmap->glyph_id_start = binfont_u16(sub + 10);
            cmap->list_length = (uint16_t)entries;
            cmap->type = (lv_font_fmt_txt_cmap_type_t)type;
            // Pass 0 already checked that data_offset plus bytes stays inside the table.
            const uint8_t* data = base + data_offset;
            if(unicode_bytes) {
                // Aligned for uint16_t because every list before it was rounded up to an even
                // size.
                uint16_t* list = (uint16_t*)lists;
                // Converted entry by entry from little-endian, instead of copied raw, so the
                // values are right on any host.
                for(uint32_t k = 0; k < entries; k++) list[k] = binfont_u16(data + k * 2);
                cmap->unicode_list = list;
                lists += (unicode_bytes + 1) & ~1u;
                data += unicode_bytes;
            }
            if(type == LV_FONT_FMT_TXT_CMAP_FORMAT0_FULL) {
                // One-byte offsets have no byte order, so they are copied as they are.
                lv_memcpy(lists, data, ofs_bytes);
                cmap->glyph_id_ofs_list = lists;
                lists += (ofs_bytes + 1) & ~1u;
            } else if(type == LV_FONT_FMT_TXT_CMAP_SPARSE_FULL) {
                uint16_t* list = (uint16_t*)lists;
                for(uint32_t k = 0; k < entries; k++) list[k] = binfont_u16(data + k * 2);
                cmap->glyph_id_ofs_list = list;
                // entries * 2 is always even, so no rounding is needed.
                lists += ofs_bytes;
            }
        }
        // list_bytes stays 0 when every map is FORMAT0_TINY. cmap_lists then stays NULL, and pass
        // 1 never writes through lists.
        if(pass == 0 && list_bytes) {
            bf->cmap_lists = lv_malloc_zeroed(list_bytes);
            if(bf->cmap_lists == NULL) return false;
        }
    }
    bf->fdsc.cmaps = bf->cmaps;
    bf->fdsc.cmap_num = (uint16_t)count;
    return true;
}

/* Highest glyph id a character map can produce (0: none). */
static uint32_t binfont_cmap_max_gid(const lv_font_fmt_txt_cmap_t* cmap) {
    // binfont_load compares the result with the glyph count, so no lookup through this map can
    // name a glyph without a descriptor.
    uint32_t max_ofs = 0;
    switch(cmap->type) {
        case LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY:
            // Glyph ids run consecutively over the range. Example: glyph_id_start 5 with
            // range_length 10 gives at most 14.
            if(cmap->range_length == 0) return 0;
            max_ofs = cmap->range_length - 1u;
            break;
        case LV_FONT_FMT_TXT_CMAP_SPARSE_TINY:
            if(cmap->list_length == 0) return 0;
            max_ofs = cmap->list_length - 1u;
            break;
        case LV_FONT_FMT_TXT_CMAP_FORMAT0_FULL: {
            // For full maps the stored offsets are scanned, because they need not be in order.
            const uint8_t* ofs = (const uint8_t*)cmap->glyph_id_ofs_list;
            for(uint32_t k = 0; k < cmap->list_length; k++)
                if(ofs[k] > max_ofs) max_ofs = ofs[k];
            break;
        }
        case LV_FONT_FMT_TXT_CMAP_SPARSE_FULL: {
            const uint16_t* ofs = (const uint16_t*)cmap->glyph_id_ofs_list;
            for(uint32_t k = 0; k < cmap->list_length; k++)
                if(ofs[k] > max_ofs) max_ofs = ofs[k];
            break;
        }
    }
    // A 16-bit start plus an offset of at most 65535 fits in 32 bits.
    return cmap->glyph_id_start + max_ofs;
}

/* Glyph offsets into the "glyf" table; returns the glyph count (0: error). */
static uint32_t binfont_parse_loca(const binfont_table_t* table, const binfont_head_t* head, uint32_t** out) {
    if(table->size < BINFONT_TABLE_HEADER + 4) return 0;
    uint32_t count = binfont_u32(table->data + BINFONT_TABLE_HEADER);
    // index_to_loc_format picks 2- or 4-byte offsets.
    uint32_t entry = head->index_to_loc_format == 0 ? 2 : 4;
    // The product is taken in 64 bits so the size check cannot wrap. The count limit also bounds
    // the allocation to count * 4 bytes.
    if(count == 0 || count > 0x10000 ||
       (uint64_t)count * entry > table->size - BINFONT_TABLE_HEADER - 4) {
        LV_LOG_WARN("Font file: bad \"loca\" table");
        return 0;
    }
    uint32_t* loca = (uint32_t*)lv_malloc(count * sizeof(uint32_t));
    if(loca == NULL) return 0;
    const uint8_t* p = table->data + BINFONT_TABLE_HEADER + 4;
    // Offsets count from the start of the "glyf" table, header included. That is why
    // binfont_parse_glyf requires each one to be at least 8.
    for(uint32_t i = 0; i < count; i++) loca[i] = entry == 2 ? binfont_u16(p + i * 2) : binfont_u32(p + i * 4);
    *out = loca;
    return count;
}

/* Glyph descriptors and bitmaps from the "glyf" table. */
static bool binfont_parse_glyf(
    binfont_t* bf,
    const binfont_table_t* table,
    const binfont_head_t* head,
    const uint32_t* loca,
    uint32_t count) {
    // Fixed bits ahead of each glyph's bitmap. Example: advance 8, xy 5 and wh 6 give 8 + 10 + 12
    // = 30 bits.
    uint32_t header_bits = head->advance_width_bits + 2u * head->xy_bits + 2u * head->wh_bits;
    uint32_t bpp = head->bits_per_pixel;

    // Zeroed so that a skipped empty glyph 0 keeps an all-zero descriptor.
    bf->glyph_dsc = (lv_font_fmt_txt_glyph_dsc_t*)lv_malloc_zeroed(count * sizeof(lv_font_fmt_txt_glyph_dsc_t));
    if(bf->glyph_dsc == NULL) return false;

    /* two passes: descriptors and the bitmap size, then the bitmaps */
    uint32_t bitmap_size = 0;
    for(uint32_t pass = 0; pass < 2; pass++) {
        // Restarts in each pass, so pass 1 writes every bitmap at the bitmap_index recorded in
        // pass 0.
        uint32_t bitmap_at = 0;
        for(uint32_t i = 0; i < count; i++) {
            uint32_t start = loca[i];
            // The last glyph runs to the end of the table.
            uint32_t end = i + 1 < count ? loca[i + 1] : table->size;
            // Rejects glyphs that start inside the table header, run backwards, or end past the
            // table.
            if(start < BINFONT_TABLE_HEADER || start > end || end > table->size) {
                LV_LOG_WARN("Font file: glyph %u outside the \"glyf\" table", (unsigned)i);
                return false;
            }
            uint32_t length = end - start;
            lv_font_fmt_txt_glyph_dsc_t* gdsc = &bf->glyph_dsc[i];
            /* the reserved glyph 0 may be empty */
            if(i == 0 && length * 8 < header_bits) continue;
            // The multiplication is done in 64 bits so a huge length cannot wrap past the check.
            if((uint64_t)length * 8 < header_bits) {
                LV_LOG_WARN("Font file: glyph %u too short", (unsigned)i);
                return false;
            }
            binfont_bits_t it = {table->data + start, 0, length * 8};
            int32_t adv_w = head->default_advance_width;
            // With no advance field, every glyph uses default_advance_width.
            if(head->advance_width_bits) adv_w = (int32_t)binfont_read_bits(&it, head->advance_width_bits);
            // Whole-pixel advances become sixteenths, so both formats carry 4 fraction bits.
            // Example: 9 px becomes 144.
            if(head->advance_width_format == 0) adv_w *= 16;
            int32_t x = binfont_read_bits_signed(&it, head->xy_bits);
            int32_t y = binfont_read_bits_signed(&it, head->xy_bits);
            uint32_t w = binfont_read_bits(&it, head->wh_bits);
            uint32_t h = binfont_read_bits(&it, head->wh_bits);
            // Out-of-range values are rejected rather than truncated by the narrowing stores below
            // (box sizes to uint8_t, offsets to int8_t).
            if(adv_w > 0xFFF || w > 0xFF || h > 0xFF || x < -128 || x > 127 || y < -128 || y > 127) {
                LV_LOG_WARN("Font file: glyph %u does not fit the glyph descriptor", (unsigned)i);
                return false;
            }
            // With bpp at most 8 and w, h at most 255, bits stays below 2^20. Example: 4 bpp at 10
            // x 12 gives 480 bits, which is 60 bytes.
            uint32_t bits = bpp * w * h;
            // it.bit equals header_bits here. The subtraction is safe because of the length check
            // above.
            if(bits > it.bit_count - it.bit) {
                LV_LOG_WARN("Font file: glyph %u bitmap outside its data", (unsigned)i);
                return false;
            }
            uint32_t bytes = (bits + 7) / 8;
            if(pass == 0) {
                gdsc->adv_w = (uint32_t)adv_w;
                gdsc->box_w = (uint8_t)w;
                gdsc->box_h = (uint8_t)h;
                gdsc->ofs_x = (int8_t)x;
                gdsc->ofs_y = (int8_t)y;
                gdsc->bitmap_index = bitmap_at;
            } else {
                // The iterator restarts at bit 0 in pass 1, so the header fields above were read
                // again and it now sits at the bitmap.
                uint8_t* out = bf->glyph_bitmap + bitmap_at;
                uint32_t whole = bits / 8;
                // In the file a bitmap can begin mid-byte after the header bits. It is repacked so
                // that each glyph's bitmap starts on a byte boundary.
                for(uint32_t k = 0; k < whole; k++) out[k] = (uint8_t)binfont_read_bits(&it, 8);
                /* the last bits go to the top of their byte */
                if(bits % 8) out[whole] = (uint8_t)(binfont_read_bits(&it, bits % 8) << (8 - bits % 8));
            }
            bitmap_at += bytes;
            // Checked in both passes with >=, so every bitmap_index fits the 20-bit field.
            if(bitmap_at >= BINFONT_BITMAP_LIMIT) {
                LV_LOG_WARN("Font file: glyph bitmaps too large");
                return false;
            }
        }
        if(pass == 0) {
            bitmap_size = bitmap_at;
            // At least one byte is allocated, so a font whose glyphs are all empty still gets a
            // buffer, and NULL can only mean out of memory.
            bf->glyph_bitmap = (uint8_t*)lv_malloc_zeroed(bitmap_size ? bitmap_size : 1);
            if(bf->glyph_bitmap == NULL) return false;
        }
    }
    bf->fdsc.glyph_dsc = bf->glyph_dsc;
    bf->fdsc.glyph_bitmap = bf->glyph_bitmap;
    return true;
}

/* Kerning by sorted pairs (format 0) or by classes (format 3). */
static bool binfont_parse_kern(
    binfont_t* bf,
    const binfont_table_t* table,
    const binfont_head_t* head,
    uint32_t glyph_count) {
    const uint8_t* p = table->data + BINFONT_TABLE_HEADER;
    // binfont_read_table guarantees at least 8 bytes, so avail cannot wrap.
    uint32_t avail = table->size - BINFONT_TABLE_HEADER;
    if(avail < 4) return false;
    // The format byte is followed by 3 bytes that are skipped.
    uint8_t format = p[0];
    p += 4;
    avail -= 4;

    if(format == 0) {
        if(avail < 4) return false;
        uint32_t pairs = binfont_u32(p);
        p += 4;
        avail -= 4;
        uint32_t id_size = head->glyph_id_format == 0 ? 1 : 2;
        // Keeping pairs below 2^30 keeps pairs * (2 * id_size + 1) within 32 bits. Example: 10
        // pairs of 16-bit ids need 40 id bytes and 10 value bytes.
        if(pairs >= (1u << 30) || (uint64_t)pairs * (2 * id_size + 1) > avail) {
            LV_LOG_WARN("Font file: bad \"kern\" table");
            return false;
        }
        uint32_t id_bytes = pairs * 2 * id_size;
        // The extra byte keeps the allocation non-empty when pairs is 0.
        uint8_t* data = (uint8_t*)lv_malloc_zeroed(id_bytes + pairs + 1);
        if(data == NULL) return false;
        bf->kern_data = data;
        // 8-bit ids are copied raw. 16-bit ids are converted from little-endian into aligned
        // uint16_t slots.
        if(id_size == 1) {
            lv_memcpy(data, p, id_bytes);
        } else {
            uint16_t* ids = (uint16_t*)data;
            for(uint32_t k = 0; k < pairs * 2; k++) ids[k] = binfont_u16(p + k * 2);
        }
        // In both the file and the copy, the signed values follow directly after the ids.
        lv_memcpy(data + id_bytes, p + id_bytes, pairs);
        bf->kern_pairs = (lv_font_fmt_txt_kern_pair_t*)lv_malloc_zeroed(sizeof(lv_font_fmt_txt_kern_pair_t));
        if(bf->kern_pairs == NULL) return false;
        bf->kern_pairs->glyph_ids = data;
        bf->kern_pairs->values = (const int8_t*)(data + id_bytes);
        bf->kern_pairs->pair_cnt = pairs;
        // Records the 0/1 id format, so lookups read ids with the same width used here.
        bf->kern_pairs->glyph_ids_size = head->glyph_id_format;
        bf->fdsc.kern_dsc = bf->kern_pairs;
        bf->fdsc.kern_classes = 0;
    } else if(format == 3) {
        if(avail < 4) return false;
        // The header holds a 16-bit map length and byte-sized left and right class counts.
        uint32_t map_length = binfont_u16(p);
        uint32_t rows = p[2];
        uint32_t cols = p[3];
        p += 4;
        avail -= 4;
        // Layout: the left map (map_length bytes), the right map (map_length bytes), then rows *
        // cols values.
        if((uint64_t)map_length * 2 + rows * cols > avail) {
            LV_LOG_WARN("Font file: bad \"kern\" table");
            return false;
        }
        /* maps cover every glyph id, so lookups never leave them */
        uint32_t map_size = map_length > glyph_count ? map_length : glyph_count;
        uint8_t* data = (uint8_t*)lv_malloc_zeroed(map_size * 2 + rows * cols + 1);
        if(data == NULL) return false;
        bf->kern_data = data;
        lv_memcpy(data, p, map_length);
        lv_memcpy(data + map_size, p + map_length, map_length);
        lv_memcpy(data + map_size * 2, p + map_length * 2, rows * cols);
        bf->kern_classes = (lv_font_fmt_txt_kern_classes_t*)lv_malloc_zeroed(sizeof(lv_font_fmt_txt_kern_classes_t));
        if(bf->kern_classes == NULL) return false;
        bf->kern_classes->left_class_mapping = data;
        bf->kern_classes->right_class_mapping = data + map_size;
        bf->kern_classes->class_pair_values = (const int8_t*)(data + map_size * 2);
        bf->kern_classes->left_class_cnt = (uint8_t)rows;
        bf->kern_classes->right_class_cnt = (uint8_t)cols;
        bf->fdsc.kern_dsc = bf->kern_classes;
        bf->fdsc.kern_classes = 1;
    } else {
        LV_LOG_WARN("Font file: unknown kerning format %d", format);
        return false;
    }
    // Applies to both kerning formats.
    bf->fdsc.kern_scale = head->kerning_scale;
    return true;
}

/*------------------------------------------------------------------------*/

static bool binfont_load(binfont_t* bf, lv_fs_file_t* fp) {
    // Leaves the position at the end of the file. binfont_read_table seeks before each table.
    uint32_t file_size = 0;
    if(lv_fs_seek(fp, 0, LV_FS_SEEK_END) != LV_FS_RES_OK || lv_fs_tell(fp, &file_size) != LV_FS_RES_OK) {
        LV_LOG_WARN("Font file: size unknown");
        return false;
    }

    binfont_table_t head_table;
    binfont_head_t head;
    // Tables follow each other in a fixed order, each starting at the end of the one before, as
    // given by its length field.
    if(!binfont_read_table(fp, 0, file_size, "head", &head_table)) return false;
    bool ok = binfont_parse_head(&head_table, &head);
    uint32_t offset = head_table.size;
    // Each table is freed as soon as it is parsed. The parsers copy what they keep into bf's own
    // blocks, so nothing points into table data afterwards.
    binfont_free_table(&head_table);
    // bf may be partly filled here. lv_binfont_destroy in lv_binfont_create frees whatever was
    // allocated.
    if(!ok) return false;

    binfont_table_t cmap_table;
    if(!binfont_read_table(fp, offset, file_size, "cmap", &cmap_table)) return false;
    ok = binfont_parse_cmap(bf, &cmap_table);
    offset += cmap_table.size;
    binfont_free_table(&cmap_table);
    if(!ok) return false;

    binfont_table_t loca_table;
    uint32_t* loca = NULL;
    if(!binfont_read_table(fp, offset, file_size, "loca", &loca_table)) return false;
    uint32_t glyph_count = binfont_parse_loca(&loca_table, &head, &loca);
    offset += loca_table.size;
    binfont_free_table(&loca_table);
    if(glyph_count == 0) return false;

    /* every glyph id a character map gives must have a descriptor */
    for(uint32_t i = 0; i < bf->fdsc.cmap_num; i++) {
        if(binfont_cmap_max_gid(&bf->cmaps[i]) >= glyph_count) {
            LV_LOG_WARN("Font file: character map %u names missing glyphs", (unsigned)i);
            lv_free(loca);
            return false;
        }
    }

    binfont_table_t glyf_table;
    if(!binfont_read_table(fp, offset, file_size, "glyf", &glyf_table)) {
        lv_free(loca);
        return false;
    }
    ok = binfont_parse_glyf(bf, &glyf_table, &head, loca, glyph_count);
    offset += glyf_table.size;
    binfont_free_table(&glyf_table);
    lv_free(loca);
    if(!ok) return false;

    /* kerning is optional */
    if(offset < file_size) {
        binfont_table_t kern_table;
        if(!binfont_read_table(fp, offset, file_size, "kern", &kern_table)) return false;
        ok = binfont_parse_kern(bf, &kern_table, &head, glyph_count);
        binfont_free_table(&kern_table);
        if(!ok) return false;
    }

    bf->fdsc.bpp = head.bits_per_pixel;
    // Plain bitmaps, since binfont_parse_head rejects compressed ones.
    bf->fdsc.bitmap_format = LV_FONT_FMT_TXT_PLAIN;

    lv_font_t* font = &bf->font;
    font->get_glyph_dsc = lv_font_get_glyph_dsc_fmt_txt;
    font->get_glyph_bitmap = lv_font_get_bitmap_fmt_txt;
    font->release_glyph = NULL;
    // Example: ascent 14 and descent -4 give line_height 18 and base_line 4.
    font->line_height = (int32_t)head.ascent - head.descent;
    font->base_line = -(int32_t)head.descent;
    font->subpx = head.subpixels_mode;
    font->kerning = LV_FONT_KERNING_NORMAL;
    font->underline_position = (int8_t)head.underline_position;
    font->underline_thickness = (int8_t)head.underline_thickness;
    // dsc points into the same block, so the font stays usable until lv_binfont_destroy frees it.
    font->dsc = &bf->fdsc;
    font->fallback = NULL;
    font->user_data = NULL;
    return true;
}

lv_font_t* lv_binfont_create(const char* path) {
    if(path == NULL) return NULL;
    lv_fs_file_t file;
    // Opened for reading only.
    lv_fs_res_t res = lv_fs_open(&file, path, LV_FS_MODE_RD);
    if(res != LV_FS_RES_OK) {
        LV_LOG_WARN("Font file %s: open failed: %d", path, res);
        return NULL;
    }
    // Zeroed so that pointers a failed load never set stay NULL when lv_binfont_destroy frees
    // them.
    binfont_t* bf = (binfont_t*)lv_malloc_zeroed(sizeof(binfont_t));
    if(bf == NULL) {
        lv_fs_close(&file);
        return NULL;
    }
    bool ok = binfont_load(bf, &file);
    // The file is closed before the result is checked. The font keeps no reference to it.
    lv_fs_close(&file);
    if(!ok) {
        LV_LOG_WARN("Font file %s: not loaded", path);
        // Frees the partial allocations and the block itself.
        lv_binfont_destroy(&bf->font);
        return NULL;
    }
    // The caller releases the font with lv_binfont_destroy.
    return &bf->font;
}

void lv_binfont_destroy(lv_font_t* font) {
    if(font == NULL) return;
    /* the font is the first member of its block */
    binfont_t* bf = (binfont_t*)font;
    lv_free(bf->cmaps);
    // All the unicode and offset lists live in this block. kern_pairs and kern_classes point into
    // kern_data, which is freed below.
    lv_free(bf->cmap_lists);
    lv_free(bf->glyph_dsc);
    lv_free(bf->glyph_bitmap);
    lv_free(bf->kern_pairs);
    lv_free(bf->kern_classes);
    lv_free(bf->kern_data);
    lv_free(bf);
}
