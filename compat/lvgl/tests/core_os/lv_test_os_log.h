// What the test operating-system layer saw.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

// Filled by the pthread layer and read by the tests, which reset or snapshot it around each step.
struct OsLog {
    struct Thread {
        std::string name;
        int prio;
        size_t stack;
    };
    std::vector<Thread> threads;
    std::atomic<int> signals{0};
    std::atomic<int> locks{0};
};

extern OsLog os_log;
