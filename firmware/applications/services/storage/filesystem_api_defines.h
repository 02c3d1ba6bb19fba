#pragma once

// Types shared by every file-system user: access and open modes, results,
// file information.

#include <stdbool.h>
#include <stdint.h>

// Access mode of a file open; bit 1 (write) makes an operation a modifying one.
typedef enum {
    FSAM_READ = (1 << 0),
    FSAM_WRITE = (1 << 1),
    FSAM_READ_WRITE = FSAM_READ | FSAM_WRITE,
} FS_AccessMode;

// Open mode flags. FSOM_NONBLOCKING is consumed by the caller side, the rest
// is handed to the volume back-end.
typedef enum {
    FSOM_OPEN_EXISTING = 1,
    FSOM_OPEN_ALWAYS = 2,
    FSOM_OPEN_APPEND = 4,
    FSOM_CREATE_NEW = 8,
    FSOM_CREATE_ALWAYS = 16,
    FSOM_NONBLOCKING = 32,
} FS_OpenMode;

static inline FS_OpenMode operator|(FS_OpenMode a, FS_OpenMode b) {
    return (FS_OpenMode)((int)a | (int)b);
}

static inline FS_AccessMode operator|(FS_AccessMode a, FS_AccessMode b) {
    return (FS_AccessMode)((int)a | (int)b);
}

// Result of every storage operation.
typedef enum {
    FSE_OK = 0,
    FSE_NOT_READY = 1,
    FSE_EXIST = 2,
    FSE_NOT_EXIST = 3,
    FSE_INVALID_PARAMETER = 4,
    FSE_DENIED = 5,
    FSE_INVALID_NAME = 6,
    FSE_INTERNAL = 7,
    FSE_NOT_IMPLEMENTED = 8,
    FSE_ALREADY_OPEN = 9,
} FS_Error;

// FileInfo flags.
typedef enum {
    FSF_DIRECTORY = (1 << 0),
} FS_Flags;

// Result of a stat or of a directory read.
typedef struct {
    uint8_t flags; // FSF_* bits
    uint64_t size; // bytes
} FileInfo;

// Text of a result code ("unknown error" for values outside the set).
const char* filesystem_api_error_get_desc(FS_Error error_id);

// The FSF_DIRECTORY bit; null is a fatal check.
bool file_info_is_dir(const FileInfo* file_info);
