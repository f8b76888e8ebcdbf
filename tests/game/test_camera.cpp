/*
 * Steps the camera through its modes in ticks of 1/60 second and compares the result with
 * hand-worked numbers or a second simulation. The first tests pass a stub collision function and
 * need no map. The later ones build a TestWorld, which resets the shared map, player slots, local
 * player, global camera and clock, so it must exist before players join or blocks are placed. The
 * first-person tests go through the global camera and player slot 0, while the other modes get a
 * Camera of their own and, on a real map, map_box_collides.
 */
#include "game/camera.h"
#include "game/game.h"
#include "game/game_map.h"
#include "world/map_query.h"

#include <doctest/doctest.h>

#include <cmath>

namespace {
// A floor whose top face lies at y = 10.
bool floor_at_10(float, float min_y, float, float, float, float) {
    // Just the box's lower edge counts: touching at exactly 10 is a hit, and so is any depth
    // below.
    return min_y <= 10.0f;
}
// With no obstacle anywhere, the results show the camera's own motion alone.
bool nothing(float, float, float, float, float, float) {
    return false;
}
} // namespace

TEST_CASE("the overview camera hangs above the map centre looking down") {
    Camera cam;
    cam.camera_mode = CAMERA_OVERVIEW;
    // A leftover speed from another mode, which the overview must clear.
    cam.vx = 3;
    camera_step(cam, 1 / 60.0f, nothing);
    // The map is 512 blocks wide and 64 high, so the camera sits over its middle, 15 blocks above
    // the top.
    CHECK(cam.x == 256);
    CHECK(cam.y == 79);
    CHECK(cam.z == 256);
    CHECK(cam.vx == 0);
    // The cosine of polar is the vertical part of the view direction: 0 is level, -1 straight
    // down.
    CHECK(std::cos(cam.polar) < -0.99f);
}

TEST_CASE("the falling camera flies ballistically through air") {
    Camera cam;
    cam.camera_mode = CAMERA_FALLING;
    cam.x = 100, cam.y = 40, cam.z = 100;
    cam.fall_vx = 2, cam.fall_vy = 5, cam.fall_vz = -1;
    float step = 1 / 60.0f;
    camera_step(cam, step, nothing);
    // Gravity of 32 acts on the speed first and the position then uses the new speed: 5 - 0.533 =
    // 4.467, which lifts y by 0.074 in this step.
    CHECK(cam.fall_vy == doctest::Approx(5 - 32 * step));
    CHECK(cam.x == doctest::Approx(100 + 2 * step));
    CHECK(cam.y == doctest::Approx(40 + step * (5 - 32 * step)));
    CHECK(cam.z == doctest::Approx(100 - step));
    CHECK(cam.camera_mode == CAMERA_FALLING);
}

TEST_CASE("the falling camera bounces off the floor and comes to rest in follow mode") {
    Camera cam;
    cam.camera_mode = CAMERA_FALLING;
    // The camera's box reaches 0.4 below its centre, so at 10.2 it already touches the floor at
    // 10.
    cam.x = 100, cam.y = 10.2f, cam.z = 100;
    cam.fall_vx = 4, cam.fall_vy = -8, cam.fall_vz = 2;
    float step = 1 / 60.0f;
    camera_step(cam, step, floor_at_10);
    // The position stays; horizontal speed halves, vertical reverses at half strength.
    CHECK(cam.y == doctest::Approx(10.2f));
    // A contact also drops the tick's gravity, so the vertical speed is exactly -8 * -0.5 = 4.
    CHECK(cam.fall_vx == doctest::Approx(2));
    CHECK(cam.fall_vz == doctest::Approx(1));
    CHECK(cam.fall_vy == doctest::Approx(4));
    CHECK(cam.camera_mode == CAMERA_FALLING);
    // The camera stays within reach of the floor, so each step is another bounce that halves the
    // speed. It starts near 9.17 and falls below 0.05 after eight bounces, well inside the limit.
    for(int i = 0; i < 20 && cam.camera_mode == CAMERA_FALLING; i++)
        camera_step(cam, step, floor_at_10);
    CHECK(cam.camera_mode == CAMERA_FOLLOW);
    float speed = std::sqrt(cam.fall_vx * cam.fall_vx + cam.fall_vy * cam.fall_vy + cam.fall_vz * cam.fall_vz);
    CHECK(speed < 0.05f);
}

// --- Camera modes against a real map ---------------------------------------------------------

#include "fixture.h"

#include <string>

namespace {

// Map layers count downwards from the top of a 64-layer map, game heights upwards from the bottom;
// layer 50 therefore has its top face at height 14.
constexpr int FLOOR = 50;                    // map layer of the floor's top
constexpr float FLOOR_TOP = 64 - FLOOR;      // the same face in game axes
constexpr double DT = 1 / 60.0;

// Call this after the TestWorld is built, as its constructor resets every slot.
void join(int slot, uint8_t team, bool alive = true) {
    game_map.players[slot].connected = 1;
    game_map.players[slot].alive = alive;
    game_map.players[slot].team = team;
}

} // namespace

TEST_CASE("the falling camera bounces on the map and hands over to the follow camera at rest") {
    TestWorld world(FLOOR);
    join(0, 0);
    game_map.players[0].pos = {300.5f, FLOOR_TOP + 1, 300.5f};
    Camera cam;
    cam.camera_mode = CAMERA_FALLING;
    cam.x = 100, cam.y = 20.013f, cam.z = 100;
    cam.fall_vx = 2, cam.fall_vy = 0, cam.fall_vz = 1;
    const float step = 1 / 60.0f;
    // A second simulation of the same fall in doubles. It is compared after every step, so one
    // bounce taken a tick early or late shows at once.
    double x = 100, y = 20.013f, vx = 2, vy = 0, vz = 1;
    int bounces = 0, steps = 0;
    while(cam.camera_mode == CAMERA_FALLING) {
        // Guards against a camera that never comes to rest.
        REQUIRE(++steps < 2000);
        // The height the camera would reach in this tick, gravity included; contact is judged
        // there, not at the present height.
        double ny = y + step * (vy - 32 * step);
        bool contact = ny - 0.4 <= FLOOR_TOP;
        camera_step(cam, step, map_box_collides);
        if(contact) {
            // On contact the position is held and vy is reversed from its value before this tick's
            // gravity.
            vx *= 0.5, vz *= 0.5, vy *= -0.5;
            bounces++;
        } else {
            vy -= 32 * step;
            y += vy * step;
            x += vx * step;
        }
        INFO("step " << steps);
        REQUIRE(cam.y == doctest::Approx(y).epsilon(1e-5));
        REQUIRE(cam.x == doctest::Approx(x).epsilon(1e-5));
        REQUIRE(cam.fall_vy == doctest::Approx(vy).epsilon(1e-5));
        // Since a blocked move is never carried out, the box stays clear of the floor throughout.
        CHECK(cam.y - 0.4f > FLOOR_TOP);
    }
    CHECK(bounces > 2);
    CHECK(std::sqrt(vx * vx + vy * vy + vz * vz) < 0.05);
    // From now on the follow camera orbits the local player.
    camera_step(cam, step, map_box_collides);
    CHECK(cam.follow_player == 0);
    // The orbit starts from zero and grows at 8 blocks per second, about 0.133 in the first step.
    CHECK(cam.orbit_distance == doctest::Approx(8 * step));
}

TEST_CASE("the follow search keeps a valid choice, moves on past invalid ones and gives up cleanly") {
    struct Row {
        const char* name;
        uint8_t local_team;
        std::vector<std::pair<int, uint8_t>> others; // slot, team (all connected)
        int start;
        int expected;
    };
    // The search goes upwards from start, with start itself tried first. From 250 it runs past the
    // last slot, begins again at the bottom and finds slot 3; slot 200 is on the other team. An
    // expected -1 means that nobody qualifies.
    const Row rows[] = {
        {"the current one stays", 0, {{5, 0}, {9, 0}}, 5, 5},
        {"the enemy is skipped", 0, {{5, 1}, {9, 0}}, 5, 9},
        {"a free slot is skipped", 0, {{9, 0}}, 5, 9},
        {"the search wraps", 1, {{3, 1}, {200, 0}}, 250, 3},
        {"a spectator watches either team", TEAM_SPECTATOR, {{4, TEAM_SPECTATOR}, {7, 1}}, 4, 7},
        {"nobody to watch", TEAM_SPECTATOR, {{4, TEAM_SPECTATOR}, {90, TEAM_SPECTATOR}}, 4, -1},
    };
    for(const Row& row : rows) {
        const std::string name = row.name;
        CAPTURE(name);
        // Built anew for each row, so players joined for one row are gone in the next.
        TestWorld world(FLOOR);
        local_player.id = 100;
        join(100, row.local_team);
        for(auto [slot, team] : row.others) {
            join(slot, team);
            game_map.players[slot].pos = {100.5f + slot, 20, 100.5f};
        }
        CHECK(camera_follow_next(row.start) == row.expected);

        Camera cam;
        cam.camera_mode = CAMERA_FOLLOW;
        cam.follow_player = row.start;
        camera_step(cam, 1 / 60.0f, map_box_collides);
        // When the search finds nobody, the camera keeps its old choice and does not store the -1.
        CHECK(cam.follow_player == (row.expected < 0 ? row.start : row.expected));
        // Even with nobody to orbit, the position must remain a usable number.
        CHECK(std::isfinite(cam.x));
    }
}

TEST_CASE("the follow camera backs off to five blocks, stops short of walls and steps in front of a buried player") {
    TestWorld world(FLOOR);
    join(0, 0);
    Camera cam;
    cam.camera_mode = CAMERA_FOLLOW;
    // Azimuth 0 with a level view faces +z, so an orbit distance r puts the camera at the player's
    // z less r.
    cam.azimuth = 0;
    cam.polar = 1.5707964f; // looking along +z
    Player& p = game_map.players[0];
    p.pos = {100.5f, 20.5f, 100.52f};
    const float step = 1 / 60.0f;

    SUBCASE("open space: grows by 8 blocks per second up to 5") {
        camera_step(cam, step, map_box_collides);
        CHECK(cam.orbit_distance == doctest::Approx(8 * step));
        for(int i = 0; i < 60; i++)
            camera_step(cam, step, map_box_collides);
        // 61 steps of 0.133 would add up to 8.1; the distance is clamped, so it equals 5 exactly.
        CHECK(cam.orbit_distance == 5);
        CHECK(cam.z == doctest::Approx(100.52f - 5));
        CHECK(cam.y == doctest::Approx(20.5f).epsilon(1e-5));
    }
    SUBCASE("a wall behind: the first blocked sample, less 0.1, at once") {
        // Game cells z = 97 (box touches it from r = 2.12 on: first sample 2.15).
        for(int y = 15; y < 26; y++)
            for(int x = 95; x < 106; x++)
                put_block(x, 97, 63 - y);
        // Starting fully backed off shows that the camera is pulled in within one step, although
        // it backs off gradually.
        cam.orbit_distance = 5;
        camera_step(cam, step, map_box_collides);
        CHECK(cam.orbit_distance == doctest::Approx(2.05f));
        CHECK(cam.z == doctest::Approx(100.52f - 2.05f));
    }
    SUBCASE("a player inside a block: the camera goes to the first free sample in front") {
        // A cell at game height y is map layer 63 - y, so this block fills heights 20 to 21,
        // around the player's 20.5.
        put_block(100, 100, 63 - 20);
        camera_step(cam, step, map_box_collides);
        // A negative distance lies ahead of the player: z is 100.52 - (-0.8).
        CHECK(cam.orbit_distance == doctest::Approx(-0.8f));
        CHECK(cam.z == doctest::Approx(100.52f + 0.8f));
    }
    SUBCASE("a dead player is orbited one block above its body") {
        p.alive = 0;
        camera_step(cam, step, map_box_collides);
        CHECK(cam.y == doctest::Approx(21.5f));
    }
    SUBCASE("following the eyes puts the camera at the eye") {
        cam.follow_eyes = true;
        // The eye is a field of its own and does not follow from setting pos; the view then sits
        // 1.1 above it.
        p.eye = {100.5f, 20.5f, 100.52f};
        camera_step(cam, step, map_box_collides);
        CHECK(cam.x == 100.5f);
        CHECK(cam.y == doctest::Approx(21.6f));
    }
}

TEST_CASE("the free camera flies at 32 blocks per second, eases out and is stopped by blocks and edges") {
    TestWorld world(FLOOR);
    Camera cam;
    cam.camera_mode = CAMERA_FREE;
    cam.x = 100, cam.y = 30, cam.z = 100;
    cam.azimuth = 1.5707964f; // +x
    cam.polar = 1.5707964f;
    const float step = 1 / 60.0f;
    // The distance flown per step: 32/60 = 0.533, times one tick's damping of 0.0025^(1/60) =
    // 0.905, gives about 0.483.
    const double per_step = 32 * DT * std::pow(0.0025, DT);

    local_player.controls.forward = true;
    for(int i = 0; i < 60; i++)
        camera_step(cam, step, map_box_collides);
    // The speed does not build up while the key is held, so 60 steps cover 60 equal distances,
    // about 29 blocks.
    CHECK(cam.x == doctest::Approx(100 + 60 * per_step).epsilon(1e-5));
    CHECK(cam.y == doctest::Approx(30).epsilon(1e-5));
    // The camera's speed is kept in blocks per step, not per second.
    CHECK(cam.vx == doctest::Approx(per_step).epsilon(1e-5));

    // Let go: the speed decays by 0.0025 per second.
    local_player.controls.forward = false;
    float x0 = cam.x;
    camera_step(cam, step, map_box_collides);
    CHECK(cam.x - x0 == doctest::Approx(per_step * std::pow(0.0025, DT)).epsilon(1e-4));

    // doctest runs the test again from the top for each subcase, so each one begins after the
    // flight above, with x near 129.4.
    SUBCASE("a wall stops the axis that would enter it; the others keep flying") {
        for(int y = 20; y < 40; y++)
            for(int z = 50; z < 150; z++)
                put_block(140, z, 63 - y);
        local_player.controls.forward = true;
        local_player.controls.left = true; // -z
        for(int i = 0; i < 60; i++)
            camera_step(cam, step, map_box_collides);
        // The wall's near face is at x = 140 and the box reaches 0.4 ahead of the centre.
        CHECK(cam.x + 0.4f < 140);
        CHECK(cam.x > 139);
        // Moving on by more than 15 blocks shows that z was not stopped together with x.
        CHECK(cam.z < 100 - 15);
        CHECK(cam.y == doctest::Approx(30).epsilon(1e-5));
    }
    SUBCASE("the map's sides and height 0 are limits, even where no block is in the way") {
        {
            // The lock covers just the change to the map and is released at the end of this block,
            // before the camera steps.
            std::unique_lock lock(world_map_lock);
            // The new map has its bottom layer alone; the loops below take that away around the
            // camera, so no block there can stop it.
            REQUIRE(vxl_create(world_map, 512, 512, 64));
            for(int x = 0; x < 4; x++)
                for(int y = 97; y < 104; y++)
                    vxl_remove_block(world_map, x, y, 63);
        }
        // At 0.3 the box already reaches past the map's side, so the limit must hold for the
        // centre.
        cam.x = 0.3f, cam.y = 2, cam.z = 100;
        cam.azimuth = -1.5707964f; // -x
        cam.polar = 2.5f;          // and downward
        local_player.controls.forward = true;
        // Each step goes down by about 0.39, so the 2 blocks are used up early and the rest push
        // against the limit. The last step that fits leaves y under 0.5.
        for(int i = 0; i < 30; i++)
            camera_step(cam, step, map_box_collides);
        CHECK(cam.x >= 0);
        CHECK(cam.y >= 0);
        CHECK(cam.y < 0.5f);
    }
    SUBCASE("following the eyes of a living team mate") {
        join(0, 1);
        join(17, 1);
        game_map.players[17].eye = {50, 20, 60};
        game_map.players[17].velocity = {0.1f, 0, 0};
        cam.follow_eyes = true;
        // Slot 3 is free, so the camera has to search on and reaches the team mate in 17.
        cam.follow_player = 3;
        camera_step(cam, step, map_box_collides);
        CHECK(cam.follow_player == 17);
        CHECK(cam.x == 50);
        CHECK(cam.y == doctest::Approx(21.1f));
        // The camera takes over the followed player's velocity in place of its own.
        CHECK(cam.vx == 0.1f);
    }
}

TEST_CASE("first person: crouching and standing up where there is room") {
    // Server heights grow downwards, so subtracting from the floor's layer lifts the body: 1.35
    // when crouched, 2.25 when standing. The extra 0.001 keeps it from touching the floor.
    const float crouch_z = FLOOR - 1.35f - 0.001f;
    struct Row {
        const char* name;
        bool ceiling;
        bool airborne;
        float rise; // of the body when the crouch key is let go
        bool stays_crouched;
    };
    const Row rows[] = {
        {"room above", false, false, 0.9f, false},
        {"a ceiling one block above", true, false, 0, true},
        {"in the air the legs drop instead", false, true, 0, false},
        // Just off the floor, so the legs have no room either.
        {"in the air under a ceiling with no room below either", true, true, 0, true},
    };
    for(const Row& row : rows) {
        const std::string name = row.name;
        CAPTURE(name);
        TestWorld world(FLOOR);
        Player& p = game_map.players[0];
        // The airborne row without a ceiling starts 3 blocks higher, which leaves room below for
        // the legs.
        place_wire(p, 100.5f, 100.5f, row.airborne && !row.ceiling ? crouch_z - 3 : crouch_z);
        // The ceiling in layer 47 leaves layers 48 and 49 free, enough to crouch but not to stand.
        if(row.ceiling)
            for(int x = 99; x < 102; x++)
                for(int y = 99; y < 102; y++)
                    put_block(x, y, 47);
        // The player is crouched while the crouch key is up, so the next step tries to stand.
        p.input = PLAYER_INPUT_CROUCH;
        p.airborne = row.airborne;
        camera.camera_mode = CAMERA_FIRST_PERSON;
        float y0 = p.pos.y;
        camera_first_person_step(1 / 60.0f);
        CHECK(bool(p.input & PLAYER_INPUT_CROUCH) == row.stays_crouched);
        CHECK(p.pos.y == doctest::Approx(y0 + row.rise));
        CHECK(p.eye.y == doctest::Approx(y0 + row.rise));
        // The displayed eye height moves with the body in the same step, so the view does not
        // trail behind.
        CHECK(local_player.eye_shown == doctest::Approx(y0 + row.rise));
        CHECK(camera.y == doctest::Approx(p.eye.y + (row.stays_crouched ? 1.05f : 1.1f)));
    }
}

TEST_CASE("first person: crouching, keys, aim, jump and the view direction") {
    TestWorld world(FLOOR);
    Player& p = game_map.players[0];
    const float stand_z = FLOOR - 2.25f - 0.001f;
    place_wire(p, 100.5f, 100.5f, stand_z);
    // The shown direction starts along +x while the camera looks along +z, so one step of easing
    // is visible.
    p.orientation_shown = {1, 0, 0};
    camera.camera_mode = CAMERA_FIRST_PERSON;
    camera.azimuth = 0;
    camera.polar = 1.5707964f; // +z

    local_player.controls.forward = local_player.controls.right = local_player.controls.sprint = true;
    local_player.controls.jump = true;
    local_player.controls.primary = true;
    float y0 = p.pos.y;
    camera_first_person_step(1 / 60.0f);
    game_local_weapon_input();
    // The slot was never joined here, yet it must count as alive and connected after the step.
    CHECK(p.alive == 1);
    CHECK(p.connected == 1);
    CHECK(p.input == (PLAYER_INPUT_FORWARD | PLAYER_INPUT_RIGHT | PLAYER_INPUT_SPRINT | PLAYER_INPUT_JUMP));
    CHECK(p.jump == 1);
    CHECK(p.weapon_input == PLAYER_WEAPON_PRIMARY);
    CHECK(p.tool_time == (float)test_clock_now);
    CHECK(camera.y == doctest::Approx(y0 + 1.1f));
    // One step of the 0.7-per-tick easing toward +z, then normalised.
    float k = 0.7f;
    // The eased vector (0.7, 0, 0.3) has length 0.762, so the normalised direction is about
    // (0.919, 0, 0.394). The shown one stays unnormalised for the next step to ease from.
    float len = std::hypot(k, 1 - k);
    CHECK(p.orientation_shown.x == doctest::Approx(k));
    CHECK(p.orientation.x == doctest::Approx(k / len));
    CHECK(p.orientation.z == doctest::Approx((1 - k) / len));

    // Crouching on the ground lowers the body by 0.9.
    local_player.controls = {};
    local_player.controls.crouch = true;
    camera_first_person_step(1 / 60.0f);
    CHECK(p.pos.y == doctest::Approx(y0 - 0.9f));
    CHECK(p.input == PLAYER_INPUT_CROUCH);
    CHECK(camera.y == doctest::Approx(y0 - 0.9f + 1.05f));

    // The aim of a gun toggles elsewhere unless sights are held down.
    p.tool = TOOL_GUN;
    // Aiming is set by hand while the button is up: with a gun it must survive, and with the spade
    // below the released button clears it.
    p.weapon_input = PLAYER_WEAPON_SECONDARY;
    local_player.controls.secondary = false;
    camera_first_person_step(1 / 60.0f);
    game_local_weapon_input();
    CHECK(p.weapon_input == PLAYER_WEAPON_SECONDARY);
    p.tool = TOOL_SPADE;
    camera_first_person_step(1 / 60.0f);
    game_local_weapon_input();
    CHECK(p.weapon_input == 0);

    // With the chat open nothing reaches the player.
    local_player.controls.chat_open = true;
    local_player.controls.forward = true;
    camera_first_person_step(1 / 60.0f);
    game_local_weapon_input();
    CHECK(p.input == 0);
    CHECK(p.weapon_input == 0);
}

TEST_CASE("first person: an exhausted tool is put away for the next usable one") {
    struct Row {
        const char* name;
        uint8_t tool;
        uint8_t grenades, ammo, reserve, blocks;
        uint8_t expected_tool;
        uint8_t expected_last;
    };
    // Tools fall back from grenades to the gun, then blocks, then the spade, and each hop records
    // the tool it leaves. Without grenades and rounds the gun is passed on the way to blocks, so
    // last_tool becomes the gun and not the grenade.
    const Row rows[] = {
        {"no grenades: the gun", TOOL_GRENADE, 0, 5, 0, 10, TOOL_GUN, TOOL_GRENADE},
        {"no grenades, no rounds: blocks", TOOL_GRENADE, 0, 0, 0, 10, TOOL_BLOCK, TOOL_GUN},
        {"no grenades, rounds, nothing: the spade", TOOL_GRENADE, 0, 0, 0, 0, TOOL_SPADE, TOOL_BLOCK},
        {"empty gun: blocks", TOOL_GUN, 3, 0, 0, 10, TOOL_BLOCK, TOOL_GUN},
        {"empty gun, no blocks: the spade", TOOL_GUN, 3, 0, 0, 0, TOOL_SPADE, TOOL_BLOCK},
        {"no blocks: the spade", TOOL_BLOCK, 3, 5, 5, 0, TOOL_SPADE, TOOL_BLOCK},
        {"reserve rounds still count", TOOL_GUN, 3, 0, 7, 0, TOOL_GUN, 99},
        {"grenades left", TOOL_GRENADE, 1, 0, 0, 0, TOOL_GRENADE, 99},
    };
    for(const Row& row : rows) {
        const std::string name = row.name;
        CAPTURE(name);
        TestWorld world(FLOOR);
        Player& p = game_map.players[0];
        p.tool = row.tool;
        local_player.grenades = row.grenades;
        local_player.ammo = row.ammo;
        local_player.ammo_reserve = row.reserve;
        local_player.blocks = row.blocks;
        // 99 marks last_tool as untouched, so a row that expects 99 also expects no switch and no
        // new switch time.
        local_player.last_tool = 99;
        camera.camera_mode = CAMERA_FIRST_PERSON;
        camera_first_person_step(1 / 60.0f);
        CHECK(p.tool == row.expected_tool);
        CHECK(local_player.last_tool == row.expected_last);
        bool changed = row.expected_last != 99;
        CHECK(p.switching == changed);
        if(changed)
            CHECK(p.switch_time == (float)test_clock_now);
    }
}

TEST_CASE("leaving a followed player's eyes backs the free camera out of its head, short of blocks") {
    TestWorld world(FLOOR);
    join(0, 0);
    Player& p = game_map.players[0];
    p.pos = p.eye = {100.5f, 20.5f, 100.5f};
    p.orientation_shown = {1, 0, 0};
    Camera cam;
    cam.camera_mode = CAMERA_FREE;
    cam.follow_player = 0;
    cam.follow_eyes = true;
    // These angles differ from the player's direction, so they show whether leaving the eyes sets
    // the view anew.
    cam.azimuth = 0.3f, cam.polar = 0.4f;
    const float eye_y = 20.5f + 1.1f;

    SUBCASE("open space: three blocks back, looking the way the player looked") {
        // The player looks along +x, so three blocks back is 100.5 - 3 = 97.5 in x, at the eye's
        // height.
        camera_leave_eyes(cam);
        CHECK_FALSE(cam.follow_eyes);
        CHECK(cam.x == doctest::Approx(97.5f).epsilon(1e-4));
        CHECK(cam.y == doctest::Approx(eye_y));
        CHECK(cam.z == doctest::Approx(100.5f));
        Vec3f d = camera_forward(cam);
        CHECK(d.x == doctest::Approx(1).epsilon(1e-4));
        CHECK(d.y == doctest::Approx(0).epsilon(1e-4));
    }
    SUBCASE("a wall behind: the camera stays in the air in front of it") {
        for(int y = 15; y < 26; y++)
            for(int z = 95; z < 106; z++)
                put_block(98, z, 63 - y);
        camera_leave_eyes(cam);
        // The wall fills x from 98 to 99; the box's 0.4 on top gives the nearest free centre,
        // 99.4.
        CHECK(cam.x > 99.4f);
        CHECK(cam.x < 100.5f);
        CHECK_FALSE(map_box_collides(cam.x - 0.4f, cam.y - 0.4f, cam.z - 0.4f, cam.x + 0.4f, cam.y + 0.4f, cam.z + 0.4f));
    }
    SUBCASE("a dead player leaves the camera where it is") {
        p.alive = 0;
        cam.x = 1, cam.y = 2, cam.z = 3;
        camera_leave_eyes(cam);
        // Following still ends, although with a dead player neither the position nor the angles
        // are touched.
        CHECK_FALSE(cam.follow_eyes);
        CHECK(cam.x == 1);
        CHECK(cam.azimuth == 0.3f);
    }
}
