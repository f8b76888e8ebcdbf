// The frame's game step: a held button reaches the shot through the controls and one step, a menu
// carried in the controls holds the gun, and nothing is aimed at before the map is there.
#include "core/input.h"
#include "game/controls.h"
#include "game/game.h"
#include "game/game_map.h"
#include "weapon_fixture.h"

#include <doctest/doctest.h>

namespace {

struct HeldLeft {
    HeldLeft() { input_mouse_held[INPUT_MOUSE_LEFT] = true; }
    ~HeldLeft() { input_mouse_held[INPUT_MOUSE_LEFT] = false; }
};

} // namespace

TEST_CASE("a held left button fires through the controls and the game step, unless a menu is open") {
    WeaponWorld w(40);
    shooter_at(256, 26, 250, 0, 0, 1);
    HeldLeft held;
    FrameTiming timing;

    controls_step(false, true);
    game_step(timing, STEP, true, true);
    CHECK(local_player.controls.menu_open);
    CHECK(tracer_count() == 0);
    CHECK(requests.empty());

    controls_step(false, false);
    game_step(timing, STEP, true, true);
    CHECK(tracer_count() == 1);
    CHECK(count_requests(GAME_REQUEST_WEAPON_INPUT) == 1);
    CHECK(heard_count(SOUND_SEMISHOOT) == 1);
    CHECK(local_player.ammo == 9);

    // A map still arriving: the step runs, the gun waits.
    test_clock_now += 1;
    game_step(timing, STEP, false, false);
    game_step(timing, STEP, true, false);
    CHECK(local_player.ammo == 9);
    game_step(timing, STEP, true, true);
    CHECK(local_player.ammo == 8);
}

TEST_CASE("the game step drops old block damage and keeps what a screen hiding the world owes") {
    WeaponWorld w(40);
    (void)block_damage_add({256, 23, 255}, 50, (float)test_clock_now - 11);
    (void)block_damage_add({257, 23, 255}, 50, (float)test_clock_now - 9);
    FrameTiming timing;
    game_step(timing, 0.1, false, true);
    CHECK(game_map.block_damage.count() == 2);
    CHECK(timing.fixed_accumulator == 0);
    game_step(timing, 0.1, true, true);
    CHECK(game_map.block_damage.count() == 1);
    CHECK(game_map.block_damage.get(block_damage_key(257, 23, 255)) != nullptr);
}
