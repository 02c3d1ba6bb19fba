#pragma once

// The build's version record, produced by the build (git hash, branch, date,
// dirty flag) and printed by the start-up banner.

#include <stdbool.h>
#include <stdint.h>

#define VERSION_MAGIC 0xBE40U
#define VERSION_MAJOR 1U
#define VERSION_MINOR 1U

typedef struct Version {
    uint16_t magic; // VERSION_MAGIC
    uint8_t major; // layout version of the record
    uint8_t minor;
    const char* git_hash; // short commit hash, eight hexadecimal digits
    const char* git_branch; // branch name of the build
    const char* build_date; // year-month-day
    const char* version; // release text, "r<number>", " (RAM)" for an image that runs from SRAM
    uint8_t target; // hardware target number
    bool build_is_dirty; // the working tree had uncommitted changes
    const char* firmware_origin; // "Official"
    const char* git_origin; // repository location (not printed)
} Version;

// This build's record.
const Version* version_get(void);

// Each reads one field; with a null record they return this build's own
// value (the dirty flag then reads false).
const char* version_get_githash(const Version* v);
const char* version_get_gitbranch(const Version* v);
const char* version_get_builddate(const Version* v);
const char* version_get_version(const Version* v);
uint8_t version_get_target(const Version* v);
bool version_get_dirty_flag(const Version* v);
const char* version_get_firmware_origin(const Version* v);
const char* version_get_git_origin(const Version* v);

// The record has no branch number: always "0".
const char* version_get_gitbranchnum(const Version* v);
