/**
 * @file lv_init_private.h
 * Start-up and shut-down of the library's modules, in dependency order.
 */
#ifndef LV_INIT_PRIVATE_H
#define LV_INIT_PRIVATE_H

void lv_init_modules(void);
void lv_deinit_modules(void);

#endif
