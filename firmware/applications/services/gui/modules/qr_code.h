#pragma once

// A card (white, rounded on the back display) holding a QR code.

#include "../widget.h"

typedef struct QrCode QrCode;

QrCode* qr_code_alloc(Widget* parent);
void qr_code_free(QrCode* instance);
Widget* qr_code_get_base(QrCode* instance);

// Encodes `data`; false when it does not fit a QR code of the library.
bool qr_code_set_data(QrCode* instance, const char* data);
// Side of the code in pixels.
void qr_code_set_size(QrCode* instance, int32_t size);
