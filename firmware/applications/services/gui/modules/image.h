#pragma once

// A picture from a file (".image" or PNG, through drive 'C') or a built-in
// image descriptor; a picture that cannot be read shows the built-in
// 9 x 9 load-error picture instead.

#include "../widget.h"

typedef struct Image Image;

Image* image_alloc(Widget* parent);
void image_free(Image* instance);
Widget* image_get_base(Image* instance);

// `file_path`: a path or a built-in image descriptor. False when the
// picture could not be read and the load-error picture shows instead.
bool image_set_source(Image* instance, const char* file_path);
// As image_set_source, first dropping any decoded copy of the file kept by
// the library (a file that changed on the card).
bool image_set_source_no_cache(Image* instance, const char* file_path);
