#pragma once
// The three matrices that all 3D drawing goes through, the stack that saves the model matrix, and
// two helpers for models: pointing along a direction and hitting a box with a ray.
// Matrices are column-major (m[column][row]), the layout glLoadMatrixf takes.
#include "game/body.h"

#include <cglm/cglm.h>

#include <cstdint>

extern mat4 projection_matrix;
extern mat4 view_matrix;
extern mat4 model_matrix;

constexpr int MATRIX_STACK_SIZE = 8;
extern mat4 matrix_stack[MATRIX_STACK_SIZE];
extern int matrix_stack_depth;

// Save and restore model_matrix. Misuse is logged and otherwise ignored: a full stack saves
// nothing, an empty one leaves the matrix as it is.
void matrix_push();
void matrix_pop();
// The same slots and limits for the projection (the first-person pass saves it there).
void matrix_push_projection();
void matrix_pop_projection();

// Rotates model_matrix so that the model's +x axis points along (dx, dy, dz). A zero vector
// turns nothing.
void matrix_point_to(float dx, float dy, float dz);
// Multiplies the model matrix by a translation, or by a rotation of `radians` about an axis.
void matrix_translate(float x, float y, float z);
void matrix_rotate(float radians, float x, float y, float z);


// Ray (world space) against the box as model_matrix places it; touching counts. On a hit,
// `distance` is the entry point's distance measured in model units (world units for a rigid
// placement), 0 when the origin is inside. A singular model matrix hits nothing.
[[nodiscard]] bool matrix_ray_hits_box(const Hitbox& box, const float origin[3], const float direction[3],
                                       float* distance);

// The matrices of the 2D pass in window pixels, origin at the lower-left corner; no upload.
void matrix_build_ortho(float width, float height);

// GL side (matrix_gl.cpp).
// Loads view_matrix x model_matrix as the GL model-view matrix.
void matrix_upload();
void matrix_upload_projection();
// The 2D pass: orthographic projection of the window, identity view and model, all uploaded.
void matrix_setup_ortho();
