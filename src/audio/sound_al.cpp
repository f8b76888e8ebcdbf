/*
 * Plays the game's effects through OpenAL. sound_init opens a device, fills sound_table with mono
 * buffers and then installs the callbacks, through which a play call becomes one source in
 * sound_sources. sound_update moves the listener to the camera, deletes finished sources and
 * carries owned ones along with their players. sound_enabled gates the play callbacks, loading and
 * the volume; sound_shutdown undoes the set-up so that a device can be opened again.
 */
#include "audio/sound.h"

#include "audio/wav.h"
#include "core/config.h"
#include "core/folders.h"
#include "core/log.h"
#include "game/camera.h"
#include "game/game_map.h"
#include "game/player.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cmath>
#include <cstdio>

int sound_enabled = 1;
Sound sound_table[SOUND_COUNT];
LockedList<SoundSource> sound_sources(256);

namespace {

ALCdevice* device = nullptr;
ALCcontext* context = nullptr;
// Null unless the extension is present, so sound_update tests both before calling them.
LPALDEFERUPDATESSOFT defer_updates = nullptr;
LPALPROCESSUPDATESSOFT process_updates = nullptr;

bool finite3(float x, float y, float z) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

// An effect out of range gives null, which sound_create drops.
const Sound* effect_sound(SoundEffect effect) {
    return effect < SOUND_COUNT ? &sound_table[effect] : nullptr;
}

void play_local(SoundEffect effect) {
    if(sound_enabled)
        sound_create(1, effect_sound(effect), -1, 0, 0, 0);
}

void play_at(SoundEffect effect, float x, float y, float z) {
    if(sound_enabled)
        sound_create(0, effect_sound(effect), -1, x, y, z);
}

// The position is just the starting point: from the next sound_sources_update on, the source sits
// at its owner's.
void play_attached(SoundEffect effect, int owner, float x, float y, float z) {
    if(sound_enabled)
        sound_create(0, effect_sound(effect), owner, x, y, z);
}

const SoundPlayer player = {play_local, play_at, play_attached, sound_set_volume_gain};

} // namespace

bool sound_open_device() {
    device = alcOpenDevice(nullptr);
    if(!device) {
        sound_enabled = 0;
        log_warn("Could not open sound device!");
        return false;
    }
    context = alcCreateContext(device, nullptr);
    if(!context || !alcMakeContextCurrent(context)) {
        sound_enabled = 0;
        log_warn("Could not enter sound device context!");
        return false;
    }
    const char* name = alcGetString(device, ALC_DEVICE_SPECIFIER);
    log_info("Sound device: %s", name ? name : "(unnamed)");
    // Gain falls in a straight line from 1 at the reference distance to 0 at the maximum. A reach
    // of 60 blocks gives a maximum of 36 and a reference of 0.06; at 30 blocks, distance 18, the
    // gain is 1 - 17.94 / 35.94, about 0.5.
    alDistanceModel(AL_LINEAR_DISTANCE_CLAMPED);
    if(alIsExtensionPresent("AL_SOFT_deferred_updates")) {
        defer_updates = (LPALDEFERUPDATESSOFT)alGetProcAddress("alDeferUpdatesSOFT");
        process_updates = (LPALPROCESSUPDATESSOFT)alGetProcAddress("alProcessUpdatesSOFT");
    }
    // Set before the volume call, which does nothing while this is 0, as it is after
    // sound_shutdown.
    sound_enabled = 1;
    sound_set_volume_gain(settings.volume);
    return true;
}

void sound_init() {
    if(!sound_open_device())
        return;
    for(int e = 0; e < SOUND_COUNT; e++)
        sound_load(&sound_table[e], folders_art(sound_effect_file(e)).c_str(), sound_effect_reach(e));
    // Installed last, so that no play call meets a buffer that is not loaded yet.
    sound_install(&player);
}

void sound_load(Sound* sound, const char* path, float reach) {
    if(!sound_enabled)
        return;
    std::optional<WavSamples> wav = wav_read_s16(path);
    if(!wav) {
        log_fatal("Could not load sound %s", path);
        fflush(nullptr);
        _exit(1);
    }
    std::vector<int16_t> mono = wav_mix_to_mono(*wav);
    // Clears an older error, so that the check below speaks for these calls alone.
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, mono.data(), (ALsizei)(mono.size() * sizeof(int16_t)), wav->sample_rate);
    if(alGetError() != AL_NO_ERROR) {
        log_fatal("Could not load sound %s", path);
        fflush(nullptr);
        _exit(1);
    }
    sound->buffer = buffer;
    sound->reference_distance = SOUND_REFERENCE_DISTANCE;
    sound->max_distance = reach;
}

void sound_create(int local, const Sound* sound, int owner, float x, float y, float z) {
    if(!sound || (!local && !finite3(x, y, z)))
        return;
    // A slot that cannot exist follows nobody.
    if(owner < 0 || owner >= PLAYERS_MAX)
        owner = -1;
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if(alGetError() != AL_NO_ERROR)
        return;
    alSourcef(source, AL_PITCH, 1);
    alSourcef(source, AL_GAIN, 1);
    // A local source sits on the listener at distance 0, so the gain is 1 - 0 / 2048, which is
    // full.
    alSourcef(source, AL_REFERENCE_DISTANCE, local ? 0 : sound->reference_distance * SOUND_SCALE);
    alSourcef(source, AL_MAX_DISTANCE, local ? SOUND_LOCAL_MAX_DISTANCE : sound->max_distance * SOUND_SCALE);
    if(local)
        alSource3f(source, AL_POSITION, 0, 0, 0);
    else
        alSource3f(source, AL_POSITION, x * SOUND_SCALE, y * SOUND_SCALE, z * SOUND_SCALE);
    alSource3f(source, AL_VELOCITY, 0, 0, 0);
    alSourcei(source, AL_SOURCE_RELATIVE, local ? AL_TRUE : AL_FALSE);
    alSourcei(source, AL_LOOPING, AL_FALSE);
    alSourcei(source, AL_BUFFER, (ALint)sound->buffer);
    alSourcePlay(source);
    // One check covers the calls since the source was made. A source that failed is deleted here,
    // because it never enters the list that would release it.
    if(alGetError() != AL_NO_ERROR) {
        alDeleteSources(1, &source);
        return;
    }
    sound_sources.add({source, (uint8_t)(local ? 1 : 0), owner});
}

void sound_set_volume_gain(int volume) {
    if(sound_enabled)
        alListenerf(AL_GAIN, (float)volume / 10.0f);
}

void sound_listener_update() {
    const Vec3f f = camera_forward(camera);
    alListener3f(AL_POSITION, camera.x * SOUND_SCALE, camera.y * SOUND_SCALE, camera.z * SOUND_SCALE);
    alListener3f(AL_VELOCITY, camera.vx * SOUND_SCALE, camera.vy * SOUND_SCALE, camera.vz * SOUND_SCALE);
    // The camera's own up, square to the view: OpenAL takes the up vector as given, and one that
    // is not square to the view (the world's up while looking down) bends every distance it
    // computes. Looking level it is the world's up; the right-hand side is the same either way.
    const float a = camera.azimuth, b = camera.polar;
    // Forward vector first, then up. With polar at pi/2 the up vector is (0, 1, 0); at pi it is
    // (sin a, 0, cos a), horizontal and still of length 1.
    const float orientation[6] = {f.x, f.y, f.z, -std::sin(a) * std::cos(b), std::sin(b), -std::cos(a) * std::cos(b)};
    alListenerfv(AL_ORIENTATION, orientation);
}

void sound_sources_update() {
    auto guard = sound_sources.lock();
    // A removal moves the last entry into the freed place, which is then looked at in turn.
    for(size_t i = 0; i < sound_sources.count();) {
        SoundSource& s = sound_sources[i];
        // Preset to stopped, so a source whose state cannot be queried is removed too.
        ALint state = AL_STOPPED;
        alGetSourcei(s.source, AL_SOURCE_STATE, &state);
        const bool gone = s.owner >= 0 && !game_map.players[s.owner].connected;
        if(state == AL_STOPPED || gone) {
            alDeleteSources(1, &s.source);
            sound_sources.remove(i);
            continue;
        }
        if(s.owner >= 0 && !s.local) {
            const Player& p = game_map.players[s.owner];
            alSource3f(s.source, AL_POSITION, p.pos.x * SOUND_SCALE, p.pos.y * SOUND_SCALE, p.pos.z * SOUND_SCALE);
            alSource3f(s.source, AL_VELOCITY, p.velocity.x * SOUND_SCALE, p.velocity.y * SOUND_SCALE,
                       p.velocity.z * SOUND_SCALE);
        }
        i++;
    }
}

void sound_update() {
    // The listener and every moved source change together, in one step of the mixer.
    if(defer_updates)
        defer_updates();
    sound_listener_update();
    sound_sources_update();
    if(process_updates)
        process_updates();
}

void sound_shutdown() {
    // Uninstalled first, so that no new sound starts through the module while it is taken down.
    sound_install(nullptr);
    {
        auto guard = sound_sources.lock();
        for(size_t i = 0; i < sound_sources.count(); i++)
            alDeleteSources(1, &sound_sources[i].source);
        sound_sources.clear();
    }
    // After the sources, because OpenAL refuses to delete a buffer that a source still uses.
    for(Sound& s : sound_table) {
        if(s.buffer)
            alDeleteBuffers(1, &s.buffer);
        s = Sound{};
    }
    // A context must not be current when it is destroyed, and the device closes after its context
    // is gone.
    alcMakeContextCurrent(nullptr);
    if(context)
        alcDestroyContext(context);
    if(device)
        alcCloseDevice(device);
    context = nullptr;
    device = nullptr;
    defer_updates = nullptr;
    process_updates = nullptr;
    sound_enabled = 0;
}
