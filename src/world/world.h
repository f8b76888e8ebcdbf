#pragma once
// The live world map and its reader-writer lock, and the start-up of the world's threads.
#include "world/vxl.h"

#include <shared_mutex>

extern VoxelMap world_map;
// Every query takes it shared around that one query; edits and map replacement take it exclusive.
extern std::shared_mutex world_map_lock;

// Creates the empty 512 x 512 x 64 map.
void world_init();
void collapse_init();
void chunk_init();
// Turns the chunks that block edits marked into meshing jobs (end of every network update).
void chunk_queue_pending();
