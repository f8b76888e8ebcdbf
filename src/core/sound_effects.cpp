/*
 * Maps effect numbers to a file and a reach, and forwards play requests to whichever player is
 * installed. Requests pass through one shared pointer, so with no player, or with a null entry for
 * that call, they do nothing.
 */
#include "core/sound_effects.h"

namespace {

struct EffectInfo {
    const char* file;
    float reach;
};

// Indexed directly by SoundEffect, so the rows must stay in enum order: SOUND_EXPLODE is 12 and
// finds the thirteenth row, with reach 53. An effect added to the enum without a row here would
// get a null file and reach 0.
const EffectInfo EFFECTS[SOUND_COUNT] = {
    {"wav/footstep1.wav", 32},    {"wav/footstep2.wav", 32},     {"wav/footstep3.wav", 32},
    {"wav/footstep4.wav", 32},    {"wav/wade1.wav", 32},         {"wav/wade2.wav", 32},
    {"wav/wade3.wav", 32},        {"wav/wade4.wav", 32},         {"wav/jump.wav", 32},
    {"wav/land.wav", 32},         {"wav/waterjump.wav", 32},     {"wav/waterland.wav", 32},
    {"wav/explode.wav", 53},      {"wav/waterexplode.wav", 53},  {"wav/grenadebounce.wav", 48},
    {"wav/pin.wav", 48},          {"wav/fallhurt.wav", 32},      {"wav/pickup.wav", 1024},
    {"wav/horn.wav", 1024},       {"wav/semishoot.wav", 96},     {"wav/semireload.wav", 16},
    {"wav/smgshoot.wav", 96},     {"wav/smgreload.wav", 16},     {"wav/shotgunshoot.wav", 96},
    {"wav/shotgunreload.wav", 16}, {"wav/cock.wav", 16},         {"wav/hitground.wav", 32},
    {"wav/hitplayer.wav", 32},    {"wav/build.wav", 32},         {"wav/woosh.wav", 32},
    {"wav/whack.wav", 32},        {"wav/death.wav", 24},         {"wav/beep1.wav", 1024},
    {"wav/beep2.wav", 1024},      {"wav/switch.wav", 1024},      {"wav/empty.wav", 1024},
    {"wav/intro.wav", 1024},      {"wav/debris.wav", 53},        {"wav/bounce.wav", 32},
    {"wav/impact.wav", 53},
};

// Borrowed, not owned: replacing the player frees nothing.
const SoundPlayer* installed = nullptr;

// Guards the table lookups and also the play calls, since a SoundEffect can hold values outside
// its named ones, SOUND_COUNT included.
bool known(int effect) {
    return effect >= 0 && effect < SOUND_COUNT;
}

} // namespace

const char* sound_effect_file(int effect) {
    return known(effect) ? EFFECTS[effect].file : nullptr;
}

float sound_effect_reach(int effect) {
    return known(effect) ? EFFECTS[effect].reach : 0;
}

void sound_install(const SoundPlayer* player) {
    installed = player;
}

// The player and its entry are checked on each call, so installing or removing one takes effect
// with the next sound.
void sound_play_local(SoundEffect effect) {
    if(installed && installed->play_local && known(effect))
        installed->play_local(effect);
}

void sound_play_at(SoundEffect effect, float x, float y, float z) {
    if(installed && installed->play_at && known(effect))
        installed->play_at(effect, x, y, z);
}

void sound_play_attached(SoundEffect effect, int owner, float x, float y, float z) {
    if(installed && installed->play_attached && known(effect))
        installed->play_attached(effect, owner, x, y, z);
}

void sound_set_volume(int volume) {
    // The number is passed on as given; no range is enforced here.
    if(installed && installed->set_volume)
        installed->set_volume(volume);
}
