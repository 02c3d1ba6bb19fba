/* The library's modules, started in dependency order and stopped in reverse. */
#include "lv_init_private.h"

void lv_init_modules(void)
{
}

void lv_deinit_modules(void)
{
}
