#pragma once

// Scene manager: an application's screens as a stack of scenes. Each scene is
// a handler row (enter, exit, event callbacks, the size of its private data);
// the application hands over the table of rows and one context pointer, then
// moves between scenes. A switch always runs the old scene's exit, changes the
// stack, then runs the new scene's enter, so inside exit the current scene is
// still the old one and inside enter already the new one.
//
// Not thread-safe: one manager is used by one thread at a time. The manager
// knows nothing about the GUI; scenes take the GUI lock themselves.

#include <stddef.h>
#include <stdint.h>

typedef enum {
    SceneManagerEventTypeCustom = 0,
    SceneManagerEventTypeBack = 1,
    SceneManagerEventTypeTick = 2,
} SceneManagerEventType;

typedef struct {
    SceneManagerEventType type;
    uint32_t event; // the application's custom event value
} SceneManagerEvent;

typedef void (*SceneEnterCallback)(void* context);
typedef void (*SceneExitCallback)(void* context);
// Returns true when the scene consumed the event.
typedef bool (*SceneEventCallback)(const SceneManagerEvent* event, void* context);

// A scene's handler row, constant data of the application.
typedef struct {
    SceneEnterCallback enter_callback;
    SceneExitCallback exit_callback;
    SceneEventCallback event_callback;
    size_t data_size; // bytes of private data kept for the scene; 0: none
} Scene;

// One row; the application's table is an array of these, a scene's id being
// its index. The manager keeps the table and does not copy it.
typedef const Scene* SceneArray;

// A scene's private data block (zeroed at allocation, kept across visits).
typedef void SceneData;

typedef struct SceneManager SceneManager;

#define SCENE_MANAGER_NO_SCENE 0xFFFFFFFFu

// Null `scenes` or a zero count is fatal. Starts with no scene entered.
SceneManager* scene_manager_alloc(const SceneArray* scenes, uint32_t scene_count, void* context);

// Exits the current scene, if any, and frees the scenes' data blocks.
void scene_manager_free(SceneManager* instance);

// Exits the current scene (if any), pushes `scene_id` and enters it. The same
// id may stand on the stack more than once.
void scene_manager_next_scene(SceneManager* instance, uint32_t scene_id);

// Exits the current scene, puts `scene_id` in its place and enters it. False,
// and nothing done, when no scene is current.
bool scene_manager_replace_current_scene(SceneManager* instance, uint32_t scene_id);

// Exits the current scene, pops it and enters the one below. False, and
// nothing done, when there is no scene below the current one.
bool scene_manager_previous_scene(SceneManager* instance);

// Whether `scene_id` stands on the stack below the current scene.
bool scene_manager_has_previous_scene(const SceneManager* instance, uint32_t scene_id);

// Exits the current scene, pops down to the nearest earlier `scene_id` and
// enters it. False, and nothing done, when `scene_id` is not below the top.
bool scene_manager_search_and_switch_to_previous_scene(SceneManager* instance, uint32_t scene_id);

// The current scene's event callback with {Custom, custom_event}; false when
// no scene is current.
bool scene_manager_handle_custom_event(SceneManager* instance, uint32_t custom_event);

// A Back event to the current scene; when the scene does not consume it, the
// manager goes to the previous scene. True when either happened.
bool scene_manager_handle_back_event(SceneManager* instance);

// A Tick event to the current scene, if any.
void scene_manager_handle_tick_event(SceneManager* instance);

// The top of the stack, or SCENE_MANAGER_NO_SCENE when it is empty.
uint32_t scene_manager_get_current_scene_id(const SceneManager* instance);

// The current scene's row, or null when the stack is empty.
const Scene* scene_manager_get_current_scene(const SceneManager* instance);

// The data block of `scene_id`, which must be the current scene (anything else
// is fatal); null for a scene without data.
SceneData* scene_manager_get_scene_data(const SceneManager* instance, uint32_t scene_id);
