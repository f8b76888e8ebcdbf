/*
 * Places a player's body parts in the world and finds which of them a ray hits. player_body_pose
 * turns view direction, walk step and spade timing into one matrix per part. player_model_hit
 * takes that pose, loads each matrix into the global model_matrix before testing that part's box,
 * and player_hit_nearest reduces the record to one part code and distance. Both matrix-building
 * functions use model_matrix as scratch space, so they save it first and restore it before
 * returning.
 */
#include "render/player_model.h"

#include <cfloat>
#include <cmath>

const Hitbox PLAYER_BOX_HEAD = {2.5f, 2.5f, 0.5f, 6, 6, 6, 0.1f};
// The torso and leg sizes are more than hit extents: player_model_hit also passes them on as the
// body shape, so changing them moves the hips.
const Hitbox PLAYER_BOX_TORSO = {3.5f, 1.5f, 9.5f, 8, 4, 9, 0.1f};
const Hitbox PLAYER_BOX_TORSO_CROUCH = {3.5f, 6.5f, 6.5f, 8, 8, 7, 0.1f};
const Hitbox PLAYER_BOX_LEG = {1.0f, 1.5f, 12.0f, 3, 5, 12, 0.1f};
const Hitbox PLAYER_BOX_LEG_CROUCH = {1.0f, 1.5f, 7.0f, 3, 7, 8, 0.1f};
const Hitbox PLAYER_BOX_ARMS = {5.5f, -0.5f, 5.5f, 2, 9, 6, 0.1f};
const Hitbox PLAYER_BOX_ARMS_SECOND = {-3.5f, 4.25f, 1.5f, 3, 14, 2, 0.1f};

namespace {

// Floor rather than truncation keeps the result from going negative: -0.25 gives 0.75.
float frac(double v) {
    return (float)(v - std::floor(v));
}

// The caller loads the part's matrix into model_matrix first. A miss stores distance 0, so the
// distance means something only together with the flag.
bool test_box(const Hitbox& box, const float origin[3], const float direction[3], bool* flag, float* distance) {
    float d = 0;
    *flag = matrix_ray_hits_box(box, origin, direction, &d);
    *distance = *flag ? d : 0;
    return *flag;
}

} // namespace

Vec3f player_head_direction(const Player& p) {
    const Vec3f& o = p.orientation_shown;
    float len = std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z);
    // Written as a negated comparison so that a NaN length is caught along with zero.
    if(!(len > 0) || !std::isfinite(len))
        return {1, 0, 0};
    return {o.x / len, o.y / len, o.z / len};
}

float player_walk_ramp(const Player& p, double now) {
    float period = (p.input & PLAYER_INPUT_SPRINT) ? 0.3846154f : 0.5f;
    // Example without sprint: 0.125 s into a step gives 0.25 * 2 - 1 = -0.5, and step_phase 0
    // flips it to 0.5, so successive phases swing opposite ways.
    float r = (float)((now - p.step_time) / period) * 2 - 1;
    return p.step_phase == 0 ? -r : r;
}

void player_walk_speeds(const Player& p, float* forward, float* sideways) {
    float hx = p.orientation.x, hz = p.orientation.z;
    float len = std::sqrt(hx * hx + hz * hz);
    if(!(len > 0) || !std::isfinite(len)) {
        *forward = *sideways = 0;
        return;
    }
    // With a unit heading the dot product below is the speed along it: heading (1, 0) and velocity
    // x 0.25 give forward 1, sideways 0.
    hx /= len;
    hz /= len;
    // For a unit heading the sideways part is the cross product: no division by hx, which is 0
    // when facing along z.
    *forward = (hx * p.velocity.x + hz * p.velocity.z) * 4;
    *sideways = (hx * p.velocity.z - hz * p.velocity.x) * 4;
}

void player_leg_angles(const Player& p, double now, float* about_x, float* about_z) {
    float f, s;
    player_walk_speeds(p, &f, &s);
    // A forward value of 1 swings the leg the full 45 degrees at the ends of the ramp; faster
    // movement swings it further, as nothing clamps the angle.
    float r = player_walk_ramp(p, now);
    *about_x = r * 45 * f;
    *about_z = r * 45 * s;
}

void player_tool_angles(const Player& p, bool local_view, double now, float* swing, float* turn) {
    *swing = *turn = 0;
    float t = (float)(now - p.spade_time);
    int kind = p.spade_mode;
    // These limits end the animation for both views: 0.2 s for mode 1, one second for mode 2.
    if((kind == 1 && t > 0.2f) || (kind == 2 && t > 1))
        return;
    if(!local_view) {
        // Cycles per second while a button is held: 0.4 s per swing for primary, 2 s for
        // secondary. Primary wins when both are held.
        float rate = (p.weapon_input & PLAYER_WEAPON_PRIMARY)     ? 2.5f
                     : (p.weapon_input & PLAYER_WEAPON_SECONDARY) ? 0.5f
                                                                  : 0;
        if(rate == 0)
            return;
        // A triangle wave from 0 up to 60 degrees at mid-cycle and back: q = 0.25 gives 30.
        float q = frac(t * rate);
        *swing = ((q < 0.5f ? 4 * q - 1 : 3 - 4 * q) + 1) * 0.5f * 60;
        return;
    }
    // Starts at 90 degrees and drops towards 0 over the 0.2 s: t = 0.1 gives 45.
    if(kind == 1) {
        *swing = (1 - frac(t * 5)) * 90;
    } else if(kind == 2) {
        // Three stages: wind up, hold, return. Halfway through the first, at t = 0.2, swing is 30
        // and turn -11.25.
        if(t <= 0.4f) {
            *swing = 60 - (1 - frac(t * 0.5 * 5)) * 60;
            *turn = -t / 0.4f * 22.5f;
        } else if(t <= 0.7f) {
            *swing = 60;
            *turn = -22.5f;
        } else {
            float q = (t - 0.7f) / 0.3f;
            *swing = (1 - frac(q)) * 60;
            *turn = (t - 0.7f) / 0.4f * 22.5f - 22.5f;
        }
    }
}

void player_body_pose(const Player& p, double now, float height, const PlayerBodyShape& shape,
                      PlayerBodyPose* out) {
    mat4 saved;
    glm_mat4_copy(model_matrix, saved);
    bool crouch = p.input & PLAYER_INPUT_CROUCH;
    bool sprint = p.input & PLAYER_INPUT_SPRINT;
    float bx = p.eye.x, by = p.eye.y + height, bz = p.eye.z;
    Vec3f d = player_head_direction(p);
    const Vec3f& o = p.orientation;
    float l = std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z);
    if(!std::isfinite(l))
        l = 1;

    // The head grows with the orientation's length about its pivot.
    glm_mat4_identity(model_matrix);
    matrix_translate(bx, by, bz);
    // No shift at length 1. With length 1.2, scale 0.1 and pivot 0.5 the head rises by 0.02 * 0.5
    // = 0.01.
    matrix_translate(0, (l * shape.head_scale - shape.head_scale) * shape.head_pivot_z, 0);
    glm_scale_uni(model_matrix, l);
    matrix_point_to(d.x, d.y, d.z);
    matrix_rotate(GLM_PI_2f, 0, 1, 0);
    glm_mat4_copy(model_matrix, out->head);

    glm_mat4_identity(model_matrix);
    matrix_translate(bx, by, bz);
    // The vertical part is dropped so the torso turns with the view but does not pitch with it.
    matrix_point_to(d.x, 0, d.z);
    matrix_rotate(GLM_PI_2f, 0, 1, 0);
    glm_mat4_copy(model_matrix, out->torso);

    float ax, az;
    player_leg_angles(p, now, &ax, &az);
    for(int k = 0; k < 2; k++) {
        float sign = k == 0 ? 1.0f : -1.0f;
        // Starting from the torso matrix gives the legs its position and heading, so the offsets
        // below are in torso space.
        glm_mat4_copy(out->torso, model_matrix);
        // Sets each leg flush with one side of the torso at 0.1 units per voxel: widths 8 and 3
        // give 0.4 - 0.15 = 0.25 either way. A standing torso of 9 puts the hips 0.9 down.
        matrix_translate(sign * (shape.torso_size_x * 0.1f * 0.5f - shape.leg_size_x * 0.1f * 0.5f),
                         -shape.torso_size_z * 0.1f * (crouch ? 0.6f : 1.0f),
                         crouch ? -shape.torso_size_z * 0.1f * 0.75f : 0);
        matrix_rotate(glm_rad(sign * ax), 1, 0, 0);
        matrix_rotate(glm_rad(sign * az), 0, 0, 1);
        glm_mat4_copy(model_matrix, out->legs[k]);
    }

    glm_mat4_identity(model_matrix);
    matrix_translate(bx, by, bz);
    // The bool counts as 0 or 1: arms sit 0.2 lower when standing, 0.1 when crouching.
    matrix_translate(0, 0.1f * crouch - 0.2f, 0);
    // Unlike the torso, the arms use the full direction and so pitch with the view.
    matrix_point_to(d.x, d.y, d.z);
    matrix_rotate(GLM_PI_2f, 0, 1, 0);
    if(sprint && !crouch)
        matrix_rotate(GLM_PI_4f, 1, 0, 0);
    if(p.tool == TOOL_SPADE) {
        float swing, turn;
        // The pose is the third-person one, so it takes that swing even for the local player.
        player_tool_angles(p, false, now, &swing, &turn);
        matrix_rotate(glm_rad(swing), 1, 0, 0);
        matrix_rotate(glm_rad(turn), 0, 1, 0);
    }
    glm_mat4_copy(model_matrix, out->arms);
    glm_mat4_copy(saved, model_matrix);
}

bool player_model_hit(const Player& p, const float origin[3], const float direction[3], double now,
                      PlayerModelHit* out) {
    *out = PlayerModelHit{};
    mat4 saved;
    glm_mat4_copy(model_matrix, saved);

    bool crouch = p.input & PLAYER_INPUT_CROUCH;
    const Hitbox& torso = crouch ? PLAYER_BOX_TORSO_CROUCH : PLAYER_BOX_TORSO;
    const Hitbox& leg = crouch ? PLAYER_BOX_LEG_CROUCH : PLAYER_BOX_LEG;
    // Head scale and pivot keep their defaults and the rest comes from the boxes, so the hit test
    // needs no loaded models.
    PlayerBodyShape shape;
    shape.torso_size_x = (float)torso.size_x;
    shape.torso_size_z = (float)torso.size_z;
    shape.leg_size_x = (float)leg.size_x;
    PlayerBodyPose pose;
    // These heights match the ones player_render uses for players other than the local one; change
    // them together.
    player_body_pose(p, now, crouch ? 0.8f : 0.85f, shape, &pose);

    glm_mat4_copy(pose.head, model_matrix);
    test_box(PLAYER_BOX_HEAD, origin, direction, &out->head, &out->head_distance);
    glm_mat4_copy(pose.torso, model_matrix);
    test_box(torso, origin, direction, &out->torso, &out->torso_distance);
    glm_mat4_copy(pose.legs[0], model_matrix);
    test_box(leg, origin, direction, &out->leg1, &out->leg1_distance);
    glm_mat4_copy(pose.legs[1], model_matrix);
    test_box(leg, origin, direction, &out->leg2, &out->leg2_distance);
    glm_mat4_copy(pose.arms, model_matrix);
    bool first = false, second = false;
    float first_distance = 0, second_distance = 0;
    test_box(PLAYER_BOX_ARMS, origin, direction, &first, &first_distance);
    // The second arm box is laid out a quarter turn from the first. This turns the arms matrix
    // still loaded, so it must come after the first test.
    matrix_rotate(-GLM_PI_2f, 0, 1, 0);
    test_box(PLAYER_BOX_ARMS_SECOND, origin, direction, &second, &second_distance);
    out->arms = first || second;
    // The minimum is taken only when both hit, because a missed box reports 0 and would win.
    if(first && second)
        out->arms_distance = std::fmin(first_distance, second_distance);
    else
        out->arms_distance = first ? first_distance : second_distance;

    glm_mat4_copy(saved, model_matrix);
    return out->head || out->torso || out->leg1 || out->leg2 || out->arms;
}

bool player_hit_nearest(const PlayerModelHit& hit, int* part, float* distance) {
    *part = -1;
    *distance = FLT_MAX;
    if(!(hit.head || hit.torso || hit.leg1 || hit.leg2 || hit.arms))
        return false;
    // Without an arms hit the start value is FLT_MAX, so the first flagged part at a smaller
    // distance replaces the arms code.
    int code = PLAYER_PART_ARMS;
    float best = hit.arms ? hit.arms_distance : FLT_MAX;
    auto consider = [&](bool flag, float d, int c) {
        if(flag && d < best) {
            best = d;
            code = c;
        }
    };
    consider(hit.leg1, hit.leg1_distance, PLAYER_PART_LEGS);
    consider(hit.leg2, hit.leg2_distance, PLAYER_PART_LEGS);
    consider(hit.torso, hit.torso_distance, PLAYER_PART_TORSO);
    consider(hit.head, hit.head_distance, PLAYER_PART_HEAD);
    *part = code;
    *distance = best;
    return true;
}

bool player_body_test(const Player& player, const float origin[3], const float direction[3], double now, int* part,
                      float* distance) {
    PlayerModelHit hit;
    // When no box is hit the second call is skipped and part and distance stay unwritten, so
    // callers must check the result first.
    return player_model_hit(player, origin, direction, now, &hit) && player_hit_nearest(hit, part, distance);
}
