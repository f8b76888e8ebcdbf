// The matrix stack, projection, views, frustum and the model helpers, without a window.
#include "render/camera_view.h"
#include "render/matrix.h"

#include "core/config.h"
#include "game/game_map.h"
#include "core/log.h"
#include "support/log_capture.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstdio>
#include <array>
#include <random>
#include <string>

namespace {

// Drives the camera and matrix functions through the global projection, view and model matrices
// and compares the results with values worked out by hand or by a separate calculation. Those
// matrices, the stack depth, the settings and the players are shared by the cases, so a case
// resets what it depends on before it starts. For the frustum the order matters: projection, view
// and model have to be set before the planes are updated, and the box queries then use those
// planes. Log text is captured to prove that refused stack operations are reported.
int count(const std::string& text, const std::string& what) {
    int n = 0;
    for(size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// The stack depth is reset along with the matrices, since slots left occupied by an earlier case
// would make the overflow come too early.
void reset_matrices() {
    glm_mat4_identity(projection_matrix);
    glm_mat4_identity(view_matrix);
    glm_mat4_identity(model_matrix);
    matrix_stack_depth = 0;
}

// Assigning a fresh Player clears tool, input and orientation together, so no row or case inherits
// a living or aiming player from the one before.
void reset_players() {
    for(Player& p : game_map.players)
        p = Player{};
    local_player.id = 0;
}

// Column-major M times (x, y, z, w), written out by hand.
void transform(const mat4 m, const float in[4], float out[4]) {
    // The first index is the column. `in` and `out` must be different arrays, because each output
    // row reads the whole input after earlier rows have been written.
    for(int r = 0; r < 4; r++)
        out[r] = m[0][r] * in[0] + m[1][r] * in[1] + m[2][r] * in[2] + m[3][r] * in[3];
}

} // namespace

TEST_CASE("nine pushes and nine pops: the ninth of each is refused and logged") {
    reset_matrices();
    LogCapture log;
    // Each push saves its own number in the translation, 0 to 8. The stack has eight slots, so the
    // push of 8 is the one refused, and the pops have to return 7 down to 0.
    for(int i = 0; i < 9; i++) {
        glm_mat4_identity(model_matrix);
        model_matrix[3][0] = (float)i;
        matrix_push();
    }
    CHECK(matrix_stack_depth == 8);
    std::string text = log.text();
    CHECK(count(text, "Matrix stack overflow!") == 1);
    CHECK(text.find("FATAL") != std::string::npos);

    for(int i = 7; i >= 0; i--) {
        // Overwritten before each pop, so the expected number can only come from the stack.
        model_matrix[3][0] = -1;
        matrix_pop();
        CHECK(model_matrix[3][0] == (float)i);
    }
    CHECK(matrix_stack_depth == 0);
    CHECK(count(log.text(), "Matrix stack underflow!") == 0);
    // With the stack empty the matrix must keep its last value, 0, and the depth must not go below
    // zero.
    matrix_pop();
    CHECK(model_matrix[3][0] == 0);
    CHECK(matrix_stack_depth == 0);
    CHECK(count(log.text(), "Matrix stack underflow!") == 1);
}

TEST_CASE("the projection is saved in the same eight slots") {
    reset_matrices();
    LogCapture log;
    // Model and projection share one depth counter, so they have to be popped in the reverse order
    // of their pushes: the projection first here, then the model.
    matrix_push();
    projection_matrix[0][0] = 5;
    matrix_push_projection();
    CHECK(matrix_stack_depth == 2);
    projection_matrix[0][0] = 1;
    matrix_pop_projection();
    CHECK(projection_matrix[0][0] == 5);
    matrix_pop();
    for(int i = 0; i < 9; i++)
        matrix_push_projection();
    CHECK(matrix_stack_depth == 8);
    CHECK(count(log.text(), "Matrix stack overflow!") == 1);
    // Eight slots are still occupied, and the depth is global, so it is cleared for whatever runs
    // next.
    matrix_stack_depth = 0;
}

TEST_CASE("field of view: the aim zoom only for a living, aiming, walking gunner seen through its eyes") {
    settings_defaults();
    settings.camera_fov = 90;
    const float normal = 90 * GLM_PIf / 180;
    struct Row {
        const char* name;
        int mode;
        bool follow_eyes;
        uint8_t tool;
        bool aim, sprint, alive;
        bool zoom;
    };
    // Zoom needs all of its conditions, and most rows break just one of them. The eyes flag counts
    // in the free and follow modes; falling and overview ignore it even though their rows set it.
    const Row rows[] = {
        {"first person aiming", CAMERA_FIRST_PERSON, false, TOOL_GUN, true, false, true, true},
        {"first person sprinting", CAMERA_FIRST_PERSON, false, TOOL_GUN, true, true, true, false},
        {"first person not aiming", CAMERA_FIRST_PERSON, false, TOOL_GUN, false, false, true, false},
        {"first person with the spade", CAMERA_FIRST_PERSON, false, TOOL_SPADE, true, false, true, false},
        {"first person dead", CAMERA_FIRST_PERSON, false, TOOL_GUN, true, false, false, false},
        {"free through the eyes", CAMERA_FREE, true, TOOL_GUN, true, false, true, true},
        {"follow through the eyes", CAMERA_FOLLOW, true, TOOL_GUN, true, false, true, true},
        {"follow orbiting", CAMERA_FOLLOW, false, TOOL_GUN, true, false, true, false},
        {"free flying", CAMERA_FREE, false, TOOL_GUN, true, false, true, false},
        {"falling", CAMERA_FALLING, true, TOOL_GUN, true, false, true, false},
        {"overview", CAMERA_OVERVIEW, true, TOOL_GUN, true, false, true, false},
    };
    for(const Row& row : rows) {
        const std::string name = row.name;
        CAPTURE(name);
        reset_players();
        Camera cam;
        cam.camera_mode = row.mode;
        cam.follow_eyes = row.follow_eyes;
        cam.follow_player = 7;
        local_player.id = 3;
        // Player 3 is the local one and 7 the followed one. The row's state goes to the player the
        // mode refers to, so first person must read the local player and the follow views the
        // other.
        Player& viewed = game_map.players[row.mode == CAMERA_FIRST_PERSON || row.mode == CAMERA_FALLING ? 3 : 7];
        viewed.tool = row.tool;
        viewed.weapon_input = row.aim ? PLAYER_WEAPON_SECONDARY : 0;
        viewed.input = row.sprint ? PLAYER_INPUT_SPRINT : 0;
        viewed.alive = row.alive;
        float fov = camera_field_of_view(cam);
        CHECK(fov == doctest::Approx(row.zoom ? 0.8228485f : normal));

        REQUIRE(camera_build_projection(cam, 800, 600));
        float focal = projection_matrix[1][1];
        // The matrix holds 1 / tan(fov / 2) at [1][1], which this turns back into the angle. At 90
        // degrees the entry is 1, and 2 * atan(1) is 90 degrees again.
        CHECK(2 * std::atan(1 / focal) == doctest::Approx(fov));
    }
}

TEST_CASE("projection: the far plane is the render distance plus 64; a zero-height window is skipped") {
    settings_defaults();
    reset_players();
    Camera cam;
    REQUIRE(camera_build_projection(cam, 800, 600));
    const mat4& p = projection_matrix;
    // With near n and far f, [2][2] is (f + n) / (n - f) and [3][2] is 2fn / (n - f). Dividing by
    // [2][2] + 1 therefore leaves f, and dividing by [2][2] - 1 leaves n. The expected 192 is a
    // distance of 128 plus 64.
    CHECK(p[3][2] / (p[2][2] + 1) == doctest::Approx(192).epsilon(1e-4));
    CHECK(p[3][2] / (p[2][2] - 1) == doctest::Approx(0.1).epsilon(1e-4));
    CHECK(p[1][1] / p[0][0] == doctest::Approx(800.0 / 600.0));

    mat4 before;
    glm_mat4_copy(projection_matrix, before);
    // A zero side would make the aspect ratio zero or a division by zero. The call has to report
    // false and leave the previous projection in place.
    CHECK_FALSE(camera_build_projection(cam, 800, 0));
    CHECK_FALSE(camera_build_projection(cam, 0, 600));
    for(int c = 0; c < 4; c++)
        for(int r = 0; r < 4; r++)
            CHECK(projection_matrix[c][r] == before[c][r]);
}

TEST_CASE("the frustum agrees with a brute-force clip test of the box corners") {
    settings_defaults();
    reset_players();
    // The fixed seed repeats the same cameras and boxes on each run, so a failure can be
    // reproduced.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> unit(0, 1);
    int seen[3] = {0, 0, 0};
    for(int trial = 0; trial < 300; trial++) {
        Camera cam;
        cam.camera_mode = CAMERA_FIRST_PERSON;
        cam.x = 100 + 50 * unit(random);
        cam.y = 10 + 40 * unit(random);
        cam.z = 100 + 50 * unit(random);
        cam.azimuth = 6.283f * unit(random);
        // Kept between 0.2 and 2.9, away from 0 and pi, where the view direction would be parallel
        // to the up axis.
        cam.polar = 0.2f + 2.7f * unit(random);
        settings.camera_fov = 70 + 30 * unit(random);
        // This has to come before the projection and view are built, as it overwrites both with
        // the identity.
        reset_matrices();
        REQUIRE(camera_build_projection(cam, 640 + (int)(600 * unit(random)), 480));
        camera_build_view(cam);
        // A model translation as well, so that the product's order matters.
        model_matrix[3][0] = 10 * unit(random) - 5;
        camera_frustum_update();

        mat4 pv, pvm;
        glm_mat4_mul(projection_matrix, view_matrix, pv);
        glm_mat4_mul(pv, model_matrix, pvm);
        for(int b = 0; b < 10; b++) {
            float x = cam.x + 160 * unit(random) - 80, y = cam.y + 60 * unit(random) - 30,
                  z = cam.z + 160 * unit(random) - 80;
            float size = 0.5f + 10 * unit(random), height = 20 * unit(random);
            int full = 0, empty = 0;
            // Inside every clip plane: -w < x, y, z < w.
            for(int plane = 0; plane < 6; plane++) {
                int inside = 0;
                for(int corner = 0; corner < 8; corner++) {
                    // The three bits of the corner number pick the sides. The box reaches `size`
                    // to both sides in x and z, but vertically from y - size up to y + height.
                    float p[4] = {corner & 1 ? x + size : x - size, corner & 2 ? y + height : y - size,
                                  corner & 4 ? z + size : z - size, 1};
                    float c[4];
                    transform(pvm, p, c);
                    // Planes come in pairs per axis: 0 and 1 test x, 2 and 3 test y, 4 and 5 test
                    // z. Even numbers check v < w, odd ones -w < v.
                    float v = c[plane / 2];
                    inside += (plane % 2 ? c[3] + v : c[3] - v) > 0;
                }
                full += inside == 8;
                empty += inside == 0;
            }
            // One plane with all eight corners outside is enough to reject the box, and being
            // inside takes all six planes. A box that misses the view near an edge, yet is not
            // wholly beyond any one plane, therefore counts as partial.
            int expected = empty ? FRUSTUM_OUTSIDE : full == 6 ? FRUSTUM_INSIDE : FRUSTUM_PARTIAL;
            CHECK(camera_box_visible(x, y, z, size, height) == expected);
            seen[expected]++;
        }
    }
    // The random boxes have to reach all three answers for the comparison to mean anything.
    CHECK(seen[FRUSTUM_OUTSIDE] > 0);
    CHECK(seen[FRUSTUM_PARTIAL] > 0);
    CHECK(seen[FRUSTUM_INSIDE] > 0);
}

TEST_CASE("frustum: behind, around and straight ahead of the camera") {
    settings_defaults();
    reset_players();
    reset_matrices();
    Camera cam;
    cam.camera_mode = CAMERA_FIRST_PERSON;
    cam.x = 100, cam.y = 30, cam.z = 100;
    cam.azimuth = 0, cam.polar = GLM_PI_2f; // +z
    REQUIRE(camera_build_projection(cam, 800, 600));
    camera_build_view(cam);
    camera_frustum_update();
    // The camera stands at z 100 and looks toward +z, so a box around z 80 is behind it and one
    // around its own position crosses the planes. The far plane is 192 away; the box at 295 spans
    // 194 to 196.
    CHECK(camera_box_visible(100, 30, 80, 2, 2) == FRUSTUM_OUTSIDE);
    CHECK(camera_box_visible(100, 30, 100, 2, 2) == FRUSTUM_PARTIAL);
    CHECK(camera_box_visible(100, 30, 120, 1, 1) == FRUSTUM_INSIDE);
    CHECK(camera_box_visible(100, 30, 100 + 195, 1, 1) == FRUSTUM_OUTSIDE); // past the far plane
    // The planes are normalised.
    for(const float* plane : frustum)
        CHECK(std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]) == doctest::Approx(1));
}

TEST_CASE("the view of each camera mode") {
    settings_defaults();
    reset_players();
    // In eye space the camera looks along -z, so a point d blocks straight ahead must come out as
    // (0, 0, -d). The cases below rely on this form. The body is run again from the top for each
    // subcase, so they all start from the same camera.
    auto eye_space = [](float x, float y, float z) {
        float in[4] = {x, y, z, 1}, out[4];
        transform(view_matrix, in, out);
        return std::array<float, 3>{out[0], out[1], out[2]};
    };
    Camera cam;
    cam.x = 100, cam.y = 30, cam.z = 100;
    cam.azimuth = 1.0f, cam.polar = 1.2f;
    Vec3f f = camera_forward(cam);

    SUBCASE("first person and free flight look along the angles") {
        for(int mode : {CAMERA_FIRST_PERSON, CAMERA_FREE}) {
            cam.camera_mode = mode;
            camera_build_view(cam);
            auto e = eye_space(100 + 3 * f.x, 30 + 3 * f.y, 100 + 3 * f.z);
            CHECK(e[0] == doctest::Approx(0).epsilon(1e-5));
            CHECK(e[1] == doctest::Approx(0).epsilon(1e-5));
            CHECK(e[2] == doctest::Approx(-3));
        }
    }
    SUBCASE("overview looks straight down") {
        cam.camera_mode = CAMERA_OVERVIEW;
        camera_build_view(cam);
        // The eye is at height 30, so a point 10 below it lies 10 ahead when the view points
        // straight down.
        auto e = eye_space(100, 20, 100);
        CHECK(e[2] == doctest::Approx(-10));
        CHECK(e[0] == doctest::Approx(0).epsilon(1e-5));
    }
    SUBCASE("orbiting a dead player aims one block above the body") {
        cam.camera_mode = CAMERA_FOLLOW;
        cam.follow_player = 5;
        cam.orbit_distance = 4;
        game_map.players[5].pos = {50, 20, 60};
        camera_build_view(cam);
        // The body is at height 20, so the target is 21. It must be centred and exactly the orbit
        // distance of 4 away, wherever the angles have put the eye.
        auto e = eye_space(50, 21, 60);
        CHECK(e[0] == doctest::Approx(0).epsilon(1e-5));
        CHECK(e[1] == doctest::Approx(0).epsilon(1e-5));
        CHECK(e[2] == doctest::Approx(-4));
    }
    SUBCASE("following the eyes looks along the shown orientation, whatever its length") {
        cam.camera_mode = CAMERA_FREE;
        cam.follow_eyes = true;
        cam.follow_player = 5;
        game_map.players[5].alive = 1;
        // The vector is 7 long on purpose. A view that used it without normalising would scale
        // depth, and the point 2 ahead would no longer come out at -2.
        game_map.players[5].orientation_shown = {0, 0, 7};
        camera_build_view(cam);
        auto e = eye_space(100, 30, 102);
        CHECK(e[2] == doctest::Approx(-2));
    }
    SUBCASE("degenerate inputs never produce a broken matrix") {
        cam.camera_mode = CAMERA_FOLLOW;
        cam.orbit_distance = 0; // eye on the target
        game_map.players[0].alive = 1;
        camera_build_view(cam);
        // With the eye on the target there is no direction between them, and normalising a zero
        // vector would fill the matrix with NaN.
        for(int c = 0; c < 4; c++)
            for(int r = 0; r < 4; r++)
                REQUIRE(std::isfinite(view_matrix[c][r]));
        // The x components of the first three columns form the camera's right axis. Its length of
        // 1 rules out a matrix that is finite but collapsed to zeros.
        CHECK(view_matrix[0][0] * view_matrix[0][0] + view_matrix[1][0] * view_matrix[1][0] +
                  view_matrix[2][0] * view_matrix[2][0] ==
              doctest::Approx(1));

        cam.camera_mode = CAMERA_FALLING;
        game_map.players[0].orientation = {0, 0, 0};
        camera_build_view(cam);
        for(int c = 0; c < 4; c++)
            for(int r = 0; r < 4; r++)
                REQUIRE(std::isfinite(view_matrix[c][r]));
        // A zero orientation gives nothing to look along, so the view has to fall back to the
        // camera's own angles: one step along their forward vector is one block ahead.
        auto e = eye_space(100 + f.x, 30 + f.y, 100 + f.z);
        CHECK(e[2] == doctest::Approx(-1));

        cam.camera_mode = 9;
        // A stray value is planted first, to show that an unknown mode writes the identity and
        // does not just keep the old view.
        view_matrix[0][1] = 3;
        camera_build_view(cam);
        CHECK(view_matrix[0][1] == 0);
        CHECK(view_matrix[0][0] == 1);
    }
}

TEST_CASE("pointing the model along a direction") {
    struct Row {
        float x, y, z;
    };
    const Row rows[] = {
        {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0, -1, 0},
        {1, 1, 1}, {3, -4, 0}, {-2, 0.5f, -1}, {0.001f, 0, 0}, {0, 1e-3f, 1},
    };
    for(const Row& row : rows) {
        CAPTURE(row.x);
        CAPTURE(row.y);
        CAPTURE(row.z);
        glm_mat4_identity(model_matrix);
        model_matrix[3][0] = 7; // a translation stays untouched
        matrix_point_to(row.x, row.y, row.z);
        float len = std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z);
        // The model's x axis, column 0, has to end up on the normalised direction: (3, -4, 0) has
        // length 5 and gives (0.6, -0.8, 0). The length of the input must not matter, hence the
        // row with 0.001.
        CHECK(model_matrix[0][0] == doctest::Approx(row.x / len).epsilon(1e-5));
        CHECK(model_matrix[0][1] == doctest::Approx(row.y / len).epsilon(1e-5));
        CHECK(model_matrix[0][2] == doctest::Approx(row.z / len).epsilon(1e-5));
        // A determinant of 1 means the turn neither scales nor mirrors the model.
        CHECK(glm_mat4_det(model_matrix) == doctest::Approx(1));
        CHECK(model_matrix[3][0] == 7);
    }
    // Straight up turns only about z: the model's z axis stays put.
    glm_mat4_identity(model_matrix);
    matrix_point_to(0, 1, 0);
    CHECK(model_matrix[2][2] == doctest::Approx(1));
    // Turning x up to y carries the model's y axis round to -x.
    CHECK(model_matrix[1][0] == doctest::Approx(-1));
    // Nothing to point along: nothing turns.
    glm_mat4_identity(model_matrix);
    matrix_point_to(0, 0, 0);
    for(int c = 0; c < 4; c++)
        for(int r = 0; r < 4; r++)
            CHECK(model_matrix[c][r] == (c == r ? 1.0f : 0.0f));
}

TEST_CASE("a ray against a placed box: hits, misses, parallel rays, inside and behind") {
    // Model space: x in [-2, 2], vertical y in [0, 10], z in [-3, 3].
    Hitbox box;
    // The box keeps the file's axes, so y and z swap in model space: size_z is the height and
    // size_y the depth. Each side starts at minus its pivot, which gives -2 to 2 across, 0 to 10
    // up and -3 to 3 deep.
    box.pivot_x = 2, box.pivot_y = 3, box.pivot_z = 0;
    box.size_x = 4, box.size_y = 6, box.size_z = 10;
    box.scale = 1;
    // Placed at (100, 20, 100) and turned a quarter about y: world x spans 97..103, z 98..102.
    glm_mat4_identity(model_matrix);
    vec3 place = {100, 20, 100}, up = {0, 1, 0};
    glm_translate(model_matrix, place);
    // The turn comes after the translation, so the box rotates about its own pivot and not about
    // the world origin. It swaps the half-widths 2 and 3, while the heights stay 20 to 30.
    glm_rotate(model_matrix, GLM_PI_2f, up);

    struct Row {
        const char* name;
        float ox, oy, oz;
        float dx, dy, dz;
        bool hit;
        float distance;
    };
    // Distances are in world units whatever the direction's length. The diagonal from (90, 90)
    // reaches z 98 after 8 steps at x 98, inside 97 to 103, so it travels 8 * sqrt(2). Started
    // from z 80 it needs 18 steps and is at x 108 by then, past the box. An origin inside the box
    // counts as a hit at 0.
    const Row rows[] = {
        {"face on, along +x", 90, 25, 100, 1, 0, 0, true, 7},
        {"face on, along -z", 100, 25, 110, 0, 0, -1, true, 8},
        {"an unnormalised direction keeps the distance", 90, 25, 100, 5, 0, 0, true, 7},
        {"from above", 100, 40, 100, 0, -1, 0, true, 10},
        {"above the box, parallel", 90, 31, 100, 1, 0, 0, false, 0},
        {"beside the box, parallel", 90, 25, 103, 1, 0, 0, false, 0},
        {"the origin inside", 101, 25, 99, 0, 0, 1, true, 0},
        {"the box behind", 110, 25, 100, 1, 0, 0, false, 0},
        {"diagonal through a corner region", 90, 25, 90, 1, 0, 1, true, 8 * std::sqrt(2.0f)},
        {"diagonal past it", 90, 25, 80, 1, 0, 1, false, 0},
    };
    for(const Row& row : rows) {
        const std::string name = row.name;
        CAPTURE(name);
        float origin[3] = {row.ox, row.oy, row.oz};
        float direction[3] = {row.dx, row.dy, row.dz};
        float distance = -1;
        bool hit = matrix_ray_hits_box(box, origin, direction, &distance);
        CHECK(hit == row.hit);
        // The distance is compared only for a hit, since a miss gives no meaningful value.
        if(row.hit && hit)
            CHECK(distance == doctest::Approx(row.distance).epsilon(1e-4));
    }
    // Axis-aligned placement: a ray sliding along a face is parallel to that slab and touches it.
    glm_mat4_identity(model_matrix);
    vec3 aligned = {100, 20, 100};
    glm_translate(model_matrix, aligned);
    {
        // The unturned box spans z 97 to 103, so this ray lies exactly in its face. Dividing the
        // zero offset by the zero direction would give NaN, which explains the check for a finite
        // distance. The near side is at x 98, 8 away.
        float origin[3] = {90, 25, 97}, direction[3] = {1, 0, 0}, distance = -1;
        CHECK(matrix_ray_hits_box(box, origin, direction, &distance));
        CHECK(distance == doctest::Approx(8));
        CHECK(std::isfinite(distance));
    }
    // A flattened model has nothing to hit.
    glm_mat4_identity(model_matrix);
    // A scale of 0 in x leaves a matrix without an inverse, so the ray cannot be brought into
    // model space, and the answer has to be false even though it points straight at the box.
    vec3 flat = {0, 1, 1};
    glm_scale(model_matrix, flat);
    float origin[3] = {-10, 5, 0}, direction[3] = {1, 0, 0}, distance = -1;
    CHECK_FALSE(matrix_ray_hits_box(box, origin, direction, &distance));
}

TEST_CASE("the 2D pass maps window pixels to the whole view, origin at the lower left") {
    reset_matrices();
    // A leftover view translation would shift the whole 2D pass, so building the projection must
    // also reset the view, and the model matrix with it.
    view_matrix[3][0] = 5;
    matrix_build_ortho(800, 600);
    float corner[4] = {0, 0, 0, 1}, far_corner[4] = {800, 600, 0, 1}, out[4];
    // Clip space runs from -1 to 1, so pixel (0, 0) has to land on the lower left corner and (800,
    // 600) on the upper right.
    transform(projection_matrix, corner, out);
    CHECK(out[0] == doctest::Approx(-1));
    CHECK(out[1] == doctest::Approx(-1));
    transform(projection_matrix, far_corner, out);
    CHECK(out[0] == doctest::Approx(1));
    CHECK(out[1] == doctest::Approx(1));
    CHECK(view_matrix[3][0] == 0);
    CHECK(model_matrix[0][0] == 1);
}
