// Allocation calls made from a source compiled as image code.
#pragma once

#include <stddef.h>

void* image_side_malloc(size_t size);
void* image_side_calloc(size_t count, size_t size);
void* image_side_realloc(void* pointer, size_t size);
char* image_side_strdup(const char* text);
void image_side_free(void* pointer);
[[noreturn]] void image_side_abort(void);
