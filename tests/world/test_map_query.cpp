// Questions about the live map: block solidity, the box test, the ray walk and the light level.
#include "test_world_fixture.h"

#include "world/map_query.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

namespace {

// Map axes (z down).
void put_block(int x, int y, int z) {
    std::unique_lock lock(world_map_lock);
    vxl_set_block(world_map, x, y, z, 0x404040);
}

// A block in game axes (height y).
void put_game_block(int x, int y, int z) {
    put_block(x, z, 63 - y);
}

} // namespace

TEST_CASE("block solidity: sky above, solid below, wrapping sideways, and no map is all air") {
    world_reset();
    put_block(5, 6, 40);
    struct Row {
        int x, y, z;
        bool solid;
    } rows[] = {
        {5, 6, 40, true},
        {5, 6, 39, false},
        {5, 6, 63, true},    // the bottom layer
        {5, 6, -1, false},   // sky
        {5, 6, 64, true},    // below the map
        {-507, 6, 40, true}, // x and y wrap
        {5, 518, 40, true},
        {-1, -1, 63, true},
        {-1, -1, 62, false},
    };
    for(const Row& r : rows) {
        CAPTURE(r.x);
        CAPTURE(r.y);
        CAPTURE(r.z);
        CHECK(map_block_solid(r.x, r.y, r.z) == r.solid);
    }
    {
        std::unique_lock lock(world_map_lock);
        vxl_free(world_map);
        world_map_replaced();
    }
    // The bare map reads below-the-map as solid; with no map there is nothing to hit at all.
    CHECK_FALSE(map_block_solid(0, 0, 63));
    CHECK_FALSE(map_block_solid(0, 0, 64));
    CHECK_FALSE(map_box_collides(0, 0, 0, 511, 64, 511));
    GameBlock cell;
    CHECK_FALSE(map_raycast(RAYCAST_SOLID, 10.5f, 5.5f, 10.5f, 0, -1, 0, &cell));
    world_reset();
}

TEST_CASE("the box test: game axes, touching counts, and nothing outside the map is read wrongly") {
    world_reset();
    // Map block (10, 20, 30) is the game-axis cell [10, 11] x [33, 34] x [20, 21].
    put_block(10, 20, 30);
    struct Row {
        float x0, y0, z0, x1, y1, z1;
        bool hit;
    };
    const Row rows[] = {
        {10.2f, 33.2f, 20.2f, 10.8f, 33.8f, 20.8f, true},
        {11, 33.2f, 20.2f, 12, 33.8f, 20.8f, true},          // touching the face
        {11.01f, 33.2f, 20.2f, 12, 33.8f, 20.8f, false},
        {10.2f, 34.01f, 20.2f, 10.8f, 35, 20.8f, false},
        {10.2f, 1.5f, 20.2f, 10.8f, 2.5f, 20.8f, false},      // open air above the bottom layer
        {10.2f, 0.5f, 20.2f, 10.8f, 0.9f, 20.8f, true},       // the bottom layer
        {-3, 40, -3, -1, 42, -1, false},
        {std::numeric_limits<float>::quiet_NaN(), 33, 20, 11, 34, 21, true},
        {-1e30f, 33.2f, 20.2f, 1e30f, 33.8f, 20.8f, true},
    };
    for(const Row& r : rows) {
        CAPTURE(r.x0);
        CAPTURE(r.y0);
        CHECK(map_box_collides(r.x0, r.y0, r.z0, r.x1, r.y1, r.z1) == r.hit);
    }
}

TEST_CASE("the map ray finds the first solid cell, the cell before it, and the build target") {
    world_reset();
    put_game_block(20, 5, 10);
    GameBlock cell, before;
    REQUIRE(map_raycast(RAYCAST_SOLID, 10.5f, 5.5f, 10.5f, 1, 0, 0, &cell, &before));
    CHECK((cell.x == 20 && cell.y == 5 && cell.z == 10));
    CHECK((before.x == 19 && before.y == 5 && before.z == 10));
    REQUIRE(map_raycast(RAYCAST_BUILD, 10.5f, 5.5f, 10.5f, 1, 0, 0, &cell));
    CHECK((cell.x == 19 && cell.y == 5 && cell.z == 10));
    // Straight down onto the bottom layer.
    REQUIRE(map_raycast(RAYCAST_SOLID, 30.5f, 5.5f, 30.5f, 0, -1, 0, &cell, &before));
    CHECK((cell.x == 30 && cell.y == 0 && before.y == 1));
    // Out of the map sideways, up into the sky, or past 128 blocks: nothing.
    CHECK(!map_raycast(RAYCAST_SOLID, 10.5f, 5.5f, 10.5f, -1, 0, 0, &cell));
    CHECK(!map_raycast(RAYCAST_SOLID, 10.5f, 5.5f, 10.5f, 0, 1, 0, &cell));
    CHECK(!map_raycast(RAYCAST_SOLID, 300.5f, 5.5f, 300.5f, 1, 0, 0, &cell));
    // From inside a block the build target is the empty cell before the next surface.
    put_game_block(40, 5, 10);
    put_game_block(41, 5, 10);
    put_game_block(45, 5, 10);
    REQUIRE(map_raycast(RAYCAST_BUILD, 40.5f, 5.5f, 10.5f, 1, 0, 0, &cell));
    CHECK(cell.x == 44);
    REQUIRE(map_raycast(RAYCAST_SOLID, 40.5f, 5.5f, 10.5f, 1, 0, 0, &cell, &before));
    CHECK((cell.x == 40 && before.x == 40));
    // A diagonal ray enters cells one face at a time.
    REQUIRE(map_raycast(RAYCAST_SOLID, 10.2f, 5.5f, 12.7f, 1, 0, -0.25f, &cell, &before));
    CHECK(std::abs(cell.x - before.x) + std::abs(cell.z - before.z) == 1);
    // Broken input is no ray.
    CHECK(!map_raycast(RAYCAST_SOLID, NAN, 5, 5, 1, 0, 0, &cell));
    CHECK(!map_raycast(RAYCAST_SOLID, 5, 5, 5, INFINITY, 0, 0, &cell));
}

TEST_CASE("the light level: blocks on the diagonal above toward -z shade, nearer ones more") {
    // Heights above the model at game (100, 5, 100) of the shading blocks placed, each at
    // (100, 5 + i, 100 - i); 0 places a block straight above instead, which does not shade.
    struct Case {
        std::vector<int> above;
        int level; // out of 127
        int x = 100;
    } cases[] = {
        {{}, 127},
        {{1}, 127 - 18},
        {{2}, 127 - 16},
        {{1, 2}, 127 - 34},
        {{9}, 127 - 2},
        {{10}, 127},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 127 - 90},
        {{0}, 127},
        {{1}, 127, -1}, // left of the map: full light
    };
    for(const Case& c : cases) {
        world_reset();
        for(int i : c.above) {
            if(i == 0)
                put_game_block(c.x, 6, 100);
            else
                put_game_block(c.x < 0 ? 0 : c.x, 5 + i, 100 - i);
        }
        CAPTURE(c.above.size());
        CAPTURE(c.level);
        CHECK(map_light_level(c.x, 5, 100) == doctest::Approx(c.level / 127.0f * 0.5f));
    }
}
