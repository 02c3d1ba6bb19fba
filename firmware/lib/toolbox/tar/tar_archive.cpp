#include "tar_archive.h"

#include "../compress.h"
#include "../path.h"

#include <core/check.h>
#include <core/kernel.h>
#include <core/log.h>
#include <microtar.h>

#define TAG "TarArch"

#define TAR_ARCHIVE_COPY_BUFFER 16384u
#define MTAR_BLOCK_SIZE 512u
#define TAR_ARCHIVE_HEATSHRINK_INPUT_BUFFER 16384u
#define TAR_ARCHIVE_OPEN_ATTEMPTS 10
#define TAR_ARCHIVE_OPEN_RETRY_MS 25

// POSIX ustar magic and version at offset 257
#define TAR_ARCHIVE_USTAR_OFFSET 257
#define TAR_ARCHIVE_USTAR_MAGIC "ustar\0" "00"
#define TAR_ARCHIVE_USTAR_MAGIC_SIZE 8

struct TarArchive {
    Storage* storage;
    File* stream; // the archive file
    mtar_t tar;
    TarOpenMode mode; // 0 while closed
    tar_unpack_file_cb unpack_cb;
    void* unpack_cb_context;
};

// A compressed archive file behind microtar.
typedef struct {
    File* stream; // the archive file (owned by the TarArchive)
    CompressStreamDecoder* decoder;
    size_t header_skip; // container bytes before the compressed data
} CompressStream;

typedef struct {
    TarArchive* archive;
    const char* work_dir;
    TarArchiveNameConverter converter;
} TarArchiveDirectoryOpParams;

// Plain file operations ------------------------------------------------------------------------

static int tar_archive_file_read(mtar_t* tar, void* data, unsigned size) {
    File* file = (File*)tar->stream;
    return storage_file_read(file, data, size) == size ? MTAR_ESUCCESS : MTAR_EREADFAIL;
}

static int tar_archive_file_write(mtar_t* tar, const void* data, unsigned size) {
    File* file = (File*)tar->stream;
    return storage_file_write(file, data, size) == size ? MTAR_ESUCCESS : MTAR_EWRITEFAIL;
}

static int tar_archive_file_seek(mtar_t* tar, unsigned pos) {
    File* file = (File*)tar->stream;
    return storage_file_seek(file, pos, true) ? MTAR_ESUCCESS : MTAR_ESEEKFAIL;
}

static int tar_archive_file_close(mtar_t* tar) {
    File* file = (File*)tar->stream;
    storage_file_close(file);
    return MTAR_ESUCCESS;
}

static const mtar_ops_t filesystem_ops = {
    tar_archive_file_read,
    tar_archive_file_write,
    tar_archive_file_seek,
    tar_archive_file_close,
};

// Compressed file operations ----------------------------------------------------------------------

static int32_t tar_archive_compressed_input(void* context, uint8_t* buffer, size_t size) {
    File* file = (File*)context;
    size_t read = storage_file_read(file, buffer, size);
    if(read == 0 && storage_file_get_error(file) != FSE_OK) return -1;
    return (int32_t)read;
}

static int tar_archive_compress_read(mtar_t* tar, void* data, unsigned size) {
    CompressStream* stream = (CompressStream*)tar->stream;
    int32_t read = compress_stream_decoder_read(stream->decoder, (uint8_t*)data, size);
    // a short read is the end of the decompressed data: the block is incomplete
    return read == (int32_t)size ? MTAR_ESUCCESS : MTAR_EREADFAIL;
}

static int tar_archive_compress_seek(mtar_t* tar, unsigned pos) {
    CompressStream* stream = (CompressStream*)tar->stream;
    bool ok;
    if(pos == 0) {
        ok = storage_file_seek(stream->stream, (uint32_t)stream->header_skip, true) &&
             compress_stream_decoder_reset(stream->decoder);
    } else if(pos < compress_stream_decoder_tell(stream->decoder)) {
        // a decompressor only goes forward
        ok = false;
    } else {
        ok = compress_stream_decoder_seek(stream->decoder, pos);
    }
    return ok ? MTAR_ESUCCESS : MTAR_ESEEKFAIL;
}

static int tar_archive_compress_close(mtar_t* tar) {
    CompressStream* stream = (CompressStream*)tar->stream;
    compress_stream_decoder_free(stream->decoder);
    storage_file_close(stream->stream);
    free(stream);
    return MTAR_ESUCCESS;
}

static const mtar_ops_t compress_ops = {
    tar_archive_compress_read,
    nullptr,
    tar_archive_compress_seek,
    tar_archive_compress_close,
};

// Lifetime ----------------------------------------------------------------------------------------

TarArchive* tar_archive_alloc(Storage* storage) {
    kivo_check(storage);
    TarArchive* archive = (TarArchive*)malloc(sizeof(TarArchive));
    archive->storage = storage;
    archive->stream = storage_file_alloc(storage);
    return archive;
}

static void tar_archive_close(TarArchive* archive) {
    if(archive->mode == TarOpenModeWrite) mtar_finalize(&archive->tar);
    if(archive->mode) mtar_close(&archive->tar);
    archive->mode = (TarOpenMode)0;
}

void tar_archive_free(TarArchive* archive) {
    kivo_check(archive);
    tar_archive_close(archive);
    storage_file_free(archive->stream);
    free(archive);
}

void tar_archive_set_file_callback(TarArchive* archive, tar_unpack_file_cb callback, void* context) {
    kivo_check(archive);
    archive->unpack_cb = callback;
    archive->unpack_cb_context = context;
}

bool tar_archive_get_read_progress(TarArchive* archive, int32_t* processed, int32_t* total) {
    kivo_check(archive);
    if(archive->mode == TarOpenModeWrite) return false;
    if(processed) *processed = (int32_t)storage_file_tell(archive->stream);
    if(total) *total = (int32_t)storage_file_size(archive->stream);
    return true;
}

// Opening -------------------------------------------------------------------------------------------

// Whether the file holds `size` bytes equal to `expected` at `offset`.
static bool tar_archive_bytes_at(File* file, uint32_t offset, const void* expected, size_t size) {
    uint8_t bytes[TAR_ARCHIVE_USTAR_MAGIC_SIZE];
    kivo_assert(size <= sizeof(bytes));
    return storage_file_seek(file, offset, true) && storage_file_read(file, bytes, size) == size &&
           memcmp(bytes, expected, size) == 0;
}

// The mode that fits the file's first bytes; 0 when it does not open.
static TarOpenMode tar_archive_detect_mode(TarArchive* archive, const char* path) {
    File* file = archive->stream;
    if(!storage_file_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        KIVO_LOG_E(TAG, "Cannot open file: %s", path);
        storage_file_close(file);
        return (TarOpenMode)0;
    }
    TarOpenMode mode = TarOpenModeRead;
    uint8_t first[4];
    bool have_first = storage_file_seek(file, 0, true) && storage_file_read(file, first, 4) == 4;
    if(have_first && memcmp(first, HEATSHRINK_STREAM_MAGIC, 4) == 0) {
        KIVO_LOG_D(TAG, "Heatshrink detected");
        mode = TarOpenModeReadHeatshrink;
    } else if(have_first && first[0] == 0x1F && first[1] == 0x8B && first[2] == 0x08) {
        KIVO_LOG_D(TAG, "Gzip detected");
        mode = TarOpenModeReadGzip;
    } else if(tar_archive_bytes_at(
                  file, TAR_ARCHIVE_USTAR_OFFSET, TAR_ARCHIVE_USTAR_MAGIC, TAR_ARCHIVE_USTAR_MAGIC_SIZE)) {
        KIVO_LOG_D(TAG, "Tarball detected");
    } else {
        KIVO_LOG_W(TAG, "File format cannot be recognized, assuming TAR");
    }
    storage_file_close(file);
    return mode;
}

// Puts microtar over a decompressor of the open archive file.
static bool tar_archive_open_compressed(TarArchive* archive, TarOpenMode mode) {
    CompressStream* stream = (CompressStream*)malloc(sizeof(CompressStream));
    stream->stream = archive->stream;
    if(mode == TarOpenModeReadGzip) {
        stream->header_skip = 0;
        stream->decoder =
            compress_stream_decoder_alloc(CompressTypeGzip, nullptr, tar_archive_compressed_input, archive->stream);
    } else {
        HeatshrinkStreamHeader header;
        if(storage_file_read(archive->stream, &header, sizeof(header)) != sizeof(header) ||
           memcmp(header.magic, HEATSHRINK_STREAM_MAGIC, sizeof(header.magic)) != 0) {
            KIVO_LOG_E(TAG, "No heatshrink header");
            free(stream);
            return false;
        }
        CompressConfigHeatshrink config = {
            header.window_sz2, header.lookahead_sz2, TAR_ARCHIVE_HEATSHRINK_INPUT_BUFFER};
        stream->header_skip = sizeof(header);
        stream->decoder = compress_stream_decoder_alloc(
            CompressTypeHeatshrink, &config, tar_archive_compressed_input, archive->stream);
    }
    if(!stream->decoder) {
        free(stream);
        return false;
    }
    mtar_init(&archive->tar, 'r', &compress_ops, stream);
    return true;
}

bool tar_archive_open(TarArchive* archive, const char* path, TarOpenMode mode) {
    kivo_check(archive);
    kivo_check(path);
    tar_archive_close(archive);

    if(mode == TarOpenModeReadAuto) {
        mode = tar_archive_detect_mode(archive, path);
        if(!mode) return false;
    }

    FS_AccessMode access;
    FS_OpenMode open_mode;
    switch(mode) {
    case TarOpenModeRead:
    case TarOpenModeReadHeatshrink:
    case TarOpenModeReadGzip:
        access = FSAM_READ;
        open_mode = FSOM_OPEN_EXISTING;
        break;
    case TarOpenModeWrite:
        access = FSAM_WRITE;
        open_mode = FSOM_CREATE_ALWAYS;
        break;
    case TarOpenModeReadAuto:
        kivo_crash("unreachable");
    default:
        return false;
    }

    if(!storage_file_open(archive->stream, path, access, open_mode)) {
        storage_file_close(archive->stream);
        return false;
    }

    bool opened = true;
    if(mode == TarOpenModeRead || mode == TarOpenModeWrite) {
        mtar_init(&archive->tar, mode == TarOpenModeWrite ? 'w' : 'r', &filesystem_ops, archive->stream);
    } else {
        opened = tar_archive_open_compressed(archive, mode);
    }
    if(!opened) {
        storage_file_close(archive->stream);
        return false;
    }
    archive->mode = mode;
    return true;
}

// Unpacking ------------------------------------------------------------------------------------------

static bool tar_archive_refuse(const char* name) {
    KIVO_LOG_E(TAG, "Refusing entry outside the destination: \"%s\"", name);
    return false;
}

// Copies the current entry's data into `path`.
static bool archive_extract_current_file(TarArchive* archive, const char* path, uint32_t size) {
    File* out = storage_file_alloc(archive->storage);
    bool opened = false;
    for(int attempts_left = TAR_ARCHIVE_OPEN_ATTEMPTS - 1; attempts_left >= 0; attempts_left--) {
        // not a waiting open: a target that is open elsewhere (a file of the
        // package being installed) would otherwise wait for ever
        if(storage_file_open(out, path, FSAM_WRITE, (FS_OpenMode)(FSOM_CREATE_ALWAYS | FSOM_NONBLOCKING))) {
            opened = true;
            break;
        }
        KIVO_LOG_W(TAG, "Failed to open '%s', reties: %d", path, attempts_left);
        storage_file_close(out);
        kivo_delay_ms(TAR_ARCHIVE_OPEN_RETRY_MS);
    }

    bool success = opened;
    if(!opened) KIVO_LOG_E(TAG, "Cannot create '%s'", path);
    if(opened) {
        uint8_t* buffer = (uint8_t*)malloc(TAR_ARCHIVE_COPY_BUFFER);
        uint32_t remaining = size;
        while(remaining > 0) {
            uint32_t piece = remaining < TAR_ARCHIVE_COPY_BUFFER ? remaining : TAR_ARCHIVE_COPY_BUFFER;
            int err = mtar_read_data(&archive->tar, buffer, piece);
            if(err != MTAR_ESUCCESS) {
                KIVO_LOG_E(TAG, "Failed to read '%s': %s", path, mtar_strerror(err));
                success = false;
                break;
            }
            // a short write loses data: the file fails
            if(storage_file_write(out, buffer, piece) != piece) {
                KIVO_LOG_E(TAG, "Failed to write '%s': %s", path, storage_file_get_error_desc(out));
                success = false;
                break;
            }
            remaining -= piece;
        }
        free(buffer);
        // the last data reaches the card on close
        if(!storage_file_close(out)) {
            KIVO_LOG_E(TAG, "Failed to close '%s': %s", path, storage_file_get_error_desc(out));
            success = false;
        }
    }
    storage_file_free(out);
    return success;
}

// One entry; false stops the walk. An entry the filter lets through has its
// name checked before anything is made of it: one that would leave the
// destination fails the unpack.
static bool tar_archive_unpack_entry(TarArchiveDirectoryOpParams* params, const mtar_header_t* header) {
    TarArchive* archive = params->archive;
    bool is_directory = header->type == MTAR_TDIR;
    bool is_file = header->type == MTAR_TREG;
    bool is_root = is_directory && strcmp(header->name, "/") == 0;

    KivoString* relative = kivo_string_alloc();
    KivoString* target = kivo_string_alloc();
    bool success = true;
    do {
        if(archive->unpack_cb && !archive->unpack_cb(header->name, is_directory, archive->unpack_cb_context)) {
            KIVO_LOG_W(TAG, "filter: skipping entry \"%s\"", header->name);
            break;
        }

        // only what is made on the card has a name to check
        if((is_directory || is_file) && !is_root) {
            KivoString* name = kivo_string_alloc_set_str(header->name);
            if(is_file && params->converter) params->converter(name);
            bool inside = path_relative_clean(kivo_string_get_cstr(name), relative);
            if(!inside || (is_file && kivo_string_empty(relative))) {
                success = tar_archive_refuse(kivo_string_get_cstr(name));
            }
            kivo_string_free(name);
            if(!success) break;
        }

        if(is_root) {
            // the root of the archive's tree: nothing to make
        } else if(is_directory) {
            if(kivo_string_empty(relative)) {
                kivo_string_set_str(target, params->work_dir);
            } else {
                path_concat(params->work_dir, kivo_string_get_cstr(relative), target);
            }
            if(!storage_simply_mkdir(archive->storage, kivo_string_get_cstr(target))) {
                KIVO_LOG_E(TAG, "Failed to create folder '%s'", kivo_string_get_cstr(target));
                success = false;
            }
        } else if(is_file) {
            KIVO_LOG_D(TAG, "Extracting %u bytes to '%s'", header->size, header->name);
            path_concat(params->work_dir, kivo_string_get_cstr(relative), target);
            success = archive_extract_current_file(archive, kivo_string_get_cstr(target), header->size);
        } else {
            KIVO_LOG_W(TAG, "not extracting unsupported type \"%s\"", header->name);
        }
    } while(false);
    kivo_string_free(target);
    kivo_string_free(relative);
    return success;
}

// Reads a gzip archive on to its end, past the tar's null records, so that
// inflate checks the trailer (CRC-32 and length): a corrupt or cut file
// fails the unpack even when the damage lies in file data.
static bool tar_archive_check_compressed_end(TarArchive* archive) {
    if(archive->mode != TarOpenModeReadGzip) return true;
    CompressStream* stream = (CompressStream*)archive->tar.stream;
    uint8_t* scrap = (uint8_t*)malloc(MTAR_BLOCK_SIZE);
    int32_t read;
    while((read = compress_stream_decoder_read(stream->decoder, scrap, MTAR_BLOCK_SIZE)) > 0) {
    }
    free(scrap);
    if(read < 0) KIVO_LOG_E(TAG, "Archive data is damaged");
    return read == 0;
}

// microtar ends a walk at the first all-zero block; an archive ends with two
// of them (or with the file). A lone zero block with more after it must not
// pass for the end: the entries behind it would be dropped without a word.
static bool tar_archive_end_is_complete(TarArchive* archive) {
    mtar_t* tar = &archive->tar;
    unsigned zero_at = tar->last_header;
    unsigned next = zero_at + MTAR_BLOCK_SIZE;
    if(archive->mode == TarOpenModeRead) {
        // a plain file: less than a block after it is the end of the file
        uint64_t size = storage_file_size(archive->stream);
        if(size < (uint64_t)next + MTAR_BLOCK_SIZE) return true;
    }
    int err = mtar_seek(tar, next);
    if(err == MTAR_ESUCCESS) err = mtar_read_header(tar, nullptr);
    if(err == MTAR_ENULLRECORD) return true;
    // a compressed stream that ends right after the zero block
    if(err == MTAR_EREADFAIL && archive->mode != TarOpenModeRead) return true;
    KIVO_LOG_E(
        TAG,
        "Archive walk failed: the zero block at %u is not its end (%s)",
        zero_at,
        err == MTAR_ESUCCESS ? "an entry follows" : mtar_strerror(err));
    return false;
}

bool tar_archive_unpack_to(TarArchive* archive, const char* destination, TarArchiveNameConverter converter) {
    kivo_check(archive);
    kivo_check(destination);
    kivo_check(archive->mode && archive->mode != TarOpenModeWrite);

    KIVO_LOG_I(TAG, "Restoring '%s'", destination);
    TarArchiveDirectoryOpParams params = {archive, destination, converter};
    mtar_header_t* header = (mtar_header_t*)malloc(sizeof(mtar_header_t));
    int err;
    bool entry_failed = false;
    while((err = mtar_read_header(&archive->tar, header)) == MTAR_ESUCCESS) {
        // the entry's own step has logged why
        if(!tar_archive_unpack_entry(&params, header)) {
            entry_failed = true;
            break;
        }
        err = mtar_next(&archive->tar);
        if(err != MTAR_ESUCCESS) break;
    }
    free(header);

    if(entry_failed) {
        KIVO_LOG_E(TAG, "Unpack stopped at an entry that failed");
        return false;
    }
    // the walk ends at the archive's null record
    if(err != MTAR_ENULLRECORD) {
        KIVO_LOG_E(TAG, "Archive walk failed: %s", mtar_strerror(err));
        return false;
    }
    return tar_archive_end_is_complete(archive) && tar_archive_check_compressed_end(archive);
}
