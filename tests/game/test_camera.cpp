#include "game/camera.h"

#include <doctest/doctest.h>

#include <cmath>

namespace {
// A floor whose top face lies at y = 10.
bool floor_at_10(float, float min_y, float, float, float, float) {
    return min_y <= 10.0f;
}
bool nothing(float, float, float, float, float, float) {
    return false;
}
} // namespace

TEST_CASE("the overview camera hangs above the map centre looking down") {
    Camera cam;
    cam.camera_mode = CAMERA_OVERVIEW;
    cam.vx = 3;
    camera_step(cam, 1 / 60.0f, nothing);
    CHECK(cam.x == 256);
    CHECK(cam.y == 79);
    CHECK(cam.z == 256);
    CHECK(cam.vx == 0);
    CHECK(std::cos(cam.polar) < -0.99f);
}

TEST_CASE("the falling camera flies ballistically through air") {
    Camera cam;
    cam.camera_mode = CAMERA_FALLING;
    cam.x = 100, cam.y = 40, cam.z = 100;
    cam.fall_vx = 2, cam.fall_vy = 5, cam.fall_vz = -1;
    float step = 1 / 60.0f;
    camera_step(cam, step, nothing);
    CHECK(cam.fall_vy == doctest::Approx(5 - 32 * step));
    CHECK(cam.x == doctest::Approx(100 + 2 * step));
    CHECK(cam.y == doctest::Approx(40 + step * (5 - 32 * step)));
    CHECK(cam.z == doctest::Approx(100 - step));
    CHECK(cam.camera_mode == CAMERA_FALLING);
}

TEST_CASE("the falling camera bounces off the floor and comes to rest in follow mode") {
    Camera cam;
    cam.camera_mode = CAMERA_FALLING;
    cam.x = 100, cam.y = 10.2f, cam.z = 100;
    cam.fall_vx = 4, cam.fall_vy = -8, cam.fall_vz = 2;
    float step = 1 / 60.0f;
    camera_step(cam, step, floor_at_10);
    // The position stays; horizontal speed halves, vertical reverses at half strength.
    CHECK(cam.y == doctest::Approx(10.2f));
    CHECK(cam.fall_vx == doctest::Approx(2));
    CHECK(cam.fall_vz == doctest::Approx(1));
    CHECK(cam.fall_vy == doctest::Approx(4));
    CHECK(cam.camera_mode == CAMERA_FALLING);
    for(int i = 0; i < 20 && cam.camera_mode == CAMERA_FALLING; i++)
        camera_step(cam, step, floor_at_10);
    CHECK(cam.camera_mode == CAMERA_FOLLOW);
    float speed = std::sqrt(cam.fall_vx * cam.fall_vx + cam.fall_vy * cam.fall_vy + cam.fall_vz * cam.fall_vz);
    CHECK(speed < 0.05f);
}
