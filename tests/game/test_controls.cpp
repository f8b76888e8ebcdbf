// The input step: recorded key actions and mouse buttons become the local player's controls.
#include "core/input.h"
#include "fixture.h"
#include "game/controls.h"
#include "game/game.h"
#include "game/game_map.h"

#include <doctest/doctest.h>

#include <cstring>

namespace {

// Plain zeroed copies of the two tables, so a test can feed controls_from_input without touching
// the live ones that controls_step reads.
struct Inputs {
    int state[ACTION_COUNT] = {};
    bool mouse[INPUT_MOUSE_BUTTONS] = {};
};

// Puts the live tables back to released around a test.
struct LiveInputs {
    // Clearing at both ends matters: at the start it discards what an earlier test left held, and
    // the destructor also runs when a REQUIRE throws, so no key stays down for later tests.
    LiveInputs() { clear(); }
    ~LiveInputs() { clear(); }
    static void clear() {
        for(int& s : action_state)
            s = 0;
        for(bool& b : input_mouse_held)
            b = false;
    }
};

} // namespace

TEST_CASE("each movement action and mouse button sets its own control, and only that one") {
    struct Row {
        const char* name;
        int action; // ACTION_NONE: none
        int button; // -1: none
        // A pointer to member, so each row names the one field it expects and the loop below can
        // compare it with the full list.
        bool LocalControls::*field;
    };
    const Row rows[] = {
        {"forward", ACTION_FORWARD, -1, &LocalControls::forward},
        {"backward", ACTION_BACKWARD, -1, &LocalControls::backward},
        {"left", ACTION_LEFT, -1, &LocalControls::left},
        {"right", ACTION_RIGHT, -1, &LocalControls::right},
        {"jump", ACTION_JUMP, -1, &LocalControls::jump},
        {"crouch", ACTION_CROUCH, -1, &LocalControls::crouch},
        {"sneak", ACTION_SNEAK, -1, &LocalControls::sneak},
        {"sprint", ACTION_SPRINT, -1, &LocalControls::sprint},
        {"left button", ACTION_NONE, INPUT_MOUSE_LEFT, &LocalControls::primary},
        {"right button", ACTION_NONE, INPUT_MOUSE_RIGHT, &LocalControls::secondary},
    };
    // chat_open is listed although no row sets it: with the chat argument false it has to stay
    // false for every row.
    const bool LocalControls::*all[] = {
        &LocalControls::forward, &LocalControls::backward,  &LocalControls::left,      &LocalControls::right,
        &LocalControls::jump,    &LocalControls::crouch,    &LocalControls::sneak,     &LocalControls::sprint,
        &LocalControls::primary, &LocalControls::secondary, &LocalControls::chat_open,
    };
    for(const Row& r : rows) {
        CAPTURE(r.name);
        Inputs in;
        // ACTION_NONE and -1 mean there is nothing to press, and neither may be used as an index.
        if(r.action != ACTION_NONE)
            in.state[r.action] = 1;
        if(r.button >= 0)
            in.mouse[r.button] = true;
        LocalControls c = controls_from_input(in.state, in.mouse, false);
        // One check covers both directions. For the "jump" row, f == r.field is true only for
        // jump, so jump must read true and the other ten fields false.
        for(auto f : all)
            CHECK(c.*f == (f == r.field));
    }
}

TEST_CASE("actions that are not movement, and the middle button, leave the controls released") {
    Inputs in;
    // Everything is pressed first and the eight movement actions are released after, so an action
    // added later is covered here without being listed.
    for(int a = 0; a < ACTION_COUNT; a++)
        in.state[a] = 1;
    for(int a : {ACTION_FORWARD, ACTION_BACKWARD, ACTION_LEFT, ACTION_RIGHT, ACTION_JUMP, ACTION_CROUCH, ACTION_SNEAK,
                 ACTION_SPRINT})
        in.state[a] = 0;
    in.mouse[INPUT_MOUSE_MIDDLE] = true;
    LocalControls c = controls_from_input(in.state, in.mouse, false);
    LocalControls released;
    // Compares the whole struct with a default one, so a field this test does not name would still
    // show up if it were set.
    CHECK(std::memcmp(&c, &released, sizeof(c)) == 0);
}

TEST_CASE("with the chat line open every key types text: nothing is held") {
    Inputs in;
    for(int& s : in.state)
        s = 1;
    for(bool& b : in.mouse)
        b = true;
    // The same fully pressed tables would set every control if the last argument were false;
    // chat_open is the only one expected to be true.
    LocalControls c = controls_from_input(in.state, in.mouse, true);
    CHECK(c.chat_open);
    CHECK_FALSE(c.forward);
    CHECK_FALSE(c.jump);
    CHECK_FALSE(c.primary);
    CHECK_FALSE(c.secondary);
}

TEST_CASE("held W walks the local player forward through the input step and the camera step") {
    TestWorld world(50);
    LiveInputs live;
    Player& p = game_map.players[0];
    // Wire z grows downward. The floor's top is at 50 and the feet are 2.25 below the position, so
    // 47.749 stands the player 0.001 above the floor.
    place_wire(p, 100.5f, 100.5f, 50 - 2.25f - 0.001f);
    camera.camera_mode = CAMERA_FIRST_PERSON;
    camera.azimuth = 0;
    camera.polar = 1.5707964f; // looking along +z
    p.orientation = p.orientation_shown = {0, 0, 1};
    const float z0 = p.pos.z;

    action_state[ACTION_FORWARD] = 1;
    input_mouse_held[INPUT_MOUSE_LEFT] = true;
    for(int i = 0; i < 30; i++) {
        // The order carries the press through within one pass: live tables to controls, controls
        // to the player's input bits, and only then the step that moves the body by those bits.
        controls_step(false, false);
        camera_first_person_step(STEP);
        game_local_weapon_input();
        game_fixed_step();
        test_clock_now += STEP;
    }
    CHECK((p.input & PLAYER_INPUT_FORWARD) != 0);
    CHECK((p.weapon_input & PLAYER_WEAPON_PRIMARY) != 0);
    CHECK(p.pos.z > z0 + 1);

    // Released: the next step lets go of both.
    action_state[ACTION_FORWARD] = 0;
    input_mouse_held[INPUT_MOUSE_LEFT] = false;
    // No game_fixed_step follows here: the input bits must drop as soon as the controls have been
    // read again.
    controls_step(false, false);
    camera_first_person_step(STEP);
    game_local_weapon_input();
    CHECK((p.input & PLAYER_INPUT_FORWARD) == 0);
    CHECK((p.weapon_input & PLAYER_WEAPON_PRIMARY) == 0);
}

TEST_CASE("the tool rules of a frame: a tool being raised is neither used nor aimed; a switch ends") {
    TestWorld world(50);
    Player& p = game_map.players[0];
    p.tool_time = 100;
    p.use_time = 50;
    p.primary_time = 50;
    p.weapon_input = PLAYER_WEAPON_PRIMARY | PLAYER_WEAPON_SECONDARY;
    p.switching = 1;
    p.switch_time = 100;
    // The switch began at 100, so at 100.2 the tool is still being raised: both timers are pulled
    // up to the frame's time and the secondary bit is dropped, while the primary bit stays.
    game_local_tool_frame(100.2);
    CHECK(p.use_time == 100.2f);
    CHECK(p.primary_time == 100.2f);
    CHECK(p.weapon_input == PLAYER_WEAPON_PRIMARY);
    CHECK(p.switching == 1);

    // Raised: the timers stay where they are; the switch is over after half a second.
    p.weapon_input = PLAYER_WEAPON_SECONDARY;
    // Exactly 0.5 after switch_time, a value float holds exactly, so this pins the boundary itself
    // as already finished.
    game_local_tool_frame(100.5);
    CHECK(p.use_time == 100.2f);
    CHECK(p.weapon_input == PLAYER_WEAPON_SECONDARY);
    CHECK(p.switching == 0);
}
