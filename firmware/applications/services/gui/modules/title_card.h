#pragma once

// A picture and a title side by side (on the back display: centred row,
// 6 pixels apart, the title in the 14-pixel font).

#include "../widget.h"

typedef struct TitleCard TitleCard;

TitleCard* title_card_alloc(Widget* parent);
void title_card_free(TitleCard* instance);
Widget* title_card_get_base(TitleCard* instance);

// A file path or a built-in image; false when the load-error picture shows instead.
bool title_card_set_icon(TitleCard* instance, const char* file_path);
void title_card_set_title(TitleCard* instance, const char* title);
