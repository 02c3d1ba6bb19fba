// libFuzzer entry: mounts, walks, reads and writes a volume image made of the
// fuzzer's bytes (format in fatfs_harness.h). Seeds: tests/fatfs/corpus/.
#include <cstdio>
#include <cstdlib>

#include "fatfs_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fatfs_test::HarnessReport report = fatfs_test::fatfs_harness_run(data, size);
  if (!report.broken.empty()) {
    std::fprintf(stderr, "fuzz_fatfs: %s\n", report.broken.c_str());
    std::abort();
  }
  return 0;
}
