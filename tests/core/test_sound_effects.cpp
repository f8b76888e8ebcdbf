/*
 * Checks the effect table by sample rows and its limits, then that play calls reach whichever
 * SoundPlayer is installed. SoundRecorder stands in as the player and keeps the calls in static
 * lists. The installed player is global, so the last case removes its own at the end.
 */
#include "core/sound_effects.h"
#include "sound_recorder.h"

#include <doctest/doctest.h>

#include <set>
#include <string>

TEST_CASE("the effect table: forty distinct files with their reach") {
    // A set drops duplicates, so a size equal to SOUND_COUNT proves that no two effects share a
    // file.
    std::set<std::string> files;
    for(int e = 0; e < SOUND_COUNT; e++) {
        REQUIRE(sound_effect_file(e) != nullptr);
        files.insert(sound_effect_file(e));
        CHECK(sound_effect_reach(e) > 0);
    }
    CHECK(SOUND_COUNT == 40);
    CHECK(files.size() == 40);
    struct Row {
        SoundEffect effect;
        const char* file;
        float reach;
    };
    const Row rows[] = {
        {SOUND_FOOTSTEP1, "wav/footstep1.wav", 32}, {SOUND_WADE4, "wav/wade4.wav", 32},
        {SOUND_EXPLODE, "wav/explode.wav", 53},     {SOUND_GRENADEBOUNCE, "wav/grenadebounce.wav", 48},
        {SOUND_PICKUP, "wav/pickup.wav", 1024},     {SOUND_SEMISHOOT, "wav/semishoot.wav", 96},
        {SOUND_COCK, "wav/cock.wav", 16},           {SOUND_DEATH, "wav/death.wav", 24},
        {SOUND_INTRO, "wav/intro.wav", 1024},       {SOUND_IMPACT, "wav/impact.wav", 53},
    };
    for(const Row& r : rows) {
        CHECK(std::string(sound_effect_file(r.effect)) == r.file);
        CHECK(sound_effect_reach(r.effect) == r.reach);
    }
    // Indices just outside either end must give null or a reach of 0, not a read beyond the table.
    CHECK(sound_effect_file(-1) == nullptr);
    CHECK(sound_effect_file(SOUND_COUNT) == nullptr);
    CHECK(sound_effect_reach(SOUND_COUNT) == 0);
}

TEST_CASE("plays reach the installed player by placement; nothing installed is silent") {
    // Nothing installed: every call returns quietly.
    sound_play_local(SOUND_JUMP);
    sound_play_at(SOUND_BUILD, 1, 2, 3);
    sound_play_attached(SOUND_SMGRELOAD, 4, 1, 2, 3);
    sound_set_volume(3);
    {
        // The inner scope ends the recorder's life before another player is installed below.
        SoundRecorder sounds;
        sound_play_local(SOUND_JUMP);
        sound_play_at(SOUND_BUILD, 1, 2, 3);
        sound_play_attached(SOUND_SMGRELOAD, 4, 5, 6, 7);
        sound_play_local((SoundEffect)SOUND_COUNT); // outside the table: ignored
        sound_set_volume(3);
        const auto& p = SoundRecorder::played;
        // Four plays were requested, but the one outside the table must not arrive, and volume
        // changes go to a separate list.
        REQUIRE(p.size() == 3);
        CHECK(p[0].effect == SOUND_JUMP);
        CHECK(p[0].placement == SOUND_PLAYED_LOCAL);
        CHECK(p[1].effect == SOUND_BUILD);
        CHECK(p[1].placement == SOUND_PLAYED_AT);
        CHECK(p[1].x == 1);
        CHECK(p[1].z == 3);
        CHECK(p[2].placement == SOUND_PLAYED_ATTACHED);
        CHECK(p[2].owner == 4);
        CHECK(p[2].y == 6);
        CHECK(SoundRecorder::volumes == std::vector<int>{3});
    }
    // A player with empty entries is silent for those.
    static const SoundPlayer only_local = {[](SoundEffect) {}, nullptr, nullptr, nullptr};
    sound_install(&only_local);
    // The entries for these calls are null, so the case passes only if they are checked before
    // being called.
    sound_play_at(SOUND_BUILD, 1, 2, 3);
    sound_play_attached(SOUND_BUILD, 1, 1, 2, 3);
    sound_set_volume(1);
    // Leaves no player installed for the cases that follow.
    sound_install(nullptr);
}
