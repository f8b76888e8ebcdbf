#include "world/falling.h"

// Groups arrive with the collapse thread; until then none falls.
void falling_update(float) {}
