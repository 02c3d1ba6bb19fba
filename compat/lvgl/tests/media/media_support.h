/**
 * Test support for the graphics library's media modules: a file-system
 * driver over files kept in memory (counting the driver calls), one over
 * host files, a log recorder, and a fixture that starts and stops the
 * library around each test.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lvgl.h"

namespace media_test {

using Bytes = std::vector<uint8_t>;

/* Every log line of the library, for checking its messages. */
struct LogRecorder {
    // The text is a function-local static, so it exists before any test registers the print
    // callback, and it keeps growing across tests until the fixture clears it.
    static std::string& text() {
        static std::string t;
        return t;
    }
    // The level is ignored and each message is appended as it comes, so has() searches every
    // message recorded since the last clear as one string.
    static void print(lv_log_level_t, const char* buf) { text() += buf; }
    static bool has(const std::string& s) { return text().find(s) != std::string::npos; }
};

/* Files in memory behind a drive letter; counts what the layer asks for. */
struct MemDrive {
    // State of one open handle: which map entry it uses and its own offset. Two handles on the
    // same path move independently.
    struct Open {
        std::string path;
        size_t pos = 0;
        bool write = false;
    };
    // Registration gives the library this struct's address, so the MemDrive must stay alive and
    // must not move while the drive is registered.
    lv_fs_drv_t drv{};
    // Keyed by the path after the drive letter and colon: the tests store "/f.font" and open
    // "C:/f.font".
    std::map<std::string, Bytes> files;
    // Names returned in order by dir_read_cb for the one directory "/dir".
    std::vector<std::string> dir_entries;
    // Counts calls that reach the driver. opens counts only successful opens, and reads counts
    // every read_cb call, including those that return 0 bytes. bytes_read is the sum of the bytes
    // those calls delivered.
    size_t opens = 0;
    size_t reads = 0;
    size_t bytes_read = 0;

    // user_data points back at this object. Each callback is a capture-less lambda, so it converts
    // to a C function pointer and recovers the MemDrive through d->user_data.
    void install(char letter, uint32_t cache_size) {
        lv_fs_drv_init(&drv);
        drv.letter = letter;
        drv.cache_size = cache_size;
        drv.user_data = this;
        drv.open_cb = [](lv_fs_drv_t* d, const char* path, lv_fs_mode_t mode) -> void* {
            MemDrive* self = static_cast<MemDrive*>(d->user_data);
            // A path missing from the map fails to open, even for writing. A file must be placed
            // in files before it can be opened.
            if(!self->files.count(path)) return nullptr;
            self->opens++;
            Open* o = new Open;
            o->path = path;
            // Kept so write_cb can refuse handles that were opened without the write mode.
            o->write = (mode & LV_FS_MODE_WR) != 0;
            return o;
        };
        drv.close_cb = [](lv_fs_drv_t*, void* f) {
            delete static_cast<Open*>(f);
            return LV_FS_RES_OK;
        };
        drv.read_cb = [](lv_fs_drv_t* d, void* f, void* buf, uint32_t btr, uint32_t* br) {
            MemDrive* self = static_cast<MemDrive*>(d->user_data);
            Open* o = static_cast<Open*>(f);
            // The file is looked up again on every call, so replacing files[path] between reads is
            // seen by the next read.
            const Bytes& data = self->files[o->path];
            // Reading at or past the end gives 0 bytes with LV_FS_RES_OK, which is how end of file
            // shows. For example, size 10, pos 8 and btr 5 give n = 2.
            size_t n = o->pos >= data.size() ? 0 : std::min<size_t>(btr, data.size() - o->pos);
            if(n) memcpy(buf, data.data() + o->pos, n);
            o->pos += n;
            *br = (uint32_t)n;
            self->reads++;
            self->bytes_read += n;
            return LV_FS_RES_OK;
        };
        drv.write_cb = [](lv_fs_drv_t* d, void* f, const void* buf, uint32_t btw, uint32_t* bw) {
            MemDrive* self = static_cast<MemDrive*>(d->user_data);
            Open* o = static_cast<Open*>(f);
            if(!o->write) return LV_FS_RES_DENIED;
            Bytes& data = self->files[o->path];
            // A write past the end grows the file, and resize zero-fills any gap between the old
            // end and pos.
            if(data.size() < o->pos + btw) data.resize(o->pos + btw);
            memcpy(data.data() + o->pos, buf, btw);
            o->pos += btw;
            *bw = btw;
            return LV_FS_RES_OK;
        };
        drv.seek_cb = [](lv_fs_drv_t* d, void* f, uint32_t pos, lv_fs_whence_t whence) {
            MemDrive* self = static_cast<MemDrive*>(d->user_data);
            Open* o = static_cast<Open*>(f);
            // SEEK_END subtracts the offset from the size and clamps at 0: size 10 with pos 3
            // gives 7, and pos 12 gives 0. SET and CUR are not clamped, so later reads past the
            // end return 0 bytes.
            size_t size = self->files[o->path].size();
            if(whence == LV_FS_SEEK_SET) o->pos = pos;
            if(whence == LV_FS_SEEK_CUR) o->pos += pos;
            if(whence == LV_FS_SEEK_END) o->pos = pos <= size ? size - pos : 0;
            return LV_FS_RES_OK;
        };
        drv.tell_cb = [](lv_fs_drv_t*, void* f, uint32_t* pos) {
            *pos = (uint32_t) static_cast<Open*>(f)->pos;
            return LV_FS_RES_OK;
        };
        // Only "/dir" opens. The handle is a heap counter of entries already returned, and
        // dir_close_cb frees it.
        drv.dir_open_cb = [](lv_fs_drv_t* d, const char* path) -> void* {
            MemDrive* self = static_cast<MemDrive*>(d->user_data);
            if(std::string(path) != "/dir") return nullptr;
            return new size_t(0);
            (void)self;
        };
        // An empty name marks the end of the listing. snprintf cuts any name longer than len - 1
        // characters.
        drv.dir_read_cb = [](lv_fs_drv_t* d, void* dir, char* fn, uint32_t len) {
            MemDrive* self = static_cast<MemDrive*>(d->user_data);
            size_t* at = static_cast<size_t*>(dir);
            if(*at >= self->dir_entries.size()) {
                fn[0] = '\0';
            } else {
                snprintf(fn, len, "%s", self->dir_entries[*at].c_str());
                (*at)++;
            }
            return LV_FS_RES_OK;
        };
        drv.dir_close_cb = [](lv_fs_drv_t*, void* dir) {
            delete static_cast<size_t*>(dir);
            return LV_FS_RES_OK;
        };
        lv_fs_drv_register(&drv);
    }
};

/* Host files behind a drive letter ("H:/tmp/x"). */
struct HostDrive {
    lv_fs_drv_t drv{};
    void install(char letter) {
        lv_fs_drv_init(&drv);
        drv.letter = letter;
        // The path after the drive letter goes straight to fopen, so "H:lvgl_media_fonts/x" is
        // relative to the working directory. Files always open for binary reading, and no write
        // callback is set.
        drv.open_cb = [](lv_fs_drv_t*, const char* path, lv_fs_mode_t) -> void* { return fopen(path, "rb"); };
        drv.close_cb = [](lv_fs_drv_t*, void* f) {
            fclose(static_cast<FILE*>(f));
            return LV_FS_RES_OK;
        };
        drv.read_cb = [](lv_fs_drv_t*, void* f, void* buf, uint32_t btr, uint32_t* br) {
            *br = (uint32_t)fread(buf, 1, btr, static_cast<FILE*>(f));
            return LV_FS_RES_OK;
        };
        drv.seek_cb = [](lv_fs_drv_t*, void* f, uint32_t pos, lv_fs_whence_t whence) {
            // For SEEK_END the unsigned offset is negated, so pos 4 means 4 bytes before the end,
            // the same as MemDrive.
            int w = whence == LV_FS_SEEK_SET ? SEEK_SET : whence == LV_FS_SEEK_CUR ? SEEK_CUR : SEEK_END;
            long off = whence == LV_FS_SEEK_END ? -(long)pos : (long)pos;
            return fseek(static_cast<FILE*>(f), off, w) == 0 ? LV_FS_RES_OK : LV_FS_RES_UNKNOWN;
        };
        drv.tell_cb = [](lv_fs_drv_t*, void* f, uint32_t* pos) {
            *pos = (uint32_t)ftell(static_cast<FILE*>(f));
            return LV_FS_RES_OK;
        };
        lv_fs_drv_register(&drv);
    }
};

/* The library started for one test, its log recorded. */
class LvglTest : public ::testing::Test {
  protected:
    // The log is cleared and the callback registered after lv_init, so a test sees only messages
    // from its own calls.
    void SetUp() override {
        lv_init();
        LogRecorder::text().clear();
        lv_log_register_print_cb(LogRecorder::print);
    }
    // TearDown runs before the fixture's members are destroyed, so the library is stopped while
    // any drive structs it holds still exist.
    void TearDown() override { lv_deinit(); }
};

// Reads in 4096-byte chunks until fread returns 0. A file that cannot be opened yields an empty
// vector, the same as an empty file.
inline Bytes read_host_file(const std::string& path) {
    Bytes out;
    FILE* f = fopen(path.c_str(), "rb");
    if(!f) return out;
    uint8_t buf[4096];
    size_t n;
    while((n = fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
}

} // namespace media_test
