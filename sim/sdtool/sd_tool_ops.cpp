// The `sd` operations, run on a thread of the booted image through the
// storage API. Host files are read and written with the host's own calls.

#include "sd_tool.h"

#include <zlib.h>

#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include <storage.h>

// Bytes per storage call.
static const size_t sd_tool_chunk = 64 * 1024;

// Copies of at least this size show progress on stderr.
static const uint64_t sd_tool_progress_min = 4 * 1024 * 1024;

// Name used in error lines; "?" is returned only for a value outside the enum.
static const char* sd_tool_command_name(SdToolCommand command) {
    switch(command) {
    case SdToolCommand::Create:
        return "create";
    case SdToolCommand::Ls:
        return "ls";
    case SdToolCommand::Put:
        return "put";
    case SdToolCommand::Get:
        return "get";
    case SdToolCommand::Rm:
        return "rm";
    }
    return "?";
}

// One error line; returns the exit status of a failed command.
static int sd_tool_fail(const SdToolRequest& request, const std::string& what, const std::string& why) {
    // Example line: "sd put: /ext/a.txt: card full". Every failure returns 1, whatever its cause.
    fprintf(stderr, "sd %s: %s: %s\n", sd_tool_command_name(request.command), what.c_str(), why.c_str());
    return 1;
}

static std::string sd_tool_storage_error(const SdToolRequest& request, const std::string& path, FS_Error error) {
    std::string text = storage_error_get_desc(error);
    // rfind(prefix, 0) == 0 is a starts-with test. The --allow-bkp hint is added only for a denial
    // under /bkp when the flag was not given.
    if(error == FSE_DENIED && path.rfind(STORAGE_BKP_PATH_PREFIX, 0) == 0 && !request.allow_bkp) {
        text += " (/bkp is read-only; use --allow-bkp)";
    }
    return text;
}

// Progress of a long copy, in MiB, on one stderr line.
struct SdToolProgress {
    // Expected bytes, bytes added so far, and the count at the last print; active is set only when
    // the total reaches 4 MiB.
    uint64_t total = 0;
    uint64_t done = 0;
    uint64_t shown = 0;
    bool active = false;

    void start(uint64_t bytes) {
        total = bytes;
        active = total >= sd_tool_progress_min;
    }

    void add(uint64_t bytes) {
        done += bytes;
        // Prints only when at least 1 MiB has passed since the last print or the total is reached;
        // with 64 KiB chunks that is every 16th chunk. "\r" rewrites the one line, and reaching
        // the total ends it with a newline.
        if(!active || (done - shown < 1024 * 1024 && done != total)) return;
        shown = done;
        fprintf(stderr, "\r%.1f / %.1f MiB", done / 1048576.0, total / 1048576.0);
        if(done == total) fprintf(stderr, "\n");
    }
};

// Card paths -------------------------------------------------------------------------

static bool sd_tool_is_card_path(const std::string& path) {
    for(const char* prefix : {STORAGE_EXT_PATH_PREFIX, STORAGE_BKP_PATH_PREFIX}) {
        size_t length = strlen(prefix);
        // The prefix must end at the string's end or at a slash, so "/ext" and "/ext/a" pass and
        // "/extra" is refused.
        if(path.compare(0, length, prefix) == 0 && (path.size() == length || path[length] == '/')) {
            return true;
        }
    }
    return false;
}

// Without trailing slashes; the volume root stays "/ext" or "/bkp".
static std::string sd_tool_clean_path(std::string path) {
    while(path.size() > 4 && path.back() == '/') path.pop_back();
    return path;
}

// After sd_tool_is_card_path and sd_tool_clean_path, only the volume roots have four characters:
// "/ext/" is cut to "/ext", and "/ext/a//" to "/ext/a".
static bool sd_tool_is_volume_root(const std::string& path) {
    return path.size() == 4;
}

// Stat that also knows the volume roots are folders.
static FS_Error sd_tool_stat(Storage* storage, const std::string& path, FileInfo* info) {
    // For a root, the volume's fs_info answer stands in for stat. Its error is returned, and info
    // is filled as an empty folder either way.
    if(sd_tool_is_volume_root(path)) {
        uint64_t total;
        FS_Error error = storage_common_fs_info(storage, path.c_str(), &total, NULL, NULL);
        info->flags = FSF_DIRECTORY;
        info->size = 0;
        return error;
    }
    return storage_common_stat(storage, path.c_str(), info);
}

struct SdToolEntry {
    std::string name;
    FileInfo info;
};

static FS_Error sd_tool_list(Storage* storage, const std::string& path, std::vector<SdToolEntry>& entries) {
    File* dir = storage_file_alloc(storage);
    FS_Error error = FSE_OK;
    // Entries are appended to the caller's vector. The loop ends when storage_dir_read returns
    // false; FSE_NOT_EXIST at that point is the normal end of the folder, and any other error is
    // returned.
    if(storage_dir_open(dir, path.c_str())) {
        char name[256];
        SdToolEntry entry;
        while(storage_dir_read(dir, &entry.info, name, sizeof(name))) {
            entry.name = name;
            entries.push_back(entry);
        }
        if(storage_file_get_error(dir) != FSE_NOT_EXIST) error = storage_file_get_error(dir);
    } else {
        error = storage_file_get_error(dir);
    }
    storage_file_free(dir);
    // Sorting names by byte order makes the same card always list the same way; entries read
    // before an error are still sorted and kept.
    std::sort(entries.begin(), entries.end(), [](const SdToolEntry& a, const SdToolEntry& b) {
        return a.name < b.name;
    });
    return error;
}

// ls ---------------------------------------------------------------------------------

static void sd_tool_print_entry(const SdToolEntry& entry) {
    if(file_info_is_dir(&entry.info)) {
        // Folders show DIR in the size column and a trailing slash.
        printf("%12s  %s/\n", "DIR", entry.name.c_str());
    } else {
        printf("%12llu  %s\n", (unsigned long long)entry.info.size, entry.name.c_str());
    }
}

// CRC-32 (zlib's) of a card file's contents.
static FS_Error sd_tool_file_crc(Storage* storage, const std::string& path, uint32_t* crc) {
    File* file = storage_file_alloc(storage);
    FS_Error error = FSE_OK;
    // crc32(0, Z_NULL, 0) gives zlib's starting value. The loop stops on the first read error or
    // zero-length read, and *crc is written even when an error is returned.
    uLong sum = crc32(0L, Z_NULL, 0);
    if(storage_file_open(file, path.c_str(), FSAM_READ, FSOM_OPEN_EXISTING)) {
        std::vector<uint8_t> buffer(sd_tool_chunk);
        while(true) {
            size_t length = storage_file_read(file, buffer.data(), buffer.size());
            error = storage_file_get_error(file);
            if(error != FSE_OK || length == 0) break;
            sum = crc32(sum, buffer.data(), (uInt)length);
        }
    } else {
        error = storage_file_get_error(file);
    }
    storage_file_free(file);
    *crc = (uint32_t)sum;
    return error;
}

// ls -r: every entry below a folder, by its path from there, folders before
// their contents; with --crc each file's CRC-32 too, so two trees compare as text.
static int sd_tool_ls_tree(Storage* storage, const SdToolRequest& request, const std::string& path, const std::string& rel) {
    std::vector<SdToolEntry> entries;
    FS_Error error = sd_tool_list(storage, path, entries);
    if(error != FSE_OK) return sd_tool_fail(request, path, sd_tool_storage_error(request, path, error));
    for(const SdToolEntry& entry : entries) {
        // child is the card path and name is the path from the listed folder. Listing /ext with a
        // folder "a" holding "b.txt" prints "a/" then "a/b.txt".
        std::string child = path + "/" + entry.name;
        std::string name = rel.empty() ? entry.name : rel + "/" + entry.name;
        if(file_info_is_dir(&entry.info)) {
            // With --crc, ten spaces stand where a file's "%08x  " column goes, keeping the names
            // aligned.
            printf("%12s  %s%s/\n", "DIR", request.crc ? "          " : "", name.c_str());
            int status = sd_tool_ls_tree(storage, request, child, name);
            // The first failure anywhere below ends the whole walk with its status.
            if(status) return status;
        } else if(request.crc) {
            uint32_t crc = 0;
            error = sd_tool_file_crc(storage, child, &crc);
            if(error != FSE_OK) return sd_tool_fail(request, child, sd_tool_storage_error(request, child, error));
            printf("%12llu  %08x  %s\n", (unsigned long long)entry.info.size, (unsigned)crc, name.c_str());
        } else {
            printf("%12llu  %s\n", (unsigned long long)entry.info.size, name.c_str());
        }
    }
    return 0;
}

static int sd_tool_ls(Storage* storage, const SdToolRequest& request, const std::string& path) {
    FileInfo info;
    FS_Error error = sd_tool_stat(storage, path, &info);
    if(error != FSE_OK) return sd_tool_fail(request, path, sd_tool_storage_error(request, path, error));

    if(!file_info_is_dir(&info)) {
        // A file prints one line with its last path part as the name: "/ext/a/b.txt" shows as
        // "b.txt".
        SdToolEntry entry{path.substr(path.rfind('/') + 1), info};
        sd_tool_print_entry(entry);
        return 0;
    }

    if(request.recursive) return sd_tool_ls_tree(storage, request, path, "");
    std::vector<SdToolEntry> entries;
    error = sd_tool_list(storage, path, entries);
    if(error != FSE_OK) return sd_tool_fail(request, path, sd_tool_storage_error(request, path, error));
    for(const SdToolEntry& entry : entries) sd_tool_print_entry(entry);
    return 0;
}

// put --------------------------------------------------------------------------------

// Links to folders are not followed: they could lead round in a circle.
static bool sd_tool_is_folder_link(const std::string& local) {
    struct stat st;
    // lstat looks at the link itself. Callers ask only after stat, which follows links, has found
    // a folder, so a true result means a link to a folder.
    return lstat(local.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Names in a local folder without "." and "..", in name order, so that the
// same folder gives the same card.
static bool sd_tool_local_names(const std::string& local, std::vector<std::string>& names) {
    DIR* dir = opendir(local.c_str());
    // opendir's errno is left for the caller's strerror.
    if(!dir) return false;
    while(struct dirent* entry = readdir(dir)) {
        if(!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, "..")) continue;
        names.push_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}

// Total bytes of the regular files under a local path.
static uint64_t sd_tool_local_size(const std::string& local) {
    struct stat st;
    // stat follows links, so a link to a file counts its target's size. Links to folders, other
    // file kinds and unreadable paths add 0. The sum only sizes the progress line.
    if(stat(local.c_str(), &st) != 0) return 0;
    if(S_ISREG(st.st_mode)) return (uint64_t)st.st_size;
    if(!S_ISDIR(st.st_mode) || sd_tool_is_folder_link(local)) return 0;
    uint64_t total = 0;
    std::vector<std::string> names;
    if(!sd_tool_local_names(local, names)) return 0;
    for(const std::string& name : names) total += sd_tool_local_size(local + "/" + name);
    return total;
}

// Makes a card folder unless it is one already.
static int sd_tool_ensure_dir(Storage* storage, const SdToolRequest& request, const std::string& path) {
    // A volume root counts as an existing folder without being stat'ed.
    if(sd_tool_is_volume_root(path)) return 0;
    FileInfo info;
    FS_Error error = storage_common_stat(storage, path.c_str(), &info);
    if(error == FSE_OK) {
        if(file_info_is_dir(&info)) return 0;
        return sd_tool_fail(request, path, "exists and is not a folder");
    }
    error = storage_common_mkdir(storage, path.c_str());
    if(error != FSE_OK) return sd_tool_fail(request, path, sd_tool_storage_error(request, path, error));
    return 0;
}

// Makes every missing parent folder of a card path.
static int sd_tool_ensure_parents(Storage* storage, const SdToolRequest& request, const std::string& path) {
    // The search starts at index 5 to skip the volume's own slash and makes only the folders
    // before the last part. For "/ext/a/b/c.txt" it makes "/ext/a" and then "/ext/a/b".
    for(size_t slash = path.find('/', 5); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        int status = sd_tool_ensure_dir(storage, request, path.substr(0, slash));
        if(status) return status;
    }
    return 0;
}

static int sd_tool_put_file(
    Storage* storage,
    const SdToolRequest& request,
    const std::string& local,
    const std::string& path,
    SdToolProgress& progress) {
    FILE* source = fopen(local.c_str(), "rb");
    if(!source) return sd_tool_fail(request, local, strerror(errno));

    File* file = storage_file_alloc(storage);
    int status = 0;
    if(!storage_file_open(file, path.c_str(), FSAM_WRITE, FSOM_CREATE_ALWAYS)) {
        status = sd_tool_fail(request, path, sd_tool_storage_error(request, path, storage_file_get_error(file)));
    } else {
        std::vector<uint8_t> buffer(sd_tool_chunk);
        while(status == 0) {
            size_t length = fread(buffer.data(), 1, buffer.size(), source);
            // A zero-length fread means either end of file or a read error; ferror tells the two
            // apart.
            if(length == 0) {
                if(ferror(source)) status = sd_tool_fail(request, local, "read error");
                break;
            }
            size_t written = storage_file_write(file, buffer.data(), length);
            // A short write with no error set on the file is reported as a full card.
            if(written != length) {
                FS_Error error = storage_file_get_error(file);
                status = sd_tool_fail(
                    request, path, error == FSE_OK ? "card full" : sd_tool_storage_error(request, path, error));
                break;
            }
            progress.add(length);
        }
        // Close also runs after a failure, to release the file. Its error is reported only if
        // nothing failed before, so the first error is the one printed.
        if(!storage_file_close(file) && status == 0) {
            status = sd_tool_fail(request, path, sd_tool_storage_error(request, path, storage_file_get_error(file)));
        }
    }
    storage_file_free(file);
    fclose(source);
    return status;
}

static int sd_tool_put_tree(
    Storage* storage,
    const SdToolRequest& request,
    const std::string& local,
    const std::string& path,
    SdToolProgress& progress) {
    struct stat st;
    if(stat(local.c_str(), &st) != 0) return sd_tool_fail(request, local, strerror(errno));

    if(S_ISREG(st.st_mode)) {
        FileInfo info;
        // A file cannot take the place of a folder or a volume root. `put a.txt /ext/docs`, where
        // /ext/docs is a folder, fails instead of copying into it.
        if(sd_tool_is_volume_root(path) ||
           (storage_common_stat(storage, path.c_str(), &info) == FSE_OK && file_info_is_dir(&info))) {
            return sd_tool_fail(request, path, "is a folder");
        }
        return sd_tool_put_file(storage, request, local, path, progress);
    }
    if(!S_ISDIR(st.st_mode)) return sd_tool_fail(request, local, "not a file or folder");
    if(sd_tool_is_folder_link(local)) return sd_tool_fail(request, local, "link to a folder, not copied");

    // A folder is made if missing, and each local entry is copied in name order to the same name
    // below it; card entries with other names stay.
    int status = sd_tool_ensure_dir(storage, request, path);
    if(status) return status;

    std::vector<std::string> names;
    if(!sd_tool_local_names(local, names)) return sd_tool_fail(request, local, strerror(errno));
    for(const std::string& name : names) {
        status = sd_tool_put_tree(storage, request, local + "/" + name, path + "/" + name, progress);
        if(status) return status;
    }
    return 0;
}

static int sd_tool_put(Storage* storage, const SdToolRequest& request, const std::string& path) {
    struct stat st;
    // The local path is checked before any card folder is made, so a missing source changes
    // nothing on the card.
    if(stat(request.local.c_str(), &st) != 0) return sd_tool_fail(request, request.local, strerror(errno));

    int status = sd_tool_ensure_parents(storage, request, path);
    if(status) return status;

    SdToolProgress progress;
    // The total is measured before copying; progress shows only for 4 MiB or more.
    progress.start(sd_tool_local_size(request.local));
    return sd_tool_put_tree(storage, request, request.local, path, progress);
}

// get --------------------------------------------------------------------------------

static int sd_tool_get(Storage* storage, const SdToolRequest& request, const std::string& path) {
    FileInfo info;
    // sd_tool_stat makes "/ext" itself report "is a folder" here.
    FS_Error error = sd_tool_stat(storage, path, &info);
    if(error != FSE_OK) return sd_tool_fail(request, path, sd_tool_storage_error(request, path, error));
    if(file_info_is_dir(&info)) return sd_tool_fail(request, path, "is a folder");

    File* file = storage_file_alloc(storage);
    int status = 0;
    if(!storage_file_open(file, path.c_str(), FSAM_READ, FSOM_OPEN_EXISTING)) {
        status = sd_tool_fail(request, path, sd_tool_storage_error(request, path, storage_file_get_error(file)));
        storage_file_free(file);
        return status;
    }

    // The local file is created only after the card file has opened, so a failed open leaves no
    // empty local file.
    FILE* target = fopen(request.local.c_str(), "wb");
    if(!target) {
        status = sd_tool_fail(request, request.local, strerror(errno));
    } else {
        SdToolProgress progress;
        progress.start(info.size);
        std::vector<uint8_t> buffer(sd_tool_chunk);
        uint64_t done = 0;
        while(done < info.size) {
            size_t length = storage_file_read(file, buffer.data(), buffer.size());
            // The error is checked before the length, so a failed read of zero bytes counts as an
            // error, not as the end of the file.
            if(storage_file_get_error(file) != FSE_OK) {
                status = sd_tool_fail(request, path, sd_tool_storage_error(request, path, storage_file_get_error(file)));
                break;
            }
            if(length == 0) break;
            if(fwrite(buffer.data(), 1, length, target) != length) {
                status = sd_tool_fail(request, request.local, strerror(errno));
                break;
            }
            done += length;
            progress.add(length);
        }
        // The copy is bounded by the stat size. A zero-byte read before that size is reached
        // reports "file ended early", and bytes past it are never read.
        if(status == 0 && done != info.size) status = sd_tool_fail(request, path, "file ended early");
        // fclose flushes the last writes, so its failure is reported too unless an error came
        // first.
        if(fclose(target) != 0 && status == 0) status = sd_tool_fail(request, request.local, strerror(errno));
    }
    storage_file_free(file);
    return status;
}

// rm ---------------------------------------------------------------------------------

static int sd_tool_remove_tree(Storage* storage, const SdToolRequest& request, const std::string& path) {
    FileInfo info;
    FS_Error error = sd_tool_stat(storage, path, &info);
    if(error != FSE_OK) return sd_tool_fail(request, path, sd_tool_storage_error(request, path, error));

    // Children are removed first, depth first, so each folder is empty when its own remove runs.
    if(file_info_is_dir(&info) && request.recursive) {
        std::vector<SdToolEntry> entries;
        error = sd_tool_list(storage, path, entries);
        if(error != FSE_OK) return sd_tool_fail(request, path, sd_tool_storage_error(request, path, error));
        for(const SdToolEntry& entry : entries) {
            int status = sd_tool_remove_tree(storage, request, path + "/" + entry.name);
            if(status) return status;
        }
    }
    // A volume root itself is never removed; with -r only its contents go.
    if(sd_tool_is_volume_root(path)) return 0;

    error = storage_common_remove(storage, path.c_str());
    // FSE_DENIED on a folder without -r is reported as a folder that is not empty.
    if(error == FSE_DENIED && file_info_is_dir(&info) && !request.recursive) {
        return sd_tool_fail(request, path, "folder not empty (use -r)");
    }
    if(error != FSE_OK) return sd_tool_fail(request, path, sd_tool_storage_error(request, path, error));
    return 0;
}

// ------------------------------------------------------------------------------------

int sd_tool_execute(Storage* storage, const SdToolRequest& request) {
    if(request.command == SdToolCommand::Create) {
        // Create takes no card path; the card is formatted through "/", and a failure names the
        // image file.
        FS_Error error = storage_sd_make_filesystem(storage, "/");
        if(error != FSE_OK) return sd_tool_fail(request, request.image, storage_error_get_desc(error));
        return 0;
    }

    // The path is checked before trailing slashes are cut, so "ext/a" or "/extra" fail here.
    if(!sd_tool_is_card_path(request.path)) {
        return sd_tool_fail(request, request.path, "path must begin with /ext or /bkp");
    }
    std::string path = sd_tool_clean_path(request.path);

    FS_Error status = storage_sd_status(storage, path.c_str());
    if(status != FSE_OK) {
        // A failure names the volume by the path's first four characters, such as "/bkp".
        return sd_tool_fail(request, path.substr(0, 4), "volume not mounted (see the log with --verbose)");
    }

    bool writes = request.command == SdToolCommand::Put || request.command == SdToolCommand::Rm;
    // /bkp is made writable only for put or rm with --allow-bkp; ls and get never change it.
    if(writes && request.allow_bkp) storage_backup_set_readonly(storage, false);

    switch(request.command) {
    case SdToolCommand::Ls:
        return sd_tool_ls(storage, request, path);
    case SdToolCommand::Put:
        return sd_tool_put(storage, request, path);
    case SdToolCommand::Get:
        return sd_tool_get(storage, request, path);
    case SdToolCommand::Rm:
        return sd_tool_remove_tree(storage, request, path);
    case SdToolCommand::Create:
        break;
    }
    // Create has already returned above, so this is reached only for a value outside the enum.
    return 1;
}

bool sd_tool_parse_size(const std::string& text, uint64_t* size, std::string& error) {
    char* end = nullptr;
    errno = 0;
    // Base-10 strtoull leaves end at the unit. Empty text, text with no digits, or overflow (errno
    // set) are refused.
    unsigned long long value = strtoull(text.c_str(), &end, 10);
    if(text.empty() || end == text.c_str() || errno != 0) {
        error = "invalid size '" + text + "' (use a number with K, M or G, such as 512M)";
        return false;
    }
    std::string unit = end;
    uint64_t scale = 1;
    // The unit must be exactly one of K, M or G in either case, counted in powers of 1024, or
    // absent for bytes. "512M" is 536,870,912 bytes, and "512MB" is refused.
    if(unit == "K" || unit == "k") scale = 1ULL << 10;
    else if(unit == "M" || unit == "m") scale = 1ULL << 20;
    else if(unit == "G" || unit == "g") scale = 1ULL << 30;
    else if(!unit.empty()) {
        error = "invalid size '" + text + "' (use a number with K, M or G, such as 512M)";
        return false;
    }
    // The check uses division so that value × scale never wraps. "20000000000G" is refused because
    // UINT64_MAX / 2^30 is about 17,179,869,184.
    if(value > UINT64_MAX / scale) {
        error = "size '" + text + "' is too large";
        return false;
    }
    *size = value * scale;
    return true;
}
