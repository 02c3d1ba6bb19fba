/*
 * Builds update-package test data from plain bytes. It lays out DfuSe files field by field in
 * little-endian order, and also makes pseudo-random contents, JSON manifests and a package folder
 * on simulated storage. dfuse_file adds the suffix and its CRC to dfuse_body.
 * dfuse_element_data_offset repeats the same layout sizes so tests can locate and alter element
 * data. write_package writes the files, then the manifest, then the pointer file naming it.
 */
#include "update_fixtures.h"

#include <string.h>
#include <zlib.h>

#include <algorithm>

#include <storage_sim.h>

namespace update_test {

static void put_u8(std::string& out, uint8_t value) { out.push_back((char)value); }
// Low byte first, so put_u32(0x11223344) appends 44 33 22 11.
static void put_u16(std::string& out, uint16_t value) {
    put_u8(out, (uint8_t)value);
    put_u8(out, (uint8_t)(value >> 8));
}
static void put_u32(std::string& out, uint32_t value) {
    put_u16(out, (uint16_t)value);
    put_u16(out, (uint16_t)(value >> 16));
}

uint32_t crc32_of(const std::string& bytes) {
    return (uint32_t)crc32(0, (const Bytef*)bytes.data(), (uInt)bytes.size());
}

// zlib's crc32 already applies the final inversion; inverting again gives the register value that
// the suffix stores.
uint32_t dfu_crc(const std::string& bytes) { return ~crc32_of(bytes); }

// The prefix is 6 + 1 + 4 + 255 + 4 + 4 = 274 bytes, the figure the offset helper assumes. Its
// size field counts each element's 8-byte header plus data.
static std::string target_prefix(const DfuTarget& target) {
    std::string out = "Target";
    put_u8(out, 0); // alternate setting
    put_u32(out, 1); // named
    std::string name = "Internal Flash";
    name.resize(255, '\0');
    out += name;
    uint32_t size = 0;
    for(const DfuElement& element : target.elements) size += 8 + (uint32_t)element.data.size();
    put_u32(out, size);
    put_u32(out, (uint32_t)target.elements.size());
    return out;
}

std::string dfuse_body(const std::vector<DfuTarget>& targets, const DfuOptions& options) {
    std::string body;
    for(const DfuTarget& target : targets) {
        body += target_prefix(target);
        for(const DfuElement& element : target.elements) {
            put_u32(body, element.address);
            put_u32(body, (uint32_t)element.data.size());
            body += element.data;
        }
    }
    std::string out = "DfuSe";
    put_u8(out, options.version);
    // 11 is the prefix's own length (5 + 1 + 4 + 1), so the field covers prefix and body.
    // image_size_delta lets a test make it disagree with the real length.
    put_u32(out, (uint32_t)(11 + body.size() + options.image_size_delta));
    put_u8(out, (uint8_t)targets.size());
    return out + body;
}

std::string dfuse_file(const std::vector<DfuTarget>& targets, const DfuOptions& options) {
    std::string out = dfuse_body(targets, options);
    put_u16(out, options.device);
    put_u16(out, options.product);
    put_u16(out, options.vendor);
    put_u16(out, options.bcd_dfu);
    out += "UFD";
    put_u8(out, options.suffix_length);
    // The CRC covers every byte before it, including the rest of the suffix, so it must be
    // appended last.
    put_u32(out, dfu_crc(out));
    return out;
}

size_t dfuse_element_data_offset(const std::vector<DfuTarget>& targets, size_t index) {
    size_t offset = 11;
    for(const DfuTarget& target : targets) {
        offset += 274;
        for(const DfuElement& element : target.elements) {
            offset += 8;
            // index counts elements across all targets. When it reaches zero, the offset just past
            // that element's 8-byte header is returned; an index past the last element gives npos.
            if(index-- == 0) return offset;
            offset += element.data.size();
        }
    }
    return std::string::npos;
}

std::string pattern(size_t size, uint32_t salt) {
    std::string out(size, '\0');
    // The salt only sets the starting state. Each byte is the top 8 bits of a linear congruential
    // step.
    uint32_t state = salt * 2654435761u + 1;
    for(size_t i = 0; i < size; i++) {
        state = state * 1664525u + 1013904223u;
        out[i] = (char)(state >> 24);
    }
    return out;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string manifest_json(const std::vector<std::pair<std::string, std::string>>& fields, size_t size) {
    std::string out = "{";
    for(size_t i = 0; i < fields.size(); i++) {
        if(i) out += ",";
        out += "\"" + fields[i].first + "\":" + fields[i].second;
    }
    out += "}";
    // Blanks go before the closing brace so the text stays valid JSON. "{"a":1}" is 7 bytes, so
    // size 10 inserts 3 blanks. A size not above the length adds nothing.
    if(size > out.size()) out.insert(out.size() - 1, size - out.size(), ' ');
    return out;
}

void write_package(Storage* storage, const Package& package) {
    struct FileRow {
        const char* key;
        const char* name;
        std::string data;
    };
    std::vector<FileRow> files = {
        {"updater_stage", "stage.bin", package.stage},
        {"updater_dfu", "firmware.dfu", package.dfu},
        {"updater_resources", "resources.tar", package.resources.empty() ? std::string(1024, '\0') : package.resources},
        {"updater_sil_fw", "917.rps", package.sil_fw},
        {"updater_sil_radio_fw", "917_nwp.rps", package.sil_radio_fw},
    };
    storage_simply_mkdir(storage, package.folder.c_str());
    std::vector<std::pair<std::string, std::string>> fields = {
        {"version", "1"},
        {"target", std::to_string(package.target)},
        {"updater_stage_crc32", std::to_string(crc32_of(package.stage))},
        {"update_name", quoted("test update")},
    };
    for(const FileRow& row : files) {
        auto in = [&](const std::vector<std::string>& keys) {
            return std::find(keys.begin(), keys.end(), row.key) != keys.end();
        };
        // A key in absent is left out of the manifest and gets no file. A key in missing is still
        // named in the manifest, but its file is not written.
        if(!in(package.absent)) fields.push_back({row.key, quoted(row.name)});
        if(!in(package.missing) && !in(package.absent)) {
            storage_test::put_file(storage, (package.folder + "/" + row.name).c_str(), row.data);
        }
    }
    // The manifest is written after the files; the pointer file, written last, holds the
    // manifest's path.
    storage_test::put_file(storage, (package.folder + "/update.json").c_str(), manifest_json(fields));
    storage_test::put_file(storage, "/ext/.sys_update.txt", package.folder + "/update.json");
}

} // namespace update_test

namespace update_test {
size_t count_of_text(const std::string& text, const std::string& needle) {
    size_t n = 0;
    // The next search starts one past the last hit, so overlapping matches count: "aa" occurs
    // twice in "aaa".
    for(size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
    return n;
}
} // namespace update_test
