// Meshes chunk and region snapshots made from arbitrary bytes with both meshers and checks that
// every quad lies inside its square and that, per direction, the greedy quads cover each visible
// face exactly once, in its block's colour, where the plain mesher puts one quad per face.
//
// Byte 0: bit 0 selects a 2 x 2 chunk region instead of a chunk; bits 1-2 the size of the colour
// palette (1, 2, 4 or 16 colours, so that faces merge often); bit 3 ambient occlusion for the plain
// mesher. Then one 64-bit word per column of the snapshot (cycled when the input is shorter), then
// one byte per visible block: its palette colour, or no colour entry at all for the value 0xFF
// (the colour stream is cycled as well).
#include "world/mesh.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

#define REQUIRE(cond)                                                                              \
    do {                                                                                           \
        if(!(cond)) {                                                                              \
            fprintf(stderr, "fuzz_mesh: %s failed at line %d\n", #cond, __LINE__);                \
            abort();                                                                               \
        }                                                                                          \
    } while(0)

#define CHECKER __attribute__((no_sanitize("coverage")))

constexpr int H = MESH_MAP_HEIGHT;

// The square of n x n columns being meshed, with the words of its border, as the meshers see it.
struct Square {
    int n = 16;
    int x0 = 0, y0 = 0;                  // map column of local (0, 0)
    int low_y = 1;                       // border rows toward map y - 1
    int stride = 0;                      // words per row
    const uint64_t* words = nullptr;     // local (-1, -low_y)
    std::vector<uint32_t> color;         // RGB in the quads' byte order per block, n * n * 64
    std::vector<uint8_t> has_color;

    CHECKER bool solid(int lx, int ly, int z) const {
        if(z < 0)
            return false;
        if(z >= H)
            return true;
        return words[(ly + low_y) * stride + lx + 1] >> z & 1;
    }
    CHECKER bool visible(int face, int lx, int ly, int z) const {
        if(!solid(lx, ly, z))
            return false;
        switch(face) {
            case FACE_NEG_X: return !solid(lx - 1, ly, z);
            case FACE_POS_X: return !solid(lx + 1, ly, z);
            case FACE_NEG_Y: return z != H - 1 && !solid(lx, ly, z + 1);
            case FACE_POS_Y: return z == 0 || !solid(lx, ly, z - 1);
            case FACE_NEG_Z: return !solid(lx, ly - 1, z);
            default: return !solid(lx, ly + 1, z);
        }
    }
    size_t at(int lx, int ly, int z) const { return ((size_t)ly * n + lx) * H + z; }
};

struct Bytes {
    const uint8_t* data;
    size_t size, at = 0;
    uint8_t next() {
        uint8_t b = data[at];
        at = at + 1 < size ? at + 1 : 0;
        return b;
    }
};

// Colour entries for the square's visible blocks, sorted by key as the map keeps them; the rest
// of the solid blocks get none, like the inside of a wall.
CHECKER std::vector<VxlEntry> make_entries(Square& sq, Bytes& in, int palette) {
    static const uint32_t colors[16] = {0x000000, 0x102030, 0x102031, 0xFF102030, 0x7F3F1F, 0xFFFFFF, 0x00FF00,
                                        0x0000FF, 0x808080, 0x808081, 0x123456, 0x654321, 0xABCDEF,
                                        0x010101, 0xFE0000, 0x00FEFE};
    std::vector<VxlEntry> entries;
    sq.color.assign((size_t)sq.n * sq.n * H, 0);
    sq.has_color.assign(sq.color.size(), 0);
    for(int ly = 0; ly < sq.n; ly++)
        for(int lx = 0; lx < sq.n; lx++)
            for(int z = 0; z < H; z++) {
                bool shown = false;
                for(int f = 0; f < 6 && !shown; f++)
                    shown = sq.visible(f, lx, ly, z);
                if(!shown)
                    continue;
                uint8_t b = in.next();
                if(b == 0xFF)
                    continue;
                uint32_t c = colors[b % palette];
                entries.push_back({vxl_key(sq.x0 + lx, sq.y0 + ly, z), c});
                sq.color[sq.at(lx, ly, z)] = __builtin_bswap32(c) >> 8;
                sq.has_color[sq.at(lx, ly, z)] = 1;
            }
    return entries;
}

// The block a quad's cell (i along its width, j along its second size) stands for.
CHECKER void cell(int face, int x, int y, int z_low, int i, int j, int& lx, int& ly, int& z) {
    if(face == FACE_NEG_Z || face == FACE_POS_Z)
        lx = x + i, ly = y, z = z_low - j;
    else if(face == FACE_NEG_X || face == FACE_POS_X)
        lx = x, ly = y + i, z = z_low - j;
    else
        lx = x + i, ly = y + j, z = z_low;
}

CHECKER void check(const Square& sq, const std::vector<MeshQuad>& greedy, const std::vector<MeshQuad>& plain) {
    const int n = sq.n;
    std::vector<uint8_t> covered((size_t)n * n * H * 6, 0);
    auto slot = [&](int face, int lx, int ly, int z) { return sq.at(lx, ly, z) * 6 + face; };
    for(const MeshQuad& q : greedy) {
        const int x = (int)(q.shape & 31), y = (int)(q.shape >> 5 & 31), h = (int)(q.shape >> 10 & 63);
        const int face = (int)(q.shape >> 16 & 7), w = (int)(q.shape >> 19 & 31) + 1, s = (int)(q.shape >> 24 & 63) + 1;
        REQUIRE(face <= FACE_POS_Z);
        REQUIRE((q.color >> 24) == 0);
        for(int j = 0; j < s; j++)
            for(int i = 0; i < w; i++) {
                int lx, ly, z;
                cell(face, x, y, H - 1 - h, i, j, lx, ly, z);
                REQUIRE(lx >= 0 && lx < n && ly >= 0 && ly < n && z >= 0 && z < H);
                REQUIRE(sq.visible(face, lx, ly, z));
                REQUIRE(!covered[slot(face, lx, ly, z)]);
                covered[slot(face, lx, ly, z)] = 1;
                REQUIRE((q.color & 0xFFFFFF) == sq.color[sq.at(lx, ly, z)]);
            }
    }
    size_t faces = 0;
    for(int ly = 0; ly < n; ly++)
        for(int lx = 0; lx < n; lx++)
            for(int z = 0; z < H; z++)
                for(int f = 0; f < 6; f++)
                    if(sq.visible(f, lx, ly, z)) {
                        REQUIRE(covered[slot(f, lx, ly, z)]);
                        // The plain mesher skips blocks without an entry.
                        faces += sq.has_color[sq.at(lx, ly, z)];
                    }
    if(n == 16) {
        REQUIRE(plain.size() == faces);
        for(const MeshQuad& q : plain) {
            const int x = (int)(q.shape & 31), y = (int)(q.shape >> 5 & 31), h = (int)(q.shape >> 10 & 63);
            REQUIRE(x < n && y < n && sq.visible((int)(q.shape >> 16 & 7), x, y, H - 1 - h));
            REQUIRE((q.shape >> 19) == 0);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size < 2)
        return 0;
    const bool region = data[0] & 1;
    const int palette = (int[]){1, 2, 4, 16}[data[0] >> 1 & 3];
    Bytes in{data + 1, size - 1};
    Square sq;
    std::vector<MeshQuad> greedy, plain;
    // The snapshot's words from the input, its square described for the checks, its entries.
    // Both snapshots are kept to the end: the checks read their words.
    auto fill = [&](auto& s, int n, int corner_x, int corner_y, int low_y, int stride) {
        s.valid = true;
        for(uint64_t& w : s.columns)
            for(int k = 0; k < 8; k++)
                w = w << 8 | in.next();
        sq.n = n;
        sq.x0 = corner_x;
        sq.y0 = corner_y;
        sq.low_y = low_y;
        sq.stride = stride;
        sq.words = s.columns;
        s.entries = make_entries(sq, in, palette);
    };
    auto rs = std::make_unique<RegionSnapshot>();
    auto cs = std::make_unique<ChunkSnapshot>();
    if(region) {
        rs->region_x = 3;
        rs->region_y = 5;
        fill(*rs, 32, 3 * 32, 5 * 32, 1, REGION_SNAPSHOT_WIDTH);
        const int height = mesh_region_greedy(*rs, greedy);
        REQUIRE(height >= 1 && height <= H);
    } else {
        cs->chunk_x = 7;
        cs->chunk_y = 2;
        fill(*cs, 16, 7 * 16, 2 * 16, CHUNK_SNAPSHOT_BORDER_LOW_Y, CHUNK_SNAPSHOT_WIDTH);
        const int height = mesh_chunk_quads(*cs, greedy, {true, false});
        REQUIRE(height >= 1 && height <= H);
        REQUIRE(mesh_chunk_quads(*cs, plain, {false, (data[0] & 8) != 0}) >= 1);
    }
    check(sq, greedy, plain);
    return 0;
}
