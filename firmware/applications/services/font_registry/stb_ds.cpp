// The stb_ds hash map's implementation, on the runtime heap: the image's
// realloc and free are the runtime's (the image's C library names).
#include <stdlib.h>

#define STB_DS_IMPLEMENTATION
#include <stb/stb_ds.h>
