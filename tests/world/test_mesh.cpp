// Chunk meshing against a block-by-block reading of the rules on a copy of the whole map, plus
// the cases where one quad's colour or presence shows a fault.
#include "world/mesh.h"
#include "world/tesselator.h"
#include "world/vxl.h"

#include "core/file.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Corners are stored as x, height, map y triples, with one packed colour each. Equality compares
// raw bytes, which works because both arrays are plain integers with no padding. Corner order
// counts: the same rectangle started from another corner is unequal.
struct Quad {
    int v[12];
    uint32_t c[4];
    bool operator==(const Quad& o) const {
        return memcmp(v, o.v, sizeof(v)) == 0 && memcmp(c, o.c, sizeof(c)) == 0;
    }
};

// Widens the integer vertex buffer into Quad records, keeping the order in which the quads were
// emitted. It reads vertices, not vertices_float, so it fits tesselators made with
// tesselator_create.
std::vector<Quad> quads(const Tesselator& t) {
    std::vector<Quad> out(t.quad_count);
    for(unsigned q = 0; q < t.quad_count; q++) {
        for(int i = 0; i < 12; i++)
            out[q].v[i] = t.vertices[q * 12 + i];
        for(int i = 0; i < 4; i++)
            out[q].c[i] = t.colors[q * 4 + i];
    }
    return out;
}

// Corners print in stored order and colours as hex with alpha first, so red is the last two digits
// of each colour.
std::string describe(const Quad& q) {
    char buf[200];
    snprintf(buf, sizeof(buf), "(%d,%d,%d)(%d,%d,%d)(%d,%d,%d)(%d,%d,%d) %08x %08x %08x %08x", q.v[0], q.v[1],
             q.v[2], q.v[3], q.v[4], q.v[5], q.v[6], q.v[7], q.v[8], q.v[9], q.v[10], q.v[11], q.c[0], q.c[1],
             q.c[2], q.c[3]);
    return buf;
}

// ---- The rules read literally, one block at a time, on a whole-map snapshot. ----

struct Ref {
    // Held by reference, so the snapshot has to outlive the Ref built on it.
    const VxlSnapshot& s;

    // Solidity for any coordinate. Height is settled before the lookup, since z does not wrap:
    // above the map is air, below it is solid. x and y do wrap, so on a 512 wide map x = -1 reads
    // column 511.
    bool solid(int x, int y, int z) const {
        if(z < 0)
            return false;
        if(z > 63)
            return true;
        return vxl_snapshot_is_solid(s, vxl_wrap(x, s.size_x), vxl_wrap(y, s.size_y), z);
    }
    // No wrapping here, unlike solid(): ref_greedy asks for blocks of its own chunk only, and only
    // after finding them visible.
    uint32_t color(int x, int y, int z) const { return vxl_snapshot_get_color(s, x, y, z); }
};

// Corners per box face in world coordinates, as the face table gives them (x0/x1 etc.).
const int FACE_CORNERS[6][4][3] = {
    {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},
    {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
    {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
};
// World-axis normal per face.
const int FACE_NORMAL[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};

// Scales the 0/1 corner pattern of a face by the box size and moves it to the box's lower corner.
// A top face at (48, 0, 48) with size 16 x 1 x 16 gives (48,1,48), (48,1,64), (64,1,64),
// (64,1,48). One colour is taken per corner, in the same order as FACE_CORNERS.
void ref_face(std::vector<Quad>& out, int face, int x, int h, int y, int sx, int sy, int sz, const uint32_t c[4]) {
    Quad q;
    for(int i = 0; i < 4; i++) {
        q.v[i * 3] = x + FACE_CORNERS[face][i][0] * sx;
        q.v[i * 3 + 1] = h + FACE_CORNERS[face][i][1] * sy;
        q.v[i * 3 + 2] = y + FACE_CORNERS[face][i][2] * sz;
        q.c[i] = c[i];
    }
    out.push_back(q);
}

// Packs red into the lowest byte and full alpha into the highest, while map colours keep red in
// bits 16 to 23. Map colour 0x123456 therefore becomes 0xFF563412, and a direct comparison of the
// two forms would fail.
uint32_t rgba(int r, int g, int b) {
    return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16 | 0xFFu << 24;
}

// The ambient occlusion factor of a corner: among the layer's blocks around the block just outside
// the face, the ones whose cube has the corner vertex as a corner.
float ref_ao(const Ref& m, int face, int x, int y, int z, const int vertex_world[3]) {
    const int* n = FACE_NORMAL[face];
    // Block outside the face, in world block coordinates (x, height, map y).
    int h = 63 - z;
    // The second axis here is height, growing upward, so the map's z is flipped with 63 - z and
    // map y becomes the third axis.
    int o[3] = {x + n[0], h + n[1], y + n[2]};
    int e[2] = {0, 0}, ei = 0, c = 0;
    // Steps a and b move along the two axes at right angles to the face normal. Of the eight
    // neighbours, exactly three touch a given vertex: two that share an edge with the outside
    // block (one of a, b is zero) and one diagonal (both nonzero).
    for(int a = -1; a <= 1; a++)
        for(int b = -1; b <= 1; b++) {
            if(!a && !b)
                continue;
            int q[3] = {o[0], o[1], o[2]};
            int axes[2], k = 0;
            for(int ax = 0; ax < 3; ax++)
                if(!n[ax])
                    axes[k++] = ax;
            q[axes[0]] += a;
            q[axes[1]] += b;
            bool touches = true;
            // A unit cube starting at q has the vertex as a corner when each coordinate equals q
            // or q + 1.
            for(int ax = 0; ax < 3; ax++)
                touches = touches && (vertex_world[ax] == q[ax] || vertex_world[ax] == q[ax] + 1);
            if(!touches)
                continue;
            // Converts back to map axes for the lookup. For a block on the top layer q[1] can be
            // 64, which gives z = -1 and reads as air.
            int s = m.solid(q[0], q[2], 63 - q[1]) ? 1 : 0;
            if(a && b)
                c = s;
            else
                e[ei++] = s;
        }
    // Guards the geometry above: a vertex that does not belong to this face would not find its two
    // edge neighbours.
    REQUIRE(ei == 2);
    // With both edge neighbours solid the corner is fully enclosed, so the diagonal no longer
    // counts. Without this case an open diagonal would give 1 - 0.25 * 2 = 0.5 instead of 0.25.
    if(e[0] && e[1])
        return 0.25f;
    return 1 - 0.25f * (e[0] + e[1] + c);
}

// Emits up to six unit quads per colour entry, in entry order and in the fixed face order below.
// The plain mesher is compared by position, so both orders are part of the expected result.
// Returns the height just above the highest entry, or 1 when there are none.
int ref_plain(const VxlSnapshot& s, bool ao, std::vector<Quad>& out) {
    Ref m{s};
    int max_height = 1;
    for(const VxlEntry& e : s.entries) {
        // The key packs z in the low 8 bits, x in the next 12 and y in the top 12. The coordinates
        // are those of the whole map, not of the chunk.
        int x = e.key >> 8 & 0xFFF, y = e.key >> 20, z = e.key & 0xFF;
        int R = e.color >> 16 & 0xFF, G = e.color >> 8 & 0xFF, B = e.color & 0xFF;
        float sh = 1.0f;
        if(z != 0) {
            // Light starts at 127 and loses 20 - 2k for each solid block k steps up and k steps
            // toward smaller y: 18 for k = 1 down to 2 for k = 9. All nine together take 90 and
            // leave 37. The walk stops at the top of the map.
            int v = 127;
            for(int k = 1; k <= 9 && z - k >= 0; k++)
                if(m.solid(x, y - k, z - k))
                    v -= 20 - 2 * k;
            sh = v / 127.0f;
        }
        // The shaded colour is cut to whole numbers here, before the face factor is applied and
        // cut again. Folding both into one multiplication could differ by one in a channel, and
        // the quads are compared exactly.
        int Rs = (int)(R * sh), Gs = (int)(G * sh), Bs = (int)(B * sh);
        // The list order is the emission order, while the face number indexes FACE_CORNERS and
        // FACE_NORMAL. The z tests make a block on the top layer show its top and one on the
        // bottom layer hide its bottom.
        struct {
            bool visible;
            int face;
            float f;
        } faces[6] = {
            {!m.solid(x, y - 1, z), 4, 0.875f},
            {!m.solid(x, y + 1, z), 5, 0.625f},
            {!m.solid(x - 1, y, z), 0, 0.75f},
            {!m.solid(x + 1, y, z), 1, 0.75f},
            {z == 0 || !m.solid(x, y, z - 1), 3, 1.0f},
            {z != 63 && !m.solid(x, y, z + 1), 2, 0.5f},
        };
        int h = 63 - z;
        for(auto& fc : faces) {
            if(!fc.visible)
                continue;
            uint32_t c[4];
            for(int i = 0; i < 4; i++) {
                if(!ao) {
                    c[i] = rgba((int)(Rs * fc.f), (int)(Gs * fc.f), (int)(Bs * fc.f));
                    continue;
                }
                // The vertex is given in world coordinates of the unit block, so ref_ao can
                // compare it directly with neighbouring cubes.
                int vw[3] = {x + FACE_CORNERS[fc.face][i][0], h + FACE_CORNERS[fc.face][i][1],
                             y + FACE_CORNERS[fc.face][i][2]};
                float a = ref_ao(m, fc.face, x, y, z, vw);
                c[i] = rgba((int)(a * Rs * fc.f), (int)(a * Gs * fc.f), (int)(a * Bs * fc.f));
            }
            ref_face(out, fc.face, x, h, y, 1, 1, 1, c);
        }
        // The height of the block's upper side: z = 30 gives h = 33 and a maximum of 34.
        if(h + 1 > max_height)
            max_height = h + 1;
    }
    return max_height;
}

// The greedy walk: per slice a coverage flag per block and direction; rectangles grow in the
// pass's first direction, then its second.
int ref_greedy(const VxlSnapshot& s, std::vector<Quad>& out) {
    Ref m{s};
    // World coordinates of the chunk's first column. The loops below count inside the chunk and
    // add these, so a neighbour test at lx = -1 or 16 reads across the chunk border.
    const int x0 = s.chunk_x * 16, y0 = s.chunk_y * 16;
    // Taken from every solid block of the chunk, not from its colour entries as in ref_plain.
    // Starting at 1 is what an empty chunk returns.
    int max_height = 1;
    for(int ly = 0; ly < 16; ly++)
        for(int lx = 0; lx < 16; lx++)
            for(int z = 0; z < 64; z++)
                if(m.solid(x0 + lx, y0 + ly, z) && 64 - z > max_height)
                    max_height = 64 - z;
    // Visible face test per direction: 0 -x, 1 +x, 2 bottom, 3 top, 4 toward y - 1, 5 toward y + 1.
    auto visible = [&](int face, int x, int y, int z) {
        // This walk visits cells rather than entries, so air has to be ruled out first; only then
        // does the face's neighbour decide.
        if(!m.solid(x, y, z))
            return false;
        switch(face) {
            case 0: return !m.solid(x - 1, y, z);
            case 1: return !m.solid(x + 1, y, z);
            case 2: return z != 63 && !m.solid(x, y, z + 1);
            case 3: return z == 0 || !m.solid(x, y, z - 1);
            case 4: return !m.solid(x, y - 1, z);
            default: return !m.solid(x, y + 1, z);
        }
    };
    const float factor[6] = {0.75f, 0.75f, 0.5f, 1.0f, 0.875f, 0.625f};
    // Only the face factor applies here, with neither sun shadow nor ambient occlusion. Both vary
    // from block to block, whereas a merged rectangle carries one flat colour on all four corners.
    auto color = [&](int face, uint32_t c) {
        float f = factor[face];
        uint32_t q = rgba((int)((c >> 16 & 0xFF) * f), (int)((c >> 8 & 0xFF) * f), (int)((c & 0xFF) * f));
        return std::vector<uint32_t>{q, q, q, q};
    };
    // Passes 1 and 2: slice, middle, z from 63 to 0; grow upward, then along the middle axis.
    for(int pass = 0; pass < 2; pass++) {
        // The first pass slices along y, runs its middle axis along x and makes the two y faces.
        // The second swaps x and y and makes the two x faces.
        int fa = pass == 0 ? 4 : 0, fb = pass == 0 ? 5 : 1;
        for(int slice = 0; slice < 16; slice++) {
            // Flags are kept per direction d, since a block can show both its opposite faces and
            // each is merged separately. They start cleared for every slice, because rectangles
            // never leave their slice.
            bool cov[2][16][64] = {};
            auto at = [&](int mid, int z, int& x, int& y) {
                x = x0 + (pass == 0 ? mid : slice);
                y = y0 + (pass == 0 ? slice : mid);
            };
            for(int mid = 0; mid < 16; mid++)
                for(int z = 63; z >= 0; z--)
                    for(int d = 0; d < 2; d++) {
                        int face = d ? fb : fa, x, y;
                        at(mid, z, x, y);
                        // A covered face already lies in an earlier rectangle, and starting from
                        // it again would emit it twice.
                        if(cov[d][mid][z] || !visible(face, x, y, z))
                            continue;
                        uint32_t col = m.color(x, y, z);
                        // A block can join the rectangle only if its face is uncovered, visible
                        // and of exactly the same map colour. Visibility is tested before the
                        // colour lookup, so no colour is asked of air.
                        auto fits = [&](int mm, int zz) {
                            int xx, yy;
                            at(mm, zz, xx, yy);
                            return !cov[d][mm][zz] && visible(face, xx, yy, zz) && m.color(xx, yy, zz) == col;
                        };
                        // Since z grows downward, lowering zt grows the rectangle upward. It ends
                        // up spanning zt to z inclusive, with z as its lowest block, z - zt + 1
                        // blocks high.
                        int zt = z;
                        while(zt - 1 >= 0 && fits(mid, zt - 1))
                            zt--;
                        int me = mid;
                        // Widens by one whole strip at a time. If the first column covers z 61 to
                        // 63, the next must fit at 61, 62 and 63; one miss ends the growth and
                        // that strip is left for a later rectangle.
                        for(;;) {
                            if(me + 1 >= 16)
                                break;
                            bool ok = true;
                            for(int zz = zt; zz <= z && ok; zz++)
                                ok = fits(me + 1, zz);
                            if(!ok)
                                break;
                            me++;
                        }
                        // Coverage is marked only once the final extent is known, and over the
                        // full rectangle, so the remaining walk skips all of it.
                        for(int mm = mid; mm <= me; mm++)
                            for(int zz = zt; zz <= z; zz++)
                                cov[d][mm][zz] = true;
                        auto c = color(face, col);
                        // x and y still hold the starting block, and 63 - z is the height of the
                        // lowest row, so together they are the box's lower corner. The middle
                        // extent goes along x in the first pass and along map y in the second.
                        if(pass == 0)
                            ref_face(out, face, x, 63 - z, y, me - mid + 1, z - zt + 1, 1, c.data());
                        else
                            ref_face(out, face, x, 63 - z, y, 1, z - zt + 1, me - mid + 1, c.data());
                    }
        }
    }
    // Pass 3: height layers from the bottom up, x, then y; grow along x, then along y.
    for(int h = 0; h < 64; h++) {
        // Each layer has one z and fresh flags, so tops and bottoms at different heights never
        // merge. Only neighbours in x and y can join a rectangle.
        int z = 63 - h;
        bool cov[2][16][16] = {};
        const int faces[2] = {3, 2};
        for(int lx = 0; lx < 16; lx++)
            for(int ly = 0; ly < 16; ly++)
                for(int d = 0; d < 2; d++) {
                    int face = faces[d];
                    if(cov[d][lx][ly] || !visible(face, x0 + lx, y0 + ly, z))
                        continue;
                    uint32_t col = m.color(x0 + lx, y0 + ly, z);
                    auto fits = [&](int xx, int yy) {
                        return !cov[d][xx][yy] && visible(face, x0 + xx, y0 + yy, z) &&
                               m.color(x0 + xx, y0 + yy, z) == col;
                    };
                    int xe = lx;
                    while(xe + 1 < 16 && fits(xe + 1, ly))
                        xe++;
                    int ye = ly;
                    // A step along y needs the whole run from lx to xe to fit in the next row,
                    // which keeps the shape a rectangle.
                    for(;;) {
                        if(ye + 1 >= 16)
                            break;
                        bool ok = true;
                        for(int xx = lx; xx <= xe && ok; xx++)
                            ok = fits(xx, ye + 1);
                        if(!ok)
                            break;
                        ye++;
                    }
                    for(int xx = lx; xx <= xe; xx++)
                        for(int yy = ly; yy <= ye; yy++)
                            cov[d][xx][yy] = true;
                    auto c = color(face, col);
                    ref_face(out, face, x0 + lx, h, y0 + ly, xe - lx + 1, 1, ye - ly + 1, c.data());
                }
    }
    return max_height;
}

// ---- Helpers ----

struct Meshed {
    std::vector<Quad> quads;
    int max_height = 0;
};

// Runs the mesher under test the way it is normally fed: a small snapshot of one chunk, taken from
// the map. The quads are copied out before the tesselator goes out of scope.
Meshed mesh(const VoxelMap& map, int cx, int cy, MeshOptions o) {
    ChunkSnapshot s;
    chunk_snapshot_take(map, s, cx, cy);
    Tesselator t;
    tesselator_create(t, false);
    Meshed m;
    m.max_height = mesh_chunk(s, t, o);
    m.quads = quads(t);
    return m;
}

// Builds the expected result for the same chunk from a snapshot of the whole map, so that
// neighbours beyond the chunk come from the map itself and not from the small snapshot's border.
Meshed reference(const VoxelMap& map, int cx, int cy, MeshOptions o) {
    VxlSnapshot whole;
    vxl_snapshot(map, whole, cx * 16, cy * 16);
    Meshed m;
    m.max_height = o.greedy ? ref_greedy(whole, m.quads) : ref_plain(whole, o.ambient_occlusion, m.quads);
    return m;
}

// The greedy mesher's quads may come in any order (only the rectangles are fixed by its walk);
// the plain mesher's follow the entries.
void require_same(Meshed a, Meshed b, bool any_order) {
    // Height and quad count come first because the loop below indexes b by a's size. Both meshes
    // are passed by value, so the sort leaves the caller's copies alone.
    REQUIRE(a.max_height == b.max_height);
    REQUIRE(a.quads.size() == b.quads.size());
    if(any_order)
        for(Meshed* m : {&a, &b})
            std::sort(m->quads.begin(), m->quads.end(), [](const Quad& x, const Quad& y) {
                // Byte order is not numeric order for integers, but any consistent order will do,
                // since it serves only to line up the two lists.
                int order = memcmp(x.v, y.v, sizeof(x.v));
                return order ? order < 0 : memcmp(x.c, y.c, sizeof(x.c)) < 0;
            });
    for(size_t i = 0; i < a.quads.size(); i++) {
        INFO("quad " << i << ": " << describe(a.quads[i]) << " vs " << describe(b.quads[i]));
        REQUIRE(a.quads[i] == b.quads[i]);
    }
}

// The fields are greedy, then ambient occlusion: plain, plain with occlusion, and greedy. Greedy
// with occlusion is left out, as ref_greedy has no rule for it.
const MeshOptions ALL_OPTIONS[3] = {{false, false}, {false, true}, {true, false}};

// A map created without data has one solid bottom layer in a single colour and air above. Several
// tests count on that floor for their expected quads.
VoxelMap flat_map() {
    VoxelMap map;
    REQUIRE(vxl_create(map, 512, 512, 64));
    return map;
}

// Random blocks of three colours around the map's corner (so that every wrap is crossed), some
// floating, some stacked, then random holes.
VoxelMap random_map(uint32_t seed) {
    VoxelMap map = flat_map();
    std::mt19937 rng(seed);
    // The first and last colour differ only in the lowest bit, so a merge that compares colours
    // loosely would join faces that must stay apart.
    const uint32_t colors[3] = {0x808080, 0x20C040, 0x808081};
    for(int i = 0; i < 6000; i++) {
        // Columns run from 496 to 531 and wrap, filling 496 to 511 and 0 to 19. That places blocks
        // in the last chunk of each axis and in the first two.
        int x = vxl_wrap(496 + (int)(rng() % 36), 512), y = vxl_wrap(496 + (int)(rng() % 36), 512);
        int z = 40 + (int)(rng() % 24);
        vxl_set_block(map, x, y, z, colors[rng() % 3]);
    }
    for(int i = 0; i < 600; i++) {
        int x = vxl_wrap(496 + (int)(rng() % 36), 512), y = vxl_wrap(496 + (int)(rng() % 36), 512);
        vxl_remove_block(map, x, y, 40 + (int)(rng() % 24));
    }
    // A few blocks on the top layer.
    for(int i = 0; i < 40; i++)
        vxl_set_block(map, vxl_wrap(500 + (int)(rng() % 24), 512), vxl_wrap(500 + (int)(rng() % 24), 512), 0,
                      colors[rng() % 3]);
    return map;
}

// Returns false both when the file is absent and when its contents cannot be loaded; callers treat
// either as a reason to skip, not as a failure.
bool load_hallway(VoxelMap& map) {
    std::string path = std::string(GM_SHARED_DIR) + "/maps/hallway.vxl";
    auto file = file_try_load(path.c_str());
    if(!file)
        return false;
    return vxl_create(map, 512, 512, 64, file->data(), file->size());
}

// The quads lying on the surface of the block whose lower corner is world (x, h, y).
std::vector<Quad> block_quads(const Meshed& m, int x, int h, int y) {
    // All four corners must lie within the unit cube, so a merged quad reaching past the block is
    // left out. Emission order is kept, which lets callers take own[0] as the first face made.
    std::vector<Quad> out;
    for(const Quad& q : m.quads) {
        bool in = true;
        for(int i = 0; i < 4 && in; i++)
            in = q.v[i * 3] >= x && q.v[i * 3] <= x + 1 && q.v[i * 3 + 1] >= h && q.v[i * 3 + 1] <= h + 1 &&
                 q.v[i * 3 + 2] >= y && q.v[i * 3 + 2] <= y + 1;
        if(in)
            out.push_back(q);
    }
    return out;
}

// World block coordinates of a point to the map's solidity.
bool world_solid(const VoxelMap& map, double wx, double wy, double wz) {
    // floor, not a cast: a point half a block outside the edge, at -0.5, must land in column -1,
    // while a cast would give column 0.
    return vxl_is_solid(map, (int)std::floor(wx), (int)std::floor(wz), 63 - (int)std::floor(wy));
}

} // namespace

// The buffer starts at 128 quads, so 300 of them pass through 256 to 512. The checks read the last
// quad: its first x, its fourth colour and the y of its fourth normal, to show that growth moved
// every array.
TEST_CASE("tesselator: grows by doubling and keeps every quad") {
    Tesselator t;
    tesselator_create(t, true);
    CHECK(t.capacity == 128);
    tesselator_set_normal(t, 0, 1, 0);
    for(int i = 0; i < 300; i++) {
        tesselator_set_color(t, (uint32_t)i);
        tesselator_add_box_face(t, FACE_POS_Y, (int16_t)i, 0, 0, 1, 1, 1);
    }
    CHECK(t.quad_count == 300);
    CHECK(t.capacity == 512);
    CHECK(t.vertices[299 * 12] == 299);
    CHECK(t.colors[299 * 4 + 3] == 299);
    CHECK(t.normals[299 * 12 + 10] == 1);

    Tesselator f;
    tesselator_create_float(f, false);
    tesselator_add_cube_face_float(f, FACE_NEG_X, 0.5f, 1.5f, 2.5f, 0.25f);
    REQUIRE(f.quad_count == 1);
    // These values are exact in binary floating point, so plain equality is fine.
    const float expect[12] = {0.5f, 1.5f, 2.5f, 0.5f, 1.5f, 2.75f, 0.5f, 1.75f, 2.75f, 0.5f, 1.75f, 2.5f};
    for(int i = 0; i < 12; i++)
        CHECK(f.vertices_float[i] == expect[i]);
}

// The cross product of the edges from corner 0 to corners 1 and 2 must point along the face
// normal. For face 0 the edges are (0, 0, 4) and (0, 3, 4), giving (-12, 0, 0), which is toward
// -x. It also ties the tesselator's face numbers to the tables used here.
TEST_CASE("tesselator: every box face is wound counter-clockwise seen from outside") {
    for(int face = 0; face < 6; face++) {
        float c[12];
        tesselator_box_face_corners<float>(face, 0, 0, 0, 2, 3, 4, c);
        float a[3] = {c[3] - c[0], c[4] - c[1], c[5] - c[2]}, b[3] = {c[6] - c[0], c[7] - c[1], c[8] - c[2]};
        float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        INFO("face " << face);
        for(int ax = 0; ax < 3; ax++)
            CHECK((n[ax] > 0 ? 1 : n[ax] < 0 ? -1 : 0) == FACE_NORMAL[face][ax]);
    }
}

TEST_CASE("mesh: a lone floating block has six faces in the order and light of the table") {
    VoxelMap map = flat_map();
    // Column 40 lies in chunk 2 on both axes (32 to 47). Three different channels show up any swap
    // of red and blue, and with nothing above there is no shadow: red toward y - 1 is 200 * 0.875
    // = 175.
    vxl_set_block(map, 40, 40, 30, 0xC86432); // R 200, G 100, B 50
    Meshed m = mesh(map, 2, 2, {});
    std::vector<Quad> own = block_quads(m, 40, 63 - 30, 40);
    REQUIRE(own.size() == 6);
    const float factor[6] = {0.875f, 0.625f, 0.75f, 0.75f, 1.0f, 0.5f};
    const int faces[6] = {FACE_NEG_Z, FACE_POS_Z, FACE_NEG_X, FACE_POS_X, FACE_POS_Y, FACE_NEG_Y};
    for(int i = 0; i < 6; i++) {
        INFO("face " << i);
        float f = factor[i];
        CHECK(own[i].c[0] == rgba((int)(200 * f), (int)(100 * f), (int)(50 * f)));
        int16_t c[12];
        tesselator_box_face_corners<int16_t>(faces[i], 40, 63 - 30, 40, 1, 1, 1, c);
        for(int k = 0; k < 12; k++)
            CHECK(own[i].v[k] == c[k]);
    }
    CHECK(m.max_height == 64 - 30);
}

TEST_CASE("mesh: the top layer always has a top face, the bottom layer never a bottom face") {
    VoxelMap map = flat_map();
    vxl_set_block(map, 3, 3, 0, 0x102030);
    for(MeshOptions o : ALL_OPTIONS) {
        Meshed m = mesh(map, 0, 0, o);
        bool top_at_64 = false;
        for(const Quad& q : m.quads) {
            bool top_face = q.v[1] == 64 && q.v[4] == 64 && q.v[7] == 64 && q.v[10] == 64;
            // Corners 0 and 2 are opposite ends of a top face, so this asks whether the quad spans
            // column (3, 3). Bounds instead of equality also accept a larger merged quad.
            top_at_64 = top_at_64 || (top_face && q.v[0] <= 3 && q.v[6] >= 4 && q.v[2] <= 3 && q.v[8] >= 4);
            bool bottom_at_0 = q.v[1] == 0 && q.v[4] == 0 && q.v[7] == 0 && q.v[10] == 0;
            CHECK_FALSE(bottom_at_0);
        }
        CHECK(top_at_64);
        CHECK(m.max_height == 64);
    }
}

TEST_CASE("mesh: faces across the map's edge see the far side") {
    VoxelMap map = flat_map();
    // A wall along x = 0 whose neighbour column x = 511 is air at that height.
    vxl_set_block(map, 0, 7, 50, 0x406080);
    vxl_set_block(map, 5, 0, 50, 0x406080);
    // z = 50 is the height from 13 to 14, which the corner tests below look for.
    Meshed m = mesh(map, 0, 0, {});
    bool neg_x = false, neg_z = false;
    for(const Quad& q : m.quads) {
        // -x face of (0, 7, 50): x = 0 everywhere, height 13..14, world z 7..8.
        if(q.v[0] == 0 && q.v[3] == 0 && q.v[6] == 0 && q.v[1] == 13 && q.v[2] == 7 && q.v[5] == 8)
            neg_x = true;
        // -z face of (5, 0, 50): world z = 0.
        if(q.v[2] == 0 && q.v[5] == 0 && q.v[8] == 0 && q.v[0] == 5 && q.v[1] == 13 && q.v[4] == 14)
            neg_z = true;
    }
    CHECK(neg_x);
    CHECK(neg_z);
    // Filling the far columns hides them.
    vxl_set_block(map, 511, 7, 50, 0x406080);
    vxl_set_block(map, 5, 511, 50, 0x406080);
    Meshed hidden = mesh(map, 0, 0, {});
    // Exactly two fewer: the new blocks belong to other chunks, so they hide one face each here
    // and add none of their own.
    CHECK(hidden.quads.size() == m.quads.size() - 2);
}

TEST_CASE("mesh: ambient occlusion darkens an inner corner to a quarter") {
    VoxelMap map = flat_map();
    // Floor block (20, 20, 62) with walls on its +x and +y sides one layer up (on the -y side a
    // wall would also shade it).
    vxl_set_block(map, 20, 20, 62, 0xFFFFFF);
    vxl_set_block(map, 21, 20, 61, 0xFFFFFF);
    vxl_set_block(map, 20, 21, 61, 0xFFFFFF);
    Meshed m = mesh(map, 1, 1, {false, true});
    // The top of z = 62 is at height 2. The pointer stays good because m is not changed
    // afterwards.
    const Quad* top = nullptr;
    for(const Quad& q : m.quads)
        if(q.v[0] == 20 && q.v[1] == 2 && q.v[2] == 20 && q.v[4] == 2 && q.v[7] == 2)
            top = &q;
    REQUIRE(top);
    // Corner 2 is (x1, top, z1), the inner corner; two others see one wall, corner 0 none.
    CHECK((top->c[0] & 0xFF) == 255);
    // The face factor of a top is 1 and the block is unshadowed, so only occlusion remains: 191
    // for one wall and 63 for both, after cutting off the fraction.
    CHECK((top->c[1] & 0xFF) == (int)(0.75f * 255));
    CHECK((top->c[2] & 0xFF) == (int)(0.25f * 255));
    CHECK((top->c[3] & 0xFF) == (int)(0.75f * 255));
}

// From k = 5 on the shading block has y of 95 or less and lies in the chunk row before, so the
// small snapshot has to carry those rows too. At k = 10 the block is out of reach and the light
// stays at 127.
TEST_CASE("mesh: the sun shadow reaches nine blocks along the diagonal") {
    struct Case {
        int k;
        int expect_v;
    } cases[] = {{1, 109}, {2, 111}, {9, 125}, {10, 127}};
    for(const Case& c : cases) {
        VoxelMap map = flat_map();
        vxl_set_block(map, 100, 100, 20, 0xFEFEFE);
        vxl_set_block(map, 100, 100 - c.k, 20 - c.k, 0x000000);
        Meshed m = mesh(map, 6, 6, {});
        INFO("k = " << c.k);
        std::vector<Quad> own = block_quads(m, 100, 63 - 20, 100);
        REQUIRE(!own.empty());
        float s = c.expect_v / 127.0f;
        int shaded = (int)(254 * s);
        // First quad: the block's face toward y - 1, light 0.875.
        CHECK((own[0].c[0] & 0xFF) == (int)(shaded * 0.875f));
    }
    // All nine diagonal blocks: the darkest value, 37 / 127.
    VoxelMap map = flat_map();
    vxl_set_block(map, 100, 100, 20, 0xFEFEFE);
    for(int k = 1; k <= 9; k++)
        vxl_set_block(map, 100, 100 - k, 20 - k, 0);
    Meshed m = mesh(map, 6, 6, {});
    std::vector<Quad> own = block_quads(m, 100, 63 - 20, 100);
    REQUIRE(!own.empty());
    // Repeats the mesher's two roundings in order: first the shadow, then the face factor.
    CHECK((own[0].c[0] & 0xFF) == (int)((int)(254 * (37 / 127.0f)) * 0.875f));
}

TEST_CASE("mesh: greedy merges a one-coloured floor into one quad and leaves a checkerboard alone") {
    VoxelMap map = flat_map();
    // The floor continues on every side of the chunk, so it shows no side faces, and its bottom is
    // never drawn; only the 16 x 16 top is left. In the checkerboard no two neighbours share a
    // colour, which gives 256 quads.
    Meshed floor = mesh(map, 3, 3, {true, false});
    REQUIRE(floor.quads.size() == 1);
    CHECK(floor.quads[0].v[0] == 48);
    CHECK(floor.quads[0].v[6] == 64);
    CHECK(floor.quads[0].v[1] == 1);

    for(int y = 48; y < 64; y++)
        for(int x = 48; x < 64; x++)
            vxl_set_block(map, x, y, 63, (x + y) % 2 ? 0x111111 : 0x222222);
    Meshed checker = mesh(map, 3, 3, {true, false});
    CHECK(checker.quads.size() == 256);
}

TEST_CASE("mesh: greedy tops and bottoms on every height match the block-by-block rules") {
    // Terraces of 2 x 2 columns at heights through the whole column, two colours so that some
    // merge and some stand alone beside them, each pillar with a gap (bottom faces) below its top.
    VoxelMap map = flat_map();
    for(int ly = 0; ly < 16; ly++)
        for(int lx = 0; lx < 16; lx++) {
            // Gives pillar tops from 0 to 62: lx = 2, ly = 4 gives 1 * 4 + 2 * 7 = 18, with the
            // gap at z = 21. For tops of 60 and more the gap would fall on or below the floor, so
            // those pillars have none.
            int top = ((lx / 2) * 4 + (ly / 2) * 7) % 63;
            uint32_t color = (lx + ly * 3) % 5 ? 0x112233 : 0x445566;
            for(int z = top; z < 63; z++)
                if(z != top + 3)
                    vxl_set_block(map, 32 + lx, 32 + ly, z, color);
        }
    require_same(mesh(map, 2, 2, {true, false}), reference(map, 2, 2, {true, false}), true);
}

TEST_CASE("mesh: an empty chunk has max height 1 and an all-zero tile") {
    ChunkSnapshot s;
    s.valid = true;
    s.chunk_x = 4;
    s.chunk_y = 9;
    Tesselator t;
    tesselator_create(t, false);
    for(MeshOptions o : ALL_OPTIONS)
        CHECK(mesh_chunk(s, t, o) == 1);
    CHECK(t.quad_count == 0);
    uint32_t tile[256];
    // Filled with a nonzero pattern first, so an entry the function failed to write would show.
    memset(tile, 0xAB, sizeof(tile));
    mesh_chunk_tile(s, tile);
    for(uint32_t c : tile)
        CHECK(c == 0);
}

TEST_CASE("mesh: the tile shows each column's top colour, white on the grid lines") {
    VoxelMap map = flat_map();
    vxl_set_block(map, 65, 66, 50, 0x123456);
    vxl_remove_block(map, 67, 66, 63); // a hole in the floor: nothing exposed in that column
    ChunkSnapshot s;
    chunk_snapshot_take(map, s, 4, 4);
    uint32_t tile[256];
    mesh_chunk_tile(s, tile);
    // The tile is indexed by row, then column, inside the chunk. Chunk 4 starts at 64, so map
    // column (65, 66) is at 2 * 16 + 1.
    CHECK(tile[2 * 16 + 1] == rgba(0x12, 0x34, 0x56));
    CHECK(tile[2 * 16 + 3] == 0);
    CHECK(tile[5 * 16 + 5] == rgba(0x67, 0x40, 0x28));
    // Column x = 64 lies on a grid line, so does row y = 64.
    CHECK(tile[5 * 16 + 0] == 0xFFFFFFFF);
    CHECK(tile[0 * 16 + 5] == 0xFFFFFFFF);
}

TEST_CASE("mesh: meshers match the block-by-block rules quad for quad") {
    for(uint32_t seed : {1u, 2u, 3u}) {
        VoxelMap map = random_map(seed);
        // Rows 31, 0 and 1 hold random blocks. Row 30 holds none, but its last line of columns
        // borders on them, which tests the neighbour lookup toward larger y.
        for(int cy : {30, 31, 0, 1})
            for(int cx : {31, 0})
                for(MeshOptions o : ALL_OPTIONS) {
                    INFO("seed " << seed << " chunk " << cx << "," << cy << " greedy " << o.greedy << " ao "
                                 << o.ambient_occlusion);
                    require_same(mesh(map, cx, cy, o), reference(map, cx, cy, o), o.greedy);
                }
    }
}

TEST_CASE("mesh: every face is wound counter-clockwise seen from the air outside it") {
    VoxelMap map = random_map(7);
    for(MeshOptions o : ALL_OPTIONS)
        for(int cy : {31, 0})
            for(int cx : {31, 0}) {
                Meshed m = mesh(map, cx, cy, o);
                REQUIRE(!m.quads.empty());
                for(const Quad& q : m.quads) {
                    double a[3], b[3], u[3], w[3];
                    for(int i = 0; i < 3; i++) {
                        a[i] = q.v[3 + i] - q.v[i];
                        b[i] = q.v[6 + i] - q.v[i];
                        u[i] = q.v[3 + i] - q.v[i];
                        w[i] = q.v[9 + i] - q.v[i];
                    }
                    double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
                    double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                    REQUIRE(len > 0);
                    double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
                    double lw = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
                    // The middle of the quad's first unit cell, half a block inside and outside.
                    double p[3];
                    // u runs from corner 0 to 1 and w from corner 0 to 3, so half a unit along
                    // each reaches the middle of the first cell even on a large merged quad. On a
                    // floor top the point has height 1: half a block inside is 0.5, the solid z =
                    // 63, and outside is 1.5, z = 62.
                    for(int i = 0; i < 3; i++)
                        p[i] = q.v[i] + 0.5 * u[i] / lu + 0.5 * w[i] / lw;
                    INFO(describe(q));
                    CHECK(world_solid(map, p[0] - 0.5 * n[0] / len, p[1] - 0.5 * n[1] / len, p[2] - 0.5 * n[2] / len));
                    CHECK_FALSE(
                        world_solid(map, p[0] + 0.5 * n[0] / len, p[1] + 0.5 * n[1] / len, p[2] + 0.5 * n[2] / len));
                }
            }
}

namespace {

// Area per outward direction (world axis * 2 + positive).
std::map<int, long> area_by_direction(const std::vector<Quad>& qs) {
    // A quad is flat along its normal, so the axis with zero extent is the normal's and the other
    // two extents give the area. The sign of the cross product tells the two opposite directions
    // apart; an upward face has key 1 * 2 + 1 = 3.
    std::map<int, long> out;
    for(const Quad& q : qs) {
        long ext[3];
        int axis = -1;
        for(int i = 0; i < 3; i++) {
            int lo = std::min({q.v[i], q.v[3 + i], q.v[6 + i], q.v[9 + i]});
            int hi = std::max({q.v[i], q.v[3 + i], q.v[6 + i], q.v[9 + i]});
            ext[i] = hi - lo;
            if(!ext[i])
                axis = i;
        }
        long a[3], b[3];
        for(int i = 0; i < 3; i++) {
            a[i] = q.v[3 + i] - q.v[i];
            b[i] = q.v[6 + i] - q.v[i];
        }
        long n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        long area = 1;
        for(int i = 0; i < 3; i++)
            if(i != axis)
                area *= ext[i];
        out[axis * 2 + (n[axis] > 0)] += area;
    }
    return out;
}

} // namespace

TEST_CASE("mesh: greedy quads cover per direction exactly the faces of the plain mesher") {
    VoxelMap map = random_map(11);
    for(int cy : {31, 0})
        for(int cx : {31, 0}) {
            Meshed plain = mesh(map, cx, cy, {});
            Meshed greedy = mesh(map, cx, cy, {true, false});
            CHECK(greedy.quads.size() < plain.quads.size());
            // Plain quads are one unit each, so their area is a count of visible faces. Equal
            // totals mean merging lost or doubled nothing in number; place and colour are checked
            // in other tests.
            CHECK(area_by_direction(greedy.quads) == area_by_direction(plain.quads));
        }
}

TEST_CASE("mesh: every chunk of the real map meshes the same from its small snapshot and the rules") {
    VoxelMap map;
    if(!load_hallway(map)) {
        MESSAGE("hallway.vxl not present; skipped");
        return;
    }
    size_t plain_quads = 0, greedy_quads = 0;
    for(int cy = 0; cy < 32; cy++)
        for(int cx = 0; cx < 32; cx++) {
            VxlSnapshot whole;
            vxl_snapshot(map, whole, cx * 16, cy * 16);
            ChunkSnapshot small, from_whole;
            chunk_snapshot_take(map, small, cx, cy);
            chunk_snapshot_from_whole(whole, from_whole, cx, cy);
            for(MeshOptions o : ALL_OPTIONS) {
                INFO("chunk " << cx << "," << cy << " greedy " << o.greedy << " ao " << o.ambient_occlusion);
                Tesselator a, b;
                tesselator_create(a, false);
                tesselator_create(b, false);
                int ha = mesh_chunk(small, a, o), hb = mesh_chunk(from_whole, b, o);
                REQUIRE(ha == hb);
                // Both tesselators come from the same mesher, so the quads must agree in order
                // too, even in greedy mode. Any difference comes from how the two snapshots were
                // made.
                REQUIRE(quads(a) == quads(b));
                // The rules read on the whole map, for a spread of chunks (all of them is slow).
                if((cx * 7 + cy * 3) % 16 == 0) {
                    Meshed r;
                    r.max_height = o.greedy ? ref_greedy(whole, r.quads) : ref_plain(whole, o.ambient_occlusion, r.quads);
                    Meshed f{quads(a), ha};
                    require_same(f, r, o.greedy);
                }
                if(!o.greedy && !o.ambient_occlusion)
                    plain_quads += a.quad_count;
                if(o.greedy) {
                    greedy_quads += a.quad_count;
                    Tesselator p;
                    tesselator_create(p, false);
                    mesh_chunk(small, p, {});
                    REQUIRE(area_by_direction(quads(a)) == area_by_direction(quads(p)));
                }
            }
        }
    MESSAGE("hallway: " << plain_quads << " plain quads, " << greedy_quads << " greedy quads");
    CHECK(greedy_quads < plain_quads);
}

namespace {

// Unit faces keyed by outward direction (world axis * 2 + positive) and the lower corner of the
// unit cell, with their colours; a face covered twice fails the test.
using FaceKey = std::array<int, 4>;

void add_unit_faces(const std::vector<Quad>& qs, std::map<FaceKey, uint32_t>& out) {
    for(const Quad& q : qs) {
        int lo[3], hi[3], axis = -1;
        for(int i = 0; i < 3; i++) {
            lo[i] = std::min({q.v[i], q.v[3 + i], q.v[6 + i], q.v[9 + i]});
            hi[i] = std::max({q.v[i], q.v[3 + i], q.v[6 + i], q.v[9 + i]});
            if(lo[i] == hi[i])
                axis = i;
        }
        REQUIRE(axis >= 0);
        // Only one colour is kept per unit face, so all corners must agree. This holds for greedy
        // quads, but ambient occlusion would break it.
        REQUIRE(q.c[0] == q.c[1]);
        REQUIRE(q.c[0] == q.c[2]);
        REQUIRE(q.c[0] == q.c[3]);
        long a[3], b[3];
        for(int i = 0; i < 3; i++) {
            a[i] = q.v[3 + i] - q.v[i];
            b[i] = q.v[6 + i] - q.v[i];
        }
        long n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        int dir = axis * 2 + (n[axis] > 0);
        // The two in-plane axes, taken in cyclic order. Their ranges exclude the upper end, so a
        // 32 x 32 floor quad yields 1024 unit faces.
        int u = (axis + 1) % 3, w = (axis + 2) % 3;
        for(int i = lo[u]; i < hi[u]; i++)
            for(int j = lo[w]; j < hi[w]; j++) {
                int p[3];
                p[axis] = lo[axis];
                p[u] = i;
                p[w] = j;
                INFO(describe(q));
                // emplace reports false if the key is already present, so overlaps fail the test.
                // Callers pass the same map for several chunks, which catches overlaps between
                // chunks as well.
                REQUIRE(out.emplace(FaceKey{dir, p[0], p[1], p[2]}, q.c[0]).second);
            }
    }
}

// The region's quads against its four chunks' greedy quads, face by face with colours; returns
// the region's quad count and adds the chunks' to `chunk_quads`.
size_t require_region_matches_chunks(const VoxelMap& map, int rx, int ry, size_t& chunk_quads) {
    RegionSnapshot rs;
    region_snapshot_take(map, rs, rx, ry);
    REQUIRE(rs.valid);
    std::vector<MeshQuad> packed;
    int height = mesh_region_greedy(rs, packed);
    Tesselator t;
    tesselator_create(t, false);
    // Packed quads are relative to their region, so its origin is added here, 32 blocks per
    // region, to make them comparable with the chunks' world coordinates.
    mesh_quads_append(t, packed.data(), packed.size(), rx * 32, ry * 32);
    std::map<FaceKey, uint32_t> region, chunks;
    add_unit_faces(quads(t), region);
    int chunk_height = 1;
    for(int cy = 2 * ry; cy < 2 * ry + 2; cy++)
        for(int cx = 2 * rx; cx < 2 * rx + 2; cx++) {
            Meshed m = mesh(map, cx, cy, {true, false});
            add_unit_faces(m.quads, chunks);
            chunk_quads += m.quads.size();
            chunk_height = std::max(chunk_height, m.max_height);
        }
    CHECK(height == chunk_height);
    // Sizes are compared first, so that missing or extra faces stop the test before the full
    // comparison.
    REQUIRE(region.size() == chunks.size());
    CHECK(region == chunks);
    return packed.size();
}

} // namespace

TEST_CASE("mesh: a region of 2 x 2 chunks covers exactly its chunks' greedy faces, merged across their borders") {
    SUBCASE("a one-coloured floor is one quad") {
        VoxelMap map = flat_map();
        size_t chunk_quads = 0;
        CHECK(require_region_matches_chunks(map, 3, 5, chunk_quads) == 1);
        // Each of the four chunks makes one floor quad, while the region joins them into one 32 x
        // 32 quad.
        CHECK(chunk_quads == 4);
    }
    SUBCASE("random blocks at every wrapped corner of the map") {
        for(uint32_t seed : {1u, 2u, 5u}) {
            VoxelMap map = random_map(seed);
            for(int ry : {15, 0})
                for(int rx : {15, 0}) {
                    INFO("seed " << seed << " region " << rx << "," << ry);
                    size_t chunk_quads = 0;
                    // Merging across chunk borders may find nothing to join, so equality is
                    // allowed.
                    CHECK(require_region_matches_chunks(map, rx, ry, chunk_quads) <= chunk_quads);
                }
        }
    }
    SUBCASE("the real map") {
        VoxelMap map;
        if(!load_hallway(map)) {
            MESSAGE("hallway.vxl not present; skipped");
            return;
        }
        size_t region_quads = 0, chunk_quads = 0;
        for(int ry = 0; ry < 16; ry++)
            for(int rx = (ry * 5) % 4; rx < 16; rx += 4) {
                INFO("region " << rx << "," << ry);
                region_quads += require_region_matches_chunks(map, rx, ry, chunk_quads);
            }
        MESSAGE("hallway, 64 regions: " << region_quads << " region quads, " << chunk_quads << " chunk quads");
        CHECK(region_quads < chunk_quads);
    }
}

TEST_CASE("mesh: regions beyond the map or of a map not 64 high mesh to nothing") {
    VoxelMap small;
    REQUIRE(vxl_create(small, 48, 48, 64));
    RegionSnapshot s;
    region_snapshot_take(small, s, 0, 0);
    CHECK(s.valid);
    // Region 1 would cover x 32 to 63, past the map's 48 columns. The same snapshot object was
    // valid just before, so taking it again has to clear that flag.
    region_snapshot_take(small, s, 1, 0);
    CHECK_FALSE(s.valid);
    std::vector<MeshQuad> out;
    CHECK(mesh_region_greedy(s, out) == 1);
    CHECK(out.empty());
    VoxelMap low;
    REQUIRE(vxl_create(low, 64, 64, 32));
    region_snapshot_take(low, s, 0, 0);
    CHECK_FALSE(s.valid);
}

TEST_CASE("mesh: greedy colours of an earlier chunk never show in the next, even after repeated keys") {
    // A floating floor at z = 40 with no colour entries meshes black; before it, chunks whose
    // entries wrote colours there, one of them with more entries than the chunk has blocks.
    ChunkSnapshot bare;
    bare.valid = true;
    bare.chunk_x = 2;
    bare.chunk_y = 3;
    // Bit z of a column stands for the block at z. The border columns are filled as well, so the
    // floor has no open sides and meshes to exactly one top and one bottom quad.
    for(uint64_t& c : bare.columns)
        c = 1ull << 40;
    auto key = [&](int lx, int ly) { return (uint32_t)40 | (uint32_t)(32 + lx) << 8 | (uint32_t)(48 + ly) << 20; };
    ChunkSnapshot coloured = bare, repeated = bare;
    for(int i = 0; i < 256; i++)
        coloured.entries.push_back({key(i % 16, i / 16), 0x80A0C0});
    // 16384 entries share one key, as many as the chunk has blocks, and 255 further columns
    // follow. A mesher that counts entries as if each were a distinct block would go past that
    // number here.
    for(int i = 0; i < 16 * 16 * 64; i++)
        repeated.entries.push_back({key(0, 0), 0x102030});
    for(int i = 1; i < 256; i++)
        repeated.entries.push_back({key(i % 16, i / 16), 0x102030});
    for(const ChunkSnapshot* before : {&coloured, &repeated}) {
        Tesselator t;
        tesselator_create(t, false);
        mesh_chunk(*before, t, {true, false});
        REQUIRE(t.quad_count == 2);
        // The mask drops the alpha byte, which is nonzero even for black. This first shows that
        // the earlier chunk really was coloured, as otherwise the black result below would prove
        // nothing.
        CHECK((t.colors[0] & 0xFFFFFF) != 0);
        tesselator_clear(t);
        mesh_chunk(bare, t, {true, false});
        REQUIRE(t.quad_count == 2);
        for(unsigned i = 0; i < t.quad_count * 4; i++)
            CHECK(t.colors[i] == rgba(0, 0, 0));
    }
}

TEST_CASE("mesh: greedy meshes a full-height wall one block thick whose faces all stand alone") {
    // Both sides of every block of the wall show a face, and the colours alternate along the
    // wall and up it, so each of the 2 x 16 x 64 side faces is its own quad.
    ChunkSnapshot wall;
    wall.valid = true;
    wall.chunk_x = 1;
    wall.chunk_y = 1;
    // Runs from -1 to 16 to fill the border columns too. With them solid the wall has no open
    // ends, so only its two long sides and its top can show.
    for(int lx = -1; lx <= 16; lx++)
        wall.columns[(5 + CHUNK_SNAPSHOT_BORDER_LOW_Y) * CHUNK_SNAPSHOT_WIDTH + lx + 1] = ~0ull;
    for(int lx = 0; lx < 16; lx++)
        for(int z = 0; z < 64; z++)
            wall.entries.push_back({(uint32_t)z | (uint32_t)(16 + lx) << 8 | (uint32_t)(16 + 5) << 20,
                                    (lx + z) % 2 ? 0x203040u : 0x506070u});
    std::sort(wall.entries.begin(), wall.entries.end(),
              [](const VxlEntry& a, const VxlEntry& b) { return a.key < b.key; });
    // The second round meshes the same chunk again into a new list, to show that the first leaves
    // nothing behind that changes the result.
    for(int round = 0; round < 2; round++) {
        std::vector<MeshQuad> out;
        CHECK(mesh_chunk_quads(wall, out, {true, false}) == 64);
        int sides = 0, tops = 0;
        for(const MeshQuad& q : out) {
            const int face = (int)(q.shape >> 16 & 7);
            CHECK((q.shape >> 19) == 0); // 1 x 1
            sides += face == FACE_NEG_Z || face == FACE_POS_Z;
            tops += face == FACE_POS_Y;
        }
        // Both sides of 16 columns by 64 layers make 2048 quads. The alternating colours also keep
        // the 16 tops apart, and the bottom layer adds nothing, for 2064 in total.
        CHECK(sides == 2 * 16 * 64);
        CHECK(tops == 16);
        CHECK(out.size() == 2 * 16 * 64 + 16);
    }
}

TEST_CASE("mesh: greedy colour entries of other columns and below the map are passed over") {
    // Two floors of stripes; each foreign key sits among the chunk's own entries, in every place
    // of a group of four, and would recolour a block of the chunk if its borrow were lost.
    VoxelMap map = flat_map();
    for(int y = 48; y < 64; y++)
        for(int x = 32; x < 48; x++) {
            vxl_set_block(map, x, y, 30, x % 3 ? 0x405060 : 0x102030);
            vxl_set_block(map, x, y, 31, y % 4 ? 0x405060 : 0x708090);
        }
    ChunkSnapshot clean;
    chunk_snapshot_take(map, clean, 2, 3);
    REQUIRE(clean.entries.size() > 64);
    const uint32_t foreign[] = {
        vxl_key(31, 48, 30), // the column before the chunk
        vxl_key(48, 48, 30), // the column after it
        vxl_key(32, 47, 31), // the row before it
        vxl_key(32, 64, 31), // the row after it
        vxl_key(32 + 256, 48 + 256, 30), // far away, same low bits
        (uint32_t)64 | 32u << 8 | 48u << 20, // below the map
        (uint32_t)255 | 40u << 8 | 50u << 20,
    };
    Meshed want;
    {
        Tesselator t;
        tesselator_create(t, false);
        want.max_height = mesh_chunk(clean, t, {true, false});
        want.quads = quads(t);
    }
    // Seven foreign keys go in before one of every eight own entries, a pattern that repeats every
    // 15 entries. As 15 is odd, each key moves through all positions of a group of four, and at
    // shifts the start. White is not used in the floors, so an accepted key would change a quad's
    // colour.
    for(size_t at = 0; at < 8; at++) {
        ChunkSnapshot mixed = clean;
        mixed.entries.clear();
        for(size_t i = 0; i < clean.entries.size(); i++) {
            if(i % 8 == at)
                for(uint32_t k : foreign)
                    mixed.entries.push_back({k, 0xFFFFFF});
            mixed.entries.push_back(clean.entries[i]);
        }
        INFO("foreign keys before entry " << at << " of every eight");
        Tesselator t;
        tesselator_create(t, false);
        Meshed got;
        got.max_height = mesh_chunk(mixed, t, {true, false});
        got.quads = quads(t);
        require_same(got, want, true);
    }
}
