#pragma once

// The file handle and the operation table every volume back-end fills.

#include <stdint.h>

#include "filesystem_api_defines.h"
#include "storage.h"
#include "storage_sd_api.h"

typedef enum {
    FileTypeClosed = 0,
    FileTypeOpenDir = 1,
    FileTypeOpenFile = 2,
} FileType;

// A file or directory handle, owned by the caller, used by one thread at a time.
struct File {
    // Identity of the open object inside the service: the address of its
    // registry record. Pointer wide: 32 bits on the device, 64 on the host.
    uintptr_t file_id;
    FileType type;
    FS_Error error_id; // result of the last operation
    int32_t internal_error_id; // the volume's own result code of the last operation
    Storage* storage; // the service the handle belongs to
};

// File operations; each records error_id and internal_error_id in the File.
typedef struct {
    bool (*const open)(void* ctx, File* file, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode);
    bool (*const close)(void* ctx, File* file);
    uint32_t (*const read)(void* ctx, File* file, void* buff, uint32_t bytes_to_read);
    uint32_t (*const write)(void* ctx, File* file, const void* buff, uint32_t bytes_to_write);
    bool (*const seek)(void* ctx, File* file, uint32_t offset, bool from_start);
    uint64_t (*const tell)(void* ctx, File* file);
    bool (*const truncate)(void* ctx, File* file);
    uint64_t (*const size)(void* ctx, File* file);
    bool (*const sync)(void* ctx, File* file);
    bool (*const eof)(void* ctx, File* file);
} FS_File_Api;

// Directory operations.
typedef struct {
    bool (*const open)(void* ctx, File* file, const char* path);
    bool (*const close)(void* ctx, File* file);
    bool (*const read)(void* ctx, File* file, FileInfo* fileinfo, char* name, uint16_t name_length);
    bool (*const rewind)(void* ctx, File* file);
} FS_Dir_Api;

// Path operations; paths are native, except for equivalent_path.
typedef struct {
    FS_Error (*const stat)(void* ctx, const char* path, FileInfo* fileinfo);
    FS_Error (*const remove)(void* ctx, const char* path);
    FS_Error (*const mkdir)(void* ctx, const char* path);
    FS_Error (*const fs_info)(void* ctx, const char* fs_path, uint64_t* total_space, uint64_t* free_space);
    bool (*const equivalent_path)(const char* path1, const char* path2);
} FS_Common_Api;

// Volume operations.
typedef struct {
    FS_Error (*const mount)(void* ctx);
    FS_Error (*const unmount)(void* ctx);
    FS_Error (*const format)(void* ctx);
    FS_Error (*const info)(void* ctx, SDInfo* info);
    const char* (*const prefix)(void* ctx);
} FS_Storage_Api;

typedef struct {
    const FS_File_Api file;
    const FS_Dir_Api dir;
    const FS_Common_Api common;
    const FS_Storage_Api storage;
} FS_Api;
