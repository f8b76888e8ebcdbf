// What reaches the speakers, recorded by OpenAL's wave driver: panning, distance, volume.
#include "audio/al_fixture.h"
#include "audio/wav.h"
#include "core/config.h"

#include <cmath>
#include <functional>
#include <memory>

namespace {

const std::string& recording_path() {
    static const ScratchDir dir;
    static const std::string path = dir / "speakers.wav";
    return path;
}

bool use_wave_driver() {
    return openal_driver("wave", wave_conf(recording_path()));
}

// The square root of each channel's whole energy, so that the silence before and after a sound,
// which differs between recordings, does not count.
struct Loudness {
    double left = 0, right = 0;
    int peak = 0;
    size_t frames = 0;
};

// Starts the sound module, lets `play` start sounds, waits until they have ended and returns the
// loudness of each channel of what was recorded.
Loudness record(const std::function<void()>& play) {
    {
        auto session = std::make_unique<SoundSession>();
        camera.x = 256, camera.y = 40, camera.z = 256;
        camera.azimuth = 0, camera.polar = (float)(M_PI / 2); // looking along +z; right is -x
        play();
        REQUIRE(play_out(5.0));
        // What was mixed last still has to reach the file.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    std::optional<WavSamples> wav = wav_read_s16(recording_path().c_str());
    REQUIRE(wav);
    REQUIRE(wav->channels == 2);
    Loudness l;
    l.frames = wav->frames();
    double sl = 0, sr = 0;
    for(size_t f = 0; f < l.frames; f++) {
        const int a = wav->samples[2 * f], b = wav->samples[2 * f + 1];
        sl += (double)a * a;
        sr += (double)b * b;
        l.peak = std::max({l.peak, std::abs(a), std::abs(b)});
    }
    l.left = std::sqrt(sl);
    l.right = std::sqrt(sr);
    return l;
}

} // namespace

TEST_CASE("a sound to the listener's right is louder on the right, and to the left on the left") {
    if(!use_wave_driver())
        return;
    Loudness right = record([] { sound_play_at(SOUND_BEEP1, 252, 40, 256); });
    CHECK(right.frames > 44100 / 4);
    CHECK(right.right > 1e5);
    CHECK(right.right > 3 * right.left);
    Loudness left = record([] { sound_play_at(SOUND_BEEP1, 260, 40, 256); });
    CHECK(left.left > 3 * left.right);
    // Straight ahead: the same on both sides.
    Loudness ahead = record([] { sound_play_at(SOUND_BEEP1, 256, 40, 262); });
    CHECK(ahead.left == doctest::Approx(ahead.right).epsilon(0.05));
}

TEST_CASE("a far sound is quieter than a near one, and a local one is the same wherever the camera is") {
    if(!use_wave_driver())
        return;
    Loudness near = record([] { sound_play_at(SOUND_JUMP, 256, 40, 258); });
    Loudness far = record([] { sound_play_at(SOUND_JUMP, 256, 40, 280); });
    Loudness beyond = record([] { sound_play_at(SOUND_JUMP, 256, 40, 300); }); // past its reach of 32
    const double n = near.left + near.right, f = far.left + far.right;
    CHECK(f > 0);
    // Linear fall-off over the reach: 2 blocks away about 0.94, 24 blocks away about 0.25.
    CHECK(n > 2.5 * f);
    CHECK(beyond.peak == 0);

    Loudness here = record([] { sound_play_local(SOUND_BEEP2); });
    Loudness there = record([] {
        camera.x = 10, camera.z = 500;
        sound_update();
        sound_play_local(SOUND_BEEP2);
    });
    CHECK(here.left > 1e5);
    CHECK(here.left == doctest::Approx(there.left).epsilon(0.03));
    CHECK(here.right == doctest::Approx(there.right).epsilon(0.03));
}

TEST_CASE("at volume 0 nothing is heard") {
    if(!use_wave_driver())
        return;
    Loudness loud = record([] { sound_play_local(SOUND_BEEP2); });
    CHECK(loud.peak > 1000);
    Loudness half = record([] {
        sound_set_volume(5);
        sound_play_local(SOUND_BEEP2);
    });
    CHECK(half.left == doctest::Approx(loud.left / 2).epsilon(0.05));
    Loudness silent = record([] {
        sound_set_volume(0);
        sound_play_local(SOUND_BEEP2);
        sound_play_at(SOUND_JUMP, 256, 40, 257);
        sound_play_attached(SOUND_SWITCH, -1, 255, 40, 256);
    });
    CHECK(silent.frames > 0);
    CHECK(silent.peak == 0);
    settings.volume = 10;
}

TEST_CASE("a sound straight ahead is as loud looking down or up as looking level") {
    if(!use_wave_driver())
        return;
    // 28 blocks along the view, near the end of the build sound's reach of 32.
    auto ahead = [](float polar) {
        return record([polar] {
            camera.x = 256, camera.y = 40, camera.z = 256;
            camera.azimuth = 0.7f;
            camera.polar = polar;
            sound_update();
            const Vec3f f = camera_forward(camera);
            sound_play_at(SOUND_BUILD, camera.x + 28 * f.x, camera.y + 28 * f.y, camera.z + 28 * f.z);
        });
    };
    const Loudness level = ahead((float)(M_PI / 2));
    CHECK(level.left > 1e3);
    for(float polar : {3.1f, 2.5f, 0.9f, 0.05f}) {
        CAPTURE(polar);
        const Loudness tilted = ahead(polar);
        CHECK(tilted.left == doctest::Approx(level.left).epsilon(0.03));
        CHECK(tilted.right == doctest::Approx(level.right).epsilon(0.03));
    }
}
