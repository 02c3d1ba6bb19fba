/*
 * Plays an animation file inside a widget. The decoder writes each frame straight into a heap
 * buffer, and a library canvas shows that buffer. A library timer calls the decoder once per frame
 * period. The timer is created paused and runs only while a decoder is loaded. set_source loads,
 * swaps or drops the decoder, sizes the buffer and sets the period, while start, pause and
 * set_section return false when no decoder is loaded. The storage record is opened in the
 * constructor and closed in the destructor, so it is held for the player's whole life.
 */
#include "anim_player.h"

#include "widget_classes.h"

#include <internal_assets.h>
#include <kivo.h>

#include <stdlib.h>
#include <string.h>

struct AnimPlayer {
    lv_obj_t base; // "widget"
    lv_obj_t* canvas; // the only child; shows canvas_buf
    uint8_t* canvas_buf; // RGB888, out_buffer_size bytes of the loaded file
    lv_timer_t* timer; // 1000 / fps ms while running; paused otherwise
    char* file_path; // the current source, or NULL
    Storage* storage; // record "storage", held for the player's life
    AnimFile* file; // decoder of the current source, or NULL
    AnimPlayerFrameCallback frame_cb;
    void* frame_cb_context;
};

// Runs once per period on the library's timer pass. The check holds because start refuses to
// resume without a file, and set_source pauses the timer before it frees or drops the decoder.
static void anim_player_timer_cb(lv_timer_t* timer) {
    AnimPlayer* player = (AnimPlayer*)lv_timer_get_user_data(timer);
    kivo_check(player->file);
    AnimFileFrameInfo info = anim_file_frame(player->file);
    // the decoder wrote into the canvas's own buffer
    lv_obj_invalidate(player->canvas);
    // Pausing comes before the callback so that a callback calling anim_player_start can restart a
    // finished animation without the pause undoing it.
    if(info.flags & AnimFileFrameFlagFinished) lv_timer_pause(player->timer);
    if(player->frame_cb) player->frame_cb(player, &info, player->frame_cb_context);
}

static void anim_player_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    KIVO_UNUSED(class_p);
    AnimPlayer* player = (AnimPlayer*)obj;
    player->canvas = lv_canvas_create(obj);
    player->storage = (Storage*)kivo_record_open(RECORD_STORAGE);
    // The period given here is replaced by set_source before any start can resume the timer. A
    // repeat count of -1 keeps it firing until it is deleted.
    player->timer = lv_timer_create(anim_player_timer_cb, 0xFFFFFFFF, player);
    lv_timer_set_repeat_count(player->timer, -1);
    lv_timer_pause(player->timer);
}

static void anim_player_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    KIVO_UNUSED(class_p);
    AnimPlayer* player = (AnimPlayer*)obj;
    // The timer is deleted first so no tick can reach a freed decoder. free accepts the NULL
    // buffer and path of a player that never loaded a file.
    lv_timer_delete(player->timer);
    player->timer = NULL;
    if(player->file) anim_file_free(player->file);
    player->file = NULL;
    free(player->canvas_buf);
    player->canvas_buf = NULL;
    free(player->file_path);
    player->file_path = NULL;
    kivo_record_close(RECORD_STORAGE);
}

// Content-sized, so the player takes the size of the canvas that set_source configures.
const lv_obj_class_t anim_player_class = {
    .base_class = &widget_class,
    .constructor_cb = anim_player_constructor,
    .destructor_cb = anim_player_destructor,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "widget-anim-play",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(AnimPlayer),
    .theme_inheritable = 0,
};

AnimPlayer* anim_player_alloc(Widget* parent) {
    kivo_check(parent);
    // Creation and init are split so that the class constructors (widget base, then this one) run
    // during init.
    lv_obj_t* obj = lv_obj_class_create_obj(&anim_player_class, (lv_obj_t*)parent);
    lv_obj_class_init_obj(obj);
    return (AnimPlayer*)obj;
}

void anim_player_free(AnimPlayer* instance) {
    kivo_check(instance);
    lv_obj_delete((lv_obj_t*)instance);
}

Widget* anim_player_get_base(AnimPlayer* instance) {
    kivo_check(instance);
    return (Widget*)instance;
}

AnimFile* anim_player_get_file(AnimPlayer* instance) {
    kivo_check(instance);
    return instance->file;
}

bool anim_player_set_source(AnimPlayer* instance, const char* file_path) {
    kivo_check(instance);
    AnimPlayer* player = instance;
    bool same = false;
    // A stored path is kept only when the same path comes again; any other path, or NULL, drops
    // it. A path whose load failed is kept as well, so asking for it again does not retry the load
    // and returns false.
    if(player->file_path) {
        // the same file again: it keeps running
        if(file_path && strcmp(file_path, player->file_path) == 0) same = true;
        else {
            free(player->file_path);
            player->file_path = NULL;
        }
    }

    if(!same) {
        // Paused before the old decoder is freed so the timer cannot tick on it.
        lv_timer_pause(player->timer);
        if(player->file) anim_file_free(player->file);
        player->file = NULL;

        if(file_path) {
            player->file_path = strdup(file_path);
            player->file = anim_file_alloc(player->storage, file_path);
        }
        if(player->file) {
            AnimFileInfo info = anim_file_info(player->file);
            // An fps of 0 would divide by zero in the period below, and a zero-size buffer leaves
            // nothing to draw, so such a file is dropped and the error picture is shown.
            if(info.fps == 0 || info.out_buffer_size == 0) {
                // not playable: no rate to run the timer at
                anim_file_free(player->file);
                player->file = NULL;
            } else {
                // The one buffer is resized to the new file's output size and reused across
                // sources. The decoder and the canvas are both pointed at it before the timer
                // starts. For example, 30 fps gives a period of 1000 / 30 = 33 ms.
                player->canvas_buf = (uint8_t*)realloc(player->canvas_buf, info.out_buffer_size);
                anim_file_set_out_buf(player->file, player->canvas_buf);
                lv_canvas_set_buffer(player->canvas, player->canvas_buf, info.width, info.height, LV_COLOR_FORMAT_RGB888);
                anim_file_set_section(player->file, AnimFilePlayFlagLoop, "default");
                lv_timer_set_period(player->timer, 1000u / info.fps);
                anim_player_start(player);
            }
        }
    }

    // A NULL path unloads without the error picture, and the canvas keeps pointing at its previous
    // buffer.
    bool loaded = player->file != NULL;
    if(file_path && !loaded) {
        lv_canvas_set_buffer(
            player->canvas, (void*)I_load_error_9x9.data, I_load_error_9x9.header.w, I_load_error_9x9.header.h,
            (lv_color_format_t)I_load_error_9x9.header.cf);
        lv_obj_invalidate(player->canvas);
    }
    return loaded;
}

bool anim_player_set_section(AnimPlayer* instance, AnimFilePlayFlag flags, const char* name) {
    kivo_check(instance);
    kivo_check(name);
    if(instance->file == NULL) return false;
    return anim_file_set_section(instance->file, flags, name);
}

bool anim_player_start(AnimPlayer* instance) {
    kivo_check(instance);
    if(instance->file == NULL) return false;
    lv_timer_resume(instance->timer);
    // lv_timer_ready makes the first frame come on the next timer pass instead of after a full
    // period.
    lv_timer_ready(instance->timer);
    return true;
}

bool anim_player_pause(AnimPlayer* instance) {
    kivo_check(instance);
    if(instance->file == NULL) return false;
    lv_timer_pause(instance->timer);
    return true;
}

void anim_player_set_frame_callback(AnimPlayer* instance, AnimPlayerFrameCallback callback, void* context) {
    kivo_check(instance);
    // A context is accepted only together with a callback.
    kivo_check(callback || context == NULL);
    instance->frame_cb = callback;
    instance->frame_cb_context = context;
}
