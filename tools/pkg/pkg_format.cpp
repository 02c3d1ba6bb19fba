// The package files as the package tool writes and checks them.

#include "pkg_format.h"

#include <cjson/cJSON.h>
#include <openssl/evp.h>

#include <ctype.h>
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>

namespace pkg {

namespace {

// Little-endian writers, used for the DfuSe target data and suffix.
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for(int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
}

// Little-endian readers for ELF and DfuSe fields, built from single bytes so the host byte order
// does not matter.
uint16_t get16(const uint8_t* p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}

uint32_t get32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Eight-digit upper-case hex, used in error messages about addresses and CRCs.
std::string hex32(uint32_t v) {
    char text[16];
    snprintf(text, sizeof(text), "0x%08X", v);
    return text;
}

// A JSON number as an integer, without undefined conversions (NaN is 0,
// values beyond the range are clamped).
long long to_integer(double v) {
    // Only NaN compares unequal to itself. The ±9.2e18 clamps stay inside the range of long long,
    // so the final cast is always defined.
    if(v != v) return 0;
    if(v >= 9.2e18) return 9200000000000000000LL;
    if(v <= -9.2e18) return -9200000000000000000LL;
    return (long long)v;
}

std::string hex16(uint16_t v) {
    char text[16];
    snprintf(text, sizeof(text), "0x%04X", v);
    return text;
}

} // namespace

// Bitwise reflected CRC-32 with polynomial 0xEDB88320. The incoming value is inverted back into a
// register, so calls chain: crc32(crc32(0, a), b) equals the CRC of a followed by b.
uint32_t crc32(uint32_t crc, const uint8_t* data, size_t size) {
    crc = ~crc;
    for(size_t i = 0; i < size; i++) {
        crc ^= data[i];
        // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the
        // polynomial is XORed in only on a 1 bit, with no branch.
        for(int b = 0; b < 8; b++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Reads the whole file; it returns false only when the file cannot be opened.
bool read_file(const std::string& path, std::vector<uint8_t>& data) {
    std::ifstream in(path, std::ios::binary);
    if(!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Truncates any existing file. The result is the stream state after the write.
bool write_file(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char*)data.data(), (std::streamsize)data.size());
    return (bool)out;
}

// ------------------------------------------------------------ flash contents

bool FlashImage::add(uint32_t address, const std::vector<uint8_t>& data, std::string& error) {
    // Data may end exactly at 2^32, so its last byte can sit at 0xFFFFFFFF.
    if((uint64_t)address + data.size() > 0x100000000ull) {
        error = "data at " + hex32(address) + " runs past the 32-bit address space";
        return false;
    }
    for(size_t i = 0; i < data.size(); i++) {
        // `emplace` fails on an address already present, so any overlap is an error, even one with
        // equal bytes. Bytes placed before the duplicate stay added.
        if(!bytes_.emplace(address + (uint32_t)i, data[i]).second) {
            error = "data at " + hex32(address + (uint32_t)i) + " given twice";
            return false;
        }
    }
    return true;
}

bool FlashImage::add_elf(const std::vector<uint8_t>& elf, std::string& error) {
    // 52 bytes is the size of an ELF32 file header, and the first four bytes are the ELF magic.
    if(elf.size() < 52 || memcmp(elf.data(), "\x7f" "ELF", 4) != 0) {
        error = "not an ELF file";
        return false;
    }
    // `e_ident` class 1 means 32-bit and data 1 means little-endian; the field offsets below
    // assume both.
    if(elf[4] != 1 || elf[5] != 1) {
        error = "not a 32-bit little-endian ELF file";
        return false;
    }
    // `e_phoff`, `e_phentsize` and `e_phnum` sit at these offsets in the ELF32 header.
    uint32_t phoff = get32(&elf[28]);
    uint16_t phentsize = get16(&elf[42]);
    uint16_t phnum = get16(&elf[44]);
    // An entry size of at least 32 keeps the fields read below inside each entry, and the whole
    // table must lie inside the file.
    if(phentsize < 32 || (uint64_t)phoff + (uint64_t)phentsize * phnum > elf.size()) {
        error = "ELF program headers run past the end of the file";
        return false;
    }
    bool any = false;
    for(uint16_t i = 0; i < phnum; i++) {
        const uint8_t* ph = &elf[phoff + (size_t)i * phentsize];
        // `p_type`, `p_offset`, `p_paddr` and `p_filesz`. Only the bytes present in the file are
        // taken, so memory beyond `p_filesz` adds nothing to flash.
        uint32_t type = get32(ph), offset = get32(ph + 4), paddr = get32(ph + 12), filesz = get32(ph + 16);
        if(type != 1 || filesz == 0) continue; // PT_LOAD with bytes in the file
        if((uint64_t)offset + filesz > elf.size()) {
            error = "ELF segment " + std::to_string(i) + " runs past the end of the file";
            return false;
        }
        // loaded at its physical (load) address
        if(!add(paddr, std::vector<uint8_t>(elf.begin() + offset, elf.begin() + offset + filesz), error)) return false;
        any = true;
    }
    if(!any) {
        error = "ELF file has no loadable segment";
        return false;
    }
    return true;
}

// Walks the bytes in ascending address order and groups them into elements that start on page
// boundaries. A byte on the current page or the next one extends the current element; a byte
// further on starts a new one. Example: bytes on pages 0, 1 and 3 give two elements, pages 0–1 and
// page 3.
std::vector<Element> FlashImage::elements() const {
    std::vector<Element> out;
    // UINT64_MAX is only a start value; `out.empty()` already forces the first element.
    uint64_t next_page = UINT64_MAX; // page after the last one used
    for(const auto& [address, byte] : bytes_) {
        uint64_t page = address / kPageSize;
        if(out.empty() || (page != next_page - 1 && page != next_page)) {
            out.push_back(Element{(uint32_t)(page * kPageSize), {}});
        }
        Element& e = out.back();
        size_t offset = address - e.address;
        // The leading part of the first page and any gaps inside an element are filled with 0xFF,
        // the erased state. No padding is added after the last byte.
        if(e.data.size() < offset) e.data.resize(offset, 0xFF); // gaps stay erased
        e.data.push_back(byte);
        next_page = page + 1;
    }
    return out;
}

// ------------------------------------------------------------ DfuSe

std::vector<uint8_t> dfuse_build(const std::vector<Element>& elements, const std::string& target_name) {
    // Target data: each element is its address, its size and its bytes.
    std::vector<uint8_t> target;
    for(const Element& e : elements) {
        put32(target, e.address);
        put32(target, (uint32_t)e.data.size());
        target.insert(target.end(), e.data.begin(), e.data.end());
    }
    // prefix and target prefix at their fixed offsets
    std::vector<uint8_t> file(11 + 274, 0);
    // The 11-byte DfuSe prefix: signature, version, image size at offset 6 (set once the size is
    // known) and target count at offset 10.
    memcpy(&file[0], "DfuSe", 5);
    file[5] = 1; // bVersion
    file[10] = 1; // bTargets
    memcpy(&file[11], "Target", 6);
    file[11 + 6] = 0; // bAlternateSetting
    // The target prefix follows at offset 11: "Target", the alternate setting, a named flag, the
    // name at +11, the target size at +266 and the element count at +270.
    file[11 + 7] = 1; // bTargetNamed
    // The name is capped at 254 bytes, so its field always keeps at least one trailing zero.
    memcpy(&file[11 + 11], target_name.data(), std::min<size_t>(target_name.size(), 254));
    uint32_t target_size = (uint32_t)target.size();
    uint32_t count = (uint32_t)elements.size();
    memcpy(&file[11 + 266], &target_size, 4);
    memcpy(&file[11 + 270], &count, 4);
    file.resize(file.size() + target.size());
    if(!target.empty()) memcpy(&file[11 + 274], target.data(), target.size());
    // The image size covers the prefix, target prefix and elements, but not the 16-byte suffix
    // added next.
    uint32_t image_size = (uint32_t)file.size();
    memcpy(&file[6], &image_size, 4);
    // suffix, its CRC the DFU way: the register without the final inversion
    put16(file, kDfuDevice);
    // The suffix is written as bcdDevice, idProduct, idVendor, bcdDFU, "UFD", its length 16, then
    // the CRC.
    put16(file, kDfuProduct);
    put16(file, kDfuVendor);
    put16(file, kDfuSpec);
    file.push_back('U');
    file.push_back('F');
    file.push_back('D');
    file.push_back(16);
    // `crc32` returns the inverted register, so `~` yields the raw register, which is the value
    // stored here.
    put32(file, ~crc32(0, file.data(), file.size()));
    return file;
}

std::vector<std::string> dfuse_check(const std::vector<uint8_t>& file) {
    std::vector<std::string> problems;
    // 11 bytes of prefix plus 16 of suffix is the smallest file whose fields can be read.
    if(file.size() < 11 + 16) {
        problems.push_back("DfuSe file is " + std::to_string(file.size()) + " bytes, too short for a prefix and a suffix");
        return problems;
    }
    // Running the CRC over a file whose last four bytes hold the raw register leaves the register
    // at zero, so a valid file gives 0xFFFFFFFF here.
    if(crc32(0, file.data(), file.size()) != 0xFFFFFFFFu) {
        problems.push_back("DfuSe CRC mismatch: suffix says " + hex32(get32(&file[file.size() - 4])) + ", contents give " +
                           hex32(~crc32(0, file.data(), file.size() - 4)));
    }
    // The suffix offsets match those `dfuse_build` writes: device 0, product 2, vendor 4, bcdDFU
    // 6, length 11.
    const uint8_t* suffix = &file[file.size() - 16];
    if(suffix[11] != 16) problems.push_back("DfuSe suffix length is " + std::to_string(suffix[11]) + ", must be 16");
    if(get16(suffix + 6) != kDfuSpec) {
        problems.push_back("DfuSe suffix bcdDFU is " + hex16(get16(suffix + 6)) + ", must be " + hex16(kDfuSpec));
    }
    if(get16(suffix + 4) != kDfuVendor) {
        problems.push_back("DfuSe suffix vendor id is " + hex16(get16(suffix + 4)) + ", device expects " + hex16(kDfuVendor));
    }
    if(get16(suffix + 2) != kDfuProduct) {
        problems.push_back("DfuSe suffix product id is " + hex16(get16(suffix + 2)) + ", device expects " + hex16(kDfuProduct));
    }
    if(get16(suffix) != kDfuDevice) {
        problems.push_back("DfuSe suffix device is " + hex16(get16(suffix)) + ", device expects " + hex16(kDfuDevice));
    }
    // Without the "DfuSe" signature the rest of the prefix is not read.
    if(memcmp(file.data(), "DfuSe", 5) != 0) {
        problems.push_back("DfuSe prefix signature is not \"DfuSe\"");
        return problems;
    }
    if(file[5] != 1) problems.push_back("DfuSe prefix version is " + std::to_string(file[5]) + ", must be 1");
    uint32_t image_size = get32(&file[6]);
    // The stored image size must equal the file length minus the suffix, as `dfuse_build` sets it.
    if(image_size != file.size() - 16) {
        problems.push_back("DfuSe prefix image size is " + std::to_string(image_size) + ", the file without suffix is " +
                           std::to_string(file.size() - 16));
    }
    uint8_t targets = file[10];
    if(targets == 0) problems.push_back("DfuSe file has no targets");

    // the walk, as the device makes it
    size_t end = file.size() - 16;
    // Each target is a 274-byte prefix, with its element count at +270, followed by elements that
    // each have an 8-byte header.
    size_t pos = 11;
    for(uint8_t t = 0; t < targets; t++) {
        if(pos + 274 > end) {
            problems.push_back("DfuSe target " + std::to_string(t) + " prefix runs past the end of the image");
            return problems;
        }
        uint32_t count = get32(&file[pos + 270]);
        pos += 274;
        for(uint32_t i = 0; i < count; i++) {
            std::string where = "DfuSe target " + std::to_string(t) + " element " + std::to_string(i);
            if(pos + 8 > end) {
                problems.push_back(where + " header runs past the end of the image");
                return problems;
            }
            uint32_t address = get32(&file[pos]);
            uint32_t size = get32(&file[pos + 4]);
            pos += 8;
            // Comparing against `end - pos` keeps a huge size from wrapping, which `pos + size >
            // end` could do.
            if(size > end - pos) {
                problems.push_back(where + " (" + std::to_string(size) + " bytes) runs past the end of the image");
                return problems;
            }
            pos += size;
            where += " at " + hex32(address) + ", " + std::to_string(size) + " bytes";
            // `last` is the address just past the element's data, in 64 bits so it cannot wrap.
            uint64_t last = (uint64_t)address + size;
            // The checks run in order, so each element reports at most one placement problem:
            // alignment first, then the flash window, then the reachable pages.
            if(address % kPageSize != 0) {
                problems.push_back(where + ": not aligned to an 8 KiB page (the device fails the update)");
            } else if(address < kFlashBase || address >= kFlashBase + kFlashSize || last >= (uint64_t)kFlashBase + kFlashSize) {
                problems.push_back(where + ": outside the flash window " + hex32(kFlashBase) + ".." +
                                   hex32(kFlashBase + kFlashSize) + " (the device skips it)");
            } else if(last > (uint64_t)kFlashBase + (uint64_t)kPagesReachable * kPageSize) {
                problems.push_back(where + ": reaches past page 255 (the device cannot write it)");
            }
        }
    }
    // Bytes left between the last element and the suffix are reported, but only when at least one
    // target was walked.
    if(targets > 0 && pos != end) {
        problems.push_back("DfuSe image has " + std::to_string(end - pos) + " bytes after its last element");
    }
    return problems;
}

// ------------------------------------------------------------ resources

namespace {

// Lower-case hex of the MD5 digest through OpenSSL's EVP interface: 16 bytes become 32 characters.
std::string md5_hex(const std::vector<uint8_t>& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    std::string text;
    char two[3];
    for(unsigned int i = 0; i < length; i++) {
        snprintf(two, sizeof(two), "%02x", digest[i]);
        text += two;
    }
    return text;
}

// A numeric header field: width - 1 octal digits and a terminating zero.
void tar_octal(uint8_t* field, size_t width, uint64_t value) {
    // Digits fill from the right and zeros pad on the left. Example: width 8 with 0644 gives
    // "0000644" and a NUL.
    field[width - 1] = 0;
    for(size_t i = width - 1; i-- > 0;) {
        field[i] = (uint8_t)('0' + (value & 7u));
        value >>= 3;
    }
}

// One 512-byte ustar header; false when the name does not fit.
bool tar_header(std::vector<uint8_t>& out, const std::string& name, bool directory, uint64_t size, int64_t mtime) {
    // A name of up to 100 bytes fills the name field with no NUL. Longer names split into prefix
    // and name, joined with "/" when read.
    uint8_t h[512] = {};
    std::string prefix, base = name;
    if(base.size() > 100) {
        // split at the first slash that leaves a name of at most 100 bytes
        size_t cut = std::string::npos;
        for(size_t i = 0; i < name.size(); i++) {
            // The first slash that leaves at most 100 bytes after it gives the shortest prefix.
            // The prefix field holds 155 bytes.
            if(name[i] == '/' && i <= 155 && name.size() - i - 1 <= 100) {
                cut = i;
                break;
            }
        }
        if(cut == std::string::npos) return false;
        prefix = name.substr(0, cut);
        base = name.substr(cut + 1);
    }
    memcpy(h, base.data(), base.size());
    tar_octal(h + 100, 8, directory ? 0755 : 0644);
    tar_octal(h + 108, 8, 0);
    tar_octal(h + 116, 8, 0);
    tar_octal(h + 124, 12, size);
    // Negative times are written as 0 because the field is an unsigned octal number.
    tar_octal(h + 136, 12, (uint64_t)(mtime < 0 ? 0 : mtime));
    // The checksum is summed with its own field as eight spaces, then stored as six octal digits,
    // a NUL and a space.
    memset(h + 148, ' ', 8);
    // Typeflag '5' marks a folder and '0' a regular file.
    h[156] = directory ? '5' : '0';
    // The ustar magic includes its NUL, followed by version "00".
    memcpy(h + 257, "ustar", 6);
    memcpy(h + 263, "00", 2);
    memcpy(h + 345, prefix.data(), prefix.size());
    unsigned sum = 0;
    for(uint8_t b : h) sum += b;
    tar_octal(h + 148, 7, sum);
    h[155] = ' ';
    out.insert(out.end(), h, h + 512);
    return true;
}

void tar_data(std::vector<uint8_t>& out, const std::vector<uint8_t>& data) {
    out.insert(out.end(), data.begin(), data.end());
    // Pads the data to the next 512-byte boundary. This works because every header before it is
    // exactly 512 bytes.
    out.resize((out.size() + 511) / 512 * 512, 0);
}

struct TreeEntry {
    std::string path; // relative, '/'-separated
    bool directory;
};

// Folders before their contents, names in byte order.
bool walk(const std::string& root, const std::string& rel, std::vector<TreeEntry>& out, std::string& error) {
    // `rel` is empty at the top level, so paths come out relative to `root` with no leading slash.
    std::string dir = rel.empty() ? root : root + "/" + rel;
    DIR* d = opendir(dir.c_str());
    if(!d) {
        error = "cannot read folder " + dir;
        return false;
    }
    std::vector<std::string> names;
    while(dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if(n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    // `readdir` order is unspecified, so names are sorted byte-wise to make the archive order
    // independent of it.
    std::sort(names.begin(), names.end());
    for(const std::string& n : names) {
        std::string path = rel.empty() ? n : rel + "/" + n;
        struct stat st;
        // `lstat` does not follow symbolic links, so a link lands in the final branch and is
        // refused.
        if(lstat((root + "/" + path).c_str(), &st) != 0) {
            error = "cannot read " + root + "/" + path;
            return false;
        }
        if(S_ISDIR(st.st_mode)) {
            out.push_back({path, true});
            if(!walk(root, path, out, error)) return false;
        } else if(S_ISREG(st.st_mode)) {
            out.push_back({path, false});
        } else {
            // Any entry other than a regular file or folder stops the whole walk.
            error = root + "/" + path + " is neither a file nor a folder";
            return false;
        }
    }
    return true;
}

} // namespace

bool resources_build(const std::string& root, int64_t timestamp, std::vector<uint8_t>& tar, std::string& error) {
    std::vector<TreeEntry> tree;
    if(!walk(root, "", tree, error)) return false;
    // The manifest starts with "V:0" and the timestamp, then one line per entry in walk order:
    // "D:path" for folders, "F:md5:size:path" for files.
    std::string manifest = "V:0\nT:" + std::to_string(timestamp) + "\n";
    std::vector<std::vector<uint8_t>> contents(tree.size());
    for(size_t i = 0; i < tree.size(); i++) {
        const TreeEntry& e = tree[i];
        // Only a Manifest at the top level is refused; one inside a subfolder is allowed.
        if(e.path == "Manifest") {
            error = "the resources folder has its own Manifest; the tool writes it";
            return false;
        }
        // A colon or line break in a path would break the colon-separated, one-per-line manifest
        // format.
        if(e.path.find(':') != std::string::npos || e.path.find('\n') != std::string::npos) {
            error = "resource name " + e.path + " holds a colon or a line break";
            return false;
        }
        if(e.directory) {
            manifest += "D:" + e.path + "\n";
            continue;
        }
        if(!read_file(root + "/" + e.path, contents[i])) {
            error = "cannot read " + root + "/" + e.path;
            return false;
        }
        if(contents[i].size() > UINT32_MAX) {
            error = e.path + " is larger than 4 GiB";
            return false;
        }
        manifest += "F:" + md5_hex(contents[i]) + ":" + std::to_string(contents[i].size()) + ":" + e.path + "\n";
    }
    tar.clear();
    std::vector<uint8_t> manifest_bytes(manifest.begin(), manifest.end());
    // "Manifest" is eight bytes, so this header always fits the name field.
    tar_header(tar, "Manifest", false, manifest_bytes.size(), timestamp);
    tar_data(tar, manifest_bytes);
    for(size_t i = 0; i < tree.size(); i++) {
        const TreeEntry& e = tree[i];
        // Folder members get a trailing slash, as tar folder entries usually have.
        std::string name = e.directory ? e.path + "/" : e.path;
        if(!tar_header(tar, name, e.directory, e.directory ? 0 : contents[i].size(), timestamp)) {
            error = "resource path " + e.path + " is too long for a tar header";
            return false;
        }
        if(!e.directory) tar_data(tar, contents[i]);
    }
    // The archive ends with two 512-byte zero blocks.
    tar.resize(tar.size() + 1024, 0); // two zero blocks end the archive
    return true;
}

std::vector<std::string> resources_check(const std::vector<uint8_t>& tar, std::vector<std::string>* files) {
    std::vector<std::string> problems;
    bool manifest = false;
    size_t pos = 0;
    for(;;) {
        // Every header needs a full 512-byte block, so running out of data before a zero block is
        // a problem.
        if(pos + 512 > tar.size()) {
            problems.push_back("resources archive ends without its end blocks at offset " + std::to_string(pos));
            break;
        }
        const uint8_t* h = &tar[pos];
        // The first all-zero header ends the walk; the second end block is not checked.
        if(std::all_of(h, h + 512, [](uint8_t b) { return b == 0; })) break;
        unsigned sum = 0;
        // Sums the header with the checksum field read as spaces, matching how `tar_header`
        // computes it.
        for(int i = 0; i < 512; i++) sum += (i >= 148 && i < 156) ? ' ' : h[i];
        unsigned stored = (unsigned)strtoul(std::string((const char*)h + 148, 8).c_str(), nullptr, 8);
        if(sum != stored) {
            problems.push_back("resources archive: bad tar header checksum at offset " + std::to_string(pos));
            break;
        }
        std::string name((const char*)h, strnlen((const char*)h, 100));
        // a ustar name may continue in the prefix field
        if(memcmp(h + 257, "ustar", 5) == 0 && h[345] != 0) {
            // Join the prefix and the name with a slash, the reverse of the split in `tar_header`.
            name = std::string((const char*)h + 345, strnlen((const char*)h + 345, 155)) + "/" + name;
        }
        unsigned long long size = strtoull(std::string((const char*)h + 124, 12).c_str(), nullptr, 8);
        if(name == "Manifest" || name == "./Manifest") manifest = true;
        // Only regular-file members are listed: typeflag '0', or NUL from older tar writers.
        if(files && (h[156] == '0' || h[156] == 0)) files->push_back(name);
        // Skips the header and the data, padded up to whole 512-byte blocks.
        pos += 512 + (size_t)((size + 511) / 512 * 512);
        if(pos > tar.size()) {
            problems.push_back("resources archive: member " + name + " runs past the end of the archive");
            break;
        }
    }
    // A missing Manifest is reported only when the walk itself found no problem.
    if(problems.empty() && !manifest) problems.push_back("resources archive has no Manifest member");
    return problems;
}

// ------------------------------------------------------------ package

// A path as the card's file system tells files apart: "/" and "\\" alike,
// empty and "." parts and outer blanks gone, letters in one case.
static std::string ext_key(const std::string& path) {
    // Example: "/EXT//a/./ b \C" becomes "/ext/a/b/c".
    std::string key, part;
    auto flush = [&]() {
        size_t a = part.find_first_not_of(' ');
        size_t b = part.find_last_not_of(' ');
        std::string p = a == std::string::npos ? "" : part.substr(a, b - a + 1);
        // Parts that are empty, blank or "." add nothing to the key.
        if(!p.empty() && p != ".") key += "/" + p;
        part.clear();
    };
    for(char c : path) {
        if(c == '/' || c == '\\') {
            flush();
        } else {
            part += (char)tolower((unsigned char)c);
        }
    }
    flush();
    return key;
}

std::vector<std::string> package_check(PackageFiles& files, uint8_t target) {
    std::vector<std::string> problems;
    std::vector<uint8_t> pointer;
    // The checks follow the device's own path: pointer file, then manifest, then the files it
    // names. Each early return marks a step past which nothing further can be read.
    if(!files.read("/ext/.sys_update.txt", pointer)) {
        problems.push_back("pointer file /ext/.sys_update.txt is missing");
        return problems;
    }
    if(pointer.empty()) {
        problems.push_back("pointer file /ext/.sys_update.txt is empty");
        return problems;
    }
    // The limit comes from how much of the pointer file the device reads.
    if(pointer.size() > kPointerMax) {
        problems.push_back("pointer file is " + std::to_string(pointer.size()) + " bytes; the device reads only 255");
        return problems;
    }
    std::string manifest_path(pointer.begin(), pointer.end());
    if(manifest_path.find_first_of("\r\n") != std::string::npos) {
        problems.push_back("pointer file holds a line break; the device keeps it as part of the manifest path");
        return problems;
    }
    // The manifest path must start with "/ext/".
    if(manifest_path.rfind("/ext/", 0) != 0) {
        problems.push_back("pointer file names " + manifest_path + ", which is not on /ext");
        return problems;
    }
    std::vector<uint8_t> manifest;
    if(!files.read(manifest_path, manifest)) {
        problems.push_back("manifest " + manifest_path + " named by the pointer file is missing");
        return problems;
    }
    // `kManifestMax` gives the upper bound; an empty manifest is refused as well.
    if(manifest.empty() || manifest.size() > kManifestMax) {
        problems.push_back("manifest is " + std::to_string(manifest.size()) + " bytes; the device takes 1 to 10240");
        return problems;
    }
    std::string text(manifest.begin(), manifest.end());
    cJSON* root = cJSON_Parse(text.c_str());
    if(!root || !cJSON_IsObject(root)) {
        problems.push_back("manifest is not a JSON object");
        cJSON_Delete(root);
        return problems;
    }
    // `present` is true whenever the key exists, even if the value is not a number. In that case a
    // problem is added and 0 is returned.
    auto number = [&](const char* key, bool* present) -> double {
        cJSON* item = cJSON_GetObjectItemCaseSensitive(root, key);
        *present = item != nullptr;
        if(item && !cJSON_IsNumber(item)) {
            problems.push_back(std::string("manifest field \"") + key + "\" is not a number");
            return 0;
        }
        return item ? item->valuedouble : 0;
    };
    auto string = [&](const char* key) -> std::string {
        cJSON* item = cJSON_GetObjectItemCaseSensitive(root, key);
        if(item && !cJSON_IsString(item)) {
            problems.push_back(std::string("manifest field \"") + key + "\" is not a string");
            return "";
        }
        return item ? item->valuestring : "";
    };
    bool present = false;
    double version = number("version", &present);
    if(!present) {
        problems.push_back("manifest has no \"version\"; the device needs 1");
    } else if(version != 1) {
        problems.push_back("manifest version is " + std::to_string(to_integer(version)) + "; the device needs 1");
    }
    double target_value = number("target", &present);
    // The device keeps only the low 8 bits, so 257 compares as 1.
    uint8_t manifest_target = (uint8_t)(to_integer(target_value) & 0xFF);
    if(manifest_target != target) {
        problems.push_back("manifest target " + std::to_string(to_integer(target_value)) + " is " +
                           std::to_string(manifest_target) + " on the device, whose target is " + std::to_string(target));
    }
    // The CRC is used only if reading its field added no problem. A missing field reads as 0 and
    // so expects a CRC of 0.
    size_t before = problems.size();
    double stage_crc = number("updater_stage_crc32", &present);
    bool stage_crc_usable = problems.size() == before;
    (void)number("security_flags", &present);
    (void)string("update_name");

    // The folder holding the manifest. Example: "/ext/u/f.fuf" gives "/ext/u".
    std::string folder = manifest_path.substr(0, manifest_path.rfind('/'));
    // the device joins the folder and the value without their outer slashes and blanks
    auto resolve = [&](const std::string& value) {
        // Example: value " /stage.bin " in folder "/ext/u" resolves to "/ext/u/stage.bin".
        size_t a = value.find_first_not_of(" \t\r\n/");
        size_t b = value.find_last_not_of(" \t\r\n/");
        return folder + "/" + (a == std::string::npos ? "" : value.substr(a, b - a + 1));
    };
    // The order matters: below, entry 0 is the stage, entry 1 the DfuSe file and entry 4 the
    // resources archive.
    struct Named {
        const char* key;
        std::string path;
        std::vector<uint8_t> data;
        bool found;
    } named[] = {
        {"updater_stage", "", {}, false},
        {"updater_dfu", "", {}, false},
        {"updater_sil_fw", "", {}, false},
        {"updater_sil_radio_fw", "", {}, false},
        {"updater_resources", "", {}, false},
    };
    for(Named& n : named) {
        std::string value = string(n.key);
        // An empty value, including one that is missing or not a string, counts as not given, so
        // the path stays empty.
        if(value.empty()) continue;
        n.path = resolve(value);
        n.found = files.read(n.path, n.data);
        if(!n.found) problems.push_back(std::string("file ") + n.path + " named by \"" + n.key + "\" is missing");
    }
    // An empty path here means the stage is not named at all. A named stage that is missing was
    // already reported above.
    if(named[0].path.empty()) {
        problems.push_back("manifest has no \"updater_stage\"; the device refuses it");
    } else if(named[0].found && stage_crc_usable) {
        uint32_t crc = crc32(0, named[0].data.data(), named[0].data.size());
        uint32_t expected = (uint32_t)to_integer(stage_crc);
        if(crc != expected) {
            problems.push_back("stage file CRC-32 is " + hex32(crc) + ", the manifest says " + hex32(expected));
        }
    }
    // The DfuSe and resources checks run only on files that were actually read.
    if(named[1].found) {
        for(const std::string& p : dfuse_check(named[1].data)) problems.push_back(p);
    }
    if(named[4].found) {
        std::vector<std::string> members;
        for(const std::string& p : resources_check(named[4].data, &members)) problems.push_back(p);
        // the archive is unpacked into /ext, where the package itself lies
        std::vector<std::pair<std::string, std::string>> kept = {
            {manifest_path, "the package's manifest " + manifest_path},
            {"/ext/.sys_update.txt", "the pointer file /ext/.sys_update.txt"},
            {"/ext/.update_session.json", "the session file /ext/.update_session.json"},
        };
        // Every file the package names is also protected from being overwritten.
        for(const Named& n : named) {
            if(!n.path.empty()) kept.push_back({n.path, std::string("the package's ") + n.key + " file " + n.path});
        }
        for(const std::string& member : members) {
            for(const auto& [path, what] : kept) {
                // Paths are compared by `ext_key`, so members that differ only in case,
                // separators, blanks or "." parts still collide.
                if(ext_key("/ext/" + member) == ext_key(path)) {
                    problems.push_back("resources archive: member " + member + " would overwrite " + what);
                }
            }
        }
    }
    std::vector<uint8_t> session;
    // The session file is optional; when it is absent, nothing about it is reported.
    if(files.read("/ext/.update_session.json", session)) {
        std::string s(session.begin(), session.end());
        cJSON* sj = cJSON_Parse(s.c_str());
        if(!sj || !cJSON_IsObject(sj)) {
            problems.push_back("session file /ext/.update_session.json is not a JSON object (the device installs everything)");
        } else {
            // Each of these flags, if present, must be a JSON boolean.
            for(const char* key :
                {"do_update_u5_firmware", "do_update_917_firmware", "do_update_917_radio_stack", "do_update_resources"}) {
                cJSON* item = cJSON_GetObjectItemCaseSensitive(sj, key);
                if(item && !cJSON_IsBool(item)) {
                    problems.push_back(std::string("session field \"") + key + "\" is not a boolean (the device takes true)");
                }
            }
        }
        cJSON_Delete(sj);
    }
    cJSON_Delete(root);
    return problems;
}

} // namespace pkg
