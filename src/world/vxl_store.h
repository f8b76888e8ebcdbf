#pragma once
// What the VXL files (vxl.cpp: storage and edits, vxl_decode.cpp, vxl_encode.cpp) share: the
// chunks' sorted entries and the bit helpers of columns. Nothing outside them includes it.
#include "world/vxl.h"

#include <algorithm>
#include <bit>

namespace vxl_store {

void chunk_reallocate(VxlChunk& c, int capacity);

// Makes room for `extra` more entries.
inline void chunk_reserve(VxlChunk& c, int extra) {
    int need = c.count + extra;
    if(need > c.capacity) {
        int cap = std::max(c.capacity, VXL_CHUNK_INITIAL_CAPACITY);
        while(cap < need)
            cap *= 2;
        chunk_reallocate(c, cap);
    }
}

// Index of the first entry whose key is not below `key`.
inline int chunk_lower_bound(const VxlChunk& c, uint32_t key) {
    const VxlEntry* begin = c.entries.get();
    const VxlEntry* it =
        std::lower_bound(begin, begin + c.count, key, [](const VxlEntry& e, uint32_t k) { return e.key < k; });
    return (int)(it - begin);
}

// Bits lo..hi-1 of one word, 0 <= lo <= hi <= 64.
inline uint64_t bit_range(int lo, int hi) {
    uint64_t upto = hi >= 64 ? ~0ull : (1ull << hi) - 1;
    return upto & ~((1ull << lo) - 1);
}

inline void clear_bits(uint64_t* col, int lo, int hi) {
    while(lo < hi) {
        int w = lo >> 6;
        int end = std::min(hi - (w << 6), 64);
        col[w] &= ~bit_range(lo & 63, end);
        lo = (w + 1) << 6;
    }
}

inline bool test_bit(const uint64_t* col, int z) { return col[z >> 6] >> (z & 63) & 1; }

// First z in [from, limit) whose bit is set (or clear), else limit.
inline int next_set(const uint64_t* bits, int from, int limit) {
    while(from < limit) {
        uint64_t w = bits[from >> 6] >> (from & 63);
        if(w)
            return std::min(from + std::countr_zero(w), limit);
        from = ((from >> 6) + 1) << 6;
    }
    return limit;
}
inline int next_clear(const uint64_t* bits, int from, int limit) {
    while(from < limit) {
        uint64_t w = ~bits[from >> 6] >> (from & 63);
        if(w)
            return std::min(from + std::countr_zero(w), limit);
        from = ((from >> 6) + 1) << 6;
    }
    return limit;
}

enum Fill { FILL_AIR, FILL_SOLID, FILL_BY_CALLER };

// Sets sizes and allocates every chunk and the bit array, filled as asked.
bool map_init(VoxelMap& map, int sx, int sy, int sz, Fill fill);

// Solid exposed blocks of a column given its own words and its four horizontal neighbours'.
inline void exposed_words(const uint64_t* c, const uint64_t* xn, const uint64_t* xp, const uint64_t* yn,
                          const uint64_t* yp, int words, int size_z, uint64_t* out) {
    for(int w = 0; w < words; w++) {
        uint64_t above = c[w] << 1 | (w ? c[w - 1] >> 63 : 0);
        uint64_t below = c[w] >> 1 | (w + 1 < words ? c[w + 1] << 63 : 0);
        if(w == words - 1)
            below |= 1ull << ((size_z - 1) & 63); // nothing shows through the bottom
        out[w] = c[w] & ~(above & below & xn[w] & xp[w] & yn[w] & yp[w]);
    }
}

} // namespace vxl_store
