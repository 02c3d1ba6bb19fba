#pragma once

// The files of an update package as the package tool writes and checks them:
// DfuSe firmware files, the JSON manifest, the resources tar with its
// resource Manifest, the pointer and session files. Host code.

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

namespace pkg {

// USB identifiers the device expects in a DfuSe suffix.
constexpr uint16_t kDfuVendor = 0x0483;
constexpr uint16_t kDfuProduct = 0xDF11;
constexpr uint16_t kDfuDevice = 0xFFFF;
constexpr uint16_t kDfuSpec = 0x011A;

// Flash geometry of the device.
constexpr uint32_t kFlashBase = 0x08000000;
constexpr uint32_t kFlashSize = 4u * 1024 * 1024;
constexpr uint32_t kPageSize = 8192;
constexpr uint32_t kPagesReachable = 256; // the updater's page index is 8 bits

constexpr uint8_t kDefaultTarget = 21;
constexpr size_t kManifestMax = 10240;
constexpr size_t kPointerMax = 255;

// The standard reflected CRC-32 (zlib's), continued from `crc` (0 starts).
uint32_t crc32(uint32_t crc, const uint8_t* data, size_t size);

// One contiguous block of flash contents.
struct Element {
    uint32_t address;
    std::vector<uint8_t> data;
};

// Bytes at flash addresses, gathered from binaries and ELF files.
class FlashImage {
public:
    // False (with a one-line reason) when the bytes overlap earlier ones.
    bool add(uint32_t address, const std::vector<uint8_t>& data, std::string& error);
    // The loadable segments of a 32-bit little-endian ELF file.
    bool add_elf(const std::vector<uint8_t>& elf, std::string& error);
    bool empty() const { return bytes_.empty(); }
    // Elements starting on page boundaries (a partly filled first page is
    // padded with 0xFF from its start), one per run of consecutive pages.
    std::vector<Element> elements() const;

private:
    std::map<uint32_t, uint8_t> bytes_;
};

// A DfuSe file with one target holding `elements`, and its suffix and CRC.
std::vector<uint8_t> dfuse_build(const std::vector<Element>& elements, const std::string& target_name);

// Every problem of a DfuSe file, one line each (empty when it is fine).
std::vector<std::string> dfuse_check(const std::vector<uint8_t>& file);

// A tar archive (POSIX ustar, readable by GNU tar) of the folder `root`, with
// a resource Manifest (V:, T:, D:, F: lines, folders before their contents)
// as its first member "Manifest". False with a one-line reason.
bool resources_build(const std::string& root, int64_t timestamp, std::vector<uint8_t>& tar, std::string& error);

// Problems of a resources tar: header checksums, sizes, the Manifest member.
// The names of its file members go to `files` when given.
std::vector<std::string> resources_check(const std::vector<uint8_t>& tar, std::vector<std::string>* files = nullptr);

// Files of a package folder, read by name relative to its root ("/ext").
struct PackageFiles {
    // Returns false when the file does not exist.
    virtual bool read(const std::string& ext_path, std::vector<uint8_t>& data) = 0;
    virtual ~PackageFiles() = default;
};

// Every problem of a package (pointer file, manifest, named files, DfuSe,
// resources), one line each, for a device of hardware target `target`.
std::vector<std::string> package_check(PackageFiles& files, uint8_t target);

bool read_file(const std::string& path, std::vector<uint8_t>& data);
bool write_file(const std::string& path, const std::vector<uint8_t>& data);

} // namespace pkg
