// The synthesised effects: every file the game loads, well-formed, deterministic and distinct.
#include "sounds.h"

#include "audio/wav.h"
#include "audio/wav_fixture.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstring>

TEST_CASE("every effect is a clean mono 16-bit 44.1 kHz sound, the same on every run") {
    std::vector<std::vector<int16_t>> all;
    for(int e = 0; e < SOUND_COUNT; e++) {
        CAPTURE(e);
        const Signal s = soundgen_effect((SoundEffect)e);
        // Mono, so the sample count divided by the rate is the length in seconds.
        const double seconds = (double)s.size() / SYNTH_RATE;
        CHECK(seconds > 0.1);
        CHECK(seconds < 3.0);
        float peak = 0;
        for(float v : s)
            peak = std::max(peak, std::fabs(v));
        CHECK(peak > 0.3f);
        // Staying below full scale leaves headroom, so the peak is not clipped in the 16-bit
        // conversion.
        CHECK(peak < 0.995f);
        // No click where a buffer starts or stops.
        CHECK(std::fabs(s.front()) < 0.02f);
        CHECK(std::fabs(s.back()) < 0.001f);

        const std::vector<int16_t> pcm = to_pcm16(s);
        // A second synthesis must match sample for sample, which state kept between calls or
        // unseeded randomness would break.
        CHECK(to_pcm16(soundgen_effect((SoundEffect)e)) == pcm);
        // The list holds the effects already done, so each pair is compared once.
        for(size_t other = 0; other < all.size(); other++) {
            CAPTURE(other);
            CHECK(all[other] != pcm);
        }
        all.push_back(pcm);

        // The generator's file, as the reader sees it.
        const Bytes file = wav_file_bytes(pcm);
        auto wav = wav_decode_s16(file.data(), file.size());
        REQUIRE(wav);
        CHECK(wav->channels == 1);
        CHECK(wav->sample_rate == 44100);
        CHECK(wav->samples == pcm);
    }
}

TEST_CASE("the runtime folder holds what the generator makes") {
    for(int e = 0; e < SOUND_COUNT; e++) {
        const std::string path = std::string(GM_RUN_DIR) + "/" + sound_effect_file(e);
        CAPTURE(path);
        // read_file gives no bytes for a file it cannot open, so an absent effect fails as a
        // mismatch, as does one left over from before a change to the synthesis.
        CHECK(read_file(path) == wav_file_bytes(to_pcm16(soundgen_effect((SoundEffect)e))));
    }
}
