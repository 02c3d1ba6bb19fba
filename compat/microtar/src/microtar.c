/**
 * @file microtar.c
 * The tar reader and writer behind microtar.h: header blocks are parsed from
 * the state's block buffer, extension entries ('L', 'K', 'x', 'g') are folded
 * into the entry they describe, and the stream is only sought when the next
 * block to read is not where the stream already stands.
 */
#include "microtar.h"

#include <limits.h>
#include <stddef.h>
#include <string.h>

#define MTAR_BLOCK 512u

/* field offsets and lengths of a header block */
#define F_NAME 0
#define L_NAME 100
#define F_MODE 100
#define L_MODE 8
#define F_UID 108
#define L_UID 8
#define F_GID 116
#define L_GID 8
#define F_SIZE 124
#define L_SIZE 12
#define F_MTIME 136
#define L_MTIME 12
#define F_CHKSUM 148
#define L_CHKSUM 8
#define F_TYPE 156
#define F_LINKNAME 157
#define L_LINKNAME 100
#define F_MAGIC 257
#define F_VERSION 263
#define F_PREFIX 345
#define L_PREFIX 155

/* ---------------------------------------------------------------- errors */

const char* mtar_strerror(int err) {
    switch(err) {
    case MTAR_ESUCCESS: return "success";
    case MTAR_EFAILURE: return "failure";
    case MTAR_EOPENFAIL: return "could not open";
    case MTAR_EREADFAIL: return "could not read";
    case MTAR_EWRITEFAIL: return "could not write";
    case MTAR_ESEEKFAIL: return "could not seek";
    case MTAR_EBADCHKSUM: return "bad checksum";
    case MTAR_ENULLRECORD: return "null record";
    case MTAR_ENOTFOUND: return "file not found";
    default: return "unknown error";
    }
}

/* ------------------------------------------------------------ stream I/O */

static int mtar_io_seek(mtar_t* tar, unsigned pos) {
    if(tar->pos == pos) return MTAR_ESUCCESS;
    if(tar->seek == NULL) return MTAR_ESEEKFAIL;
    int err = tar->seek(tar, pos);
    if(err != MTAR_ESUCCESS) return err;
    tar->pos = pos;
    return MTAR_ESUCCESS;
}

static int mtar_io_read(mtar_t* tar, void* data, unsigned size) {
    if(size == 0) return MTAR_ESUCCESS;
    if(tar->read == NULL || size > UINT_MAX - tar->pos) return MTAR_EREADFAIL;
    int err = tar->read(tar, data, size);
    if(err != MTAR_ESUCCESS) return err;
    tar->pos += size;
    return MTAR_ESUCCESS;
}

static int mtar_io_write(mtar_t* tar, const void* data, unsigned size) {
    if(size == 0) return MTAR_ESUCCESS;
    if(tar->write == NULL || size > UINT_MAX - tar->pos) return MTAR_EWRITEFAIL;
    int err = tar->write(tar, data, size);
    if(err != MTAR_ESUCCESS) return err;
    tar->pos += size;
    return MTAR_ESUCCESS;
}

/* size rounded up to whole blocks; 0 when that does not fit in 32 bits */
static int mtar_round_up(unsigned size, unsigned* rounded) {
    if(size > UINT_MAX - (MTAR_BLOCK - 1)) return 0;
    *rounded = (size + MTAR_BLOCK - 1) & ~(MTAR_BLOCK - 1);
    return 1;
}

/* ------------------------------------------------------- header parsing */

/* A numeric field: octal digits, optionally led by spaces and ended by a
 * space or NUL (an empty field is 0), or GNU's base-256 form (first byte
 * 0x80, big-endian value after it). 0 when the field is malformed or the
 * value does not fit in 32 bits. */
static int mtar_parse_number(const unsigned char* field, unsigned len, unsigned* value) {
    unsigned v = 0;
    unsigned i = 0;
    if(field[0] & 0x80) {
        if(field[0] != 0x80) return 0; /* negative */
        for(i = 1; i < len; i++) {
            if(v > (UINT_MAX >> 8)) return 0;
            v = (v << 8) | field[i];
        }
        *value = v;
        return 1;
    }
    while(i < len && field[i] == ' ') i++;
    for(; i < len && field[i] >= '0' && field[i] <= '7'; i++) {
        if(v > (UINT_MAX >> 3)) return 0;
        v = (v << 3) | (unsigned)(field[i] - '0');
    }
    /* the digits end at a terminator or at the end of the field */
    if(i < len && field[i] != ' ' && field[i] != '\0') return 0;
    *value = v;
    return 1;
}

static unsigned mtar_parse_lenient(const unsigned char* field, unsigned len) {
    unsigned v = 0;
    return mtar_parse_number(field, len, &v) ? v : 0;
}

static int mtar_block_is_zero(const unsigned char* block) {
    for(unsigned i = 0; i < MTAR_BLOCK; i++) {
        if(block[i] != 0) return 0;
    }
    return 1;
}

/* The stored checksum against the sum of the block's bytes with the checksum
 * field counted as spaces, the bytes taken unsigned or (old tools) signed. */
static int mtar_checksum_ok(const unsigned char* block) {
    unsigned stored = 0;
    const unsigned char* field = block + F_CHKSUM;
    unsigned i = 0;
    while(i < L_CHKSUM && field[i] == ' ') i++;
    if(i == L_CHKSUM || field[i] < '0' || field[i] > '7') return 0;
    if(!mtar_parse_number(block + F_CHKSUM, L_CHKSUM, &stored)) return 0;
    unsigned sum_unsigned = 0;
    int sum_signed = 0;
    for(i = 0; i < MTAR_BLOCK; i++) {
        unsigned char b = (i >= F_CHKSUM && i < F_CHKSUM + L_CHKSUM) ? ' ' : block[i];
        sum_unsigned += b;
        sum_signed += (signed char)b;
    }
    return stored == sum_unsigned || (int)stored == sum_signed;
}

/* copy a field that need not end in NUL; dst holds MTAR_NAME_MAX + 1 */
static void mtar_copy_field(char* dst, const unsigned char* field, unsigned len) {
    unsigned n = 0;
    while(n < len && field[n] != '\0') n++;
    memcpy(dst, field, n);
    dst[n] = '\0';
}

/* ----------------------------------------------------- extension entries */

/* what the extension entries before a header have set */
typedef struct {
    int have_name;
    int have_linkname;
    int have_size;
    unsigned size;
} MtarOverrides;

/* read an extension entry's data of size bytes into dst (a name buffer);
 * the data ends with a NUL, which may be missing */
static int mtar_read_long_name(mtar_t* tar, unsigned size, char* dst) {
    if(size == 0 || size > MTAR_NAME_MAX + 1) return MTAR_EFAILURE;
    unsigned done = 0;
    while(done < size) {
        unsigned n = size - done < MTAR_BLOCK ? size - done : MTAR_BLOCK;
        int err = mtar_io_read(tar, tar->block, MTAR_BLOCK);
        if(err != MTAR_ESUCCESS) return err;
        memcpy(dst + done, tar->block, n);
        done += n;
    }
    unsigned len = 0;
    while(len < size && dst[len] != '\0') len++;
    if(len > MTAR_NAME_MAX) return MTAR_EFAILURE;
    dst[len] = '\0';
    return MTAR_ESUCCESS;
}

/* Parser of POSIX extended-header records "LEN KEY=VALUE\n", fed byte by
 * byte as the data blocks arrive. */
typedef struct {
    int state;         /* 0 length, 1 key, 2 value, 3 skipping */
    unsigned length;   /* the record's declared length */
    unsigned consumed; /* bytes of the record so far */
    char key[16];      /* the key, when short enough to be one we use */
    unsigned key_len;
    char* target;      /* where the value goes, or NULL */
    unsigned value_len;
    char number[12];   /* a size value collects here */
    int failed;
} MtarPax;

/* a decimal value of the size record; 0 when malformed or over 32 bits */
static int mtar_parse_decimal(const char* text, unsigned len, unsigned* value) {
    unsigned v = 0;
    if(len == 0) return 0;
    for(unsigned i = 0; i < len; i++) {
        if(text[i] < '0' || text[i] > '9') return 0;
        unsigned digit = (unsigned)(text[i] - '0');
        if(v > (UINT_MAX - digit) / 10u) return 0;
        v = v * 10u + digit;
    }
    *value = v;
    return 1;
}

static void mtar_pax_end_record(mtar_t* tar, MtarPax* p, MtarOverrides* o, unsigned char last) {
    if(last != '\n' || p->state != 2) {
        p->failed = 1;
        return;
    }
    if(p->target != NULL) {
        if(p->target == p->number) {
            unsigned v = 0;
            /* no value: the record cancels an earlier one */
            if(p->value_len == 0) {
                o->have_size = 0;
            } else if(mtar_parse_decimal(p->number, p->value_len, &v)) {
                o->have_size = 1;
                o->size = v;
            } else {
                p->failed = 1;
            }
        } else {
            p->target[p->value_len] = '\0';
            if(p->target == tar->header.name) o->have_name = p->value_len > 0;
            if(p->target == tar->header.linkname) o->have_linkname = p->value_len > 0;
        }
    }
    p->state = 0;
    p->length = 0;
    p->consumed = 0;
    p->key_len = 0;
    p->target = NULL;
    p->value_len = 0;
}

static void mtar_pax_byte(mtar_t* tar, MtarPax* p, MtarOverrides* o, unsigned char c) {
    if(p->failed) return;
    p->consumed++;
    if(p->state != 0 && p->consumed == p->length) {
        mtar_pax_end_record(tar, p, o, c);
        return;
    }
    switch(p->state) {
    case 0:
        if(c >= '0' && c <= '9') {
            if(p->length > 100000000u) p->failed = 1;
            p->length = p->length * 10 + (unsigned)(c - '0');
        } else if(c == ' ' && p->consumed > 1 && p->length > p->consumed) {
            p->state = 1;
        } else {
            p->failed = 1;
        }
        break;
    case 1:
        if(c == '=') {
            p->key[p->key_len < sizeof p->key ? p->key_len : sizeof p->key - 1] = '\0';
            p->state = 2;
            if(p->key_len >= sizeof p->key) {
                p->target = NULL;
            } else if(strcmp(p->key, "path") == 0) {
                p->target = tar->header.name;
            } else if(strcmp(p->key, "linkpath") == 0) {
                p->target = tar->header.linkname;
            } else if(strcmp(p->key, "size") == 0) {
                p->target = p->number;
            } else {
                p->target = NULL;
            }
        } else if(p->key_len < sizeof p->key) {
            p->key[p->key_len++] = (char)c;
        } else {
            p->key_len = sizeof p->key; /* too long to be one we use */
        }
        break;
    case 2:
        if(p->target != NULL) {
            unsigned cap = p->target == p->number ? (unsigned)sizeof p->number - 1 : MTAR_NAME_MAX;
            if(p->value_len >= cap || c == '\0') {
                /* a value we cannot hold whole must not be used cut short */
                p->failed = 1;
                return;
            }
            p->target[p->value_len++] = (char)c;
        }
        break;
    }
}

static int mtar_read_pax(mtar_t* tar, unsigned size, MtarOverrides* o, int global) {
    MtarPax p;
    memset(&p, 0, sizeof p);
    unsigned done = 0;
    while(done < size) {
        int err = mtar_io_read(tar, tar->block, MTAR_BLOCK);
        if(err != MTAR_ESUCCESS) return err;
        unsigned n = size - done < MTAR_BLOCK ? size - done : MTAR_BLOCK;
        /* global records would apply to every later entry: not kept */
        if(!global) {
            for(unsigned i = 0; i < n; i++) mtar_pax_byte(tar, &p, o, tar->block[i]);
        }
        done += n;
    }
    if(!global && (p.failed || p.state != 0 || p.consumed != 0)) return MTAR_EFAILURE;
    return MTAR_ESUCCESS;
}

/* ----------------------------------------------------------------- reading */

/* parse the entry at last_header into tar->header */
static int mtar_load_header(mtar_t* tar) {
    MtarOverrides o;
    memset(&o, 0, sizeof o);
    unsigned pos = tar->last_header;
    tar->header_ready = 0;
    tar->remaining_data = 0;

    for(;;) {
        int err = mtar_io_seek(tar, pos);
        if(err != MTAR_ESUCCESS) return err;
        err = mtar_io_read(tar, tar->block, MTAR_BLOCK);
        if(err != MTAR_ESUCCESS) return err;
        const unsigned char* b = tar->block;
        if(mtar_block_is_zero(b)) return MTAR_ENULLRECORD;
        if(!mtar_checksum_ok(b)) return MTAR_EBADCHKSUM;

        unsigned size = 0;
        if(!mtar_parse_number(b + F_SIZE, L_SIZE, &size)) return MTAR_EFAILURE;
        unsigned char type = b[F_TYPE];

        /* extension entries describe the entry that follows them */
        if(type == 'L' || type == 'K' || type == 'x' || type == 'g') {
            unsigned rounded = 0;
            if(!mtar_round_up(size, &rounded) || rounded > UINT_MAX - tar->pos) return MTAR_EFAILURE;
            unsigned next = tar->pos + rounded;
            if(type == 'L') {
                err = mtar_read_long_name(tar, size, tar->header.name);
                o.have_name = 1;
            } else if(type == 'K') {
                err = mtar_read_long_name(tar, size, tar->header.linkname);
                o.have_linkname = 1;
            } else {
                err = mtar_read_pax(tar, size, &o, type == 'g');
            }
            if(err != MTAR_ESUCCESS) return err;
            pos = next;
            continue;
        }

        mtar_header_t* h = &tar->header;
        int posix = memcmp(b + F_MAGIC, "ustar\0", 6) == 0;
        int gnu = memcmp(b + F_MAGIC, "ustar  \0", 8) == 0;
        if(!o.have_name) {
            char name[L_NAME + 1];
            mtar_copy_field(name, b + F_NAME, L_NAME);
            h->name[0] = '\0';
            if(posix && b[F_PREFIX] != '\0') {
                mtar_copy_field(h->name, b + F_PREFIX, L_PREFIX);
                strcat(h->name, "/");
            }
            strcat(h->name, name);
        }
        if(!o.have_linkname) mtar_copy_field(h->linkname, b + F_LINKNAME, L_LINKNAME);
        if(o.have_size) size = o.size;

        h->mode = mtar_parse_lenient(b + F_MODE, L_MODE);
        h->owner = mtar_parse_lenient(b + F_UID, L_UID);
        h->mtime = mtar_parse_lenient(b + F_MTIME, L_MTIME);
        h->size = size;
        h->type = type;
        if(type == '\0' || type == '7') {
            size_t len = strlen(h->name);
            int dir = !posix && !gnu && type == '\0' && len > 0 && h->name[len - 1] == '/';
            h->type = dir ? MTAR_TDIR : MTAR_TREG;
        }

        unsigned rounded = 0;
        /* entries without data, whatever their size field says */
        unsigned stored = (h->type == MTAR_TDIR || h->type == MTAR_TLNK || h->type == MTAR_TSYM ||
                           h->type == MTAR_TCHR || h->type == MTAR_TBLK || h->type == MTAR_TFIFO) ?
                              0 :
                              size;
        if(!mtar_round_up(stored, &rounded) || rounded > UINT_MAX - tar->pos) return MTAR_EFAILURE;
        tar->data_pos = tar->pos;
        tar->next_header = tar->pos + rounded;
        tar->remaining_data = stored;
        tar->header_ready = 1;
        return MTAR_ESUCCESS;
    }
}

int mtar_init(mtar_t* tar, char mode, const mtar_ops_t* ops, void* stream) {
    if(tar == NULL || ops == NULL || (mode != 'r' && mode != 'w')) return MTAR_EFAILURE;
    memset(tar, 0, sizeof(*tar));
    tar->read = ops->read;
    tar->write = ops->write;
    tar->seek = ops->seek;
    tar->close = ops->close;
    tar->stream = stream;
    return MTAR_ESUCCESS;
}

int mtar_close(mtar_t* tar) {
    if(tar == NULL) return MTAR_EFAILURE;
    return tar->close != NULL ? tar->close(tar) : MTAR_ESUCCESS;
}

int mtar_seek(mtar_t* tar, unsigned pos) {
    if(tar == NULL || tar->seek == NULL) return MTAR_ESEEKFAIL;
    int err = tar->seek(tar, pos);
    if(err != MTAR_ESUCCESS) return err;
    tar->pos = pos;
    tar->last_header = pos;
    tar->header_ready = 0;
    tar->remaining_data = 0;
    return MTAR_ESUCCESS;
}

int mtar_rewind(mtar_t* tar) {
    return mtar_seek(tar, 0);
}

int mtar_read_header(mtar_t* tar, mtar_header_t* h) {
    if(tar == NULL) return MTAR_EFAILURE;
    if(!tar->header_ready) {
        int err = mtar_load_header(tar);
        if(err != MTAR_ESUCCESS) return err;
    }
    if(h != NULL) *h = tar->header;
    return MTAR_ESUCCESS;
}

int mtar_next(mtar_t* tar) {
    int err = mtar_read_header(tar, NULL);
    if(err != MTAR_ESUCCESS) return err;
    /* the next header is read when asked for: no seek here */
    tar->last_header = tar->next_header;
    tar->header_ready = 0;
    tar->remaining_data = 0;
    return MTAR_ESUCCESS;
}

int mtar_find(mtar_t* tar, const char* name, mtar_header_t* h) {
    if(tar == NULL || name == NULL) return MTAR_EFAILURE;
    int err = mtar_rewind(tar);
    if(err != MTAR_ESUCCESS) return err;
    while((err = mtar_read_header(tar, NULL)) == MTAR_ESUCCESS) {
        if(strcmp(tar->header.name, name) == 0) {
            if(h != NULL) *h = tar->header;
            return MTAR_ESUCCESS;
        }
        err = mtar_next(tar);
        if(err != MTAR_ESUCCESS) break;
    }
    return err == MTAR_ENULLRECORD ? MTAR_ENOTFOUND : err;
}

int mtar_read_data(mtar_t* tar, void* ptr, unsigned size) {
    int err = mtar_read_header(tar, NULL);
    if(err != MTAR_ESUCCESS) return err;
    if(size == 0) return MTAR_ESUCCESS;
    if(ptr == NULL || size > tar->remaining_data) return MTAR_EREADFAIL;
    unsigned offset = tar->header.size - tar->remaining_data;
    err = mtar_io_seek(tar, tar->data_pos + offset);
    if(err != MTAR_ESUCCESS) return err;
    err = mtar_io_read(tar, ptr, size);
    if(err != MTAR_ESUCCESS) return err;
    tar->remaining_data -= size;
    return MTAR_ESUCCESS;
}

/* ----------------------------------------------------------------- writing */

static size_t mtar_strnlen(const char* text, size_t max) {
    size_t n = 0;
    while(n < max && text[n] != '\0') n++;
    return n;
}

/* octal digits of value, zero-filled to width, then a NUL */
static void mtar_put_octal(unsigned char* field, unsigned width, unsigned value) {
    field[width] = '\0';
    for(unsigned i = width; i > 0; i--) {
        field[i - 1] = (unsigned char)('0' + (value & 7u));
        value >>= 3;
    }
}

int mtar_write_header(mtar_t* tar, const mtar_header_t* h) {
    if(tar == NULL || h == NULL || tar->remaining_data != 0) return MTAR_EFAILURE;
    size_t name_len = mtar_strnlen(h->name, MTAR_NAME_MAX + 1);
    size_t link_len = mtar_strnlen(h->linkname, MTAR_NAME_MAX + 1);
    if(name_len == 0 || name_len > MTAR_NAME_MAX || link_len > L_LINKNAME || h->type > 0xff) {
        return MTAR_EFAILURE;
    }

    unsigned char* b = tar->block;
    memset(b, 0, MTAR_BLOCK);
    if(name_len <= L_NAME) {
        memcpy(b + F_NAME, h->name, name_len);
    } else {
        /* split at a '/' so that the prefix and the rest fit their fields */
        size_t split = name_len;
        while(split > 0 && (h->name[split - 1] != '/' || split - 1 > L_PREFIX || name_len - split > L_NAME)) {
            split--;
        }
        if(split <= 1 || name_len - split == 0) return MTAR_EFAILURE;
        memcpy(b + F_PREFIX, h->name, split - 1);
        memcpy(b + F_NAME, h->name + split, name_len - split);
    }
    mtar_put_octal(b + F_MODE, L_MODE - 1, h->mode & 07777777u);
    mtar_put_octal(b + F_UID, L_UID - 1, h->owner & 07777777u);
    mtar_put_octal(b + F_GID, L_GID - 1, 0);
    mtar_put_octal(b + F_SIZE, L_SIZE - 1, h->size);
    mtar_put_octal(b + F_MTIME, L_MTIME - 1, h->mtime);
    b[F_TYPE] = (unsigned char)(h->type ? h->type : MTAR_TREG);
    memcpy(b + F_LINKNAME, h->linkname, link_len);
    memcpy(b + F_MAGIC, "ustar\0", 6);
    memcpy(b + F_VERSION, "00", 2);

    unsigned sum = 0;
    memset(b + F_CHKSUM, ' ', L_CHKSUM);
    for(unsigned i = 0; i < MTAR_BLOCK; i++) sum += b[i];
    mtar_put_octal(b + F_CHKSUM, 6, sum);
    b[F_CHKSUM + 7] = ' ';

    unsigned start = tar->pos;
    int err = mtar_io_write(tar, b, MTAR_BLOCK);
    if(err != MTAR_ESUCCESS) return err;
    tar->last_header = start;
    /* entries without data get none */
    int has_data = b[F_TYPE] == MTAR_TREG || b[F_TYPE] == '7';
    tar->remaining_data = has_data ? h->size : 0;
    return MTAR_ESUCCESS;
}

int mtar_write_file_header(mtar_t* tar, const char* name, unsigned size) {
    if(tar == NULL || name == NULL) return MTAR_EFAILURE;
    mtar_header_t h;
    memset(&h, 0, sizeof h);
    if(mtar_strnlen(name, MTAR_NAME_MAX + 1) > MTAR_NAME_MAX) return MTAR_EFAILURE;
    strcpy(h.name, name);
    h.size = size;
    h.type = MTAR_TREG;
    h.mode = 0664;
    return mtar_write_header(tar, &h);
}

int mtar_write_dir_header(mtar_t* tar, const char* name) {
    if(tar == NULL || name == NULL) return MTAR_EFAILURE;
    mtar_header_t h;
    memset(&h, 0, sizeof h);
    if(mtar_strnlen(name, MTAR_NAME_MAX + 1) > MTAR_NAME_MAX) return MTAR_EFAILURE;
    strcpy(h.name, name);
    h.type = MTAR_TDIR;
    h.mode = 0775;
    return mtar_write_header(tar, &h);
}

int mtar_write_data(mtar_t* tar, const void* data, unsigned size) {
    if(tar == NULL) return MTAR_EFAILURE;
    if(size == 0) return MTAR_ESUCCESS;
    if(data == NULL || size > tar->remaining_data) return MTAR_EFAILURE;
    int err = mtar_io_write(tar, data, size);
    if(err != MTAR_ESUCCESS) return err;
    tar->remaining_data -= size;
    if(tar->remaining_data == 0) {
        /* fill the last block */
        unsigned partial = (tar->pos - tar->last_header) % MTAR_BLOCK;
        if(partial != 0) {
            memset(tar->block, 0, MTAR_BLOCK);
            err = mtar_io_write(tar, tar->block, MTAR_BLOCK - partial);
            if(err != MTAR_ESUCCESS) return err;
        }
    }
    return MTAR_ESUCCESS;
}

int mtar_finalize(mtar_t* tar) {
    if(tar == NULL || tar->remaining_data != 0) return MTAR_EFAILURE;
    memset(tar->block, 0, MTAR_BLOCK);
    int err = mtar_io_write(tar, tar->block, MTAR_BLOCK);
    if(err != MTAR_ESUCCESS) return err;
    return mtar_io_write(tar, tar->block, MTAR_BLOCK);
}
