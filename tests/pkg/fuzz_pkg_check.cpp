// libFuzzer target: the package checker's parsers on arbitrary bytes. The
// input is split into a pointer file, a manifest and a DfuSe/tar payload; a
// corrupt package gives problem lines, never a crash or an overrun.

#include <pkg_format.h>

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace {

struct FuzzFiles : pkg::PackageFiles {
    std::vector<uint8_t> manifest;
    std::vector<uint8_t> payload;
    bool read(const std::string& path, std::vector<uint8_t>& data) override {
        if(path == "/ext/.sys_update.txt") {
            std::string p = "/ext/u/m.json";
            data.assign(p.begin(), p.end());
        } else if(path == "/ext/u/m.json") {
            data = manifest;
        } else if(path.rfind("/ext/u/", 0) == 0) {
            data = payload;
        } else {
            return false;
        }
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> input(data, data + size);
    pkg::dfuse_check(input);
    pkg::resources_check(input);
    // first byte: manifest length
    size_t split = size > 0 ? 1 + data[0] * 4 : 0;
    if(split > size) split = size;
    FuzzFiles files;
    if(size > 0) files.manifest.assign(data + 1, data + split);
    files.payload.assign(data + split, data + size);
    pkg::package_check(files, 21);
    return 0;
}
