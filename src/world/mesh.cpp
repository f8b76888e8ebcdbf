#include "world/mesh.h"

#include <bit>
#include <cstring>
#include <memory>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr int CHUNK = VXL_CHUNK_SIZE;

// Box faces in the order the plain mesher emits them: toward map y - 1, y + 1, x - 1, x + 1, top,
// bottom.
constexpr int PLAIN_FACE_ORDER[6] = {FACE_NEG_Z, FACE_POS_Z, FACE_NEG_X, FACE_POS_X, FACE_POS_Y, FACE_NEG_Y};

struct MapOffset {
    int8_t dx, dy, dz;
};

// Per face and corner, the two edge blocks and the diagonal block of the layer outside the face
// that touch the corner, as map offsets from the block.
struct AoCorner {
    MapOffset e1, e2, c;
};

struct Tables {
    // shade[v][c] = trunc(c * v / 127): the sun shadow's factor for its running value v.
    uint8_t shade[128][256];
    // light[face][level][c] = trunc(a * c * f), a = 1 - 0.25 * level, f the face factor.
    uint8_t light[6][4][256];
    AoCorner ao[6][4];
};

// World axis offsets to map offsets: world x is map x, world y is up (map z down), world z is map y.
MapOffset world_to_map(int wx, int wy, int wz) {
    return {(int8_t)wx, (int8_t)wz, (int8_t)-wy};
}

Tables make_tables() {
    Tables t;
    for(int v = 0; v < 128; v++) {
        float s = v / 127.0f;
        for(int c = 0; c < 256; c++)
            t.shade[v][c] = (uint8_t)(int)(c * s);
    }
    for(int f = 0; f < 6; f++)
        for(int level = 0; level < 4; level++) {
            float a = 1.0f - 0.25f * level;
            for(int c = 0; c < 256; c++)
                t.light[f][level][c] = (uint8_t)(int)(a * c * MESH_FACE_FACTOR[f]);
        }
    // The normal of face f lies along world axis f / 2, negative for even f.
    for(int f = 0; f < 6; f++) {
        int axis = f / 2;
        int n[3] = {0, 0, 0};
        n[axis] = f % 2 ? 1 : -1;
        int corners[12];
        tesselator_box_face_corners<int>(f, 0, 0, 0, 1, 1, 1, corners);
        int u = (axis + 1) % 3, w = (axis + 2) % 3;
        for(int i = 0; i < 4; i++) {
            int du[3] = {n[0], n[1], n[2]}, dw[3] = {n[0], n[1], n[2]}, dc[3] = {n[0], n[1], n[2]};
            int su = corners[i * 3 + u] ? 1 : -1, sw = corners[i * 3 + w] ? 1 : -1;
            du[u] += su;
            dw[w] += sw;
            dc[u] += su;
            dc[w] += sw;
            t.ao[f][i] = {world_to_map(du[0], du[1], du[2]), world_to_map(dw[0], dw[1], dw[2]),
                          world_to_map(dc[0], dc[1], dc[2])};
        }
    }
    return t;
}

const Tables& tables() {
    static const Tables t = make_tables();
    return t;
}

inline uint64_t column(const ChunkSnapshot& s, int lx, int ly) {
    return chunk_snapshot_column(s, lx, ly);
}

inline int bit(uint64_t w, int z) {
    return (int)(w >> z & 1);
}

// Above the map is air, below it solid.
inline int solid(const ChunkSnapshot& s, int lx, int ly, int z) {
    if(z < 0)
        return 0;
    if(z >= MESH_MAP_HEIGHT)
        return 1;
    return bit(column(s, lx, ly), z);
}

inline MeshQuad unit_face(int face, int lx, int ly, int h, uint32_t color) {
    return {color, mesh_quad_shape(lx, ly, h, face, 1, 1)};
}

int mesh_plain(const ChunkSnapshot& s, std::vector<MeshQuad>& out, bool ao) {
    const Tables& tab = tables();
    const int x0 = s.chunk_x * CHUNK, y0 = s.chunk_y * CHUNK;
    int max_height = 1;
    // Entries of one column are consecutive; its neighbour words and shadow mask are read once.
    int last_lx = -1, last_ly = -1;
    uint64_t c = 0, yn = 0, yp = 0, xn = 0, xp = 0, top = 0, bottom = 0, shadowed = 0;
    for(const VxlEntry& e : s.entries) {
        int x = (int)(e.key >> 8 & 0xFFF), y = (int)(e.key >> 20), z = (int)(e.key & 0xFF);
        int lx = x - x0, ly = y - y0;
        if((unsigned)lx >= (unsigned)CHUNK || (unsigned)ly >= (unsigned)CHUNK || z >= MESH_MAP_HEIGHT)
            continue;
        int h = MESH_MAP_HEIGHT - 1 - z;
        if(h + 1 > max_height)
            max_height = h + 1;
        if(lx != last_lx || ly != last_ly) {
            last_lx = lx;
            last_ly = ly;
            c = column(s, lx, ly);
            yn = ~column(s, lx, ly - 1);
            yp = ~column(s, lx, ly + 1);
            xn = ~column(s, lx - 1, ly);
            xp = ~column(s, lx + 1, ly);
            // Top: air above, always on the top layer. Bottom: air below, never on the bottom layer.
            top = ~(c << 1);
            bottom = ~(c >> 1) & ~(1ull << 63);
            // Bit z set when some block (x, y - k, z - k), k = 1 .. 9, is solid.
            shadowed = 0;
            for(int k = 1; k <= 9; k++)
                shadowed |= column(s, lx, ly - k) << k;
        }
        unsigned visible = (unsigned)bit(yn, z) | (unsigned)bit(yp, z) << 1 | (unsigned)bit(xn, z) << 2 |
                           (unsigned)bit(xp, z) << 3 | (unsigned)bit(top, z) << 4 |
                           (unsigned)bit(bottom, z) << 5;
        if(!visible)
            continue;
        int v = 127;
        if(z > 0 && bit(shadowed, z)) {
            for(int k = 1; k <= 9 && z - k >= 0; k++)
                if(bit(column(s, lx, ly - k), z - k))
                    v -= 20 - 2 * k;
        }
        uint32_t rgb = (uint32_t)tab.shade[v][e.color >> 16 & 0xFF] | (uint32_t)tab.shade[v][e.color >> 8 & 0xFF] << 8 |
                       (uint32_t)tab.shade[v][e.color & 0xFF] << 16;
        for(int j = 0; j < 6; j++) {
            if(!(visible >> j & 1))
                continue;
            int face = PLAIN_FACE_ORDER[j];
            uint32_t levels = 0;
            if(ao)
                for(int i = 0; i < 4; i++) {
                    const AoCorner& a = tab.ao[face][i];
                    int e1 = solid(s, lx + a.e1.dx, ly + a.e1.dy, z + a.e1.dz);
                    int e2 = solid(s, lx + a.e2.dx, ly + a.e2.dy, z + a.e2.dz);
                    int cc = solid(s, lx + a.c.dx, ly + a.c.dy, z + a.c.dz);
                    levels |= (uint32_t)(e1 && e2 ? 3 : e1 + e2 + cc) << (24 + 2 * i);
                }
            out.push_back(unit_face(face, lx, ly, h, rgb | levels));
        }
    }
    return max_height;
}

// Map colours (R << 16 | G << 8 | B) to the quad's R, G, B byte order.
inline uint32_t quad_rgb(uint32_t color) {
    // 0xAARRGGBB byte-swapped is 0xBBGGRRAA.
    return __builtin_bswap32(color) >> 8;
}

// One quad stored at `at`, as one 64-bit word; returns the next place.
inline MeshQuad* quad_put(MeshQuad* at, uint32_t color, uint32_t shape) {
    static_assert(sizeof(MeshQuad) == 8 && offsetof(MeshQuad, shape) == 4);
    const uint64_t word = (uint64_t)shape << 32 | color;
    memcpy(at, &word, sizeof(word));
    return at + 1;
}

// The greedy passes' output: room is made before each column or layer for every quad it could
// make, so that each quad is a plain store.
class QuadWriter {
public:
    void reset() { size_ = 0; }
    void make_room(size_t n) {
        if(size_ + n > capacity_)
            grow(size_ + n);
    }
    void put(MeshQuad q) { data_[size_++] = q; }
    // Room for n quads and where the next goes, for a pass that keeps its own cursor; commit
    // takes the cursor back.
    MeshQuad* room(size_t n) {
        make_room(n);
        return data_.get() + size_;
    }
    void commit(const MeshQuad* end) { size_ = (size_t)(end - data_.get()); }
    void append_to(std::vector<MeshQuad>& out) const { out.insert(out.end(), data_.get(), data_.get() + size_); }

private:
    void grow(size_t need) {
        size_t capacity = capacity_ ? capacity_ : 1024;
        while(capacity < need)
            capacity *= 2;
        auto data = std::make_unique_for_overwrite<MeshQuad[]>(capacity);
        if(size_)
            memcpy(data.get(), data_.get(), size_ * sizeof(MeshQuad));
        data_ = std::move(data);
        capacity_ = capacity;
    }
    std::unique_ptr<MeshQuad[]> data_;
    size_t size_ = 0, capacity_ = 0;
};

// The colours of a square of N x N columns (a chunk or a region), per column and z, in the quads'
// byte order (quad_rgb); 0 where no entry is. Kept per worker (100 KiB for a chunk): the slots
// the last fill wrote are listed, so that the next one clears just those.
template <int N> struct ChunkColors {
    static_assert(N == 16 || N == 32);
    // Layer by layer: the faces a face is compared with, and the faces of a flat area, are mostly
    // in the same layer, so their colours share cache lines. N + 1 columns past the square that no
    // entry reaches: the neighbours toward x + 1 and y + 1 of its last row read as colour 0.
    static constexpr int COLUMNS = N * N + N + 1;
    // From a block to the one below it (z + 1) and to the next column (x + 1; y + 1 is N columns on).
    static constexpr int Z_STEP = COLUMNS, COLUMN_STEP = 1;
    static constexpr int SLOTS = N * N * MESH_MAP_HEIGHT;
    // A layer no entry writes comes first, so that the block above z = 0 can be read.
    static constexpr int WORDS = (MESH_MAP_HEIGHT + 1) * COLUMNS;
    using Slot = std::conditional_t<WORDS <= 32768, uint16_t, uint32_t>;
    uint32_t color[WORDS] = {};
    Slot written[SLOTS + 4];
    int written_count = 0;
    // More entries than slots (repeated keys): the next clear wipes everything.
    bool overflowed = false;

    void clear() {
        if(overflowed) {
            memset(color, 0, sizeof(color));
        } else {
            uint32_t* flat = color;
            const Slot* list = written;
#pragma GCC unroll 4
            for(int i = 0, n = written_count; i < n; i++)
                flat[list[i]] = 0;
        }
        written_count = 0;
        overflowed = false;
    }
    // Entries of other columns are skipped.
    void add(const std::vector<VxlEntry>& entries, int x0, int y0) {
        // Keys are z | x << 8 | y << 20: subtracting the corner leaves only the low bits of each
        // field for entries of the square below z = 64; any other key keeps a higher bit (a field
        // below the corner borrows into the bits above it).
        const uint32_t corner = (uint32_t)x0 << 8 | (uint32_t)y0 << 20;
        constexpr uint32_t inside = 63u | (uint32_t)(N - 1) << 8 | (uint32_t)(N - 1) << 20;
        static_assert(COLUMN_STEP == 1 && Z_STEP < 32768);
        constexpr int ROW_SHIFT = 20 - std::countr_zero((unsigned)N);
        // More entries than the list holds: the next clear wipes everything instead, and the list
        // is written over in place (it has room for one more group of four).
        const bool listed = !overflowed && entries.size() <= (size_t)(SLOTS - written_count);
        // In locals: stores through `flat` could otherwise alias them.
        uint32_t* flat = color;
        Slot* list = written + written_count;
        const VxlEntry* e = entries.data();
        const size_t n = entries.size();
        size_t i = 0;
        auto one = [&](const VxlEntry& entry) {
            const uint32_t local = entry.key - corner;
            if(local & ~inside)
                return;
            const uint32_t slot = Z_STEP + (local >> ROW_SHIFT | (local >> 8 & (N - 1))) + (local & 63) * Z_STEP;
            flat[slot] = quad_rgb(entry.color);
            *list = (Slot)slot;
            list += listed;
        };
#ifdef __SSE2__
        // Four entries at a time: slots and colours in vectors, then four plain stores.
        const __m128i corners = _mm_set1_epi32((int)corner), outside = _mm_set1_epi32((int)~inside);
        const __m128i z_step = _mm_set1_epi32(Z_STEP), low = _mm_set1_epi32(N - 1), z_mask = _mm_set1_epi32(63);
        const __m128i red_blue = _mm_set1_epi32(0x00FF00FF), green = _mm_set1_epi32(0xFF00);
        for(; i + 4 <= n; i += 4) {
            const __m128 a = _mm_loadu_ps((const float*)(e + i)), b = _mm_loadu_ps((const float*)(e + i + 2));
            const __m128i keys = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
            const __m128i colors = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
            const __m128i local = _mm_sub_epi32(keys, corners);
            if(_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(local, outside), _mm_setzero_si128())) != 0xFFFF) {
                for(size_t k = i; k < i + 4; k++)
                    one(e[k]);
                continue;
            }
            const __m128i column = _mm_or_si128(_mm_srli_epi32(local, ROW_SHIFT),
                                                _mm_and_si128(_mm_srli_epi32(local, 8), low));
            // z < 64 and Z_STEP < 32768: one 16-bit multiply per lane.
            const __m128i slots = _mm_add_epi32(_mm_add_epi32(column, z_step),
                                                _mm_madd_epi16(_mm_and_si128(local, z_mask), z_step));
            // quad_rgb: 0xAARRGGBB to 0x00BBGGRR, the halves of each word swapped, then masked.
            const __m128i swapped = _mm_shufflehi_epi16(_mm_shufflelo_epi16(colors, 0xB1), 0xB1);
            const __m128i rgb = _mm_or_si128(_mm_and_si128(swapped, red_blue), _mm_and_si128(colors, green));
            alignas(16) uint32_t slot[4], value[4];
            _mm_store_si128((__m128i*)slot, slots);
            _mm_store_si128((__m128i*)value, rgb);
            for(int k = 0; k < 4; k++)
                flat[slot[k]] = value[k];
            if constexpr(sizeof(Slot) == 2)
                _mm_storel_epi64((__m128i*)list, _mm_packs_epi32(slots, slots));
            else
                _mm_storeu_si128((__m128i*)list, slots);
            list += listed ? 4 : 0;
        }
#endif
        for(; i < n; i++)
            one(e[i]);
        written_count = (int)(list - written);
        overflowed = !listed;
    }
    // Block z of column `col`; [-Z_STEP] from block 0 is a word no entry writes.
    const uint32_t* cell(int col, int z) const { return color + Z_STEP + col * COLUMN_STEP + z * Z_STEP; }
};

// Top (d = 0) and bottom (d = 1) faces of a column word: air above / below; the top layer always
// shows its top, the bottom layer never its bottom.
template <int d>
inline uint64_t layer_faces(uint64_t c) {
    return d ? c & ~(c >> 1) & ~(1ull << 63) : c & ~(c << 1);
}

#ifdef __SSE2__
// layer_faces of two column words.
template <int d>
inline __m128i layer_faces(__m128i c) {
    return d ? _mm_and_si128(_mm_andnot_si128(_mm_srli_epi64(c, 1), c), _mm_set1_epi64x((long long)~(1ull << 63)))
             : _mm_andnot_si128(_mm_slli_epi64(c, 1), c);
}
#endif

// Every side face of N x N columns as column words, toward y - 1, y + 1, x - 1, x + 1, and the
// layers with top and bottom faces (the top and bottom pass makes its faces from the columns as
// it transposes them). One straight pass over the rows, two columns at a time where there is
// vector code.
template <int N> struct ChunkFaces {
    // side[0], side[1] (toward y - 1, y + 1) are [ly][lx]; side[2], side[3] (toward x - 1, x + 1)
    // are [lx][ly], so that each pass walks its slices' words in a row.
    uint64_t side[4][N][N];
    // The columns filled from.
    const uint64_t* origin;
    int stride;
    // Side faces toward y per row, toward x per column.
    uint64_t row_any[N], column_any[N];
    // Every layer with a solid block, a top face, a bottom face.
    uint64_t any_solid, any_top, any_bottom;

    // `columns` is column (0, 0) of a layout with `columns_stride` words per row and one column of
    // border on every side.
    void fill(const uint64_t* columns, int columns_stride) {
        origin = columns;
        stride = columns_stride;
#ifdef __SSE2__
        // Two columns at a time; the faces toward x are stored a word at a time into their
        // column-major rows.
        __m128i solid = _mm_setzero_si128(), tops = _mm_setzero_si128(), bottoms = _mm_setzero_si128();
        __m128i toward_x[N / 2];
        for(__m128i& a : toward_x)
            a = _mm_setzero_si128();
        for(int ly = 0; ly < N; ly++) {
            const uint64_t* row = origin + (ptrdiff_t)ly * stride;
            const uint64_t* north = row - stride;
            const uint64_t* south = row + stride;
            __m128i toward_y = _mm_setzero_si128();
            for(int lx = 0; lx < N; lx += 2) {
                auto load = [](const uint64_t* p) { return _mm_loadu_si128((const __m128i*)p); };
                const __m128i c = load(row + lx);
                const __m128i s0 = _mm_andnot_si128(load(north + lx), c);
                const __m128i s1 = _mm_andnot_si128(load(south + lx), c);
                const __m128i s2 = _mm_andnot_si128(load(row + lx - 1), c);
                const __m128i s3 = _mm_andnot_si128(load(row + lx + 1), c);
                _mm_storeu_si128((__m128i*)&side[0][ly][lx], s0);
                _mm_storeu_si128((__m128i*)&side[1][ly][lx], s1);
                _mm_storel_epi64((__m128i*)&side[2][lx][ly], s2);
                _mm_storel_epi64((__m128i*)&side[2][lx + 1][ly], _mm_unpackhi_epi64(s2, s2));
                _mm_storel_epi64((__m128i*)&side[3][lx][ly], s3);
                _mm_storel_epi64((__m128i*)&side[3][lx + 1][ly], _mm_unpackhi_epi64(s3, s3));
                tops = _mm_or_si128(tops, layer_faces<0>(c));
                bottoms = _mm_or_si128(bottoms, layer_faces<1>(c));
                toward_y = _mm_or_si128(toward_y, _mm_or_si128(s0, s1));
                toward_x[lx / 2] = _mm_or_si128(toward_x[lx / 2], _mm_or_si128(s2, s3));
                solid = _mm_or_si128(solid, c);
            }
            toward_y = _mm_or_si128(toward_y, _mm_unpackhi_epi64(toward_y, toward_y));
            row_any[ly] = (uint64_t)_mm_cvtsi128_si64(toward_y);
        }
        for(int lx = 0; lx < N; lx += 2)
            _mm_storeu_si128((__m128i*)&column_any[lx], toward_x[lx / 2]);
        auto any = [](__m128i v) { return (uint64_t)_mm_cvtsi128_si64(_mm_or_si128(v, _mm_unpackhi_epi64(v, v))); };
        any_solid = any(solid);
        any_top = any(tops);
        any_bottom = any(bottoms);
#else
        uint64_t solid = 0;
        any_top = any_bottom = 0;
        for(uint64_t& a : column_any)
            a = 0;
        for(int ly = 0; ly < N; ly++) {
            const uint64_t* row = origin + (ptrdiff_t)ly * stride;
            const uint64_t* north = row - stride;
            const uint64_t* south = row + stride;
            uint64_t a = 0;
            for(int lx = 0; lx < N; lx++) {
                uint64_t c = row[lx];
                side[0][ly][lx] = c & ~north[lx];
                side[1][ly][lx] = c & ~south[lx];
                side[2][lx][ly] = c & ~row[lx - 1];
                side[3][lx][ly] = c & ~row[lx + 1];
                solid |= c;
                any_top |= layer_faces<0>(c);
                any_bottom |= layer_faces<1>(c);
                a |= side[0][ly][lx] | side[1][ly][lx];
                column_any[lx] |= side[2][lx][ly] | side[3][lx][ly];
            }
            row_any[ly] = a;
        }
        any_solid = solid;
#endif
    }
};

// Bit i: a[i] or b[i] is not zero, for N words.
template <int N> unsigned shown_words(const uint64_t* a, const uint64_t* b) {
#ifdef __SSE2__
    if constexpr(N % 2 == 0) {
        const __m128i zero = _mm_setzero_si128();
        unsigned empty = 0;
        for(int i = 0; i < N; i += 2) {
            __m128i v = _mm_or_si128(_mm_loadu_si128((const __m128i*)(a + i)), _mm_loadu_si128((const __m128i*)(b + i)));
            __m128i halves = _mm_cmpeq_epi32(v, zero);
            // A word is zero when both of its halves are.
            __m128i words = _mm_and_si128(halves, _mm_shuffle_epi32(halves, 0xB1));
            empty |= (unsigned)_mm_movemask_pd(_mm_castsi128_pd(words)) << i;
        }
        return ~empty & (N == 32 ? ~0u : (1u << N) - 1);
    }
#endif
    unsigned shown = 0;
    for(int i = 0; i < N; i++)
        shown |= (unsigned)((a[i] | b[i]) != 0) << i;
    return shown;
}

// The side passes: slices along one horizontal axis, the other as the middle loop, z from the
// bottom up; rectangles grow upward first, then along the middle axis. `along_y` selects the pass
// whose slices are map y (faces toward y - 1 and y + 1). A column's z are the bits of a word, and
// per face block two bits say whether the block above and the block at the next middle position
// have its colour, so a rectangle's height is one bit scan and each step along the middle axis is
// two mask tests. The two directions never merge with each other.
//
// A face with no face of its direction and colour above, below or at either side (most faces of a
// busy map) is its own quad whatever the order of the walk: such faces are taken out first, all of
// a slice's in one loop, and only the others are walked. The loops that remain have few, mostly
// predictable exits: one pass over the slice's columns, one over its lone faces, one walk.
template <int N, bool along_y>
void greedy_sides(ChunkFaces<N>& cf, const ChunkColors<N>& colors, QuadWriter& out) {
    constexpr int z_step = ChunkColors<N>::Z_STEP;
    // Colour columns from one middle position to the next; the last one's neighbour is a column
    // no entry reaches.
    constexpr int m_step = along_y ? 1 : N;
    auto col = [](int slice, int m) { return along_y ? slice * N + m : m * N + slice; };
    auto unit = [](int slice, int m, int face) {
        return along_y ? mesh_quad_shape(m, slice, 0, face, 1, 1) : mesh_quad_shape(slice, m, 0, face, 1, 1);
    };
    const int faces[2] = {along_y ? FACE_NEG_Z : FACE_NEG_X, along_y ? FACE_POS_Z : FACE_POS_X};
    const uint64_t* any = along_y ? cf.row_any : cf.column_any;
    for(unsigned slices = shown_words<N>(any, any); slices; slices &= slices - 1) {
        const int slice = std::countr_zero(slices);
        // Faces not yet covered by a quad, per direction and middle position: the chunk's face
        // words, cleared as quads cover them.
        uint64_t* rem[2] = {cf.side[along_y ? 0 : 2][slice], cf.side[along_y ? 1 : 3][slice]};
        const unsigned shown = shown_words<N>(rem[0], rem[1]);
        // Bit z of same[m]: block z has the colour of block z - 1; of next[m]: the colour of the
        // block at m + 1. Meaningful only where both blocks show one face.
        uint64_t same[N], next[N];
        // Per direction and middle position, the lone faces; one past the last is read.
        struct Lone {
            uint64_t faces;
            uint32_t shape;
            int col;
        };
        Lone lone[2 * N + 1];
        int lones = 0;
        unsigned walked = 0;
        // Faces at m linked to a face at m - 1, per direction, for the middle position last seen.
        uint64_t from_before[2] = {0, 0};
        int last = -2;
        for(unsigned left = shown; left; left &= left - 1) {
            const int m = std::countr_zero(left), c = col(slice, m);
            const uint32_t* here = colors.cell(c, 0);
            const uint32_t* there = here + m_step;
            const uint64_t r[2] = {rem[0][m], rem[1][m]};
            const uint64_t rn[2] = {m + 1 < N ? rem[0][m + 1] : 0, m + 1 < N ? rem[1][m + 1] : 0};
            // Only where the walk can look: block z - 1 shows the same face, or the block at m + 1.
            const uint64_t f = (r[0] & r[0] << 1) | (r[1] & r[1] << 1) | (r[0] & rn[0]) | (r[1] & rn[1]);
            uint64_t sm = 0, nx = 0;
            auto compare = [&](int z) {
                const uint32_t h = here[z * z_step];
                sm |= (uint64_t)(here[(z - 1) * z_step] == h) << z;
                nx |= (uint64_t)(there[z * z_step] == h) << z;
            };
            // The lowest and highest z without a loop (with no bit at all, z 63 and 0, both
            // readable, whose bits nothing looks at); a loop only for the ones between.
            const int low = std::countr_zero(f | 1ull << 63), high = 63 - std::countl_zero(f | 1);
            compare(low);
            compare(high);
            for(uint64_t between = f & (f - 1) & ~(1ull << high); between; between &= between - 1)
                compare(std::countr_zero(between));
            same[m] = sm;
            next[m] = nx;
            uint64_t kept = 0;
            for(int d = 0; d < 2; d++) {
                const uint64_t vertical = r[d] & r[d] << 1 & sm, along = r[d] & rn[d] & nx;
                const uint64_t linked = vertical | vertical >> 1 | along | (last == m - 1 ? from_before[d] : 0);
                const uint64_t alone = r[d] & ~linked;
                lone[lones] = {alone, unit(slice, m, faces[d]), c};
                lones += alone != 0;
                rem[d][m] = r[d] & linked;
                kept |= r[d] & linked;
                from_before[d] = along;
            }
            walked |= (unsigned)(kept != 0) << m;
            last = m;
        }
        // A wall one block thick shows both faces of each block.
        out.make_room(2 * N * MESH_MAP_HEIGHT);
        if(lones) {
            lone[lones].faces = 0;
            uint64_t w = lone[0].faces;
            for(int i = 0;;) {
                const int z = std::countr_zero(w);
                out.put({*colors.cell(lone[i].col, z), lone[i].shape | (uint32_t)(MESH_MAP_HEIGHT - 1 - z) << 10});
                w &= w - 1;
                const uint64_t following = lone[i + 1].faces;
                i += w == 0;
                if(i == lones)
                    break;
                w = w ? w : following;
            }
        }
        for(; walked; walked &= walked - 1) {
            const int m = std::countr_zero(walked);
            for(int d = 0; d < 2; d++) {
                uint64_t* r = rem[d];
                while(r[m]) {
                    // The walk runs from the bottom layer up: the largest z first.
                    const int z = 63 - std::countl_zero(r[m]);
                    // Bit k: block k remains and has the colour of block k + 1.
                    const uint64_t grows = r[m] & same[m] >> 1;
                    const uint64_t stops = ~grows & ((1ull << z) - 1);
                    const int zt = stops ? 64 - std::countl_zero(stops) : 0;
                    const uint64_t range = ~0ull >> (63 - z) & ~0ull << zt;
                    int me = m;
                    while(me + 1 < N && (r[me + 1] & range) == range && (next[me] & range) == range)
                        me++;
#pragma GCC unroll 1
                    for(int mm = m; mm <= me; mm++)
                        r[mm] &= ~range;
                    const int h = MESH_MAP_HEIGHT - 1 - z, height = z - zt + 1, len = me - m + 1;
                    const uint32_t shape = along_y ? mesh_quad_shape(m, slice, h, faces[d], len, height)
                                                   : mesh_quad_shape(slice, m, h, faces[d], len, height);
                    out.put({*colors.cell(col(slice, m), z), shape});
                }
            }
        }
    }
}

// Bit i: a[i] == b[i], for N colours.
template <int N> [[gnu::always_inline]] inline uint32_t same_colors(const uint32_t* a, const uint32_t* b) {
#ifdef __SSE2__
    uint32_t same = 0;
    for(int i = 0; i < N; i += 16) {
        auto eq = [&](int k) {
            return _mm_cmpeq_epi32(_mm_loadu_si128((const __m128i*)(a + i + k)),
                                   _mm_loadu_si128((const __m128i*)(b + i + k)));
        };
        __m128i low = _mm_packs_epi32(eq(0), eq(4)), high = _mm_packs_epi32(eq(8), eq(12));
        same |= (uint32_t)_mm_movemask_epi8(_mm_packs_epi16(low, high)) << i;
    }
    return same;
#else
    uint32_t same = 0;
    for(int i = 0; i < N; i++)
        same |= (uint32_t)(a[i] == b[i]) << i;
    return same;
#endif
}

// right[ly], up[ly] for the rows of a layer's colours c (row ly at c + ly * N, N + 1 colours 0
// past the last): bit lx set where block lx has the colour of the block toward x + 1, toward y + 1.
template <int N, typename Bits>
void compare_rows(const uint32_t* c, Bits* right, Bits* up) {
#ifdef __SSE2__
    if constexpr(N == 16) {
        // Each row's colours are loaded once: as the row, then as the row after the one before.
        auto load = [](const uint32_t* p, __m128i* v) {
            for(int k = 0; k < 4; k++)
                v[k] = _mm_loadu_si128((const __m128i*)(p + 4 * k));
        };
        auto same = [](const __m128i* a, const __m128i* b) {
            const __m128i low = _mm_packs_epi32(_mm_cmpeq_epi32(a[0], b[0]), _mm_cmpeq_epi32(a[1], b[1]));
            const __m128i high = _mm_packs_epi32(_mm_cmpeq_epi32(a[2], b[2]), _mm_cmpeq_epi32(a[3], b[3]));
            return (Bits)_mm_movemask_epi8(_mm_packs_epi16(low, high));
        };
        __m128i row[4], next[4], shifted[4];
        load(c, row);
        for(int ly = 0; ly < N; ly++) {
            load(c + ly * N + N, next);
            load(c + ly * N + 1, shifted);
            right[ly] = same(row, shifted);
            up[ly] = same(row, next);
            for(int k = 0; k < 4; k++)
                row[k] = next[k];
        }
        return;
    }
#endif
    for(int ly = 0; ly < N; ly++) {
        right[ly] = (Bits)same_colors<N>(c + ly * N, c + ly * N + 1);
        up[ly] = (Bits)same_colors<N>(c + ly * N, c + ly * N + N);
    }
}

// Bit ly: bit lx of rows[ly].
template <int N, typename Bits> uint32_t column_of_rows(const Bits* rows, int lx) {
#ifdef __SSE2__
    if constexpr(N == 16) {
        // Bit lx moved to each 16-bit lane's sign, then one byte per row.
        const __m128i shift = _mm_cvtsi32_si128(15 - lx);
        __m128i low = _mm_sll_epi16(_mm_loadu_si128((const __m128i*)rows), shift);
        __m128i high = _mm_sll_epi16(_mm_loadu_si128((const __m128i*)(rows + 8)), shift);
        return (uint32_t)_mm_movemask_epi8(_mm_packs_epi16(_mm_srai_epi16(low, 15), _mm_srai_epi16(high, 15)));
    }
#endif
    uint32_t bits = 0;
    for(int ly = 0; ly < N; ly++)
        bits |= (uint32_t)(rows[ly] >> lx & 1) << ly;
    return bits;
}

// rows[z * N + ly] = bit lx set where column (lx, ly) of N x N columns at `origin` (`stride` words
// per row) shows face d (layer_faces) on layer z, for the layers z of `layers` (the other layers'
// rows are left as they are).
template <int N, int d, typename Bits>
void layer_rows(const uint64_t* origin, int stride, uint64_t layers, Bits* rows) {
#ifdef __SSE2__
    if constexpr(N == 16) {
        // Per row a byte transpose of the 16 words: byte b of every column in one vector, column
        // lx at byte lx; layer 8 b + k is then one shift and one byte mask of that vector.
        __m128i planes[8][N];
        for(int ly = 0; ly < N; ly++) {
            const uint64_t* w = origin + (ptrdiff_t)ly * stride;
            __m128i p[8], e[8], f[8], v[8];
            for(int k = 0; k < 8; k++) {
                // The faces of columns 2k and 2k + 1, their bytes interleaved.
                const __m128i a = layer_faces<d>(_mm_loadu_si128((const __m128i*)(w + 2 * k)));
                p[k] = _mm_unpacklo_epi8(a, _mm_unpackhi_epi64(a, a));
            }
            for(int k = 0; k < 4; k++) {
                // Columns 4k .. 4k + 3: bytes 0 .. 3, then 4 .. 7.
                e[k] = _mm_unpacklo_epi16(p[2 * k], p[2 * k + 1]);
                e[k + 4] = _mm_unpackhi_epi16(p[2 * k], p[2 * k + 1]);
            }
            for(int k = 0; k < 2; k++)
                for(int half = 0; half < 2; half++) {
                    // Columns 8k .. 8k + 7: bytes 4 half + 0, 1 and 4 half + 2, 3.
                    const __m128i lo = e[half * 4 + 2 * k], hi = e[half * 4 + 2 * k + 1];
                    f[half * 4 + k * 2] = _mm_unpacklo_epi32(lo, hi);
                    f[half * 4 + k * 2 + 1] = _mm_unpackhi_epi32(lo, hi);
                }
            for(int half = 0; half < 2; half++)
                for(int pair = 0; pair < 2; pair++) {
                    const __m128i low = f[half * 4 + pair], high = f[half * 4 + 2 + pair];
                    v[half * 4 + pair * 2] = _mm_unpacklo_epi64(low, high);
                    v[half * 4 + pair * 2 + 1] = _mm_unpackhi_epi64(low, high);
                }
            for(int b = 0; b < 8; b++)
                _mm_store_si128(&planes[b][ly], v[b]);
        }
        // Layer by layer, so that each layer's shift is made once for its 16 rows.
        for(uint64_t l = layers; l; l &= l - 1) {
            const int z = std::countr_zero(l);
            const __m128i shift = _mm_cvtsi32_si128(7 - (z & 7));
            const __m128i* plane = planes[z >> 3];
            for(int ly = 0; ly < N; ly++)
                rows[z * N + ly] = (Bits)_mm_movemask_epi8(_mm_sll_epi16(_mm_load_si128(plane + ly), shift));
        }
        return;
    }
#endif
    for(uint64_t l = layers; l; l &= l - 1)
        memset(rows + std::countr_zero(l) * N, 0, N * sizeof(Bits));
    for(int ly = 0; ly < N; ly++)
        for(int lx = 0; lx < N; lx++)
            for(uint64_t f = layer_faces<d>(origin[(ptrdiff_t)ly * stride + lx]); f; f &= f - 1)
                rows[std::countr_zero(f) * N + ly] |= (Bits)(1u << lx);
}

// Of a layer's faces f (rows of N bits), those with a neighbour toward x or y that has a face
// and the colour (right, up: the colour comparisons of the block toward x + 1 and y + 1) go to
// `linked`, the others to `alone` (the rows read as words); returns the columns with linked faces.
template <int N, typename Bits>
uint32_t link_faces(const Bits* f, const Bits* right, const Bits* up, Bits* linked, uint64_t* alone) {
#ifdef __SSE2__
    if constexpr(N == 16) {
        auto load = [](const Bits* p) { return _mm_load_si128((const __m128i*)p); };
        const __m128i f0 = load(f), f1 = load(f + 8);
        const __m128i r0 = _mm_and_si128(_mm_and_si128(f0, _mm_srli_epi16(f0, 1)), load(right));
        const __m128i r1 = _mm_and_si128(_mm_and_si128(f1, _mm_srli_epi16(f1, 1)), load(right + 8));
        // The row after each row; none after the last.
        const __m128i n0 = _mm_or_si128(_mm_srli_si128(f0, 2), _mm_slli_si128(f1, 14)), n1 = _mm_srli_si128(f1, 2);
        const __m128i u0 = _mm_and_si128(_mm_and_si128(f0, n0), load(up));
        const __m128i u1 = _mm_and_si128(_mm_and_si128(f1, n1), load(up + 8));
        // The links of the row before each row.
        const __m128i b0 = _mm_slli_si128(u0, 2), b1 = _mm_or_si128(_mm_slli_si128(u1, 2), _mm_srli_si128(u0, 14));
        const __m128i l0 = _mm_or_si128(_mm_or_si128(r0, _mm_slli_epi16(r0, 1)), _mm_or_si128(u0, b0));
        const __m128i l1 = _mm_or_si128(_mm_or_si128(r1, _mm_slli_epi16(r1, 1)), _mm_or_si128(u1, b1));
        _mm_store_si128((__m128i*)linked, l0);
        _mm_store_si128((__m128i*)(linked + 8), l1);
        _mm_store_si128((__m128i*)alone, _mm_andnot_si128(l0, f0));
        _mm_store_si128((__m128i*)(alone + 2), _mm_andnot_si128(l1, f1));
        __m128i any = _mm_or_si128(l0, l1);
        any = _mm_or_si128(any, _mm_srli_si128(any, 8));
        any = _mm_or_si128(any, _mm_srli_si128(any, 4));
        any = _mm_or_si128(any, _mm_srli_si128(any, 2));
        return (uint32_t)_mm_cvtsi128_si32(any) & 0xFFFF;
    }
#endif
    Bits below = 0, any = 0;
    for(int ly = 0; ly < N; ly++) {
        const Bits r = f[ly] & f[ly] >> 1 & right[ly];
        const Bits u = ly + 1 < N ? (Bits)(f[ly] & f[ly + 1] & up[ly]) : (Bits)0;
        linked[ly] = (Bits)(r | r << 1 | u | below);
        below = u;
        any |= linked[ly];
    }
    uint64_t all[N * N / 64], link[N * N / 64];
    memcpy(all, f, sizeof(all));
    memcpy(link, linked, sizeof(link));
    for(int w = 0; w < N * N / 64; w++)
        alone[w] = all[w] & ~link[w];
    return any;
}

// The top and bottom pass: one height layer at a time, map x as the middle loop and map y inside;
// rectangles grow along x first, then along y. Tops and bottoms never merge with each other, so
// each direction is walked on its own. The faces of each row of columns are made from its column
// words and transposed once into per-layer rows of map x bits (no bits scattered through memory). Per layer, one vector
// compare per row says which blocks have the colour of the block toward x + 1 and toward y + 1;
// a face that can neither continue nor be continued by a neighbour (most faces of a busy map) is
// its own quad, made straight from the layer's bits, and only the others are walked, a rectangle
// growing by one bit scan along x and one mask test per row.
template <int N> void greedy_layers(const ChunkFaces<N>& cf, const ChunkColors<N>& colors, QuadWriter& out) {
    using Bits = std::conditional_t<N <= 16, uint16_t, uint32_t>;
    constexpr int LAYER_WORDS = N * N / 64;
    // Bit lx of vis[d][z][ly]: block (lx, ly, z) shows face d (top, bottom). Read as 64-bit words,
    // bit ly * N + lx is the block's column index in the colours.
    struct alignas(16) Rows {
        Bits row[N];
    };
    Rows vis[2][MESH_MAP_HEIGHT];
    const uint64_t in_layers[2] = {cf.any_top, cf.any_bottom};
    if(cf.any_top)
        layer_rows<N, 0>(cf.origin, cf.stride, cf.any_top, &vis[0][0].row[0]);
    if(cf.any_bottom)
        layer_rows<N, 1>(cf.origin, cf.stride, cf.any_bottom, &vis[1][0].row[0]);
    for(uint64_t layers = cf.any_top | cf.any_bottom; layers; layers &= layers - 1) {
        const int z = std::countr_zero(layers), h = MESH_MAP_HEIGHT - 1 - z;
        // Row ly of the layer's colours at [ly * N]; past the last row are N + 1 colours 0.
        const uint32_t* c = colors.cell(0, z);
        // Bit lx: the block has the colour of the one toward x + 1 (right), toward y + 1 (up).
        alignas(16) Bits right[N], up[N];
        compare_rows<N>(c, right, up);
        MeshQuad* q = out.room(2 * N * N);
        for(int d = 0; d < 2; d++) {
            if(!(in_layers[d] >> z & 1))
                continue;
            const int face = d ? FACE_NEG_Y : FACE_POS_Y;
            const uint32_t base = mesh_quad_shape(0, 0, h, face, 1, 1);
            Bits* f = vis[d][z].row;
            // Faces linked to a neighbour with a face of their colour; the rest stand alone. A
            // row of nothing past the last one ends every walk down the rows.
            struct alignas(16) {
                Bits row[N + 1];
            } linked;
            alignas(16) uint64_t alone[LAYER_WORDS];
            const uint32_t any = link_faces<N>(f, right, up, linked.row, alone);
            linked.row[N] = 0;
            for(int w = 0; w < LAYER_WORDS; w++)
                for(uint64_t m = alone[w]; m; m &= m - 1) {
                    // Bit i is column (i % N, i / N): x and y of the shape are i with y moved up to bit 5.
                    const uint32_t i = (uint32_t)(w * 64 + std::countr_zero(m));
                    q = quad_put(q, c[i], base + i + (i & ~(uint32_t)(N - 1)) * (32 / N - 1));
                }
            if(!any)
                continue;
            // The linked faces not yet covered, walked column by column.
            Bits* g = linked.row;
            for(uint32_t columns = any; columns; columns &= columns - 1) {
                const int lx = std::countr_zero(columns);
                for(uint32_t left = column_of_rows<N>(g, lx); left;) {
                    const int ly = std::countr_zero(left);
                    // Bit k: block k + 1 of the row still shows the face, with block k's colour.
                    const uint32_t reach = (uint32_t)(g[ly] >> 1 & right[ly]);
                    const int xe = lx + std::countr_zero(~(reach >> lx));
                    const Bits strip = (Bits)((2ull << xe) - (1ull << lx));
                    int ye = ly;
                    g[ly] &= (Bits)~strip;
                    while((g[ye + 1] & up[ye] & strip) == strip)
                        g[++ye] &= (Bits)~strip;
                    left &= ~(uint32_t)((2ull << ye) - (1ull << ly));
                    q = quad_put(q, c[ly * N + lx], mesh_quad_shape(lx, ly, h, face, xe - lx + 1, ye - ly + 1));
                }
            }
        }
        out.commit(q);
    }
}

template <int N> int greedy(ChunkFaces<N>& faces, const ChunkColors<N>& colors, QuadWriter& out) {
    greedy_sides<N, true>(faces, colors, out);
    greedy_sides<N, false>(faces, colors, out);
    greedy_layers<N>(faces, colors, out);
    return faces.any_solid ? MESH_MAP_HEIGHT - std::countr_zero(faces.any_solid) : 1;
}

// What the greedy mesher keeps per thread, made on the thread's first use (about 130 KiB for a chunk).
template <int N> struct GreedyScratch {
    ChunkColors<N> colors;
    ChunkFaces<N> faces;
    QuadWriter quads;

    static GreedyScratch& get() {
        thread_local std::unique_ptr<GreedyScratch> scratch;
        if(!scratch)
            scratch = std::make_unique<GreedyScratch>();
        return *scratch;
    }
};

int mesh_greedy(const ChunkSnapshot& s, std::vector<MeshQuad>& out) {
    auto& g = GreedyScratch<CHUNK>::get();
    g.colors.clear();
    g.colors.add(s.entries, s.chunk_x * CHUNK, s.chunk_y * CHUNK);
    g.faces.fill(&s.columns[CHUNK_SNAPSHOT_BORDER_LOW_Y * CHUNK_SNAPSHOT_WIDTH + 1], CHUNK_SNAPSHOT_WIDTH);
    g.quads.reset();
    int max_height = greedy(g.faces, g.colors, g.quads);
    g.quads.append_to(out);
    return max_height;
}

bool chunk_in_map(int size_x, int size_y, int size_z, int column_words, int chunk_x, int chunk_y) {
    return size_z == MESH_MAP_HEIGHT && column_words == 1 && size_x > 0 && size_y > 0 && chunk_x >= 0 &&
           chunk_y >= 0 && chunk_x * CHUNK < size_x && chunk_y * CHUNK < size_y;
}

} // namespace

void chunk_snapshot_take(const VoxelMap& map, ChunkSnapshot& s, int chunk_x, int chunk_y) {
    s.chunk_x = chunk_x;
    s.chunk_y = chunk_y;
    s.entries.clear();
    s.valid = chunk_in_map(map.size_x, map.size_y, map.size_z, map.column_words, chunk_x, chunk_y);
    if(!s.valid) {
        memset(s.columns, 0, sizeof(s.columns));
        return;
    }
    const int x0 = chunk_x * CHUNK, y0 = chunk_y * CHUNK;
    uint64_t* out = s.columns;
    for(int ly = -CHUNK_SNAPSHOT_BORDER_LOW_Y; ly <= CHUNK; ly++) {
        int y = vxl_wrap(y0 + ly, map.size_y);
        const uint64_t* row = &map.geometry[(size_t)map.size_x * y];
        for(int lx = -1; lx <= CHUNK; lx++)
            *out++ = row[vxl_wrap(x0 + lx, map.size_x)];
    }
    auto entries = map.chunks[(size_t)chunk_y * map.chunks_x + chunk_x].view();
    s.entries.assign(entries.begin(), entries.end());
}

void chunk_snapshot_from_whole(const VxlSnapshot& whole, ChunkSnapshot& s, int chunk_x, int chunk_y) {
    s.chunk_x = chunk_x;
    s.chunk_y = chunk_y;
    s.entries.clear();
    s.valid = chunk_in_map(whole.size_x, whole.size_y, whole.size_z, whole.column_words, chunk_x, chunk_y) &&
              whole.chunk_x == chunk_x && whole.chunk_y == chunk_y;
    memset(s.columns, 0, sizeof(s.columns));
    if(!s.valid)
        return;
    for(int ly = -CHUNK_SNAPSHOT_BORDER_LOW_Y; ly <= CHUNK; ly++)
        for(int lx = -1; lx <= CHUNK; lx++) {
            int x = vxl_wrap(chunk_x * CHUNK + lx, whole.size_x), y = vxl_wrap(chunk_y * CHUNK + ly, whole.size_y);
            s.columns[(ly + CHUNK_SNAPSHOT_BORDER_LOW_Y) * CHUNK_SNAPSHOT_WIDTH + lx + 1] =
                vxl_snapshot_column(whole, x, y)[0];
        }
    s.entries = whole.entries;
}

void region_snapshot_take(const VoxelMap& map, RegionSnapshot& s, int region_x, int region_y) {
    constexpr int N = MESH_REGION_CHUNKS * CHUNK;
    s.region_x = region_x;
    s.region_y = region_y;
    s.entries.clear();
    s.valid = chunk_in_map(map.size_x, map.size_y, map.size_z, map.column_words, region_x * MESH_REGION_CHUNKS,
                           region_y * MESH_REGION_CHUNKS) &&
              (region_x + 1) * N <= map.size_x && (region_y + 1) * N <= map.size_y;
    if(!s.valid) {
        memset(s.columns, 0, sizeof(s.columns));
        return;
    }
    const int x0 = region_x * N, y0 = region_y * N;
    uint64_t* out = s.columns;
    for(int ly = -1; ly <= N; ly++) {
        const uint64_t* row = &map.geometry[(size_t)map.size_x * vxl_wrap(y0 + ly, map.size_y)];
        for(int lx = -1; lx <= N; lx++)
            *out++ = row[vxl_wrap(x0 + lx, map.size_x)];
    }
    for(int cy = 0; cy < MESH_REGION_CHUNKS; cy++)
        for(int cx = 0; cx < MESH_REGION_CHUNKS; cx++) {
            size_t chunk = (size_t)(region_y * MESH_REGION_CHUNKS + cy) * map.chunks_x + region_x * MESH_REGION_CHUNKS + cx;
            auto entries = map.chunks[chunk].view();
            s.entries.insert(s.entries.end(), entries.begin(), entries.end());
        }
}

int mesh_region_greedy(const RegionSnapshot& s, std::vector<MeshQuad>& out) {
    constexpr int N = MESH_REGION_CHUNKS * CHUNK;
    if(!s.valid)
        return 1;
    auto& g = GreedyScratch<N>::get();
    g.colors.clear();
    g.colors.add(s.entries, s.region_x * N, s.region_y * N);
    g.faces.fill(&s.columns[REGION_SNAPSHOT_WIDTH + 1], REGION_SNAPSHOT_WIDTH);
    g.quads.reset();
    int max_height = greedy(g.faces, g.colors, g.quads);
    g.quads.append_to(out);
    return max_height;
}

int mesh_chunk_quads(const ChunkSnapshot& s, std::vector<MeshQuad>& out, MeshOptions options) {
    if(!s.valid)
        return 1;
    return options.greedy ? mesh_greedy(s, out) : mesh_plain(s, out, options.ambient_occlusion);
}

int mesh_chunk(const ChunkSnapshot& s, Tesselator& t, MeshOptions options) {
    thread_local std::vector<MeshQuad> quads;
    quads.clear();
    int max_height = mesh_chunk_quads(s, quads, options);
    mesh_quads_append(t, quads.data(), quads.size(), s.chunk_x * CHUNK, s.chunk_y * CHUNK);
    return max_height;
}

void mesh_quads_expand(const MeshQuad* quads, size_t count, int origin_x, int origin_y, int16_t* vertices,
                       uint32_t* colors) {
    const Tables& tab = tables();
    for(size_t i = 0; i < count; i++) {
        const MeshQuad& q = quads[i];
        uint32_t shape = q.shape;
        int face = (int)(shape >> 16 & 7);
        if(face > FACE_POS_Z)
            face = FACE_POS_Z;
        int x = origin_x + (int)(shape & 31), y = origin_y + (int)(shape >> 5 & 31), h = (int)(shape >> 10 & 63);
        int width = (int)(shape >> 19 & 31) + 1, second = (int)(shape >> 24 & 63) + 1;
        int sx = 1, sy = 1, sz = 1;
        if(face == FACE_NEG_Z || face == FACE_POS_Z)
            sx = width, sy = second;
        else if(face == FACE_NEG_X || face == FACE_POS_X)
            sz = width, sy = second;
        else
            sx = width, sz = second;
        tesselator_box_face_corners<int16_t>(face, (int16_t)x, (int16_t)h, (int16_t)y, (int16_t)sx, (int16_t)sy,
                                             (int16_t)sz, vertices + i * 12);
        uint32_t r = q.color & 0xFF, g = q.color >> 8 & 0xFF, b = q.color >> 16 & 0xFF;
        uint32_t* c = colors + i * 4;
        for(int k = 0; k < 4; k++) {
            const uint8_t* l = tab.light[face][q.color >> (24 + 2 * k) & 3];
            c[k] = tesselator_rgba(l[r], l[g], l[b]);
        }
    }
}

void mesh_quads_append(Tesselator& t, const MeshQuad* quads, size_t count, int origin_x, int origin_y) {
    tesselator_reserve(t, (size_t)t.quad_count + count);
    if(t.vertex_type == TESSELATOR_VERTEX_FLOAT) {
        for(size_t i = 0; i < count; i++) {
            int16_t v[12];
            mesh_quads_expand(quads + i, 1, origin_x, origin_y, v, t.colors.data() + (t.quad_count + i) * 4);
            for(int k = 0; k < 12; k++)
                t.vertices_float[(t.quad_count + i) * 12 + k] = v[k];
        }
    } else {
        mesh_quads_expand(quads, count, origin_x, origin_y, t.vertices.data() + (size_t)t.quad_count * 12,
                          t.colors.data() + (size_t)t.quad_count * 4);
    }
    if(t.has_normals)
        for(size_t i = (size_t)t.quad_count * 12; i < (t.quad_count + count) * 12; i++)
            t.normals[i] = t.normal[i % 3];
    t.quad_count += (unsigned)count;
}

void mesh_chunk_tile(const ChunkSnapshot& s, uint32_t tile[256]) {
    memset(tile, 0, 256 * sizeof(uint32_t));
    if(!s.valid)
        return;
    const int x0 = s.chunk_x * CHUNK, y0 = s.chunk_y * CHUNK;
    // Entries of a column rise in z, so the last one written is the column's topmost.
    for(size_t i = s.entries.size(); i-- > 0;) {
        const VxlEntry& e = s.entries[i];
        int x = (int)(e.key >> 8 & 0xFFF), y = (int)(e.key >> 20);
        int lx = x - x0, ly = y - y0;
        if((unsigned)lx >= (unsigned)CHUNK || (unsigned)ly >= (unsigned)CHUNK || (e.key & 0xFF) >= MESH_MAP_HEIGHT)
            continue;
        tile[ly * CHUNK + lx] = x % 64 == 0 || y % 64 == 0
                                    ? 0xFFFFFFFFu
                                    : tesselator_rgba(e.color >> 16 & 0xFF, e.color >> 8 & 0xFF, e.color & 0xFF);
    }
}
