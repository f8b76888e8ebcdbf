#include "world/vxl.h"

#include "world/vxl_store.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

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

bool vxl_decode_allow_avx2 = true;

namespace {

using namespace vxl_store;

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
    bool wide; // the four-column path may run
};

// The loops below are aligned to cache lines, so that where the linker puts them (the client, the
// tests and the benchmarks each differ) does not move their speed by a tenth either way.

#if GM_VXL_WIDE
bool have_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

// The single-colour run of single_color_run four columns at a time: the same checks and the
// same words and entries. Returns how many columns it did, a multiple of four; it stops before
// the first group holding a column of another kind. The caller checked the room for `left`
// columns' bytes and entries.
[[gnu::target("avx2"), gnu::aligned(64)]] int single_color_columns_avx2(const uint8_t* p, VxlEntry* out, uint64_t* col,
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

// The air gap a .. s - 1 of a span (none when a >= s), from the raw header bytes.
inline uint64_t air_gap(int s, int a) {
    return LOW_MASKS.m[s] & ~LOW_MASKS.m[a];
}

struct RunEnd {
    const uint8_t* p;
    VxlEntry* out; // the cursor of the chunk of column x
    int x;
};

// Runs of single-colour columns from x on, into the next chunks of the row: a header and its
// colour, eight bytes that become the column's word and one entry (the colour already where the
// entry keeps it), so each column's place is known without reading the previous one. `out` is as
// in repeat_two_spans; each chunk's part of the run is checked once against the margin and the
// room. Out of line, so that it keeps its state in registers.
[[gnu::noinline, gnu::aligned(64)]] RunEnd single_color_run(const RowState& r, const uint8_t* p, VxlEntry* out, int x) {
    const uintptr_t limit = (uintptr_t)r.end - FAST_SPAN_BYTES;
    // 8 bytes per column: the margin covers a chunk row's worth.
    static_assert(8 * VXL_CHUNK_SIZE <= FAST_SPAN_BYTES);
    for(;;) {
        const int chunk = x / VXL_CHUNK_SIZE;
        const int stop = std::min(r.sx, (chunk + 1) * VXL_CHUNK_SIZE);
        // Room for one entry per column as far as the chunk goes, or none at all.
        if((uintptr_t)p > limit || r.room[chunk] - out < stop - x)
            return {p, out, x};
        const int left = stop - x;
        int j = 0;
#if GM_VXL_WIDE
        if(r.wide)
            j = single_color_columns_avx2(p, out, r.col + x, r.base + ((uint32_t)x << 8), left, r.sz, r.full);
#endif
        uint32_t key = r.base + ((uint32_t)(x + j) << 8);
        for(; j < left; j++, key += 1u << 8) {
            uint64_t h;
            std::memcpy(&h, p + 8 * j, 8);
            const uint32_t head = (uint32_t)h;
            const uint32_t s = head >> 8 & 0xFF;
            // n = 0 and e = s, inside the column.
            if((head & 0xFFFFFF) != s * 0x10100u || s >= (uint32_t)r.sz)
                break;
            r.col[x + j] = r.full & ~air_gap((int)s, (int)(head >> 24));
            const uint64_t entry = (h >> 32 << 32) | (key + s);
            std::memcpy(out + j, &entry, 8);
        }
        p += 8 * j;
        out += j;
        x += j;
        if(x != stop || x == r.sx)
            return {p, out, x};
        r.out[chunk] = out;
        out = r.out[chunk + 1];
    }
}

// After `column`, a column just decoded and found valid that ends at p: when it has two spans
// whose colours fit two groups of four (its top run and underside together, then the top run of
// its last span), copies the columns from x on that repeat both its headers exactly, on into the
// next chunks of the row. Whether such a column is valid, its word, and where its entries and
// bytes go follow from the two headers alone, so the copies need no checks of their own
// (neighbours on level ground under roofs and bridges are like this). Each copy must lie inside
// the margin (as in decode_fast_columns) and its chunk's room; `out` is the cursor of x's chunk,
// and the cursors of the chunks it leaves are stored. Out of line, and with few arguments, so that
// neither this loop nor its caller's loses registers to the other.
[[gnu::noinline, gnu::aligned(64)]] RunEnd repeat_two_spans(const RowState& r, const uint8_t* column, const uint8_t* p, VxlEntry* out,
                                          int x) {
    const uintptr_t limit = (uintptr_t)r.end - FAST_SPAN_BYTES;
    const uint32_t head = load_color(column);
    const int next = 4 * (int)(head & 0xFF);
    const uint32_t next_head = load_color(column + next);
    const int s = head >> 8 & 0xFF, e = head >> 16 & 0xFF, a = head >> 24;
    const int s2 = next_head >> 8 & 0xFF, e2 = next_head >> 16 & 0xFF, a2 = next_head >> 24;
    const int top = e - s + 1, under = next / 4 - 1 - top, top2 = e2 - s2 + 1;
    const int second = top + under, count = second + top2, size = (int)(p - column);
    // The second header is the last one, and so the column is as long as it says.
    if((next_head & 0xFF) != 0 || second > 4 || top2 > 4)
        return {p, out, x};
    const uint64_t word = r.full & ~(air_gap(s, a) | air_gap(s2, a2));
    alignas(16) uint32_t z0[4], z1[4]; // each group's z (the ones past count spill)
    for(int i = 0; i < 4; i++) {
        z0[i] = (uint32_t)(i < top ? s + i : a2 - under + (i - top));
        z1[i] = (uint32_t)(s2 + i);
    }
    uint32_t base = r.base + ((uint32_t)x << 8);
#if defined(__SSE2__)
    __m128i keys0 = _mm_add_epi32(_mm_set1_epi32((int)base), _mm_load_si128((const __m128i*)z0));
    __m128i keys1 = _mm_add_epi32(_mm_set1_epi32((int)base), _mm_load_si128((const __m128i*)z1));
    const __m128i step = _mm_set1_epi32(1 << 8);
#endif
    for(;;) {
        const int chunk = x / VXL_CHUNK_SIZE;
        const int stop = std::min(r.sx, (chunk + 1) * VXL_CHUNK_SIZE);
        const VxlEntry* const room = r.room[chunk];
        for(; x < stop; x++) {
            // The groups read at most 4 * 255 + 20 bytes from p, inside the margin.
            if((uintptr_t)p > limit || out > room || load_color(p) != head || load_color(p + next) != next_head)
                return {p, out, x};
#if defined(__SSE2__)
            const __m128i c0 = _mm_loadu_si128((const __m128i*)(p + 4));
            const __m128i c1 = _mm_loadu_si128((const __m128i*)(p + next + 4));
            _mm_storeu_si128((__m128i*)out, _mm_unpacklo_epi32(keys0, c0));
            _mm_storeu_si128((__m128i*)(out + 2), _mm_unpackhi_epi32(keys0, c0));
            _mm_storeu_si128((__m128i*)(out + second), _mm_unpacklo_epi32(keys1, c1));
            _mm_storeu_si128((__m128i*)(out + second + 2), _mm_unpackhi_epi32(keys1, c1));
            keys0 = _mm_add_epi32(keys0, step);
            keys1 = _mm_add_epi32(keys1, step);
#else
            for(int i = 0; i < 4; i++) {
                out[i] = {base + z0[i], load_color(p + 4 + 4 * i)};
                out[second + i] = {base + z1[i], load_color(p + next + 4 + 4 * i)};
            }
            base += 1u << 8;
#endif
            r.col[x] = word;
            out += count;
            p += size;
        }
        if(x == r.sx)
            return {p, out, x};
        r.out[chunk] = out;
        out = r.out[chunk + 1];
    }
}

// The spans of a column after its first, from the header `head` at p on, with the checks of
// decode_column folded into one sign test per span: every quantity that must not be negative is
// ORed together. `last` is as in decode_column. Each span is checked against `limit` (the last
// place a span's worth of data follows) before it is read. Returns the end of the column, or null
// when it cannot prove the column valid.
[[gnu::always_inline]] inline const uint8_t* later_spans(const uint8_t* p, uint32_t head, int last, uintptr_t limit,
                                                         VxlEntry*& out, uint32_t base, int sz, uint64_t& air) {
    for(;;) {
        const int n = head & 0xFF, s = head >> 8 & 0xFF, e = head >> 16 & 0xFF, a = head >> 24;
        const int top = e - s + 1;
        // e < sz, e >= s - 1 (so s <= sz), and a top run that starts below what the column holds.
        int bad = (sz - 1 - e) | top | ((s - 1 - last) & -top);
        air |= air_gap(s, a);
        if(n == 0) {
            if(bad < 0)
                return nullptr;
            out = put_color_groups(out, base + (uint32_t)s, p + 4, top);
            return p + 4 + 4 * top;
        }
        const uint32_t next = load_color(p + 4 * n);
        const int next_air = (int)(next >> 24);
        const int under = n - 1 - top;
        const int deepest = std::max(e, last);
        // The underside and the next air gap lie inside the column, below everything so far.
        bad |= under | (sz - next_air) | (next_air - under - 1 - deepest);
        if(bad < 0)
            return nullptr;
        out = put_color_groups(out, base + (uint32_t)s, p + 4, top);
        out = put_color_groups(out, base + (uint32_t)(next_air - under), p + 4 + 4 * top, under);
        last = under > 0 ? next_air - 1 : deepest;
        p += 4 * n;
        if((uintptr_t)p > limit)
            return nullptr;
        head = next;
    }
}

// Decodes one-word columns of a row for as long as each lies far enough from the end of the data
// that no span needs bounds checks of its own (`limit`, the last place a span's worth of data
// follows), and fits below its chunk's room. Runs of single-colour columns and of two-span columns
// that repeat their headers go to the loops above; other columns are decoded here, with the checks
// of decode_column folded into one sign test per span. Returns where it stopped: at a column it
// cannot prove valid, nothing of which is kept, or whose chunk must grow; decode_column then gives
// the checked result, so every path accepts exactly the same spans.
[[gnu::noinline, gnu::aligned(64)]] RowCursor decode_fast_columns(const RowState& r, const uint8_t* p, int x) {
    // Integers, as data shorter than the margin would put the pointer before the data.
    if((uintptr_t)r.end < (uintptr_t)FAST_SPAN_BYTES)
        return {p, x};
    const uintptr_t limit = (uintptr_t)r.end - FAST_SPAN_BYTES;
    const int sz = r.sz;
    const uint64_t full = r.full;
    int chunk = x / VXL_CHUNK_SIZE;
    VxlEntry* out = r.out[chunk];
    while(x < r.sx) {
        if(x / VXL_CHUNK_SIZE != chunk) {
            r.out[chunk] = out;
            chunk = x / VXL_CHUNK_SIZE;
            out = r.out[chunk];
        }
        if((uintptr_t)p > limit || out > r.room[chunk])
            break;
        const uint32_t head = load_color(p);
        const uint32_t s1 = head >> 8 & 0xFF;
        if constexpr(std::endian::native == std::endian::little && sizeof(VxlEntry) == 8) {
            // n = 0 and e = s: a single-colour column.
            if((head & 0xFFFFFF) == s1 * 0x10100u) {
                const RunEnd run = single_color_run(r, p, out, x);
                if(run.x != x) {
                    p = run.p;
                    out = run.out;
                    x = run.x;
                    chunk = std::min(x, r.sx - 1) / VXL_CHUNK_SIZE;
                    continue;
                }
            }
        }
        const uint32_t base = r.base + ((uint32_t)x << 8);
        const int n = head & 0xFF, s = (int)s1, e = head >> 16 & 0xFF, a = head >> 24;
        const int top = e - s + 1;
        uint64_t air = air_gap(s, a);
        if(n == 0) {
            if(((sz - 1 - e) | top) < 0)
                break;
            // An all-air column writes a spare entry that the next one overwrites (room leaves
            // space for it).
            out = put_color_groups(out, base + (uint32_t)s, p + 4, top);
            p += 4 + 4 * top;
            r.col[x++] = full & ~air;
            continue;
        }
        // The first span: nothing above it to overlap.
        const uint32_t next = load_color(p + 4 * n);
        const int next_air = (int)(next >> 24);
        const int under = n - 1 - top;
        // As in later_spans, with e the deepest z so far (e >= -1 once top >= 0).
        if(((sz - 1 - e) | top | under | (sz - next_air) | (next_air - under - 1 - e)) < 0)
            break;
        VxlEntry* o = put_color_groups(out, base + (uint32_t)s, p + 4, top);
        o = put_color_groups(o, base + (uint32_t)(next_air - under), p + 4 + 4 * top, under);
        const uint8_t* q = p + 4 * n;
        if((uintptr_t)q > limit)
            break;
        q = later_spans(q, next, under > 0 ? next_air - 1 : e, limit, o, base, sz, air);
        if(!q)
            break;
        const uint8_t* const column = p;
        out = o;
        p = q;
        r.col[x++] = full & ~air;
        // The columns that repeat this one's headers, when it has two and the next does.
        if((next & 0xFF) == 0 && x < r.sx && (uintptr_t)p <= limit && load_color(p) == head) {
            if(x / VXL_CHUNK_SIZE != chunk) {
                r.out[chunk] = out;
                chunk = x / VXL_CHUNK_SIZE;
                out = r.out[chunk];
            }
            const RunEnd run = repeat_two_spans(r, column, p, out, x);
            p = run.p;
            out = run.out;
            x = run.x;
            chunk = std::min(x, r.sx - 1) / VXL_CHUNK_SIZE;
        }
    }
    r.out[chunk] = out;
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
            RowState r{end, out.data(), room.data(), geometry + (size_t)sx * y, vxl_key(0, y, 0), sx, sz, full, wide};
            int x = 0;
            while(x < sx) {
                RowCursor at = decode_fast_columns(r, p, x);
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

} // namespace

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
