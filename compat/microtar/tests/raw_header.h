// Builds tar header blocks byte by byte, independently of the library, so
// tests can make exactly the (odd or broken) headers they need.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

enum class Magic { Posix, Gnu, None };

struct RawHeader {
    uint8_t b[512] = {};

    RawHeader(const std::string& name, char type, unsigned long long size, Magic magic = Magic::Posix) {
        std::memcpy(b, name.data(), std::min<size_t>(name.size(), 100));
        octal(100, 8, 0644);
        octal(108, 8, 1000);
        octal(116, 8, 1000);
        octal(124, 12, size);
        octal(136, 12, 1700000000);
        b[156] = static_cast<uint8_t>(type);
        if(magic == Magic::Posix) std::memcpy(b + 257, "ustar\0" "00", 8);
        if(magic == Magic::Gnu) std::memcpy(b + 257, "ustar  \0", 8);
    }
    void octal(size_t at, size_t len, unsigned long long v) {
        char text[24];
        std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(len - 1), v);
        std::memcpy(b + at, text, len - 1);
        b[at + len - 1] = 0;
    }
    void field(size_t at, const std::string& text) { std::memcpy(b + at, text.data(), text.size()); }
    // the checksum over the bytes taken unsigned (or signed, as old tools did)
    RawHeader& seal(bool signed_sum = false) {
        std::memset(b + 148, ' ', 8);
        long sum = 0;
        for(uint8_t c : b) sum += signed_sum ? static_cast<int8_t>(c) : c;
        char text[12];
        std::snprintf(text, sizeof text, "%06lo", static_cast<unsigned long>(sum) & 0777777ul);
        std::memcpy(b + 148, text, 6);
        b[154] = 0;
        b[155] = ' ';
        return *this;
    }
};

inline void append(std::vector<uint8_t>& out, const RawHeader& h) {
    out.insert(out.end(), h.b, h.b + 512);
}

// data padded to whole blocks
inline void append_data(std::vector<uint8_t>& out, const std::string& data) {
    out.insert(out.end(), data.begin(), data.end());
    out.resize((out.size() + 511) / 512 * 512, 0);
}

inline void append_end(std::vector<uint8_t>& out) {
    out.resize(out.size() + 1024, 0);
}
