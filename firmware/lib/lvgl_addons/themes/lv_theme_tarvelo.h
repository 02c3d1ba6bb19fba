/**
 * @file lv_theme_tarvelo.h
 * The two display themes: the visual design of the back display (160 x 80
 * grey OLED) and of the front display (72 x 16 LED matrix). Each theme is
 * allocated once, never freed, loads its fonts through the font registry
 * (holding the references for ever) and styles every new object of its
 * display by the object's exact class.
 */
#pragma once

#include <lvgl.h>

#ifdef __cplusplus
extern "C" {
#endif

lv_theme_t* lv_theme_back_alloc(lv_display_t* display);
lv_theme_t* lv_theme_front_alloc(lv_display_t* display);

#ifdef __cplusplus
}
#endif
