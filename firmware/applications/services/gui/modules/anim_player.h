#pragma once

// Shows an ".anim" file on either display: a library canvas over the frame
// buffer the decoder writes, advanced by a library timer at the file's
// frame rate (on the GUI thread, under the GUI lock). A file that cannot be
// loaded shows the 9 x 9 load-error picture.

#include <anim_file/anim_file.h>

#include "../widget.h"

typedef struct AnimPlayer AnimPlayer;

// Called after every frame, on the GUI thread.
typedef void (*AnimPlayerFrameCallback)(AnimPlayer* player, const AnimFileFrameInfo* info, void* context);

AnimPlayer* anim_player_alloc(Widget* parent);
void anim_player_free(AnimPlayer* instance);
Widget* anim_player_get_base(AnimPlayer* instance);

// Loads `file_path` and loops its "default" section (the same path again
// leaves it running); NULL unloads. True when a file is loaded afterwards.
bool anim_player_set_source(AnimPlayer* instance, const char* file_path);
// The decoder, or NULL without a file.
AnimFile* anim_player_get_file(AnimPlayer* instance);
// Requests a section of the loaded file; false without a file or section.
bool anim_player_set_section(AnimPlayer* instance, AnimFilePlayFlag flags, const char* name);
// Runs (the next frame at once) / pauses the timer; false without a file.
bool anim_player_start(AnimPlayer* instance);
bool anim_player_pause(AnimPlayer* instance);
// Sets or clears (NULL callback, NULL context) the frame callback.
void anim_player_set_frame_callback(AnimPlayer* instance, AnimPlayerFrameCallback callback, void* context);
