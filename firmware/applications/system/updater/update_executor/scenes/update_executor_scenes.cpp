/*
 * Scene table for the scene manager; the entries follow UpdateExecutorSceneIdx order, since ids
 * index it.
 */
#include "update_executor_scene.h"

const SceneArray update_executor_internal_scenes[UpdateExecutorSceneIdxsCount] = {
    &update_executor_internal_scene_install,
    &update_executor_internal_scene_failure,
    &update_executor_internal_scene_success,
    &update_executor_internal_scene_reboot,
};
