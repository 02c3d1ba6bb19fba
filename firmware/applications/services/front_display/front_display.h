#pragma once

// Front display service: the 72 x 16 RGB LED matrix. It takes finished
// frames from the GUI (72 x 16 pixels, 3 bytes a pixel in the graphics
// library's RGB888 memory order: blue, green, red; rows from the top), keeps
// the last one and streams it to the matrix; it also holds the brightness and
// fades the matrix out and in when it is blanked and unblanked.
// Published as the record "front_display".

#include <stdint.h>

#include <kivo.h>
#include <core/api_lock.h>

#define RECORD_FRONT_DISPLAY "front_display"

#define FRONT_DISPLAY_WIDTH      72
#define FRONT_DISPLAY_HEIGHT     16
#define FRONT_DISPLAY_FRAME_SIZE (FRONT_DISPLAY_WIDTH * FRONT_DISPLAY_HEIGHT * 3)

typedef struct FrontDisplaySrv FrontDisplaySrv;

typedef enum {
    FrontDisplayMessageTypeDraw = 0,
    FrontDisplayMessageTypeDrawEnd = 1,
    FrontDisplayMessageTypeBrightness = 2,
    FrontDisplayMessageTypeBlanking = 3,
    FrontDisplayMessageTypeOn = 4,
    FrontDisplayMessageTypeOff = 5,
} FrontDisplayMessageType;

typedef struct {
    KivoApiLock api_lock; // set when the message is handled; null: nobody waits
    FrontDisplayMessageType type;
    union {
        const uint8_t* frame_buffer; // Draw
        uint8_t brightness; // Brightness, percent
        bool is_blanked; // Blanking
    };
} FrontDisplayMessage;

typedef struct {
    uint8_t val; // percent
} FrontDisplayBrightness;

// Service thread body.
int32_t front_display_srv(void* p);

// Hands a frame to the service; returns once it has been copied (or dropped
// while the matrix is blanked), so the caller may reuse its buffer. Null
// arguments are fatal. Called on the GUI thread from its flush callback.
void front_display_draw(FrontDisplaySrv* instance, const uint8_t* frame_buffer);

void front_display_set_brightness(FrontDisplaySrv* instance, FrontDisplayBrightness brightness);

void front_display_set_blanked(FrontDisplaySrv* instance, bool is_blanked);
