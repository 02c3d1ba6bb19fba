// Records: open waits until the name is created; one create releases every
// waiting opener; misuse is fatal.

#include "runtime_harness.h"

#include "core/kernel.h"
#include "core/record.h"
#include "core/thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using ::testing::HasSubstr;

// Its address is the payload registered under each name; openers compare the pointer they get
// against it.
int storage_object = 42;

// Tick at which each opener got the object, and what it got.
struct Opened {
    uint32_t tick;
    void* data;
};
std::vector<Opened> opened;

int32_t open_storage(void* context) {
    (void)context;
    void* data = kivo_record_open("storage");
    // kivo_record_open blocks until the name exists, so the tick pushed here is the tick at which
    // the test thread created it.
    opened.push_back({kivo_get_tick(), data});
    // Every open is balanced by a close; without it the holder count stays up and the destroy in
    // the test body would return false.
    kivo_record_close("storage");
    return 0;
}

TEST(Record, OpenersWaitUntilTheSingleCreate) {
    static uint32_t created_at;
    static bool existed_before;
    opened.clear();
    SimRunResult result = runtime_harness_run([] {
        KivoThread* openers[2];
        for(KivoThread*& opener : openers) {
            opener = kivo_thread_alloc_ex("Opener", 2048, open_storage, nullptr);
            kivo_thread_start(opener);
        }
        // both openers are blocked now; the create comes 30 ticks later
        kivo_delay_tick(30);
        // Read while both openers are blocked: waiting in open must not create the name.
        existed_before = kivo_record_exists("storage");
        created_at = kivo_get_tick();
        // a temporary name: the registry keeps its own copy
        char name[] = "storage";
        kivo_record_create(name, &storage_object);
        // Overwriting the caller's buffer after create shows that later lookups of "storage" still
        // succeed from the registry's own copy.
        name[0] = 'X';
        for(KivoThread* opener : openers) {
            kivo_thread_join(opener);
            kivo_thread_free(opener);
        }
        // open after create returns at once
        EXPECT_EQ(kivo_record_open("storage"), &storage_object);
        kivo_record_close("storage");
        EXPECT_TRUE(kivo_record_exists("storage"));
        EXPECT_TRUE(kivo_record_destroy("storage"));
        EXPECT_FALSE(kivo_record_exists("storage"));
    });
    ASSERT_EQ(result.status, SimRunStatusReturned) << result.message;
    EXPECT_FALSE(existed_before);
    ASSERT_EQ(opened.size(), 2u);
    for(const Opened& o : opened) {
        // Each opener must report the tick read just before create: the one create wakes every
        // waiter without further ticks passing.
        EXPECT_EQ(o.tick, created_at);
        EXPECT_EQ(o.data, &storage_object);
    }
}

TEST(Record, DestroyWaitsForTheLastHolder) {
    SimRunResult result = runtime_harness_run([] {
        kivo_record_create("gui", &storage_object);
        kivo_record_open("gui");
        // Destroy refuses while one open is outstanding, and succeeds once the matching close
        // drops the holder count to zero.
        EXPECT_FALSE(kivo_record_destroy("gui"));
        kivo_record_close("gui");
        EXPECT_TRUE(kivo_record_destroy("gui"));
    });
    ASSERT_EQ(result.status, SimRunStatusReturned) << result.message;
}

TEST(RecordDeathTest, MisuseStopsTheSystem) {
    struct {
        const char* name;
        void (*body)();
    } cases[] = {
        {"creating a name twice",
         [] {
             kivo_record_create("gui", &storage_object);
             kivo_record_create("gui", &storage_object);
         }},
        {"closing a name never opened or created", [] { kivo_record_close("power"); }},
        {"closing more often than opening",
         [] {
             kivo_record_create("gui", &storage_object);
             kivo_record_open("gui");
             kivo_record_close("gui");
             kivo_record_close("gui");
         }},
        {"a null name", [] { kivo_record_open(nullptr); }},
    };
    // runtime_harness_output_of captures the crash output of each body; every misuse must end in a
    // failed kivo_check.
    for(const auto& c : cases) {
        EXPECT_THAT(runtime_harness_output_of(c.body), HasSubstr(RUNTIME_HARNESS_CRASH "kivo_check failed")) << c.name;
    }
}

} // namespace
