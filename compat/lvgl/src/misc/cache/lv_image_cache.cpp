/**
 * @file lv_image_cache.cpp
 * Image cache and image header cache: two small least-recently-used lists.
 */
#include "lv_image_cache.h"

#include "../../draw/lv_draw_buf.h"
#include "../../stdlib/lv_mem.h"
#include "../../stdlib/lv_string.h"
#include "lv_image_header_cache.h"

// A node of the cache's doubly linked list; while dropped it is unlinked, and only the references
// of open images keep it alive.
struct _lv_image_cache_entry_t {
    lv_image_cache_entry_t* prev; /* towards the most recently used */
    lv_image_cache_entry_t* next;
    lv_image_src_t src_type;
    const void* src; /* an owned copy of a path, or the descriptor */
    lv_image_decoder_t* decoder;
    lv_draw_buf_t* decoded;
    uint32_t size;      /* bytes counted against the limit */
    uint32_t ref_count; /* opens that use it now */
    bool dropped;       /* out of the list; freed on the last release */
};

// Head is the most recently used entry and tail the least; usage is the sum of size over linked
// entries only, kept by unlink and push_front.
typedef struct {
    lv_image_cache_entry_t* head;
    lv_image_cache_entry_t* tail;
    uint32_t max_size;
    uint32_t usage;
} lv_image_cache_t;

static lv_image_cache_t image_cache;

/*------------------------------------------------------------------------*/

static bool image_cache_same_src(const lv_image_cache_entry_t* e, const void* src, lv_image_src_t type) {
    // File sources match by string content, so two separate buffers holding the same path hit one
    // entry; other source types match by pointer identity.
    if(e->src_type != type) return false;
    if(type == LV_IMAGE_SRC_FILE) return lv_strcmp((const char*)e->src, (const char*)src) == 0;
    return e->src == src;
}

static void image_cache_unlink(lv_image_cache_entry_t* e) {
    if(e->prev)
        e->prev->next = e->next;
    else
        image_cache.head = e->next;
    if(e->next)
        e->next->prev = e->prev;
    else
        image_cache.tail = e->prev;
    e->prev = e->next = NULL;
    // A dropped entry that is still referenced no longer counts against max_size, so its bytes can
    // be reused for new images at once.
    image_cache.usage -= e->size;
}

static void image_cache_push_front(lv_image_cache_entry_t* e) {
    e->prev = NULL;
    e->next = image_cache.head;
    if(image_cache.head) image_cache.head->prev = e;
    image_cache.head = e;
    // On an empty list the new entry is both head and tail.
    if(image_cache.tail == NULL) image_cache.tail = e;
    image_cache.usage += e->size;
}

static void image_cache_free_entry(lv_image_cache_entry_t* e) {
    lv_draw_buf_destroy(e->decoded);
    if(e->src_type == LV_IMAGE_SRC_FILE) lv_free((void*)e->src);
    lv_free(e);
}

/* Take an entry out; it goes now, or on its last release. */
static void image_cache_remove(lv_image_cache_entry_t* e) {
    image_cache_unlink(e);
    // Unreferenced entries are freed now; referenced ones are marked and freed by
    // lv_image_cache_release when the count reaches zero.
    if(e->ref_count == 0)
        image_cache_free_entry(e);
    else
        e->dropped = true;
}

/* Evict unused entries, oldest first, until `needed` more bytes fit. */
static void image_cache_make_room(uint32_t needed) {
    lv_image_cache_entry_t* e = image_cache.tail;
    // Walks from the tail and skips entries in use, so the loop can end with the list exhausted
    // and still too little room. Example: max 100, usage 90, needed 30 evicts unused entries until
    // usage is 70 or less.
    while(e && image_cache.usage + needed > image_cache.max_size) {
        // Saved first because removal may free e.
        lv_image_cache_entry_t* prev = e->prev;
        if(e->ref_count == 0) image_cache_remove(e);
        e = prev;
    }
}

void lv_image_cache_init(uint32_t size) {
    lv_memzero(&image_cache, sizeof(image_cache));
    image_cache.max_size = size;
}

void lv_image_cache_deinit(void) {
    // Removes every entry; entries still referenced stay allocated until their last release.
    lv_image_cache_drop(NULL);
}

void lv_image_cache_resize(uint32_t new_size, bool evict_now) {
    image_cache.max_size = new_size;
    // Without evict_now, usage may stay above the new limit until the next add makes room.
    if(evict_now) image_cache_make_room(0);
}

void lv_image_cache_drop(const void* src) {
    lv_image_cache_entry_t* e = image_cache.head;
    // The source type is worked out once; a NULL src matches every entry.
    lv_image_src_t type = src ? lv_image_src_get_type(src) : LV_IMAGE_SRC_UNKNOWN;
    while(e) {
        // Saved first because removal may free e.
        lv_image_cache_entry_t* next = e->next;
        if(src == NULL || image_cache_same_src(e, src, type)) image_cache_remove(e);
        e = next;
    }
}

bool lv_image_cache_is_enabled(void) {
    return image_cache.max_size > 0;
}

uint32_t lv_image_cache_get_usage(void) {
    return image_cache.usage;
}

lv_image_cache_entry_t* lv_image_cache_acquire(const void* src, lv_image_src_t src_type) {
    // Each hit moves to the front and gains a reference, which the caller must give back with
    // lv_image_cache_release.
    for(lv_image_cache_entry_t* e = image_cache.head; e; e = e->next) {
        if(!image_cache_same_src(e, src, src_type)) continue;
        /* most recently used goes first */
        image_cache_unlink(e);
        image_cache_push_front(e);
        e->ref_count++;
        return e;
    }
    return NULL;
}

lv_image_cache_entry_t* lv_image_cache_add(
    const void* src,
    lv_image_src_t src_type,
    lv_image_decoder_t* decoder,
    lv_draw_buf_t* decoded) {
    // A limit of 0 disables caching; only file and variable sources are kept.
    if(image_cache.max_size == 0 || decoded == NULL) return NULL;
    if(src_type != LV_IMAGE_SRC_FILE && src_type != LV_IMAGE_SRC_VARIABLE) return NULL;
    uint32_t size = decoded->data_size;
    // An image bigger than the whole limit could never fit, so nothing is evicted for it.
    if(size > image_cache.max_size) return NULL;
    image_cache_make_room(size);
    /* everything left is in use: do not go over the limit */
    if(image_cache.usage + size > image_cache.max_size) return NULL;

    /* a stale copy of the same source goes */
    for(lv_image_cache_entry_t* e = image_cache.head; e; e = e->next) {
        // Done after make_room; an older copy still in use is only marked dropped and lives until
        // its holders release it.
        if(image_cache_same_src(e, src, src_type)) {
            image_cache_remove(e);
            break;
        }
    }

    // Zeroed memory leaves dropped false and both links NULL before push_front sets them.
    lv_image_cache_entry_t* e = (lv_image_cache_entry_t*)lv_malloc_zeroed(sizeof(*e));
    if(e == NULL) return NULL;
    e->src_type = src_type;
    // A path is copied so the caller's string may go away; a descriptor is kept by pointer.
    e->src = src_type == LV_IMAGE_SRC_FILE ? lv_strdup((const char*)src) : src;
    e->decoder = decoder;
    e->decoded = decoded;
    e->size = size;
    // The one reference belongs to the caller of add.
    e->ref_count = 1;
    image_cache_push_front(e);
    return e;
}

void lv_image_cache_release(lv_image_cache_entry_t* entry) {
    // A NULL entry or one with no references is ignored, so an extra release cannot underflow the
    // count.
    if(entry == NULL || entry->ref_count == 0) return;
    entry->ref_count--;
    // An entry still in the list stays cached at zero references and becomes evictable by
    // make_room.
    if(entry->ref_count == 0 && entry->dropped) image_cache_free_entry(entry);
}

lv_draw_buf_t* lv_image_cache_entry_get_decoded(const lv_image_cache_entry_t* entry) {
    return entry->decoded;
}

lv_image_decoder_t* lv_image_cache_entry_get_decoder(const lv_image_cache_entry_t* entry) {
    return entry->decoder;
}

/*------------------------------------------------------------------------*/
/* header cache */

typedef struct _lv_image_header_entry_t {
    // Singly linked, most recently used first, so the entries past max_count at the end are the
    // oldest.
    struct _lv_image_header_entry_t* next; /* head: most recently used */
    char* path;
    lv_image_header_t header;
} lv_image_header_entry_t;

typedef struct {
    lv_image_header_entry_t* head;
    uint32_t count;
    uint32_t max_count;
} lv_image_header_cache_t;

static lv_image_header_cache_t header_cache;

// Walks with a pointer to the link, so the head and inner nodes unlink the same way. Example: keep
// 2 with 4 entries frees the last two and lowers count by 2.
static void header_cache_trim(uint32_t keep) {
    /* drop entries beyond the first `keep` */
    lv_image_header_entry_t** link = &header_cache.head;
    uint32_t n = 0;
    while(*link) {
        if(n >= keep) {
            lv_image_header_entry_t* e = *link;
            *link = e->next;
            lv_free(e->path);
            lv_free(e);
            header_cache.count--;
            continue;
        }
        n++;
        link = &(*link)->next;
    }
}

void lv_image_header_cache_init(uint32_t count) {
    lv_memzero(&header_cache, sizeof(header_cache));
    header_cache.max_count = count;
}

void lv_image_header_cache_deinit(void) {
    header_cache_trim(0);
}

// Without evict_now, extra entries stay until the next put trims them.
void lv_image_header_cache_resize(uint32_t count, bool evict_now) {
    header_cache.max_count = count;
    if(evict_now) header_cache_trim(count);
}

void lv_image_header_cache_drop(const void* src) {
    if(src == NULL) {
        header_cache_trim(0);
        return;
    }
    // Only file paths are stored here, so other source types have nothing to drop.
    if(lv_image_src_get_type(src) != LV_IMAGE_SRC_FILE) return;
    lv_image_header_entry_t** link = &header_cache.head;
    while(*link) {
        lv_image_header_entry_t* e = *link;
        if(lv_strcmp(e->path, (const char*)src) == 0) {
            *link = e->next;
            lv_free(e->path);
            lv_free(e);
            header_cache.count--;
            // Paths are unique in the list because put updates an existing path, so the first
            // match is the only one.
            return;
        }
        link = &e->next;
    }
}

bool lv_image_header_cache_is_enabled(void) {
    return header_cache.max_count > 0;
}

// A hit is unlinked and relinked at the head, which makes it the last to be trimmed.
bool lv_image_header_cache_get(const char* path, lv_image_header_t* header) {
    lv_image_header_entry_t** link = &header_cache.head;
    while(*link) {
        lv_image_header_entry_t* e = *link;
        if(lv_strcmp(e->path, path) == 0) {
            /* most recently used goes first */
            *link = e->next;
            e->next = header_cache.head;
            header_cache.head = e;
            *header = e->header;
            return true;
        }
        link = &e->next;
    }
    return false;
}

void lv_image_header_cache_put(const char* path, const lv_image_header_t* header) {
    if(header_cache.max_count == 0) return;
    lv_image_header_t dummy;
    // The lookup also moves an existing entry to the head, which is why head is the entry to
    // update.
    if(lv_image_header_cache_get(path, &dummy)) {
        header_cache.head->header = *header;
        return;
    }
    lv_image_header_entry_t* e = (lv_image_header_entry_t*)lv_malloc_zeroed(sizeof(*e));
    if(e == NULL) return;
    e->path = lv_strdup(path);
    e->header = *header;
    e->next = header_cache.head;
    header_cache.head = e;
    header_cache.count++;
    // With count over max_count, the oldest entry at the end of the list is freed.
    header_cache_trim(header_cache.max_count);
}
