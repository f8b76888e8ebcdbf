#include "render/font.h"

// The fonts arrive with the art; until then there is nothing to load or to clear.
void font_init() {}
void font_cache_clear() {}
