/*
 * Moves the camera one step in the mode it holds and, in first person, also updates the local
 * player's tool, input bits, crouch height and view direction. camera_step picks the mode's
 * function. The player-bound modes read game_map.players and local_player.controls, so the
 * controls have to be filled before the step. The free and follow modes choose whom to watch
 * through camera_follow_next and test the world with box_at. Between steps the free camera's speed
 * lives in camera_fly_velocity and the follow camera's distance in orbit_distance.
 */
#include "game/camera.h"

#include "core/clock.h"
#include "core/config.h"
#include "game/game_map.h"
#include "world/map_query.h"

#include <cmath>

Camera camera;
Vec3f camera_fly_velocity;

namespace {

// Camera height above the eye; it also bridges the one-block offset between the physics'
// vertical frame and the drawn blocks.
float eye_height(const Player& p) {
    return (p.input & PLAYER_INPUT_CROUCH) ? 1.05f : 1.1f;
}

// Stamping tool_time restarts the raise that game_local_tool_frame measures, and switch_time
// starts the clock after which it clears switching.
void set_held_tool(Player& p, float now) {
    p.tool_time = now;
    p.switch_time = now;
    p.switching = 1;
}

// Switches away from a tool that has nothing left to use.
void change_exhausted_tool(Player& p, float now) {
    // The checks run in falling order, so one call can pass through several tools: with no
    // grenades, ammo or blocks left, a grenade becomes the gun, then the block, then the spade.
    if(p.tool == TOOL_GRENADE && local_player.grenades == 0) {
        p.tool = TOOL_GUN;
        local_player.last_tool = TOOL_GRENADE;
        // The timers start here only if the gun has ammo; otherwise the next check moves on and
        // starts them itself.
        if(local_player.ammo + local_player.ammo_reserve > 0)
            set_held_tool(p, now);
    }
    if(p.tool == TOOL_GUN && local_player.ammo + local_player.ammo_reserve == 0) {
        local_player.last_tool = TOOL_GUN;
        p.tool = TOOL_BLOCK;
        if(local_player.blocks == 0) {
            local_player.last_tool = TOOL_BLOCK;
            p.tool = TOOL_SPADE;
        }
        set_held_tool(p, now);
    }
    if(p.tool == TOOL_BLOCK && local_player.blocks == 0) {
        local_player.last_tool = TOOL_BLOCK;
        p.tool = TOOL_SPADE;
        set_held_tool(p, now);
    }
}

// Four columns around the body (server axes) at one depth.
bool columns_free(float x, float y, float depth) {
    return !player_clip(x + 0.45f, y + 0.45f, depth) && !player_clip(x + 0.45f, y - 0.45f, depth) &&
           !player_clip(x - 0.45f, y + 0.45f, depth) && !player_clip(x - 0.45f, y - 0.45f, depth);
}

// Compares the crouch bit of the last step with the key and carries out the change. Server z grows
// downward, so taking 0.9 from z lifts the body, matched by adding 0.9 to eye.y.
void crouch_rules(Player& p) {
    bool crouching = p.input & PLAYER_INPUT_CROUCH;
    // The shifts are made in server axes, on the position the movement step keeps.
    Vec3f w = player_wire_position(p);
    // Standing up needs room. In the air with space below, the legs extend and the body stays;
    // otherwise the space above must be free and the body rises. If neither holds, the crouch bit
    // stays set and the next step tries again.
    if(crouching && !local_player.controls.crouch) {
        if(p.airborne && columns_free(w.x, w.y, w.z + 2.25f)) {
            p.input &= ~PLAYER_INPUT_CROUCH;
        } else if(columns_free(w.x, w.y, w.z - 1.35f)) {
            player_set_wire_position(p, {w.x, w.y, w.z - 0.9f});
            p.eye.y += 0.9f;
            local_player.eye_shown += 0.9f;
            p.input &= ~PLAYER_INPUT_CROUCH;
        }
    } else if(!crouching && local_player.controls.crouch) {
        // In the air the legs pull up instead and the body stays where it is.
        if(!p.airborne) {
            player_set_wire_position(p, {w.x, w.y, w.z + 0.9f});
            p.eye.y -= 0.9f;
            local_player.eye_shown -= 0.9f;
        }
        p.input |= PLAYER_INPUT_CROUCH;
    }
    auto set = [&](uint8_t bit, bool on) { p.input = on ? (p.input | bit) : (p.input & ~bit); };
    set(PLAYER_INPUT_SPRINT, local_player.controls.sprint);
    set(PLAYER_INPUT_SNEAK, local_player.controls.sneak);
    set(PLAYER_INPUT_JUMP, local_player.controls.jump);
    // Holding the key in the air sets the input bit but requests no jump.
    if(local_player.controls.jump && !p.airborne)
        p.jump = 1;
}

// Dead players and the local player's own slot pass this test, so a caller that needs living eyes
// has to check alive itself.
bool eligible(int slot) {
    const Player& p = game_map.players[slot];
    if(!p.connected)
        return false;
    uint8_t team = game_map.players[local_player.id].team;
    return team == TEAM_SPECTATOR ? p.team != TEAM_SPECTATOR : p.team == team;
}

// Puts the camera at a followed player's eyes.
void take_eyes(Camera& cam, const Player& p) {
    cam.x = p.eye.x;
    cam.y = p.eye.y + eye_height(p);
    cam.z = p.eye.z;
    cam.vx = p.velocity.x;
    cam.vy = p.velocity.y;
    cam.vz = p.velocity.z;
}

// A cube 0.8 wide around the point, which keeps the camera 0.4 away from block faces.
bool box_at(float x, float y, float z) {
    const float h = 0.4f;
    return map_box_collides(x - h, y - h, z - h, x + h, y + h, z + h);
}

} // namespace

// polar is measured from straight up (0 up, pi/2 level, pi down), and azimuth 0 looks along +z.
// The result has unit length.
Vec3f camera_forward(const Camera& cam) {
    float sp = std::sin(cam.polar);
    return {std::sin(cam.azimuth) * sp, std::cos(cam.polar), std::cos(cam.azimuth) * sp};
}

// The range is tested first because eligible indexes the player array unchecked.
bool camera_follow_eligible(int slot) {
    return slot >= 0 && slot < PLAYERS_MAX && eligible(slot);
}

int camera_follow_next(int start) {
    // The double modulo brings a negative start into range too: -1 becomes PLAYERS_MAX - 1.
    start = ((start % PLAYERS_MAX) + PLAYERS_MAX) % PLAYERS_MAX;
    for(int i = 0; i < PLAYERS_MAX; i++) {
        int slot = (start + i) % PLAYERS_MAX;
        if(eligible(slot))
            return slot;
    }
    return -1;
}

void camera_overview_step(Camera& cam) {
    cam.x = 256;
    cam.y = 79;
    cam.z = 256;
    cam.vx = cam.vy = cam.vz = 0;
    // Straight down onto the map; the azimuth keeps its value.
    cam.polar = 3.14f;
}

// Tests the next position before moving. A blocked step leaves the camera in place, halves the
// sideways speed and reverses the vertical one at half size: falling at 10 becomes rising at 5.
// Once the speed after a bounce is under 0.05, follow mode takes over. A null `collides` means
// nothing blocks the fall.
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

void camera_first_person_step(Camera& cam, float dt) {
    Player& p = game_map.players[local_player.id];
    const float now = (float)clock_now();
    p.alive = 1;
    p.connected = 1;
    change_exhausted_tool(p, now);
    // Set before crouch_rules runs, since that shifts eye_shown along with the eye.
    local_player.eye_shown = p.eye.y - p.velocity.y * 0.4f;

    const LocalControls& c = local_player.controls;
    if(!c.chat_open) {
        uint8_t moves = (c.forward ? PLAYER_INPUT_FORWARD : 0) | (c.backward ? PLAYER_INPUT_BACKWARD : 0) |
                        (c.left ? PLAYER_INPUT_LEFT : 0) | (c.right ? PLAYER_INPUT_RIGHT : 0);
        p.input = (p.input & 0xF0) | moves;
        crouch_rules(p);
    }

    // Copied after crouch_rules, so a change of stance shows in the same step.
    cam.x = p.eye.x;
    cam.y = p.eye.y + eye_height(p);
    cam.z = p.eye.z;

    // Sprinting restamps tool_time, so the tool counts as still being raised for as long as the
    // sprint lasts. Afterwards a switch starts within 0.4 seconds, and the switching check keeps
    // later steps from restarting its clock.
    if((p.input & PLAYER_INPUT_SPRINT) && !c.chat_open) {
        p.tool_time = now;
    } else if(now - p.tool_time < 0.4f && !p.switching) {
        p.switch_time = now;
        p.switching = 1;
    }

    if(c.chat_open)
        p.input = 0;

    Vec3f t = camera_forward(cam);
    // The old direction's share falls by the same rate per second at any step length: 0.7 at dt
    // 1/60, 0.49 at dt 1/30. orientation_shown keeps the blend as it is, while orientation gets it
    // at unit length.
    float k = std::pow(0.7f, 60.0f * dt);
    Vec3f& s = p.orientation_shown;
    s = {t.x * (1 - k) + s.x * k, t.y * (1 - k) + s.y * k, t.z * (1 - k) + s.z * k};
    float len = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
    // Opposite directions can cancel; the target is the only sensible view then.
    p.orientation = len > 0 && std::isfinite(len) ? Vec3f{s.x / len, s.y / len, s.z / len} : t;

    cam.vx = p.velocity.x;
    cam.vy = p.velocity.y;
    cam.vz = p.velocity.z;
}

void camera_free_step(Camera& cam, float dt) {
    Vec3f& w = camera_fly_velocity;
    const LocalControls& c = local_player.controls;
    if(!c.chat_open) {
        Vec3f f = camera_forward(cam);
        Vec3f d;
        if(c.forward)
            d = f;
        else if(c.backward)
            d = {-f.x, -f.y, -f.z};
        if(c.left) {
            // A quarter turn added to the azimuth points left: facing +z (azimuth 0), left is +x.
            d.x += std::sin(cam.azimuth + 1.57f);
            d.z += std::cos(cam.azimuth + 1.57f);
        } else if(c.right) {
            d.x += std::sin(cam.azimuth - 1.57f);
            d.z += std::cos(cam.azimuth - 1.57f);
        }
        if(c.jump)
            d.y += 1;
        else if(c.crouch)
            d.y -= 1;
        float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if(len > 0) {
            // Dividing by the length keeps diagonal flight at 32 blocks per second, about 0.53
            // blocks in a step of 1/60. With no key held the old velocity stays and fades below.
            float scale = 32.0f * dt / len;
            w = {d.x * scale, d.y * scale, d.z * scale};
        }
    }

    // A fading component keeps 0.0025 of its size after one second. The casts truncate toward
    // zero, so a component fades while it is smaller than one block per step.
    float decay = std::pow(0.0025f, dt);
    if((int)w.x == 0)
        w.x *= decay;
    if((int)w.y == 0)
        w.y *= decay;
    if((int)w.z == 0)
        w.z *= decay;

    // The axes are tested one by one from the current position, so a wall stops the movement into
    // it while the camera slides along it. Height has no upper limit here.
    if(cam.x + w.x < 0 || cam.x + w.x > 512 || box_at(cam.x + w.x, cam.y, cam.z))
        w.x = 0;
    if(cam.y + w.y < 0 || box_at(cam.x, cam.y + w.y, cam.z))
        w.y = 0;
    if(cam.z + w.z < 0 || cam.z + w.z > 512 || box_at(cam.x, cam.y, cam.z + w.z))
        w.z = 0;

    // Watching through a living player's eyes returns before the fly velocity is applied. If that
    // player is dead, or nobody may be watched, the camera flies on.
    if(cam.follow_eyes) {
        int slot = camera_follow_next(cam.follow_player);
        if(slot >= 0) {
            cam.follow_player = slot;
            if(game_map.players[slot].alive) {
                take_eyes(cam, game_map.players[slot]);
                return;
            }
        }
    }

    cam.x += w.x;
    cam.y += w.y;
    cam.z += w.z;
    cam.vx = w.x;
    cam.vy = w.y;
    cam.vz = w.z;
}

void camera_follow_step(Camera& cam, float dt) {
    // The search begins at the current slot, so the same player stays followed while eligible. If
    // there is none, the old slot is kept.
    int slot = camera_follow_next(cam.follow_player);
    if(slot >= 0)
        cam.follow_player = slot;
    const Player& p = game_map.players[((cam.follow_player % PLAYERS_MAX) + PLAYERS_MAX) % PLAYERS_MAX];

    Vec3f d = camera_forward(cam);
    Vec3f c = p.pos;
    if(!p.alive)
        c.y += 1;

    // Only the samples the result needs: the first blocked one behind, and when the player is
    // inside a block, the first free one in front.
    const int samples = 100;
    // Samples lie 0.05 apart, from the player's position out to 4.95 blocks.
    int behind = -1;
    for(int i = 0; i < samples && behind < 0; i++) {
        float r = i * 0.05f;
        if(box_at(c.x - d.x * r, c.y - d.y * r, c.z - d.z * r))
            behind = i;
    }
    float target;
    // Nothing blocked gives 5 blocks. A first blocked sample of 40 gives 2.0 - 0.1 = 1.9. If the
    // player's position is itself blocked, the distance turns negative and puts the camera in
    // front: a first free sample of 10 gives -0.4.
    if(behind < 0) {
        target = 5;
    } else if(behind == 0) {
        int front = -1;
        for(int i = 0; i < samples && front < 0; i++) {
            float r = i * 0.05f;
            if(!box_at(c.x + d.x * r, c.y + d.y * r, c.z + d.z * r))
                front = i;
        }
        target = front < 0 ? -5.0f : -std::fmax(front * 0.05f - 0.1f, 0.0f);
    } else {
        target = std::fmax(behind * 0.05f - 0.1f, 0.0f);
    }

    // Moving in happens at once, so a wall does not stay between camera and player; moving out is
    // eased at 8 blocks per second.
    if(target < cam.orbit_distance)
        cam.orbit_distance = target;
    else
        cam.orbit_distance = std::fmin(cam.orbit_distance + 8.0f * dt, target);

    cam.x = c.x - d.x * cam.orbit_distance;
    cam.y = c.y - d.y * cam.orbit_distance;
    cam.z = c.z - d.z * cam.orbit_distance;
    cam.vx = p.velocity.x;
    cam.vy = p.velocity.y;
    cam.vz = p.velocity.z;
    // Comes last to override the orbit position, while orbit_distance is still kept up for when
    // the eyes are left or the player dies.
    if(cam.follow_eyes && p.alive) {
        cam.x = p.eye.x;
        cam.y = p.eye.y + eye_height(p);
        cam.z = p.eye.z;
    }
}

void camera_first_person_step(float dt) {
    camera_first_person_step(camera, dt);
}
void camera_free_step(float dt) {
    camera_free_step(camera, dt);
}
void camera_follow_step(float dt) {
    camera_follow_step(camera, dt);
}

// `collides` serves the falling mode alone; the free and follow modes test the map through box_at.
// An unknown mode leaves the camera untouched.
void camera_step(Camera& cam, float step, BoxCollides collides) {
    switch(cam.camera_mode) {
        case CAMERA_OVERVIEW: camera_overview_step(cam); break;
        case CAMERA_FIRST_PERSON: camera_first_person_step(cam, step); break;
        case CAMERA_FREE: camera_free_step(cam, step); break;
        case CAMERA_FOLLOW: camera_follow_step(cam, step); break;
        case CAMERA_FALLING: camera_falling_step(cam, step, collides); break;
        default: break;
    }
}

void camera_leave_eyes(Camera& cam) {
    // Has to be read before follow_eyes is cleared, because camera_viewed_player depends on that
    // flag in free mode.
    const Player* viewed = camera_viewed_player(cam);
    cam.follow_eyes = false;
    if(cam.camera_mode != CAMERA_FREE || !viewed || !viewed->alive)
        return;
    Vec3f d = viewed->orientation_shown;
    float n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Written as a negation so that a length that is not a number is turned away as well.
    if(!(n > 0.001f))
        return;
    d = {d.x / n, d.y / n, d.z / n};
    // The inverse of camera_forward. The clamp keeps a rounding error from pushing acos outside
    // its domain.
    cam.polar = std::acos(std::fmax(-1.0f, std::fmin(1.0f, d.y)));
    cam.azimuth = std::atan2(d.x, d.z);
    const Vec3f eye = {viewed->eye.x, viewed->eye.y + eye_height(*viewed), viewed->eye.z};
    float back = 0;
    // The small margin lets the summed 0.1 steps reach 3.0 despite rounding. If the first step is
    // blocked, the camera stays at the eye.
    for(float r = 0.1f; r <= 3.0f + 1e-4f; r += 0.1f) {
        if(box_at(eye.x - d.x * r, eye.y - d.y * r, eye.z - d.z * r))
            break;
        back = r;
    }
    cam.x = eye.x - d.x * back;
    cam.y = eye.y - d.y * back;
    cam.z = eye.z - d.z * back;
    cam.vx = cam.vy = cam.vz = 0;
    // Speed left from earlier flight would otherwise carry the camera away from this spot.
    camera_fly_velocity = {};
}

// Returns a pointer into game_map.players, so callers can compare it by address. It does not check
// that the player is alive or connected.
const Player* camera_viewed_player(const Camera& cam) {
    if(cam.camera_mode == CAMERA_FIRST_PERSON)
        return &game_map.players[local_player.id];
    if((cam.camera_mode == CAMERA_FREE || cam.camera_mode == CAMERA_FOLLOW) && cam.follow_eyes)
        return &game_map.players[((cam.follow_player % PLAYERS_MAX) + PLAYERS_MAX) % PLAYERS_MAX];
    return nullptr;
}
