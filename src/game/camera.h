#pragma once
// The camera's state and the per-step movement of each camera mode.
#include "game/player.h"

enum CameraMode {
    CAMERA_OVERVIEW = 0,
    CAMERA_FIRST_PERSON = 1,
    CAMERA_FREE = 2,
    CAMERA_FOLLOW = 3,
    CAMERA_FALLING = 4,
};

struct Camera {
    float x = 256, y = 60, z = 256;
    float azimuth = 2.04f;
    float polar = 1.79f;
    float vx = 0, vy = 0, vz = 0;
    int camera_mode = CAMERA_FREE;
    int follow_player = 0;
    bool follow_eyes = false;
    float orbit_distance = 0;
    // Velocity of the falling camera (mode 4), set when the local player is killed.
    float fall_vx = 0, fall_vy = 0, fall_vz = 0;
};

extern Camera camera;
// The free camera's own fly velocity (blocks per step), kept between steps.
extern Vec3f camera_fly_velocity;

// The view direction of the two angles.
Vec3f camera_forward(const Camera& cam);

// Box test against the world, internal axes (y up): min and max corners.
using BoxCollides = bool (*)(float, float, float, float, float, float);

// Runs one variable step of the camera's current mode.
void camera_step(Camera& cam, float step, BoxCollides collides);
// Stops looking through the followed player's eyes. The free camera keeps that player's view
// direction and backs out of its head, up to three blocks and never into a block, so the player
// it was watching stands in front of it.
void camera_leave_eyes(Camera& cam);
// The player whose eyes the camera looks through, or null: the local player in first person, the
// followed one in the free and follow modes while following its eyes.
const Player* camera_viewed_player(const Camera& cam);

void camera_overview_step(Camera& cam);
void camera_falling_step(Camera& cam, float step, BoxCollides collides);

// The player-bound modes; the one-argument forms step the global camera.
void camera_first_person_step(Camera& cam, float dt);
void camera_free_step(Camera& cam, float dt);
void camera_follow_step(Camera& cam, float dt);
void camera_first_person_step(float dt);
void camera_free_step(float dt);
void camera_follow_step(float dt);

// The slot a free or follow camera may watch, searching from `start` itself upward and wrapping:
// connected and in the local player's team (a spectator may watch anyone in a team). -1 if none.
int camera_follow_next(int start);
// Whether a free or follow camera may watch `slot` (the rule camera_follow_next searches by).
[[nodiscard]] bool camera_follow_eligible(int slot);
