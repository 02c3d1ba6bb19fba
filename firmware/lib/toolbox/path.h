#pragma once

// Path strings: clean-up, parent folder, joining with one "/" between parts.

#include <core/string.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Trims blanks (space, line feed, carriage return, tab) from both ends,
 * then every trailing "/". */
void path_cleanup(KivoString* path);

/** The cleaned path cut before its last "/"; a path without "/" whole. */
void path_extract_dirname(const char* path, KivoString* dirname);

/** Cleans `path` and appends "/" and `suffix` stripped of blanks and of
 * slashes at both ends. An empty suffix still appends "/". */
void path_append(KivoString* path, const char* suffix);

/** out_path = path, then path_append(out_path, suffix). */
void path_concat(const char* path, const char* suffix, KivoString* out_path);

#ifdef __cplusplus
}
#endif
