#pragma once
// Positional sound on OpenAL: the device, the 40 effects as buffers, one source per playing sound.
//
// Other modules play effects through core/sound_effects.h; sound_init installs this module there
// once a device is open, so without one the game stays silent. Everything handed to OpenAL
// (positions, velocities, distances) is the world value in blocks times SOUND_SCALE.
#include "core/list.h"
#include "core/sound_effects.h"

#include <cstdint>

constexpr float SOUND_SCALE = 0.6f;
// Full gain up to this distance (blocks) from the listener.
constexpr float SOUND_REFERENCE_DISTANCE = 0.1f;
// A local sound's maximum distance as OpenAL sees it.
constexpr float SOUND_LOCAL_MAX_DISTANCE = 2048.0f;

// Cleared when no audio device or context could be opened; gates every sound call.
extern int sound_enabled;

struct Sound {
    uint32_t buffer = 0; // mono, signed 16-bit
    float reference_distance = 0;
    float max_distance = 0; // the reach in blocks: silent from here on
};

struct SoundSource {
    uint32_t source = 0;
    uint8_t local = 0; // relative to the listener, at its position
    int owner = -1;    // the player slot the sound follows; -1 for none
};

// Indexed by SoundEffect, loaded in that order.
extern Sound sound_table[SOUND_COUNT];
// Every sound that has started and not yet been found finished.
extern LockedList<SoundSource> sound_sources;

// Start-up: opens the device, loads the 40 effects from "wav/" and installs this module as the
// game's sound player. Without a device or context: a warning, sound_enabled = 0, silence.
void sound_init();
// The device part of sound_init (source list, device, context, distance model, listener gain);
// returns sound_enabled.
bool sound_open_device();
// Loads one effect; a file that cannot be read while sound is on ends the program.
void sound_load(Sound* sound, const char* path, float reach);
// Starts a sound (callers test sound_enabled): `local` plays it at the listener, otherwise at
// (x, y, z) in world axes; `owner` is the player slot it follows, -1 for none. A source that cannot
// be made is dropped silently.
void sound_create(int local, const Sound* sound, int owner, float x, float y, float z);
// Listener gain = volume / 10, while sound is on.
void sound_set_volume_gain(int volume);
// Listener at the camera: position, velocity and orientation.
void sound_listener_update();
// Collects finished sources, cuts sounds whose owner left and moves the others with their owner.
void sound_sources_update();
// The frame loop's call: the listener, then the sources.
void sound_update();

// Releases every source, buffer, the context and the device and uninstalls the module: at exit,
// so that OpenAL does not complain of a device left open, and in tests that reopen the device.
void sound_shutdown();
