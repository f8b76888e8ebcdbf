#pragma once
// The 32 x 32 chunks of the 512 x 512 map, the worker threads that mesh them, and the bookkeeping
// that decides which chunks to mesh again after block edits.
//
// Jobs come only from the thread that calls chunk_rebuild_all / chunk_queue_pending (the main
// thread); results go back to whoever calls chunk_take_results (the main thread).
#include "world/mesh.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int CHUNK_GRID = 32;
constexpr int CHUNK_MAP_SIZE = CHUNK_GRID * 16;
constexpr int CHUNK_MAX_WORKERS = 16;
// At most this many bytes of result arrays wait to be filled again (chunk_recycle_results).
constexpr size_t CHUNK_SPARE_BYTES = 16u << 20;

struct Chunk {
    // From the newest mesh taken: 1 + the highest exposed block's height, 1 when empty.
    int max_height = 1;
    uint8_t upload_seen = 0; // scratch for the renderer
    uint8_t created = 0;     // the renderer made the chunk's GPU mesh
    int x = 0, y = 0;
    // Serial of the newest job queued (job-making thread) and of the newest result taken
    // (chunk_take_results' thread): a result whose serial is not above `taken` is stale.
    uint32_t queued = 0;
    uint32_t taken = 0;
};

// Indexed [chunk y][chunk x].
extern Chunk chunk_grid[CHUNK_GRID][CHUNK_GRID];

// A job whose chunk is null ends the worker that receives it.
struct ChunkJob {
    int x = 0, y = 0;
    Chunk* chunk = nullptr;
    uint32_t serial = 0;
};

struct ChunkResult {
    Chunk* chunk = nullptr;
    uint32_t serial = 0;
    int max_height = 1;
    // Relative to the chunk's lower corner; mesh_quads_expand makes the vertices drawn.
    std::vector<MeshQuad> quads;
    // 256 values, tile[row * 16 + column] as R, G, B, A bytes; row = map y - 16 * chunk y. On the
    // heap so that results move cheaply through the queue.
    std::vector<uint32_t> tile;
    // Where chunk_recycle_results keeps the arrays: with the thread that filled them.
    uint8_t spare_slot = 0;
};

// Sets up the chunk grid and starts chunk_worker_count(logical processors) workers.
void chunk_init();
// 16 when n > 31, n / 2 when 3 < n <= 31, else 1.
int chunk_worker_count(int logical_processors);
// Starts `count` workers (1 .. 16) and logs the count.
void chunk_workers_start(int count);
// Lets every worker finish the jobs queued before this call, then ends and joins them.
void chunk_workers_stop();
int chunk_workers_running();
// Drops every queued job (stop requests stay); returns how many. Jobs a worker already holds finish.
int chunk_drop_jobs();

// Drops every queued job and queues all chunks once each, in rings from the map centre outward.
// Call after a whole map was loaded.
void chunk_rebuild_all();
// Marks the chunks whose mesh depends on map column (x, y); columns outside the map are ignored.
void chunk_mark_block(int x, int y);
// The chunks chunk_mark_block would mark, as indices cy * 32 + cx; returns how many (at most 8).
int chunk_marked_by(int x, int y, bool ambient_occlusion, int out[8]);
// Turns the chunks that block edits marked into meshing jobs (end of every network update).
void chunk_queue_pending();
// Pending chunks waiting for chunk_queue_pending.
size_t chunk_pending_count();

// Moves the newest waiting result of each chunk into `out` (appending) and drops older and stale
// ones; sets each chunk's max_height. Returns how many were appended. Never blocks.
size_t chunk_take_results(std::vector<ChunkResult>& out);
// Empties `used`, keeping the results' arrays (up to CHUNK_SPARE_BYTES in all) for the workers to
// fill again. Consumers call it instead of clearing the results they are done with.
void chunk_recycle_results(std::vector<ChunkResult>& used);
// Bytes of arrays kept for reuse.
size_t chunk_spare_bytes();
// Blocks until a batch of results is waiting to be taken, or every outstanding job has its result,
// or the timeout passes; true when any result is waiting.
bool chunk_wait_results(std::chrono::microseconds timeout);
// Jobs queued whose results were not yet taken (or dropped).
int chunk_jobs_outstanding();

// What a worker does with one job, and how it posts the result: exposed so that tests can run
// jobs in an order of their choosing without workers.
[[nodiscard]] bool chunk_try_pop_job(ChunkJob& out);
ChunkResult chunk_mesh_job(const ChunkJob& job);
void chunk_post_result(ChunkResult&& result);
