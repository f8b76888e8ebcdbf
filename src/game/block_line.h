#pragma once
// The walk of a line of blocks, in wire axes (x, y horizontal, z down): the cells a drag from one
// block to another fills, as the server fills them.
#include "world/axes.h"

constexpr int BLOCK_LINE_MAX = 64;

// Records the cells from `start` toward `end` into `out` (may be null: only counts) and returns how
// many: at most 64, ending at `end` or where a step would leave the map. An endpoint outside the
// map (x, y outside 0..511, z outside 0..63) gives 0 cells.
int block_line(WireBlock start, WireBlock end, WireBlock* out);
