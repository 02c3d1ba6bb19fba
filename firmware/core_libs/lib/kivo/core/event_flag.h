#pragma once

// Event flags: 24 usable bits (0x000001 ... 0x800000) over a kernel event group.

#include "base.h"

typedef struct KivoEventFlag KivoEventFlag;

#define KIVO_EVENT_FLAG_MAX_BITS 0x1000000U

KivoEventFlag* kivo_event_flag_alloc(void);

void kivo_event_flag_free(KivoEventFlag* flag);

// Returns the group's bits after setting (from an interrupt: `flags`), or an
// error value of KivoFlag.
uint32_t kivo_event_flag_set(KivoEventFlag* flag, uint32_t flags);

// Returns the bits before clearing, or an error value of KivoFlag.
uint32_t kivo_event_flag_clear(KivoEventFlag* flag, uint32_t flags);

uint32_t kivo_event_flag_get(KivoEventFlag* flag);

// Waits for any (KivoFlagWaitAny) or all (KivoFlagWaitAll) of `flags`, and
// clears them on success unless KivoFlagNoClear.
uint32_t kivo_event_flag_wait(KivoEventFlag* flag, uint32_t flags, uint32_t options, uint32_t timeout);
