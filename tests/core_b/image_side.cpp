// Compiled like image code (tarvelo_image_flags): the plain C library names
// below must reach the runtime heap and the crash path.

#include "image_side.h"

#include <stdlib.h>
#include <string.h>

void* image_side_malloc(size_t size) {
    return malloc(size);
}

void* image_side_calloc(size_t count, size_t size) {
    return calloc(count, size);
}

void* image_side_realloc(void* pointer, size_t size) {
    return realloc(pointer, size);
}

char* image_side_strdup(const char* text) {
    return strdup(text);
}

void image_side_free(void* pointer) {
    free(pointer);
}

void image_side_abort(void) {
    abort();
}
