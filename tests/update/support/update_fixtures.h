#pragma once

// Test fixtures for update packages: DfuSe files, update manifests and the
// package folder on a card, made in the test from plain bytes.

#include <stdint.h>

#include <string>
#include <vector>

#include <storage.h>

namespace update_test {

// Flash geometry of the device.
constexpr uint32_t kFlashBase = 0x08000000;
constexpr uint32_t kPageSize = 8192;
constexpr uint32_t kFlashSize = 4u << 20;

struct DfuElement {
    uint32_t address;
    std::string data;
};

struct DfuTarget {
    std::vector<DfuElement> elements;
};

struct DfuOptions {
    uint16_t vendor = 0x0483;
    uint16_t product = 0xDF11;
    uint16_t device = 0xFFFF;
    uint16_t bcd_dfu = 0x011A;
    uint8_t version = 1;
    int32_t image_size_delta = 0; // added to DFUImageSize
    uint8_t suffix_length = 16;
};

// Prefix, targets and elements: the file without its suffix.
std::string dfuse_body(const std::vector<DfuTarget>& targets, const DfuOptions& options = {});
// A whole DfuSe file: body and suffix with the DFU CRC.
std::string dfuse_file(const std::vector<DfuTarget>& targets, const DfuOptions& options = {});
// The DFU CRC of the bytes (CRC-32 register without the final inversion).
uint32_t dfu_crc(const std::string& bytes);
// Offset of element `index` (over all targets, in file order) data in the file.
size_t dfuse_element_data_offset(const std::vector<DfuTarget>& targets, size_t index);

// Bytes that differ from page to page and from run to run of the pattern.
std::string pattern(size_t size, uint32_t salt);

// An update manifest as JSON, from key/value pairs already in JSON form
// (strings quoted by the caller), padded with blanks to `size` bytes when given.
std::string manifest_json(const std::vector<std::pair<std::string, std::string>>& fields, size_t size = 0);
std::string quoted(const std::string& text);

// A package in /ext/update/ with every file a manifest can name, the pointer
// file and the manifest; files listed in `missing` are left out.
struct Package {
    std::string folder = "/ext/update";
    std::string dfu;
    std::string stage = "stage data";
    std::string resources; // a tar; empty: a placeholder file
    std::string sil_fw = "917 firmware";
    std::string sil_radio_fw = "917 radio";
    uint32_t target = 21;
    std::vector<std::string> missing; // keys whose files are not written
    std::vector<std::string> absent; // keys left out of the manifest
};
void write_package(Storage* storage, const Package& package);

// The host's CRC-32 (zlib) of the bytes.
uint32_t crc32_of(const std::string& bytes);

} // namespace update_test

namespace update_test {
// Occurrences of `needle` in `text`.
size_t count_of_text(const std::string& text, const std::string& needle);
} // namespace update_test
