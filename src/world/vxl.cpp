#include "world/vxl.h"

#include "core/file.h"
#include "core/log.h"

#include <cerrno>
#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// A four-column path for machines with AVX2, chosen at run time.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define GM_VXL_WIDE 1
#include <immintrin.h>
#else
#define GM_VXL_WIDE 0
#endif

VxlChunk::VxlChunk(const VxlChunk& other) : capacity(other.capacity), count(other.count) {
    if(capacity) {
        entries = std::make_unique_for_overwrite<VxlEntry[]>(capacity);
        std::copy_n(other.entries.get(), count, entries.get());
    }
}

VxlChunk& VxlChunk::operator=(const VxlChunk& other) {
    if(this != &other)
        *this = VxlChunk(other);
    return *this;
}

bool vxl_decode_allow_avx2 = true;

namespace {

void chunk_reallocate(VxlChunk& c, int capacity) {
    auto next = std::make_unique_for_overwrite<VxlEntry[]>(capacity);
    std::copy_n(c.entries.get(), c.count, next.get());
    c.entries = std::move(next);
    c.capacity = capacity;
}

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

void chunk_put(VxlChunk& c, uint32_t key, uint32_t color) {
    int i = chunk_lower_bound(c, key);
    if(i < c.count && c.entries[i].key == key) {
        c.entries[i].color = color;
        return;
    }
    chunk_reserve(c, 1);
    VxlEntry* e = c.entries.get();
    std::memmove(e + i + 1, e + i, sizeof(VxlEntry) * (c.count - i));
    e[i] = {key, color};
    c.count++;
}

void chunk_delete(VxlChunk& c, uint32_t key) {
    int i = chunk_lower_bound(c, key);
    if(i == c.count || c.entries[i].key != key)
        return;
    VxlEntry* e = c.entries.get();
    std::memmove(e + i, e + i + 1, sizeof(VxlEntry) * (c.count - i - 1));
    c.count--;
    // Halving stops at the initial capacity so that a chunk always has room for the next insertion.
    if(c.capacity >= 4 * c.count && c.capacity / 2 >= VXL_CHUNK_INITIAL_CAPACITY)
        chunk_reallocate(c, c.capacity / 2);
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

// Every block air or every block solid; the bits past size_z stay clear.
void fill_geometry(VoxelMap& map, Fill fill) {
    const int w = map.column_words;
    const size_t columns = (size_t)map.size_x * map.size_y;
    const uint64_t last = bit_range(0, map.size_z - (w - 1) * 64);
    if(fill == FILL_BY_CALLER) {
        map.geometry.resize(columns * w);
    } else if(fill == FILL_AIR) {
        map.geometry.assign(columns * w, 0);
    } else if(w == 1) {
        map.geometry.assign(columns, last);
    } else {
        map.geometry.assign(columns * w, ~0ull);
        for(size_t c = 0; c < columns; c++)
            map.geometry[c * w + w - 1] = last;
    }
}

// Sets sizes and allocates every chunk and the bit array, filled as asked.
bool map_init(VoxelMap& map, int sx, int sy, int sz, Fill fill) {
    if(map.size_x == sx && map.size_y == sy && map.size_z == sz && sx > 0) {
        // Same size again (the usual map change): reuse the storage, which also spares the page
        // faults of fresh memory.
        for(VxlChunk& c : map.chunks)
            c.count = 0;
        fill_geometry(map, fill);
        return true;
    }
    vxl_free(map);
    if(sx < 1 || sy < 1 || sz < 1 || sx > VXL_MAX_SIZE_XY || sy > VXL_MAX_SIZE_XY || sz > VXL_MAX_SIZE_Z) {
        log_error("unsupported map size %d x %d x %d", sx, sy, sz);
        return false;
    }
    map.size_x = sx;
    map.size_y = sy;
    map.size_z = sz;
    map.chunks_x = (sx + VXL_CHUNK_SIZE - 1) / VXL_CHUNK_SIZE;
    map.chunks_y = (sy + VXL_CHUNK_SIZE - 1) / VXL_CHUNK_SIZE;
    map.column_words = (sz + 63) / 64;
    map.chunks.resize((size_t)map.chunks_x * map.chunks_y);
    for(VxlChunk& c : map.chunks) {
        c.entries = std::make_unique_for_overwrite<VxlEntry[]>(VXL_CHUNK_INITIAL_CAPACITY);
        c.capacity = VXL_CHUNK_INITIAL_CAPACITY;
    }
    fill_geometry(map, fill);
    return true;
}

// Four little-endian bytes.
inline uint32_t load_color(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr(std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}

// Colours of z = z0 .. z0 + n - 1 in the column whose z = 0 key is `base`.
inline VxlEntry* put_colors(VxlEntry* out, uint32_t base, int z0, const uint8_t* src, int n) {
    for(int i = 0; i < n; i++)
        out[i] = {base + (uint32_t)(z0 + i), load_color(src + 4 * i)};
    return out + n;
}

struct ColumnCursor {
    const uint8_t* p;
    VxlEntry* out;
    bool ok;
};

// Decodes one column of any number of spans; ok is false as soon as a span is cut off or
// inconsistent. A span is applied only once it is known that all its blocks lie inside the column,
// its runs do not overlap what the column already holds (so entries stay sorted and on solid
// blocks), and every byte it names lies inside the data. `col` starts all solid. The spans applied
// before a failure stay.
template <bool OneWord>
[[gnu::noinline]] ColumnCursor decode_column(const uint8_t* p, const uint8_t* end, VxlEntry* out, int sz,
                                             uint32_t base, uint64_t* col) {
    uint64_t word = *col;
    int last = -1; // deepest z of the column already given a colour or air
    bool ok = true;
    for(;;) {
        if(end - p < 4) {
            ok = false;
            break;
        }
        const int n = p[0], s = p[1], e = p[2], a = p[3];
        const int top = e - s + 1;
        if(s > sz || e >= sz || top < 0 || (top > 0 && s <= last) || (end - p - 4) / 4 < top) {
            ok = false;
            break;
        }
        int under = 0, next_air = 0, deepest = 0;
        if(n != 0) {
            under = n - 1 - top;
            // The next header's air start places this span's underside.
            if(under < 0 || end - p < 4 * n + 4) {
                ok = false;
                break;
            }
            next_air = p[4 * n + 3];
            // The underside and the next air gap lie below everything so far, including this
            // span's own air gap (e = s - 1 when the top run is empty).
            deepest = std::max(e, last);
            if(next_air > sz || next_air - under <= deepest) {
                ok = false;
                break;
            }
        }
        if(a < s) {
            if constexpr(OneWord)
                word &= ~(~0ull >> (64 - s) & ~0ull << a);
            else
                clear_bits(col, a, s);
        }
        out = put_colors(out, base, s, p + 4, top);
        if(n == 0) {
            p += 4 + 4 * top;
            break;
        }
        out = put_colors(out, base, next_air - under, p + 4 + 4 * top, under);
        last = under > 0 ? next_air - 1 : deepest;
        p += 4 * n;
    }
    if constexpr(OneWord)
        *col = word;
    return {p, out, ok};
}

// Bits 0 .. k-1, saturating at 64.
struct LowMasks {
    uint64_t m[256];
    constexpr LowMasks() : m() {
        for(int k = 0; k < 256; k++)
            m[k] = k >= 64 ? ~0ull : (1ull << k) - 1;
    }
};
constexpr LowMasks LOW_MASKS;

// What one span may reach from its header: 255 words of span, the next header's air byte, and the
// 16-byte colour groups below read past their run.
constexpr ptrdiff_t FAST_SPAN_BYTES = 4 * 256 + 32;
// Entries the colour groups below may write past a column's last one.
constexpr int GROUP_SPILL = 3;

// Four entries of consecutive z from `key` on, with the four colours at `src`.
inline void put_color_group(VxlEntry* out, uint32_t key, const uint8_t* src) {
#if defined(__SSE2__)
    static_assert(sizeof(VxlEntry) == 8 && std::endian::native == std::endian::little);
    const __m128i keys = _mm_add_epi32(_mm_set1_epi32((int)key), _mm_setr_epi32(0, 1, 2, 3));
    const __m128i colors = _mm_loadu_si128((const __m128i*)src);
    _mm_storeu_si128((__m128i*)out, _mm_unpacklo_epi32(keys, colors));
    _mm_storeu_si128((__m128i*)(out + 2), _mm_unpackhi_epi32(keys, colors));
#else
    for(int i = 0; i < 4; i++)
        out[i] = {key + (uint32_t)i, load_color(src + 4 * i)};
#endif
}

// Colours of n consecutive z from `key` on, copied in groups of four: at least one group, so up
// to GROUP_SPILL entries past the run are written (the next run or column overwrites them) and up
// to 16 bytes past it are read.
inline VxlEntry* put_color_groups(VxlEntry* out, uint32_t key, const uint8_t* src, int n) {
    int k = 0;
    do {
        put_color_group(out + k, key + (uint32_t)k, src + 4 * k);
        k += 4;
    } while(k < n);
    return out + n;
}

// A column's word from its single span's top s and air start a: solid from 0 to a and from s on
// (the air gap a .. s - 1 cleared), inside the column. Indexed by the raw bytes.
struct SpanWords {
    uint64_t from_top[256]; // bits s .. sz - 1
    uint64_t above_air[256]; // bits 0 .. a - 1
    explicit SpanWords(uint64_t full) {
        for(int k = 0; k < 256; k++) {
            from_top[k] = full & ~LOW_MASKS.m[k];
            above_air[k] = full & LOW_MASKS.m[k];
        }
    }
};

// Where decoding one row of one-word columns stands: the chunks of the row's chunk row each append
// at out[chunk] and must grow before passing room[chunk].
struct RowCursor {
    const uint8_t* p;
    int x;
};
struct RowState {
    const uint8_t* end;
    VxlEntry** out;
    VxlEntry* const* room;
    uint64_t* col;  // the row's first column
    uint32_t base;  // vxl_key(0, y, 0)
    int sx, sz;
    uint64_t full;
    const SpanWords* words;
    bool wide; // the four-column path may run
};

// The two fast paths below decode one-word columns of a row for as long as each lies far enough
// from the end of the data that no span needs bounds checks of its own, and fits below its
// chunk's room. Each returns where it stopped: at a column it does not take or cannot prove valid,
// nothing of which is kept. The caller then tries the other one, and decode_column gives the
// checked result for a column neither takes, so all paths accept exactly the same spans. Both are
// free of calls and out of line, so that the compiler gives their whole state registers.

#if GM_VXL_WIDE
bool have_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

// The single-colour run of decode_simple_columns four columns at a time: the same checks and the
// same words and entries. Returns how many columns it did, a multiple of four; it stops before
// the first group holding a column of another kind. The caller checked the room for `left`
// columns' bytes and entries.
[[gnu::target("avx2")]] int single_color_columns_avx2(const uint8_t* p, VxlEntry* out, uint64_t* col,
                                                        uint32_t key, int left, int sz, uint64_t full) {
    const __m256i one = _mm256_set1_epi64x(1);
    const __m256i byte = _mm256_set1_epi64x(0xFF);
    // Each eight bytes are a header n, s, e, a and a colour. Byte 1 (s) at most sz - 1, any other.
    const __m256i limit = _mm256_set1_epi64x((long long)(~0xFF00ull | (uint64_t)(sz - 1) << 8));
    const __m256i byte1 = _mm256_set1_epi64x(0xFF00);
    const __m256i colors = _mm256_set1_epi64x((long long)0xFFFFFFFF00000000ull);
    const __m256i words = _mm256_set1_epi64x((long long)full);
    const __m256i step = _mm256_set1_epi64x(4 << 8);
    __m256i keys = _mm256_setr_epi64x(key, key + (1u << 8), key + (2u << 8), key + (3u << 8));
    int j = 0;
    for(; j + 4 <= left; j += 4) {
        const __m256i v = _mm256_loadu_si256((const __m256i*)(p + 8 * j));
        // Byte 0 (n) equal to the 0 shifted in, byte 2 (e) equal to byte 1 (s); byte 1 in range.
        const __m256i same = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_slli_epi64(v, 8)), byte1);
        const __m256i inside = _mm256_cmpeq_epi8(_mm256_max_epu8(v, limit), limit);
        const uint32_t ok = (uint32_t)_mm256_movemask_epi8(_mm256_and_si256(same, inside));
        if((ok & 0x07070707u) != 0x07070707u)
            break;
        const __m256i s = _mm256_and_si256(_mm256_srli_epi64(v, 8), byte);
        const __m256i a = _mm256_and_si256(_mm256_srli_epi64(v, 24), byte);
        // Bits 0 .. k - 1 for each lane's k; a shift by 64 or more gives 0, so all bits for those.
        const __m256i below_s = _mm256_sub_epi64(_mm256_sllv_epi64(one, s), one);
        const __m256i below_a = _mm256_sub_epi64(_mm256_sllv_epi64(one, a), one);
        const __m256i air = _mm256_andnot_si256(below_a, below_s);
        _mm256_storeu_si256((__m256i*)(col + j), _mm256_andnot_si256(air, words));
        const __m256i entries = _mm256_or_si256(_mm256_and_si256(v, colors), _mm256_add_epi64(keys, s));
        _mm256_storeu_si256((__m256i*)(out + j), entries);
        keys = _mm256_add_epi64(keys, step);
    }
    return j;
}
#endif

// Single-span columns, by far the most common kind.
[[gnu::noinline]] RowCursor decode_simple_columns(const RowState& r, const uint8_t* p, int x) {
    const uint8_t* const end = r.end;
    const int sz = r.sz;
    const SpanWords& words = *r.words;
    while(x < r.sx) {
        const int chunk = x / VXL_CHUNK_SIZE;
        const int stop = std::min(r.sx, (chunk + 1) * VXL_CHUNK_SIZE);
        VxlEntry* out = r.out[chunk];
        const VxlEntry* const room = r.room[chunk];
        uint64_t* const col = r.col;
        for(;;) {
            if constexpr(std::endian::native == std::endian::little && sizeof(VxlEntry) == 8) {
                // Runs of single-colour columns: a header and its colour, eight bytes that become the
                // column's word and one entry (the colour already where the entry keeps it). Each
                // column's place is known without reading the previous one, and the room for the
                // run's entries and bytes is checked once.
                const int left = stop - x;
                if(end - p >= 8 * (ptrdiff_t)left && room - out >= left) {
                    int j = 0;
#if GM_VXL_WIDE
                    if(r.wide)
                        j = single_color_columns_avx2(p, out, col + x, r.base + ((uint32_t)x << 8), left, sz, r.full);
#endif
                    uint32_t key = r.base + ((uint32_t)(x + j) << 8);
                    for(; j < left; j++, key += 1u << 8) {
                        uint64_t h;
                        std::memcpy(&h, p + 8 * j, 8);
                        const uint32_t head = (uint32_t)h;
                        const uint32_t s = head >> 8 & 0xFF;
                        // n = 0 and e = s, inside the column.
                        if((head & 0xFFFFFF) != s * 0x10100u || s >= (uint32_t)sz)
                            break;
                        col[x + j] = words.from_top[s] | words.above_air[head >> 24];
                        const uint64_t entry = (h >> 32 << 32) | (key + s);
                        std::memcpy(out + j, &entry, 8);
                    }
                    p += 8 * j;
                    out += j;
                    x += j;
                    if(x == stop)
                        break;
                }
            }
            if(end - p < FAST_SPAN_BYTES || out > room)
                break;
            const int n = p[0], s = p[1], e = p[2], a = p[3];
            const int top = e - s + 1;
            if(!((n == 0) & (s <= sz) & ((unsigned)top <= (unsigned)(sz - s))))
                break;
            col[x] = words.from_top[s] | words.above_air[a];
            // An all-air column writes a spare entry that the next one overwrites (room leaves
            // space for it).
            out = put_color_groups(out, r.base + ((uint32_t)x << 8) + (uint32_t)s, p + 4, top);
            p += 4 + 4 * top;
            if(++x == stop)
                break;
        }
        r.out[chunk] = out;
        if(x < stop)
            break;
    }
    return {p, x};
}

// Columns of several spans, with the checks of decode_column folded into one branch per span.
// Stops at a single-span column, which the loop above takes faster.
[[gnu::noinline]] RowCursor decode_span_columns(const RowState& r, const uint8_t* p, int x) {
    const uint8_t* const end = r.end;
    const int sz = r.sz;
    while(x < r.sx) {
        const int chunk = x / VXL_CHUNK_SIZE;
        const int stop = std::min(r.sx, (chunk + 1) * VXL_CHUNK_SIZE);
        VxlEntry* out = r.out[chunk];
        const VxlEntry* const room = r.room[chunk];
        for(; x < stop; x++) {
            if(end - p < FAST_SPAN_BYTES || out > room || p[0] == 0)
                break;
            const uint32_t base = r.base + ((uint32_t)x << 8);
            const uint8_t* q = p;
            VxlEntry* o = out;
            uint64_t air = 0;
            int last = -1; // as in decode_column
            bool bad;
            for(;;) {
                const int n = q[0], s = q[1], e = q[2], a = q[3];
                const int top = e - s + 1;
                bad = (s > sz) | (e >= sz) | (top < 0) | ((top > 0) & (s <= last));
                air |= LOW_MASKS.m[s] & ~LOW_MASKS.m[a];
                const uint32_t key = base + (uint32_t)s;
                if(n == 0) {
                    if(!bad) {
                        o = put_color_groups(o, key, q + 4, top);
                        q += 4 + 4 * top;
                    }
                    break;
                }
                const int under = n - 1 - top;
                const int next_air = q[4 * n + 3];
                const int deepest = std::max(e, last);
                bad |= (under < 0) | (next_air > sz) | (next_air - under <= deepest);
                if(bad)
                    break;
                o = put_color_groups(o, key, q + 4, top);
                o = put_color_groups(o, base + (uint32_t)(next_air - under), q + 4 + 4 * top, under);
                last = under > 0 ? next_air - 1 : deepest;
                q += 4 * n;
                if(end - q < FAST_SPAN_BYTES) {
                    bad = true;
                    break;
                }
            }
            if(bad)
                break;
            r.col[x] = r.full & ~air;
            out = o;
            p = q;
        }
        r.out[chunk] = out;
        if(x < stop)
            break;
    }
    return {p, x};
}

// Decodes every column in file order (y, x; x fastest) with one word per column (every game map).
// File order is key order within a chunk, so entries are appended. Rows go through the fast paths
// above, and the bit array need not be filled beforehand: every column is written, and after a
// failure the rest are filled solid.
bool decode_one_word_columns(VoxelMap& map, const uint8_t* data, size_t length) {
    const int sz = map.size_z, sx = map.size_x, sy = map.size_y;
    const uint64_t full = bit_range(0, sz);
    uint64_t* const geometry = map.geometry.data();
    const uint8_t* p = data;
    const uint8_t* const end = data + length;
    // A column holds at most one entry per z, plus what the fast paths write past it.
    const int column_room = sz + 1 + GROUP_SPILL;
    const SpanWords words(full);
#if GM_VXL_WIDE
    const bool wide = vxl_decode_allow_avx2 && have_avx2();
#else
    const bool wide = false;
#endif
    std::vector<VxlEntry*> out(map.chunks_x), room(map.chunks_x);
    for(int cy = 0; cy < map.chunks_y; cy++) {
        VxlChunk* row = &map.chunks[(size_t)cy * map.chunks_x];
        auto place = [&](int c) {
            out[c] = row[c].entries.get() + row[c].count;
            room[c] = row[c].entries.get() + row[c].capacity - column_room;
        };
        auto keep = [&](int c) { row[c].count = (int)(out[c] - row[c].entries.get()); };
        for(int c = 0; c < map.chunks_x; c++)
            place(c);
        const int y1 = std::min(sy, (cy + 1) * VXL_CHUNK_SIZE);
        for(int y = cy * VXL_CHUNK_SIZE; y < y1; y++) {
            RowState r{end, out.data(), room.data(), geometry + (size_t)sx * y, vxl_key(0, y, 0), sx, sz, full, &words,
                       wide};
            int x = 0;
            while(x < sx) {
                RowCursor at = decode_simple_columns(r, p, x);
                if(at.x == x)
                    at = decode_span_columns(r, p, x);
                p = at.p;
                if(at.x != x) {
                    x = at.x;
                    continue;
                }
                const int c = x / VXL_CHUNK_SIZE;
                if(out[c] > room[c]) {
                    keep(c);
                    chunk_reserve(row[c], column_room);
                    place(c);
                    continue;
                }
                uint64_t* col = r.col + x;
                *col = full;
                ColumnCursor d = decode_column<true>(p, end, out[c], sz, vxl_key(x, y, 0), col);
                p = d.p;
                out[c] = d.out;
                if(!d.ok) {
                    for(int k = 0; k < map.chunks_x; k++)
                        keep(k);
                    size_t next = (size_t)(x + sx * y) + 1;
                    std::fill(geometry + next, geometry + map.geometry.size(), full);
                    return false;
                }
                x++;
            }
        }
        for(int c = 0; c < map.chunks_x; c++)
            keep(c);
    }
    return true;
}

// The same with several words per column, every column through decode_column. The bit array
// starts solid.
bool decode_columns(VoxelMap& map, const uint8_t* data, size_t length) {
    const int sz = map.size_z, sx = map.size_x, sy = map.size_y, words = map.column_words;
    uint64_t* const geometry = map.geometry.data();
    const uint8_t* p = data;
    const uint8_t* const end = data + length;
    const int column_room = sz + 1;
    for(int y = 0; y < sy; y++) {
        VxlChunk* row = &map.chunks[(size_t)(y / VXL_CHUNK_SIZE) * map.chunks_x];
        for(int x0 = 0; x0 < sx; x0 += VXL_CHUNK_SIZE) {
            VxlChunk& chunk = row[x0 / VXL_CHUNK_SIZE];
            VxlEntry* out = chunk.entries.get() + chunk.count;
            VxlEntry* room = chunk.entries.get() + chunk.capacity - column_room;
            const int x1 = std::min(sx, x0 + VXL_CHUNK_SIZE);
            for(int x = x0; x < x1; x++) {
                if(out > room) {
                    chunk.count = (int)(out - chunk.entries.get());
                    chunk_reserve(chunk, column_room);
                    out = chunk.entries.get() + chunk.count;
                    room = chunk.entries.get() + chunk.capacity - column_room;
                }
                uint64_t* col = geometry + (size_t)(x + sx * y) * words;
                ColumnCursor c = decode_column<false>(p, end, out, sz, vxl_key(x, y, 0), col);
                p = c.p;
                out = c.out;
                if(!c.ok) {
                    chunk.count = (int)(out - chunk.entries.get());
                    return false;
                }
            }
            chunk.count = (int)(out - chunk.entries.get());
        }
    }
    return true;
}

// The map wraps, so a solid edge block faces the opposite edge; when the file gave such a block no
// colour although the block across is air, it gets the default colour.
void repair_edges(VoxelMap& map) {
    struct Missing {
        int chunk;
        VxlEntry entry;
    };
    std::vector<Missing> missing;
    const int words = map.column_words;
    auto check_pair = [&](int x1, int y1, int x2, int y2) {
        const uint64_t* c1 = vxl_column(map, x1, y1);
        const uint64_t* c2 = vxl_column(map, x2, y2);
        for(int w = 0; w < words; w++) {
            for(int side = 0; side < 2; side++) {
                int x = side ? x2 : x1, y = side ? y2 : y1;
                uint64_t lone = side ? c2[w] & ~c1[w] : c1[w] & ~c2[w];
                int ci = vxl_chunk_index(map, x, y);
                while(lone) {
                    int z = w * 64 + std::countr_zero(lone);
                    lone &= lone - 1;
                    uint32_t key = vxl_key(x, y, z);
                    const VxlChunk& c = map.chunks[ci];
                    int i = chunk_lower_bound(c, key);
                    if(i == c.count || c.entries[i].key != key)
                        missing.push_back({ci, {key, VXL_DEFAULT_COLOR}});
                }
            }
        }
    };
    if(map.size_y > 1)
        for(int x = 0; x < map.size_x; x++)
            check_pair(x, 0, x, map.size_y - 1);
    if(map.size_x > 1)
        for(int y = 0; y < map.size_y; y++)
            check_pair(0, y, map.size_x - 1, y);
    if(missing.empty())
        return;
    std::sort(missing.begin(), missing.end(), [](const Missing& a, const Missing& b) {
        return a.chunk != b.chunk ? a.chunk < b.chunk : a.entry.key < b.entry.key;
    });
    // Corner columns are met by both passes.
    missing.erase(std::unique(missing.begin(), missing.end(),
                              [](const Missing& a, const Missing& b) {
                                  return a.chunk == b.chunk && a.entry.key == b.entry.key;
                              }),
                  missing.end());
    // Merge each chunk's additions in one go rather than inserting one at a time.
    std::vector<VxlEntry> merged;
    for(size_t i = 0; i < missing.size();) {
        size_t j = i;
        while(j < missing.size() && missing[j].chunk == missing[i].chunk)
            j++;
        VxlChunk& c = map.chunks[missing[i].chunk];
        merged.clear();
        merged.reserve(c.count + (j - i));
        const VxlEntry* old = c.entries.get();
        int k = 0;
        for(size_t m = i; m < j; m++) {
            while(k < c.count && old[k].key < missing[m].entry.key)
                merged.push_back(old[k++]);
            merged.push_back(missing[m].entry);
        }
        merged.insert(merged.end(), old + k, old + c.count);
        chunk_reserve(c, (int)(j - i));
        std::copy(merged.begin(), merged.end(), c.entries.get());
        c.count = (int)merged.size();
        i = j;
    }
}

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

// Appends `v` as four little-endian bytes.
inline uint8_t* put32(uint8_t* p, uint32_t v) {
    if constexpr(std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
    return p + 4;
}

} // namespace

bool vxl_create(VoxelMap& map, int size_x, int size_y, int size_z) {
    if(!map_init(map, size_x, size_y, size_z, FILL_AIR))
        return false;
    // The same result as placing a default block at the bottom of every column: each one is exposed
    // from above (or is the top layer), so each gets an entry.
    int z = size_z - 1;
    uint64_t bit = 1ull << (z & 63);
    for(int y = 0; y < size_y; y++) {
        for(int x = 0; x < size_x; x++) {
            map.geometry[(size_t)(x + size_x * y) * map.column_words + (z >> 6)] = bit;
            VxlChunk& c = map.chunks[vxl_chunk_index(map, x, y)];
            chunk_reserve(c, 1);
            c.entries[c.count++] = {vxl_key(x, y, z), VXL_DEFAULT_COLOR};
        }
    }
    return true;
}

bool vxl_create(VoxelMap& map, int size_x, int size_y, int size_z, const uint8_t* data, size_t length) {
    const bool one_word = size_z <= 64;
    if(!map_init(map, size_x, size_y, size_z, one_word && data ? FILL_BY_CALLER : FILL_SOLID))
        return false;
    if(!data)
        return false;
    bool complete = one_word ? decode_one_word_columns(map, data, length) : decode_columns(map, data, length);
    if(!complete)
        return false;
    repair_edges(map);
    return true;
}

bool vxl_build(VoxelMap& map, int size_x, int size_y, int size_z,
               const std::function<void(int, int, uint64_t*)>& fill,
               const std::function<uint32_t(int, int, int)>& color) {
    if(!map_init(map, size_x, size_y, size_z, FILL_AIR))
        return false;
    const int words = map.column_words;
    const uint64_t last = bit_range(0, size_z - (words - 1) * 64);
    for(int y = 0; y < size_y; y++) {
        for(int x = 0; x < size_x; x++) {
            uint64_t* col = &map.geometry[(size_t)(x + size_x * y) * words];
            fill(x, y, col);
            col[words - 1] &= last;
        }
    }
    uint64_t exposed[VXL_MAX_COLUMN_WORDS];
    for(int y = 0; y < size_y; y++) {
        for(int x = 0; x < size_x; x++) {
            vxl_column_exposed(map, x, y, exposed);
            VxlChunk& c = map.chunks[vxl_chunk_index(map, x, y)];
            for(int w = 0; w < words; w++) {
                uint64_t bits = exposed[w];
                chunk_reserve(c, std::popcount(bits));
                while(bits) {
                    int z = w * 64 + std::countr_zero(bits);
                    bits &= bits - 1;
                    c.entries[c.count++] = {vxl_key(x, y, z), color(x, y, z)};
                }
            }
        }
    }
    return true;
}

void vxl_free(VoxelMap& map) {
    map = VoxelMap();
}

uint32_t vxl_get_color(const VoxelMap& map, int x, int y, int z) {
    if(x < 0 || y < 0 || z < 0 || x >= map.size_x || y >= map.size_y || z >= map.size_z)
        return 0;
    if(!test_bit(&map.geometry[(size_t)(x + map.size_x * y) * map.column_words], z))
        return 0;
    const VxlChunk& c = map.chunks[vxl_chunk_index(map, x, y)];
    uint32_t key = vxl_key(x, y, z);
    int i = chunk_lower_bound(c, key);
    if(i < c.count && c.entries[i].key == key)
        return c.entries[i].color;
    return VXL_DEFAULT_COLOR;
}

bool vxl_is_exposed(const VoxelMap& map, int x, int y, int z) {
    if(z < 0 || z >= map.size_z)
        return false;
    if(z == 0 || !vxl_is_solid(map, x, y, z - 1))
        return true;
    if(z + 1 < map.size_z && !vxl_is_solid(map, x, y, z + 1))
        return true;
    return !vxl_is_solid(map, x + 1, y, z) || !vxl_is_solid(map, x - 1, y, z) ||
           !vxl_is_solid(map, x, y + 1, z) || !vxl_is_solid(map, x, y - 1, z);
}

void vxl_column_exposed(const VoxelMap& map, int x, int y, uint64_t* out) {
    exposed_words(vxl_column(map, x, y), vxl_column(map, x - 1, y), vxl_column(map, x + 1, y),
                  vxl_column(map, x, y - 1), vxl_column(map, x, y + 1), map.column_words, map.size_z, out);
}

namespace {

bool inside(const VoxelMap& map, int x, int y, int z) {
    return x >= 0 && y >= 0 && z >= 0 && x < map.size_x && y < map.size_y && z < map.size_z;
}

struct Block {
    int x, y, z;
};

// The up to six neighbours inside the column range, horizontal ones wrapped.
int neighbours(const VoxelMap& map, int x, int y, int z, Block* out) {
    int n = 0;
    int xp = vxl_wrap(x + 1, map.size_x), xn = vxl_wrap(x - 1, map.size_x);
    int yp = vxl_wrap(y + 1, map.size_y), yn = vxl_wrap(y - 1, map.size_y);
    out[n++] = {x, yp, z};
    out[n++] = {x, yn, z};
    out[n++] = {xp, y, z};
    out[n++] = {xn, y, z};
    if(z + 1 < map.size_z)
        out[n++] = {x, y, z + 1};
    if(z > 0)
        out[n++] = {x, y, z - 1};
    return n;
}

VxlChunk& chunk_of(VoxelMap& map, int x, int y) { return map.chunks[vxl_chunk_index(map, x, y)]; }

void set_bit(VoxelMap& map, int x, int y, int z, bool solid) {
    uint64_t& w = map.geometry[(size_t)(x + map.size_x * y) * map.column_words + (z >> 6)];
    uint64_t bit = 1ull << (z & 63);
    w = solid ? w | bit : w & ~bit;
}

} // namespace

void vxl_set_block(VoxelMap& map, int x, int y, int z, uint32_t color) {
    if(!inside(map, x, y, z))
        return;
    set_bit(map, x, y, z, true);
    if(vxl_is_exposed(map, x, y, z))
        chunk_put(chunk_of(map, x, y), vxl_key(x, y, z), color);
    Block around[6];
    int n = neighbours(map, x, y, z, around);
    for(int i = 0; i < n; i++) {
        const Block& b = around[i];
        if(vxl_is_solid(map, b.x, b.y, b.z) && !vxl_is_exposed(map, b.x, b.y, b.z))
            chunk_delete(chunk_of(map, b.x, b.y), vxl_key(b.x, b.y, b.z));
    }
}

void vxl_remove_block(VoxelMap& map, int x, int y, int z) {
    if(!inside(map, x, y, z))
        return;
    // Only blocks inside the map are considered: the solid ground below the bottom has no entries.
    Block around[6];
    bool hidden[6];
    int n = neighbours(map, x, y, z, around);
    for(int i = 0; i < n; i++) {
        const Block& b = around[i];
        hidden[i] = vxl_is_solid(map, b.x, b.y, b.z) && !vxl_is_exposed(map, b.x, b.y, b.z);
    }
    chunk_delete(chunk_of(map, x, y), vxl_key(x, y, z));
    set_bit(map, x, y, z, false);
    for(int i = 0; i < n; i++) {
        const Block& b = around[i];
        // On maps one column wide the neighbour can be the removed block itself.
        if(hidden[i] && vxl_is_solid(map, b.x, b.y, b.z) && vxl_is_exposed(map, b.x, b.y, b.z))
            chunk_put(chunk_of(map, b.x, b.y), vxl_key(b.x, b.y, b.z), VXL_DEFAULT_COLOR);
    }
}

size_t vxl_solid_count(const VoxelMap& map) {
    size_t n = 0;
    for(uint64_t w : map.geometry)
        n += std::popcount(w);
    return n;
}

size_t vxl_entry_count(const VoxelMap& map) {
    size_t n = 0;
    for(const VxlChunk& c : map.chunks)
        n += c.count;
    return n;
}

namespace {

// The canonical encoding of every column; `words` is a constant 1 in the common instantiation.
template <bool OneWord> void encode_columns(const VoxelMap& map, std::vector<uint8_t>& out) {
    const int sz = map.size_z;
    const int words = OneWord ? 1 : map.column_words;
    // A column needs at most one colour per block and fewer headers than blocks, plus one.
    const size_t column_bound = 4 * (size_t)(2 * sz + 2);
    out.resize(4 * vxl_entry_count(map) + 8 * (size_t)map.size_x * map.size_y + column_bound);
    size_t used = 0;
    std::vector<int> cursor(map.chunks.size(), 0);
    uint64_t exposed[VXL_MAX_COLUMN_WORDS], hidden[VXL_MAX_COLUMN_WORDS];
    const int sx = map.size_x, sy = map.size_y;
    const size_t row_words = (size_t)sx * words;
    const uint64_t* const geometry = map.geometry.data();
    for(int y = 0; y < sy; y++) {
        const uint64_t* row = geometry + y * row_words;
        const uint64_t* north = geometry + (y == 0 ? sy - 1 : y - 1) * row_words;
        const uint64_t* south = geometry + (y == sy - 1 ? 0 : y + 1) * row_words;
        const VxlChunk* chunk_row = &map.chunks[(size_t)(y / VXL_CHUNK_SIZE) * map.chunks_x];
        int* cursor_row = &cursor[(size_t)(y / VXL_CHUNK_SIZE) * map.chunks_x];
        for(int x = 0; x < sx; x++) {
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
                    p = put32(p, (c & 0xFFFFFFu) | 0x7F000000u);
                }
                next_entry = i;
            };
            // First z at or after `from` whose bit is set in `bits` (clear, with `flip`), else sz.
            auto find = [&](const uint64_t* bits, int from, bool flip) {
                if constexpr(OneWord) {
                    if(from >= sz)
                        return sz;
                    uint64_t w = (flip ? ~bits[0] : bits[0]) >> from;
                    return w ? std::min(from + std::countr_zero(w), sz) : sz;
                } else {
                    return flip ? next_clear(bits, from, sz) : next_set(bits, from, sz);
                }
            };
            int air = 0;
            for(;;) {
                int s = find(col, air, false);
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
                            next_air = end;
                        }
                    }
                }
                int top = e - s + 1;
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
        errno = error;
        return 0;
    }
    return bytes.size();
}

void vxl_snapshot(const VoxelMap& map, VxlSnapshot& snapshot, int x, int y) {
    snapshot.size_x = map.size_x;
    snapshot.size_y = map.size_y;
    snapshot.size_z = map.size_z;
    snapshot.column_words = map.column_words;
    snapshot.geometry.assign(map.geometry.begin(), map.geometry.end());
    snapshot.entries.clear();
    if(map.size_x <= 0)
        return;
    x = vxl_wrap(x, map.size_x);
    y = vxl_wrap(y, map.size_y);
    snapshot.chunk_x = x / VXL_CHUNK_SIZE;
    snapshot.chunk_y = y / VXL_CHUNK_SIZE;
    std::span<const VxlEntry> e = map.chunks[vxl_chunk_index(map, x, y)].view();
    snapshot.entries.assign(e.begin(), e.end());
}

void vxl_snapshot_free(VxlSnapshot& snapshot) {
    snapshot = VxlSnapshot();
}

uint32_t vxl_snapshot_get_color(const VxlSnapshot& s, int x, int y, int z) {
    uint32_t key = vxl_key(x, y, z);
    auto it = std::lower_bound(s.entries.begin(), s.entries.end(), key,
                               [](const VxlEntry& e, uint32_t k) { return e.key < k; });
    if(it == s.entries.end() || it->key != key)
        return 0;
    return it->color & 0xFFFFFFu;
}
