#pragma once
// What the camera sees: the world projection, the view matrix of each camera mode and the view
// frustum with its box test.
#include "game/camera.h"

// The aim-down-sights field of view, in radians (about 47.15 degrees).
constexpr float CAMERA_AIM_FOV = 0.8228485f;
constexpr float CAMERA_NEAR = 0.1f;

enum { FRUSTUM_OUTSIDE = 0, FRUSTUM_PARTIAL = 1, FRUSTUM_INSIDE = 2 };

// Six planes (a, b, c, d), (a, b, c) of unit length; inside when a x + b y + c z + d > 0. In the
// order right, left, bottom, top, far, near.
extern float frustum[6][4];

// Vertical field of view in radians: the aim zoom while the viewed player aims a gun without
// sprinting, else the camera_fov setting.
float camera_field_of_view(const Camera& cam);
// Sets projection_matrix for a width x height framebuffer. False, leaving it unchanged, when
// either size is not positive (a minimised window).
[[nodiscard]] bool camera_build_projection(const Camera& cam, int width, int height);
// The same for the global camera and the window size, then uploaded (matrix_gl.cpp).
void camera_setup_projection();

// Sets view_matrix from the camera's mode. A mode outside the table leaves identity.
void camera_build_view(const Camera& cam);
void camera_build_view();

// Recomputes the planes from projection x view x model.
void camera_frustum_update();
// The box [x - size, x + size] x [y - size, y + height] x [z - size, z + size] against the
// frustum: FRUSTUM_OUTSIDE, FRUSTUM_PARTIAL or FRUSTUM_INSIDE.
int camera_box_visible(float x, float y, float z, float size, float height);
