/*
 * Walks a line of blocks so that neighbouring cells share a face. Each axis has a counter holding
 * the distance along the longest axis, in 1024ths of a cell, at which the line next crosses a
 * border on that axis. The axis with the smallest counter moves one cell and its counter grows by
 * its step.
 */
#include "game/block_line.h"

#include <cstdlib>

namespace {

bool inside(int x, int y, int z) {
    return x >= 0 && x < 512 && y >= 0 && y < 512 && z >= 0 && z < 64;
}

} // namespace

int block_line(WireBlock start, WireBlock end, WireBlock* out) {
    // Refused before any arithmetic: network endpoints are any 32-bit values.
    if(!inside(start.x, start.y, start.z) || !inside(end.x, end.y, end.z))
        return 0;
    const int s[3] = {start.x, start.y, start.z};
    const int e[3] = {end.x, end.y, end.z};
    int d[3], step[3], counter[3];
    for(int i = 0; i < 3; i++)
        d[i] = e[i] - s[i];
    int main;
    if(std::abs(d[0]) >= std::abs(d[1]) && std::abs(d[0]) >= std::abs(d[2]))
        main = 0;
    else
        main = std::abs(d[1]) >= std::abs(d[2]) ? 1 : 2;
    const int a = d[main] * 1024;
    for(int i = 0; i < 3; i++) {
        int half;
        if(i == main) {
            step[i] = 1024;
            half = 512;
        } else if(d[i] != 0) {
            // For a drag of (4, 2, 0), a is 4096, so y steps by 2048 and first crosses at 1024,
            // while x crosses at 512, 1536 and so on. The moves are x, y, x, x, y, x, which gives
            // 7 cells.
            step[i] = std::abs(a / d[i]);
            half = step[i] / 2;
        } else {
            // An axis without movement starts at 1048576, above the 523776 that the longest
            // possible line reaches, so it is never picked.
            step[i] = 2097151;
            half = 1048575;
        }
        counter[i] = d[i] < 0 ? half : step[i] - half;
    }
    int c[3] = {s[0], s[1], s[2]};
    int count = 0;
    for(;;) {
        if(out)
            out[count] = WireBlock{c[0], c[1], c[2]};
        count++;
        if(count == BLOCK_LINE_MAX || (c[0] == e[0] && c[1] == e[1] && c[2] == e[2]))
            break;
        int axis;
        if(counter[2] <= counter[0] && counter[2] <= counter[1])
            axis = 2;
        else
            axis = counter[0] < counter[1] ? 0 : 1;
        c[axis] += d[axis] < 0 ? -1 : 1;
        counter[axis] += step[axis];
        if(!inside(c[0], c[1], c[2]))
            break;
    }
    return count;
}
