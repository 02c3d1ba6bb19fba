#include "path.h"

#include <core/check.h>

#define PATH_BLANKS "  \n\r\t"

void path_cleanup(KivoString* path) {
    kivo_check(path);
    kivo_string_trim(path, PATH_BLANKS);
    size_t size = kivo_string_size(path);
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
