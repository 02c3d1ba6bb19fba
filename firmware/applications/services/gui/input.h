#pragma once

// Input events: a key and what happened to it. The updater image has no
// input producer of its own (the device's keys are not read by it); the GUI
// service routes events that a producer puts into its input queue.

#include <stdint.h>

typedef enum : uint8_t {
    InputKeyUp = 0,
    InputKeyDown = 1,
    InputKeyRight = 2,
    InputKeyLeft = 3,
    InputKeyOk = 4,
    InputKeyBack = 5,
    InputKeyStart = 6,
    InputKeyDova = 7,
    InputKeyCustom = 8,
    InputKeyOff = 9,
    InputKeyApps = 10,
    InputKeySettings = 11,
    InputKeyMAX = 12,
} InputKey;

typedef enum : uint8_t {
    InputTypePress = 0,
    InputTypeRelease = 1,
    InputTypeShort = 2,
    InputTypeLong = 3,
    InputTypeRepeat = 4,
    InputTypeMAX = 5,
} InputType;

typedef struct {
    InputKey key;
    InputType type;
    uint8_t sequence_source; // which producer
    uint32_t sequence_number; // the producer's count of key sequences
} InputEvent;
