// Sound: the per-frame source walk with many live sources, and start-up's loading of the 40
// effects (decoding alone, and the whole start-up with its device). Runs on OpenAL's null driver,
// which mixes in real time like a sound card but needs none.
#ifdef GM_BENCH_CLIENT
#include "audio/sound.h"
#include "audio/wav.h"
#include "game/camera.h"
#include "game/game_map.h"
#include "game/player.h"

#include <AL/al.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// OpenAL reads its driver once per process: the null driver, with room for 1024 sources.
void use_null_driver() {
    static bool done = [] {
        static char conf[] = "/tmp/gm-bench-alsoft-XXXXXX";
        int fd = mkstemp(conf);
        if(fd >= 0) {
            const char text[] = "[general]\nsources = 1024\n";
            if(write(fd, text, sizeof(text) - 1) < 0)
                perror("bench_sound");
            close(fd);
            setenv("ALSOFT_CONF", conf, 1);
        }
        setenv("ALSOFT_DRIVERS", "null", 1);
        return true;
    }();
    (void)done;
}

// Runs the start-up in the runtime folder; false (and the benchmark skipped) when it cannot.
bool in_run_dir() {
    return chdir(GM_BENCH_RUN_DIR) == 0 && access("wav/footstep1.wav", R_OK) == 0;
}

// Sources that outlive the benchmark: a minute of silence as their buffer.
Sound long_silence() {
    Sound s;
    std::vector<int16_t> zeros(44100 * 60, 0);
    alGenBuffers(1, &s.buffer);
    alBufferData(s.buffer, AL_FORMAT_MONO16, zeros.data(), (ALsizei)(zeros.size() * 2), 44100);
    s.reference_distance = SOUND_REFERENCE_DISTANCE;
    s.max_distance = 53;
    return s;
}

// range(0) live sources; range(1) of every 4 follow a moving player (0 none, 4 all).
void BM_SoundSourcesUpdate(benchmark::State& state) {
    use_null_driver();
    if(!sound_open_device()) {
        state.SkipWithError("no OpenAL device");
        return;
    }
    const int count = (int)state.range(0), attached_of_4 = (int)state.range(1);
    Sound s = long_silence();
    for(int i = 0; i < PLAYERS_MAX; i++) {
        game_map.players[i].connected = 1;
        game_map.players[i].pos = {(float)(i * 2 % 512), 40, (float)(i * 7 % 512)};
        game_map.players[i].velocity = {0.2f, 0, 0.1f};
    }
    for(int i = 0; i < count; i++) {
        const int owner = (i % 4) < attached_of_4 ? i % PLAYERS_MAX : -1;
        sound_create(0, &s, owner, (float)(i % 512), 40, (float)(i / 2 % 512));
    }
    camera.x = camera.z = 256;
    size_t live = 0;
    for(auto _ : state) {
        for(int i = 0; i < PLAYERS_MAX; i++)
            game_map.players[i].pos.x += 0.01f;
        sound_update();
        auto guard = sound_sources.lock();
        live = sound_sources.count();
    }
    state.counters["live"] = (double)live;
    sound_shutdown();
    alDeleteBuffers(1, &s.buffer);
    for(Player& p : game_map.players)
        p = Player{};
}
BENCHMARK(BM_SoundSourcesUpdate)->Args({256, 0})->Args({256, 2})->Args({256, 4})->Args({64, 4})->Unit(benchmark::kMicrosecond);

// Decoding the 40 generated effects from their files, without OpenAL.
void BM_SoundDecodeAll(benchmark::State& state) {
    if(!in_run_dir()) {
        state.SkipWithError("no generated sounds in " GM_BENCH_RUN_DIR);
        return;
    }
    size_t samples = 0;
    for(auto _ : state) {
        samples = 0;
        for(int e = 0; e < SOUND_COUNT; e++) {
            std::optional<WavSamples> wav = wav_read_s16(sound_effect_file(e));
            samples += wav ? wav->samples.size() : 0;
            benchmark::DoNotOptimize(wav);
        }
    }
    state.counters["samples"] = (double)samples;
}
BENCHMARK(BM_SoundDecodeAll)->Unit(benchmark::kMillisecond);

// The whole sound start-up: device, context, the 40 effects into buffers (and closing again).
void BM_SoundInit(benchmark::State& state) {
    use_null_driver();
    if(!in_run_dir()) {
        state.SkipWithError("no generated sounds in " GM_BENCH_RUN_DIR);
        return;
    }
    for(auto _ : state) {
        sound_init();
        if(!sound_enabled) {
            state.SkipWithError("no OpenAL device");
            return;
        }
        state.PauseTiming();
        sound_shutdown();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SoundInit)->Unit(benchmark::kMillisecond);

} // namespace
#endif
