#include "game/particle.h"

// Particles arrive with the block debris; the list starts empty.
void particle_init() {}
void particle_update(float) {}
