#pragma once
// The game's 40 effects, synthesised: one recipe per SoundEffect.
#include "core/sound_effects.h"
#include "synth.h"

// The finished effect (peak-normalised, faded) as float samples at SYNTH_RATE.
Signal soundgen_effect(SoundEffect effect);
