/* Library start-up and shut-down. */
#include "lv_init.h"

#include "lv_init_private.h"
#include "misc/lv_log.h"
#include "osal/lv_os.h"
#include "stdlib/lv_mem.h"

static bool initialized;

void lv_init(void)
{
    // A second call only logs a warning and returns, so memory, the OS layer and the modules are
    // never started twice over live state.
    if(initialized) {
        LV_LOG_WARN("lv_init: already initialized");
        return;
    }
    // Memory comes first and the OS layer second, because modules started by lv_init_modules
    // allocate and may lock; lv_deinit stops them in the reverse order.
    lv_mem_init();
    lv_os_init();
    lv_init_modules();
    initialized = true;
}

void lv_deinit(void)
{
    if(!initialized) return;
    lv_deinit_modules();
    lv_os_deinit();
    lv_mem_deinit();
    initialized = false;
}

bool lv_is_initialized(void)
{
    return initialized;
}
