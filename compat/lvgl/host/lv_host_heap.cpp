/* image_malloc & co. over the host heap, zero-filled like the runtime heap,
 * with each block's size kept in front of it for the byte count. */
#define TARVELO_IMAGE_LIBC_NO_ROUTING
#include "image_libc.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lv_host_heap.h"

namespace {

std::atomic<size_t> bytes_in_use{0};
std::atomic<size_t> blocks_in_use{0};

/* header in front of each block: its size, padded to keep 16-byte alignment */
constexpr size_t kHeader = 16;

} // namespace

extern "C" {

void* image_malloc(size_t size)
{
    auto* raw = static_cast<unsigned char*>(std::calloc(1, size + kHeader));
    if(raw == nullptr) {
        std::fputs("host heap: out of memory\n", stderr);
        std::abort();
    }
    std::memcpy(raw, &size, sizeof(size));
    bytes_in_use += size;
    blocks_in_use += 1;
    return raw + kHeader;
}

void image_free(void* pointer)
{
    if(pointer == nullptr) return;
    auto* raw = static_cast<unsigned char*>(pointer) - kHeader;
    size_t size;
    std::memcpy(&size, raw, sizeof(size));
    bytes_in_use -= size;
    blocks_in_use -= 1;
    std::free(raw);
}

void* image_calloc(size_t count, size_t size)
{
    return image_malloc(count * size);
}

void* image_realloc(void* pointer, size_t size)
{
    if(pointer == nullptr) return image_malloc(size);
    auto* raw = static_cast<unsigned char*>(pointer) - kHeader;
    size_t old;
    std::memcpy(&old, raw, sizeof(old));
    void* fresh = image_malloc(size);
    std::memcpy(fresh, pointer, old < size ? old : size);
    image_free(pointer);
    return fresh;
}

char* image_strdup(const char* text)
{
    size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(image_malloc(n));
    std::memcpy(copy, text, n);
    return copy;
}

size_t lv_host_heap_bytes_in_use(void)
{
    return bytes_in_use;
}

size_t lv_host_heap_blocks_in_use(void)
{
    return blocks_in_use;
}

void lv_host_assert_failed(void)
{
    std::fputs("LVGL Assert\n", stderr);
    std::fflush(stderr);
    std::abort();
}

} // extern "C"
