/* The library's global lock over the operating-system layer's mutex. */
#include "lv_os.h"

#if LV_USE_OS != LV_OS_NONE
// This lock exists only when an operating-system layer is configured; with LV_OS_NONE each
// function below does nothing, and lv_lock_isr reports success.
static lv_mutex_t global_lock;
#endif

void lv_os_init(void)
{
#if LV_USE_OS != LV_OS_NONE
    // lv_os_init must run before any lv_lock or lv_unlock call, because those calls use this
    // mutex.
    lv_mutex_init(&global_lock);
#endif
}

void lv_os_deinit(void)
{
#if LV_USE_OS != LV_OS_NONE
    lv_mutex_delete(&global_lock);
#endif
}

void lv_lock(void)
{
#if LV_USE_OS != LV_OS_NONE
    lv_mutex_lock(&global_lock);
#endif
}

lv_result_t lv_lock_isr(void)
{
#if LV_USE_OS != LV_OS_NONE
    return lv_mutex_lock_isr(&global_lock);
#else
    return LV_RESULT_OK;
#endif
}

void lv_unlock(void)
{
#if LV_USE_OS != LV_OS_NONE
    lv_mutex_unlock(&global_lock);
#endif
}
