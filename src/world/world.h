#pragma once
// The live world map and its reader-writer lock, and the end of the world's threads (started by
// chunk_init and collapse_init).
#include "world/vxl.h"

#include <atomic>
#include <cstdint>
#include <shared_mutex>

// The size of every map the game plays on: 512 x 512 columns of 64 blocks.
constexpr int WORLD_SIZE_X = 512, WORLD_SIZE_Y = 512, WORLD_SIZE_Z = 64;

extern VoxelMap world_map;
// Every query takes it shared around that one query; edits and map replacement take it exclusive.
extern std::shared_mutex world_map_lock;

// Creates the empty 512 x 512 x 64 map.
void world_init();
// Ends and joins the chunk workers and the collapse thread, dropping their queued work. The exit
// path calls it before returning from main: the threads read world_map and world_map_lock, which
// are destroyed with the other globals after that.
void world_threads_stop();

// Counts replacements of the whole map. Collapse work remembers the count it started under and is
// dropped when it changed, so work for an old map never cuts holes into a new one.
extern std::atomic<uint64_t> world_map_generation;
// Call with world_map_lock held exclusively, right after world_map was replaced (freed and created
// again, or assigned).
void world_map_replaced();
