/*
 * Holds the projection, view and model matrices as globals and changes the model matrix in place,
 * each new transform multiplied on the right so that it reaches vertices before the earlier ones.
 * Model and projection saves share one stack, so pops must mirror pushes in reverse order. The ray
 * test works in model space through the inverse matrix.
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

// Yaw about y turns +x to the heading, then a roll about the turned z axis lifts it: (0, 0, 1)
// gives a yaw of -90 degrees and no roll, (0, 1, 0) no yaw and a roll of 90.
void matrix_point_to(float dx, float dy, float dz) {
    float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Written as a negation so that NaN is turned away along with zero.
    if(!(len > 0) || !std::isfinite(len))
        return;
    dx /= len;
    dy /= len;
    dz /= len;
    vec3 up = {0, 1, 0}, roll = {0, 0, 1};
    glm_rotate(model_matrix, glm_rad(glm_deg(-std::atan2(dz, dx))), up);
    if(dy != 0)
        glm_rotate(model_matrix, std::asin(glm_clamp(dy, -1.0f, 1.0f)), roll);
}

bool matrix_ray_hits_box(const Hitbox& box, const float origin[3], const float direction[3], float* distance) {
    // A flattened model has no inverse and no volume to hit.
    if(glm_mat4_det(model_matrix) == 0)
        return false;
    mat4 inverse;
    glm_mat4_inv(model_matrix, inverse);
    vec4 point = {origin[0], origin[1], origin[2], 1};
    vec4 along = {direction[0], direction[1], direction[2], 0};
    vec4 o, d;
    glm_mat4_mulv(inverse, point, o);
    glm_mat4_mulv(inverse, along, d);

    float s = box.scale;
    // The box's third axis is vertical, so it lands in slot 1: size_z 10, pivot_z 4 and scale 0.1
    // span -0.4 to 0.6 there.
    float low[3] = {-s * box.pivot_x, -s * box.pivot_z, -s * box.pivot_y};
    float high[3] = {s * (box.size_x - box.pivot_x), s * (box.size_z - box.pivot_z), s * (box.size_y - box.pivot_y)};

    float t_near = -INFINITY, t_far = INFINITY;
    for(int axis = 0; axis < 3; axis++) {
        if(d[axis] == 0) {
            // Parallel to this slab: inside it for every t, or never.
            if(o[axis] < low[axis] || o[axis] > high[axis])
                return false;
            continue;
        }
        float t1 = (low[axis] - o[axis]) / d[axis];
        float t2 = (high[axis] - o[axis]) / d[axis];
        t_near = std::fmax(t_near, std::fmin(t1, t2));
        t_far = std::fmin(t_far, std::fmax(t1, t2));
    }
    if(t_near < 0)
        t_near = 0;
    if(!(t_near < t_far))
        return false;
    // t is the same in both spaces because the direction was transformed without normalising, so
    // the length of d turns it into model units.
    if(distance)
        *distance = t_near * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return true;
}

void matrix_build_ortho(float width, float height) {
    glm_ortho(0, width, 0, height, -1, 1, projection_matrix);
    glm_mat4_identity(view_matrix);
    glm_mat4_identity(model_matrix);
}

void matrix_translate(float x, float y, float z) {
    vec3 v = {x, y, z};
    glm_translate(model_matrix, v);
}

void matrix_rotate(float radians, float x, float y, float z) {
    vec3 axis = {x, y, z};
    glm_rotate(model_matrix, radians, axis);
}
