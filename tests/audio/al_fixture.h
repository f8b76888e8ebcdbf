#pragma once
// Opens the sound module on one of OpenAL Soft's drivers that need no sound card: "null" (plays
// into nothing, in real time) or "wave" (records what it plays into a WAV file).
//
// OpenAL reads its driver choice once per process. ctest runs every test case in its own process;
// a case that finds another driver already chosen (the whole binary run at once) says so and
// passes without checking.
#include "audio/sound.h"
#include "audio/wav_fixture.h"
#include "game/camera.h"
#include "game/game_map.h"
#include "game/player.h"

#include <AL/al.h>

#include <doctest/doctest.h>

#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>

inline bool openal_driver(const std::string& driver, const std::string& conf_text = "") {
    static std::string chosen;
    const std::string key = driver + "\n" + conf_text;
    if(!chosen.empty()) {
        if(chosen != key)
            MESSAGE("OpenAL already runs another driver in this process; run this case alone");
        return chosen == key;
    }
    chosen = key;
    setenv("ALSOFT_DRIVERS", driver.c_str(), 1);
    if(!conf_text.empty()) {
        static const ScratchDir dir;
        static std::string conf = dir / "alsoft.conf";
        write_file(conf, Bytes(conf_text.begin(), conf_text.end()));
        setenv("ALSOFT_CONF", conf.c_str(), 1);
    }
    return true;
}

// Up to 512 sources, so that the list must grow past its first 256 and OpenAL still refuses some.
inline const char* NULL_CONF = "[general]\nsources = 512\n";

inline std::string wave_conf(const std::string& recording) {
    return "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\nhrtf = false\ndither = false\n"
           "sources = 512\n[wave]\nfile = " + recording + "\n";
}

// The real start-up in the runtime folder: device, the 40 generated effects, installation.
struct SoundSession {
    char old_dir[4096] = {};
    SoundSession() {
        REQUIRE(getcwd(old_dir, sizeof(old_dir)));
        REQUIRE(chdir(GM_RUN_DIR) == 0);
        sound_init();
        REQUIRE(sound_enabled);
        for(Player& p : game_map.players)
            p = Player{};
        camera = Camera{};
    }
    ~SoundSession() {
        sound_shutdown();
        if(chdir(old_dir) != 0)
            MESSAGE("could not return to the test folder");
    }
};

inline Vec3f source_vec(ALuint source, ALenum param) {
    Vec3f v;
    alGetSource3f(source, param, &v.x, &v.y, &v.z);
    return v;
}

inline float source_float(ALuint source, ALenum param) {
    float f = -1;
    alGetSourcef(source, param, &f);
    return f;
}

inline int source_int(ALuint source, ALenum param) {
    ALint i = -1;
    alGetSourcei(source, param, &i);
    return i;
}

inline size_t live_sources() {
    auto guard = sound_sources.lock();
    return sound_sources.count();
}

inline SoundSource last_source() {
    auto guard = sound_sources.lock();
    REQUIRE(sound_sources.count() > 0);
    return sound_sources[sound_sources.count() - 1];
}

// Runs the frame loop's sound step until every source has finished (or the time is up).
inline bool play_out(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while(std::chrono::steady_clock::now() < end) {
        sound_update();
        if(live_sources() == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
