// Chunk records, marking, the pending set, the job queue and results, with and without workers.
#include "test_world_fixture.h"

#include "core/config.h"
#include "core/log.h"
#include "support/log_capture.h"
#include "world/chunk.h"
#include "world/map.h"
#include "world/mesh.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace {

using Marks = std::set<std::pair<int, int>>;

Marks marked_by(int x, int y, bool ao) {
    int out[8];
    int n = chunk_marked_by(x, y, ao, out);
    Marks m;
    for(int i = 0; i < n; i++)
        m.insert({out[i] % 32, out[i] / 32});
    return m;
}

// The chunks whose meshing reads column (x, y), from what a mesher looks at around each of its
// columns: the four face neighbours, with ambient occlusion the four diagonals, and for the sun
// shadow the 9 columns toward map y - 1.
Marks readers_of(int x, int y, bool ao) {
    std::vector<std::pair<int, int>> reads = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    if(ao)
        for(int dx : {-1, 1})
            for(int dy : {-1, 1})
                reads.push_back({dx, dy});
    for(int k = 1; k <= 9; k++)
        reads.push_back({0, -k});
    Marks m;
    for(auto [dx, dy] : reads) {
        // A column at (rx, ry) reading (rx + dx, ry + dy) == (x, y).
        int rx = vxl_wrap(x - dx, 512), ry = vxl_wrap(y - dy, 512);
        m.insert({rx / 16, ry / 16});
    }
    return m;
}

std::vector<ChunkJob> pop_jobs() {
    std::vector<ChunkJob> jobs;
    ChunkJob j;
    while(chunk_try_pop_job(j))
        jobs.push_back(j);
    return jobs;
}

// Runs jobs so that no test leaves its popped jobs without results.
void finish(const std::vector<ChunkJob>& jobs) {
    for(const ChunkJob& j : jobs)
        chunk_post_result(chunk_mesh_job(j));
    std::vector<ChunkResult> r;
    (void)chunk_take_results(r);
}

struct AoSetting {
    int saved;
    explicit AoSetting(int on) : saved(settings.ambient_occlusion) { settings.ambient_occlusion = on; }
    ~AoSetting() { settings.ambient_occlusion = saved; }
};

std::vector<MeshQuad> mesh_now(int cx, int cy) {
    ChunkSnapshot s;
    {
        std::shared_lock lock(world_map_lock);
        chunk_snapshot_take(world_map, s, cx, cy);
    }
    std::vector<MeshQuad> q;
    mesh_chunk_quads(s, q, {settings.greedy_meshing != 0, settings.ambient_occlusion != 0});
    return q;
}

bool same_mesh(const std::vector<MeshQuad>& a, const std::vector<MeshQuad>& b) {
    return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(MeshQuad)) == 0;
}

} // namespace

TEST_CASE("chunk: the worker count follows the processor count") {
    const int cases[][2] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {8, 4}, {15, 7}, {31, 15}, {32, 16}, {64, 16}};
    for(auto& c : cases) {
        INFO(c[0] << " processors");
        CHECK(chunk_worker_count(c[0]) == c[1]);
    }
}

TEST_CASE("chunk: the marking table") {
    struct Case {
        int x, y;
        bool ao;
        Marks expect;
    } cases[] = {
        {16, 16, true, {{1, 1}, {0, 1}, {1, 0}, {0, 0}}},
        {16, 16, false, {{1, 1}, {0, 1}, {1, 0}}},
        {0, 5, false, {{0, 0}, {31, 0}}},
        {0, 5, true, {{0, 0}, {31, 0}}},
        {40, 36, true, {{2, 2}}},
        // High-x high-y corner and its diagonal.
        {31, 31, true, {{1, 1}, {2, 1}, {1, 2}, {2, 2}}},
        // High-x low-y corner: the row above and the diagonal beyond.
        {47, 32, true, {{2, 2}, {3, 2}, {2, 1}, {3, 1}}},
        // Across the map's corner the diagonal wraps too.
        {0, 0, true, {{0, 0}, {31, 0}, {0, 31}, {31, 31}}},
        {511, 511, true, {{31, 31}, {0, 31}, {31, 0}, {0, 0}}},
        {511, 0, false, {{31, 0}, {0, 0}, {31, 31}}},
        // The shadow reaches 9 rows on: rows 7..15 of a chunk also shade the next one.
        {5, 6, false, {{0, 0}}},
        {5, 7, false, {{0, 0}, {0, 1}}},
        {100, 505, false, {{6, 31}, {6, 0}}},
        // Outside the map: nothing.
        {600, 5, true, {}},
        {-1, 5, true, {}},
        {5, 512, true, {}},
        {-2147483647 - 1, 0, true, {}},
    };
    for(const Case& c : cases) {
        INFO("column " << c.x << "," << c.y << " ao " << c.ao);
        CHECK(marked_by(c.x, c.y, c.ao) == c.expect);
    }
}

TEST_CASE("chunk: marks are exactly the chunks whose meshing reads the column") {
    for(bool ao : {false, true})
        for(int y = 0; y < 512; y++)
            for(int x = 0; x < 512; x++) {
                if(marked_by(x, y, ao) != readers_of(x, y, ao)) {
                    INFO("column " << x << "," << y << " ao " << ao);
                    REQUIRE(marked_by(x, y, ao) == readers_of(x, y, ao));
                }
            }
}

TEST_CASE("chunk: edits mark chunks that the next flush queues once each") {
    world_reset();
    AoSetting ao(1);
    // 100 edits inside chunk (2, 3), away from its borders: one job.
    for(int i = 0; i < 100; i++) {
        int x = 33 + i % 10, y = 49 + i / 50, h = 1 + i % 7;
        if(i % 2)
            map_set_block(x, h, y, 0x00FF00);
        else
            map_remove_block(x, 0, y);
    }
    CHECK(chunk_pending_count() == 1);
    chunk_queue_pending();
    CHECK(chunk_pending_count() == 0);
    auto jobs = pop_jobs();
    REQUIRE(jobs.size() == 1);
    CHECK(jobs[0].x == 2);
    CHECK(jobs[0].y == 3);
    CHECK(jobs[0].chunk == &chunk_grid[3][2]);
    finish(jobs);

    // The edit at column (16, 16) with ambient occlusion on.
    map_remove_block(16, 0, 16);
    chunk_queue_pending();
    jobs = pop_jobs();
    Marks got;
    for(auto& j : jobs)
        got.insert({j.x, j.y});
    CHECK(got == Marks{{1, 1}, {0, 1}, {1, 0}, {0, 0}});
    finish(jobs);

    // Edits outside the map change nothing and mark nothing.
    size_t solid = vxl_solid_count(world_map);
    map_remove_block(600, 0, 5);
    map_remove_block(5, 0, -1);
    map_set_block(-1, 5, 5, 0xFF);
    map_set_block(5, 64, 5, 0xFF);
    map_set_block(5, -1, 5, 0xFF);
    CHECK(vxl_solid_count(world_map) == solid);
    CHECK(chunk_pending_count() == 0);
    chunk_queue_pending();
    CHECK(pop_jobs().empty());
}

TEST_CASE("chunk: a rebuild drops queued jobs and queues every chunk from the centre outward") {
    world_reset();
    map_remove_block(300, 0, 300);
    chunk_queue_pending();
    REQUIRE(chunk_jobs_outstanding() == 2); // the column's chunk and the one it shades
    chunk_rebuild_all();
    CHECK(chunk_jobs_outstanding() == 1024);
    auto jobs = pop_jobs();
    REQUIRE(jobs.size() == 1024);
    // Each chunk once, and each ring k (Chebyshev distance k from the centre square) before k + 1.
    std::set<int> distinct;
    int ring = 0;
    for(auto& j : jobs) {
        REQUIRE(j.chunk == &chunk_grid[j.y][j.x]);
        distinct.insert(j.y * 32 + j.x);
        int k = std::max({15 - j.x, j.x - 16, 15 - j.y, j.y - 16});
        CHECK(k >= ring);
        ring = k;
    }
    CHECK(distinct.size() == 1024);
    const int first[4][2] = {{15, 15}, {15, 16}, {16, 15}, {16, 16}};
    for(int i = 0; i < 4; i++) {
        CHECK(jobs[i].x == first[i][0]);
        CHECK(jobs[i].y == first[i][1]);
    }
    // The last ring is the map's edge, 4 x 31 chunks; its last job is the corner (31, 31).
    CHECK(jobs.back().x == 31);
    CHECK(jobs.back().y == 31);
    for(size_t i = 1024 - 4 * 31; i < 1024; i++)
        CHECK((jobs[i].x == 0 || jobs[i].x == 31 || jobs[i].y == 0 || jobs[i].y == 31));
    finish(jobs);
}

TEST_CASE("chunk: results that arrive out of order keep the newest") {
    world_reset();
    // Job A meshes the chunk as it is now.
    map_remove_block(100, 0, 100);
    chunk_queue_pending();
    auto a_jobs = pop_jobs();
    REQUIRE(a_jobs.size() == 1);
    ChunkResult a = chunk_mesh_job(a_jobs[0]);
    // Job B meshes it after a tower went up.
    for(int h = 1; h < 20; h++)
        map_set_block(101, h, 101, 0x0000FF);
    chunk_queue_pending();
    auto b_jobs = pop_jobs();
    REQUIRE(b_jobs.size() == 1);
    CHECK(b_jobs[0].serial > a_jobs[0].serial);
    ChunkResult b = chunk_mesh_job(b_jobs[0]);
    size_t b_quads = b.quads.size();
    REQUIRE(b_quads != a.quads.size());

    SUBCASE("in one batch") {
        chunk_post_result(std::move(b));
        chunk_post_result(std::move(a));
        std::vector<ChunkResult> got;
        CHECK(chunk_take_results(got) == 1);
        REQUIRE(got.size() == 1);
        CHECK(got[0].serial == b_jobs[0].serial);
        CHECK(got[0].quads.size() == b_quads);
        CHECK(chunk_grid[6][6].max_height == 20);
    }
    SUBCASE("in later frames") {
        chunk_post_result(std::move(b));
        std::vector<ChunkResult> got;
        CHECK(chunk_take_results(got) == 1);
        chunk_post_result(std::move(a));
        got.clear();
        CHECK(chunk_take_results(got) == 0);
        CHECK(chunk_grid[6][6].max_height == 20);
    }
    CHECK(chunk_jobs_outstanding() == 0);
}

TEST_CASE("chunk: a result of the old map never replaces the new map's") {
    world_reset();
    map_remove_block(200, 0, 196);
    chunk_queue_pending();
    auto old_jobs = pop_jobs();
    REQUIRE(old_jobs.size() == 1);
    ChunkResult old_result = chunk_mesh_job(old_jobs[0]);

    VoxelMap next = world_flat_map();
    vxl_set_block(next, 200, 200, 10, 0xABCDEF);
    world_replace(std::move(next));
    chunk_rebuild_all();
    auto jobs = pop_jobs();
    REQUIRE(jobs.size() == 1024);
    for(auto& j : jobs)
        chunk_post_result(chunk_mesh_job(j));
    // The old map's result turns up last.
    chunk_post_result(std::move(old_result));
    std::vector<ChunkResult> got;
    CHECK(chunk_take_results(got) == 1024);
    for(auto& r : got)
        if(r.chunk == &chunk_grid[12][12])
            CHECK(r.max_height == 64 - 10);
    CHECK(chunk_grid[12][12].max_height == 64 - 10);
    CHECK(chunk_jobs_outstanding() == 0);
}

TEST_CASE("chunk: result arrays handed back are filled again with exactly the new mesh") {
    world_reset();
    // Chunk (3, 3) gets four pillars, so its mesh is larger than that of the flat chunk (9, 9).
    for(int x : {50, 54, 58, 62})
        for(int h = 1; h < 12; h++)
            map_set_block(x, h, 52, 0x406080);
    chunk_settle();
    const std::vector<MeshQuad> flat = mesh_now(9, 9);
    ChunkSnapshot s;
    uint32_t flat_tile[256];
    {
        std::shared_lock lock(world_map_lock);
        chunk_snapshot_take(world_map, s, 9, 9);
    }
    mesh_chunk_tile(s, flat_tile);

    ChunkResult big = chunk_mesh_job(ChunkJob{3, 3, &chunk_grid[3][3], 1});
    REQUIRE(big.quads.size() > flat.size());
    const MeshQuad* storage = big.quads.data();
    std::vector<ChunkResult> used;
    used.push_back(std::move(big));
    chunk_recycle_results(used);
    CHECK(used.empty());
    CHECK(chunk_spare_bytes() > 0);
    // Spares go out newest last, a few at a time: the pillars' arrays come back within a few jobs.
    bool reused = false;
    for(int i = 0; i < 2 * 8 + 1 && !reused; i++) {
        ChunkResult r = chunk_mesh_job(ChunkJob{9, 9, &chunk_grid[9][9], 1});
        CHECK(same_mesh(r.quads, flat));
        REQUIRE(r.tile.size() == 256);
        CHECK(memcmp(r.tile.data(), flat_tile, sizeof(flat_tile)) == 0);
        reused = r.quads.data() == storage;
    }
    CHECK(reused);
}

TEST_CASE("chunk: spare result arrays stay within their bound and oversized ones are not kept") {
    world_reset();
    std::vector<ChunkResult> used(40);
    for(ChunkResult& r : used) {
        r.quads.resize(1 << 17); // 1 MiB
        r.tile.resize(256);
    }
    chunk_recycle_results(used);
    CHECK(used.empty());
    CHECK(chunk_spare_bytes() <= CHUNK_SPARE_BYTES);
    CHECK(chunk_spare_bytes() > CHUNK_SPARE_BYTES / 2);
    // Jobs that meet those spares give back arrays near the mesh's own size.
    for(int i = 0; i < 24; i++) {
        ChunkResult r = chunk_mesh_job(ChunkJob{i % 32, 7, &chunk_grid[7][i % 32], 1});
        CHECK(r.quads.capacity() <= 2 * r.quads.size() + 1024);
        CHECK(same_mesh(r.quads, mesh_now(i % 32, 7)));
    }
}

TEST_CASE("chunk thread: arrays go back to the thread that filled them, and are freed or shared when it ends") {
    world_reset();
    for(int x : {50, 54, 58, 62})
        for(int h = 1; h < 12; h++)
            map_set_block(x, h, 52, 0x406080);
    chunk_settle();
    // Earlier tests' spares are used up here and freed.
    std::vector<ChunkResult> drain;
    for(int i = 0; i < 100000 && chunk_spare_bytes() > 0; i++)
        drain.push_back(chunk_mesh_job(ChunkJob{i % 32, 9, &chunk_grid[9][i % 32], 1}));
    drain.clear();
    REQUIRE(chunk_spare_bytes() == 0);
    SUBCASE("handed back while the thread runs, they are freed when it ends") {
        std::mutex m;
        std::condition_variable cv;
        int step = 0;
        ChunkResult made;
        const MeshQuad* storage = nullptr;
        bool reused_there = false, reused_here = true;
        std::thread t([&] {
            made = chunk_mesh_job(ChunkJob{3, 3, &chunk_grid[3][3], 1});
            storage = made.quads.data();
            std::unique_lock lock(m);
            step = 1;
            cv.notify_all();
            cv.wait(lock, [&] { return step == 2; });
            // The arrays it filled come back to it, not to the thread that handed them back.
            ChunkResult again = chunk_mesh_job(ChunkJob{3, 3, &chunk_grid[3][3], 1});
            reused_there = again.quads.data() == storage;
            std::vector<ChunkResult> used;
            used.push_back(std::move(again));
            chunk_recycle_results(used);
        });
        {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return step == 1; });
            std::vector<ChunkResult> used;
            used.push_back(std::move(made));
            chunk_recycle_results(used);
            CHECK(chunk_spare_bytes() > 0);
            ChunkResult mine = chunk_mesh_job(ChunkJob{9, 9, &chunk_grid[9][9], 1});
            reused_here = mine.quads.data() == storage;
            step = 2;
            cv.notify_all();
        }
        t.join();
        CHECK(reused_there);
        CHECK_FALSE(reused_here);
        CHECK(chunk_spare_bytes() == 0);
    }
    SUBCASE("handed back after the thread ended, any thread fills them") {
        ChunkResult made;
        std::thread([&made] { made = chunk_mesh_job(ChunkJob{3, 3, &chunk_grid[3][3], 1}); }).join();
        const MeshQuad* storage = made.quads.data();
        std::vector<ChunkResult> used;
        used.push_back(std::move(made));
        chunk_recycle_results(used);
        CHECK(chunk_spare_bytes() > 0);
        ChunkResult mine = chunk_mesh_job(ChunkJob{9, 9, &chunk_grid[9][9], 1});
        CHECK(mine.quads.data() == storage);
        CHECK(same_mesh(mine.quads, mesh_now(9, 9)));
        CHECK(chunk_spare_bytes() == 0);
    }
}

TEST_CASE("chunk: chunks beyond a smaller map mesh to nothing") {
    VoxelMap small;
    REQUIRE(vxl_create(small, 64, 64, 64));
    world_replace(std::move(small));
    ChunkJob inside{1, 1, &chunk_grid[1][1], 1000000};
    ChunkJob outside{10, 10, &chunk_grid[10][10], 1000000};
    ChunkResult a = chunk_mesh_job(inside), b = chunk_mesh_job(outside);
    CHECK(a.quads.size() == 256);
    CHECK(a.max_height == 1);
    CHECK(b.quads.size() == 0);
    CHECK(b.max_height == 1);
    REQUIRE(b.tile.size() == 256);
    for(uint32_t c : b.tile)
        CHECK(c == 0);
    world_reset();
}

TEST_CASE("chunk thread: the workers log their count, rebuild every chunk and stop") {
    world_reset();
    LogCapture log;
    chunk_workers_start(4);
    log.restore();
    CHECK(log.text().find("4 cores enabled for chunk generation") != std::string::npos);
    CHECK(chunk_workers_running() == 4);

    chunk_rebuild_all();
    std::vector<ChunkResult> got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while(chunk_jobs_outstanding() > 0 && std::chrono::steady_clock::now() < deadline) {
        if(!chunk_take_results(got))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    chunk_take_results(got);
    chunk_workers_stop();
    CHECK(chunk_workers_running() == 0);
    std::set<Chunk*> seen;
    for(auto& r : got)
        seen.insert(r.chunk);
    CHECK(seen.size() == 1024);
    CHECK(chunk_jobs_outstanding() == 0);
}

TEST_CASE("chunk thread: stopping with a rebuild still queued finishes its jobs and ends every worker") {
    world_reset();
    int saved_level = log_level;
    log_level = LOG_WARN;
    chunk_workers_start(6);
    log_level = saved_level;
    chunk_rebuild_all();
    // The stop requests queue up behind the jobs; each worker must take exactly one.
    chunk_workers_stop();
    CHECK(chunk_workers_running() == 0);
    std::vector<ChunkResult> got;
    CHECK(chunk_take_results(got) == 1024);
    CHECK(chunk_jobs_outstanding() == 0);
}

TEST_CASE("chunk thread: concurrent edits end with every chunk showing the final map") {
    world_reset();
    AoSetting ao(1);
    {
        // Some relief, so that shadows and occlusion matter.
        std::unique_lock lock(world_map_lock);
        std::mt19937 rng(5);
        for(int i = 0; i < 20000; i++)
            vxl_set_block(world_map, rng() % 512, rng() % 512, 50 + rng() % 13, 0x808080 + rng() % 3);
    }
    chunk_workers_start(4);
    collapse_init();
    chunk_rebuild_all();
    std::vector<ChunkResult> newest(1024);
    // Replaced results go back to the workers, as the renderer's do.
    auto take = [&] {
        std::vector<ChunkResult> got, replaced;
        size_t n = chunk_take_results(got);
        for(auto& r : got) {
            ChunkResult& slot = newest[r.chunk->y * 32 + r.chunk->x];
            if(slot.chunk)
                replaced.push_back(std::move(slot));
            slot = std::move(r);
        }
        chunk_recycle_results(replaced);
        return n;
    };
    // Frames: edits (some leave floating blocks for the collapse thread), a flush, results taken.
    std::mt19937 rng(9);
    for(int frame = 0; frame < 200; frame++) {
        for(int e = 0; e < 20; e++) {
            int x = (int)(rng() % 40) + (frame % 2 ? 0 : 490), z = (int)(rng() % 40);
            x %= 512;
            int y = 1 + (int)(rng() % 12);
            if(rng() % 3) {
                map_set_block(x, y, z, 0x3060A0);
            } else {
                map_remove_block(x, y, z);
                collapse_check_neighbours(x, y, z);
            }
        }
        chunk_queue_pending();
        take();
    }
    // Let the collapse thread finish, then flush its marks and wait for the workers.
    collapse_shutdown();
    chunk_queue_pending();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while(chunk_jobs_outstanding() > 0 && std::chrono::steady_clock::now() < deadline)
        if(!take())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    take();
    chunk_workers_stop();
    REQUIRE(chunk_jobs_outstanding() == 0);
    std::vector<FallingGroup> groups;
    collapse_take_groups(groups);
    int stale = 0;
    for(int cy = 0; cy < 32; cy++)
        for(int cx = 0; cx < 32; cx++) {
            const ChunkResult& r = newest[cy * 32 + cx];
            REQUIRE(r.chunk);
            if(!same_mesh(r.quads, mesh_now(cx, cy)))
                stale++;
        }
    CHECK(stale == 0);
}

TEST_CASE("chunk thread: a waiter wakes for the last results of a flush, fewer than a batch") {
    world_reset();
    chunk_workers_start(2);
    // Nothing outstanding: the wait times out with nothing to take.
    CHECK_FALSE(chunk_wait_results(std::chrono::milliseconds(1)));
    for(int x : {0, 100, 200})
        map_set_block(x, 10, 40, 0x808080);
    chunk_queue_pending();
    REQUIRE(chunk_jobs_outstanding() > 0);
    std::vector<ChunkResult> got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while(chunk_jobs_outstanding() > 0 && std::chrono::steady_clock::now() < deadline) {
        // Each wait ends when the results are all in, long before its timeout.
        auto start = std::chrono::steady_clock::now();
        if(chunk_wait_results(std::chrono::seconds(30)))
            chunk_take_results(got);
        CHECK(std::chrono::steady_clock::now() - start < std::chrono::seconds(20));
    }
    chunk_workers_stop();
    CHECK(chunk_jobs_outstanding() == 0);
    CHECK(!got.empty());
}
