// The KV6 reader against hand-made files, the greedy face merge, the writer and the generated art.
#include "core/byte_cursor.h"
#include "core/config.h"
#include "core/file.h"
#include "core/log.h"
#include "render/kv6.h"
#include "render/model.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Feeds KV6 byte images, built in memory or read from the run directory, to the parser and checks
// the resulting model, or that a refusal leaves it empty. Voxel models built from small grids
// drive the mesh and point builders, whose quads are summed by direction and compared with the
// visible-face bits. The art on disk goes the whole way: parse, write, parse again, then mesh.
// Several cases change process-wide state, such as the team colours, the working directory or the
// save hook, and put it back or clear it before they end, because the other cases run in the same
// process.
struct FileVoxel {
    uint8_t b, g, r;
    uint16_t z; // from the top
    uint8_t vis, normal;
};

// A KV6 image as a file holds it; column lengths are given per (x, y), x-major.
std::vector<uint8_t> kv6_image(uint32_t xs, uint32_t ys, uint32_t zs, float xp, float yp, float zp,
                               const std::vector<FileVoxel>& voxels, const std::vector<uint16_t>& columns,
                               uint32_t numvoxs_override = 0xFFFFFFFEu) {
    // The image is a 32-byte header, 8 bytes per voxel, 4 bytes per x and 2 bytes per column
    // given, all little-endian. The default count 0xFFFFFFFE means "use the real number of
    // voxels"; it must differ from the false counts the refusal cases pass, among them 0xFFFFFFFF.
    // Columns are written as given, so a short list produces a table that ends too early.
    ByteWriter w;
    w.raw("Kvxl", 4);
    w.u32(xs), w.u32(ys), w.u32(zs);
    w.f32(xp), w.f32(yp), w.f32(zp);
    w.u32(numvoxs_override == 0xFFFFFFFEu ? (uint32_t)voxels.size() : numvoxs_override);
    for(const FileVoxel& v : voxels) {
        // The fourth byte is a constant that the parsed colour does not keep: the top byte of a
        // model colour comes from the normal index instead.
        w.u8(v.b), w.u8(v.g), w.u8(v.r), w.u8(128);
        w.u8((uint8_t)v.z), w.u8((uint8_t)(v.z >> 8));
        w.u8(v.vis), w.u8(v.normal);
    }
    for(uint32_t x = 0; x < xs; x++)
        w.u32(0); // the x lengths are not read
    for(uint16_t n : columns)
        w.u8((uint8_t)n), w.u8((uint8_t)(n >> 8));
    // A member of a local is not moved implicitly on return, so without the explicit move the
    // whole buffer would be copied.
    return std::move(w.bytes);
}

// 2 x 2 columns, 4 high: column (0,0) has two voxels, (0,1) none, (1,0) one, (1,1) one.
std::vector<uint8_t> small_image() {
    // The column lengths add up to 2 + 0 + 1 + 1 = 4, the number of voxels, and the image is 32 +
    // 32 + 8 + 8 = 80 bytes. The last voxel is black with normal 255 and all six face bits set, so
    // its colour is nonzero only in the top byte.
    return kv6_image(2, 2, 4, 1.5f, 0.25f, 3.0f,
                     {{10, 20, 30, 0, 16, 7}, {11, 21, 31, 3, 32, 8}, {12, 22, 32, 1, 1, 9}, {0, 0, 0, 2, 63, 255}},
                     {2, 0, 1, 1});
}

bool is_empty(const Kv6Model& m) {
    return m.voxel_count == 0 && m.voxels.empty() && m.xsiz == 0 && m.ysiz == 0 && m.zsiz == 0;
}

// Sum of the areas of the quads of one orientation, by the outward normal of their winding.
// Keys: 0 +y (top), 1 -y, 2 -z, 3 +z, 4 -x, 5 +x in model axes; -1 for a degenerate quad.
std::map<int, long> quad_areas(const Kv6Vertices& v) {
    // A direction without quads gets no key at all, so the result can be compared directly with
    // the map from visible_faces, which also leaves such directions out.
    std::map<int, long> areas;
    for(int q = 0; q < v.quad_count(); q++) {
        // Four corners of three coordinates make 12 numbers per quad.
        const int16_t* p = &v.positions[(size_t)q * 12];
        int e1[3], e2[3];
        // Two consecutive edges, corner 0 to 1 and corner 1 to 2. For a rectangle they are
        // perpendicular, so the length of their cross product is the area: edges of 4 and 1 give
        // 4.
        for(int i = 0; i < 3; i++)
            e1[i] = p[3 + i] - p[i], e2[i] = p[6 + i] - p[3 + i];
        // The sign of the one nonzero component tells the winding, so a quad wound the wrong way
        // is counted under the opposite direction and does not go unnoticed.
        long n[3] = {(long)e1[1] * e2[2] - (long)e1[2] * e2[1], (long)e1[2] * e2[0] - (long)e1[0] * e2[2],
                     (long)e1[0] * e2[1] - (long)e1[1] * e2[0]};
        int key = -1;
        long area = 0;
        if(n[0] == 0 && n[2] == 0 && n[1] != 0)
            key = n[1] > 0 ? 0 : 1, area = std::labs(n[1]);
        else if(n[0] == 0 && n[1] == 0 && n[2] != 0)
            key = n[2] < 0 ? 2 : 3, area = std::labs(n[2]);
        else if(n[1] == 0 && n[2] == 0 && n[0] != 0)
            key = n[0] < 0 ? 4 : 5, area = std::labs(n[0]);
        // A quad that matches no axis still creates key -1, with area 0. The map then has a key
        // that visible_faces cannot have, and comparing the two maps fails.
        areas[key] += area;
    }
    return areas;
}

// The same keys counted from the voxels' visible-face bits.
std::map<int, long> visible_faces(const Kv6Model& m, bool team) {
    // The order has to match the keys of quad_areas. Model y becomes mesh z, so the two y bits
    // stand at keys 2 and 3, and top and bottom come first.
    const int bits[6] = {KV6_FACE_TOP, KV6_FACE_BOTTOM, KV6_FACE_NEG_Y, KV6_FACE_POS_Y, KV6_FACE_NEG_X, KV6_FACE_POS_X};
    std::map<int, long> count;
    for(uint32_t i = 0; i < m.voxel_count; i++) {
        const Kv6Voxel& v = m.voxels[i];
        // Only the low 24 bits decide whether a voxel is in team colour. The normal index in the
        // top byte must be masked off, or a black voxel with a nonzero normal would count as
        // ordinary.
        if(((v.color & 0xFFFFFF) == 0) != team)
            continue;
        for(int k = 0; k < 6; k++)
            if(v.visfaces & bits[k])
                count[k]++;
    }
    return count;
}

std::vector<uint8_t> read_file(const std::string& path) {
    // An unreadable file gives an empty vector, which the callers then reject with a failed
    // requirement. The bytes are copied because the file buffer ends with this function.
    std::optional<FileBuffer> f = file_try_load(path.c_str());
    if(!f)
        return {};
    return std::vector<uint8_t>(f->data(), f->data() + f->size());
}

// Just the number of names is used, compared with MODEL_FILE_COUNT, so adding a model to the table
// means adding a name here too.
const char* const GENERATED[] = {"playerdead", "playerhead", "playertorso", "playertorsoc", "playerarms",
                                 "playerleg", "playerlegc", "intel", "cp", "semi", "smg", "shotgun", "spade",
                                 "block", "grenade", "semitracer", "smgtracer", "shotguntracer", "semicasing",
                                 "smgcasing", "shotguncasing"};

} // namespace

TEST_CASE("columns give voxels their x and y, heights count up from the bottom, pivots are stored") {
    std::vector<uint8_t> bytes = small_image();
    Kv6Model m;
    REQUIRE(kv6_parse(&m, bytes.data(), bytes.size(), 0.5f));
    CHECK(m.xsiz == 2);
    CHECK(m.ysiz == 2);
    CHECK(m.zsiz == 4);
    CHECK(m.xpiv == 1.5f);
    CHECK(m.ypiv == 0.25f);
    CHECK(m.zpiv == 1.0f); // zsiz - file zpiv: measured up from the bottom
    CHECK(m.scale == 0.5f);
    CHECK(!m.built);
    CHECK(!m.colorize);
    REQUIRE(m.voxel_count == 4);
    // Heights are zsiz - 1 - file z: with zsiz 4, file z 0, 3, 1 and 2 become 3, 0, 2 and 1.
    // Colours hold blue in the low byte, then green, red and the normal index.
    struct Want {
        int x, y, z, vis;
        uint32_t color;
    } want[] = {{0, 0, 3, 16, 10 | 20 << 8 | 30 << 16 | 7u << 24},
                {0, 0, 0, 32, 11 | 21 << 8 | 31 << 16 | 8u << 24},
                {1, 0, 2, 1, 12 | 22 << 8 | 32 << 16 | 9u << 24},
                {1, 1, 1, 63, 255u << 24}};
    for(int i = 0; i < 4; i++) {
        CAPTURE(i);
        CHECK(m.voxels[i].x == want[i].x);
        CHECK(m.voxels[i].y == want[i].y);
        CHECK(m.voxels[i].z == want[i].z);
        CHECK(m.voxels[i].visfaces == want[i].vis);
        CHECK(m.voxels[i].color == want[i].color);
    }
    // The voxel order is what the lookup searches.
    CHECK(kv6_find(m, 1, 0, 2) == &m.voxels[2]);
    // Within a column the file runs downward, so the voxel at height 0 comes after the one at
    // height 3. The lookup has to cope with descending heights, with the empty column (0, 1) and
    // with a negative coordinate.
    CHECK(kv6_find(m, 0, 0, 0) == &m.voxels[1]);
    CHECK(kv6_find(m, 0, 1, 0) == nullptr);
    CHECK(kv6_find(m, -1, 0, 0) == nullptr);

    // Bytes after the column lengths (a palette) are ignored.
    bytes.insert(bytes.end(), 768, 0xAB);
    Kv6Model with_palette;
    CHECK(kv6_parse(&with_palette, bytes.data(), bytes.size(), 0.5f));
    CHECK(with_palette.voxel_count == 4);
}

TEST_CASE("a wrong magic logs the format error and leaves an empty model") {
    std::vector<uint8_t> bytes = small_image();
    bytes[0] = 'k';
    Kv6Model m;
    // Leftovers are put in first, so the model is empty afterwards only if the failing parse
    // clears it.
    m.voxels.resize(3);
    m.voxel_count = 3;
    m.xsiz = 9;
    LogCapture log;
    CHECK(!kv6_parse(&m, bytes.data(), bytes.size(), 0.1f));
    CHECK(log.contains("ERROR"));
    CHECK(log.contains("Data not in kv6 format"));
    CHECK(is_empty(m));
    Kv6Model none;
    CHECK(!kv6_parse(&none, nullptr, 0, 0.1f));
    CHECK(is_empty(none));
}

// The image carries no palette, so each of its 80 bytes is needed. Cuts run from 0 bytes to 79,
// where just half of the last column length is missing.
TEST_CASE("every truncation of a sound file is refused") {
    std::vector<uint8_t> bytes = small_image();
    for(size_t n = 0; n < bytes.size(); n++) {
        CAPTURE(n);
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + (long)n); // exact size: ASan sees overreads
        Kv6Model m;
        LogCapture log;
        CHECK(!kv6_parse(&m, cut.data(), cut.size(), 0.1f));
        CHECK(is_empty(m));
        CHECK(log.contains("ERROR"));
    }
}

TEST_CASE("sizes and counts that the bytes cannot hold are refused") {
    std::vector<FileVoxel> one = {{1, 2, 3, 0, 16, 0}};
    // Each image breaks one rule. A count of 0x20000000 times 8 bytes is 2^32, which wraps to 0 in
    // 32 bits, and a width of 0x10001 would become 1 if cut to 16 bits. File z 4 in a model 4 high
    // would land at height -1. Column lengths {0, 1} claim one voxel of two.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"column lengths over the voxel count", kv6_image(2, 1, 4, 0, 0, 0, {one[0], one[0]}, {2, 1})},
        {"one column longer than all voxels", kv6_image(1, 1, 4, 0, 0, 0, one, {2})},
        {"a voxel count whose size overflows", kv6_image(1, 1, 4, 0, 0, 0, one, {1}, 0xFFFFFFFFu)},
        {"a voxel count beyond the data", kv6_image(1, 1, 4, 0, 0, 0, one, {1}, 0x20000000u)},
        {"a column table beyond the data", kv6_image(0x8000, 0x8000, 4, 0, 0, 0, one, {1})},
        {"a width beyond 16 bits", kv6_image(0x10001, 1, 4, 0, 0, 0, one, {1})},
        {"a voxel below the model's floor", kv6_image(1, 1, 4, 0, 0, 0, {{1, 2, 3, 4, 16, 0}}, {1})},
        {"a voxel that no column claims", kv6_image(2, 1, 4, 0, 0, 0, {one[0], one[0]}, {0, 1})},
        {"voxels in a model without columns", kv6_image(0, 0, 4, 0, 0, 0, one, {})},
    };
    for(const Case& c : cases) {
        CAPTURE(c.what);
        Kv6Model m;
        LogCapture log;
        CHECK(!kv6_parse(&m, c.bytes.data(), c.bytes.size(), 0.1f));
        CHECK(is_empty(m));
        CHECK(log.contains("ERROR"));
    }
}

TEST_CASE("the size check empties a model larger than its limit") {
    // A side exactly at the limit is accepted: 45 voxels at 0.05 make 2.25, while 46 make 2.3 and
    // are refused. 13 voxels at 0.1 make 1.3, over 1.2, which shows that the height is measured as
    // well as the width.
    struct Case {
        int xs, ys, zs;
        float scale, limit;
        bool fits;
    } cases[] = {{7, 3, 2, 0.05f, 2.25f, true},  {46, 3, 2, 0.05f, 2.25f, false}, {3, 45, 2, 0.05f, 2.25f, true},
                 {2, 2, 13, 0.1f, 1.2f, false},  {6, 6, 6, 0.1f, 1.2f, true}};
    for(const Case& c : cases) {
        CAPTURE(c.xs);
        CAPTURE(c.ys);
        CAPTURE(c.zs);
        Kv6Grid g = kv6_grid_create(c.xs, c.ys, c.zs);
        // One voxel is needed so that an emptied model, with count 0, can be told from an accepted
        // one, with count 1.
        g.set(0, 0, 0, 0x102030);
        Kv6Model m = kv6_from_grid(g, 0, 0, 0, c.scale);
        REQUIRE(m.voxel_count == 1);
        LogCapture log;
        CHECK(kv6_check_size(&m, c.limit) == c.fits);
        CHECK((m.voxel_count == 1) == c.fits);
        CHECK(log.contains("Model dimensions too large") == !c.fits);
    }
}

TEST_CASE("the normal table and its model-axis bytes") {
    float n[3];
    kv6_normal(255, n);
    CHECK(n[0] == 0);
    CHECK(n[1] == 0);
    CHECK(n[2] == 1);
    // Looking up each entry's own vector must return its own index, which also proves that no two
    // entries share a direction. A voxel's normal can therefore be turned into a vector and back
    // without changing.
    for(int i = 0; i < 256; i++) {
        kv6_normal(i, n);
        CHECK(std::fabs(n[0] * n[0] + n[1] * n[1] + n[2] * n[2] - 1) < 1e-5f);
        CHECK(kv6_normal_nearest(n[0], n[1], n[2]) == i);
    }
    kv6_normal(0, n);
    CHECK(n[2] == doctest::Approx(1.0 / 255 - 1));
    // Model axes (x, -z, y), x 128 truncated: file "down" is model "up" for entry 0.
    int8_t b[3];
    // Entry 0 has z = 1/255 - 1, about -0.996. Negated and multiplied by 128 that is 127.498,
    // which truncates to 127 and still fits a signed byte.
    kv6_normal_model(0, b);
    CHECK(b[1] == 127);
    kv6_normal(7, n);
    kv6_normal_model(7, b);
    CHECK(b[0] == (int8_t)std::trunc(n[0] * 128));
    CHECK(b[1] == (int8_t)std::trunc(-n[2] * 128));
    CHECK(b[2] == (int8_t)std::trunc(n[1] * 128));
}

TEST_CASE("team colours: teams 0 and 1 at three quarters, any other team black") {
    uint8_t saved[2][3];
    // The colours are global and are restored on the last line. The checks between are CHECK,
    // which goes on after a failure; a REQUIRE would leave the test early and skip the restore.
    memcpy(saved, kv6_team_colors, sizeof(saved));
    kv6_team_colors[0][0] = 255, kv6_team_colors[0][1] = 0, kv6_team_colors[0][2] = 102;
    float c[3];
    kv6_team_color(0, c);
    CHECK(c[0] == doctest::Approx(0.75));
    CHECK(c[1] == 0);
    // 102 / 255 is 0.4, and three quarters of that is 0.3.
    CHECK(c[2] == doctest::Approx(0.3));
    for(int team : {2, 255, -1, 3}) {
        kv6_team_color(team, c);
        CHECK(c[0] + c[1] + c[2] == 0);
    }
    memcpy(kv6_team_colors, saved, sizeof(saved));
}

TEST_CASE("greedy merging of a flat slab") {
    // Merging joins faces of one colour, so a plain 4 x 4 top becomes a single quad. An odd voxel
    // on the edge needs a quad of its own, and the 15 others can then be covered by no fewer than
    // three rectangles, for instance 1 + 2 + 12, which makes 4.
    struct Case {
        const char* what;
        bool greedy;
        bool odd_voxel;
        int top_quads;
    } cases[] = {{"one colour, greedy", true, false, 1},
                 {"one colour, one quad per face", false, false, 16},
                 {"an odd colour in the first row", true, true, 4},
                 {"an odd colour without merging", false, true, 16}};
    for(const Case& c : cases) {
        CAPTURE(c.what);
        Kv6Grid g = kv6_grid_create(4, 4, 1);
        for(int x = 0; x < 4; x++)
            for(int y = 0; y < 4; y++)
                g.set(x, y, 0, 0x808080);
        if(c.odd_voxel)
            g.set(0, 1, 0, 0x804040);
        Kv6Model m = kv6_from_grid(g, 0, 0, 0, 1);
        REQUIRE(m.voxel_count == 16);
        Kv6Vertices ordinary, team;
        kv6_build_cubes(m, c.greedy, &ordinary, &team);
        CHECK(team.vertex_count() == 0);
        std::map<int, long> areas = quad_areas(ordinary);
        int top = 0;
        for(int q = 0; q < ordinary.quad_count(); q++) {
            const int16_t* p = &ordinary.positions[(size_t)q * 12];
            // The slab is one voxel high, so a top quad has all four corners at height 1. Side
            // quads also have corners at 0, and the bottom has nothing but 0.
            top += p[1] == 1 && p[4] == 1 && p[7] == 1 && p[10] == 1;
        }
        CHECK(top == c.top_quads);
        CHECK(areas[0] == 16); // the merged quads cover the whole top
        CHECK(areas[1] == 16);
        CHECK(areas[-1] == 0);
    }
}

TEST_CASE("cube faces carry the voxel colour times the face shade, team voxels white") {
    Kv6Grid g = kv6_grid_create(2, 1, 1);
    g.set(0, 0, 0, 0xC86432);
    g.set(1, 0, 0, 0x000000);
    Kv6Model m = kv6_from_grid(g, 0, 0, 0, 1);
    Kv6Vertices ordinary, team;
    kv6_build_cubes(m, false, &ordinary, &team);
    // Two touching cubes hide the face between them, which leaves 5 of 6 faces each. The black
    // voxel goes into the team mesh, but it still hides its neighbour's side.
    CHECK(ordinary.quad_count() == 5);
    CHECK(team.quad_count() == 5);
    // The first quad of the coloured voxel is its top (shade 1), then the bottom (0.6).
    CHECK(ordinary.colors[0] == 200);
    CHECK(ordinary.colors[1] == 100);
    CHECK(ordinary.colors[2] == 50);
    CHECK(ordinary.colors[3] == 255);
    // Each corner has 4 colour bytes, so the second quad starts at byte 16. Shade 0.6 turns 200,
    // 100 and 50 into 120, 60 and 30, and team white 255 into 153.
    CHECK(ordinary.colors[16] == 120);
    CHECK(ordinary.colors[17] == 60);
    CHECK(ordinary.colors[18] == 30);
    CHECK(team.colors[0] == 255);
    CHECK(team.colors[16] == 153);
    // colorize draws everything white before the tint.
    m.colorize = true;
    // The same two outputs are passed again. Byte 0 must change from 200 to 255, so a build has to
    // replace what they held and not append to it.
    kv6_build_cubes(m, false, &ordinary, &team);
    CHECK(ordinary.colors[0] == 255);
    CHECK(ordinary.colors[2] == 255);
}

TEST_CASE("points lie at the voxel centres, pivot on the origin, scaled") {
    Kv6Grid g = kv6_grid_create(3, 2, 4);
    g.set(2, 1, 3, 0x112233);
    g.set(0, 0, 0, 0x000000);
    Kv6Model m = kv6_from_grid(g, 1.0f, 0.5f, 2.0f, 0.1f);
    Kv6Points ordinary, team;
    kv6_build_points(m, &ordinary, &team);
    REQUIRE(ordinary.vertex_count() == 1);
    REQUIRE(team.vertex_count() == 1);
    // Each voxel gives one point, with the model's height as the second coordinate. Voxel (2, 1,
    // 3) with pivot (1, 0.5, 2) lands at (0.15, 0.15, 0.1).
    CHECK(ordinary.positions[0] == doctest::Approx((2 + 0.5 - 1.0) * 0.1));
    CHECK(ordinary.positions[1] == doctest::Approx((3 + 0.5 - 2.0) * 0.1));
    CHECK(ordinary.positions[2] == doctest::Approx((1 + 0.5 - 0.5) * 0.1));
    CHECK(ordinary.colors[0] == 0x11);
    CHECK(ordinary.colors[2] == 0x33);
    CHECK(team.positions[0] == doctest::Approx(-0.05));
    CHECK(team.positions[1] == doctest::Approx(-0.15));
}

TEST_CASE("weapon tables skip unknown weapons") {
    // Valid weapon numbers are 0 to 2, so 3 is the first one past the tables. Callers have to
    // expect a null model for the others.
    for(int w : {-1, 3, 255, 1 << 20}) {
        CAPTURE(w);
        CHECK(model_gun(w) == nullptr);
        CHECK(model_tracer(w) == nullptr);
        CHECK(model_casing(w) == nullptr);
    }
    CHECK(model_gun(0) == &models.semi);
    CHECK(model_gun(2) == &models.shotgun);
    CHECK(model_tracer(1) == &models.smg_tracer);
    CHECK(model_casing(2) == &models.shotgun_casing);
}

TEST_CASE("model_init loads every model, marks the block colorize and hooks the settings save") {
    char old_dir[4096];
    REQUIRE(getcwd(old_dir, sizeof(old_dir)));
    // The model paths are relative to the run directory. The old directory is restored before the
    // checks, so that a failing one cannot leave later cases in the wrong place.
    REQUIRE(chdir(GM_RUN_DIR) == 0);
    // Cleared first, so that a hook found afterwards was set by this call to model_init. It is
    // cleared again at the end to keep it out of later settings saves.
    config_before_save = nullptr;
    model_init();
    REQUIRE(chdir(old_dir) == 0);
    for(const ModelFile& f : model_files) {
        CAPTURE(f.path);
        CHECK(f.model->voxel_count > 0);
        CHECK(f.model->scale == f.scale);
        CHECK(!f.model->built);
        CHECK(f.model->colorize == (f.model == &models.block));
    }
    CHECK((config_before_save == &model_release_all));
    config_before_save = nullptr;
}

TEST_CASE("a missing model file ends the program through the file loader") {
    ScratchWorkDir scratch; // no models here
    // Output still buffered at the fork would exist in both processes and could be printed twice.
    fflush(nullptr);
    pid_t child = fork();
    REQUIRE(child >= 0);
    if(child == 0) {
        freopen("/dev/null", "w", stderr);
        model_init();
        // Reached only if model_init returns. Status 0 then fails the check for 1 in the parent,
        // and _exit keeps the child from running the rest of the tests or the parent's exit
        // handlers.
        _exit(0);
    }
    int status = 0;
    REQUIRE(waitpid(child, &status, 0) == child);
    REQUIRE(WIFEXITED(status));
    CHECK(WEXITSTATUS(status) == 1);
}

TEST_CASE("every generated model reads back, writes back byte for byte and fits its limit") {
    for(const ModelFile& f : model_files) {
        CAPTURE(f.path);
        std::vector<uint8_t> bytes = read_file(std::string(GM_RUN_DIR) + "/" + f.path);
        REQUIRE_MESSAGE(!bytes.empty(), "the art is built into " GM_RUN_DIR);
        Kv6Model m;
        REQUIRE(kv6_parse(&m, bytes.data(), bytes.size(), f.scale));
        CHECK(m.voxel_count > 0);
        std::vector<uint8_t> again = kv6_write(m);
        CHECK(again == bytes);
        Kv6Model back;
        REQUIRE(kv6_parse(&back, again.data(), again.size(), f.scale));
        // The counts must match before the loop, which indexes both voxel arrays with one counter.
        REQUIRE(back.voxel_count == m.voxel_count);
        bool same = true;
        for(uint32_t i = 0; i < m.voxel_count; i++) {
            const Kv6Voxel &a = m.voxels[i], &b = back.voxels[i];
            same = same && a.x == b.x && a.y == b.y && a.z == b.z && a.visfaces == b.visfaces && a.color == b.color;
        }
        CHECK(same);
        CHECK(back.xpiv == m.xpiv);
        CHECK(back.zpiv == m.zpiv);
        // A limit of 0 marks a model that has no size limit to check here.
        if(f.limit > 0)
            CHECK(kv6_check_size(&m, f.limit));
        // Greedy quads cover exactly the visible faces, in both meshes.
        for(bool greedy : {false, true}) {
            CAPTURE(greedy);
            Kv6Vertices ordinary, team;
            kv6_build_cubes(m, greedy, &ordinary, &team);
            // The comparison is of total area per direction, one unit per visible face, so it
            // holds for merged and single quads alike.
            CHECK(quad_areas(ordinary) == visible_faces(m, false));
            CHECK(quad_areas(team) == visible_faces(m, true));
        }
    }
    CHECK(sizeof(GENERATED) / sizeof(GENERATED[0]) == MODEL_FILE_COUNT);
}

TEST_CASE("the soldier's parts sit on the pivots the player renderer poses, in team colour") {
    // Pivots are in voxels, untouched by the scale, and the heights count from the bottom. A pivot
    // may lie outside its model: 9.5 on the torso, 9 high, is -0.5 in the file. Halves are exact
    // in binary, so == is enough.
    struct Part {
        const char* name;
        float xpiv, ypiv, zpiv;
        int xs, ys, zs;
    } parts[] = {
        {"playerhead", 2.5f, 2.5f, 0.5f, 6, 6, 6},    {"playertorso", 3.5f, 1.5f, 9.5f, 8, 4, 9},
        {"playertorsoc", 3.5f, 6.5f, 6.5f, 8, 8, 7},  {"playerleg", 1.0f, 1.5f, 12.0f, 3, 5, 12},
        {"playerlegc", 1.0f, 1.5f, 7.0f, 3, 7, 8},
    };
    for(const Part& p : parts) {
        CAPTURE(p.name);
        std::vector<uint8_t> bytes = read_file(std::string(GM_RUN_DIR) + "/kv6/" + p.name + ".kv6");
        Kv6Model m;
        REQUIRE(kv6_parse(&m, bytes.data(), bytes.size(), 0.1f));
        CHECK(m.xpiv == p.xpiv);
        CHECK(m.ypiv == p.ypiv);
        CHECK(m.zpiv == p.zpiv);
        CHECK(m.xsiz == p.xs);
        CHECK(m.ysiz == p.ys);
        CHECK(m.zsiz == p.zs);
    }
    for(const char* name : {"playerhead", "playertorso", "playertorsoc", "playerarms", "playerdead", "intel", "cp"}) {
        CAPTURE(name);
        std::vector<uint8_t> bytes = read_file(std::string(GM_RUN_DIR) + "/kv6/" + name + ".kv6");
        Kv6Model m;
        REQUIRE(kv6_parse(&m, bytes.data(), bytes.size(), 0.1f));
        int team = 0;
        for(const Kv6Voxel& v : m.voxels)
            team += (v.color & 0xFFFFFF) == 0;
        // Multiplying avoids a fraction: of 100 voxels, 21 in team colour give 105 and pass, while
        // 20 give 100 and do not.
        CHECK(team * 5 > (int)m.voxel_count); // a fifth or more wears the team colour
    }
}
