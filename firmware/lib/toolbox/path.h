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

/** A name from outside (an archive entry, a resource manifest line) as a
 * path below some folder, cleaned the way path_append joins it: blanks
 * trimmed at both ends, "/" and "\\" both separators, "." and empty parts
 * dropped. False (and `relative` empty) for a name that could leave the
 * folder: absolute, with a part made only of dots and blanks (".." and what
 * the FAT driver would trim to it), or holding a control character.
 * A name that is nothing but "." and separators gives true and "". */
bool path_relative_clean(const char* name, KivoString* relative);

#ifdef __cplusplus
}
#endif
