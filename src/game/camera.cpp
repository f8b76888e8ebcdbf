#include "game/camera.h"

#include <cmath>

Camera camera;

void camera_overview_step(Camera& cam) {
    cam.x = 256;
    cam.y = 79;
    cam.z = 256;
    cam.vx = cam.vy = cam.vz = 0;
    // Straight down onto the map; the azimuth keeps its value.
    cam.polar = 3.14f;
}

void camera_falling_step(Camera& cam, float step, BoxCollides collides) {
    float nx = cam.x + step * cam.fall_vx;
    float ny = cam.y + step * (cam.fall_vy - 32.0f * step);
    float nz = cam.z + step * cam.fall_vz;
    const float h = 0.4f;
    if(collides && collides(nx - h, ny - h, nz - h, nx + h, ny + h, nz + h)) {
        cam.fall_vx *= 0.5f;
        cam.fall_vz *= 0.5f;
        cam.fall_vy *= -0.5f;
        float speed = std::sqrt(cam.fall_vx * cam.fall_vx + cam.fall_vy * cam.fall_vy + cam.fall_vz * cam.fall_vz);
        if(speed < 0.05f)
            cam.camera_mode = CAMERA_FOLLOW;
    } else {
        cam.fall_vy -= 32.0f * step;
        cam.x += cam.fall_vx * step;
        cam.y += cam.fall_vy * step;
        cam.z += cam.fall_vz * step;
    }
}

void camera_step(Camera& cam, float step, BoxCollides collides) {
    switch(cam.camera_mode) {
        case CAMERA_OVERVIEW: camera_overview_step(cam); break;
        case CAMERA_FIRST_PERSON: camera_first_person_step(step); break;
        case CAMERA_FREE: camera_free_step(step); break;
        case CAMERA_FOLLOW: camera_follow_step(step); break;
        case CAMERA_FALLING: camera_falling_step(cam, step, collides); break;
        default: break;
    }
}

// The three player-bound modes need the player physics, which drives them once players exist.
void camera_first_person_step(float) {}
void camera_free_step(float) {}
void camera_follow_step(float) {}
