#include "game/weapon.h"

// Weapons, tracers and grenades arrive with shooting; their lists start empty.
void tracer_init() {}
void grenade_init() {}
void weapon_init_local() {}
void tracer_update(float) {}
void grenade_update_all() {}
