// The system heap: block sizes, zero fill, merging, realloc, a long random
// run with pattern checks, and the fatal cases.

#define TARVELO_IMAGE_LIBC_NO_ROUTING
#include "image_libc.h"

#include "image_side.h"
#include "runtime_harness.h"

#include "core/kernel.h"
#include "core/memmgr_heap.h"
#include "core/thread.h"

#include <FreeRTOS.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace {


// Header of every block, as the heap lays it out.
constexpr size_t kHeader = 8;

bool all_zero(const void* p, size_t n) {
    const uint8_t* bytes = static_cast<const uint8_t*>(p);
    for(size_t i = 0; i < n; i++) {
        if(bytes[i]) return false;
    }
    return true;
}

class Heap : public ::testing::Test {
protected:
    void SetUp() override {
        // the heap initialises itself on first use
        image_free(image_malloc(1));
        start_free = xPortGetFreeHeapSize();
    }
    void TearDown() override { EXPECT_EQ(xPortGetFreeHeapSize(), start_free); }

    size_t start_free = 0;
};

TEST_F(Heap, BlockSizeIsHeaderPlusRoundedPayload) {
    struct {
        size_t request;
        size_t block;
    } cases[] = {{1, 16}, {8, 16}, {9, 24}, {24, 32}, {100, 112}, {4096, 4104}};
    for(const auto& c : cases) {
        void* p = image_malloc(c.request);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        EXPECT_TRUE(all_zero(p, c.request));
        EXPECT_EQ(start_free - xPortGetFreeHeapSize(), c.block) << "malloc(" << c.request << ")";
        image_free(p);
        EXPECT_EQ(xPortGetFreeHeapSize(), start_free);
    }
    EXPECT_EQ(xPortGetTotalHeapSize(), 2u * 1024 * 1024);
    EXPECT_LE(xPortGetMinimumEverFreeHeapSize(), start_free - 4104);
}

TEST_F(Heap, ReusedBlockComesBackZeroed) {
    auto* p = static_cast<uint8_t*>(image_malloc(64));
    memset(p, 0xAB, 64);
    image_free(p);
    // wiped on release: nothing stale remains behind the header
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(p, 64); // the heap poisons free payloads
#endif
    EXPECT_TRUE(all_zero(p, 64));
    auto* q = static_cast<uint8_t*>(image_malloc(64));
    EXPECT_EQ(q, p);
    EXPECT_TRUE(all_zero(q, 64));
    image_free(q);

    auto* c = static_cast<uint32_t*>(image_calloc(10, sizeof(uint32_t)));
    EXPECT_TRUE(all_zero(c, 40));
    image_free(c);

    char* s = image_strdup("storage");
    EXPECT_STREQ(s, "storage");
    image_free(s);
}

TEST_F(Heap, AdjacentBlocksMergeInEitherOrder) {
    for(bool first_a : {true, false}) {
        void* a = image_malloc(40);
        void* b = image_malloc(40);
        void* guard = image_malloc(8);
        ASSERT_EQ(static_cast<uint8_t*>(b), static_cast<uint8_t*>(a) + 48);
        image_free(first_a ? a : b);
        image_free(first_a ? b : a);
        // one free block of 96 bytes where a was: a 88-byte request fits it
        void* merged = image_malloc(88);
        EXPECT_EQ(merged, a) << (first_a ? "a then b" : "b then a");
        image_free(merged);
        image_free(guard);
        EXPECT_EQ(xPortGetFreeHeapSize(), start_free);
    }
}

TEST_F(Heap, Realloc) {
    // size 0 frees and returns null
    void* p = image_malloc(32);
    EXPECT_EQ(image_realloc(p, 0), nullptr);
    EXPECT_EQ(xPortGetFreeHeapSize(), start_free);

    // null behaves as malloc
    auto* q = static_cast<uint8_t*>(image_realloc(nullptr, 32));
    EXPECT_EQ(start_free - xPortGetFreeHeapSize(), 40u);
    for(int i = 0; i < 32; i++) q[i] = static_cast<uint8_t>(i + 1);

    // growing copies everything and zero-fills the rest
    auto* grown = static_cast<uint8_t*>(image_realloc(q, 100));
    for(int i = 0; i < 32; i++) EXPECT_EQ(grown[i], i + 1);
    EXPECT_TRUE(all_zero(grown + 32, 68));

    // shrinking keeps the prefix; the first fit is the 40-byte hole q left,
    // taken whole because a 16-byte remainder is not split off
    auto* shrunk = static_cast<uint8_t*>(image_realloc(grown, 10));
    EXPECT_EQ(shrunk, q);
    for(int i = 0; i < 10; i++) EXPECT_EQ(shrunk[i], i + 1);
    EXPECT_TRUE(all_zero(shrunk + 10, 22));
    EXPECT_EQ(start_free - xPortGetFreeHeapSize(), 40u);
    image_free(shrunk);
}

// Deterministic PRNG (xorshift64*), independent of the host's library.
struct Random {
    uint64_t state;
    uint64_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
    size_t below(size_t n) { return static_cast<size_t>(next() % n); }
};

uint8_t pattern(uint32_t tag, size_t i) {
    return static_cast<uint8_t>((tag * 131u) ^ (i * 7u) ^ (i >> 8));
}

TEST_F(Heap, HundredThousandRandomOperationsKeepBlocksApartAndIntact) {
    struct Live {
        uint8_t* p;
        size_t size;
        uint32_t tag;
    };
    std::vector<Live> slots(400, Live{nullptr, 0, 0});
    std::map<uintptr_t, size_t> ranges; // start -> size of every live block
    Random random{0x5EED1234ABCDull};
    uint32_t tags = 0;

    auto fill = [](const Live& l) {
        for(size_t i = 0; i < l.size; i++) l.p[i] = pattern(l.tag, i);
    };
    auto intact = [](const Live& l, size_t n) {
        for(size_t i = 0; i < n; i++) {
            if(l.p[i] != pattern(l.tag, i)) return false;
        }
        return true;
    };
    auto claim = [&](const Live& l) {
        uintptr_t start = reinterpret_cast<uintptr_t>(l.p);
        auto after = ranges.lower_bound(start);
        if(after != ranges.end()) {
            EXPECT_GE(after->first, start + l.size) << "overlaps the next block";
        }
        if(after != ranges.begin()) {
            auto before = std::prev(after);
            EXPECT_LE(before->first + before->second, start) << "overlaps the previous block";
        }
        ranges[start] = l.size;
    };
    auto size_for = [&]() {
        // mostly small blocks, some large ones
        return random.below(8) == 0 ? 1 + random.below(8192) : 1 + random.below(256);
    };

    for(int op = 0; op < 100000; op++) {
        Live& slot = slots[random.below(slots.size())];
        if(slot.p == nullptr) {
            slot.size = size_for();
            slot.tag = ++tags;
            slot.p = static_cast<uint8_t*>(image_malloc(slot.size));
            ASSERT_EQ(reinterpret_cast<uintptr_t>(slot.p) % 8, 0u);
            ASSERT_TRUE(all_zero(slot.p, slot.size)) << "op " << op;
            claim(slot);
            fill(slot);
        } else if(random.below(3) == 0) {
            ASSERT_TRUE(intact(slot, slot.size)) << "op " << op;
            ranges.erase(reinterpret_cast<uintptr_t>(slot.p));
            size_t size = size_for();
            auto* moved = static_cast<uint8_t*>(image_realloc(slot.p, size));
            Live grown{moved, size, slot.tag};
            ASSERT_TRUE(intact(grown, std::min(size, slot.size))) << "op " << op;
            if(size > slot.size) {
                ASSERT_TRUE(all_zero(moved + slot.size, size - slot.size));
            }
            slot = Live{moved, size, ++tags};
            claim(slot);
            fill(slot);
        } else {
            ASSERT_TRUE(intact(slot, slot.size)) << "op " << op;
            ranges.erase(reinterpret_cast<uintptr_t>(slot.p));
            image_free(slot.p);
            slot = Live{nullptr, 0, 0};
        }
    }

    for(Live& slot : slots) {
        if(slot.p) {
            ASSERT_TRUE(intact(slot, slot.size));
            image_free(slot.p);
        }
    }
    // everything merged back: the heap serves its largest block again
    EXPECT_EQ(xPortGetFreeHeapSize(), start_free);
    void* whole = image_malloc(start_free - kHeader - 8);
    image_free(whole);
}

// Image sources call plain malloc & co.; host code keeps its own heap.
TEST_F(Heap, ImageSourcesReachTheRuntimeHeapAndHostCodeDoesNot) {
    char* copy = image_side_strdup("storage");
    EXPECT_STREQ(copy, "storage");
    EXPECT_EQ(start_free - xPortGetFreeHeapSize(), 16u);

    void* host = malloc(4096);
    EXPECT_EQ(start_free - xPortGetFreeHeapSize(), 16u);
    free(host);

    auto* zeroed = static_cast<uint8_t*>(image_side_calloc(4, 8));
    EXPECT_TRUE(all_zero(zeroed, 32));
    zeroed = static_cast<uint8_t*>(image_side_realloc(zeroed, 64));
    image_side_free(zeroed);
    image_side_free(image_side_malloc(24));
    image_side_free(copy);
}

// ---------------------------------------------------------------------------
// Inside the running system: per-thread accounting and interrupts.

TEST(HeapInRuntime, ThreadAccountingCountsBlocksStillAllocated) {
    static size_t balance_after_alloc;
    static size_t balance_after_foreign_free;
    static size_t untraced;
    SimRunResult result = runtime_harness_run([] {
        KivoThreadId self = kivo_thread_get_current_id();
        untraced = memmgr_heap_get_thread_memory(self);
        memmgr_heap_enable_thread_trace(self);
        void* kept = image_malloc(100);
        void* handed_over = image_malloc(24);
        image_free(image_malloc(50)); // freed by its owner: erased at once
        balance_after_alloc = memmgr_heap_get_thread_memory(self);

        // a block freed by another thread no longer counts
        KivoThread* other = kivo_thread_alloc_ex(
            "Other", 2048, [](void* block) -> int32_t {
                image_free(block);
                return 0;
            },
            handed_over);
        kivo_thread_start(other);
        kivo_thread_join(other);
        kivo_thread_free(other);
        balance_after_foreign_free = memmgr_heap_get_thread_memory(self);

        memmgr_heap_disable_thread_trace(self);
        image_free(kept);
    });
    ASSERT_EQ(result.status, SimRunStatusReturned) << result.message;
    EXPECT_EQ(untraced, (size_t)-1);
    EXPECT_EQ(balance_after_alloc, 112u + 32u);
    EXPECT_EQ(balance_after_foreign_free, 112u);
}

// ---------------------------------------------------------------------------
// Fatal cases, each in a child process.

// The crash report's first line for a fatal error in the test body.
#define IN_TEST "\\[CRASH\\]\\[Test\\] "

TEST(HeapDeathTest, ExhaustionAndMisuseStopTheSystem) {
    struct {
        const char* name;
        void (*body)();
        const char* report; // regular expression
    } cases[] = {
        {"malloc(0)", [] { image_malloc(0); }, IN_TEST "malloc\\(0\\)"},
        {"calloc overflow", [] { image_calloc(SIZE_MAX / 2, 4); }, IN_TEST "out of memory"},
        {"exhaustion",
         [] { image_malloc(3u * 1024 * 1024); },
         IN_TEST "out of memory(.|\n)*heap total: 2097152\r\n\t +heap free: [0-9]+\r\n\t +heap watermark: [0-9]+"},
        {"a pointer outside the heap",
         [] {
             static uint64_t outside[4];
             image_free(&outside[2]);
         },
         IN_TEST "kivo_assert failed"},
        {"a block freed twice",
         [] {
             void* p = image_malloc(16);
             image_free(p);
             image_free(p);
         },
         IN_TEST "FreeRTOS Assert"},
        {"abort in image code", [] { image_side_abort(); }, IN_TEST "AbortHandler"},
        {"allocation in an interrupt",
         [] {
             runtime_harness_irq_after(1, [] { image_malloc(8); });
             kivo_delay_tick(10);
         },
         "\\[CRASH\\]\\[ISR [^]]+\\] memmgt in ISR"},
    };
    // gtest death tests in the "threadsafe" style: the child re-runs this
    // binary up to the case and boots the runtime there; the board restarts
    for(const auto& c : cases) {
        EXPECT_EXIT(
            runtime_harness_run_and_exit(c.body),
            ::testing::ExitedWithCode(RuntimeHarnessExitRestarted),
            c.report)
            << c.name;
    }
}

} // namespace
