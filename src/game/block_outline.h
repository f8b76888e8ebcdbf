#pragma once
// The block cells to outline for the viewed player this frame: its build target alone, or every
// cell of the block line it drags from the line start to the target (x, y, z per cell, game
// axes, the target last), and how many blocks it has to place. The block tool code writes it each
// frame; the renderer draws it and writes nothing.
#include <vector>

struct BlockOutline {
    std::vector<int> cells;
    int blocks = 0;
    bool operator==(const BlockOutline&) const = default;
};
