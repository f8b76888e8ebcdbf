// Block updates, the collapse check and falling groups, on the live map.
#include "test_world_fixture.h"

#include "world/collapse.h"
#include "world/falling.h"
#include "sound_recorder.h"
#include "world/map.h"

#include <doctest/doctest.h>

#include <cmath>
#include <set>
#include <thread>
#include <vector>

namespace {

bool solid(int x, int y, int z) {
    std::shared_lock lock(world_map_lock);
    return vxl_is_solid(world_map, x, z, 63 - y);
}

// Ground at heights 0 and 1 around (10, 10), a pillar (10, 2 .. 10, 10) and a 3 x 3 platform at
// height 11 on top of it.
void build_pillar_and_platform() {
    for(int x = 0; x < 21; x++)
        for(int z = 0; z < 21; z++)
            map_set_block(x, 1, z, 0x202020);
    for(int y = 2; y <= 10; y++)
        map_set_block(10, y, 10, 0x0000FF);
    for(int x = 9; x <= 11; x++)
        for(int z = 9; z <= 11; z++)
            map_set_block(x, 11, z, 0x00FF00);
}

struct Hooks {
    static inline int debris = 0;
    SoundRecorder sounds;
    static int count(SoundEffect effect) {
        int n = 0;
        for(const PlayedSound& s : SoundRecorder::played)
            n += s.effect == effect && s.placement == SOUND_PLAYED_AT;
        return n;
    }
    static void emit(uint32_t, const float*, const float*, float size) {
        debris++;
        CHECK(size >= 0.25f);
        CHECK(size <= 0.4f);
    }
    Hooks() {
        debris = 0;
        falling_debris = emit;
    }
    ~Hooks() {
        falling_debris = nullptr;
    }
};

// The tests' own list of groups in flight.
FallingList falling_groups;

void clear_falling() {
    auto lock = falling_groups.lock();
    falling_groups.clear();
}

} // namespace

TEST_CASE("collapse: a platform cut off from its pillar falls as one group around its centroid") {
    world_reset();
    build_pillar_and_platform();
    map_remove_block(10, 5, 10);
    collapse_check_neighbours(10, 5, 10);
    // Below (supported) and above (floating).
    CHECK(collapse_queued() == 2);
    auto groups = collapse_settle();
    REQUIRE(groups.size() == 1);
    const FallingGroup& g = groups[0];
    CHECK(g.block_count == 14);
    CHECK(g.blocks.size() == 14);
    CHECK(g.pivot[0] == doctest::Approx(10.5));
    CHECK(g.pivot[1] == doctest::Approx(139.0 / 14 + 0.5));
    CHECK(g.pivot[2] == doctest::Approx(10.5));
    for(int a = 0; a < 3; a++) {
        CHECK(g.position[a] == g.pivot[a]);
        CHECK(g.velocity[a] == 0);
    }
    CHECK(g.spin >= 0);
    CHECK(g.spin < 4);
    // The colours as placed (red in the low byte): a red pillar under a green platform.
    for(const FallingBlock& b : g.blocks)
        CHECK(b.color == (falling_key_y(b.key) == 11 ? 0x00FF00u : 0x0000FFu));
    // The group left the map; the pillar below the hole stayed.
    for(int y = 6; y <= 11; y++)
        CHECK_FALSE(solid(10, y, 10));
    CHECK_FALSE(solid(9, 11, 9));
    for(int y = 2; y <= 4; y++)
        CHECK(solid(10, y, 10));
    // Its faces: the outside of a pillar on a plate, 4 * 5 + 2 * 9 + 4 * 3 quads minus the
    // joint under the plate.
    CHECK(g.tesselator.quad_count == 4 * 5 + 1 + 9 + 8 + 12);
    CHECK(g.tesselator.vertex_type == TESSELATOR_VERTEX_FLOAT);
    chunk_settle();
}

TEST_CASE("collapse: a supported structure stays") {
    world_reset();
    build_pillar_and_platform();
    // Taking a platform corner leaves the rest standing on the pillar.
    map_remove_block(9, 11, 9);
    collapse_check_neighbours(9, 11, 9);
    CHECK(collapse_queued() == 2);
    CHECK(collapse_settle().empty());
    CHECK(solid(10, 11, 10));
    CHECK(solid(11, 11, 11));
    // A block at height 2 on the ground layers never falls; requests at heights 0 and 1 are skipped.
    map_set_block(15, 2, 15, 0xFFFFFF);
    CHECK_FALSE(collapse_process({15, 2, 15, world_map_generation.load()}));
    CHECK(solid(15, 2, 15));
    map_remove_block(40, 0, 40);
    map_set_block(40, 1, 40, 0xFFFFFF); // nothing under it, but height 1 counts as ground
    CHECK_FALSE(collapse_process({40, 1, 40, world_map_generation.load()}));
    CHECK(solid(40, 1, 40));
    chunk_settle();
}

TEST_CASE("collapse: requests for the same floating group give one group") {
    world_reset();
    // A ring of 8 blocks around a pillar top: removing the centre orphans all of them at once.
    for(int y = 1; y <= 5; y++)
        map_set_block(50, y, 50, 0x808080);
    for(int x = 49; x <= 51; x++)
        for(int z = 49; z <= 51; z++)
            map_set_block(x, 6, z, 0x808080);
    map_remove_block(50, 6, 50);
    collapse_check_neighbours(50, 6, 50);
    CHECK(collapse_queued() == 5); // four ring blocks and the pillar below
    auto groups = collapse_settle();
    REQUIRE(groups.size() == 1);
    CHECK(groups[0].block_count == 8);
    chunk_settle();
}

TEST_CASE("collapse: a group's faces carry the face light and the alpha of a falling block") {
    world_reset();
    map_set_block(70, 20, 70, 0x6496C8); // R 0xC8, G 0x96, B 0x64
    CHECK(collapse_process({70, 20, 70, world_map_generation.load()}));
    auto groups = collapse_settle();
    REQUIRE(groups.size() == 1);
    const Tesselator& t = groups[0].tesselator;
    REQUIRE(t.quad_count == 6);
    const float factor[6] = {0.9f, 0.8f, 0.5f, 1.0f, 0.7f, 0.6f};
    for(int f = 0; f < 6; f++) {
        INFO("face " << f);
        uint32_t c = t.colors[f * 4];
        CHECK((c & 0xFF) == (uint32_t)(int)(0xC8 * factor[f]));
        CHECK((c >> 8 & 0xFF) == (uint32_t)(int)(0x96 * factor[f]));
        CHECK((c >> 16 & 0xFF) == (uint32_t)(int)(0x64 * factor[f]));
        CHECK((c >> 24) == 0xCC);
        // Unit cube relative to the pivot (70.5, 20.5, 70.5): corners at -0.5 and 0.5.
        for(int i = 0; i < 12; i++)
            CHECK(std::fabs(t.vertices_float[f * 12 + i]) == 0.5f);
    }
    chunk_settle();
}

TEST_CASE("collapse: out-of-map coordinates queue and cut nothing") {
    world_reset();
    size_t solid_before = vxl_solid_count(world_map);
    collapse_check_neighbours(600, 10, 5);
    collapse_check_neighbours(5, 10, -2);
    collapse_check_neighbours(5, 70, 5);
    collapse_check_neighbours(-2147483647 - 1, 10, 5);
    CHECK(collapse_queued() == 0);
    CHECK_FALSE(collapse_process({600, 10, 5, world_map_generation.load()}));
    CHECK_FALSE(collapse_process({5, 64, 5, world_map_generation.load()}));
    CHECK(vxl_solid_count(world_map) == solid_before);
    CHECK(chunk_pending_count() == 0);
}

TEST_CASE("collapse: work for a replaced map never cuts into the new one") {
    world_reset();
    map_set_block(80, 30, 80, 0xFFFFFF);
    map_remove_block(80, 29, 80); // air anyway: queues the floating block above
    collapse_check_neighbours(80, 29, 80);
    REQUIRE(collapse_queued() == 1);
    // A new map with the same floating block arrives before the request is handled.
    VoxelMap next = world_flat_map();
    vxl_set_block(next, 80, 80, 63 - 30, 0xFFFFFF);
    world_replace(std::move(next));
    CHECK(collapse_settle().empty());
    CHECK(solid(80, 30, 80));
    // A fill that started on the old map stops as well.
    std::vector<uint32_t> keys;
    CHECK_FALSE(collapse_find_group(80, 30, 80, world_map_generation.load() - 1, keys));
    CHECK(keys.empty());
    CHECK(collapse_find_group(80, 30, 80, world_map_generation.load(), keys));
    CHECK(keys.size() == 1);
    chunk_settle();
}

TEST_CASE("collapse: a group finished just before the map was replaced does not reach the new map") {
    world_reset();
    build_pillar_and_platform();
    map_remove_block(10, 5, 10);
    REQUIRE(collapse_process({10, 6, 10, world_map_generation.load()}));
    world_replace(world_flat_map());
    std::vector<FallingGroup> groups;
    CHECK(collapse_take_groups(groups) == 0);
    CHECK(groups.empty());
    // Groups of the new map still come through.
    build_pillar_and_platform();
    map_remove_block(10, 5, 10);
    REQUIRE(collapse_process({10, 6, 10, world_map_generation.load()}));
    CHECK(collapse_take_groups(groups) == 1);
    chunk_settle();
}

TEST_CASE("collapse: the cut marks the chunks of every removed column") {
    world_reset();
    // A floating bar across the chunk border x = 32.
    for(int x = 28; x < 36; x++)
        map_set_block(x, 20, 36, 0x123456);
    chunk_settle();
    CHECK(collapse_process({30, 20, 36, world_map_generation.load()}));
    chunk_queue_pending();
    std::set<int> chunks;
    ChunkJob j;
    while(chunk_try_pop_job(j)) {
        chunks.insert(j.y * 32 + j.x);
        chunk_post_result(chunk_mesh_job(j));
    }
    CHECK(chunks == std::set<int>{2 * 32 + 1, 2 * 32 + 2});
    collapse_settle();
    chunk_settle();
}

TEST_CASE("falling: a group bounces off the floor, losing speed each time, and shatters") {
    world_reset();
    clear_falling();
    Hooks hooks;
    // Two blocks floating at height 20 over the flat floor.
    map_set_block(100, 20, 100, 0x0000FF);
    map_set_block(101, 20, 100, 0x0000FF);
    CHECK(collapse_process({100, 20, 100, world_map_generation.load()}));
    const float dt = 1.0f / 60;
    falling_update(falling_groups, dt);
    CHECK(Hooks::count(SOUND_DEBRIS) == 1);
    int bounces = 0, steps = 0;
    for(; steps < 100000; steps++) {
        float vy_before;
        {
            auto lock = falling_groups.lock();
            if(!falling_groups.count())
                break;
            vy_before = falling_groups[0].velocity[1];
        }
        falling_update(falling_groups, dt);
        auto lock = falling_groups.lock();
        if(Hooks::count(SOUND_BOUNCE) > bounces) {
            bounces = Hooks::count(SOUND_BOUNCE);
            // The step's gravity, then the rebound at 85 %; the last bounce shatters the group.
            if(falling_groups.count()) {
                CHECK(falling_groups[0].velocity[1] == doctest::Approx(-0.85f * (vy_before - dt)));
                CHECK(falling_groups[0].velocity[1] > 0);
            } else {
                CHECK(std::fabs(0.85f * (vy_before - dt)) < 0.1f);
            }
        }
    }
    CHECK(bounces > 3);
    CHECK(steps < 100000);
    CHECK(hooks.debris == 2 * 2);
    chunk_settle();
}

TEST_CASE("falling thread: the collapse thread hands groups to the main loop") {
    world_reset();
    clear_falling();
    Hooks hooks;
    collapse_init();
    for(int i = 0; i < 10; i++) {
        map_set_block(200 + 3 * i, 30, 200, 0xFFFFFF);
        collapse_check_neighbours(200 + 3 * i, 29, 200);
    }
    collapse_shutdown();
    falling_update(falling_groups, 1.0f / 60);
    CHECK(Hooks::count(SOUND_DEBRIS) == 10);
    auto lock = falling_groups.lock();
    CHECK(falling_groups.count() == 10);
    falling_groups.clear();
    lock.unlock();
    chunk_settle();
}
