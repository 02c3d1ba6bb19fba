#pragma once

// Back display service: the 160 x 80 grey OLED panel (SSD1320). It takes
// finished frames from the GUI (8-bit grey, one byte a pixel, rows from the
// top), packs them to 4 bits a pixel and writes a frame to the panel when the
// panel starts its own refresh, so the picture never tears.
// Published as the record "back_display".

#include <stddef.h>
#include <stdint.h>

#include <kivo.h>

#define RECORD_BACK_DISPLAY "back_display"

typedef struct BackDisplaySrv BackDisplaySrv;

typedef struct {
    uint8_t val;
} BackDisplayContrast;

// Custom event bits of the service's event loop.
typedef enum {
    BackDisplayEventDraw = 1,
    BackDisplayEventTearing = 2,
    BackDisplayEventUpdateContrast = 4,
    BackDisplayEventUpdateSleep = 16,
} BackDisplayEvent;

// Service thread body.
int32_t back_display_srv(void* arg);

// The panel's size in pixels (160 x 80); usable before the service exists.
size_t back_display_get_width(void);
size_t back_display_get_height(void);

// Packs a frame of width x height grey bytes and has the service send it at
// the panel's next refresh; returns once it is packed. Null arguments are
// fatal. Called on the GUI thread from its flush callback.
void back_display_draw(BackDisplaySrv* instance, const uint8_t* data);

void back_display_set_contrast(BackDisplaySrv* instance, BackDisplayContrast contrast);

void back_display_sleep_mode(BackDisplaySrv* instance, bool sleep);
