// The movement step against a second implementation of the same rules written here in float and
// in server axes (x, y horizontal, z down), the frame servers keep their players in: fed the same
// inputs, the two must agree to the bit on every step, high in the map as well as low. High in the
// map (wire z below 31.5) 63 - z falls in a coarser float range than z, so a client that kept the
// position in game axes and converted each step would drift from a server by rounding.
#include "fixture.h"
#include "game/game_map.h"

#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace {

// --- The reference: the movement rules as servers run them, state kept in server axes.

struct RefPlayer {
    float px = 0, py = 0, pz = 0;
    float vx = 0, vy = 0, vz = 0;
    float ox = 1, oy = 0, oz = 0;
    float sx = 0, sy = 0; // horizontal left-of-view vector, kept while the view is vertical
    bool airborne = false, wade = false, jump = false;
    uint8_t input = 0;
    uint8_t weapon_input = 0;
    uint8_t tool = TOOL_GUN;
};

bool ref_clip(float x, float y, float z) {
    if(x < 0 || x >= 512 || y < 0 || y >= 512)
        return true;
    if(z < 0)
        return false;
    int k = (int)std::floor(z);
    if(k == 63)
        k = 62;
    if(k > 63)
        return true;
    std::shared_lock lock(world_map_lock);
    return vxl_is_solid(world_map, (int)std::floor(x), (int)std::floor(y), k);
}

// Any of the heights top, top - 0.9, ... down to -1.36 (or -2.36 for a climb) blocked at the
// two points.
bool ref_blocked(float x0, float y0, float x1, float y1, float base, float top, float bottom) {
    for(float z = top; z >= bottom; z -= 0.9f)
        if(ref_clip(x0, y0, base + z) || ref_clip(x1, y1, base + z))
            return true;
    return false;
}

// One step; returns true when it climbed.
bool ref_step(RefPlayer& r) {
    const bool crouch = r.input & PLAYER_INPUT_CROUCH, sneak = r.input & PLAYER_INPUT_SNEAK,
               sprint = r.input & PLAYER_INPUT_SPRINT;
    const bool fwd = r.input & PLAYER_INPUT_FORWARD, back = r.input & PLAYER_INPUT_BACKWARD,
               left = r.input & PLAYER_INPUT_LEFT, right = r.input & PLAYER_INPUT_RIGHT;
    if(r.jump) {
        r.jump = false;
        r.vz = -0.36f;
    }
    float a = r.airborne                                                             ? 0.0016666668f
              : crouch                                                               ? 0.0050000004f
              : (((r.weapon_input & PLAYER_WEAPON_SECONDARY) && r.tool == TOOL_GUN) || sneak) ? 0.008333334f
              : sprint                                                               ? 0.021666666f
                                                                                     : 0.016666668f;
    if((fwd || back) && (left || right))
        a *= 0.70710678f;
    if(fwd) {
        r.vx += r.ox * a;
        r.vy += r.oy * a;
    } else if(back) {
        r.vx -= r.ox * a;
        r.vy -= r.oy * a;
    }
    float l = std::sqrt(r.ox * r.ox + r.oy * r.oy);
    if(l > 0) {
        r.sx = r.oy / l;
        r.sy = -r.ox / l;
    }
    if(left) {
        r.vx += r.sx * a;
        r.vy += r.sy * a;
    } else if(right) {
        r.vx -= r.sx * a;
        r.vy -= r.sy * a;
    }
    r.vz = (r.vz + 0.016666668f) / 1.0166667f;
    const float fall = r.vz;
    const float friction = r.wade ? 1.1f : r.airborne ? 1.0166667f : 1.0666667f;
    r.vx /= friction;
    r.vy /= friction;

    const float nx = r.px + r.vx * 0.53333336f, ny = r.py + r.vy * 0.53333336f;
    const float offset = crouch ? 0.45f : 0.9f;
    float m = crouch ? 0.9f : 1.35f;
    float nz = r.pz + offset;
    const bool may_climb = !crouch && r.oz < 0.5f && !sprint;
    bool climbed = false;
    float s = r.vx < 0 ? -0.45f : 0.45f;
    if(!ref_blocked(nx + s, r.py - 0.45f, nx + s, r.py + 0.45f, nz, m, -1.36f)) {
        r.px = nx;
    } else if(may_climb && !ref_blocked(nx + s, r.py - 0.45f, nx + s, r.py + 0.45f, nz, 0.35f, -2.36f)) {
        r.px = nx;
        climbed = true;
    } else {
        r.vx = 0;
    }
    s = r.vy < 0 ? -0.45f : 0.45f;
    if(!ref_blocked(r.px - 0.45f, ny + s, r.px + 0.45f, ny + s, nz, m, -1.36f)) {
        r.py = ny;
    } else if(!climbed && may_climb &&
              !ref_blocked(r.px - 0.45f, ny + s, r.px + 0.45f, ny + s, nz, 0.35f, -2.36f)) {
        r.py = ny;
        climbed = true;
    } else if(!climbed) {
        r.vy = 0;
    }
    if(climbed) {
        r.vx *= 0.5f;
        r.vy *= 0.5f;
        nz -= 1;
        m = -1.35f;
    } else {
        if(r.vz < 0)
            m = -m;
        nz += r.vz * 0.53333336f;
    }
    r.airborne = true;
    if(ref_clip(r.px - 0.45f, r.py - 0.45f, nz + m) || ref_clip(r.px - 0.45f, r.py + 0.45f, nz + m) ||
       ref_clip(r.px + 0.45f, r.py - 0.45f, nz + m) || ref_clip(r.px + 0.45f, r.py + 0.45f, nz + m)) {
        if(r.vz >= 0) {
            r.airborne = false;
            r.wade = r.pz > 61;
        }
        r.vz = 0;
    } else {
        r.pz = nz - offset;
    }
    if(r.vz == 0 && fall > 0.24f) {
        r.vx *= 0.5f;
        r.vy *= 0.5f;
    }
    return climbed;
}

uint32_t bits(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

// Ground whose top layer is `floor_z`, with steps one block up, pits one block down and a few
// two-block walls, so that a walk climbs, steps off edges, lands and bumps into things.
void build_ground(int floor_z) {
    std::unique_lock lock(world_map_lock);
    vxl_free(world_map);
    bool ok = vxl_build(
        world_map, 512, 512, 64,
        [floor_z](int x, int y, uint64_t* words) {
            int top = floor_z;
            int cell = (x / 3 * 7 + y / 3 * 13) % 11;
            if(cell == 0)
                top = floor_z - 1; // a step up
            else if(cell == 1)
                top = floor_z + 1; // a pit
            else if(cell == 2 && (x + y) % 5 == 0)
                top = floor_z - 2; // a wall too high to climb
            for(int z = top; z < 64; z++)
                words[z >> 6] |= 1ull << (z & 63);
        },
        [](int, int, int) { return 0x808080u; });
    REQUIRE(ok);
}

struct RunCounts {
    int climbs = 0, landings = 0, step_offs = 0, airborne_steps = 0, vertical_views = 0;
};

// Drives the client's step and the reference with the same random inputs for `steps` steps and
// requires bit-identical states after each. Returns what happened on the way.
RunCounts run_against_reference(int floor_z, unsigned seed, int steps) {
    TestWorld world(-1);
    build_ground(floor_z);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1, 1);

    Player& p = game_map.players[5];
    p.connected = p.alive = 1;
    RefPlayer r;
    r.px = 200.5f;
    r.py = 200.5f;
    r.pz = (float)floor_z - 2.25f - 0.001f;
    place_wire(p, r.px, r.py, r.pz);
    orient_wire(p, r.ox, r.oy, r.oz);

    RunCounts counts;
    for(int step = 0; step < steps; step++) {
        if(step % 17 == 0) {
            // New keys and a new view now and then; sometimes exactly straight up or down.
            uint8_t in = (uint8_t)(rng() & 0xFF) & ~PLAYER_INPUT_JUMP;
            r.input = p.input = in;
            float ox = unit(rng), oy = unit(rng), oz = unit(rng) * 0.7f;
            if(rng() % 6 == 0)
                ox = oy = 0, oz = (rng() & 1) ? 1.0f : -1.0f;
            float len = std::sqrt(ox * ox + oy * oy + oz * oz);
            if(len > 0)
                ox /= len, oy /= len, oz /= len;
            r.ox = ox, r.oy = oy, r.oz = oz;
            orient_wire(p, ox, oy, oz);
            r.weapon_input = p.weapon_input = (uint8_t)(rng() & 3);
        }
        if(step % 23 == 5 && !r.airborne) {
            r.jump = true;
            p.jump = 1;
        }
        // Keep the walk inside the area with features.
        if(r.px < 20 || r.px > 490 || r.py < 20 || r.py > 490) {
            r.ox = 256 - r.px, r.oy = 256 - r.py, r.oz = 0;
            float len = std::sqrt(r.ox * r.ox + r.oy * r.oy);
            r.ox /= len, r.oy /= len;
            orient_wire(p, r.ox, r.oy, r.oz);
        }
        if(r.ox == 0 && r.oy == 0)
            counts.vertical_views++;

        bool was_airborne = r.airborne;
        float z_before = r.pz;
        if(ref_step(r))
            counts.climbs++;
        player_move(p, false);
        test_clock_now += 1 / 60.0;
        if(was_airborne && !r.airborne)
            counts.landings++;
        if(!was_airborne && r.airborne && r.pz > z_before && r.vz >= 0)
            counts.step_offs++;
        counts.airborne_steps += r.airborne;

        Vec3f w = wire_pos(p), v = wire_vel(p);
        INFO("floor " << floor_z << ", step " << step);
        REQUIRE(bits(w.x) == bits(r.px));
        REQUIRE(bits(w.y) == bits(r.py));
        REQUIRE(bits(w.z) == bits(r.pz));
        REQUIRE(bits(v.x) == bits(r.vx));
        REQUIRE(bits(v.y) == bits(r.vy));
        REQUIRE(bits(v.z) == bits(r.vz));
        REQUIRE(bool(p.airborne) == r.airborne);
        REQUIRE(bool(p.wade) == r.wade);
        // What the rest of the client reads is the same position in game axes.
        REQUIRE(bits(p.pos.y) == bits(63.0f - r.pz));
    }
    return counts;
}

} // namespace

TEST_CASE("random walks agree with a server-axes implementation to the bit, high and low in the map") {
    // Ground tops high in the map (wire z below 31.5) next to low ones.
    for(int floor_z : {12, 24, 31, 40, 50}) {
        CAPTURE(floor_z);
        RunCounts c = run_against_reference(floor_z, 1000u + (unsigned)floor_z, 2000);
        // The walk must have met what makes the rounding matter.
        CHECK(c.climbs > 0);
        CHECK(c.landings > 5);
        CHECK(c.airborne_steps > 100);
        CHECK(c.vertical_views > 0);
        CHECK(c.step_offs > 0);
    }
}

TEST_CASE("a standing jump high in the map follows the float trajectory in server axes exactly") {
    for(int floor_z : {20, 50}) {
        CAPTURE(floor_z);
        TestWorld world(floor_z);
        Player& p = game_map.players[2];
        p.connected = p.alive = 1;
        const float start = (float)floor_z - 2.25f - 0.001f;
        place_wire(p, 100.5f, 100.5f, start);
        orient_wire(p, 1, 0, 0);
        p.jump = 1;
        // Worked out in float in server axes, one line per step until the landing.
        float z = start, v = -0.36f;
        int steps = 0;
        for(;;) {
            v = (v + 0.016666668f) / 1.0166667f;
            float nz = z + 0.9f;
            float m = v < 0 ? -1.35f : 1.35f;
            nz += v * 0.53333336f;
            bool lands = v >= 0 && nz + m >= (float)floor_z;
            run_steps(p, 1);
            steps++;
            INFO("step " << steps);
            if(lands) {
                CHECK(p.airborne == 0);
                CHECK(bits(wire_pos(p).z) == bits(z));
                break;
            }
            z = nz - 0.9f;
            REQUIRE(bits(wire_pos(p).z) == bits(z));
            REQUIRE(bits(wire_vel(p).z) == bits(v));
            REQUIRE(steps < 200);
        }
        CHECK(steps == 39);
    }
}

TEST_CASE("crouching and standing up shift the body in server axes, exactly 0.9 blocks") {
    // High ground, where 63 - z rounds coarser than z.
    const int floor_z = 20;
    TestWorld world(floor_z);
    Player& p = game_map.players[0];
    const float stand = (float)floor_z - 2.25f - 0.001f;
    place_wire(p, 100.5f, 100.5f, stand);
    camera.camera_mode = CAMERA_FIRST_PERSON;
    local_player.controls.crouch = true;
    camera_first_person_step(1 / 60.0f);
    REQUIRE((p.input & PLAYER_INPUT_CROUCH) != 0);
    CHECK(bits(wire_pos(p).z) == bits(stand + 0.9f));
    local_player.controls.crouch = false;
    camera_first_person_step(1 / 60.0f);
    REQUIRE((p.input & PLAYER_INPUT_CROUCH) == 0);
    CHECK(bits(wire_pos(p).z) == bits(stand + 0.9f - 0.9f));
    CHECK(bits(p.pos.y) == bits(63.0f - (stand + 0.9f - 0.9f)));
}

TEST_CASE("a view straight up or down strafes along the last horizontal direction") {
    TestWorld world(50);
    Player& p = game_map.players[4];
    p.connected = p.alive = 1;
    place_wire(p, 200.5f, 256.5f, 50 - 2.25f - 0.001f);
    orient_wire(p, 0, 1, 0); // facing +y: left is +x in server axes
    p.input = PLAYER_INPUT_LEFT;
    run_steps(p, 1);
    const float a = 0.016666668f, ground = 1.0666667f;
    float vx = a / ground;
    CHECK(bits(wire_vel(p).x) == bits(vx));
    for(float up : {-1.0f, 1.0f}) {
        CAPTURE(up);
        orient_wire(p, 0, 0, up);
        run_steps(p, 1);
        vx = (vx + 1.0f * a) / ground;
        CHECK(bits(wire_vel(p).x) == bits(vx));
        CHECK(wire_vel(p).y == 0);
    }
    // Right goes the other way along the same kept vector.
    p.input = PLAYER_INPUT_RIGHT;
    run_steps(p, 1);
    vx = (vx - a) / ground;
    CHECK(bits(wire_vel(p).x) == bits(vx));
}
