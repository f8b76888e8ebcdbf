// The chunk pass's column list: distance and frustum culling, the wrapped copies beyond the map
// edges, nearest first, and room for every candidate at any render distance.
#include "render/camera_view.h"
#include "render/matrix.h"
#include "render/render.h"

#include "core/config.h"
#include "game/camera.h"
#include "support/temp_config.h"

#include <doctest/doctest.h>

#include <cmath>
#include <set>
#include <tuple>
#include <vector>

namespace {

int accept_all(float, float, float, float, float) {
    return FRUSTUM_PARTIAL;
}

float copy_centre_x(const ChunkVisible& v) {
    return (v.chunk->x + 32 * v.wrap_x + 0.5f) * 16;
}
float copy_centre_z(const ChunkVisible& v) {
    return (v.chunk->y + 32 * v.wrap_z + 0.5f) * 16;
}

// Every copy index (i, j) within reach, counted the slow way.
size_t brute_force_count(float x, float z, float r) {
    size_t n = 0;
    float reach = r + 22.624f;
    for(int j = -200; j < 232; j++)
        for(int i = -200; i < 232; i++) {
            float cx = (i + 0.5f) * 16, cz = (j + 0.5f) * 16;
            if((cx - x) * (cx - x) + (cz - z) * (cz - z) <= reach * reach)
                n++;
        }
    return n;
}

} // namespace

TEST_CASE("the wrap border covers the render distance") {
    CHECK(chunk_wrap_border(128) == 9);
    CHECK(chunk_wrap_border(0) == 1);
    CHECK(chunk_wrap_border(-5) == 1);
    CHECK(chunk_wrap_border(NAN) == 1);
}

TEST_CASE("near the west edge the east columns reappear one map width to the west, nearest first") {
    std::vector<ChunkVisible> list;
    float x = 5, z = 264, r = 128;
    size_t n = chunk_visible_columns(x, z, r, accept_all, list);
    REQUIRE(n == list.size());
    CHECK(n == brute_force_count(x, z, r));

    std::set<std::tuple<int, int, int, int>> seen;
    int west_copies = 0;
    float previous = 0;
    for(const ChunkVisible& v : list) {
        float dx = copy_centre_x(v) - x, dz = copy_centre_z(v) - z;
        CHECK(v.distance2 == doctest::Approx(dx * dx + dz * dz));
        CHECK(v.distance2 <= (r + 22.624f) * (r + 22.624f));
        CHECK(v.distance2 >= previous);
        previous = v.distance2;
        CHECK(v.wrap_z == 0); // z = 264 is far from both z edges
        CHECK(seen.insert({v.chunk->x, v.chunk->y, v.wrap_x, v.wrap_z}).second);
        if(v.wrap_x == -1) {
            west_copies++;
            CHECK(v.chunk->x >= 32 - chunk_wrap_border(r)); // an east column
        }
        CHECK(v.wrap_x != 1); // the east edge is 507 blocks away
    }
    CHECK(west_copies > 0);
    // The camera's own column first, then its west neighbour: the copy of column 31 at -8,
    // nearer than the columns north and south of the camera.
    REQUIRE(n >= 3);
    CHECK(list[0].chunk->x == 0);
    CHECK(list[0].wrap_x == 0);
    CHECK(list[0].chunk->y == 16);
    CHECK(list[1].chunk->x == 31);
    CHECK(list[1].wrap_x == -1);
    CHECK(list[1].chunk->y == 16);
}

TEST_CASE("the corner of the map brings copies in both directions") {
    std::vector<ChunkVisible> list;
    chunk_visible_columns(508, 508, 128, accept_all, list);
    bool diagonal = false;
    for(const ChunkVisible& v : list)
        diagonal |= v.wrap_x == 1 && v.wrap_z == 1 && v.chunk->x == 0 && v.chunk->y == 0;
    CHECK(diagonal);
    CHECK(list.size() == brute_force_count(508, 508, 128));
}

TEST_CASE("a render distance far beyond the default still fits every qualifying column") {
    std::vector<ChunkVisible> list;
    size_t n = chunk_visible_columns(256, 256, 600, accept_all, list);
    CHECK(n > 2048);
    CHECK(n == brute_force_count(256, 256, 600));
}

TEST_CASE("the frustum drops the columns behind a camera looking west across the edge") {
    SettingsBack settings_back;
    Camera cam;
    cam.camera_mode = CAMERA_FREE;
    cam.x = 5, cam.y = 40, cam.z = 256;
    cam.azimuth = -GLM_PI_2f; // looking toward -x
    cam.polar = GLM_PI_2f;
    settings.render_distance = 128;
    REQUIRE(camera_build_projection(cam, 800, 600));
    camera_build_view(cam);
    glm_mat4_identity(model_matrix);
    camera_frustum_update();

    std::vector<ChunkVisible> list;
    size_t n = chunk_visible_columns(cam.x, cam.z, settings.render_distance, camera_box_visible, list);
    REQUIRE(n > 0);
    CHECK(n < brute_force_count(cam.x, cam.z, 128) / 2);
    int west = 0;
    for(const ChunkVisible& v : list) {
        // Column 0 holds the camera; everything east of it lies behind.
        CHECK(copy_centre_x(v) <= 8.0f);
        CHECK((v.wrap_x == -1 || v.chunk->x == 0));
        west += v.wrap_x == -1;
    }
    CHECK(west > 0);
}
