// The image's entry as the simulated CPU starts it: the reset code would call
// main; on the host main belongs to the program, so the image's main is built
// as tarvelo_image_main.
// Stand-in. Removed by: board layer II (reset entry and bring-up).

#include "standins.h"

void standin_image_entry(void) {
    tarvelo_image_main();
}
