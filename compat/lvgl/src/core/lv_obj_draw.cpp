/* Drawing of the base object: its background, gradient and border. */
#include "lv_obj.h"
#include "lv_obj_private.h"

// Draws the MAIN part as one rectangle. The descriptor starts from defaults and is then filled
// from the object's styles for that part.
void lv_obj_draw_main(lv_event_t* e)
{
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    lv_layer_t* layer = lv_event_get_layer(e);
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    lv_obj_init_draw_rect_dsc(obj, LV_PART_MAIN, &dsc);
    lv_area_t coords = obj->coords;
    int32_t tw = lv_obj_get_style_transform_width(obj, LV_PART_MAIN);
    int32_t th = lv_obj_get_style_transform_height(obj, LV_PART_MAIN);
    // Each side grows by the amount, so tw = 5 turns a 100 px wide area into a 110 px wide one
    // before drawing.
    lv_area_increase(&coords, tw, th);
    lv_draw_rect(layer, &dsc, &coords);
}
