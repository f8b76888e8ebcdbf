#pragma once
// Records every sound played through the sound interface, installed the way the audio module
// installs itself. One recorder at a time; its destructor makes sound silent again.
#include "core/sound_effects.h"

#include <vector>

enum SoundPlacement { SOUND_PLAYED_LOCAL, SOUND_PLAYED_AT, SOUND_PLAYED_ATTACHED };

struct PlayedSound {
    SoundEffect effect = SOUND_COUNT;
    SoundPlacement placement = SOUND_PLAYED_LOCAL;
    int owner = -1;
    float x = 0, y = 0, z = 0;
    bool positional() const { return placement != SOUND_PLAYED_LOCAL; }
};

struct SoundRecorder {
    static inline std::vector<PlayedSound> played;
    static inline std::vector<int> volumes;

    SoundRecorder() {
        played.clear();
        volumes.clear();
        static const SoundPlayer recorder = {
            [](SoundEffect e) {
                played.push_back({e, SOUND_PLAYED_LOCAL, -1, 0, 0, 0});
            },
            [](SoundEffect e, float x, float y, float z) {
                played.push_back({e, SOUND_PLAYED_AT, -1, x, y, z});
            },
            [](SoundEffect e, int owner, float x, float y, float z) {
                played.push_back({e, SOUND_PLAYED_ATTACHED, owner, x, y, z});
            },
            [](int volume) { volumes.push_back(volume); },
        };
        sound_install(&recorder);
    }
    ~SoundRecorder() { sound_install(nullptr); }
    SoundRecorder(const SoundRecorder&) = delete;
    SoundRecorder& operator=(const SoundRecorder&) = delete;
};
