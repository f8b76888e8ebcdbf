#include "audio/sound.h"

int sound_enabled = 1;

// The device and the effects arrive with the sounds.
void sound_init() {}
void sound_update() {}
