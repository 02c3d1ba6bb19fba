#pragma once

// A title card for the front display: an icon animation and a title in a
// centred row, and a full-card wave animation added on top (additive
// blending) that makes the icon and title bob as it passes.

#include "anim_player.h"

typedef struct AnimTitleCard AnimTitleCard;

#define ANIM_TITLE_CARD_WAVE_PATH "/ext/apps_assets/shared/animations/wave_invitation_72x16.anim"

AnimTitleCard* anim_title_card_alloc(Widget* parent);
void anim_title_card_free(AnimTitleCard* instance);
Widget* anim_title_card_get_base(AnimTitleCard* instance);

void anim_title_card_set_title(AnimTitleCard* instance, const char* title);
// The icon animation's file; false when it could not be loaded.
bool anim_title_card_set_icon(AnimTitleCard* instance, const char* icon_path);
// Shows the wave and plays it once from its start; false without a wave file.
bool anim_title_card_run_background_anim(AnimTitleCard* instance);
// Loops the icon's section `name` at once; false without it.
bool anim_title_card_run_icon_anim(AnimTitleCard* instance, const char* name);
// Slides the title horizontally from `start` to `stop` pixels over `duration` ms.
void anim_title_card_run_title_anim(AnimTitleCard* instance, int32_t start, int32_t stop, uint32_t duration);

// The wave's frame callback (exposed for tests): bobs the title and icon by
// the offset of the wave's display frame; hides and pauses the wave when it ends.
void anim_title_card_frame(AnimPlayer* player, const AnimFileFrameInfo* info, void* card);
