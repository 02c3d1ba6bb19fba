#pragma once

// The updater application's scenes, their data and the fonts and pictures
// they show.

#include <stdint.h>

#include <gui/scene_manager.h>

typedef enum {
    UpdateExecutorSceneIdxInstall = 0,
    UpdateExecutorSceneIdxFailure = 1,
    UpdateExecutorSceneIdxSuccess = 2,
    UpdateExecutorSceneIdxReboot = 3,
    UpdateExecutorSceneIdxsCount = 4,
} UpdateExecutorSceneIdx;

// Custom scene events.
typedef enum {
    UpdateExecutorEventUpdateProgress = 0, // the worker reported progress
    UpdateExecutorEventSceneEventsStart = 1, // start of a free range (not used)
} UpdateExecutorEvent;

// The scene table, in UpdateExecutorSceneIdx order.
extern const SceneArray update_executor_internal_scenes[UpdateExecutorSceneIdxsCount];

extern const Scene update_executor_internal_scene_install;
extern const Scene update_executor_internal_scene_failure;
extern const Scene update_executor_internal_scene_success;
extern const Scene update_executor_internal_scene_reboot;

#define UPDATE_EXECUTOR_FONT_FRONT  "/ext/apps_assets/shared/fonts/dova_regular_5.font"
#define UPDATE_EXECUTOR_FONT_TITLE  "/ext/apps_assets/shared/fonts/dova_regular_9.font"
#define UPDATE_EXECUTOR_FONT_DETAIL "/ext/apps_assets/shared/fonts/dova_regular_7.font"
// opaque grey of the detail texts (0xAARRGGBB)
#define UPDATE_EXECUTOR_DETAIL_COLOR 0xFF888888u

#define UPDATE_EXECUTOR_IMAGE_CHECKMARK_FRONT "/ext/apps_assets/shared/images/checkmark_front_8x8.image"
#define UPDATE_EXECUTOR_IMAGE_CHECKMARK_BACK  "/ext/apps_assets/shared/images/checkmark_back_11x11.image"
#define UPDATE_EXECUTOR_ANIM_SPINNER_FRONT    "/ext/apps_assets/shared/animations/spinner_front_8x8.anim"
#define UPDATE_EXECUTOR_ANIM_SPINNER_BACK     "/ext/apps_assets/shared/animations/spinner_back_16x16.anim"

// Building blocks of the failure, success and restart scenes (under the GUI lock).
typedef struct Widget Widget;
typedef struct FlexBox FlexBox;
typedef struct Label Label;

// Front: a row placed left-middle, start and centre aligned, spacing 2.
FlexBox* update_executor_scene_front_box(Widget* parent);
// Back: a column placed in the centre, centred on both axes.
FlexBox* update_executor_scene_back_box(Widget* parent);
// A content-sized label in a font file.
Label* update_executor_scene_label(Widget* parent, const char* font, const char* text);
