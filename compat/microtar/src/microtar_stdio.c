/**
 * @file microtar_stdio.c
 * mtar_open: an archive in a file named by path, through the C library's
 * streams. For host tools; the image opens archives over its own operations
 * with mtar_init.
 */
#include <stdio.h>

#include "microtar.h"

static int mtar_file_read(mtar_t* tar, void* data, unsigned size) {
    return fread(data, 1, size, (FILE*)tar->stream) == size ? MTAR_ESUCCESS : MTAR_EREADFAIL;
}

static int mtar_file_write(mtar_t* tar, const void* data, unsigned size) {
    return fwrite(data, 1, size, (FILE*)tar->stream) == size ? MTAR_ESUCCESS : MTAR_EWRITEFAIL;
}

static int mtar_file_seek(mtar_t* tar, unsigned pos) {
    return fseek((FILE*)tar->stream, (long)pos, SEEK_SET) == 0 ? MTAR_ESUCCESS : MTAR_ESEEKFAIL;
}

static int mtar_file_close(mtar_t* tar) {
    return fclose((FILE*)tar->stream) == 0 ? MTAR_ESUCCESS : MTAR_EFAILURE;
}

static const mtar_ops_t mtar_file_ops = {mtar_file_read, mtar_file_write, mtar_file_seek, mtar_file_close};

int mtar_open(mtar_t* tar, const char* filename, const char* mode) {
    if(tar == NULL || filename == NULL || mode == NULL) return MTAR_EFAILURE;
    const char* fmode = NULL;
    if(mode[0] == 'r') fmode = "rb";
    if(mode[0] == 'w') fmode = "wb";
    if(fmode == NULL) return MTAR_EFAILURE;
    FILE* file = fopen(filename, fmode);
    if(file == NULL) return MTAR_EOPENFAIL;
    int err = mtar_init(tar, mode[0], &mtar_file_ops, file);
    if(err != MTAR_ESUCCESS) fclose(file);
    return err;
}
