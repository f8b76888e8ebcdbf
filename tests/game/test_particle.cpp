// Particles on the live map, with a clock the test moves by hand.
#include "game/particle.h"

#include "core/clock.h"
#include "game/game_map.h"
#include "world/collapse.h"
#include "world/falling.h"
#include "world/map.h"
#include "world/world.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <vector>

namespace {

// Shared by all tests here; ParticleWorld sets it back to 100, so a test may advance it freely.
double fake_now = 100;
double fake_clock() {
    return fake_now;
}

// A flat map (the floor fills heights 0 .. 1 around the origin), an empty list, the fake clock.
struct ParticleWorld {
    // The clock source that was active before, handed back by the destructor so that other tests
    // do not keep reading fake_now.
    ClockSource saved_clock = nullptr;
    ParticleWorld() {
        {
            // The exclusive lock covers both creating the map and announcing it, and is released
            // at the end of this block, before the particle list is set up.
            std::unique_lock lock(world_map_lock);
            (void)vxl_create(world_map, 512, 512, 64);
            world_map_replaced();
        }
        particle_init();
        saved_clock = clock_set_source(fake_clock);
        fake_now = 100;
        // A fixed seed makes rand() give the same sequence in every run of a test.
        srand(3);
    }
    // The list is global, so it is emptied here, under its own lock, or the next test would count
    // these particles.
    ~ParticleWorld() {
        clock_set_source(saved_clock);
        auto lock = game_map.particles.lock();
        game_map.particles.clear();
    }
};

// Copies the list while holding its lock, so the checks work on a snapshot and no lock is held
// when the next update runs. Indices match the order in the list.
std::vector<Particle> all() {
    auto lock = game_map.particles.lock();
    std::vector<Particle> out;
    for(size_t i = 0; i < game_map.particles.count(); i++)
        out.push_back(game_map.particles[i]);
    return out;
}

// Leaves kind and color at the defaults of Particle. The spawn time is the fake clock's present
// value, so the age is zero until a test moves fake_now.
Particle cube(float x, float y, float z, float vx, float vy, float vz, float size) {
    Particle p;
    p.x = x;
    p.y = y;
    p.z = z;
    p.vx = vx;
    p.vy = vy;
    p.vz = vz;
    p.size = size;
    p.spawn_time = (float)fake_now;
    return p;
}

float speed(const Particle& p) {
    return std::sqrt(p.vx * p.vx + p.vy * p.vy + p.vz * p.vz);
}

} // namespace

TEST_CASE("particles: a burst is eight cubes at the given speed and sizes") {
    ParticleWorld w;
    particles_emit(0x0000FF, 10.5f, 20.5f, 30.5f, 3.5f, 0.4f);
    auto ps = all();
    REQUIRE(ps.size() == 8);
    for(const Particle& p : ps) {
        CHECK(p.kind == PARTICLE_CUBE);
        CHECK(p.x == 10.5f);
        CHECK(p.y == 20.5f);
        CHECK(p.z == 30.5f);
        CHECK(speed(p) == doctest::Approx(3.5f));
        CHECK(p.size >= 0.1f);
        CHECK(p.size <= 0.4f);
        CHECK(p.color == 0x0000FF);
        CHECK(p.spawn_time == 100.0f);
        CHECK(p.ox == 0);
    }
    particles_emit_chips(0x00FF00, 1, 2, 3);
    ps = all();
    // The four chips are appended to the eight cubes already there, which is why the loop starts
    // at index 8.
    REQUIRE(ps.size() == 12);
    for(size_t i = 8; i < 12; i++) {
        CHECK(speed(ps[i]) == doctest::Approx(2.5f));
        CHECK(ps[i].size >= 0.1f);
        CHECK(ps[i].size <= 0.25f);
    }
    // The first and third colour bytes trade places while the middle one stays.
    CHECK(particle_color_from_map(0x112233) == 0x332211);
}

TEST_CASE("particles: expiry by shrinking size") {
    ParticleWorld w;
    Particle casing = cube(5, 30, 5, 0, 0, 0, 0.1f);
    casing.kind = 0;
    game_map.particles.add(casing);
    game_map.particles.add(cube(6, 30, 6, 0, 0, 0, 0.005f));
    particles_update(1.0f / 60);
    // The tiny one went at once.
    REQUIRE(all().size() == 1);
    CHECK(all()[0].kind == 0);
    // Only the clock jumps while the step length stays at 1/60, so this shows that expiry follows
    // the age since spawn_time and not the summed steps. The two times bracket the end of a 0.1
    // casing between 1.79 and 1.81 seconds.
    fake_now = 100 + 1.79;
    particles_update(1.0f / 60);
    CHECK(all().size() == 1);
    fake_now = 100 + 1.81;
    particles_update(1.0f / 60);
    CHECK(all().empty());
    // An empty list stays untouched.
    particles_update(1.0f / 60);
    CHECK(all().empty());
}

TEST_CASE("particles: the particle moved into a freed place waits for the next step") {
    ParticleWorld w;
    game_map.particles.add(cube(5, 30, 5, 0, 0, 0, 0.005f));
    game_map.particles.add(cube(6, 30, 6, 1, 0, 0, 0.2f));
    particles_update(0.1f);
    auto ps = all();
    REQUIRE(ps.size() == 1);
    // Removing the first cube put the second in its place, and the pass had already gone by that
    // place: x has not moved despite a speed of 1, and gravity has not touched vy.
    CHECK(ps[0].x == 6.0f);
    CHECK(ps[0].vy == 0.0f);
    particles_update(0.1f);
    CHECK(all()[0].x > 6.0f);
}

TEST_CASE("particles: falling, resting, embedded") {
    ParticleWorld w;
    const float dt = 1.0f / 60;
    SUBCASE("in the air gravity pulls and air friction slows") {
        game_map.particles.add(cube(5.5f, 30.5f, 5.5f, 1, 0, 0, 0.2f));
        particles_update(dt);
        Particle p = all()[0];
        // At dt = 1/60 this factor is about 0.9848. It applies to the speed after gravity, giving
        // vy = -0.5333 * 0.9848 = -0.525, but the move uses the speed before friction, so the
        // expected positions below leave it out.
        float air = 1 - 0.916185f * dt + 0.413432f * dt * dt;
        CHECK(p.vy == doctest::Approx(-32 * dt * air));
        CHECK(p.vx == doctest::Approx(air));
        CHECK(p.x == doctest::Approx(5.5f + dt));
        CHECK(p.y == doctest::Approx(30.5f - 32 * dt * dt));
    }
    SUBCASE("a cube resting on the floor gets no gravity") {
        // The floor block (height 0) spans 0 .. 1; the cube's centre is within half its size above.
        game_map.particles.add(cube(5.5f, 1.1f, 5.5f, 0.5f, 0, 0, 0.25f));
        // Half the size is 0.125, so the underside is at 0.975, just below the floor's top at 1.
        // That contact must hold through all 30 steps, with only sideways friction acting.
        for(int i = 0; i < 30; i++)
            particles_update(dt);
        Particle p = all()[0];
        CHECK(p.vy == 0);
        CHECK(p.y == 1.1f);
        CHECK(p.vx > 0);
        CHECK(p.vx < 0.5f);
    }
    SUBCASE("a cube inside a solid block stops at once and stays") {
        // The block fills 8 to 9, 10 to 11 and 8 to 9, which puts the cube's centre in its middle.
        map_set_block(8, 10, 8, 0xFFFFFF);
        game_map.particles.add(cube(8.5f, 10.5f, 8.5f, 3, 3, 3, 0.3f));
        particles_update(dt);
        Particle p = all()[0];
        CHECK(p.x == 8.5f);
        CHECK(p.y == 10.5f);
        CHECK(p.z == 8.5f);
        for(int i = 0; i < 20; i++)
            particles_update(dt);
        p = all()[0];
        CHECK(p.x == 8.5f);
        CHECK(p.y == 10.5f);
        CHECK(p.z == 8.5f);
        CHECK(speed(p) == 0);
    }
    SUBCASE("a bounce off the floor reverses and damps the fall, then contact friction applies") {
        game_map.particles.add(cube(5.5f, 1.05f, 5.5f, 0, -3, 0, 0.02f));
        particles_update(dt);
        Particle p = all()[0];
        // Gravity takes the fall from -3 to -3.533, the bounce turns it into 2.12, and this factor
        // of about 0.962 leaves 2.04. The height stays at 1.05 because the move that would have
        // entered the floor is not made.
        float g = 0.999991f - 2.30093f * dt + 2.55114f * dt * dt;
        CHECK(p.vy == doctest::Approx(-0.6f * (-3 - 32 * dt) * g));
        CHECK(p.y == 1.05f);
    }
}

TEST_CASE("particles: positions far outside the map are read with the map's own rules") {
    ParticleWorld w;
    const float inf = std::numeric_limits<float>::infinity();
    game_map.particles.add(cube(-0.5f, 30, -0.5f, -1, 0, -1, 0.2f));
    game_map.particles.add(cube(1e30f, -1e30f, 5, 1e30f, 0, 0, 0.2f));
    game_map.particles.add(cube(inf, std::nanf(""), -inf, inf, inf, std::nanf(""), 0.2f));
    game_map.particles.add(cube(300, 200, 300, 0, 50, 0, 0.2f)); // above the map: sky
    game_map.particles.add(cube(300, -5, 300, 0, -5, 0, 0.2f));  // below the map: solid
    for(int i = 0; i < 10; i++)
        particles_update(1.0f / 60);
    auto ps = all();
    // None of them may be dropped for its position, and with no removal the order stays as added,
    // so index 4 is the cube below the map, held where it was.
    CHECK(ps.size() == 5);
    CHECK(ps[4].y == -5.0f);
}

TEST_CASE("particles: a falling group shatters into two debris cubes per block") {
    ParticleWorld w;
    for(int x = 0; x < 3; x++)
        map_set_block(40 + x, 12, 40, 0x0000C8);
    // Three blocks floating at height 12 have no support; the request carries the map's current
    // generation.
    REQUIRE(collapse_process({40, 12, 40, world_map_generation.load()}));
    const float dt = 1.0f / 60;
    // The bound keeps a group that never lands from hanging the test; the count check after the
    // loop then reports it.
    for(int i = 0; i < 10000; i++) {
        falling_update(game_map.falling_groups, dt);
        auto lock = game_map.falling_groups.lock();
        if(!game_map.falling_groups.count() && i > 0)
            break;
    }
    {
        auto lock = game_map.falling_groups.lock();
        CHECK(game_map.falling_groups.count() == 0);
    }
    auto ps = all();
    // Three blocks at two cubes each.
    REQUIRE(ps.size() == 6);
    for(const Particle& p : ps) {
        CHECK(p.color == 0x0000C8);
        CHECK(speed(p) == doctest::Approx(2.5f));
        CHECK(p.size >= 0.25f);
        CHECK(p.size <= 0.4f);
        // The blocks landed on the floor around x 40 .. 43.
        CHECK(p.x > 38);
        CHECK(p.x < 45);
        CHECK(p.y > -1);
        CHECK(p.y < 5);
    }
}

TEST_CASE("particles: the list stops growing at its cap and takes new ones as old ones expire") {
    ParticleWorld world;
    // A flood far beyond the cap, as a hostile server's block actions or a huge collapse make it.
    for(size_t i = 0; i < PARTICLES_MAX; i++)
        particles_emit(0x112233, 100, 30, 100, 2.5f, 0.25f);
    // Each call asks for eight cubes, so the loop requests eight times the cap and the list has to
    // end exactly on it.
    CHECK(all().size() == PARTICLES_MAX);
    CHECK_FALSE(particle_add(cube(1, 2, 3, 0, 0, 0, 0.2f)));
    // Once they have shrunk away, there is room again.
    fake_now += 10;
    // One pass is not enough, because a cube moved into a freed place waits for the next pass. The
    // limit of 20 ends the loop if the list never empties.
    for(int i = 0; i < 20 && !all().empty(); i++)
        particles_update(1 / 60.0f);
    CHECK(all().empty());
    CHECK(particle_add(cube(1, 2, 3, 0, 0, 0, 0.2f)));
    particles_emit_chips(0x112233, 100, 30, 100);
    // The cube added just before plus four chips.
    CHECK(all().size() == 5);
}
