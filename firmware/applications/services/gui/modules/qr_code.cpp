/*
 * Builds a QR code widget: an object of the widget class whose constructor adds one library QR
 * code child, so a QrCode handle also serves as its base Widget. Allocation creates and
 * initialises it under the parent, the data and size setters go straight to the child, and freeing
 * deletes the object together with its child.
 */
#include "qr_code.h"

#include "widget_classes.h"

#include <kivo.h>

#include <string.h>

struct QrCode {
    lv_obj_t base; // "widget"
    lv_obj_t* qr_code; // "qr_code-qr", the only child
};

const lv_obj_class_t qr_code_qr_class = {
    .base_class = &lv_qrcode_class,
    .constructor_cb = NULL,
    .destructor_cb = NULL,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "qr_code-qr",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(lv_qrcode_t),
    .theme_inheritable = 0,
};

static void qr_code_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    KIVO_UNUSED(class_p);
    QrCode* qr = (QrCode*)obj;
    // The child is made during the parent's own construction, so qr_code is already set when
    // qr_code_alloc returns and every setter can use it.
    qr->qr_code = lv_obj_class_create_obj(&qr_code_qr_class, obj);
    lv_obj_class_init_obj(qr->qr_code);
}

const lv_obj_class_t qr_code_class = {
    .base_class = &widget_class,
    .constructor_cb = qr_code_constructor,
    .destructor_cb = NULL,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "widget-qr_code",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(QrCode),
    .theme_inheritable = 0,
};

QrCode* qr_code_alloc(Widget* parent) {
    kivo_check(parent);
    lv_obj_t* obj = lv_obj_class_create_obj(&qr_code_class, (lv_obj_t*)parent);
    lv_obj_class_init_obj(obj);
    return (QrCode*)obj;
}

void qr_code_free(QrCode* instance) {
    kivo_check(instance);
    lv_obj_delete((lv_obj_t*)instance);
}

Widget* qr_code_get_base(QrCode* instance) {
    kivo_check(instance);
    return (Widget*)instance;
}

bool qr_code_set_data(QrCode* instance, const char* data) {
    kivo_check(instance);
    kivo_check(data);
    // Only the bytes before the first zero byte are encoded, and the library's result becomes true
    // only when it is LV_RESULT_OK.
    return lv_qrcode_update(instance->qr_code, data, (uint32_t)strlen(data)) == LV_RESULT_OK;
}

void qr_code_set_size(QrCode* instance, int32_t size) {
    kivo_check(instance);
    // A zero or negative size stops at the check and never reaches the library.
    kivo_check(size > 0);
    lv_qrcode_set_size(instance->qr_code, size);
}
