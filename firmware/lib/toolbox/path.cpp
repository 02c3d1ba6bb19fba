/*
 * Normalizes path strings held in KivoString. path_cleanup trims blanks and trailing slashes, and
 * path_extract_dirname and path_append each clean first, then cut at or join with a single '/'.
 * path_concat copies its input into the output before appending, so the caller's string is left
 * untouched. path_relative_clean checks a name from outside and rebuilds it as a relative path
 * with '/' separators, refusing any name that could reach above its folder.
 */
#include "path.h"

#include <core/check.h>

#include <string.h>

#define PATH_BLANKS "  \n\r\t"

void path_cleanup(KivoString* path) {
    kivo_check(path);
    kivo_string_trim(path, PATH_BLANKS);
    size_t size = kivo_string_size(path);
    // Example: " /ext/apps// " trims to "/ext/apps//" and then loses both slashes, giving
    // "/ext/apps"; "/" becomes empty.
    while(size > 0 && kivo_string_get_char(path, size - 1) == '/') {
        size--;
    }
    kivo_string_left(path, size);
}

void path_extract_dirname(const char* path, KivoString* dirname) {
    kivo_check(path);
    kivo_check(dirname);
    kivo_string_set_str(dirname, path);
    path_cleanup(dirname);
    // Example: "/ext/apps/x" gives "/ext/apps", and "/x" gives an empty string because its only
    // slash is at index 0.
    size_t last = kivo_string_search_rchar(dirname, '/', 0);
    if(last != KIVO_STRING_FAILURE) {
        kivo_string_left(dirname, last);
    }
}

void path_append(KivoString* path, const char* suffix) {
    kivo_check(path);
    kivo_check(suffix);
    path_cleanup(path);

    KivoString* clean_suffix = kivo_string_alloc_set_str(suffix);
    kivo_string_trim(clean_suffix, PATH_BLANKS);
    // Trimming slashes after blanks turns " /a/b/ " into "a/b", so the join puts exactly one slash
    // between the parts.
    kivo_string_trim(clean_suffix, "/");
    kivo_string_cat_printf(path, "/%s", kivo_string_get_cstr(clean_suffix));
    kivo_string_free(clean_suffix);
}

void path_concat(const char* path, const char* suffix, KivoString* out_path) {
    kivo_check(path);
    kivo_check(suffix);
    kivo_check(out_path);
    kivo_string_set_str(out_path, path);
    path_append(out_path, suffix);
}

// a part that is only dots and blanks: "..", and what FAT trims to nothing or to ".."
static bool path_part_is_dots(const char* part, size_t length) {
    for(size_t i = 0; i < length; i++) {
        if(part[i] != '.' && part[i] != ' ') return false;
    }
    return true;
}

bool path_relative_clean(const char* name, KivoString* relative) {
    kivo_check(name);
    kivo_check(relative);
    kivo_string_reset(relative);

    // Control characters are refused before any trimming, so "a\tb" gives false rather than being
    // cleaned.
    for(const char* c = name; *c; c++) {
        if((unsigned char)*c < 0x20 || *c == 0x7F) return false;
    }
    // the same blanks path_append trims (control characters are already out)
    const char* start = name;
    const char* end = name + strlen(name);
    while(start < end && *start == ' ') start++;
    while(end > start && end[-1] == ' ') end--;
    // A slash or backslash that leads the name after its spaces makes the name absolute.
    if(start < end && (*start == '/' || *start == '\\')) return false;

    const char* part = start;
    while(part < end) {
        const char* stop = part;
        while(stop < end && *stop != '/' && *stop != '\\') stop++;
        size_t length = (size_t)(stop - part);
        // Repeated separators give empty parts, and "." names the current folder; both are
        // dropped, so "a//./b" becomes "a/b".
        bool skip = length == 0 || (length == 1 && part[0] == '.');
        if(!skip) {
            // "..", "..." and ". ." all match here; the partial result is emptied before false is
            // returned.
            if(path_part_is_dots(part, length)) {
                kivo_string_reset(relative);
                return false;
            }
            if(!kivo_string_empty(relative)) kivo_string_push_back(relative, '/');
            for(size_t i = 0; i < length; i++) kivo_string_push_back(relative, part[i]);
        }
        // Steps over the separator, or stays at the end when the last part had no separator after
        // it.
        part = stop < end ? stop + 1 : stop;
    }
    return true;
}
