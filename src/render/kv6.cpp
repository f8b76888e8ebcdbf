/*
 * Reads and writes kv6 voxel models and turns them into shaded quads or points. In memory the
 * third coordinate is a height that grows upward, while the file counts it downward, so parsing
 * and writing both flip it. Voxels are ordered by x, then y, then falling height; kv6_find
 * searches by that order, and greedy merging depends on kv6_find. Voxels with pure black colour
 * mark team-coloured parts and go to a separate output. Each colour word carries a normal index in
 * its top byte.
 */
#include "render/kv6.h"

#include "core/byte_cursor.h"
#include "core/file.h"
#include "core/log.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

// Starting RGB values for teams 0 and 1. render_world overwrites them once the server has named a
// team.
uint8_t kv6_team_colors[2][3] = {{44, 117, 255}, {62, 190, 52}};

namespace {

// Leaves a model that the builders turn into no geometry. The built, colorize and scale fields are
// not touched.
void kv6_make_empty(Kv6Model* model) {
    model->xsiz = model->ysiz = model->zsiz = 0;
    model->xpiv = model->ypiv = model->zpiv = 0;
    model->voxels.clear();
    model->voxels.shrink_to_fit();
    model->voxel_count = 0;
}

// Returns false so that a failed check in kv6_parse can log, empty the model and leave in one
// statement.
bool kv6_malformed(Kv6Model* model, const char* why) {
    log_error("Malformed kv6 data: %s", why);
    kv6_make_empty(model);
    return false;
}

// Low byte first: 0x34, 0x12 gives 0x1234. Yields 0 when fewer than two bytes are left.
uint16_t read_u16(ByteCursor& c) {
    const uint8_t* p = c.take(2);
    return p ? (uint16_t)(p[0] | p[1] << 8) : 0;
}

using NormalTable = std::array<std::array<float, 3>, 256>;

// Spreads 255 directions over the unit sphere along a spiral: equal steps in z, with a
// golden-ratio turn between neighbours. The table is built on the first call and shared
// afterwards.
const NormalTable& normal_table() {
    static const NormalTable table = [] {
        NormalTable t{};
        const double golden = (1.0 + std::sqrt(5.0)) / 2.0;
        const double turn = 2.0 * M_PI * (1.0 - 1.0 / golden);
        for(int i = 0; i < 255; i++) {
            // Steps through the middles of 255 equal slices: i = 0 gives -254/255, i = 127 gives 0
            // and i = 254 gives 254/255.
            double z = i * 2.0 / 255.0 + 1.0 / 255.0 - 1.0;
            double r = std::sqrt(std::max(0.0, 1.0 - z * z));
            double angle = i * turn;
            t[i] = {(float)(std::cos(angle) * r), (float)(std::sin(angle) * r), (float)z};
        }
        // The last entry is off the spiral and points straight along file z. kv6_normal_nearest
        // also falls back to it.
        t[255] = {0, 0, 1};
        return t;
    }();
    return table;
}

// 0.5 becomes 64, and 1.0 would become 128, which does not fit and is clamped to 127.
int8_t normal_byte(float v) {
    float f = std::trunc(v * 128.0f);
    return (int8_t)std::clamp(f, -128.0f, 127.0f);
}

// Sort key of the voxel order: x ascending, then y ascending, then height descending.
bool voxel_before(int ax, int ay, int az, int bx, int by, int bz) {
    if(ax != bx)
        return ax < bx;
    if(ay != by)
        return ay < by;
    // File z counts downward, so rising file z within a column is falling height.
    return az > bz;
}

} // namespace

// The geometry is replaced only after every check has passed; a failed check empties the model and
// returns false. built is reset either way, marking anything made from the old data as out of
// date.
bool kv6_parse(Kv6Model* model, const uint8_t* data, size_t size, float scale) {
    model->built = false;
    model->colorize = false;
    model->scale = scale;

    ByteCursor c(data, size);
    const uint8_t* magic = c.take(4);
    if(!magic || memcmp(magic, "Kvxl", 4) != 0) {
        log_error("Data not in kv6 format");
        kv6_make_empty(model);
        return false;
    }
    uint32_t xsiz = c.u32();
    uint32_t ysiz = c.u32();
    uint32_t zsiz = c.u32();
    float xpiv = c.f32();
    float ypiv = c.f32();
    float zpiv = c.f32();
    uint32_t numvoxs = c.u32();
    if(!c.ok())
        return kv6_malformed(model, "header cut short");
    // Coordinates are kept in 16 bits.
    if(xsiz > 0xFFFF || ysiz > 0xFFFF || zsiz > 0xFFFF)
        return kv6_malformed(model, "dimensions too large");
    // Dividing the remaining size avoids an overflowing product, and it bounds the allocation
    // below by the length of the data.
    if(numvoxs > c.remaining() / KV6_VOXEL_RECORD_SIZE)
        return kv6_malformed(model, "voxel count beyond the data");

    std::vector<Kv6Voxel> voxels(numvoxs);
    for(Kv6Voxel& v : voxels) {
        uint8_t blue = c.u8();
        uint8_t green = c.u8();
        uint8_t red = c.u8();
        // The fourth byte of a record is read past and not kept.
        c.u8();
        uint16_t file_z = read_u16(c);
        v.visfaces = c.u8();
        uint8_t normal = c.u8();
        // Checked before the flip, which would otherwise wrap below zero. With zsiz = 10, file z 0
        // becomes height 9 and 9 becomes 0.
        if(file_z >= zsiz)
            return kv6_malformed(model, "voxel outside the model");
        v.z = (uint16_t)(zsiz - file_z - 1);
        // Packed as normal, red, green, blue from the top byte down: red 0x11, green 0x22, blue
        // 0x33 and normal 5 give 0x05112233.
        v.color = blue | green << 8 | red << 16 | (uint32_t)normal << 24;
    }
    if((uint64_t)xsiz * 4 > c.remaining())
        return kv6_malformed(model, "x column lengths cut short");
    // The lengths per x are skipped because the column lengths read next already carry the same
    // information.
    c.skip((size_t)xsiz * 4);
    // Widened to 64 bits because two 16-bit sizes times 2 can exceed 32 bits.
    if((uint64_t)xsiz * ysiz * 2 > c.remaining())
        return kv6_malformed(model, "column lengths cut short");

    // Voxel records carry no x or y. Columns follow in x, then y order, and each claims its next n
    // records; next is the first record not yet claimed.
    uint32_t next = 0;
    for(uint32_t x = 0; x < xsiz; x++) {
        for(uint32_t y = 0; y < ysiz; y++) {
            uint32_t n = read_u16(c);
            // next never passes numvoxs, so the subtraction cannot wrap, and the loop below stays
            // inside the vector.
            if(n > numvoxs - next)
                return kv6_malformed(model, "column lengths exceed the voxel count");
            for(uint32_t i = 0; i < n; i++) {
                voxels[next + i].x = (uint16_t)x;
                voxels[next + i].y = (uint16_t)y;
            }
            next += n;
        }
    }
    // A voxel that no column claims has no place in the model.
    if(next != numvoxs)
        return kv6_malformed(model, "column lengths fall short of the voxel count");

    model->xsiz = (uint16_t)xsiz;
    model->ysiz = (uint16_t)ysiz;
    model->zsiz = (uint16_t)zsiz;
    model->xpiv = xpiv;
    model->ypiv = ypiv;
    // The pivot is flipped like the voxels, but as a position and not a cell index, so there is no
    // - 1: with zsiz = 10, a file pivot of 3 becomes 7.
    model->zpiv = (float)zsiz - zpiv;
    model->voxels = std::move(voxels);
    model->voxel_count = numvoxs;
    return true;
}

// Reports no result to the caller. After a failure the log has the reason and then the path, and
// the model is empty.
void kv6_load(Kv6Model* model, const char* path, float scale) {
    FileBuffer file = file_load(path);
    if(!kv6_parse(model, file.data(), file.size(), scale))
        log_error("Model '%s' is left empty", path);
}

// Measures the longest side after scaling, so 64 voxels at scale 0.1 count as 6.4; a size equal to
// the limit passes. On failure just the count is zeroed. The voxels stay in memory, but searching,
// building and writing take the smaller of the two and so see none.
bool kv6_check_size(Kv6Model* model, float limit) {
    int largest = std::max({(int)model->xsiz, (int)model->ysiz, (int)model->zsiz});
    if(largest * model->scale > limit) {
        log_error("Model dimensions too large");
        model->voxel_count = 0;
        return false;
    }
    return true;
}

// Gives the direction in file axes, with z down. The mask wraps any index into the table.
void kv6_normal(int index, float out[3]) {
    const auto& n = normal_table()[index & 255];
    out[0] = n[0];
    out[1] = n[1];
    out[2] = n[2];
}

// Same lookup in drawing axes (x, height, y). File z points down, hence the minus sign: entry 255,
// which is (0, 0, 1), comes out as (0, -128, 0).
void kv6_normal_model(int index, int8_t out[3]) {
    const auto& n = normal_table()[index & 255];
    out[0] = normal_byte(n[0]);
    out[1] = normal_byte(-n[2]);
    out[2] = normal_byte(n[1]);
}

int kv6_normal_nearest(float x, float y, float z) {
    float length = std::sqrt(x * x + y * y + z * z);
    // Written as a negation so that NaN input takes this exit as well as a zero vector.
    if(!(length > 0))
        return 255;
    int best = 255;
    float best_dot = -2;
    const NormalTable& t = normal_table();
    for(int i = 0; i < 256; i++) {
        // Dividing by the length keeps the result near -1 to 1, so the starting value of -2 loses
        // to the first entry. On a tie the lower index stays.
        float d = (t[i][0] * x + t[i][1] * y + t[i][2] * z) / length;
        if(d > best_dot) {
            best_dot = d;
            best = i;
        }
    }
    return best;
}

// Binary search, valid only while the voxels are in the order of voxel_before. Coordinates outside
// the model, negative ones included, match nothing and give null.
const Kv6Voxel* kv6_find(const Kv6Model& model, int x, int y, int z) {
    size_t low = 0, high = std::min<size_t>(model.voxel_count, model.voxels.size());
    while(low < high) {
        size_t mid = low + (high - low) / 2;
        const Kv6Voxel& v = model.voxels[mid];
        if(v.x == x && v.y == y && v.z == z)
            return &v;
        if(voxel_before(v.x, v.y, v.z, x, y, z))
            low = mid + 1;
        else
            high = mid;
    }
    return nullptr;
}

void kv6_team_color(int team, float out[3]) {
    if(team == 0 || team == 1) {
        // Scaled to 0 to 1 and dimmed by a quarter: a channel of 255 gives 0.75. Any other team
        // number gives black.
        for(int i = 0; i < 3; i++)
            out[i] = kv6_team_colors[team][i] / 255.0f * 0.75f;
    } else {
        out[0] = out[1] = out[2] = 0;
    }
}

namespace {

// One face direction: its bit in visfaces, its fixed brightness, and the two axes along which
// equal faces are joined. For the top face, 3 outer and 2 inner steps cover 3 voxels in x and 2 in
// y.
struct FaceRule {
    int bit;
    float shade;
    // Steps of the outer and inner merge axes in (x, y, height).
    int outer[3];
    int inner[3];
};

// In the build order of the faces.
constexpr FaceRule FACE_RULES[6] = {
    {KV6_FACE_TOP, 1.0f, {1, 0, 0}, {0, 1, 0}},     {KV6_FACE_BOTTOM, 0.6f, {1, 0, 0}, {0, 1, 0}},
    {KV6_FACE_NEG_Y, 0.95f, {1, 0, 0}, {0, 0, -1}}, {KV6_FACE_POS_Y, 0.9f, {1, 0, 0}, {0, 0, -1}},
    {KV6_FACE_NEG_X, 0.85f, {0, 0, -1}, {0, 1, 0}}, {KV6_FACE_POS_X, 0.8f, {0, 0, -1}, {0, 1, 0}},
};

// How many steps from `start` stay inside [0, size) along `step`.
int steps_inside(int start, int step, int size) {
    // With start 3 and size 10, stepping up leaves 7 cells (3 to 9) and stepping down leaves 4 (3
    // to 0).
    if(step > 0)
        return size - start;
    if(step < 0)
        return start + 1;
    // An axis that does not move sets no limit; the large value loses every min in merge.
    return 1 << 30;
}

// State for one greedy build. There is one mark byte per voxel and one bit per face, so the six
// directions do not disturb each other. The model is held by reference and must stay unchanged
// meanwhile.
struct CubeBuilder {
    const Kv6Model& model;
    std::vector<uint8_t> marks; // face bits already covered by a merged quad

    // The pointer must come from this model's vector, as those from kv6_find do.
    int index_of(const Kv6Voxel* v) const { return (int)(v - model.voxels.data()); }

    // Grows the rectangle of same-coloured faces from voxel s; returns the outer and inner extents.
    void merge(int s, const FaceRule& rule, int* a_out, int* b_out) {
        const Kv6Voxel& start = model.voxels[s];
        int sx = start.x, sy = start.y, sz = start.z;
        uint32_t rgb = start.color & 0xFFFFFF;
        int size[3] = {model.xsiz, model.ysiz, model.zsiz};
        int pos[3] = {sx, sy, sz};
        int outer_max = 1 << 30, inner_max = 1 << 30;
        for(int i = 0; i < 3; i++) {
            outer_max = std::min(outer_max, steps_inside(pos[i], rule.outer[i], size[i]));
            inner_max = std::min(inner_max, steps_inside(pos[i], rule.inner[i], size[i]));
        }
        // b stays at -1 until the first row has set the width. If no row falls short, the
        // rectangle runs to the model's edge and a keeps outer_max.
        int a = outer_max, b = -1;
        std::vector<int> row;
        for(int r = 0; r < outer_max; r++) {
            // The first row grows as far as it can; later rows have to reach exactly that width.
            int limit = b < 0 ? inner_max : b;
            row.clear();
            int k = 0;
            for(; k < limit; k++) {
                int x = sx + r * rule.outer[0] + k * rule.inner[0];
                int y = sy + r * rule.outer[1] + k * rule.inner[1];
                int z = sz + r * rule.outer[2] + k * rule.inner[2];
                const Kv6Voxel* v = kv6_find(model, x, y, z);
                // A row ends at a gap, a hidden face or another colour. The mask leaves out the
                // normal byte, so voxels with different normals can still share a quad.
                if(!v || !(v->visfaces & rule.bit) || (v->color & 0xFFFFFF) != rgb)
                    break;
                int vi = index_of(v);
                if(marks[vi] & rule.bit)
                    break;
                // Marked while scanning, before it is known whether the row is long enough, so row
                // remembers what to undo.
                marks[vi] |= rule.bit;
                row.push_back(vi);
            }
            if(b < 0) {
                b = k;
            } else if(k < b) {
                // A short row is handed back for later quads. Rows of 4, 4 and 2 matching faces
                // give a = 2 and b = 4, and the two marks of the third row are cleared.
                for(int vi : row)
                    marks[vi] &= ~rule.bit;
                a = r;
                break;
            }
        }
        *a_out = a;
        *b_out = b;
    }
};

// Positions are whole voxel corners without pivot or scale, unlike those of kv6_build_points,
// which have both applied.
void push_vertex(Kv6Vertices* out, int x, int y, int z, const uint8_t rgb[3], const int8_t n[3]) {
    out->positions.insert(out->positions.end(), {(int16_t)x, (int16_t)y, (int16_t)z});
    out->colors.insert(out->colors.end(), {rgb[0], rgb[1], rgb[2], 255});
    out->normals.insert(out->normals.end(), {n[0], n[1], n[2]});
}

// a counts voxels along the rule's outer axis and b along its inner one, so the branches must
// agree with FACE_RULES. (x, y, z) is the voxel the merge started from.
void emit_face(Kv6Vertices* out, int bit, int x, int y, int z, int a, int b, const uint8_t c[3], const int8_t n[3]) {
    // Model coordinates: (x, height, y); corners counter-clockwise seen from outside.
    int q[4][3];
    switch(bit) {
    case KV6_FACE_TOP:
        // The top lies one above the voxel's own height. Voxel (2, 3) at height 5 with a = 2 and b
        // = 1 gives (2, 6, 3), (2, 6, 4), (4, 6, 4), (4, 6, 3).
        q[0][0] = x, q[0][1] = z + 1, q[0][2] = y;
        q[1][0] = x, q[1][1] = z + 1, q[1][2] = y + b;
        q[2][0] = x + a, q[2][1] = z + 1, q[2][2] = y + b;
        q[3][0] = x + a, q[3][1] = z + 1, q[3][2] = y;
        break;
    case KV6_FACE_BOTTOM:
        q[0][0] = x, q[0][1] = z, q[0][2] = y;
        q[1][0] = x + a, q[1][1] = z, q[1][2] = y;
        q[2][0] = x + a, q[2][1] = z, q[2][2] = y + b;
        q[3][0] = x, q[3][1] = z, q[3][2] = y + b;
        break;
    case KV6_FACE_NEG_Y:
        // Side faces merge downward, so the start voxel is the highest one: height 5 with b = 3
        // spans 3 to 6.
        q[0][0] = x, q[0][1] = z + 1 - b, q[0][2] = y;
        q[1][0] = x, q[1][1] = z + 1, q[1][2] = y;
        q[2][0] = x + a, q[2][1] = z + 1, q[2][2] = y;
        q[3][0] = x + a, q[3][1] = z + 1 - b, q[3][2] = y;
        break;
    case KV6_FACE_POS_Y:
        q[0][0] = x, q[0][1] = z + 1 - b, q[0][2] = y + 1;
        q[1][0] = x + a, q[1][1] = z + 1 - b, q[1][2] = y + 1;
        q[2][0] = x + a, q[2][1] = z + 1, q[2][2] = y + 1;
        q[3][0] = x, q[3][1] = z + 1, q[3][2] = y + 1;
        break;
    case KV6_FACE_NEG_X:
        // On the x sides the outer axis is the height, so a reaches down and b runs along y.
        q[0][0] = x, q[0][1] = z + 1 - a, q[0][2] = y;
        q[1][0] = x, q[1][1] = z + 1 - a, q[1][2] = y + b;
        q[2][0] = x, q[2][1] = z + 1, q[2][2] = y + b;
        q[3][0] = x, q[3][1] = z + 1, q[3][2] = y;
        break;
    default: // KV6_FACE_POS_X
        q[0][0] = x + 1, q[0][1] = z + 1 - a, q[0][2] = y;
        q[1][0] = x + 1, q[1][1] = z + 1, q[1][2] = y;
        q[2][0] = x + 1, q[2][1] = z + 1, q[2][2] = y + b;
        q[3][0] = x + 1, q[3][1] = z + 1 - a, q[3][2] = y + b;
        break;
    }
    for(auto& corner : q)
        push_vertex(out, corner[0], corner[1], corner[2], c, n);
}

} // namespace

// Replaces both outputs. Each visible face becomes one quad of four vertices, or with greedy set,
// joins its equal neighbours in a larger one. Greedy mode needs sorted voxels without duplicates,
// because merge looks up even its own start voxel through kv6_find.
void kv6_build_cubes(const Kv6Model& model, bool greedy, Kv6Vertices* ordinary, Kv6Vertices* team) {
    *ordinary = {};
    *team = {};
    uint32_t count = std::min<size_t>(model.voxel_count, model.voxels.size());
    CubeBuilder builder{model, std::vector<uint8_t>(count, 0)};
    for(uint32_t i = 0; i < count; i++) {
        const Kv6Voxel& v = model.voxels[i];
        uint8_t red = (uint8_t)(v.color >> 16), green = (uint8_t)(v.color >> 8), blue = (uint8_t)v.color;
        bool is_team = red == 0 && green == 0 && blue == 0;
        uint8_t c[3] = {red, green, blue};
        // Such voxels are stored white, so that their vertex colours hold nothing but the face
        // shading.
        if(is_team || model.colorize)
            c[0] = c[1] = c[2] = 255;
        int8_t n[3];
        kv6_normal_model((int)(v.color >> 24), n);
        Kv6Vertices* out = is_team ? team : ordinary;
        for(const FaceRule& rule : FACE_RULES) {
            if(!(v.visfaces & rule.bit))
                continue;
            int a = 1, b = 1;
            if(greedy) {
                if(builder.marks[i] & rule.bit)
                    continue; // inside an earlier merged quad
                // The whole quad takes the normal of voxel i, the first one reached in voxel
                // order.
                builder.merge((int)i, rule, &a, &b);
            }
            uint8_t shaded[3];
            for(int k = 0; k < 3; k++)
                shaded[k] = (uint8_t)(c[k] * rule.shade);
            emit_face(out, rule.bit, v.x, v.y, v.z, a, b, shaded, n);
        }
    }
}

// Makes one point per stored voxel, without face shading. Team voxels go to their own output but
// keep black here, and colorize has no effect.
void kv6_build_points(const Kv6Model& model, Kv6Points* ordinary, Kv6Points* team) {
    *ordinary = {};
    *team = {};
    uint32_t count = std::min<size_t>(model.voxel_count, model.voxels.size());
    for(uint32_t i = 0; i < count; i++) {
        const Kv6Voxel& v = model.voxels[i];
        uint8_t red = (uint8_t)(v.color >> 16), green = (uint8_t)(v.color >> 8), blue = (uint8_t)v.color;
        bool is_team = red == 0 && green == 0 && blue == 0;
        Kv6Points* out = is_team ? team : ordinary;
        // The half step moves the point to the voxel's centre: x = 4 with pivot 2 and scale 0.1
        // gives 0.25.
        out->positions.insert(out->positions.end(), {(v.x - model.xpiv + 0.5f) * model.scale,
                                                     (v.z - model.zpiv + 0.5f) * model.scale,
                                                     (v.y - model.ypiv + 0.5f) * model.scale});
        out->colors.insert(out->colors.end(), {red, green, blue, 255});
        int8_t n[3];
        kv6_normal_model((int)(v.color >> 24), n);
        out->normals.insert(out->normals.end(), {n[0], n[1], n[2]});
    }
}

// Writes the layout that kv6_parse reads: header, voxel records, lengths per x, then lengths per
// column.
std::vector<uint8_t> kv6_write(const Kv6Model& model) {
    uint32_t count = std::min<size_t>(model.voxel_count, model.voxels.size());
    std::vector<Kv6Voxel> voxels(model.voxels.begin(), model.voxels.begin() + count);
    // Records carry no x or y, so a reader places them purely by their order. Sorting a copy makes
    // that order right and leaves the model as it was.
    std::stable_sort(voxels.begin(), voxels.end(), [](const Kv6Voxel& a, const Kv6Voxel& b) {
        return voxel_before(a.x, a.y, a.z, b.x, b.y, b.z);
    });

    ByteWriter w;
    w.raw("Kvxl", 4);
    w.u32(model.xsiz);
    w.u32(model.ysiz);
    w.u32(model.zsiz);
    w.f32(model.xpiv);
    w.f32(model.ypiv);
    // Undoes the flip made while parsing: with zsiz = 10, a pivot of 7 is written as 3.
    w.f32((float)model.zsiz - model.zpiv);
    w.u32(count);
    std::vector<uint32_t> x_lengths(model.xsiz, 0);
    std::vector<uint16_t> column_lengths((size_t)model.xsiz * model.ysiz, 0);
    for(const Kv6Voxel& v : voxels) {
        // Blue comes first, then green and red, the reverse of how the colour word reads from the
        // top.
        w.u8((uint8_t)v.color);
        w.u8((uint8_t)(v.color >> 8));
        w.u8((uint8_t)(v.color >> 16));
        w.u8(128);
        uint16_t file_z = (uint16_t)(model.zsiz - v.z - 1);
        w.u8((uint8_t)file_z);
        w.u8((uint8_t)(file_z >> 8));
        w.u8(v.visfaces);
        w.u8((uint8_t)(v.color >> 24));
        if(v.x < model.xsiz && v.y < model.ysiz) {
            x_lengths[v.x]++;
            // Indexed with y running fastest, the order in which kv6_parse walks the columns.
            column_lengths[(size_t)v.x * model.ysiz + v.y]++;
        }
    }
    for(uint32_t n : x_lengths)
        w.u32(n);
    for(uint16_t n : column_lengths) {
        w.u8((uint8_t)n);
        w.u8((uint8_t)(n >> 8));
    }
    // bytes is a member of a local object, so without the explicit move the return would copy it.
    return std::move(w.bytes);
}

// Negative sizes become 0 and give a grid without cells. A cell value of 0 means empty.
Kv6Grid kv6_grid_create(int xsiz, int ysiz, int zsiz) {
    Kv6Grid g;
    g.xsiz = std::max(0, xsiz);
    g.ysiz = std::max(0, ysiz);
    g.zsiz = std::max(0, zsiz);
    g.cells.assign((size_t)g.xsiz * g.ysiz * g.zsiz, 0);
    return g;
}

// Keeps just the voxels with at least one open side. The pivot is taken as given, with zpiv as a
// height, so it is not flipped as in kv6_parse.
Kv6Model kv6_from_grid(const Kv6Grid& grid, float xpiv, float ypiv, float zpiv, float scale) {
    Kv6Model m;
    m.xsiz = (uint16_t)grid.xsiz;
    m.ysiz = (uint16_t)grid.ysiz;
    m.zsiz = (uint16_t)grid.zsiz;
    m.xpiv = xpiv;
    m.ypiv = ypiv;
    m.zpiv = zpiv;
    m.scale = scale;
    for(int x = 0; x < grid.xsiz; x++) {
        for(int y = 0; y < grid.ysiz; y++) {
            // Running from the top down produces the order that kv6_find expects, so no sort is
            // needed.
            for(int h = grid.zsiz - 1; h >= 0; h--) {
                uint32_t cell = grid.at(x, y, h);
                // The whole word is tested, so a black voxel needs a nonzero top byte to count as
                // filled; it then becomes a team voxel.
                if(!cell)
                    continue;
                uint8_t vis = 0;
                vis |= grid.at(x - 1, y, h) ? 0 : KV6_FACE_NEG_X;
                vis |= grid.at(x + 1, y, h) ? 0 : KV6_FACE_POS_X;
                vis |= grid.at(x, y - 1, h) ? 0 : KV6_FACE_NEG_Y;
                vis |= grid.at(x, y + 1, h) ? 0 : KV6_FACE_POS_Y;
                vis |= grid.at(x, y, h + 1) ? 0 : KV6_FACE_TOP;
                vis |= grid.at(x, y, h - 1) ? 0 : KV6_FACE_BOTTOM;
                // Fully enclosed voxels are left out, so kv6_find returns null for them just as it
                // does for empty space.
                if(!vis)
                    continue;
                // The normal points into the empty space around the voxel.
                float n[3] = {0, 0, 0};
                // Sums the offsets to all empty cells in the 5 x 5 x 5 block around the voxel. On
                // a wide flat top, the 25 empty cells at each of heights 1 and 2 add up to (0, 0,
                // 75), straight up.
                for(int dx = -2; dx <= 2; dx++)
                    for(int dy = -2; dy <= 2; dy++)
                        for(int dh = -2; dh <= 2; dh++)
                            if(!grid.at(x + dx, y + dy, h + dh)) {
                                n[0] += (float)dx;
                                n[1] += (float)dy;
                                n[2] += (float)dh;
                            }
                // The offsets cancel when the empty space is symmetric, so the open faces decide
                // instead. For a lone voxel they cancel too, and kv6_normal_nearest returns 255.
                if(n[0] == 0 && n[1] == 0 && n[2] == 0) {
                    n[0] = (float)(!!(vis & KV6_FACE_POS_X) - !!(vis & KV6_FACE_NEG_X));
                    n[1] = (float)(!!(vis & KV6_FACE_POS_Y) - !!(vis & KV6_FACE_NEG_Y));
                    n[2] = (float)(!!(vis & KV6_FACE_TOP) - !!(vis & KV6_FACE_BOTTOM));
                }
                int normal = kv6_normal_nearest(n[0], n[1], -n[2]); // file z points down
                Kv6Voxel v;
                v.x = (uint16_t)x;
                v.y = (uint16_t)y;
                v.z = (uint16_t)h;
                v.visfaces = vis;
                // The normal index replaces whatever the cell had in its top byte.
                v.color = (cell & 0xFFFFFF) | (uint32_t)normal << 24;
                m.voxels.push_back(v);
            }
        }
    }
    m.voxel_count = (uint32_t)m.voxels.size();
    return m;
}
