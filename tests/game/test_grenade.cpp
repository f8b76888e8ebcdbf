// Grenades: the clip test, every bounce rule, explosions, and a flight checked against a
// trajectory worked out here in double precision.
#include "game/game_map.h"
#include "game/weapon_effects.h"
#include "weapon_fixture.h"

#include <cmath>
#include <string>
#include <mutex>
#include <thread>

namespace {

// Wire axes: z counts layers downwards and y is the game's z.
struct WireCell {
    int x, y, z;
};

// An empty map with the given wire (map-axes) cells solid.
void only_solid(std::initializer_list<WireCell> cells) {
    {
        // Held only for this inner block, so the new map is complete and the lock released before
        // put_block is called.
        std::unique_lock lock(world_map_lock);
        vxl_free(world_map);
        REQUIRE(vxl_create(world_map, 512, 512, 64));
    }
    for(const WireCell& c : cells)
        put_block(c.x, c.y, c.z);
}

// A grenade at wire position (x, y, z) with wire velocity (vx, vy, vz).
Grenade wire_grenade(double x, double y, double z, double vx, double vy, double vz, float fuse = 100) {
    Grenade g;
    g.fuse = fuse;
    g.created = test_clock_now;
    // Wire z points down, so height is 63 - z, and wire y becomes the game's z. For example, z =
    // 31 gives y = 32. A velocity only changes its sign, without the 63.
    g.position = {(float)x, (float)(63 - z), (float)y};
    g.velocity = {(float)vx, (float)-vz, (float)vy};
    return g;
}

Grenade only_grenade() {
    auto lock = game_map.grenades.lock();
    REQUIRE(game_map.grenades.count() == 1);
    return game_map.grenades[0];
}

} // namespace

TEST_CASE("the grenade clip test frees the sky and beside the map, reads 63 as 62, and 64 on as solid") {
    WeaponWorld w;
    only_solid({{511, 100, 40}, {0, 7, 40}, {0, 100, 40}, {100, 0, 40}, {100, 511, 40}, {5, 5, 62}});
    CHECK(grenade_clip(511.5f, 100.5f, 40.5f));
    CHECK(grenade_clip(0.5f, 100.5f, 40.5f));
    // Beside the map is empty at every height, even where the cell across the edge is solid.
    CHECK(!grenade_clip(-0.5f, 100.5f, 40.5f));
    CHECK(!grenade_clip(512.25f, 100.5f, 40.5f));
    CHECK(!grenade_clip(512.25f, 7.5f, 40.5f));
    CHECK(!grenade_clip(100.5f, -0.5f, 40.5f));
    CHECK(!grenade_clip(100.5f, 512.5f, 40.5f));
    CHECK(!grenade_clip(-0.5f, 100.5f, 70.5f));
    CHECK(!grenade_clip(5.5f, 5.5f, -3));         // above the map
    CHECK(grenade_clip(5.5f, 5.5f, 63.5f));       // layer 63 reads layer 62
    CHECK(!grenade_clip(6.5f, 6.5f, 63.5f));      // the water layer itself does not stop it
    CHECK(grenade_clip(6.5f, 6.5f, 64.5f));       // below the map
    CHECK(!grenade_clip(6.5f, 6.5f, 40.5f));
}

TEST_CASE("each bounce rule reverses the component it names") {
    // Old cell (10, 10, 30) in wire axes; the new cell is solid in every case.
    struct Case {
        const char* rule;
        WireCell n;
        std::initializer_list<WireCell> solid;
        // 0, 1 or 2 for x, y or z, and -1 where no single axis can be picked.
        int axis;
    } cases[] = {
        {"down, straight", {10, 10, 31}, {{10, 10, 31}}, 2},
        {"down and sideways, the cell beside is free", {11, 10, 31}, {{11, 10, 31}}, 2},
        {"down and along x into a wall, the cell below the old one free", {11, 10, 31}, {{11, 10, 31}, {11, 10, 30}}, 0},
        {"down and along y into a wall", {10, 11, 31}, {{10, 11, 31}, {10, 11, 30}}, 1},
        {"down and along x, y into a corner, below the old column free in y", {11, 11, 31},
         {{11, 11, 31}, {11, 11, 30}, {10, 11, 31}}, 1},
        {"down into a pocket with no way out", {11, 11, 31},
         {{11, 11, 31}, {11, 11, 30}, {10, 11, 31}, {11, 10, 31}}, -1},
        {"down and along x, wall and floor both solid", {11, 10, 31}, {{11, 10, 31}, {11, 10, 30}, {10, 10, 31}}, -1},
        {"level along y", {10, 11, 30}, {{10, 11, 30}}, 1},
        {"level along x", {11, 10, 30}, {{11, 10, 30}}, 0},
        {"level diagonal, x free", {11, 11, 30}, {{11, 11, 30}}, 0},
        {"level diagonal, x blocked, y free", {11, 11, 30}, {{11, 11, 30}, {10, 11, 30}}, 1},
        {"level diagonal, both blocked", {11, 11, 30}, {{11, 11, 30}, {10, 11, 30}, {11, 10, 30}}, -1},
        {"the same cell", {10, 10, 30}, {{10, 10, 30}}, -1},
    };
    WeaponWorld w;
    for(const Case& c : cases) {
        std::string rule = c.rule;
        CAPTURE(rule);
        // Each case needs a fresh map, or blocks of the case before would close cells that must be
        // free.
        only_solid(c.solid);
        const int o[3] = {10, 10, 30};
        const int n[3] = {c.n.x, c.n.y, c.n.z};
        // Take the x wall: the step leads from (10, 10, 30) to (11, 10, 31). The cell beside at
        // the old height, (11, 10, 30), is solid, so it is no plain floor hit; the cell below the
        // old one is free, so x is reversed. Fill that cell too and the answer becomes -1.
        CHECK(grenade_bounce_axis(o, n) == c.axis);
    }
}

TEST_CASE("a bounce keeps the old position, reverses and damps the velocity, and sounds only when fast") {
    WeaponWorld w;
    only_solid({{20, 20, 31}});
    (void)grenade_add(wire_grenade(20.5, 20.5, 30.9, 0, 0, 0.5));
    grenades_update(test_clock_now);
    Grenade g = only_grenade();
    CHECK(g.position.y == doctest::Approx(63 - 30.9));
    CHECK(-g.velocity.y == doctest::Approx(-(0.5 + 1 / 60.0) * 0.36)); // wire z velocity
    REQUIRE(heard.size() == 1);
    CHECK(heard[0].effect == SOUND_GRENADEBOUNCE);
    CHECK(heard[0].placement == SOUND_PLAYED_AT);
    // At rest on the block: gravity pushes it in every step, silently.
    game_map.grenades = {};
    heard.clear();
    (void)grenade_add(wire_grenade(20.5, 20.5, 30.99, 0.05, -0.05, 0));
    for(int i = 0; i < 30; i++)
        grenades_update(test_clock_now);
    CHECK(heard.empty());
    float y = only_grenade().position.y;
    CHECK((y > 32 && y < 32.011f)); // on the block's top, not in it
}

TEST_CASE("a grenade thrown across the map edge falls beside the map, as servers have it, without a bounce") {
    WeaponWorld w(50); // solid from wire z = 50 down, the far side of the edge too
    struct Case {
        const char* edge;
        double p[3], v[3];
    } cases[] = {
        {"x = 512", {508.5, 100.5, 47.5}, {0.6, 0.05, -0.3}},
        {"x = 0", {3.5, 200.5, 47.5}, {-0.6, 0, -0.3}},
        {"y = 512", {300.5, 509.5, 47.5}, {0, 0.5, -0.2}},
        {"y = 0", {300.5, 2.5, 47.5}, {0.1, -0.5, -0.2}},
    };
    for(const Case& c : cases) {
        CAPTURE(c.edge);
        game_map.grenades = {};
        heard.clear();
        double p[3] = {c.p[0], c.p[1], c.p[2]}, v[3] = {c.v[0], c.v[1], c.v[2]};
        (void)grenade_add(wire_grenade(p[0], p[1], p[2], v[0], v[1], v[2]));
        bool left = false;
        for(int step = 0; step < 180; step++) {
            CAPTURE(step);
            // It crosses the edge well before it reaches the floor and then falls freely.
            v[2] += 1 / 60.0;
            for(int k = 0; k < 3; k++)
                p[k] += v[k] * 32 / 60.0;
            REQUIRE((p[2] < 50 || p[0] < 0 || p[0] >= 512 || p[1] < 0 || p[1] >= 512));
            left = left || p[0] < 0 || p[0] >= 512 || p[1] < 0 || p[1] >= 512;
            grenades_update(test_clock_now);
            Grenade g = only_grenade();
            CHECK(g.position.x == doctest::Approx(p[0]).epsilon(1e-5));
            CHECK(g.position.z == doctest::Approx(p[1]).epsilon(1e-5));
            CHECK(63 - g.position.y == doctest::Approx(p[2]).epsilon(1e-5));
        }
        CHECK(left);
        CHECK(p[2] > 64); // below the bottom of the map, still falling
        CHECK(heard_count(SOUND_GRENADEBOUNCE) == 0);
    }
}

TEST_CASE("explosions: water or grey, 64 particles at 20 blocks per second, the grenade removed") {
    struct Case {
        double z; // wire
        SoundEffect sound;
        bool water;
    } cases[] = {{62.5, SOUND_WATEREXPLODE, true}, {60, SOUND_EXPLODE, false}};
    for(const Case& c : cases) {
        CAPTURE(c.z);
        WeaponWorld w;
        (void)grenade_add(wire_grenade(30.5, 40.5, c.z, 0, 0, 0, 2.5f));
        // Brings the age to exactly the fuse, which must not set it off yet.
        test_clock_now += 2.5;
        grenades_update(test_clock_now);
        CHECK(grenade_count() == 1); // not yet: more than the fuse must have passed
        test_clock_now += 0.01;
        grenades_update(test_clock_now);
        CHECK(grenade_count() == 0);
        REQUIRE(heard.size() == 1);
        CHECK(heard[0].effect == c.sound);
        CHECK(heard[0].x == doctest::Approx(30.5f));
        CHECK(heard[0].z == doctest::Approx(40.5f));
        std::vector<Particle> ps = particle_list();
        REQUIRE(ps.size() == 64);
        uint32_t grey = 80 | 80 << 8 | 80 << 16;
        uint32_t water;
        {
            // Reading needs only a shared lock, and it ends before the particles are checked.
            std::shared_lock lock(world_map_lock);
            // The water case takes its colour from the bottom layer of the grenade's own column;
            // the mask drops the top byte.
            water = particle_color_from_map(vxl_get_color(world_map, 30, 40, 63) & 0xFFFFFF);
        }
        for(const Particle& p : ps) {
            CHECK(p.color == (c.water ? water : grey));
            CHECK(p.y == doctest::Approx(heard[0].y + 1.5f));
            // The vertical speed is stretched by 1.5, and dividing its square by 2.25 undoes that.
            // A particle going straight up therefore flies at 30, one going sideways at 20.
            CHECK(std::sqrt(p.vx * p.vx + p.vy * p.vy / 2.25f + p.vz * p.vz) == doctest::Approx(20).epsilon(1e-4));
            CHECK((p.size >= 0.1f && p.size <= 0.5f));
        }
    }
}

TEST_CASE("a grenade's flight over bouncing floors follows the trajectory worked out in double precision") {
    WeaponWorld w(50); // solid from wire z = 50 down
    // A step from x = 104 on, its top six blocks higher, makes a wall bounce as well.
    for(int y = 90; y < 120; y++)
        for(int z = 44; z < 50; z++)
            for(int x = 104; x < 120; x++)
                put_block(x, y, z);
    // Position and velocity in wire axes, so z grows downwards and the start speed of -0.3 is a
    // throw upwards.
    double p[3] = {100.5, 100.5, 47.5}, v[3] = {0.31, 0.05, -0.3};
    (void)grenade_add(wire_grenade(p[0], p[1], p[2], v[0], v[1], v[2]));
    // Describes the blocks placed above without asking the map, so a fault in the map lookup
    // cannot hide in the expected path.
    auto solid = [](const double q[3]) {
        int x = (int)std::floor(q[0]), y = (int)std::floor(q[1]), z = (int)std::floor(q[2]);
        if(z >= 50)
            return true;
        return z >= 44 && x >= 104 && x < 120 && y >= 90 && y < 120;
    };
    int bounces = 0, loud = 0, walls = 0;
    for(int step = 0; step < 240; step++) {
        CAPTURE(step);
        // Gravity comes before the move. A speed of 1 means 32 blocks per second, hence the factor
        // 32/60 for one step.
        v[2] += 1 / 60.0;
        double q[3] = {p[0] + v[0] * 32 / 60.0, p[1] + v[1] * 32 / 60.0, p[2] + v[2] * 32 / 60.0};
        if(solid(q)) {
            bounces++;
            // Loudness is judged on the speed before damping, with gravity already added; one
            // component above 0.1 is enough.
            if(std::fabs(v[0]) > 0.1 || std::fabs(v[1]) > 0.1 || std::fabs(v[2]) > 0.1)
                loud++;
            // The cell beside the old one at the old height tells a wall from a floor.
            double beside[3] = {q[0], q[1], p[2]};
            // A changed layer with a free cell beside means the grenade came down on a floor.
            // Everything else is taken as the step's wall facing x; this path needs no other
            // bounce rule.
            if(std::floor(q[2]) != std::floor(p[2]) && !solid(beside)) {
                v[2] = -v[2];
            } else {
                v[0] = -v[0];
                walls++;
            }
            // All three components shrink, not just the reversed one.
            for(double& c : v)
                c *= 0.36;
        } else {
            p[0] = q[0], p[1] = q[1], p[2] = q[2];
        }
        grenades_update(test_clock_now);
        Grenade g = only_grenade();
        CHECK(g.position.x == doctest::Approx(p[0]).epsilon(1e-5));
        CHECK(g.position.z == doctest::Approx(p[1]).epsilon(1e-5));
        CHECK(63 - g.position.y == doctest::Approx(p[2]).epsilon(1e-5));
    }
    CHECK(walls >= 1);
    // Demands at least four floor bounces besides the walls, so the comparison really covers
    // repeated bouncing.
    CHECK(bounces > walls + 3);
    CHECK(heard_count(SOUND_GRENADEBOUNCE) == (size_t)loud);
    CHECK(loud < bounces); // it came to rest
}

TEST_CASE("grenades from anywhere with broken numbers are refused") {
    WeaponWorld w;
    Grenade g = wire_grenade(1, 2, 3, 0, 0, 0);
    // Every comparison with NaN is false, so a plain range test on the fuse could let it through.
    g.fuse = NAN;
    CHECK(!grenade_add(g));
    g.fuse = INFINITY;
    CHECK(!grenade_add(g));
    g = wire_grenade(1, 2, 3, 0, 0, 0);
    g.position.x = NAN;
    CHECK(!grenade_add(g));
    g = wire_grenade(1, 2, 3, 0, 0, 0);
    g.velocity.z = -INFINITY;
    CHECK(!grenade_add(g));
    CHECK(grenade_count() == 0);
    // Finite but absurd speed: flung out of all space and dropped, never non-finite.
    g = wire_grenade(1, 2, 3, 3e38, 0, 0);
    REQUIRE(grenade_add(g));
    for(int i = 0; i < 4; i++)
        grenades_update(test_clock_now);
    CHECK(grenade_count() == 0);
}

TEST_CASE("tracers fly until their hit or half a second, and impacts sound after the list is released") {
    WeaponWorld w;
    put_block(20, 10, 63 - 5); // game block (20, 5, 10)
    tracer_add(WEAPON_RIFLE, 10.5f, 5.5f, 10.5f, 8, 0, 0);
    tracer_add(WEAPON_SMG, 10.5f, 5.5f, 10.5f, 0, 8, 0); // into the sky: no hit
    {
        auto lock = game_map.tracers.lock();
        REQUIRE(game_map.tracers.count() == 2);
        CHECK(game_map.tracers[0].start.x == doctest::Approx(12.5f));
        CHECK(game_map.tracers[0].hit.type == HIT_BLOCK);
        CHECK(game_map.tracers[0].hit.distance == doctest::Approx(7.5f));
        CHECK(game_map.tracers[1].hit.type == HIT_NOTHING);
    }
    tracers_update(1 / 60.0f); // 4.27 blocks
    CHECK(tracer_count() == 2);
    tracers_update(1 / 60.0f);
    CHECK(tracer_count() == 2); // 8.5 travelled > 7.5 only after this step's move
    tracers_update(1 / 60.0f);
    CHECK(tracer_count() == 1);
    REQUIRE(heard.size() == 1);
    CHECK(heard[0].effect == SOUND_IMPACT);
    test_clock_now += 0.6;
    tracers_update(1 / 60.0f);
    CHECK(tracer_count() == 0);
    CHECK(heard.size() == 1); // no hit, no impact
}

TEST_CASE("concurrent appends to the grenade and tracer lists while the updates run") {
    WeaponWorld w;
    weapon_body_test = nullptr;
    std::thread adder([] {
        for(int i = 0; i < 200; i++) {
            Grenade g;
            g.fuse = 1000;
            g.created = 0;
            g.position = {100, 40, 100};
            (void)grenade_add(g);
            Tracer t;
            t.created = 1e9f;
            game_map.tracers.add(t);
            std::this_thread::yield();
        }
    });
    for(int i = 0; i < 200; i++) {
        grenades_update(test_clock_now);
        tracers_update(0);
    }
    adder.join();
    CHECK(grenade_count() == 200);
    CHECK(tracer_count() == 200);
}

TEST_CASE("what a server can add stops at each list's cap: grenades, tracers, and explosion and casing particles") {
    WeaponWorld w;
    weapon_body_test = nullptr;
    size_t refused = 0;
    for(size_t i = 0; i < GRENADES_MAX + 50; i++)
        refused += !grenade_add(wire_grenade(30.5 + (double)(i % 400), 40.5, 20, 0, 0, 0, 1));
    CHECK(refused == 50);
    CHECK(grenade_count() == GRENADES_MAX);
    for(size_t i = 0; i < TRACERS_MAX + 50; i++)
        tracer_add(WEAPON_RIFLE, 10.5f, 5.5f, 10.5f, 0, 8, 0);
    CHECK(tracer_count() == TRACERS_MAX);
    // Every grenade explodes in one step: 64 cubes each would be far more than the particle cap.
    test_clock_now += 1.5;
    grenades_update(test_clock_now);
    CHECK(grenade_count() == 0);
    CHECK(particle_list().size() == PARTICLES_MAX);
    weapon_eject_casing(game_map.players[0], 0, test_clock_now);
    CHECK(particle_list().size() == PARTICLES_MAX);
}
