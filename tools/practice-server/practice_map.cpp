/*
 * Loads a VXL file into a voxel map plus its raw bytes, zlib-compresses such bytes into a shared
 * image, and inflates them again. The block edits change the caller's map in place and check each
 * cell against the map bounds first; a line edit takes its cells from the line walk. Depth z grows
 * downward, so z - 1 is the block above. An image is a snapshot and does not follow later edits.
 */
#include "practice_map.h"

#include "core/file.h"
#include "core/log.h"

#include <libdeflate.h>

#include <cstdlib>

// `bytes` is assigned only once the map has parsed, so a failed load leaves the caller's vector as
// it was.
bool practice_map_load(const char* path, VoxelMap& map, std::vector<uint8_t>& bytes) {
    auto file = file_try_load(path);
    if(!file) {
        log_error("cannot read the map '%s'", path);
        return false;
    }
    if(!vxl_create(map, PRACTICE_MAP_X, PRACTICE_MAP_Y, PRACTICE_MAP_Z, file->data(), file->size())) {
        log_error("'%s' is not a whole %dx%dx%d VXL map", path, PRACTICE_MAP_X, PRACTICE_MAP_Y, PRACTICE_MAP_Z);
        return false;
    }
    bytes.assign(file->data(), file->data() + file->size());
    return true;
}

std::shared_ptr<const MapImage> practice_map_image(std::span<const uint8_t> vxl) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    if(!compressor)
        return nullptr;
    auto image = std::make_shared<MapImage>();
    // The bound is the worst case for this input size, so the output fits; the vector is cut to
    // the real length afterwards.
    image->compressed.resize(libdeflate_zlib_compress_bound(compressor, vxl.size()));
    size_t n = libdeflate_zlib_compress(compressor, vxl.data(), vxl.size(), image->compressed.data(),
                                        image->compressed.size());
    libdeflate_free_compressor(compressor);
    if(n == 0)
        return nullptr;
    image->compressed.resize(n);
    // Taken over the uncompressed bytes, so it can be checked only after inflating.
    image->crc32 = libdeflate_crc32(0, vxl.data(), vxl.size());
    image->vxl_size = vxl.size();
    return image;
}

std::optional<std::vector<uint8_t>> practice_inflate(std::span<const uint8_t> zlib, size_t limit) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if(!d)
        return std::nullopt;
    std::vector<uint8_t> out;
    size_t capacity = 1u << 20;
    std::optional<std::vector<uint8_t>> result;
    // Each try starts over from the first byte with a larger buffer. With the default limit the
    // sizes run 1, 2, 4 up to 64 MiB, seven tries at most; an error other than lack of space ends
    // the loop with no result.
    for(;;) {
        out.resize(capacity);
        size_t actual = 0;
        libdeflate_result r = libdeflate_zlib_decompress(d, zlib.data(), zlib.size(), out.data(), out.size(), &actual);
        if(r == LIBDEFLATE_SUCCESS) {
            out.resize(actual);
            result = std::move(out);
            break;
        }
        if(r != LIBDEFLATE_INSUFFICIENT_SPACE || capacity >= limit)
            break;
        capacity = capacity * 2 > limit ? limit : capacity * 2;
    }
    libdeflate_free_decompressor(d);
    return result;
}

int practice_ground_z(const VoxelMap& map, int x, int y) {
    for(int z = 0; z < map.size_z; z++)
        if(vxl_is_solid(map, x, y, z))
            return z;
    return map.size_z - 1;
}

// Each step moves one cell on one axis, the one whose counter is lowest, so neighbouring cells
// share a face. From (0,0,0) to (4,2,0) x starts at 512 with step 1024 and y at 1024 with step
// 2048, giving (1,0,0), (1,1,0), (2,1,0), (3,1,0), (3,2,0), (4,2,0) after the start.
std::vector<WireBlock> practice_block_line(WireBlock start, WireBlock end) {
    std::vector<WireBlock> cells;
    const int d[3] = {end.x - start.x, end.y - start.y, end.z - start.z};
    int main_axis = 2;
    if(abs(d[0]) >= abs(d[1]) && abs(d[0]) >= abs(d[2]))
        main_axis = 0;
    else if(abs(d[1]) >= abs(d[2]))
        main_axis = 1;
    // Fixed point: the main axis advances 1024 per cell, the others in proportion.
    long long a = (long long)d[main_axis] * 1024;
    long long step[3], counter[3];
    for(int i = 0; i < 3; i++) {
        long long half;
        if(i == main_axis) {
            step[i] = 1024;
            half = 512;
        } else if(d[i] != 0) {
            step[i] = llabs(a / d[i]);
            half = step[i] / 2;
        } else {
            // An axis without movement starts at 1048576, out of reach: within 64 cells the main
            // axis gets to 65024 at most.
            step[i] = 2097151;
            half = 1048575;
        }
        // The direction matters only for an odd step: 1365 starts at 682 going down and 683 going
        // up.
        counter[i] = d[i] < 0 ? half : step[i] - half;
    }
    int c[3] = {start.x, start.y, start.z};
    for(;;) {
        cells.push_back({c[0], c[1], c[2]});
        if(cells.size() >= 64 || (c[0] == end.x && c[1] == end.y && c[2] == end.z))
            break;
        int axis;
        // On equal counters z goes before x and y, and y before x.
        if(counter[2] <= counter[0] && counter[2] <= counter[1])
            axis = 2;
        else if(counter[0] < counter[1])
            axis = 0;
        else
            axis = 1;
        c[axis] += d[axis] < 0 ? -1 : 1;
        counter[axis] += step[axis];
        if(c[0] < 0 || c[0] >= PRACTICE_MAP_X || c[1] < 0 || c[1] >= PRACTICE_MAP_Y || c[2] < 0 ||
           c[2] >= PRACTICE_MAP_Z)
            break;
    }
    return cells;
}

namespace {

// Needed because the 3x3x3 case reaches past the map edge: a block at x = 0 also asks for x = -1.
void remove_inside(VoxelMap& map, int x, int y, int z) {
    if(practice_block_inside({x, y, z}))
        vxl_remove_block(map, x, y, z);
}

} // namespace

bool practice_apply_block_action(VoxelMap& map, uint8_t action, WireBlock b, uint32_t color) {
    if(!practice_block_inside(b))
        return false;
    // The two bottom layers (depth 62 and 63) are never dug away.
    switch(action) {
    case 0:
        vxl_set_block(map, b.x, b.y, b.z, color);
        return true;
    case 1:
        if(b.z >= 63)
            return false;
        vxl_remove_block(map, b.x, b.y, b.z);
        return true;
    // Takes the block with the ones below and above it. At z = 61 the block below is layer 62 and
    // stays, so only 61 and 60 go.
    case 2:
        if(b.z + 1 <= 61)
            remove_inside(map, b.x, b.y, b.z + 1);
        if(b.z <= 61)
            remove_inside(map, b.x, b.y, b.z);
        if(b.z - 1 >= 0 && b.z - 1 <= 61)
            remove_inside(map, b.x, b.y, b.z - 1);
        return true;
    case 3:
        for(int dz = -1; dz <= 1; dz++)
            for(int dy = -1; dy <= 1; dy++)
                for(int dx = -1; dx <= 1; dx++) {
                    int z = b.z + dz;
                    if(z >= 0 && z <= 61)
                        remove_inside(map, b.x + dx, b.y + dy, z);
                }
        return true;
    default:
        return false;
    }
}

void practice_apply_block_line(VoxelMap& map, WireBlock start, WireBlock end, uint32_t color) {
    // Handled apart because the walk below skips solid cells, while a single cell is recoloured
    // even when solid.
    if(start.x == end.x && start.y == end.y && start.z == end.z) {
        if(practice_block_inside(start))
            vxl_set_block(map, start.x, start.y, start.z, color);
        return;
    }
    for(WireBlock c : practice_block_line(start, end))
        if(practice_block_inside(c) && !vxl_is_solid(map, c.x, c.y, c.z))
            vxl_set_block(map, c.x, c.y, c.z, color);
}
