/*
 * Turns a camera into the projection and view matrices, and those into six planes for culling
 * boxes. camera_build_projection and camera_build_view write the shared matrices,
 * camera_frustum_update combines them with model_matrix, and camera_box_visible tests against the
 * stored result. The planes are as fresh as the last update, so the matrices have to be set first,
 * then the planes, then boxes tested. Boxes are given in the coordinates that model_matrix takes
 * as input.
 */
#include "render/camera_view.h"

#include "core/config.h"
#include "game/game_map.h"
#include "render/matrix.h"

#include <cmath>

float frustum[6][4];

namespace {

const Player& slot(int index) {
    // The remainder of a negative number is negative in C++, so it is shifted and reduced again:
    // -1 becomes PLAYERS_MAX - 1.
    return game_map.players[((index % PLAYERS_MAX) + PLAYERS_MAX) % PLAYERS_MAX];
}

const Player& followed(const Camera& cam) {
    return slot(cam.follow_player);
}

// Look-at along a direction; a zero or broken one falls back to the camera's own forward so the
// view never collapses.
void look_along(const Camera& cam, float ex, float ey, float ez, Vec3f d, bool normalise) {
    float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Written as a negated comparison so that NaN is caught as well as zero. The length of 1 then
    // leaves the fallback direction unscaled.
    if(!(len > 0) || !std::isfinite(len)) {
        d = camera_forward(cam);
        len = 1;
    }
    if(normalise)
        d = {d.x / len, d.y / len, d.z / len};
    vec3 eye = {ex, ey, ez};
    vec3 centre = {ex + d.x, ey + d.y, ez + d.z};
    vec3 up = {0, 1, 0};
    glm_lookat(eye, centre, up, view_matrix);
}

} // namespace

float camera_field_of_view(const Camera& cam) {
    const Player* p = camera_viewed_player(cam);
    if(p && player_aims_down_sights(*p))
        return CAMERA_AIM_FOV;
    // The setting is in degrees: 70 becomes about 1.22 radians. This also serves when there is no
    // viewed player.
    return settings.camera_fov * GLM_PIf / 180.0f;
}

bool camera_build_projection(const Camera& cam, int width, int height) {
    if(width <= 0 || height <= 0)
        return false;
    float aspect = (float)width / (float)height;
    float far = settings.render_distance + 64.0f;
    glm_perspective(camera_field_of_view(cam), aspect, CAMERA_NEAR, far, projection_matrix);
    return true;
}

void camera_build_view(const Camera& cam) {
    glm_mat4_identity(view_matrix);
    switch(cam.camera_mode) {
        case CAMERA_OVERVIEW: {
            vec3 axis = {1, 0, 0};
            vec3 back = {-cam.x, -cam.y, -cam.z};
            // Looks straight down, with -z towards the top of the screen. A look-at with y as its
            // up vector would break down here, as the two are parallel. Both calls multiply onto
            // the matrix, so points are moved first and then rotated.
            glm_rotate(view_matrix, GLM_PI_2f, axis);
            glm_translate(view_matrix, back);
            break;
        }
        case CAMERA_FIRST_PERSON: look_along(cam, cam.x, cam.y, cam.z, camera_forward(cam), false); break;
        case CAMERA_FREE:
            // The eye stays at the camera's own position; the followed player lends just the
            // direction, and only while alive.
            if(cam.follow_eyes && followed(cam).alive)
                look_along(cam, cam.x, cam.y, cam.z, followed(cam).orientation_shown, true);
            else
                look_along(cam, cam.x, cam.y, cam.z, camera_forward(cam), false);
            break;
        case CAMERA_FOLLOW: {
            const Player& p = followed(cam);
            if(cam.follow_eyes && p.alive) {
                look_along(cam, cam.x, cam.y, cam.z, p.orientation_shown, true);
                break;
            }
            Vec3f f = camera_forward(cam);
            // A dead player's target is raised by one unit.
            float tx = p.pos.x, ty = p.pos.y + (p.alive ? 0.0f : 1.0f), tz = p.pos.z;
            float r = cam.orbit_distance;
            if(r == 0) {
                // Eye and target coincide: look the way the orbit would.
                look_along(cam, tx, ty, tz, f, false);
                break;
            }
            // The eye steps back from the target against the view direction: with r = 5, f = (1,
            // 0, 0) and tx = 20 it stands at x = 15.
            vec3 eye = {tx - r * f.x, ty - r * f.y, tz - r * f.z};
            vec3 target = {tx, ty, tz};
            vec3 up = {0, 1, 0};
            glm_lookat(eye, target, up, view_matrix);
            break;
        }
        case CAMERA_FALLING:
            look_along(cam, cam.x, cam.y, cam.z, game_map.players[local_player.id].orientation, false);
            break;
        default: break;
    }
}

void camera_build_view() {
    camera_build_view(camera);
}

void camera_frustum_update() {
    mat4 pv, pvm;
    glm_mat4_mul(projection_matrix, view_matrix, pv);
    glm_mat4_mul(pv, model_matrix, pvm);
    // Column-major storage: row i is (m[0][i], m[1][i], m[2][i], m[3][i]).
    auto row = [&](int i, int k) { return pvm[k][i]; };
    // A point is in view while each of x, y and z lies between -w and w. Plane 0 is therefore row
    // 3 minus row 0 (w - x > 0, the right side), and plane 1 is their sum, the left side.
    const int rows[6] = {0, 0, 1, 1, 2, 2};
    const float signs[6] = {-1, 1, 1, -1, -1, 1};
    for(int p = 0; p < 6; p++) {
        for(int k = 0; k < 4; k++)
            frustum[p][k] = row(3, k) + signs[p] * row(rows[p], k);
        float len = std::sqrt(frustum[p][0] * frustum[p][0] + frustum[p][1] * frustum[p][1] +
                              frustum[p][2] * frustum[p][2]);
        // Dividing d along with the normal makes the plane expression a signed distance. A zero
        // normal is left as it is to avoid dividing by zero.
        if(len > 0)
            for(int k = 0; k < 4; k++)
                frustum[p][k] /= len;
    }
}

int camera_box_visible(float x, float y, float z, float size, float height) {
    const float xs[2] = {x - size, x + size};
    const float ys[2] = {y - size, y + height};
    const float zs[2] = {z - size, z + size};
    int full = 0;
    for(const float* plane : frustum) {
        int inside = 0;
        for(float cx : xs)
            for(float cy : ys)
                for(float cz : zs)
                    inside += plane[0] * cx + plane[1] * cy + plane[2] * cz + plane[3] > 0;
        // All eight corners behind one plane prove the box is out. A box beyond a corner of the
        // frustum may straddle several planes and still count as partial, so that answer means
        // "draw it", not "certainly seen".
        if(inside == 0)
            return FRUSTUM_OUTSIDE;
        full += inside == 8;
    }
    return full == 6 ? FRUSTUM_INSIDE : FRUSTUM_PARTIAL;
}
