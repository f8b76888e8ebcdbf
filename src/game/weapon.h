#pragma once
// Weapons, tracers and grenades.

void tracer_init();
void grenade_init();
void weapon_init_local();
void tracer_update(float dt);
void grenade_update_all();
