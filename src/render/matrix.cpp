/*
 * Holds the global projection, view and model matrices and the operations that change them on the
 * CPU. Nothing here reaches GL until one of the upload functions is called. Model and projection
 * saves share one stack, so they must be undone in reverse order.
 */
#include "render/matrix.h"

#include "core/log.h"

#include <cmath>

mat4 projection_matrix = GLM_MAT4_IDENTITY_INIT;
mat4 view_matrix = GLM_MAT4_IDENTITY_INIT;
mat4 model_matrix = GLM_MAT4_IDENTITY_INIT;
mat4 matrix_stack[MATRIX_STACK_SIZE];
int matrix_stack_depth = 0;

namespace {

// The depth is the next free slot; with 8 slots, a ninth save is logged and dropped.
void push(mat4 m) {
    if(matrix_stack_depth > MATRIX_STACK_SIZE - 1) {
        log_fatal("Matrix stack overflow!");
        return;
    }
    glm_mat4_copy(m, matrix_stack[matrix_stack_depth++]);
}

void pop(mat4 m) {
    if(matrix_stack_depth < 1) {
        log_fatal("Matrix stack underflow!");
        return;
    }
    glm_mat4_copy(matrix_stack[--matrix_stack_depth], m);
}

} // namespace

void matrix_push() {
    push(model_matrix);
}
void matrix_pop() {
    pop(model_matrix);
}
void matrix_push_projection() {
    push(projection_matrix);
}
void matrix_pop_projection() {
    pop(projection_matrix);
}

void matrix_point_to(float dx, float dy, float dz) {
    body_point_to(model_matrix, dx, dy, dz);
}

bool matrix_ray_hits_box(const Hitbox& box, const float origin[3], const float direction[3], float* distance) {
    return body_ray_hits_box(model_matrix, box, origin, direction, distance);
}

void matrix_build_ortho(float width, float height) {
    glm_ortho(0, width, 0, height, -1, 1, projection_matrix);
    glm_mat4_identity(view_matrix);
    glm_mat4_identity(model_matrix);
}

// Multiplies on the right, so the latest call acts on vertices first: after translating by (10, 0,
// 0) and rotating a quarter turn about z, (1, 0, 0) ends at (10, 1, 0).
void matrix_translate(float x, float y, float z) {
    vec3 v = {x, y, z};
    glm_translate(model_matrix, v);
}

void matrix_rotate(float radians, float x, float y, float z) {
    vec3 axis = {x, y, z};
    glm_rotate(model_matrix, radians, axis);
}
