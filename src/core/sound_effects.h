#pragma once
// The game's 40 sound effects by name, and the one way every module plays them.
//
// The audio module installs its player once it has a device (sound_install); until then, and
// for good when no device opened, every call here is silent. World, game and net call these
// functions without seeing the audio library. Positions are in game axes (x, z horizontal, y up).
#include <cstdint>

// In the order the audio module loads them.
enum SoundEffect : uint8_t {
    SOUND_FOOTSTEP1,
    SOUND_FOOTSTEP2,
    SOUND_FOOTSTEP3,
    SOUND_FOOTSTEP4,
    SOUND_WADE1,
    SOUND_WADE2,
    SOUND_WADE3,
    SOUND_WADE4,
    SOUND_JUMP,
    SOUND_LAND,
    SOUND_WATERJUMP,
    SOUND_WATERLAND,
    SOUND_EXPLODE,
    SOUND_WATEREXPLODE,
    SOUND_GRENADEBOUNCE,
    SOUND_PIN,
    SOUND_FALLHURT,
    SOUND_PICKUP,
    SOUND_HORN,
    SOUND_SEMISHOOT,
    SOUND_SEMIRELOAD,
    SOUND_SMGSHOOT,
    SOUND_SMGRELOAD,
    SOUND_SHOTGUNSHOOT,
    SOUND_SHOTGUNRELOAD,
    SOUND_COCK,
    SOUND_HITGROUND,
    SOUND_HITPLAYER,
    SOUND_BUILD,
    SOUND_WOOSH,
    SOUND_WHACK,
    SOUND_DEATH,
    SOUND_BEEP1,
    SOUND_BEEP2,
    SOUND_SWITCH,
    SOUND_EMPTY,
    SOUND_INTRO,
    SOUND_DEBRIS,
    SOUND_BOUNCE,
    SOUND_IMPACT,
    SOUND_COUNT,
};

// "wav/footstep1.wav" and so on; null outside the table.
[[nodiscard]] const char* sound_effect_file(int effect);
// Distance in blocks from which the effect is silent; 0 outside the table.
[[nodiscard]] float sound_effect_reach(int effect);

// What the audio module provides. A null entry is silent.
struct SoundPlayer {
    // Non-positional, at full gain wherever the listener is.
    void (*play_local)(SoundEffect effect) = nullptr;
    // At a fixed point of the world.
    void (*play_at)(SoundEffect effect, float x, float y, float z) = nullptr;
    // Starting at (x, y, z) and following player slot `owner` while it stays connected.
    void (*play_attached)(SoundEffect effect, int owner, float x, float y, float z) = nullptr;
    // The volume setting changed (0 to 10).
    void (*set_volume)(int volume) = nullptr;
};

// Installs `player` (kept by pointer; it must outlive its use); null makes every call silent again.
void sound_install(const SoundPlayer* player);

// Effects outside the table are ignored.
void sound_play_local(SoundEffect effect);
void sound_play_at(SoundEffect effect, float x, float y, float z);
void sound_play_attached(SoundEffect effect, int owner, float x, float y, float z);
void sound_set_volume(int volume);
