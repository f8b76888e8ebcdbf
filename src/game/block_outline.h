#pragma once
// The block cells to outline for the local player this frame: the block tool's build target alone,
// or every cell of the block line it drags from the line start to the target (x, y, z per cell,
// game axes, the target last), and how many blocks it has to place; or the block the spade would
// dig (blocks 1). The game step writes it each frame; the renderer draws it and writes nothing.
#include <vector>

struct BlockOutline {
    std::vector<int> cells;
    int blocks = 0;
    bool operator==(const BlockOutline&) const = default;
};
