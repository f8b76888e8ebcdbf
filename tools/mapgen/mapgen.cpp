/*
 * Builds voxel maps from a seed in three noise-based styles, plus a flat slab. Each noise-based
 * builder starts a Generator, works out its columns first, then gives vxl_build one callback that
 * marks solid cells and one that colours them. Internally heights are elevations counted up from
 * the bottom, while the map's z counts down from the top, so z = size_z - 1 - e throughout. The
 * landscape style also edits the finished map: its heights and tower sites must be settled before
 * vxl_build, and buildings and trees come after it.
 */
#include "mapgen.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Integer hashing only, so the same seed gives the same map on every compiler and library.
uint32_t mix(uint32_t h) {
    // Each step can be undone (a shift-xor or a multiplication by an odd number), so two different
    // inputs never give the same output. Zero stays zero.
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}
// Nested rather than summed, so swapping coordinates gives an unrelated value. Negative
// coordinates wrap to large unsigned numbers, which is well defined.
uint32_t hash3(uint32_t seed, int a, int b, int c) {
    return mix(seed ^ mix((uint32_t)a * 0x9E3779B1u ^ mix((uint32_t)b * 0x85EBCA77u ^ mix((uint32_t)c + 0x632BE5ABu))));
}

// The state advances by a fixed odd step and the output is a scrambled copy of it, so a value
// depends on the starting state and the number of draws before it. Adding, removing or reordering
// a draw therefore changes everything drawn later.
struct Rng {
    uint64_t state;
    uint32_t next() {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return (uint32_t)((z ^ (z >> 31)) >> 32);
    }
    // Both ends are included, so range(4, 6) gives 4, 5 or 6. hi must not be below lo: hi = lo - 1
    // would divide by zero.
    int range(int lo, int hi) { return lo + (int)(next() % (uint32_t)(hi - lo + 1)); }
};

double smooth(double t) { return t * t * (3 - 2 * t); }
double smoothstep(double a, double b, double v) { return smooth(std::clamp((v - a) / (b - a), 0.0, 1.0)); }

uint32_t rgb(int r, int g, int b) {
    return (uint32_t)std::clamp(r, 0, 255) << 16 | (uint32_t)std::clamp(g, 0, 255) << 8 | (uint32_t)std::clamp(b, 0, 255);
}
// Shifts all three channels by up to +-amount, per block.
uint32_t jitter(uint32_t color, uint32_t h, int amount) {
    // With amount 4, h % 9 - 4 gives -4 to 4. Using one shift for all channels changes the
    // brightness and leaves the hue nearly alone.
    int d = (int)(h % (uint32_t)(2 * amount + 1)) - amount;
    return rgb((int)(color >> 16 & 255) + d, (int)(color >> 8 & 255) + d, (int)(color & 255) + d);
}
uint32_t blend(uint32_t a, uint32_t b, double t) {
    auto ch = [&](int shift) {
        return (int)std::lround((a >> shift & 255) * (1 - t) + (b >> shift & 255) * t);
    };
    return rgb(ch(16), ch(8), ch(0));
}

constexpr uint32_t GRASS = 0x4C9A35, GRASS_DARK = 0x3A7A2A, GRASS_DRY = 0x8FA045;
constexpr uint32_t DIRT = 0x7A5532, ROCK = 0x7E7B78, ROCK_DARK = 0x5F5C5A, SAND = 0xD6C48A;
constexpr uint32_t SNOW = 0xE8ECEF, WATER = 0x2D5FA8, RIVERBED = 0x8C7B5A;
constexpr uint32_t STONE = 0x9A948C, PLANK = 0x8E5F34, TRUNK = 0x5C3B1F, LEAVES = 0x2F7426;
constexpr uint32_t BLUE_TEAM = 0x2E56C8, GREEN_TEAM = 0x2F9E3E, PAVING = 0xA8A49C;

struct Base {
    int x, y;
    uint32_t team;
};

// ground holds one elevation per column, and put does not update it: after the build it still
// describes the bare terrain, so structures take their height from the land and not from each
// other. The dense and overhang builders use just the noise, idx, seed and vscale, and leave
// ground, bases and water unset.
struct Generator {
    int sx, sy, sz;
    uint32_t seed;
    double scale;     // horizontal sizes relative to a 512-wide map
    double vscale;    // heights relative to a 64-deep map
    int water;        // elevation of the water surface
    std::vector<int> ground;
    std::vector<Base> bases;
    int base_radius = 0;
    VoxelMap* map = nullptr;

    int idx(int x, int y) const { return vxl_wrap(x, sx) + sx * vxl_wrap(y, sy); }
    int g(int x, int y) const { return ground[idx(x, y)]; }
    int top_z() const { return sz - 1; }

    // Value noise whose lattice repeats exactly across the map, so the terrain wraps seamlessly.
    double noise(double x, double y, int cells, int layer) const {
        // cells counts lattice cells along the longer side; the shorter side gets a proportional
        // share, at least one. On a 512 x 256 map, 4 cells give nx = 4 and ny = 2, so each cell is
        // 128 blocks square.
        int nx = std::max(1, cells * sx / std::max(sx, sy)), ny = std::max(1, cells * sy / std::max(sx, sy));
        double fx = x * nx / sx, fy = y * ny / sy;
        int ix = (int)std::floor(fx), iy = (int)std::floor(fy);
        double tx = smooth(fx - ix), ty = smooth(fy - iy);
        // Lattice indices wrap at nx and ny, so the corner past the last cell is the first one
        // again. The low 16 bits divided by 65535 give 0 to 1 inclusive.
        auto at = [&](int a, int b) {
            return (hash3(seed + (uint32_t)layer * 7919u, vxl_wrap(a, nx), vxl_wrap(b, ny), layer) & 0xFFFF) / 65535.0;
        };
        double top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * tx;
        double bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * tx;
        return top + (bottom - top) * ty;
    }
    // Adds octaves of doubled frequency and halved weight, then divides by the sum of weights
    // (1.75 for three), so the result stays in 0 to 1. layer * 16 + o gives each octave its own
    // lattice, provided octaves does not exceed 16.
    double fbm(double x, double y, int cells, int octaves, int layer) const {
        double sum = 0, amp = 1, norm = 0;
        for(int o = 0; o < octaves; o++) {
            sum += noise(x, y, cells << o, layer * 16 + o) * amp;
            norm += amp;
            amp *= 0.5;
        }
        return sum / norm;
    }

    // Both sine terms complete whole cycles, 2 and 5, over the map's height, so the river meets
    // itself at the wrapped edge. It strays at most 5.5% of the width from the middle, about 28
    // blocks out of 512.
    double river_center(int y) const {
        const double tau = 6.283185307179586;
        double phase = (seed % 1000) / 1000.0 * tau;
        return sx * 0.5 + sx * 0.035 * std::sin(tau * 2 * y / sy + phase) + sx * 0.02 * std::sin(tau * 5 * y / sy);
    }
    double river_distance(int x, int y) const {
        double d = std::fabs(x - river_center(y));
        return std::min(d, sx - d);
    }
    // Works as a half-width, since it is compared with the distance from the centre: 11 makes a
    // channel about 22 blocks across at full size.
    double river_width() const { return std::max(2.0, 11 * scale); }

    void make_heights() {
        ground.assign((size_t)sx * sy, 0);
        for(int y = 0; y < sy; y++) {
            for(int x = 0; x < sx; x++) {
                double h = fbm(x, y, 4, 5, 1);
                h = smoothstep(0.2, 0.8, h);
                double e = 4 + h * 20 + (fbm(x, y, 16, 3, 4) - 0.5) * 7;
                // Hills, the highest with rocky, snowy tops.
                double ridge = fbm(x, y, 5, 4, 2);
                e += std::pow(std::max(0.0, ridge - 0.47) / 0.53, 1.3) * 34;
                // Hollows fill with water.
                double hollow = fbm(x, y, 6, 3, 3);
                e -= std::max(0.0, hollow - 0.6) * 70;
                // The river valley.
                double d = river_distance(x, y), w = river_width();
                // 0 at the river's edge and 1 from 22 blocks further out at full size, so the land
                // slopes down to elevation 0, below the water level of 2.
                double bank = smoothstep(w, w + 18 * scale + 4, d);
                e = e * bank + 0 * (1 - bank);
                if(d < w)
                    e = 0;
                ground[idx(x, y)] = std::clamp((int)std::lround(e * vscale), 0, sz - 2);
            }
        }
        // Team bases sit on level ground, blended into the land around them.
        base_radius = std::max(3, (int)std::lround(28 * scale));
        int base_height = std::min(sz - 2, (int)std::lround(12 * vscale));
        bases = {{(int)(sx * 0.125), sy / 2, BLUE_TEAM}, {(int)(sx * 0.875), sy / 2, GREEN_TEAM}};
        for(const Base& b : bases) {
            int reach = base_radius * 2;
            for(int dy = -reach; dy <= reach; dy++) {
                for(int dx = -reach; dx <= reach; dx++) {
                    double r = std::sqrt((double)dx * dx + dy * dy);
                    // Inside base_radius t is 0 and the ground becomes exactly base_height; at
                    // twice the radius t is 1 and the land is unchanged. build_base relies on this
                    // flat disc, 28 blocks in radius at full size, because it takes one floor
                    // height from the centre column.
                    double t = smoothstep(base_radius, reach, r);
                    int& e = ground[idx(b.x + dx, b.y + dy)];
                    e = (int)std::lround(base_height * (1 - t) + e * t);
                }
            }
        }
    }

    void level(int x0, int y0, int x1, int y1, int e) {
        for(int y = y0; y <= y1; y++)
            for(int x = x0; x <= x1; x++)
                ground[idx(x, y)] = e;
    }

    int slope(int x, int y) const {
        int e = g(x, y);
        return std::max({std::abs(e - g(x + 1, y)), std::abs(e - g(x - 1, y)), std::abs(e - g(x, y + 1)),
                         std::abs(e - g(x, y - 1))});
    }

    // Distances go the shorter way round the map edges and are compared squared. A column exactly
    // at radius is outside, and null means no base is that near.
    const Base* base_at(int x, int y, double radius) const {
        for(const Base& b : bases) {
            double dx = std::fabs((double)x - b.x), dy = std::fabs((double)y - b.y);
            dx = std::min(dx, sx - dx);
            dy = std::min(dy, sy - dy);
            if(dx * dx + dy * dy < radius * radius)
                return &b;
        }
        return nullptr;
    }

    // The order of the tests decides the colour: water above the ground, then the surface (paving,
    // riverbed, sand, snow, rock, grass), then buried cells. Snow is tested before slope, so steep
    // peaks stay white.
    uint32_t terrain_color(int x, int y, int z) const {
        int e = top_z() - z, top = g(x, y);
        uint32_t h = hash3(seed ^ 0xC0105u, x, y, z);
        if(e > top) {
            // Water: lighter at the surface.
            uint32_t c = e == water ? blend(WATER, 0x5C8FD0, 0.35) : WATER;
            return jitter(c, h, 4);
        }
        if(e == top) {
            if(const Base* b = base_at(x, y, base_radius * 0.85)) {
                bool tile = ((x >> 2) + (y >> 2)) & 1;
                return jitter(tile ? blend(PAVING, b->team, 0.25) : PAVING, h, 3);
            }
            if(top < water)
                return jitter(RIVERBED, h, 6);
            if(top <= water + 1)
                return jitter(SAND, h, 6);
            int s = slope(x, y);
            double high = top / vscale;
            if(high > 38)
                return jitter(SNOW, h, 3);
            if(s >= 3 || high > 31)
                return jitter(s >= 4 ? ROCK_DARK : ROCK, h, 6);
            double patch = fbm(x, y, 16, 2, 5);
            // Both halves reach plain GRASS at patch 0.45, so no seam shows between dark and dry
            // grass. Above height 18 the result drifts toward dry grass, capped at 60% from about
            // 27.6 up.
            uint32_t grass = patch < 0.45 ? blend(GRASS_DARK, GRASS, patch / 0.45)
                                          : blend(GRASS, GRASS_DRY, std::min(1.0, (patch - 0.45) / 0.4));
            return jitter(blend(grass, GRASS_DRY, std::clamp((high - 18) / 16, 0.0, 0.6)), h, 7);
        }
        // Cliff faces: a little dirt under the turf, then banded rock.
        int depth = top - e;
        if(depth <= 2 && top > water + 1)
            return jitter(DIRT, h, 6);
        // Hashed from the seed and elevation alone, so each band runs level through the whole map,
        // in one of three darkness steps: 0, 0.35 or 0.7.
        int band = (int)(hash3(seed ^ 0x57A7Au, 0, 0, e) % 3);
        return jitter(blend(ROCK, ROCK_DARK, band * 0.35), h, 5);
    }

    // Elevation 0 is filled in every column, since water is at least 0. Bits are set and none
    // cleared: z picks word z / 64 and bit z % 64, so with sz 64 elevation 0 is bit 63 of the
    // first word.
    void fill_column(int x, int y, uint64_t* words) const {
        int top = g(x, y);
        int surface = std::max(top, water);
        for(int e = 0; e <= surface; e++) {
            int z = top_z() - e;
            words[z >> 6] |= 1ull << (z & 63);
        }
    }

    // Structures are placed through the map's own edits, so hidden blocks lose their colours.
    void put(int x, int y, int e, uint32_t color) {
        if(e < 0 || e >= sz)
            return;
        vxl_set_block(*map, vxl_wrap(x, sx), vxl_wrap(y, sy), top_z() - e, color);
    }

    void build_base(const Base& b) {
        int hx = std::max(2, (int)std::lround(8 * scale)), hy = std::max(2, (int)std::lround(6 * scale));
        int height = std::max(3, (int)std::lround(6 * vscale));
        // At full size the levelled ground is 12, so the walls fill 13 to 18 and the roof lies at
        // 19.
        int e0 = g(b.x, b.y) + 1;
        uint32_t wall = blend(b.team, 0x707070, 0.35);
        for(int dy = -hy; dy <= hy; dy++) {
            for(int dx = -hx; dx <= hx; dx++) {
                bool edge = std::abs(dx) == hx || std::abs(dy) == hy;
                uint32_t h = hash3(seed ^ 0xBA5Eu, b.x + dx, b.y + dy, 0);
                // Roof over everything, walls round the edge with a doorway in the middle of each side.
                put(b.x + dx, b.y + dy, e0 + height, jitter(b.team, h, 5));
                if(!edge)
                    continue;
                bool door = (std::abs(dx) <= 1 && std::abs(dy) == hy) || (std::abs(dy) <= 1 && std::abs(dx) == hx);
                for(int e = e0; e < e0 + height; e++) {
                    if(door && e < e0 + std::min(height - 1, 3))
                        continue;
                    bool window = e == e0 + height - 2 && (dx + dy) % 3 == 0 && !door;
                    if(!window)
                        put(b.x + dx, b.y + dy, e, jitter(e == e0 + height - 1 ? b.team : wall, h + e, 4));
                }
            }
        }
        // A flag on the roof.
        int pole = std::max(2, (int)std::lround(5 * vscale));
        for(int e = 1; e <= pole; e++)
            put(b.x, b.y, e0 + height + e, 0xC8C8C8);
        for(int i = 1; i <= 3; i++)
            for(int j = 0; j < 2; j++)
                put(b.x + i, b.y, e0 + height + pole - j, b.team);
        // A low ring of sandbag walls with gaps.
        int ring = base_radius - 3;
        // Degrees 0 to 5 of each 45 are skipped, leaving eight gaps. At radius 25 one degree is
        // under half a block, so some cells are written twice; the hash depends on the cell and
        // not the angle, so the repeat has the same colour.
        for(int a = 0; a < 360; a++) {
            if(a % 45 < 6)
                continue;
            double rad = a * 3.141592653589793 / 180;
            int x = b.x + (int)std::lround(ring * std::cos(rad)), y = b.y + (int)std::lround(ring * std::sin(rad));
            int e = g(x, y) + 1;
            uint32_t h = hash3(seed ^ 0x5A4Du, x, y, 0);
            put(x, y, e, jitter(0xB89E6A, h, 8));
            put(x, y, e + 1, jitter(0xB89E6A, h >> 4, 8));
        }
    }

    // A hollow 7 x 7 shaft with one floor, a row below the battlements. door_side is 0 for +x, 1
    // for -x, 2 for +y and 3 for -y; the door is one block wide and three high. The caller levels
    // the ground 4 blocks out from the centre, so the walls share one base height.
    void build_tower(int cx, int cy, int height, int door_side) {
        int e0 = g(cx, cy) + 1;
        for(int e = e0; e < e0 + height; e++) {
            int course = e - e0;
            for(int dy = -3; dy <= 3; dy++) {
                for(int dx = -3; dx <= 3; dx++) {
                    bool edge = std::abs(dx) == 3 || std::abs(dy) == 3;
                    bool floor = course == height - 2 && !edge;
                    if(!edge && !floor)
                        continue;
                    if(edge) {
                        int along = std::abs(dx) == 3 ? dy : dx;
                        int side = std::abs(dx) == 3 ? (dx > 0 ? 0 : 1) : (dy > 0 ? 2 : 3);
                        if(side == door_side && std::abs(along) <= 0 && course < 3)
                            continue;
                        // Slits fall in courses 6, 10 and 14 at the middle of each side; course 14
                        // gets one in towers at least 17 high.
                        if(course % 4 == 2 && along == 0 && course > 3 && course < height - 2)
                            continue; // arrow slits
                        if(course == height - 1 && (dx + dy) % 2 != 0)
                            continue; // battlements
                    }
                    uint32_t h = hash3(seed ^ 0x70E4u, cx + dx, cy + dy, e);
                    // Adding 8 keeps the sum positive (dx + dy is at least -6), so division and
                    // remainder behave alike on all sides. Blocks pair up into bricks and the
                    // pattern flips with each course.
                    uint32_t c = ((course + (dx + dy + 8) / 2) % 2) ? STONE : blend(STONE, ROCK_DARK, 0.3);
                    put(cx + dx, cy + dy, e, jitter(c, h, 5));
                }
            }
        }
    }

    // A wall between two points, following the ground, worn down in places.
    void build_wall(int x0, int y0, int x1, int y1) {
        int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        int full = std::max(2, (int)std::lround(6 * vscale));
        for(int i = 0; i <= steps; i++) {
            int x = x0 + (x1 - x0) * i / std::max(1, steps), y = y0 + (y1 - y0) * i / std::max(1, steps);
            double wear = fbm(x, y, 32, 2, 9);
            // At full size wear 0.3 gives 6 * 0.68, rounded to 4; about 0.52 and above reaches the
            // full 6, and those stretches get battlements on alternate steps.
            int height = std::max(1, (int)std::lround(full * std::min(1.0, 0.35 + wear * 1.1)));
            for(int t = 0; t < 2; t++) {
                int wx = std::abs(x1 - x0) >= std::abs(y1 - y0) ? x : x + t;
                int wy = std::abs(x1 - x0) >= std::abs(y1 - y0) ? y + t : y;
                int e0 = g(wx, wy) + 1;
                for(int e = e0; e < e0 + height; e++) {
                    uint32_t h = hash3(seed ^ 0x3A11u, wx, wy, e);
                    put(wx, wy, e, jitter(blend(STONE, DIRT, 0.15), h, 7));
                }
                if(height == full && i % 2 == 0)
                    put(wx, wy, e0 + height, jitter(STONE, hash3(seed, wx, wy, 0), 5));
            }
        }
    }

    void build_bridge(int y) {
        int deck = std::min(sz - 3, water + std::max(2, (int)std::lround(5 * vscale)));
        int center = (int)std::lround(river_center(y));
        int reach = (int)(river_width() + 18 * scale + 4);
        int x0 = center, x1 = center;
        // Walks out from the river's centre along row y while the ground stays below the deck, at
        // most reach columns each way. The deck then extends one column further at both ends, so
        // it rests on the bank where the walk stopped at higher ground.
        while(x0 > center - reach && g(x0 - 1, y) < deck)
            x0--;
        while(x1 < center + reach && g(x1 + 1, y) < deck)
            x1++;
        for(int x = x0 - 1; x <= x1 + 1; x++) {
            for(int dy = -3; dy <= 3; dy++) {
                uint32_t h = hash3(seed ^ 0xB41D6Eu, x, y + dy, 0);
                if(std::abs(dy) <= 2) {
                    put(x, y + dy, deck, jitter(x % 2 ? PLANK : blend(PLANK, TRUNK, 0.3), h, 5));
                } else {
                    put(x, y + dy, deck, jitter(STONE, h, 5));
                    if(x % 3 != 0)
                        put(x, y + dy, deck + 1, jitter(STONE, h >> 3, 5));
                    if(x % 3 == 0)
                        put(x, y + dy, deck + 1, jitter(ROCK_DARK, h >> 3, 3));
                }
            }
            // Piers down to the riverbed.
            if((x - x0) % 8 == 4)
                for(int dy : {-3, 3})
                    for(int e = g(x, y + dy) + 1; e < deck; e++)
                        put(x, y + dy, e, jitter(ROCK_DARK, hash3(seed, x, y + dy, e), 4));
        }
    }

    void build_tree(int x, int y, Rng& rng) {
        int e0 = g(x, y) + 1;
        int trunk = rng.range(4, 6);
        for(int e = e0; e < e0 + trunk; e++)
            put(x, y, e, jitter(TRUNK, hash3(seed, x, y, e), 4));
        int r = rng.range(2, 3);
        int cz = e0 + trunk;
        for(int dz = -r; dz <= r; dz++)
            for(int dy = -r; dy <= r; dy++)
                for(int dx = -r; dx <= r; dx++) {
                    // Doubling dz squared flattens the crown: with r = 3 leaves reach 3 sideways
                    // but 2 up and down. The outermost cells, from r * r - 1 up, are dropped about
                    // one time in three for a ragged edge.
                    int d2 = dx * dx + dy * dy + dz * dz * 2;
                    uint32_t h = hash3(seed ^ 0x7EEu, x + dx, y + dy, cz + dz);
                    if(d2 <= r * r + 1 && (d2 < r * r - 1 || h % 3 != 0))
                        put(x + dx, y + dy, cz + dz, jitter(blend(LEAVES, GRASS_DARK, (h >> 8) % 3 * 0.2), h, 8));
                }
    }
};

// Sets up `gen` for a map of the given size; false when the map refuses that size.
bool generator_start(Generator& gen, VoxelMap& map, uint32_t seed, int size_x, int size_y, int size_z) {
    gen.sx = size_x;
    gen.sy = size_y;
    gen.sz = size_z;
    // Mixed so that neighbouring seeds do not give related maps. Callers first add their own
    // constant, so one seed starts each style from a different state.
    gen.seed = mix(seed);
    gen.scale = std::min(size_x, size_y) / 512.0;
    gen.vscale = size_z / 64.0;
    gen.map = &map;
    return size_x >= 1 && size_y >= 1 && size_z >= 1 && size_x <= VXL_MAX_SIZE_XY && size_y <= VXL_MAX_SIZE_XY &&
           size_z <= VXL_MAX_SIZE_Z;
}

} // namespace

bool mapgen_generate(VoxelMap& map, uint32_t seed, int size_x, int size_y, int size_z) {
    Generator gen;
    // A refused size must stop here, because the height array and the noise need positive
    // dimensions.
    if(!generator_start(gen, map, seed + 0x51ED270Bu, size_x, size_y, size_z))
        return vxl_create(map, size_x, size_y, size_z); // refuses and logs
    gen.water = std::max(0, (int)std::lround(2 * gen.vscale));
    gen.make_heights();
    Rng rng{gen.seed};

    // Towers away from the river, the bases and each other; a wall joins near neighbours.
    struct Spot {
        int x, y;
    };
    std::vector<Spot> towers;
    bool room = size_x >= 64 && size_y >= 64 && size_z >= 24;
    int wanted = room ? std::max(2, (int)std::lround(7 * gen.scale * gen.scale)) : 0;
    // The 400 tries bound the search, so a cramped map may end with fewer towers than wanted (7 at
    // full size).
    for(int attempt = 0; attempt < 400 && (int)towers.size() < wanted; attempt++) {
        int x = rng.range(0, size_x - 1), y = rng.range(0, size_y - 1);
        if(gen.river_distance(x, y) < gen.river_width() + 30 * gen.scale || gen.base_at(x, y, gen.base_radius * 2.6))
            continue;
        // A tower can be 18 high, which puts its top at ground + 18, so the margin of 20 keeps it
        // inside the map.
        if(gen.g(x, y) <= gen.water + 2 || gen.g(x, y) + 20 >= size_z)
            continue;
        bool crowded = false;
        for(const Spot& t : towers) {
            int dx = std::abs(t.x - x), dy = std::abs(t.y - y);
            dx = std::min(dx, size_x - dx);
            dy = std::min(dy, size_y - dy);
            crowded |= dx * dx + dy * dy < (int)(70 * 70 * gen.scale * gen.scale);
        }
        if(crowded)
            continue;
        towers.push_back({x, y});
        // Levelled at once, before the next candidate is tested and before the build, so both see
        // the changed ground.
        gen.level(x - 4, y - 4, x + 4, y + 4, gen.g(x, y));
    }

    bool built = vxl_build(
        map, size_x, size_y, size_z, [&](int x, int y, uint64_t* words) { gen.fill_column(x, y, words); },
        [&](int x, int y, int z) { return gen.terrain_color(x, y, z); });
    if(!built)
        return false;

    if(room) {
        for(const Base& b : gen.bases)
            gen.build_base(b);
        for(size_t i = 0; i < towers.size(); i++)
            gen.build_tower(towers[i].x, towers[i].y, rng.range(13, 18), rng.range(0, 3));
        for(size_t i = 0; i < towers.size(); i++) {
            for(size_t j = i + 1; j < towers.size(); j++) {
                // Plain differences, not wrapped ones, so a wall does not run across the map's
                // edge.
                int dx = towers[j].x - towers[i].x, dy = towers[j].y - towers[i].y;
                if(dx * dx + dy * dy > (int)(170 * 170 * gen.scale * gen.scale))
                    continue;
                bool clear = true;
                for(int k = 0; k <= 16; k++) {
                    int x = towers[i].x + dx * k / 16, y = towers[i].y + dy * k / 16;
                    clear &= gen.river_distance(x, y) > gen.river_width() + 8 && !gen.base_at(x, y, gen.base_radius * 1.2);
                }
                if(!clear)
                    continue;
                // Start and end outside the towers' walls.
                double len = std::sqrt((double)dx * dx + dy * dy);
                int ox = (int)std::lround(dx / len * 4), oy = (int)std::lround(dy / len * 4);
                gen.build_wall(towers[i].x + ox, towers[i].y + oy, towers[j].x - ox, towers[j].y - oy);
            }
        }
        // Rows 102, 256 and 409 at full size; the middle one lies on the straight line between the
        // bases.
        for(double f : {0.2, 0.5, 0.8})
            gen.build_bridge((int)(size_y * f));
    }
    // Trees on gentle grass, gathered in woods.
    int trees = (int)((double)size_x * size_y / 400);
    for(int attempt = 0; attempt < trees * 8 && trees > 0; attempt++) {
        int x = rng.range(0, size_x - 1), y = rng.range(0, size_y - 1);
        int e = gen.g(x, y);
        // The threshold is drawn anew for each try, from 0.5 to just under 0.75, so woods are
        // dense where the noise is high and thin out toward their edges.
        if(gen.fbm(x, y, 8, 2, 6) < 0.5 + (rng.next() % 100) / 400.0)
            continue;
        if(e <= gen.water + 2 || e + 12 >= size_z || gen.slope(x, y) > 1 || gen.base_at(x, y, gen.base_radius * 1.3))
            continue;
        if(gen.river_distance(x, y) < gen.river_width() + 6)
            continue;
        bool near_tower = false;
        for(const Spot& t : towers)
            near_tower |= std::abs(t.x - x) < 8 && std::abs(t.y - y) < 8;
        if(near_tower || e / gen.vscale > 28)
            continue;
        gen.build_tree(x, y, rng);
        if(--trees == 0)
            break;
    }
    return true;
}

bool mapgen_flat(VoxelMap& map, uint32_t color, int depth, int size_x, int size_y, int size_z) {
    return vxl_build(
        map, size_x, size_y, size_z,
        [&](int, int, uint64_t* words) {
            // A depth beyond the map fills it entirely, and 0 or less leaves it empty. With size_z
            // 64 and depth 8, z runs from 56 to 63.
            for(int z = std::max(0, size_z - depth); z < size_z; z++)
                words[z >> 6] |= 1ull << (z & 63);
        },
        [&](int, int, int) { return color & 0xFFFFFF; });
}

bool mapgen_dense(VoxelMap& map, uint32_t seed, int size_x, int size_y, int size_z) {
    Generator gen;
    if(!generator_start(gen, map, seed + 0xDE45E5u, size_x, size_y, size_z))
        return vxl_create(map, size_x, size_y, size_z); // refuses and logs
    // Per column: the ground's elevation, then up to two layers above it (ledges and bridges whose
    // bottoms and thicknesses wander) and a cave band cut into the ground.
    struct Column {
        int ground, cave_lo, cave_hi, ledge_lo[2], ledge_hi[2];
    };
    std::vector<Column> cols((size_t)size_x * size_y);
    double v = gen.vscale;
    for(int y = 0; y < size_y; y++) {
        for(int x = 0; x < size_x; x++) {
            Column& c = cols[(size_t)gen.idx(x, y)];
            c.ground = std::clamp((int)std::lround((6 + gen.fbm(x, y, 8, 4, 1) * 14) * v), 1, size_z - 1);
            double cave = gen.fbm(x, y, 24, 3, 2);
            int mid = (int)std::lround((2 + gen.fbm(x, y, 12, 2, 3) * 4) * v);
            int half = cave > 0.6 ? std::max(1, (int)std::lround((cave - 0.6) * 12 * v)) : 0;
            // A cave_lo of at least 1 keeps the bottom layer solid, and the limit on cave_hi
            // leaves two solid blocks as a roof.
            c.cave_lo = std::max(1, mid - half);
            c.cave_hi = std::min(c.ground - 2, mid + half);
            for(int l = 0; l < 2; l++) {
                double n = gen.fbm(x, y, 16 + 8 * l, 3, 4 + l);
                // Ledges where the noise is high; thin ones read as bridges and overhangs.
                int base = (int)std::lround((l == 0 ? 26 : 40) * v + (gen.fbm(x, y, 6, 2, 6 + l) - 0.5) * 10 * v);
                double from = l == 0 ? 0.46 : 0.58;
                // Noise of 0.7 on the lower layer gives 0.24 * 14, rounded to 3. A thickness of 0
                // puts ledge_hi below ledge_lo, a range that matches no elevation.
                int thick = n > from ? std::max(1, (int)std::lround((n - from) * 14 * v)) : 0;
                c.ledge_lo[l] = std::max(base, c.ground + 2);
                c.ledge_hi[l] = std::min(size_z - 1, c.ledge_lo[l] + thick - 1);
            }
        }
    }
    auto solid = [&](const Column& c, int e) {
        if(e <= c.ground && !(e >= c.cave_lo && e <= c.cave_hi))
            return true;
        for(int l = 0; l < 2; l++)
            if(e >= c.ledge_lo[l] && e <= c.ledge_hi[l])
                return true;
        return false;
    };
    return vxl_build(
        map, size_x, size_y, size_z,
        [&](int x, int y, uint64_t* words) {
            const Column& c = cols[(size_t)gen.idx(x, y)];
            for(int e = 0; e < size_z; e++)
                if(solid(c, e)) {
                    int z = size_z - 1 - e;
                    words[z >> 6] |= 1ull << (z & 63);
                }
        },
        [&](int x, int y, int z) {
            const Column& c = cols[(size_t)gen.idx(x, y)];
            int e = size_z - 1 - z;
            uint32_t h = hash3(gen.seed ^ 0xC0105u, x, y, z);
            if(e > c.ground)
                return jitter(blend(STONE, ROCK_DARK, (h >> 8) % 3 * 0.3), h, 3);
            if(e == c.ground)
                return jitter(GRASS, h, 4);
            return jitter(e > c.cave_hi ? DIRT : ROCK, h, 3);
        });
}

bool mapgen_overhang(VoxelMap& map, uint32_t seed, int size_x, int size_y, int size_z) {
    Generator gen;
    if(!generator_start(gen, map, seed + 0x0E7A16u, size_x, size_y, size_z))
        return vxl_create(map, size_x, size_y, size_z); // refuses and logs
    // Per column: terraced ground, and over a little more than half of the map one deck (a roof,
    // bridge or overhang) whose height and thickness stay level over wide patches. Colours come in
    // patches too, one per surface, so whole runs of columns repeat the same bytes.
    struct Column {
        int ground, deck_lo, deck_hi; // deck_hi < deck_lo: none
        uint32_t ground_color, wall_color, deck_color;
    };
    static constexpr uint32_t GROUNDS[] = {GRASS, GRASS_DARK, GRASS_DRY, SAND, PAVING};
    static constexpr uint32_t WALLS[] = {DIRT, ROCK, ROCK_DARK};
    static constexpr uint32_t DECKS[] = {STONE, PLANK, ROCK_DARK, BLUE_TEAM, GREEN_TEAM, TRUNK};
    // Stretches the noise about its middle, since averaged noise seldom nears 0 or 1. With 5
    // colours 0.5 gives index 2 and 0.8 gives 4, while 0.9 would give 5 and is clamped to 4.
    auto pick = [](double n, int count) { return std::clamp((int)(n * count * 1.6 - count * 0.3), 0, count - 1); };
    std::vector<Column> cols((size_t)size_x * size_y);
    const double v = gen.vscale;
    const int terrace = std::max(1, (int)std::lround(3 * v));
    for(int y = 0; y < size_y; y++) {
        for(int x = 0; x < size_x; x++) {
            Column& c = cols[(size_t)gen.idx(x, y)];
            double h = 4 + gen.fbm(x, y, 6, 4, 1) * 22;
            // Dividing before multiplying rounds down to a terrace step: with steps of 3, 17
            // becomes 15. The upper limit leaves five layers above the ground.
            c.ground = std::clamp((int)std::lround(h * v) / terrace * terrace, 1, size_z - 6);
            c.ground_color = GROUNDS[pick(gen.fbm(x, y, 10, 2, 2), 5)];
            c.wall_color = WALLS[pick(gen.fbm(x, y, 8, 2, 3), 3)];
            c.deck_color = DECKS[pick(gen.fbm(x, y, 12, 2, 4), 6)];
            // An empty range, so the solid test below fails for the deck at every elevation unless
            // one is set.
            c.deck_hi = -1;
            c.deck_lo = 0;
            if(gen.fbm(x, y, 14, 3, 5) > 0.48) {
                // Level over patches: heights and thicknesses are quantised noise.
                int above = 3 + (int)(gen.fbm(x, y, 5, 1, 6) * 4) * 3;
                // At full depth, noise of 0.6 for both gives above 9 and a thickness of 2, so
                // ground at 15 carries a deck at 24 and 25.
                int thick = 1 + (int)(gen.fbm(x, y, 9, 1, 7) * 3.2);
                c.deck_lo = c.ground + (int)std::lround(above * v);
                c.deck_hi = std::min(size_z - 1, c.deck_lo + thick - 1);
            }
        }
    }
    return vxl_build(
        map, size_x, size_y, size_z,
        [&](int x, int y, uint64_t* words) {
            const Column& c = cols[(size_t)gen.idx(x, y)];
            for(int e = 0; e < size_z; e++)
                if(e <= c.ground || (e >= c.deck_lo && e <= c.deck_hi)) {
                    int z = size_z - 1 - e;
                    words[z >> 6] |= 1ull << (z & 63);
                }
        },
        [&](int x, int y, int z) {
            const Column& c = cols[(size_t)gen.idx(x, y)];
            int e = size_z - 1 - z;
            // Solid cells above the ground belong to the deck, so no range test is needed.
            if(e > c.ground)
                return c.deck_color;
            return e == c.ground ? c.ground_color : c.wall_color;
        });
}
