/**
 * @file lv_storage_fs.h
 * The graphics library's file-system driver on drive 'C' over the storage
 * service: "C:/ext/x.image" and "/ext/x.image" (the default drive) open the
 * same file. Files are opened, never created; each open file gets the
 * library's read cache of LV_FS_STORAGE_CACHE_SIZE bytes.
 */
#pragma once

#include <lvgl.h>

#ifdef __cplusplus
extern "C" {
#endif

// Opens the record "storage" and registers the driver. Called once, after
// lv_init, by the GUI service.
void lv_storage_driver_init(void);

#ifdef __cplusplus
}
#endif
