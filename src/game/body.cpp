/*
 * Places a player's head, torso, legs and arms as matrices, tests rays against their boxes and
 * finds where the held tool sits. player_body_pose is the shared source: player_model_hit tests
 * its matrices and player_arms_place takes its arms for outside views, so a change there moves
 * both. player_hit_nearest reduces the part results to one. For the tool, player_arms_place feeds
 * player_tool_place, whose matrix gives player_casing_point its point and direction.
 */
#include "game/body.h"

#include "game/camera.h"

#include <cfloat>
#include <cmath>

// Turns m so that its local +x points along the given direction, first the heading about y, then
// the pitch about z. The length does not matter; a zero or non-finite one leaves m as it was.
void body_point_to(mat4 m, float dx, float dy, float dz) {
    float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    if(!(len > 0) || !std::isfinite(len))
        return;
    dx /= len;
    dy /= len;
    dz /= len;
    vec3 up = {0, 1, 0}, roll = {0, 0, 1};
    glm_rotate(m, glm_rad(glm_deg(-std::atan2(dz, dx))), up);
    if(dy != 0)
        glm_rotate(m, std::asin(glm_clamp(dy, -1.0f, 1.0f)), roll);
}

// Moves the ray into the model's space with the inverse, where the box lines up with the axes,
// then narrows the range of t that lies between its three pairs of faces.
bool body_ray_hits_box(mat4 m, const Hitbox& box, const float origin[3], const float direction[3], float* distance) {
    // A flattened model has no inverse and no volume to hit.
    if(glm_mat4_det(m) == 0)
        return false;
    mat4 inverse;
    glm_mat4_inv(m, inverse);
    vec4 point = {origin[0], origin[1], origin[2], 1};
    vec4 along = {direction[0], direction[1], direction[2], 0};
    vec4 o, d;
    glm_mat4_mulv(inverse, point, o);
    glm_mat4_mulv(inverse, along, d);

    float s = box.scale;
    // Box fields count z as height while the matrix has y up, so y and z trade places. With scale
    // 0.1, pivot_x 2.5 and size_x 6, x runs from -0.25 to 0.35.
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
    // A ray that starts inside hits at distance 0. A box wholly behind has a negative t_far and
    // fails the next test, as does a ray that merely touches an edge.
    if(t_near < 0)
        t_near = 0;
    if(!(t_near < t_far))
        return false;
    if(distance)
        *distance = t_near * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return true;
}

const Hitbox PLAYER_BOX_HEAD = {2.5f, 2.5f, 0.5f, 6, 6, 6, 0.1f};
const Hitbox PLAYER_BOX_TORSO = {3.5f, 1.5f, 9.5f, 8, 4, 9, 0.1f};
const Hitbox PLAYER_BOX_TORSO_CROUCH = {3.5f, 6.5f, 6.5f, 8, 8, 7, 0.1f};
const Hitbox PLAYER_BOX_LEG = {1.0f, 1.5f, 12.0f, 3, 5, 12, 0.1f};
const Hitbox PLAYER_BOX_LEG_CROUCH = {1.0f, 1.5f, 7.0f, 3, 7, 8, 0.1f};
const Hitbox PLAYER_BOX_ARMS = {5.5f, -0.5f, 5.5f, 2, 9, 6, 0.1f};
const Hitbox PLAYER_BOX_ARMS_SECOND = {-3.5f, 4.25f, 1.5f, 3, 14, 2, 0.1f};

namespace {

void translate(mat4 m, float x, float y, float z) {
    vec3 v = {x, y, z};
    glm_translate(m, v);
}

void rotate(mat4 m, float radians, float x, float y, float z) {
    vec3 axis = {x, y, z};
    glm_rotate(m, radians, axis);
}

float frac(double v) {
    return (float)(v - std::floor(v));
}

bool test_box(mat4 m, const Hitbox& box, const float origin[3], const float direction[3], bool* flag,
              float* distance) {
    float d = 0;
    *flag = body_ray_hits_box(m, box, origin, direction, &d);
    *distance = *flag ? d : 0;
    return *flag;
}

} // namespace

Vec3f player_head_direction(const Player& p) {
    const Vec3f& o = p.orientation_shown;
    float len = std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z);
    if(!(len > 0) || !std::isfinite(len))
        return {1, 0, 0};
    return {o.x / len, o.y / len, o.z / len};
}

// Runs from -1 at the step to 1 one period later; phase 0 flips the sign, so the legs swing the
// other way. Walking, 0.125 s after a step gives -0.5, or 0.5 in phase 0. It is not clamped past
// the period.
float player_walk_ramp(const Player& p, double now) {
    float period = (p.input & PLAYER_INPUT_SPRINT) ? 0.3846154f : 0.5f;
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
    hx /= len;
    hz /= len;
    // For a unit heading the sideways part is the cross product: no division by hx, which is 0
    // when facing along z.
    *forward = (hx * p.velocity.x + hz * p.velocity.z) * 4;
    *sideways = (hx * p.velocity.z - hz * p.velocity.x) * 4;
}

// Both angles are in degrees. Forward motion swings the legs about x, sideways motion about z; at
// ramp 1 and forward speed 1 the first is 45.
void player_leg_angles(const Player& p, double now, float* about_x, float* about_z) {
    float f, s;
    player_walk_speeds(p, &f, &s);
    float r = player_walk_ramp(p, now);
    *about_x = r * 45 * f;
    *about_z = r * 45 * s;
}

void player_tool_angles(const Player& p, bool local_view, double now, float* swing, float* turn) {
    *swing = *turn = 0;
    float t = (float)(now - p.spade_time);
    int kind = p.spade_mode;
    if((kind == 1 && t > 0.2f) || (kind == 2 && t > 1))
        return;
    if(!local_view) {
        float rate = (p.weapon_input & PLAYER_WEAPON_PRIMARY)     ? 2.5f
                     : (p.weapon_input & PLAYER_WEAPON_SECONDARY) ? 0.5f
                                                                  : 0;
        if(rate == 0)
            return;
        // The triangle wave runs from 0 to 60 degrees and back. With the primary button, t = 0.1
        // gives q = 0.25 and a swing of 30.
        float q = frac(t * rate);
        *swing = ((q < 0.5f ? 4 * q - 1 : 3 - 4 * q) + 1) * 0.5f * 60;
        return;
    }
    if(kind == 1) {
        *swing = (1 - frac(t * 5)) * 90;
    } else if(kind == 2) {
        // Three stages: wind up towards 60 and -22.5 degrees until 0.4 s, hold until 0.7 s, then
        // swing back. At t = 0.2 the swing is 30 and the turn -11.25.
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

// The matrices are built from the outside in: move to the eye raised by height, aim, then apply
// the part's own tilts. Reordering the calls changes the axes in which later ones work.
void player_body_pose(const Player& p, double now, float height, const PlayerBodyShape& shape,
                      PlayerBodyPose* out) {
    mat4 m;
    bool crouch = p.input & PLAYER_INPUT_CROUCH;
    bool sprint = p.input & PLAYER_INPUT_SPRINT;
    float bx = p.eye.x, by = p.eye.y + height, bz = p.eye.z;
    Vec3f d = player_head_direction(p);
    const Vec3f& o = p.orientation;
    float l = std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z);
    // The length scales the head, so a non-finite one must not reach the matrix. Zero passes and
    // flattens the head, which body_ray_hits_box rejects.
    if(!std::isfinite(l))
        l = 1;

    // The head grows with the orientation's length about its pivot.
    glm_mat4_identity(m);
    translate(m, bx, by, bz);
    translate(m, 0, (l * shape.head_scale - shape.head_scale) * shape.head_pivot_z, 0);
    glm_scale_uni(m, l);
    body_point_to(m, d.x, d.y, d.z);
    // body_point_to aims +x; this quarter turn makes the model's +z face that way instead, as for
    // the torso and arms below.
    rotate(m, GLM_PI_2f, 0, 1, 0);
    glm_mat4_copy(m, out->head);

    glm_mat4_identity(m);
    translate(m, bx, by, bz);
    // Dropping the vertical part keeps the torso upright while the head and arms pitch.
    body_point_to(m, d.x, 0, d.z);
    rotate(m, GLM_PI_2f, 0, 1, 0);
    glm_mat4_copy(m, out->torso);

    float ax, az;
    player_leg_angles(p, now, &ax, &az);
    for(int k = 0; k < 2; k++) {
        float sign = k == 0 ? 1.0f : -1.0f;
        glm_mat4_copy(out->torso, m);
        // Lines up the outer faces of leg and torso: widths of 8 and 3 put the legs 0.25 to either
        // side. Crouching raises them and moves them back.
        translate(m, sign * (shape.torso_size_x * 0.1f * 0.5f - shape.leg_size_x * 0.1f * 0.5f),
                         -shape.torso_size_z * 0.1f * (crouch ? 0.6f : 1.0f),
                         crouch ? -shape.torso_size_z * 0.1f * 0.75f : 0);
        rotate(m, glm_rad(sign * ax), 1, 0, 0);
        rotate(m, glm_rad(sign * az), 0, 0, 1);
        glm_mat4_copy(m, out->legs[k]);
    }

    glm_mat4_identity(m);
    translate(m, bx, by, bz);
    translate(m, 0, 0.1f * crouch - 0.2f, 0);
    body_point_to(m, d.x, d.y, d.z);
    rotate(m, GLM_PI_2f, 0, 1, 0);
    // Positive turns about x dip the forward +z end, so sprinting lowers the arms by 45 degrees.
    if(sprint && !crouch)
        rotate(m, GLM_PI_4f, 1, 0, 0);
    if(p.tool == TOOL_SPADE) {
        float swing, turn;
        player_tool_angles(p, false, now, &swing, &turn);
        rotate(m, glm_rad(swing), 1, 0, 0);
        rotate(m, glm_rad(turn), 0, 1, 0);
    }
    glm_mat4_copy(m, out->arms);
}

bool player_model_hit(const Player& p, const float origin[3], const float direction[3], double now,
                      PlayerModelHit* out) {
    *out = PlayerModelHit{};
    mat4 m;

    bool crouch = p.input & PLAYER_INPUT_CROUCH;
    const Hitbox& torso = crouch ? PLAYER_BOX_TORSO_CROUCH : PLAYER_BOX_TORSO;
    const Hitbox& leg = crouch ? PLAYER_BOX_LEG_CROUCH : PLAYER_BOX_LEG;
    PlayerBodyShape shape;
    shape.torso_size_x = (float)torso.size_x;
    shape.torso_size_z = (float)torso.size_z;
    shape.leg_size_x = (float)leg.size_x;
    PlayerBodyPose pose;
    // The shape comes from the boxes tested below, so the leg offsets fit them. The heights repeat
    // those player_body_height gives for non-local players; change them together.
    player_body_pose(p, now, crouch ? 0.8f : 0.85f, shape, &pose);

    glm_mat4_copy(pose.head, m);
    test_box(m, PLAYER_BOX_HEAD, origin, direction, &out->head, &out->head_distance);
    glm_mat4_copy(pose.torso, m);
    test_box(m, torso, origin, direction, &out->torso, &out->torso_distance);
    glm_mat4_copy(pose.legs[0], m);
    test_box(m, leg, origin, direction, &out->leg1, &out->leg1_distance);
    glm_mat4_copy(pose.legs[1], m);
    test_box(m, leg, origin, direction, &out->leg2, &out->leg2_distance);
    glm_mat4_copy(pose.arms, m);
    bool first = false, second = false;
    float first_distance = 0, second_distance = 0;
    test_box(m, PLAYER_BOX_ARMS, origin, direction, &first, &first_distance);
    // The second box is tested a quarter turn from the first. The turn alters m, so the first must
    // be tested before it.
    rotate(m, -GLM_PI_2f, 0, 1, 0);
    test_box(m, PLAYER_BOX_ARMS_SECOND, origin, direction, &second, &second_distance);
    out->arms = first || second;
    if(first && second)
        out->arms_distance = std::fmin(first_distance, second_distance);
    else
        out->arms_distance = first ? first_distance : second_distance;

    return out->head || out->torso || out->leg1 || out->leg2 || out->arms;
}

bool player_hit_nearest(const PlayerModelHit& hit, int* part, float* distance) {
    *part = -1;
    *distance = FLT_MAX;
    if(!(hit.head || hit.torso || hit.leg1 || hit.leg2 || hit.arms))
        return false;
    int code = PLAYER_PART_ARMS;
    // Starting from the arms and replacing them only on a strictly smaller distance settles ties:
    // arms beat legs, legs beat torso, torso beats head.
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
    // When no part is hit the second call is skipped, and part and distance keep the caller's
    // values.
    return player_model_hit(player, origin, direction, now, &hit) && player_hit_nearest(hit, part, distance);
}

float player_body_height(const Player& p, bool local) {
    bool crouch = p.input & PLAYER_INPUT_CROUCH;
    return local ? (crouch ? 1.05f : 1.1f) : (crouch ? 0.8f : 0.85f);
}

namespace {

// Gun timing per weapon: seconds between shots and how far a shot throws the gun back.
bool gun_kick(int weapon, float* interval, float* kick) {
    switch(weapon) {
        case 0: *interval = 0.5f, *kick = 0.3f; return true;
        case 1: *interval = 0.1f, *kick = 0.125f; return true;
        case 2: *interval = 1.0f, *kick = 0.75f; return true;
        default: return false;
    }
}

} // namespace

void player_arms_place(const Player& p, int index, bool first_person, double now, float eye_y, mat4 out) {
    bool local = index == local_player.id;
    bool crouch = p.input & PLAYER_INPUT_CROUCH;
    bool sprint = p.input & PLAYER_INPUT_SPRINT;
    float h = player_body_height(p, local);
    if(!first_person) {
        Player placed = p;
        placed.eye.y = eye_y;
        PlayerBodyPose pose;
        // The arms do not depend on the body's sizes.
        player_body_pose(placed, now, h, PlayerBodyShape{}, &pose);
        glm_mat4_copy(pose.arms, out);
        return;
    }
    // Narrower than first_person: watching another player through their eyes leaves this false, so
    // they get no kick and their spade swings by the held buttons.
    bool local_view = local && camera.camera_mode == CAMERA_FIRST_PERSON;
    Vec3f d = player_head_direction(p);
    mat4 m;
    glm_mat4_identity(m);
    translate(m, p.eye.x, eye_y + h, p.eye.z);
    body_point_to(m, d.x, d.y, d.z);
    rotate(m, GLM_PI_2f, 0, 1, 0);
    translate(m, 0, -0.2f, -0.2f);
    float speed = std::sqrt(p.velocity.x * p.velocity.x + p.velocity.z * p.velocity.z);
    float t = frac(now);
    // One cycle per second between -1 and 1, scaled by speed; at speed 0.25 the arms move 0.1 at
    // most.
    float triangle = t < 0.5f ? 4 * t - 1 : 3 - 4 * t;
    float bob = triangle * 0.1f * (4 * speed);
    float ox = 0, oy = 0, oz = 0;
    // For 0.5 s after use_time these offsets are held off while the tilt below runs from 45
    // degrees to 0.
    if(local_view && now - p.use_time >= 0.5) {
        float interval, kick;
        if(p.tool == TOOL_GUN && gun_kick(p.weapon, &interval, &kick)) {
            float elapsed = (float)(now - p.last_shot_time);
            // The gun starts fully back and returns evenly: weapon 0, 0.1 s after a shot, sits at
            // -0.24. With ammo at 0 there is no kick.
            if(elapsed < interval)
                oz = local_player.ammo == 0 ? 0 : -(interval - elapsed) / interval * kick;
        } else if(p.tool == TOOL_SPADE && p.spade_mode == 2) {
            // Pushes forward to 0.8 during the hold stage of player_tool_angles, 0.4 to 0.7 s, and
            // returns to 0 by 1 s.
            float s = (float)(now - p.spade_time);
            if(s > 0.4f && s <= 0.7f)
                oz = 0.8f * (s - 0.4f) / 0.3f;
            else if(s > 0.7f && s <= 1)
                oz = 0.8f * (0.3f - (s - 0.7f)) / 0.3f;
        } else if(p.tool == TOOL_GRENADE && (p.weapon_input & PLAYER_WEAPON_PRIMARY)) {
            float e = (float)(now - p.primary_time);
            ox = -1.3f * e;
            oy = 1.3f * e;
        }
    }
    if(p.alive)
        translate(m, ox, oy, bob + oz);
    if(sprint && !crouch)
        rotate(m, GLM_PI_4f, 1, 0, 0);
    if(now - p.use_time < 0.5)
        rotate(m, glm_rad(45 - (float)(now - p.use_time) * 90), 1, 0, 0);
    if(p.tool == TOOL_SPADE && !local_view) {
        float swing, turn;
        player_tool_angles(p, false, now, &swing, &turn);
        rotate(m, glm_rad(swing), 1, 0, 0);
        rotate(m, glm_rad(turn), 0, 1, 0);
    }
    glm_mat4_copy(m, out);
}

void player_tool_place(const mat4 arms, mat4 out) {
    glm_mat4_copy((vec4*)arms, out);
    translate(out, -0.34f, 0, 1);
}

void player_casing_point(const Player& p, int index, double now, Vec3f* position, Vec3f* direction) {
    bool local = index == local_player.id;
    // The local player's own model is drawn at its shown eye height.
    float eye_y = local ? local_player.eye_shown : p.eye.y;
    mat4 arms, tool;
    // Compares addresses, so p must be the stored player and not a copy, or the outside view is
    // used.
    player_arms_place(p, index, camera_viewed_player(camera) == &p, now, eye_y, arms);
    player_tool_place(arms, tool);
    // Two points 1 apart along the tool's x. The first becomes the position, and the step from the
    // second to it is a unit direction, as these matrices only rotate and move.
    vec4 a = {0.1f, 0, -0.3f, 1}, b = {1.1f, 0, -0.3f, 1}, pa, pb;
    glm_mat4_mulv(tool, a, pa);
    glm_mat4_mulv(tool, b, pb);
    if(pa[3] == 0 || pb[3] == 0)
        return;
    *position = {pa[0] / pa[3], pa[1] / pa[3], pa[2] / pa[3]};
    *direction = {position->x - pb[0] / pb[3], position->y - pb[1] / pb[3], position->z - pb[2] / pb[3]};
}
