/*
 * Turns a voxel map into VXL bytes, in memory or on into a file. Columns go out row by row, and
 * each becomes a chain of spans: a four-byte header, then the colours of its exposed blocks. The
 * geometry bits alone decide which blocks are solid or exposed, while the chunks' sorted entries
 * only supply colours. Solid blocks with no open face get no colour; a reader infers them from the
 * gaps between the runs.
 */
#include "world/vxl.h"

#include "core/file.h"
#include "core/log.h"
#include "world/vxl_store.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

using namespace vxl_store;

// Appends `v` as four little-endian bytes.
inline uint8_t* put32(uint8_t* p, uint32_t v) {
    if constexpr(std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
    return p + 4;
}

// The canonical encoding of every column; `words` is a constant 1 in the common instantiation.
template <bool OneWord> void encode_columns(const VoxelMap& map, std::vector<uint8_t>& out) {
    const int sz = map.size_z;
    const int words = OneWord ? 1 : map.column_words;
    // A column needs at most one colour per block and fewer headers than blocks, plus one.
    const size_t column_bound = 4 * (size_t)(2 * sz + 2);
    // A first guess: one word per stored colour and two headers per column, plus one column's
    // worst case.
    out.resize(4 * vxl_entry_count(map) + 8 * (size_t)map.size_x * map.size_y + column_bound);
    size_t used = 0;
    // A row of columns crosses several chunks and comes back to them at the next y, so each chunk
    // keeps its own position.
    std::vector<int> cursor(map.chunks.size(), 0);
    uint64_t exposed[VXL_MAX_COLUMN_WORDS], hidden[VXL_MAX_COLUMN_WORDS];
    const int sx = map.size_x, sy = map.size_y;
    const size_t row_words = (size_t)sx * words;
    const uint64_t* const geometry = map.geometry.data();
    for(int y = 0; y < sy; y++) {
        const uint64_t* row = geometry + y * row_words;
        // Neighbours wrap around at the map edges: the row before y = 0 is the last one.
        const uint64_t* north = geometry + (y == 0 ? sy - 1 : y - 1) * row_words;
        const uint64_t* south = geometry + (y == sy - 1 ? 0 : y + 1) * row_words;
        const VxlChunk* chunk_row = &map.chunks[(size_t)(y / VXL_CHUNK_SIZE) * map.chunks_x];
        int* cursor_row = &cursor[(size_t)(y / VXL_CHUNK_SIZE) * map.chunks_x];
        for(int x = 0; x < sx; x++) {
            // One check per column covers all its put32 calls, which test no bounds. The guess can
            // fall short because exposed blocks without an entry still write a default colour.
            // Growth must come before p is taken, since resize can move the buffer.
            if(out.size() - used < column_bound)
                out.resize(out.size() + out.size() / 2 + column_bound);
            const size_t at = (size_t)x * words;
            const uint64_t* col = row + at;
            exposed_words(col, row + (size_t)(x == 0 ? sx - 1 : x - 1) * words,
                          row + (size_t)(x == sx - 1 ? 0 : x + 1) * words, north + at, south + at, words, sz,
                          exposed);
            for(int w = 0; w < words; w++)
                hidden[w] = col[w] & ~exposed[w];
            const VxlChunk& chunk = chunk_row[x / VXL_CHUNK_SIZE];
            int& next_entry = cursor_row[x / VXL_CHUNK_SIZE];
            const VxlEntry* entries = chunk.entries.get();
            const int count = chunk.count;
            const uint32_t base = vxl_key(x, y, 0);
            uint8_t* p = out.data() + used;
            // The entries are in the order the blocks are visited, so one cursor per chunk finds each
            // colour; keys are compared so that missing or surplus entries cannot shift it.
            auto put_run = [&](int from, int to) {
                int i = next_entry;
                for(int z = from; z < to; z++) {
                    uint32_t key = base | (uint32_t)z;
                    while(i < count && entries[i].key < key)
                        i++;
                    uint32_t c = i < count && entries[i].key == key ? entries[i].color : VXL_DEFAULT_COLOR;
                    // The entry's top byte is replaced by 0x7F.
                    p = put32(p, (c & 0xFFFFFFu) | 0x7F000000u);
                }
                next_entry = i;
            };
            // First z at or after `from` whose bit is set in `bits` (clear, with `flip`), else sz.
            auto find = [&](const uint64_t* bits, int from, bool flip) {
                if constexpr(OneWord) {
                    // Also keeps the shift below 64, as shifting a 64-bit word by its full width
                    // is undefined.
                    if(from >= sz)
                        return sz;
                    uint64_t w = (flip ? ~bits[0] : bits[0]) >> from;
                    // With flip, the unused bits above a column shorter than 64 read as set, so
                    // the result is capped at sz.
                    return w ? std::min(from + std::countr_zero(w), sz) : sz;
                } else {
                    return flip ? next_clear(bits, from, sz) : next_set(bits, from, sz);
                }
            };
            int air = 0;
            for(;;) {
                int s = find(col, air, false);
                // In an all-air column of 64, s is 64 and e is 63, so the top run is empty.
                int e = find(exposed, s, true) - 1;
                int after = find(hidden, e + 1, true);
                int under_from = 0, under_to = 0, next_air = -1;
                if(after < sz) {
                    if(!test_bit(col, after)) {
                        next_air = after;
                    } else {
                        int end = find(exposed, after, true);
                        if(end >= sz) {
                            next_air = after; // they become the next span's top run
                        } else {
                            under_from = after;
                            under_to = end;
                            // If the block at end is hidden, the next span starts with s = air =
                            // end and an empty top run.
                            next_air = end;
                        }
                    }
                }
                int top = e - s + 1;
                // Words from this header to the next, or 0 in the last span. With 40..41 exposed,
                // 42..44 hidden, 45..46 exposed and air at 47, n is 1 + 2 + 2 = 5 and the next
                // span's air starts at 47.
                int n = next_air < 0 ? 0 : 1 + top + (under_to - under_from);
                p = put32(p, (uint32_t)(uint8_t)n | (uint32_t)(uint8_t)s << 8 | (uint32_t)(uint8_t)e << 16 |
                                 (uint32_t)(uint8_t)air << 24);
                put_run(s, e + 1);
                put_run(under_from, under_to);
                if(next_air < 0)
                    break;
                air = next_air;
            }
            used = p - out.data();
        }
    }
    out.resize(used);
}

} // namespace

std::vector<uint8_t> vxl_encode(const VoxelMap& map) {
    std::vector<uint8_t> out;
    if(map.size_x <= 0)
        return out;
    // The single-word version searches with one shift and bit count instead of a loop over words.
    if(map.column_words == 1)
        encode_columns<true>(map, out);
    else
        encode_columns<false>(map, out);
    return out;
}

size_t vxl_write_file(const VoxelMap& map, const char* path) {
    std::vector<uint8_t> bytes = vxl_encode(map);
    if(!file_write_atomic(path, bytes.data(), bytes.size())) {
        int error = errno; // callers report why
        log_error("could not write map '%s': %s", path, strerror(error));
        // Logging may overwrite errno, so the write's own error is put back.
        errno = error;
        return 0;
    }
    return bytes.size();
}
