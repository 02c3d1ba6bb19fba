/*
 * Keeps an application's scenes as a stack of ids over a caller-owned table of handler rows, plus
 * one zeroed data block for each scene whose data_size is above zero. Every switch takes the same
 * three steps: the exit callback of the top id, then the stack change, then the enter callback of
 * the new top. Scenes pushed below the top have already run their exit, so they are not exited
 * again when they are dropped. Events go only to the top scene, and Back falls through to popping
 * when that scene does not consume it. The stack starts empty, so replace and previous do nothing
 * until scene_manager_next_scene has pushed a first scene.
 */
#include "scene_manager.h"

#include <stdlib.h>
#include <string.h>

#include <kivo.h>

struct SceneManager {
    const SceneArray* scenes; // the application's table (not copied)
    SceneData** scene_data; // one block a scene, null for data_size 0
    // Every id passed in from outside is checked against this bound; scene_data has this many
    // entries.
    uint32_t scene_count;
    uint32_t* scene_id_stack; // growable; the last element is the current scene
    uint32_t stack_size; // elements in use
    uint32_t stack_capacity; // elements allocated
    void* context; // passed to every callback
};

// Capacity of the first allocation; push doubles it, so 4 slots grow to 8, then 16.
#define SCENE_MANAGER_STACK_INITIAL 4

/*--------------------------------------------------------------------------*/

static const Scene* scene_manager_row(const SceneManager* instance, uint32_t scene_id) {
    // Each table entry is itself a row pointer, and a null entry is fatal. The id is not
    // bounds-checked here, so callers check it against scene_count first.
    const Scene* row = instance->scenes[scene_id];
    kivo_check(row);
    return row;
}

static bool scene_manager_is_empty(const SceneManager* instance) {
    return instance->stack_size == 0;
}

// Reads index stack_size - 1, so callers must rule out an empty stack first.
static uint32_t scene_manager_top(const SceneManager* instance) {
    return instance->scene_id_stack[instance->stack_size - 1];
}

static void scene_manager_push(SceneManager* instance, uint32_t scene_id) {
    // full? grow by doubling
    if(instance->stack_size == instance->stack_capacity) {
        instance->stack_capacity *= 2;
        instance->scene_id_stack = (uint32_t*)realloc(
            instance->scene_id_stack, instance->stack_capacity * sizeof(uint32_t));
    }
    instance->scene_id_stack[instance->stack_size++] = scene_id;
}

static void scene_manager_exit_current(SceneManager* instance) {
    const Scene* row = scene_manager_row(instance, scene_manager_top(instance));
    // A row may leave exit or enter null, and the call is then skipped; the context given at
    // allocation is the only argument.
    if(row->exit_callback) row->exit_callback(instance->context);
}

static void scene_manager_enter_current(SceneManager* instance) {
    const Scene* row = scene_manager_row(instance, scene_manager_top(instance));
    if(row->enter_callback) row->enter_callback(instance->context);
}

static bool scene_manager_send(SceneManager* instance, SceneManagerEventType type, uint32_t value) {
    // Returns false both for an empty stack and for a scene without an event callback, the same
    // result as an event that was not consumed.
    if(scene_manager_is_empty(instance)) return false;
    const Scene* row = scene_manager_row(instance, scene_manager_top(instance));
    if(!row->event_callback) return false;
    SceneManagerEvent event = {type, value};
    return row->event_callback(&event, instance->context);
}

/*--------------------------------------------------------------------------*/

SceneManager* scene_manager_alloc(const SceneArray* scenes, uint32_t scene_count, void* context) {
    kivo_check(scenes);
    kivo_check(scene_count > 0);

    SceneManager* instance = (SceneManager*)malloc(sizeof(SceneManager));
    instance->scenes = scenes;
    instance->scene_count = scene_count;
    instance->context = context;
    // calloc leaves the entries of scenes without data null, which free() accepts and
    // get_scene_data returns.
    instance->scene_data = (SceneData**)calloc(scene_count, sizeof(SceneData*));
    for(uint32_t i = 0; i < scene_count; i++) {
        const Scene* row = scene_manager_row(instance, i);
        if(row->data_size > 0) instance->scene_data[i] = calloc(1, row->data_size);
    }
    instance->stack_capacity = SCENE_MANAGER_STACK_INITIAL;
    instance->stack_size = 0;
    instance->scene_id_stack = (uint32_t*)malloc(instance->stack_capacity * sizeof(uint32_t));
    return instance;
}

void scene_manager_free(SceneManager* instance) {
    kivo_check(instance);
    // Only the top scene is exited, because the scenes below it already ran their exit when the
    // next scene was pushed over them.
    if(!scene_manager_is_empty(instance)) scene_manager_exit_current(instance);
    instance->stack_size = 0;
    for(uint32_t i = 0; i < instance->scene_count; i++) {
        free(instance->scene_data[i]);
    }
    free(instance->scene_data);
    free(instance->scene_id_stack);
    free(instance);
}

void scene_manager_next_scene(SceneManager* instance, uint32_t scene_id) {
    kivo_check(instance);
    kivo_check(scene_id < instance->scene_count);
    // Exit runs before the push so the old scene is still current inside its exit callback. The
    // same id may be pushed again: A, B, then A gives [A,B,A], and both visits of A share one data
    // block.
    if(!scene_manager_is_empty(instance)) scene_manager_exit_current(instance);
    scene_manager_push(instance, scene_id);
    scene_manager_enter_current(instance);
}

bool scene_manager_replace_current_scene(SceneManager* instance, uint32_t scene_id) {
    kivo_check(instance);
    kivo_check(scene_id < instance->scene_count);
    if(scene_manager_is_empty(instance)) return false;
    scene_manager_exit_current(instance);
    // The old scene's data block is kept and still holds its contents on that scene's next visit.
    instance->scene_id_stack[instance->stack_size - 1] = scene_id;
    scene_manager_enter_current(instance);
    return true;
}

bool scene_manager_previous_scene(SceneManager* instance) {
    kivo_check(instance);
    // nothing below the current scene? leaving is the application's call
    if(instance->stack_size < 2) return false;
    scene_manager_exit_current(instance);
    // Only the top is popped. The scene below is entered again but not reallocated, so its data
    // block still holds what it had.
    instance->stack_size--;
    scene_manager_enter_current(instance);
    return true;
}

bool scene_manager_has_previous_scene(const SceneManager* instance, uint32_t scene_id) {
    kivo_check(instance);
    // The test decrements i before the body, so index i - 1 runs from stack_size - 2 down to 0:
    // with [A,B,C], B is checked, then A, and the top C never is.
    for(uint32_t i = instance->stack_size; i-- > 1;) {
        if(instance->scene_id_stack[i - 1] == scene_id) return true;
    }
    return false;
}

bool scene_manager_search_and_switch_to_previous_scene(SceneManager* instance, uint32_t scene_id) {
    kivo_check(instance);
    // the nearest occurrence below the top
    uint32_t depth = 0;
    for(uint32_t i = instance->stack_size; i-- > 1;) {
        if(instance->scene_id_stack[i - 1] == scene_id) {
            // depth is the new stack size that makes the match the top. With [A,B,C,D] and B, the
            // match is at index 1, so depth is 2.
            depth = i;
            break;
        }
    }
    if(depth == 0) return false;
    scene_manager_exit_current(instance);
    // Scenes between the match and the old top (C in the example) are dropped without callbacks,
    // since their exit already ran when they were covered.
    instance->stack_size = depth;
    scene_manager_enter_current(instance);
    return true;
}

bool scene_manager_handle_custom_event(SceneManager* instance, uint32_t custom_event) {
    kivo_check(instance);
    return scene_manager_send(instance, SceneManagerEventTypeCustom, custom_event);
}

bool scene_manager_handle_back_event(SceneManager* instance) {
    kivo_check(instance);
    // Back reaches previous_scene only if the scene did not consume it. With one scene left that
    // call returns false, and leaving is up to the application.
    if(scene_manager_send(instance, SceneManagerEventTypeBack, 0)) return true;
    return scene_manager_previous_scene(instance);
}

void scene_manager_handle_tick_event(SceneManager* instance) {
    kivo_check(instance);
    // A tick has no fallback, so whether the scene consumed it does not matter.
    scene_manager_send(instance, SceneManagerEventTypeTick, 0);
}

uint32_t scene_manager_get_current_scene_id(const SceneManager* instance) {
    kivo_check(instance);
    if(scene_manager_is_empty(instance)) return SCENE_MANAGER_NO_SCENE;
    return scene_manager_top(instance);
}

const Scene* scene_manager_get_current_scene(const SceneManager* instance) {
    kivo_check(instance);
    if(scene_manager_is_empty(instance)) return NULL;
    return scene_manager_row(instance, scene_manager_top(instance));
}

SceneData* scene_manager_get_scene_data(const SceneManager* instance, uint32_t scene_id) {
    kivo_check(instance);
    // only the current scene may ask for its data
    kivo_check(!scene_manager_is_empty(instance) && scene_manager_top(instance) == scene_id);
    // Null for a scene whose data_size is 0.
    return instance->scene_data[scene_id];
}
