#include "world/mesh.h"

#include <bit>
#include <cstring>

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

void emit_face(Tesselator& t, int face, int x, int h, int y, int sx, int sy, int sz, uint32_t color) {
    int16_t c[12];
    tesselator_box_face_corners<int16_t>(face, (int16_t)x, (int16_t)h, (int16_t)y, (int16_t)sx, (int16_t)sy,
                                         (int16_t)sz, c);
    uint32_t colors[4] = {color, color, color, color};
    tesselator_add_quad_colors(t, c, colors);
}

int mesh_plain(const ChunkSnapshot& s, Tesselator& t, bool ao) {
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
        int r = tab.shade[v][e.color >> 16 & 0xFF];
        int g = tab.shade[v][e.color >> 8 & 0xFF];
        int b = tab.shade[v][e.color & 0xFF];
        for(int j = 0; j < 6; j++) {
            if(!(visible >> j & 1))
                continue;
            int face = PLAIN_FACE_ORDER[j];
            int16_t corners[12];
            tesselator_box_face_corners<int16_t>(face, (int16_t)x, (int16_t)h, (int16_t)y, 1, 1, 1, corners);
            uint32_t colors[4];
            for(int i = 0; i < 4; i++) {
                int level = 0;
                if(ao) {
                    const AoCorner& a = tab.ao[face][i];
                    int e1 = solid(s, lx + a.e1.dx, ly + a.e1.dy, z + a.e1.dz);
                    int e2 = solid(s, lx + a.e2.dx, ly + a.e2.dy, z + a.e2.dz);
                    int cc = solid(s, lx + a.c.dx, ly + a.c.dy, z + a.c.dz);
                    level = e1 && e2 ? 3 : e1 + e2 + cc;
                }
                const uint8_t* l = tab.light[face][level];
                colors[i] = tesselator_rgba(l[r], l[g], l[b]);
            }
            tesselator_add_quad_colors(t, corners, colors);
        }
    }
    return max_height;
}

// The chunk's colours, readable wherever `has` says an entry exists (nothing else is cleared).
struct ChunkColors {
    uint64_t has[CHUNK][CHUNK];
    uint32_t color[CHUNK][CHUNK][MESH_MAP_HEIGHT];

    void fill(const ChunkSnapshot& s) {
        memset(has, 0, sizeof(has));
        const int x0 = s.chunk_x * CHUNK, y0 = s.chunk_y * CHUNK;
        for(const VxlEntry& e : s.entries) {
            int lx = (int)(e.key >> 8 & 0xFFF) - x0, ly = (int)(e.key >> 20) - y0, z = (int)(e.key & 0xFF);
            if((unsigned)lx >= (unsigned)CHUNK || (unsigned)ly >= (unsigned)CHUNK || z >= MESH_MAP_HEIGHT)
                continue;
            has[ly][lx] |= 1ull << z;
            color[ly][lx][z] = e.color & 0xFFFFFF;
        }
    }
    uint32_t at(int lx, int ly, int z) const { return has[ly][lx] >> z & 1 ? color[ly][lx][z] : 0; }
};

uint32_t greedy_color(const Tables& tab, int face, uint32_t color) {
    const uint8_t* l = tab.light[face][0];
    return tesselator_rgba(l[color >> 16 & 0xFF], l[color >> 8 & 0xFF], l[color & 0xFF]);
}

// The side passes: slices along one horizontal axis, the other as the middle loop, z from the
// bottom up; rectangles grow upward first, then along the middle axis. `along_y` selects the pass
// whose slices are map y (faces toward y - 1 and y + 1).
void greedy_sides(const ChunkSnapshot& s, const ChunkColors& colors, Tesselator& t, bool along_y) {
    const Tables& tab = tables();
    const int x0 = s.chunk_x * CHUNK, y0 = s.chunk_y * CHUNK;
    const int faces[2] = {along_y ? FACE_NEG_Z : FACE_NEG_X, along_y ? FACE_POS_Z : FACE_POS_X};
    for(int slice = 0; slice < CHUNK; slice++) {
        uint64_t vis[2][CHUNK], cov[2][CHUNK] = {};
        for(int m = 0; m < CHUNK; m++) {
            int lx = along_y ? m : slice, ly = along_y ? slice : m;
            uint64_t c = column(s, lx, ly);
            vis[0][m] = c & ~(along_y ? column(s, lx, ly - 1) : column(s, lx - 1, ly));
            vis[1][m] = c & ~(along_y ? column(s, lx, ly + 1) : column(s, lx + 1, ly));
        }
        auto color_at = [&](int m, int z) {
            return along_y ? colors.at(m, slice, z) : colors.at(slice, m, z);
        };
        for(int m = 0; m < CHUNK; m++) {
            for(;;) {
                uint64_t rem[2] = {vis[0][m] & ~cov[0][m], vis[1][m] & ~cov[1][m]};
                if(!(rem[0] | rem[1]))
                    break;
                // The walk runs from the bottom layer up: the largest z first.
                int z = 63 - std::countl_zero(rem[0] | rem[1]);
                for(int d = 0; d < 2; d++) {
                    if(!(rem[d] >> z & 1))
                        continue;
                    uint32_t col = color_at(m, z);
                    auto fits = [&](int mm, int zz) {
                        return (vis[d][mm] & ~cov[d][mm]) >> zz & 1 && color_at(mm, zz) == col;
                    };
                    int zt = z;
                    while(zt > 0 && fits(m, zt - 1))
                        zt--;
                    uint64_t range = (z == 63 ? ~0ull : (1ull << (z + 1)) - 1) & ~((1ull << zt) - 1);
                    int me = m;
                    while(me + 1 < CHUNK) {
                        if(((vis[d][me + 1] & ~cov[d][me + 1]) & range) != range)
                            break;
                        bool same = true;
                        for(int zz = zt; zz <= z && same; zz++)
                            same = color_at(me + 1, zz) == col;
                        if(!same)
                            break;
                        me++;
                    }
                    for(int mm = m; mm <= me; mm++)
                        cov[d][mm] |= range;
                    int h = MESH_MAP_HEIGHT - 1 - z, height = z - zt + 1, len = me - m + 1;
                    uint32_t rgba = greedy_color(tab, faces[d], col);
                    if(along_y)
                        emit_face(t, faces[d], x0 + m, h, y0 + slice, len, height, 1, rgba);
                    else
                        emit_face(t, faces[d], x0 + slice, h, y0 + m, 1, height, len, rgba);
                }
            }
        }
    }
}

// The top and bottom pass: one height layer at a time from the bottom up, map x as the middle
// loop and map y inside; rectangles grow along x first, then along y.
void greedy_layers(const ChunkSnapshot& s, const ChunkColors& colors, Tesselator& t) {
    const Tables& tab = tables();
    const int x0 = s.chunk_x * CHUNK, y0 = s.chunk_y * CHUNK;
    uint64_t top[CHUNK][CHUNK], bottom[CHUNK][CHUNK];
    uint64_t layers = 0;
    for(int ly = 0; ly < CHUNK; ly++)
        for(int lx = 0; lx < CHUNK; lx++) {
            uint64_t c = column(s, lx, ly);
            top[lx][ly] = c & ~(c << 1);
            bottom[lx][ly] = c & ~(c >> 1) & ~(1ull << 63);
            layers |= top[lx][ly] | bottom[lx][ly];
        }
    const int faces[2] = {FACE_POS_Y, FACE_NEG_Y};
    while(layers) {
        int z = 63 - std::countl_zero(layers);
        layers &= ~(1ull << z);
        // Bit ly of vis[d][lx]: block (lx, ly) of this layer shows face d.
        uint16_t vis[2][CHUNK], cov[2][CHUNK] = {};
        for(int lx = 0; lx < CHUNK; lx++) {
            uint16_t a = 0, b = 0;
            for(int ly = 0; ly < CHUNK; ly++) {
                a |= (uint16_t)((top[lx][ly] >> z & 1) << ly);
                b |= (uint16_t)((bottom[lx][ly] >> z & 1) << ly);
            }
            vis[0][lx] = a;
            vis[1][lx] = b;
        }
        int h = MESH_MAP_HEIGHT - 1 - z;
        for(int lx = 0; lx < CHUNK; lx++) {
            for(;;) {
                unsigned rem[2] = {(unsigned)(vis[0][lx] & ~cov[0][lx]), (unsigned)(vis[1][lx] & ~cov[1][lx])};
                if(!(rem[0] | rem[1]))
                    break;
                int ly = std::countr_zero(rem[0] | rem[1]);
                for(int d = 0; d < 2; d++) {
                    if(!(rem[d] >> ly & 1))
                        continue;
                    uint32_t col = colors.at(lx, ly, z);
                    auto fits = [&](int xx, int yy) {
                        return (vis[d][xx] & ~cov[d][xx]) >> yy & 1 && colors.at(xx, yy, z) == col;
                    };
                    int xe = lx;
                    while(xe + 1 < CHUNK && fits(xe + 1, ly))
                        xe++;
                    int ye = ly;
                    while(ye + 1 < CHUNK) {
                        bool row = true;
                        for(int xx = lx; xx <= xe && row; xx++)
                            row = fits(xx, ye + 1);
                        if(!row)
                            break;
                        ye++;
                    }
                    uint16_t span = (uint16_t)(((1u << (ye + 1)) - 1) & ~((1u << ly) - 1));
                    for(int xx = lx; xx <= xe; xx++)
                        cov[d][xx] |= span;
                    emit_face(t, faces[d], x0 + lx, h, y0 + ly, xe - lx + 1, 1, ye - ly + 1,
                              greedy_color(tab, faces[d], col));
                }
            }
        }
    }
}

int mesh_greedy(const ChunkSnapshot& s, Tesselator& t) {
    // 64 KiB of colours: kept per thread rather than on the worker's stack.
    thread_local ChunkColors colors;
    colors.fill(s);
    greedy_sides(s, colors, t, true);
    greedy_sides(s, colors, t, false);
    greedy_layers(s, colors, t);
    uint64_t any = 0;
    for(int ly = 0; ly < CHUNK; ly++)
        for(int lx = 0; lx < CHUNK; lx++)
            any |= column(s, lx, ly);
    return any ? MESH_MAP_HEIGHT - std::countr_zero(any) : 1;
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

int mesh_chunk(const ChunkSnapshot& s, Tesselator& t, MeshOptions options) {
    if(!s.valid)
        return 1;
    return options.greedy ? mesh_greedy(s, t) : mesh_plain(s, t, options.ambient_occlusion);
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
