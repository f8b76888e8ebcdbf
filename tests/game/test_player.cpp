// Movement physics against trajectories worked out here from the published formulas (in double
// precision, per step), not from the code under test.
#include "fixture.h"

#include "game/game.h"
#include "game/game_map.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr double DT = 1 / 60.0;
// Positive, because wire z grows downward: falling is a positive speed and a jump a negative one.
constexpr double GRAVITY = DT;          // per step
// Friction divides the speed after the acceleration has been added, so a step is v = (v + a) /
// friction throughout these tests.
constexpr double DRAG = 1 + DT;         // vertical drag, and horizontal friction in the air
constexpr double GROUND = 1 + 4 * DT;   // horizontal friction on the ground
constexpr double WATER = 1.1;           // horizontal friction while wading
// About 0.5333, so a speed of 0.25 moves a body 0.1333 blocks per step, or 8 blocks per second.
constexpr double SCALE = 32 * DT;       // blocks moved per step per unit of velocity
constexpr int FLOOR = 50;               // map layer of the floor's top in most tests
// A body at rest on the floor: feet a hair above the floor's top.
constexpr double STAND_Z = FLOOR - 2.25 - 0.001;
// A crouching body's feet are 1.35 below its position, not 2.25, so on the same floor it sits at
// 48.649 where a standing one is at 47.749.
constexpr double CROUCH_Z = FLOOR - 1.35 - 0.001;

// Doctest adds 1 to the magnitude before scaling the tolerance, so near zero this still allows
// about 2e-6 and does not demand exact equality.
doctest::Approx near(double v) {
    return doctest::Approx(v).epsilon(2e-6);
}

// Faces the player along wire +x in the middle of the map. Only the flags, position and view are
// set; input, tool and speed stay as the slot has them.
Player& standing_player(int slot, double z = STAND_Z) {
    Player& p = game_map.players[slot];
    p.connected = p.alive = 1;
    place_wire(p, 200.5f, 256.5f, (float)z);
    orient_wire(p, 1, 0, 0);
    return p;
}

} // namespace

TEST_CASE("a standing jump rises, peaks and lands as gravity and drag dictate") {
    TestWorld world(FLOOR);
    Player& p = standing_player(1);
    // A request that one step consumes: the flag has to be back at 0 after the first step.
    p.jump = 1;

    // First step by hand: the take-off speed, one step of gravity and drag.
    run_steps(p, 1);
    // The take-off speed is -0.36: (-0.36 + 1/60) / (61/60) = -0.3377049, and times 0.5333 that is
    // a rise of 0.1801093.
    CHECK(wire_vel(p).z == near(-0.3377049));
    CHECK(wire_pos(p).z - (float)STAND_Z == doctest::Approx(-0.1801093).epsilon(1e-5));
    CHECK(p.airborne == 1);
    CHECK(p.jump == 0);

    double z = STAND_Z, v = -0.36;
    v = (v + GRAVITY) / DRAG;
    z += v * SCALE;
    double apex = z;
    int air_steps = 1;
    for(;;) {
        v = (v + GRAVITY) / DRAG;
        // 0.9 and 1.35 add up to the 2.25 from position to feet. If the next move would bring the
        // feet to the floor while falling, that move is not made, so the landing step keeps the
        // height of the step before.
        bool lands = v >= 0 && z + 0.9 + v * SCALE + 1.35 >= FLOOR;
        run_steps(p, 1);
        air_steps++;
        INFO("step " << air_steps);
        if(lands) {
            CHECK(p.airborne == 0);
            CHECK(p.velocity.y == 0);
            CHECK(wire_pos(p).z == near(z));
            break;
        }
        z += v * SCALE;
        // Up is the smaller z, so the highest point is the minimum.
        apex = std::min(apex, z);
        REQUIRE(p.airborne == 1);
        CHECK(wire_pos(p).z == near(z));
        CHECK(wire_vel(p).z == near(v));
        // Ends the loop if the body never lands.
        REQUIRE(air_steps < 200);
    }
    // Worked out separately: the apex lies 1.5998 blocks up and the jump lasts 39 steps.
    CHECK(STAND_Z - apex == doctest::Approx(1.5998).epsilon(1e-4));
    CHECK(air_steps == 39);
    REQUIRE(heard.size() == 2);
    CHECK(heard[0].effect == SOUND_JUMP);
    CHECK(heard[1].effect == SOUND_LAND);
}

TEST_CASE("steady ground speeds: walking, sprinting, crouching, sneaking, aiming, diagonal") {
    struct Row {
        const char* name;
        uint8_t input;
        uint8_t weapon_input;
        uint8_t tool;
        double factor; // acceleration per step in units of dt
        double stand_z;
    };
    const uint8_t F = PLAYER_INPUT_FORWARD, L = PLAYER_INPUT_LEFT, B = PLAYER_INPUT_BACKWARD;
    // Crouching rows start at the crouched height, so the body is already on the floor and no step
    // is spent settling.
    const Row rows[] = {
        {"walk", F, 0, TOOL_GUN, 1.0, STAND_Z},
        {"sprint", F | PLAYER_INPUT_SPRINT, 0, TOOL_GUN, 1.3, STAND_Z},
        {"crouch", F | PLAYER_INPUT_CROUCH, 0, TOOL_GUN, 0.3, CROUCH_Z},
        {"sneak", F | PLAYER_INPUT_SNEAK, 0, TOOL_GUN, 0.5, STAND_Z},
        {"aiming a gun", F, PLAYER_WEAPON_SECONDARY, TOOL_GUN, 0.5, STAND_Z},
        {"secondary with the spade is no aim", F, PLAYER_WEAPON_SECONDARY, TOOL_SPADE, 1.0, STAND_Z},
        {"crouch beats sprint", F | PLAYER_INPUT_CROUCH | PLAYER_INPUT_SPRINT, 0, TOOL_GUN, 0.3, CROUCH_Z},
        {"backward", B, 0, TOOL_GUN, -1.0, STAND_Z},
        {"diagonal", F | L, 0, TOOL_GUN, 1.0, STAND_Z},
        {"diagonal sprint", F | L | PLAYER_INPUT_SPRINT, 0, TOOL_GUN, 1.3, STAND_Z},
    };
    for(const Row& row : rows) {
        const std::string name = row.name;
        CAPTURE(name);
        TestWorld world(FLOOR);
        Player& p = standing_player(3, row.stand_z);
        p.input = row.input;
        p.weapon_input = row.weapon_input;
        p.tool = row.tool;
        const bool diagonal = (row.input & L) != 0;
        // Two keys at once must not add up to more speed: each axis gets 0.7071 of the
        // acceleration, so the combined length equals that of one key.
        const double a = row.factor * DT * (diagonal ? std::sqrt(0.5) : 1.0);
        double vx = 0, vy = 0, x = 200.5, y = 256.5;
        for(int step = 1; step <= 300; step++) {
            vx = (vx + a) / GROUND;
            // Facing wire +x, left is towards smaller y, hence the minus sign.
            if(diagonal)
                vy = (vy - std::fabs(a)) / GROUND;
            x += vx * SCALE;
            y += vy * SCALE;
            run_steps(p, 1);
            // The first step checks the acceleration alone, the tenth the approach and the last
            // the steady speed.
            if(step == 1 || step == 10 || step == 300) {
                CAPTURE(step);
                CHECK(wire_vel(p).x == near(vx));
                CHECK(wire_vel(p).y == near(vy));
                // Positions carry one rounding of a number near 200 per step.
                CHECK(wire_pos(p).x == doctest::Approx(x).epsilon(step * 1e-7));
                CHECK(wire_pos(p).y == doctest::Approx(y).epsilon(step * 1e-7));
                CHECK(wire_pos(p).z == near(row.stand_z));
                CHECK(p.airborne == 0);
            }
        }
        // The limit a / (friction - 1), in blocks per second: 8 walking, 10.4 sprinting.
        double speed = std::hypot(p.velocity.x, p.velocity.z) * 32;
        CHECK(speed == doctest::Approx(std::fabs(row.factor) * 8).epsilon(1e-3));
    }
}

TEST_CASE("footsteps keep their rhythm and stay quiet while crouching, sneaking or in the air") {
    struct Row {
        const char* name;
        uint8_t input;
        double stand_z;
        double interval;
        bool audible;
    };
    const Row rows[] = {
        {"walk", PLAYER_INPUT_FORWARD, STAND_Z, 0.5, true},
        {"sprint", PLAYER_INPUT_FORWARD | PLAYER_INPUT_SPRINT, STAND_Z, 0.3846154, true},
        {"sneak", PLAYER_INPUT_FORWARD | PLAYER_INPUT_SNEAK, STAND_Z, 0.5, false},
        {"crouch", PLAYER_INPUT_FORWARD | PLAYER_INPUT_CROUCH, CROUCH_Z, 0.5, false},
        {"standing still", 0, STAND_Z, 0.5, false},
    };
    for(const Row& row : rows) {
        const std::string name = row.name;
        CAPTURE(name);
        TestWorld world(FLOOR);
        Player& p = standing_player(2, row.stand_z);
        p.input = row.input;
        std::vector<double> times;
        uint8_t phase = p.step_phase;
        int flips = 0;
        // Four seconds of steps, enough for at least four footsteps at either rhythm.
        for(int i = 0; i < 240; i++) {
            // A sound is noticed by the list growing during this one step, which ties it to the
            // step's time.
            size_t before = heard.size();
            run_steps(p, 1);
            if(heard.size() > before) {
                CHECK(heard.back().effect >= SOUND_FOOTSTEP1);
                CHECK(heard.back().effect < SOUND_FOOTSTEP1 + 4);
                // Another player's footsteps follow that player.
                CHECK(heard.back().placement == SOUND_PLAYED_ATTACHED);
                CHECK(heard.back().owner == 2);
                times.push_back(test_clock_now);
            }
            flips += p.step_phase != phase;
            phase = p.step_phase;
        }
        if(!row.audible) {
            CHECK(times.empty());
            continue;
        }
        REQUIRE(times.size() >= 4);
        for(size_t i = 1; i < times.size(); i++) {
            // Float time stamps cannot tell "exceeds" from "equals" a whole number of steps.
            CHECK(times[i] - times[i - 1] > row.interval - DT / 2);
            CHECK(times[i] - times[i - 1] < row.interval + 1.5 * DT);
        }
        // The walking animation flips on the same clock.
        CHECK(flips >= (int)times.size() - 1);
    }
}

TEST_CASE("a one-block step is climbed, unless crouching, sprinting, looking down or without room") {
    // A one-block step across the path from x = 204 on (map layer 49 on a floor at 50).
    struct Row {
        const char* name;
        uint8_t input;
        float look_down; // server-axis z of the view direction
        bool second_block;
        bool low_ceiling;
        bool climbs;
    };
    const Row rows[] = {
        {"walking", PLAYER_INPUT_FORWARD, 0, false, false, true},
        {"looking slightly down", PLAYER_INPUT_FORWARD, 0.4f, false, false, true},
        {"looking down steeply", PLAYER_INPUT_FORWARD, 0.5f, false, false, false},
        {"sprinting", PLAYER_INPUT_FORWARD | PLAYER_INPUT_SPRINT, 0, false, false, false},
        {"crouching", PLAYER_INPUT_FORWARD | PLAYER_INPUT_CROUCH, 0, false, false, false},
        {"two blocks high", PLAYER_INPUT_FORWARD, 0, true, false, false},
        {"no head room above the step", PLAYER_INPUT_FORWARD, 0, false, true, false},
    };
    for(const Row& row : rows) {
        const std::string name = row.name;
        CAPTURE(name);
        TestWorld world(FLOOR);
        // The step is 14 blocks wide and the player walks along y = 256.5, so there is no way
        // around it.
        for(int y = 250; y < 264; y++) {
            for(int x = 204; x < 212; x++) {
                put_block(x, y, 49);
                if(row.second_block)
                    put_block(x, y, 48);
            }
            // After the climb the position would be at 46.749, inside layer 46, which spans 46 to
            // 47; that is the missing head room.
            if(row.low_ceiling)
                for(int x = 204; x < 207; x++)
                    put_block(x, y, 46);
        }
        bool crouch = row.input & PLAYER_INPUT_CROUCH;
        double z0 = crouch ? CROUCH_Z : STAND_Z;
        Player& p = standing_player(4, z0);
        // Keeps the view direction at unit length: looking down by 0.4 leaves 0.917 horizontally,
        // and the model below scales the acceleration by that share.
        float h = std::sqrt(1 - row.look_down * row.look_down);
        orient_wire(p, h, 0, row.look_down);
        p.input = row.input;

        int climb_step = -1;
        for(int i = 0; i < 180 && climb_step < 0; i++) {
            float before_z = wire_pos(p).z;
            // Predicted from the measured speed before the step, because the step that climbs is
            // not known in advance. It is used only if this step turns out to be the climb.
            double vx = (wire_vel(p).x + DT * (crouch ? 0.3 : 1.0) * h) / GROUND;
            run_steps(p, 1);
            // Walking on level ground never changes the height by this much in one step, so a
            // sudden rise of more than half a block marks the climb.
            if(wire_pos(p).z < before_z - 0.5f) {
                climb_step = i;
                CHECK(before_z - wire_pos(p).z == doctest::Approx(1).epsilon(1e-5));
                // Climbing costs half of the horizontal speed the step would otherwise have ended
                // with.
                CHECK(wire_vel(p).x == near(vx * 0.5));
                // The clock has moved on by DT since the step ran, so the stored time is the one
                // the step itself saw.
                CHECK(p.climb_time == (float)(test_clock_now - DT));
                // The eye stays behind and catches up over a quarter second.
                CHECK(p.eye.y == doctest::Approx(p.pos.y - 1).epsilon(1e-5));
            }
        }
        if(!row.climbs) {
            CHECK(climb_step < 0);
            // The body reaches 0.45 to each side, so its centre stops at 203.55 at the latest. The
            // next check shows that it did walk up to the step.
            CHECK(wire_pos(p).x <= 204 - 0.45f);
            CHECK(wire_pos(p).x > 203);
            CHECK(wire_vel(p).x == 0);
            CHECK(wire_pos(p).z == near(z0));
            continue;
        }
        REQUIRE(climb_step >= 0);
        // Eight steps are 0.133 seconds, with the eye still on its way; eight more make 0.267,
        // past the quarter second, and it must have arrived exactly.
        run_steps(p, 8);
        CHECK(p.eye.y < p.pos.y);
        CHECK(p.eye.y > p.pos.y - 1);
        run_steps(p, 8);
        CHECK(p.eye.y == p.pos.y);
        CHECK(p.airborne == 0);
        CHECK(wire_pos(p).z == doctest::Approx(z0 - 1).epsilon(1e-3));
        CHECK(wire_pos(p).x > 204);
    }
}

TEST_CASE("falls from several heights: landing speed, sound and the halved horizontal speed") {
    struct Row {
        double height; // of the feet above the floor
        int expected_sound; // -1: none
    };
    const Row rows[] = {
        {0.25, -1},
        {1.0, -1},
        {1.5, SOUND_LAND},
        {4.0, SOUND_LAND},
        {8.0, SOUND_LAND},
        // Landing at 0.5836 and 0.5904: above 0.58, but servers take no health for it.
        {9.3, SOUND_LAND},
        {9.6, SOUND_LAND},
        {10.0, SOUND_FALLHURT}, // 0.5971: 1 point
        {20.0, SOUND_FALLHURT},
    };
    for(const Row& row : rows) {
        CAPTURE(row.height);
        TestWorld world(FLOOR);
        // Adding 0.001 takes out the gap built into STAND_Z, so the feet start exactly at the
        // given height: 4 blocks up is z = 43.75.
        double z = STAND_Z + 0.001 - row.height;
        Player& p = standing_player(5, z);
        p.airborne = 1;
        p.velocity = {0.1f, 0, 0}; // drifting, to see the landing halve it

        double v = 0, vx = 0.1, fall = 0;
        int steps = 0;
        for(;;) {
            steps++;
            v = (v + GRAVITY) / DRAG;
            // In the air the sideways speed is divided by the same drag as the fall.
            vx /= DRAG;
            // Kept apart because the step that lands sets the body's own vertical speed to zero.
            fall = v;
            run_steps(p, 1);
            if(z + 0.9 + v * SCALE + 1.35 >= FLOOR)
                break;
            z += v * SCALE;
            REQUIRE(p.airborne == 1);
            REQUIRE(steps < 400);
        }
        CHECK(p.airborne == 0);
        CHECK(p.velocity.y == 0);
        CHECK(wire_pos(p).z == near(z));
        // Only a fall faster than 0.24 costs sideways speed. A drop of 1 block lands at about
        // 0.232 and keeps it, one of 1.5 blocks at about 0.270 and halves it.
        bool hard = fall > 0.24;
        CHECK(p.velocity.x == near(hard ? vx * 0.5 : vx));
        if(row.expected_sound < 0) {
            CHECK(heard.empty());
        } else {
            REQUIRE(heard.size() == 1);
            CHECK(heard[0].effect == row.expected_sound);
            // At the body's landing point.
            CHECK(heard[0].placement == SOUND_PLAYED_AT);
            CHECK(heard[0].x == p.pos.x);
            CHECK(heard[0].y == p.pos.y);
            CHECK(heard[0].z == p.pos.z);
        }
        // No damage on the client: health only comes from the server.
        CHECK(local_player.health == 100);
    }
}

TEST_CASE("the fall damage servers deal: the square of the speed above 0.58 times 4096, truncated") {
    struct Row {
        float fall;
        int damage;
    };
    // Worked for 0.65: 0.07 squared is 0.0049, times 4096 is 20.07, so 20. The pair 0.5956 and
    // 0.5957 gives 0.997 and 1.010, on either side of the first point. Negative and NaN speeds
    // cost nothing, and an infinite one yields a bounded 10000.
    const Row rows[] = {
        {0.3f, 0},
        {0.58f, 0},
        {0.59f, 0},
        {0.5956f, 0},
        {0.5957f, 1},
        {0.6f, 1},
        {0.65f, 20},
        {0.7f, 58},
        {1.0f, 722},
        {-2.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 10000},
    };
    for(const Row& row : rows) {
        CAPTURE(row.fall);
        CHECK(player_fall_damage(row.fall) == row.damage);
    }
}

TEST_CASE("wading in the bottom layer: water friction, water sounds") {
    TestWorld world; // only the bottom water layer
    Player& p = game_map.players[6];
    p.connected = p.alive = 1;
    // The feet start at 60.25 and sink through the water layer to 64, which puts the resting
    // position at 61.75.
    place_wire(p, 100.5f, 100.5f, 58.0f);
    orient_wire(p, 0, 1, 0);
    p.airborne = 1;
    run_steps(p, 60);
    CHECK(p.airborne == 0);
    CHECK(p.wade == 1);
    // Feet rest at the map's floor, in the water layer.
    CHECK(wire_pos(p).z + 2.25f == doctest::Approx(64).epsilon(1e-3));
    REQUIRE(heard.size() == 1);
    CHECK(heard[0].effect == SOUND_WATERLAND);

    heard.clear();
    p.input = PLAYER_INPUT_FORWARD;
    double v = 0;
    for(int i = 0; i < 120; i++) {
        // The speed settles where v * (WATER - 1) = DT, at 0.1667, which is two thirds of the
        // walking speed on dry ground.
        v = (v + DT) / WATER;
        run_steps(p, 1);
    }
    CHECK(wire_vel(p).y == near(v));
    CHECK(wire_vel(p).y == doctest::Approx(DT / 0.1).epsilon(1e-4));
    REQUIRE(!heard.empty());
    for(const PlayedSound& s : heard) {
        CHECK(s.effect >= SOUND_WADE1);
        CHECK(s.effect < SOUND_WADE1 + 4);
    }

    heard.clear();
    p.jump = 1;
    run_steps(p, 1);
    REQUIRE(!heard.empty());
    CHECK(heard[0].effect == SOUND_WATERJUMP);
}

TEST_CASE("the map edge is solid: nobody walks off the map") {
    struct Row {
        float x, y;
        float dx, dy;
    };
    const Row rows[] = {
        {511.4f, 256.5f, 1, 0},
        {0.6f, 256.5f, -1, 0},
        {256.5f, 511.4f, 0, 1},
        {256.5f, 0.6f, 0, -1},
    };
    for(const Row& row : rows) {
        CAPTURE(row.x);
        CAPTURE(row.y);
        TestWorld world(FLOOR);
        Player& p = standing_player(7);
        // Replaces the position from standing_player: each start leaves the body's side 0.15 or
        // less from the edge it walks towards for a second.
        place_wire(p, row.x, row.y, (float)STAND_Z);
        orient_wire(p, row.dx, row.dy, 0);
        p.input = PLAYER_INPUT_FORWARD;
        run_steps(p, 60);
        Vec3f w = wire_pos(p);
        CHECK(w.x - 0.45f >= 0);
        CHECK(w.x + 0.45f < 512);
        CHECK(w.y - 0.45f >= 0);
        CHECK(w.y + 0.45f < 512);
        // 512 minus the half width of 0.45.
        CHECK(w.x < 511.55f);
        CHECK(wire_pos(p).z == near(STAND_Z));
    }
}

TEST_CASE("looking straight up or down while strafing never produces a non-finite speed") {
    for(float vertical : {1.0f, -1.0f}) {
        TestWorld world(FLOOR);
        Player& p = standing_player(8);
        // The view has no horizontal part, so a sideways direction made by normalising that part
        // would divide zero by zero and spread NaN into speed and position.
        p.orientation = {0, vertical, 0};
        p.input = PLAYER_INPUT_LEFT | PLAYER_INPUT_FORWARD;
        // Already sliding: the strafe keys add nothing, the slide goes on under friction.
        p.velocity = {0.2f, 0, 0};
        run_steps(p, 1);
        // 0.2 / 1.0667 = 0.1875, and that speed moves the body 0.1 blocks, to 200.6.
        CHECK(p.velocity.x == near(0.2 / GROUND));
        CHECK(wire_pos(p).x == near(200.5 + 0.2 / GROUND * SCALE));
        p.velocity = {};
        place_wire(p, 200.5f, 256.5f, (float)STAND_Z);
        run_steps(p, 30);
        p.input = PLAYER_INPUT_RIGHT;
        run_steps(p, 30);
        CHECK(std::isfinite(p.velocity.x));
        CHECK(std::isfinite(p.velocity.z));
        CHECK(p.velocity.x == 0);
        CHECK(p.velocity.z == 0);
        // Exact on purpose: with no horizontal direction and no slide left, 60 steps of held keys
        // may not shift the body at all.
        CHECK(wire_pos(p).x == 200.5f);
    }
}

TEST_CASE("a dead body falls, bounces off the floor and settles") {
    TestWorld world(FLOOR);
    // The floor's top face is at y = 64 - 50 = 14 in game axes.
    const double top = 64 - FLOOR;

    SUBCASE("touching the floor: gravity first, then the bounce; the body stays") {
        Player& p = game_map.players[9];
        // The body's underside is 0.075 below its position, so it starts 0.025 above the floor and
        // the first move would enter it.
        p.pos = {100.5f, (float)top + 0.1f, 100.5f};
        p.velocity = {1, -1, 1};
        player_move_dead(p);
        CHECK(p.velocity.x == near(0.36));
        // Gravity makes the fall -1.0167 first, then the bounce turns it round and keeps 0.36 of
        // it, giving 0.366. The other two axes are damped without being reversed.
        CHECK(p.velocity.y == near((1 + DT) * 0.36));
        CHECK(p.velocity.z == near(0.36));
        CHECK(p.pos.y == (float)top + 0.1f);
        CHECK(p.pos.x == 100.5f);
        // Heard where it lies, like a landing.
        REQUIRE(heard.size() == 1);
        CHECK(heard[0].effect == SOUND_LAND);
        CHECK(heard[0].placement == SOUND_PLAYED_AT);
        CHECK(heard[0].y == (float)top + 0.1f);
    }

    SUBCASE("dropped from a height") {
        Player& p = game_map.players[9];
        p.pos = {100.5f, 20, 100.5f};
        p.velocity = {0.05f, 0, 0.02f};
        double x = 100.5, y = 20, vx = 0.05, vy = 0;
        int bounces = 0, thuds = 0;
        for(int i = 0; i < 400; i++) {
            // Game y points up, so gravity is subtracted. Unlike a living body, a dead one has no
            // drag in the air.
            vy -= GRAVITY;
            double ny = y + vy * SCALE;
            // A move that would reach the floor is dropped on all axes: height and x stay, and
            // only the speeds change.
            if(ny - 0.075 <= top) {
                // Counted before the damping, since the speed of the impact decides whether it is
                // heard.
                thuds += vy < -0.24;
                vx *= 0.36;
                vy *= -0.36;
                bounces++;
            } else {
                y = ny;
                x += vx * SCALE;
            }
            player_move_dead(p);
            INFO("step " << i);
            REQUIRE(p.pos.y == doctest::Approx(y).epsilon(1e-5));
            REQUIRE(p.pos.x == doctest::Approx(x).epsilon(1e-5));
            REQUIRE(p.velocity.y == doctest::Approx(vy).epsilon(1e-5));
        }
        CHECK(bounces > 3);
        // Only the hard first impact is heard, not the settling.
        CHECK(thuds == 1);
        CHECK(heard.size() == (size_t)thuds);
        // At rest just above the floor, never inside it.
        CHECK(p.pos.y - 0.075f > top);
        CHECK(p.pos.y - 0.075f < top + 0.02);
        CHECK(std::fabs(p.velocity.y) < 0.02f);
        CHECK(std::fabs(p.velocity.x) < 1e-6f);
    }
}

TEST_CASE("the clip test of the movement step") {
    TestWorld world;
    // Column 10, 20 gets a block in mid-air and one in layer 62. Column 11 has neither, so the
    // rows at 63.5 can tell the two readings of the water layer apart.
    put_block(10, 20, 30);
    put_block(10, 20, 62);
    struct Row {
        float x, y, z;
        bool solid;
    };
    // The rows also fix the order of the tests: the horizontal bounds come before the sky, and the
    // sky before the layers. NaN in a coordinate and infinite depth count as solid.
    const Row rows[] = {
        {10.5f, 20.5f, 30.5f, true},
        {10.5f, 20.5f, 29.99f, false},
        {10.5f, 20.5f, -5, false},     // above the map
        {-0.01f, 20.5f, -5, true},     // outside horizontally beats the sky
        {512, 20.5f, 30, true},
        {10.5f, 512, 30, true},
        {10.5f, 20.5f, 63.5f, true},   // the water layer reads as layer 62
        {11.5f, 20.5f, 63.5f, false},  // ... which is air here, although layer 63 is solid
        {11.5f, 20.5f, 64, true},      // below the map
        {11.5f, 20.5f, 1e30f, true},
        {std::numeric_limits<float>::quiet_NaN(), 20.5f, 30, true},
        {10.5f, 20.5f, std::numeric_limits<float>::quiet_NaN(), true},
        {10.5f, 20.5f, std::numeric_limits<float>::infinity(), true},
    };
    for(const Row& r : rows) {
        CAPTURE(r.x);
        CAPTURE(r.y);
        CAPTURE(r.z);
        CHECK(player_clip(r.x, r.y, r.z) == r.solid);
    }
}

TEST_CASE("values from the network that are not finite are refused") {
    TestWorld world;
    Player& p = game_map.players[12];
    p.pos = {1, 2, 3};
    p.orientation = {1, 0, 0};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The other components are valid and differ from the stored ones, so pos.z still being 3
    // afterwards shows that nothing is written when one value is refused.
    CHECK_FALSE(player_set_position_checked(p, nan, 5, 5));
    CHECK_FALSE(player_set_position_checked(p, 5, -inf, 5));
    CHECK_FALSE(player_set_orientation_checked(p, 0, 0, nan));
    CHECK_FALSE(player_set_orientation_checked(p, inf, 0, 0));
    CHECK(p.pos.x == 1);
    CHECK(p.pos.z == 3);
    CHECK(p.orientation.x == 1);
    CHECK(player_set_position_checked(p, 5, 6, 7));
    CHECK(player_set_orientation_checked(p, 0, 0, 1));
    CHECK(p.pos.y == 6);
    CHECK(p.orientation.z == 1);
}

TEST_CASE("the slot reset at map start") {
    TestWorld world;
    // A high slot, so a reset that covered only the first few players would be noticed.
    Player& p = game_map.players[200];
    p.score = 9;
    p.tool = TOOL_SPADE;
    p.alive = p.connected = p.jump = p.airborne = p.wade = 1;
    p.velocity = {1, 2, 3};
    p.input = 0xFF;
    p.weapon_input = 3;
    p.color[0] = 1;
    p.team = 1;
    p.pos = {4, 5, 6};
    players_reset();
    CHECK(p.score == 0);
    CHECK(p.tool == TOOL_GUN);
    CHECK(p.alive == 0);
    CHECK(p.connected == 0);
    CHECK(p.velocity.y == 0);
    // The colour goes back to a default that is not zero, so clearing the whole slot to zero bytes
    // would break this.
    CHECK(p.color[0] == 111);
    CHECK(p.input == 0);
    CHECK(p.weapon_input == 0);
    // None of the three flags may survive, or the next player in this slot would start in mid-jump
    // or wading.
    CHECK(p.jump + p.airborne + p.wade == 0);
    // Everything else keeps its value.
    CHECK(p.team == 1);
    CHECK(p.pos.y == 5);
}

TEST_CASE("the fixed step moves the living, drops the dead and leaves empty slots alone") {
    TestWorld world(FLOOR);
    Player& alive = standing_player(0);
    alive.input = PLAYER_INPUT_FORWARD;
    Player& dead = game_map.players[1];
    // Connected but not alive makes a slot a dead body; the third slot is neither and must not be
    // touched, not even by gravity.
    dead.connected = 1;
    dead.pos = {50.5f, 30, 50.5f};
    Player& empty = game_map.players[2];
    empty.pos = {60.5f, 30, 60.5f};
    camera.camera_mode = CAMERA_FIRST_PERSON;

    game_fixed_step();
    CHECK(alive.pos.x > 200.5f);
    CHECK(dead.pos.y < 30);
    // One step of gravity without drag, as player_move_dead does it.
    CHECK(dead.velocity.y == near(-DT));
    CHECK(empty.pos.y == 30);
    CHECK(empty.velocity.y == 0);

    // The local player's sounds are non-positional only while seen in first person.
    alive.jump = 1;
    game_fixed_step();
    REQUIRE(heard.size() == 1);
    CHECK(heard[0].placement == SOUND_PLAYED_LOCAL);
    // A copy of the local player in the same state, so the slot number is what makes its jump a
    // sound placed in the world.
    game_map.players[3] = alive;
    game_map.players[3].jump = 1;
    heard.clear();
    game_fixed_step();
    REQUIRE(heard.size() == 1);
    CHECK(heard[0].placement == SOUND_PLAYED_AT);
}

TEST_CASE("remote view smoothing keeps unit weights at any frame rate") {
    for(double rate : {30.0, 60.0, 144.0, 500.0}) {
        CAPTURE(rate);
        TestWorld world;
        Player& p = game_map.players[4];
        p.connected = 1;
        // Old and new direction lie on separate axes, so after the blend x reads the old one's
        // weight and z the new one's.
        p.orientation_shown = {1, 0, 0};
        p.orientation = {0, 0, 1};
        Player& local = game_map.players[0];
        local.connected = 1;
        local.orientation_shown = {1, 0, 0};
        local.orientation = {0, 0, 1};
        const float step = (float)(1 / rate);
        const int steps = (int)(rate / 2);
        for(int i = 0; i < steps; i++)
            game_variable_step(step);
        // After half a second the remaining share of the old direction is 0.9^30, whatever the rate.
        double keep = std::pow(0.9, 60 * step * steps);
        CHECK(p.orientation_shown.x == doctest::Approx(keep).epsilon(1e-4));
        CHECK(p.orientation_shown.z == doctest::Approx(1 - keep).epsilon(1e-4));
        CHECK(p.orientation_shown.x + p.orientation_shown.z == doctest::Approx(1).epsilon(1e-5));
        // The local player's own shown direction belongs to the first-person step.
        CHECK(local.orientation_shown.x == 1);
    }
}
