/**
 * @file image_libc.h
 * Routes the image's C library calls to the runtime on the host: the
 * allocation calls to the system heap, abort and failed assertions to the
 * fatal-error path.
 *
 * On the device the runtime defines malloc, free, calloc, realloc and strdup
 * itself, wraps the C library's entry points at link time and supplies its
 * abort and assertion hooks. On the host the image shares one process with
 * the simulator, the tests and the host C library, which keep their own heap
 * and their own abort. So every image source is compiled with this header
 * forced in front (`-include`, through the tarvelo_image_flags target): it
 * pulls in the standard headers first, with their declarations intact, and
 * then renames the calls. Image code keeps the device's text (`malloc(n)`,
 * and `void* malloc(size_t)` in the runtime's memmgr); the linker sees
 * image_malloc and friends.
 *
 * Host code that wants the runtime heap directly (tests, benchmarks) defines
 * TARVELO_IMAGE_LIBC_NO_ROUTING, includes this header and calls image_*.
 */
#ifndef TARVELO_IMAGE_LIBC_H
#define TARVELO_IMAGE_LIBC_H

#include <assert.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef __cplusplus
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#endif

#ifdef __cplusplus
extern "C" {
#endif
void* image_malloc(size_t size);
void image_free(void* pointer);
void* image_calloc(size_t count, size_t size);
void* image_realloc(void* pointer, size_t size);
char* image_strdup(const char* text);

/* the fatal-error path: "AbortHandler", or the failed expression */
__attribute__((noreturn)) void __kivo_abort(void);
__attribute__((noreturn)) void __kivo_assert_fail(
    const char* expression,
    const char* file,
    unsigned int line,
    const char* function);
#ifdef __cplusplus
}

/* headers included later may name them through std:: */
namespace std {
using ::__kivo_abort;
using ::image_calloc;
using ::image_free;
using ::image_malloc;
using ::image_realloc;
} // namespace std
#endif

#ifndef TARVELO_IMAGE_LIBC_NO_ROUTING
#define malloc image_malloc
#define free image_free
#define calloc image_calloc
#define realloc image_realloc
#define strdup image_strdup
#define abort() __kivo_abort()
#define __assert_fail __kivo_assert_fail
#endif

#endif
