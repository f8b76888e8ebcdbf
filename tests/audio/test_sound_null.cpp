// The sound module on OpenAL's null driver: what every play hands to OpenAL, the per-frame walk,
// the listener, and what happens without a device.
#include "audio/al_fixture.h"
#include "core/config.h"
#include "game/game_map.h"
#include "support/log_capture.h"

#include <cmath>
#include <sys/wait.h>

namespace {

// Approx allows a small relative error with a floor near zero, so 0.6 * 31 held as a float still
// matches 18.6, and an expected 0 accepts tiny rounding noise.
void check_vec(Vec3f got, float x, float y, float z) {
    CHECK(got.x == doctest::Approx(x));
    CHECK(got.y == doctest::Approx(y));
    CHECK(got.z == doctest::Approx(z));
}

} // namespace

TEST_CASE("a sound at a point: position, reach and reference distance as OpenAL sees them") {
    if(!openal_driver("null", NULL_CONF))
        return;
    SoundSession session;
    for(int e = 0; e < SOUND_COUNT; e++) {
        CAPTURE(e);
        sound_play_at((SoundEffect)e, 10, 20, 30);
        const SoundSource s = last_source();
        CHECK(s.local == 0);
        CHECK(s.owner == -1);
        // OpenAL gets block coordinates times 0.6, so 10, 20, 30 becomes 6, 12, 18.
        check_vec(source_vec(s.source, AL_POSITION), 6, 12, 18);
        check_vec(source_vec(s.source, AL_VELOCITY), 0, 0, 0);
        // Distances are scaled like positions: the reference distance of 0.1 blocks becomes 0.06.
        // If only one of the two were scaled, the fall-off would no longer match the reach in
        // blocks.
        CHECK(source_float(s.source, AL_REFERENCE_DISTANCE) == doctest::Approx(0.06));
        CHECK(source_float(s.source, AL_MAX_DISTANCE) == doctest::Approx(sound_effect_reach(e) * 0.6));
        CHECK(source_int(s.source, AL_SOURCE_RELATIVE) == AL_FALSE);
        CHECK(source_int(s.source, AL_LOOPING) == AL_FALSE);
        CHECK(source_int(s.source, AL_BUFFER) == (int)sound_table[e].buffer);
        CHECK(source_float(s.source, AL_GAIN) == 1.0f);
        CHECK(source_float(s.source, AL_PITCH) == 1.0f);
    }
    // The loop never calls an update, so each play still holds its own source here, even if its
    // sound has already run out.
    CHECK(live_sources() == SOUND_COUNT);
    // The reaches in blocks, a few of the table's.
    CHECK(sound_table[SOUND_FOOTSTEP1].max_distance == 32);
    CHECK(sound_table[SOUND_EXPLODE].max_distance == 53);
    CHECK(sound_table[SOUND_PIN].max_distance == 48);
    CHECK(sound_table[SOUND_SHOTGUNSHOOT].max_distance == 96);
    CHECK(sound_table[SOUND_COCK].max_distance == 16);
    CHECK(sound_table[SOUND_DEATH].max_distance == 24);
    CHECK(sound_table[SOUND_INTRO].max_distance == 1024);
    CHECK(sound_table[SOUND_JUMP].reference_distance == doctest::Approx(0.1));
}

TEST_CASE("a local sound sits at the listener, relative, with the far maximum") {
    if(!openal_driver("null", NULL_CONF))
        return;
    SoundSession session;
    camera.x = 300, camera.y = 50, camera.z = 100;
    // The listener now stands far from the origin, at 180, 30, 60 in OpenAL units. A local sound
    // that was placed in the world instead of relative to the listener would show up in the checks
    // below.
    sound_update();
    sound_play_local(SOUND_PICKUP);
    const SoundSource s = last_source();
    CHECK(s.local == 1);
    CHECK(s.owner == -1);
    CHECK(source_int(s.source, AL_SOURCE_RELATIVE) == AL_TRUE);
    check_vec(source_vec(s.source, AL_POSITION), 0, 0, 0);
    CHECK(source_float(s.source, AL_REFERENCE_DISTANCE) == 0);
    CHECK(source_float(s.source, AL_MAX_DISTANCE) == 2048);
    CHECK(source_int(s.source, AL_SOURCE_STATE) == AL_PLAYING);
}

TEST_CASE("an attached sound follows its owner and is cut when the owner leaves") {
    if(!openal_driver("null", NULL_CONF))
        return;
    SoundSession session;
    Player& p = game_map.players[5];
    p.connected = 1;
    p.pos = {100, 30, 200};
    sound_play_attached(SOUND_SEMIRELOAD, 5, p.pos.x, p.pos.y, p.pos.z);
    // A sound with no owner nearby, which the walk leaves where it is.
    sound_play_at(SOUND_HORN, 1, 2, 3);
    // The attached sound was started first, so it is entry 0, while last_source() would return the
    // horn. The entry is copied out while the guard is held, and the copy stays usable after the
    // list changes.
    const SoundSource s = [] {
        auto guard = sound_sources.lock();
        return sound_sources[0];
    }();
    CHECK(s.owner == 5);
    check_vec(source_vec(s.source, AL_POSITION), 60, 18, 120);

    p.pos = {110, 31, 190};
    p.velocity = {0.5f, -1, 2};
    sound_sources_update();
    // The walk reads the player's new position and scales it: 110, 31, 190 becomes 66, 18.6, 114.
    // Velocity takes the same factor, so 0.5 becomes 0.3.
    check_vec(source_vec(s.source, AL_POSITION), 66, 18.6f, 114);
    check_vec(source_vec(s.source, AL_VELOCITY), 0.3f, -0.6f, 1.2f);
    // The horn has no owner, so it keeps the point it was started at: 1, 2, 3 times 0.6.
    check_vec(source_vec(last_source().source, AL_POSITION), 0.6f, 1.2f, 1.8f);

    p.connected = 0;
    sound_sources_update();
    CHECK(live_sources() == 1);
    // The local copy still holds the old source name, which lets the test prove that the source
    // itself was deleted and not just its list entry.
    CHECK(alIsSource(s.source) == AL_FALSE);
    CHECK(last_source().owner == -1);
}

TEST_CASE("a local sound with an owner stays at the listener and still ends with its owner") {
    if(!openal_driver("null", NULL_CONF))
        return;
    SoundSession session;
    game_map.players[9].connected = 1;
    game_map.players[9].pos = {50, 50, 50};
    // sound_create is called directly because sound_play_local leaves the owner at -1. The first
    // argument marks the sound as local, and the 9 ties it to a player.
    sound_create(1, &sound_table[SOUND_SWITCH], 9, 0, 0, 0);
    const SoundSource s = last_source();
    sound_sources_update();
    // Had the walk copied the owner's position, the source would stand at 30, 30, 30. For a
    // relative source that is an offset from the listener, so it has to stay at zero.
    check_vec(source_vec(s.source, AL_POSITION), 0, 0, 0);
    CHECK(live_sources() == 1);
    game_map.players[9].connected = 0;
    sound_sources_update();
    CHECK(live_sources() == 0);
}

TEST_CASE("an owner outside the player slots follows nobody") {
    if(!openal_driver("null", NULL_CONF))
        return;
    SoundSession session;
    // The values sit on both sides of the valid range, from just outside it to the largest int, so
    // a check of only one bound would fail here.
    for(int owner : {-2, 256, 1000, -1000000, 2147483647}) {
        CAPTURE(owner);
        sound_play_attached(SOUND_WOOSH, owner, 4, 5, 6);
        // Such an owner is stored as -1, the same mark a sound at a point carries. That is why the
        // walk below keeps all five sounds although no such player is connected.
        CHECK(last_source().owner == -1);
    }
    sound_sources_update();
    CHECK(live_sources() == 5);
}

TEST_CASE("a point that is not a number is not played") {
    if(!openal_driver("null", NULL_CONF))
        return;
    SoundSession session;
    const float nan = std::nanf(""), inf = INFINITY;
    sound_play_at(SOUND_BUILD, nan, 1, 1);
    sound_play_at(SOUND_BUILD, 1, inf, 1);
    // One bad coordinate of the three is enough, whichever axis it is on, and the attached play
    // applies the same rule as the play at a point.
    sound_play_attached(SOUND_BUILD, 3, 1, 1, -inf);
    CHECK(live_sources() == 0);
    // A local play takes no point, so it still starts after the refusals.
    sound_play_local(SOUND_BUILD);
    CHECK(live_sources() == 1);
}

TEST_CASE("finished sounds are collected, sounds out of reach still hold a source until they end") {
    if(!openal_driver("null", NULL_CONF))
        return;
    SoundSession session;
    camera.x = camera.y = camera.z = 0;
    sound_update();
    sound_play_local(SOUND_BEEP2);
    sound_play_at(SOUND_EMPTY, 5000, 0, 0); // far beyond its reach
    // The source name is copied now, under the lock, because the entry may be gone by the time the
    // name is checked.
    const ALuint beep = [] {
        auto guard = sound_sources.lock();
        return sound_sources[0].source;
    }();
    sound_update();
    // An update right after the start collects neither sound. Being 5000 blocks away does not
    // count as finished.
    CHECK(live_sources() == 2);
    CHECK(play_out(3.0));
    CHECK(alIsSource(beep) == AL_FALSE);
}

TEST_CASE("more sounds than the first 256 places, and more than OpenAL gives, at once") {
    if(!openal_driver("null", NULL_CONF))
        return;
    SoundSession session;
    // The list starts with 256 places, so the 600 plays below also force it to grow while sounds
    // are playing.
    CHECK(sound_sources.capacity() == 256);
    for(int i = 0; i < 600; i++)
        sound_play_at(SOUND_HORN, (float)i, 0, 0);
    const size_t live = live_sources();
    // The driver was given 512; the rest are dropped without a word.
    CHECK(live > 256);
    CHECK(live <= 512);
    // OpenAL keeps an error until it is read. A clean state here means no refused source left one
    // behind for a later call to pick up.
    CHECK(alGetError() == AL_NO_ERROR);
    {
        auto guard = sound_sources.lock();
        for(size_t i = 0; i < sound_sources.count(); i++)
            CHECK(alIsSource(sound_sources[i].source));
    }
    sound_sources_update();
    // No sound here has an owner that could leave, and walking the full list must not drop
    // entries.
    CHECK(live_sources() == live);
    // Once some end, new ones get sources again.
    game_map.players[0].connected = 0;
    {
        auto guard = sound_sources.lock();
        // Giving ten entries to player 0, who is marked as not connected, makes the next walk end
        // them at once, with no wait for the sounds to play out.
        for(size_t i = 0; i < 10; i++)
            sound_sources[i].owner = 0;
    }
    sound_sources_update();
    CHECK(live_sources() == live - 10);
    for(int i = 0; i < 10; i++)
        sound_play_local(SOUND_BEEP1);
    // Ten new plays bring the count back to exactly the earlier maximum, so the freed sources
    // really went back to the driver.
    CHECK(live_sources() == live);
}

TEST_CASE("the listener stands at the camera, and the volume is its gain") {
    if(!openal_driver("null", NULL_CONF))
        return;
    SoundSession session;
    camera.x = 100, camera.y = 40, camera.z = 200;
    camera.vx = 1, camera.vy = -0.5f, camera.vz = 2;
    camera.azimuth = 0.5f, camera.polar = 1.2f;
    sound_update();
    Vec3f pos, vel;
    alGetListener3f(AL_POSITION, &pos.x, &pos.y, &pos.z);
    alGetListener3f(AL_VELOCITY, &vel.x, &vel.y, &vel.z);
    check_vec(pos, 60, 24, 120);
    check_vec(vel, 0.6f, -0.3f, 1.2f);
    float o[6];
    alGetListenerfv(AL_ORIENTATION, o);
    // OpenAL returns the view direction in the first three values and the up direction in the last
    // three. Polar is measured from straight up, so its cosine is the height: azimuth 0.5 and
    // polar 1.2 give about 0.447, 0.362, 0.818.
    check_vec({o[0], o[1], o[2]}, std::sin(0.5f) * std::sin(1.2f), std::cos(1.2f), std::cos(0.5f) * std::sin(1.2f));
    // Up is square to the view and upward.
    CHECK(o[0] * o[3] + o[1] * o[4] + o[2] * o[5] == doctest::Approx(0).epsilon(1e-6));
    CHECK(o[3] * o[3] + o[4] * o[4] + o[5] * o[5] == doctest::Approx(1));
    CHECK(o[4] > 0);
    // A polar angle of half pi is a level view, for which up is exactly the y axis.
    camera.polar = (float)(M_PI / 2);
    sound_update();
    alGetListenerfv(AL_ORIENTATION, o);
    check_vec({o[3], o[4], o[5]}, 0, 1, 0);

    auto gain = [] {
        // Starting at -1 keeps a query that writes nothing from passing as a real gain.
        float g = -1;
        alGetListenerf(AL_GAIN, &g);
        return g;
    };
    // Volume runs in tenths of full gain, so 3 gives 0.3 and 10 gives 1.
    CHECK(gain() == doctest::Approx(settings.volume / 10.0));
    sound_set_volume(3);
    CHECK(gain() == doctest::Approx(0.3));
    // The settings file's "vol" goes the same way.
    const ScratchDir dir;
    const std::string ini = dir / "config.ini";
    const std::string text = "[client]\nvol = 7\n";
    REQUIRE(write_file(ini, Bytes(text.begin(), text.end())));
    config_reload(ini.c_str());
    CHECK(settings.volume == 7);
    CHECK(gain() == doctest::Approx(0.7));
    sound_set_volume(0);
    CHECK(gain() == 0);
}

TEST_CASE("start-up loads all 40 effects as mono buffers") {
    if(!openal_driver("null", NULL_CONF))
        return;
    SoundSession session;
    for(int e = 0; e < SOUND_COUNT; e++) {
        CAPTURE(e);
        const Sound& s = sound_table[e];
        // The queries below need a valid buffer name, so a bad one stops the case here.
        REQUIRE(alIsBuffer(s.buffer));
        ALint channels = 0, bits = 0, size = 0, rate = 0;
        alGetBufferi(s.buffer, AL_CHANNELS, &channels);
        alGetBufferi(s.buffer, AL_BITS, &bits);
        alGetBufferi(s.buffer, AL_SIZE, &size);
        alGetBufferi(s.buffer, AL_FREQUENCY, &rate);
        // OpenAL places only mono buffers in space. One with two channels would play without
        // panning or distance.
        CHECK(channels == 1);
        CHECK(bits == 16);
        CHECK(rate == 44100);
        CHECK(size > 1000);
    }
}

TEST_CASE("a stereo effect is loaded as the average of its two channels") {
    if(!openal_driver("null", NULL_CONF))
        return;
    SoundSession session;
    const ScratchDir dir;
    const std::string path = dir / "stereo.wav";
    Fmt stereo{1, 2, 22050, 4, 16, {}};
    REQUIRE(write_file(path, wav_of(stereo, s16_bytes({-3, 0, 1000, 3000, -32768, -32768}))));
    Sound s;
    sound_load(&s, path.c_str(), 40);
    ALint channels = 0, size = 0, rate = 0;
    alGetBufferi(s.buffer, AL_CHANNELS, &channels);
    alGetBufferi(s.buffer, AL_SIZE, &size);
    alGetBufferi(s.buffer, AL_FREQUENCY, &rate);
    CHECK(channels == 1);
    // Three stereo frames of 4 bytes become three mono samples of 2 bytes, 6 in all.
    CHECK(size == 6);
    CHECK(rate == 22050);
    CHECK(s.max_distance == 40);
    // This buffer belongs to a Sound outside sound_table, so the test deletes it itself while the
    // session is still open.
    alDeleteBuffers(1, &s.buffer);
}

TEST_CASE("a missing effect with a working device ends the program with status 1") {
    if(!openal_driver("null", NULL_CONF))
        return;
    const ScratchDir scratch;
    const std::string dir = scratch.path;
    const std::string log = dir + "/log.txt";
    // sound_init is expected to end the process, so it runs in a child and the parent reads the
    // exit status.
    pid_t child = fork();
    REQUIRE(child >= 0);
    if(child == 0) {
        // The child moves to a directory without wav/, so the first effect it tries to load is
        // missing. Status 3 marks a failed setup and cannot be mistaken for the expected 1.
        if(!freopen(log.c_str(), "w", stderr) || chdir(dir.c_str()) != 0)
            _exit(3);
        sound_init();
        // Reached only if sound_init returns, which the parent then sees as status 0. _exit skips
        // the exit handlers and buffered output inherited from the parent.
        _exit(0);
    }
    int status = 0;
    REQUIRE(waitpid(child, &status, 0) == child);
    // WEXITSTATUS means something only after a normal exit, so a child killed by a signal has to
    // fail here first.
    REQUIRE(WIFEXITED(status));
    CHECK(WEXITSTATUS(status) == 1);
    Bytes text = read_file(log);
    std::string s(text.begin(), text.end());
    CHECK(s.find("Could not load sound wav/footstep1.wav") != std::string::npos);
}

TEST_CASE("without a device the game is silent and reads no sound file") {
    // A driver that does not exist: alcOpenDevice fails as on a machine without sound.
    if(!openal_driver("no-such-driver"))
        return;
    ScratchWorkDir empty; // no wav/ here
    LogCapture log;
    sound_init();
    // Getting this far matters in itself: with a working device, a missing effect file would have
    // ended the program inside sound_init.
    CHECK(sound_enabled == 0);
    CHECK(log.contains("Could not open sound device!"));
    sound_play_local(SOUND_INTRO);
    sound_play_at(SOUND_EXPLODE, 1, 2, 3);
    sound_play_attached(SOUND_SMGSHOOT, 4, 1, 2, 3);
    sound_set_volume(5);
    CHECK(live_sources() == 0);
    CHECK(sound_table[SOUND_INTRO].buffer == 0);
    // Shutdown has to cope with a start-up that opened no device.
    sound_shutdown();
}
