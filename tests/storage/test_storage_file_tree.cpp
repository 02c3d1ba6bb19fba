// The descriptor table of the POSIX bridge: an ordered map of descriptors.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include <storage_posix_api.h>

namespace {

// One parameter set: keys written into the tree in order, then keys erased from it, with a name
// that becomes the test's suffix.
struct TreeCase {
    const char* name;
    std::vector<uint16_t> inserts;
    std::vector<uint16_t> erases;
};

// Yields from, from + step and so on, stopping before to in the step's direction, so range(300, 0,
// -1) gives 300 down to 1 and never 0. k is an int so that a negative step can pass below zero
// without wrapping.
std::vector<uint16_t> range(uint16_t from, uint16_t to, int step) {
    std::vector<uint16_t> keys;
    for(int k = from; step > 0 ? k < to : k > to; k += step) keys.push_back((uint16_t)k);
    return keys;
}

// Fisher–Yates shuffle of 0 to count - 1, driven by a linear congruential step on salt, so each
// salt always gives the same order and a failing case repeats.
std::vector<uint16_t> shuffled(uint16_t count, uint32_t salt) {
    std::vector<uint16_t> keys = range(0, count, 1);
    for(size_t i = keys.size(); i > 1; i--) {
        salt = salt * 1103515245u + 12345u;
        std::swap(keys[i - 1], keys[(salt >> 8) % i]);
    }
    return keys;
}

const TreeCase tree_cases[] = {
    {"Ascending", range(0, 200, 1), {0, 5, 6, 199}},
    {"Descending", range(300, 0, -1), {300, 1, 150}},
    {"Shuffled", shuffled(500, 7), {3, 0, 499, 250, 251}},
    {"Sparse", {65535, 1, 40000, 2, 7}, {2}},
    {"Replaced", {4, 4, 4, 1, 1}, {}},
};

class FileTreeTest : public testing::TestWithParam<TreeCase> {};

// The tree holds what a plain ordered map holds, after inserts and erases.
TEST_P(FileTreeTest, MatchesAnOrderedMap) {
    const TreeCase& c = GetParam();
    FileTree tree;
    file_tree_init(&tree);
    std::map<uint16_t, File*> model;

    for(uint16_t fd : c.inserts) {
        // The values differ per key, and a repeated insert of a key adds one. In Replaced, key 4
        // gets 0x1040 and then 0x1041 twice, so a tree that kept its first value fails the lookups
        // below.
        File* file = (File*)(uintptr_t)(0x1000 + fd * 16 + model.count(fd));
        file_tree_set(&tree, fd, file);
        model[fd] = file;
    }
    for(uint16_t fd : c.erases) {
        EXPECT_EQ(file_tree_erase(&tree, fd), model.erase(fd) == 1) << fd;
    }
    EXPECT_FALSE(file_tree_erase(&tree, 12345));

    EXPECT_EQ(file_tree_size(&tree), model.size());
    // A uint32_t counter lets the loop reach 0xFFFF and stop, where a uint16_t would wrap to 0 and
    // never end. ASSERT stops at the first mismatch rather than reporting thousands.
    for(uint32_t fd = 0; fd <= 0xFFFF; fd++) {
        auto it = model.find((uint16_t)fd);
        ASSERT_EQ(file_tree_get(&tree, (uint16_t)fd), it == model.end() ? nullptr : it->second) << fd;
    }

    uint16_t first_free = 0;
    while(model.count(first_free)) first_free++;
    EXPECT_EQ(file_tree_first_free(&tree), first_free);
    file_tree_clear(&tree);
    EXPECT_EQ(file_tree_size(&tree), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Orders,
    FileTreeTest,
    testing::ValuesIn(tree_cases),
    [](const testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

} // namespace
