#include "record.h"

#include "check.h"
#include "event_flag.h"
#include "mutex.h"

#include <stdlib.h>
#include <string.h>

// Bit 0 of a record's flags: the record has been created.
#define RECORD_FLAG_READY (1U << 0)

typedef struct {
    KivoEventFlag* flags; // RECORD_FLAG_READY once created
    void* data; // the published object, null until created
    size_t holders_count; // opens minus closes
} KivoRecordData;

// One entry of the name map; entries are chained per bucket and never move,
// so a waiting opener may keep a pointer to its entry outside the lock.
typedef struct RecordEntry {
    struct RecordEntry* next; // next entry of the same bucket
    char* name; // owned copy of the name
    uint32_t hash;
    KivoRecordData record;
} RecordEntry;

typedef struct {
    KivoMutex* mutex; // protects the map and the counters, not the waiting
    RecordEntry** buckets;
    size_t bucket_count; // a power of two
    size_t count; // entries in the map
} KivoRecord;

#define RECORD_BUCKETS_MIN 16U

static KivoRecord* kivo_record = NULL;

static uint32_t record_hash(const char* name) {
    // FNV-1a over the bytes of the name
    uint32_t hash = 2166136261U;
    for(const uint8_t* p = (const uint8_t*)name; *p; p++) {
        hash ^= *p;
        hash *= 16777619U;
    }
    return hash;
}

static void record_lock(void) {
    kivo_check(kivo_mutex_acquire(kivo_record->mutex, KivoWaitForever) == KivoStatusOk);
}

static void record_unlock(void) {
    kivo_check(kivo_mutex_release(kivo_record->mutex) == KivoStatusOk);
}

// Under the lock.
static RecordEntry** record_find_slot(const char* name, uint32_t hash) {
    RecordEntry** slot = &kivo_record->buckets[hash & (kivo_record->bucket_count - 1)];
    while(*slot && ((*slot)->hash != hash || strcmp((*slot)->name, name) != 0)) {
        slot = &(*slot)->next;
    }
    return slot;
}

// Under the lock.
static void record_grow(void) {
    size_t bucket_count = kivo_record->bucket_count * 2;
    RecordEntry** buckets = (RecordEntry**)calloc(bucket_count, sizeof(RecordEntry*));
    for(size_t i = 0; i < kivo_record->bucket_count; i++) {
        RecordEntry* entry = kivo_record->buckets[i];
        while(entry) {
            RecordEntry* next = entry->next;
            RecordEntry** head = &buckets[entry->hash & (bucket_count - 1)];
            entry->next = *head;
            *head = entry;
            entry = next;
        }
    }
    free(kivo_record->buckets);
    kivo_record->buckets = buckets;
    kivo_record->bucket_count = bucket_count;
}

// Under the lock: the entry of `name`, made empty if it does not exist yet.
static KivoRecordData* record_get_or_make(const char* name) {
    uint32_t hash = record_hash(name);
    RecordEntry** slot = record_find_slot(name, hash);
    if(*slot == NULL) {
        if(kivo_record->count + 1 > kivo_record->bucket_count * 2) {
            record_grow();
            slot = record_find_slot(name, hash);
        }
        RecordEntry* entry = (RecordEntry*)malloc(sizeof(RecordEntry));
        entry->name = strdup(name);
        entry->hash = hash;
        entry->record.flags = kivo_event_flag_alloc();
        *slot = entry;
        kivo_record->count++;
    }
    return &(*slot)->record;
}

void kivo_record_init(void) {
    kivo_record = (KivoRecord*)malloc(sizeof(KivoRecord));
    kivo_record->mutex = kivo_mutex_alloc(KivoMutexTypeNormal);
    kivo_record->bucket_count = RECORD_BUCKETS_MIN;
    kivo_record->buckets = (RecordEntry**)calloc(RECORD_BUCKETS_MIN, sizeof(RecordEntry*));
}

void kivo_record_create(const char* name, void* data) {
    kivo_check(kivo_record);
    kivo_check(name);

    record_lock();
    KivoRecordData* record = record_get_or_make(name);
    // a name is created once
    kivo_check(record->data == NULL);
    record->data = data;
    kivo_event_flag_set(record->flags, RECORD_FLAG_READY);
    record_unlock();
}

void* kivo_record_open(const char* name) {
    kivo_check(kivo_record);
    kivo_check(name);

    record_lock();
    KivoRecordData* record = record_get_or_make(name);
    record->holders_count++;
    record_unlock();

    // outside the lock: a blocked opener never stops anybody else
    uint32_t flags = kivo_event_flag_wait(
        record->flags, RECORD_FLAG_READY, KivoFlagWaitAny | KivoFlagNoClear, KivoWaitForever);
    kivo_check(flags == RECORD_FLAG_READY);

    return record->data;
}

void kivo_record_close(const char* name) {
    kivo_check(kivo_record);
    kivo_check(name);

    record_lock();
    RecordEntry* entry = *record_find_slot(name, record_hash(name));
    kivo_check(entry);
    // more closes than opens is misuse: the count would wrap around and the
    // record could never be destroyed
    kivo_check(entry->record.holders_count > 0);
    entry->record.holders_count--;
    record_unlock();
}

bool kivo_record_exists(const char* name) {
    kivo_check(kivo_record);
    kivo_check(name);

    record_lock();
    RecordEntry* entry = *record_find_slot(name, record_hash(name));
    bool exists = entry && entry->record.data != NULL;
    record_unlock();
    return exists;
}

bool kivo_record_destroy(const char* name) {
    kivo_check(kivo_record);
    kivo_check(name);

    record_lock();
    RecordEntry** slot = record_find_slot(name, record_hash(name));
    RecordEntry* entry = *slot;
    kivo_check(entry);
    bool removed = entry->record.holders_count == 0;
    if(removed) {
        *slot = entry->next;
        kivo_record->count--;
    }
    record_unlock();

    if(removed) {
        kivo_event_flag_free(entry->record.flags);
        free(entry->name);
        free(entry);
    }
    return removed;
}
