#pragma once
// Particles and debris.

void particle_init();
void particle_update(float dt);
