/**
 * @file microtar.h
 * Reading and writing tar archives through a table of I/O operations
 * (microtar 0.1 interface).
 *
 * The archive is reached only through the four operations of an mtar_t
 * (read, write, seek, close) and its stream argument, so it can live in a
 * file, in memory or behind a decompressor. Open one with mtar_init over a
 * table of operations, or zero an mtar_t and fill in the operations and the
 * stream yourself. Each read and write must move exactly the requested count
 * and return MTAR_ESUCCESS, else an error code (MTAR_EREADFAIL,
 * MTAR_EWRITEFAIL); seek goes to an absolute position (MTAR_ESEEKFAIL).
 *
 * Reading walks forward only: the stream is sought to a position before the
 * current one only by mtar_rewind, mtar_seek and mtar_find, so a stream that
 * can only skip forward (a decompressor) is enough for a walk:
 *
 *     mtar_header_t h;
 *     while((err = mtar_read_header(&tar, &h)) == MTAR_ESUCCESS) {
 *         ... mtar_read_data(&tar, buf, n) for n up to h.size in total ...
 *         mtar_next(&tar);
 *     }
 *     // err == MTAR_ENULLRECORD: the end of the archive was reached
 *
 * Headers read: POSIX ustar (name prefix), GNU (long names and link names in
 * 'L' and 'K' entries, base-256 sizes) and old-style (v7) headers, and the
 * path, linkpath and size records of POSIX extended ('x') headers; global
 * extended headers ('g') are skipped. These extension entries are consumed
 * by mtar_read_header and never returned. The type of an old-style regular
 * file ('\0', or '7' contiguous) reads as MTAR_TREG, and an old-style name
 * ending in '/' as MTAR_TDIR. Checksums are verified (the sum of the bytes
 * taken unsigned, or signed as some old tools wrote it). A damaged archive
 * gives an error code; nothing is read or written outside the caller's
 * buffers and the mtar_t.
 *
 * Sizes and positions are 32-bit: entries and archives up to 4 GiB - 1.
 */
#ifndef MICROTAR_H
#define MICROTAR_H

#ifdef __cplusplus
extern "C" {
#endif

#define MTAR_VERSION "0.1.0"

enum {
    MTAR_ESUCCESS = 0,
    MTAR_EFAILURE = -1,    /* bad argument, damaged field, misuse */
    MTAR_EOPENFAIL = -2,
    MTAR_EREADFAIL = -3,
    MTAR_EWRITEFAIL = -4,
    MTAR_ESEEKFAIL = -5,
    MTAR_EBADCHKSUM = -6,
    MTAR_ENULLRECORD = -7, /* an all-zero block: the end of the archive */
    MTAR_ENOTFOUND = -8,
};

enum {
    MTAR_TREG = '0',
    MTAR_TLNK = '1',
    MTAR_TSYM = '2',
    MTAR_TCHR = '3',
    MTAR_TBLK = '4',
    MTAR_TDIR = '5',
    MTAR_TFIFO = '6',
};

/* longest name or link name in bytes (a ustar prefix, '/' and name fit) */
#define MTAR_NAME_MAX 256

typedef struct {
    unsigned mode;  /* permission bits */
    unsigned owner; /* user id */
    unsigned size;  /* data bytes */
    unsigned mtime; /* seconds since 1970 */
    unsigned type;  /* MTAR_T... or another type letter */
    char name[MTAR_NAME_MAX + 1];
    char linkname[MTAR_NAME_MAX + 1];
} mtar_header_t;

typedef struct mtar_t mtar_t;

/* A table of I/O operations; each gets the mtar_t, whose stream member is
 * the caller's argument. close may be NULL. */
typedef struct {
    int (*read)(mtar_t* tar, void* data, unsigned size);
    int (*write)(mtar_t* tar, const void* data, unsigned size);
    int (*seek)(mtar_t* tar, unsigned pos);
    int (*close)(mtar_t* tar);
} mtar_ops_t;

struct mtar_t {
    int (*read)(mtar_t* tar, void* data, unsigned size);
    int (*write)(mtar_t* tar, const void* data, unsigned size);
    int (*seek)(mtar_t* tar, unsigned pos);
    int (*close)(mtar_t* tar);
    void* stream;            /* the caller's argument to the operations */
    unsigned pos;            /* stream position */
    unsigned remaining_data; /* data bytes of the current entry not yet read or written */
    unsigned last_header;    /* position of the current entry's first header block */
    unsigned data_pos;       /* position of the current entry's data (reading) */
    unsigned next_header;    /* position of the entry after it (reading) */
    int header_ready;        /* header holds the entry at last_header */
    mtar_header_t header;    /* the current entry (reading) */
    unsigned char block[512]; /* one tar block */
};

/* Describe an error code in a few words. */
const char* mtar_strerror(int err);

/* Prepare tar over the operations of ops and the stream argument, mode 'r'
 * (read) or 'w' (write). Nothing is read or written yet. */
int mtar_init(mtar_t* tar, char mode, const mtar_ops_t* ops, void* stream);

/* Host tools only (not in the image): open a file by path with the C
 * library, mode "r" or "w". */
int mtar_open(mtar_t* tar, const char* filename, const char* mode);

/* Call the close operation, if any. */
int mtar_close(mtar_t* tar);

/* Go to the header at absolute position pos / at the start. */
int mtar_seek(mtar_t* tar, unsigned pos);
int mtar_rewind(mtar_t* tar);

/* Move to the next entry. MTAR_ENULLRECORD at the end of the archive. */
int mtar_next(mtar_t* tar);

/* Rewind, then look for the entry called name; MTAR_ENOTFOUND if none.
 * The header is stored in *h when h is not NULL. */
int mtar_find(mtar_t* tar, const char* name, mtar_header_t* h);

/* The current entry's header (h may be NULL just to check there is one). */
int mtar_read_header(mtar_t* tar, mtar_header_t* h);

/* Read the next size bytes of the current entry's data; asking for more than
 * the data left is MTAR_EREADFAIL. */
int mtar_read_data(mtar_t* tar, void* ptr, unsigned size);

/* Writing: a header (ustar; names over 100 bytes go through the prefix field
 * when they can be split at a '/', else MTAR_EFAILURE), then exactly its size
 * in data over any number of mtar_write_data calls (padding to the block
 * follows by itself), and at the end mtar_finalize. */
int mtar_write_header(mtar_t* tar, const mtar_header_t* h);
int mtar_write_file_header(mtar_t* tar, const char* name, unsigned size);
int mtar_write_dir_header(mtar_t* tar, const char* name);
int mtar_write_data(mtar_t* tar, const void* data, unsigned size);
int mtar_finalize(mtar_t* tar);

#ifdef __cplusplus
}
#endif

#endif
