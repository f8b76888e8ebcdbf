/*
 * Moves players through the voxel map in fixed steps and checks values before they enter a slot.
 * player_move takes the position in server axes, applies jump, input, gravity and friction to the
 * velocity, tries x, then y, then height against player_clip, and writes the slot back, playing
 * landing and footstep sounds on the way. player_move_dead is a simpler bounce in game axes. While
 * player_physics_map is set, player_clip reads that map and player_move is silent.
 */
#include "game/player.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/sound_effects.h"
#include "game/game_map.h"
#include "world/map_query.h"
#include "world/world.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

LocalPlayer local_player;
thread_local const VoxelMap* player_physics_map = nullptr;

namespace {

constexpr int MAP_X = 512, MAP_Y = 512, MAP_Z = 64;
// Half the body's width: at 0.9 blocks across it fits through a gap one block wide.
constexpr float BODY_HALF = 0.45f;
// Blocks moved per step for a velocity of one block per 1/32 s: 32 / 60.
constexpr float STEP_SCALE = 0.53333336f;
// The fall speed above which a landing is heard.
constexpr float LANDING_SPEED = 0.24f;
constexpr float DEAD_BODY_THUD_SPEED = LANDING_SPEED;

// The local player seen in first person hears its own movement without position.
void play(SoundEffect effect, const Player& p, bool local_view) {
    if(player_physics_map)
        return;
    if(local_view)
        sound_play_local(effect);
    else
        sound_play_at(effect, p.pos.x, p.pos.y, p.pos.z);
}

// Footsteps of others follow the walker.
void play_footstep(SoundEffect effect, const Player& p, bool local_view) {
    if(player_physics_map)
        return;
    // The slot number comes from pointer arithmetic, so p must be an element of game_map.players
    // and not a copy.
    if(local_view)
        sound_play_local(effect);
    else
        sound_play_attached(effect, (int)(&p - game_map.players), p.pos.x, p.pos.y, p.pos.z);
}

// Server axes: x, y horizontal, z down.
Vec3f position_to_wire(Vec3f g) {
    return {g.x, g.z, 63.0f - g.y};
}
Vec3f position_from_wire(Vec3f w) {
    return {w.x, 63.0f - w.z, w.y};
}
Vec3f direction_to_wire(Vec3f g) {
    return {g.x, g.z, -g.y};
}
Vec3f direction_from_wire(Vec3f w) {
    return {w.x, -w.z, w.y};
}

bool clip_either(float x0, float y0, float x1, float y1, float z) {
    return player_clip(x0, y0, z) || player_clip(x1, y1, z);
}

// Whether any of the body heights m, m - 0.9, ... down to -1.36 is blocked at the two points.
bool body_blocked(float x0, float y0, float x1, float y1, float nz, float m) {
    // z points down, so m is the feet and the last height the head: 1.35, 0.45, -0.45, -1.35
    // standing, 0.9, 0, -0.9 crouched. Steps of 0.9 leave no room for a whole block between
    // samples, and the bound of -1.36 keeps rounding from losing the one at -1.35.
    for(float z = m; z >= -1.36f; z -= 0.9f)
        if(clip_either(x0, y0, x1, y1, nz + z))
            return true;
    return false;
}

// The same one block higher: the space a climb moves the body into.
bool climb_blocked(float x0, float y0, float x1, float y1, float nz) {
    for(float z = 0.35f; z >= -2.36f; z -= 0.9f)
        if(clip_either(x0, y0, x1, y1, nz + z))
            return true;
    return false;
}

} // namespace

bool player_aims_down_sights(const Player& p) {
    return p.tool == TOOL_GUN && (p.weapon_input & PLAYER_WEAPON_SECONDARY) && !(p.input & PLAYER_INPUT_SPRINT) &&
           p.alive;
}

Player player_slot_reset(const Player& slot) {
    Player p = slot;
    p.score = 0;
    p.tool = TOOL_GUN;
    p.alive = 0;
    p.connected = 0;
    p.velocity = {};
    p.color[0] = p.color[1] = p.color[2] = 111;
    p.jump = p.airborne = p.wade = 0;
    p.input = 0;
    p.weapon_input = 0;
    return p;
}

void players_reset() {
    for(Player& p : game_map.players)
        p = player_slot_reset(p);
}

// The horizontal test comes first, so a point outside the map is solid at every height, even above
// it. A map smaller than 512 x 512 x 64 reads as solid within the height range, which keeps the
// block lookup inside its bounds.
bool player_clip(float x, float y, float z) {
    // Written so that NaN lands on the solid side and never reaches the integer conversion.
    if(!(x >= 0 && x < MAP_X && y >= 0 && y < MAP_Y))
        return true;
    if(z < 0)
        return false;
    if(!(z < MAP_Z))
        return true;
    int k = (int)z;
    if(k == MAP_Z - 1)
        k = MAP_Z - 2;
    if(const VoxelMap* own = player_physics_map)
        return own->size_x < MAP_X || own->size_y < MAP_Y || own->size_z < MAP_Z || vxl_is_solid(*own, (int)x, (int)y, k);
    std::shared_lock lock(world_map_lock);
    if(world_map.size_x < MAP_X || world_map.size_y < MAP_Y || world_map.size_z < MAP_Z)
        return true;
    return vxl_is_solid(world_map, (int)x, (int)y, k);
}

Vec3f player_wire_position(const Player& pl) {
    Vec3f derived = position_from_wire(pl.wire_pos);
    // Exact comparison works because pos was produced by this same conversion. A difference means
    // that pos was written directly, and then pos wins over the stale wire_pos.
    if(derived.x == pl.pos.x && derived.y == pl.pos.y && derived.z == pl.pos.z)
        return pl.wire_pos;
    return position_to_wire(pl.pos);
}

void player_set_wire_position(Player& pl, Vec3f wire) {
    pl.wire_pos = wire;
    pl.pos = position_from_wire(wire);
}

void player_move(Player& pl, bool local_view) {
    const float now = (float)clock_now();
    Vec3f p = player_wire_position(pl);
    Vec3f v = direction_to_wire(pl.velocity);
    Vec3f o = direction_to_wire(pl.orientation);
    const uint8_t in = pl.input;
    const bool crouch = in & PLAYER_INPUT_CROUCH;
    const bool sneak = in & PLAYER_INPUT_SNEAK;
    const bool sprint = in & PLAYER_INPUT_SPRINT;

    // The request is consumed here without checking for ground, so whoever sets jump decides
    // whether one is allowed. Up is negative z: -0.36 becomes about -0.338 after this step's
    // gravity and drag, a rise of 0.18 blocks.
    if(pl.jump) {
        play(pl.wade ? SOUND_WATERJUMP : SOUND_JUMP, pl, local_view);
        pl.jump = 0;
        v.z = -0.36f;
    }

    float a;
    // The first match wins: being airborne overrides every stance, and crouching, aiming or
    // sneaking overrides sprinting.
    if(pl.airborne)
        a = 0.0016666668f;
    else if(crouch)
        a = 0.0050000004f;
    else if(((pl.weapon_input & PLAYER_WEAPON_SECONDARY) && pl.tool == TOOL_GUN) || sneak)
        a = 0.008333334f;
    else if(sprint)
        a = 0.021666666f;
    else
        a = 0.016666668f;
    // Two perpendicular pushes of 0.707 a add up to one of length a, so diagonal movement is not
    // faster.
    if((in & (PLAYER_INPUT_FORWARD | PLAYER_INPUT_BACKWARD)) && (in & (PLAYER_INPUT_LEFT | PLAYER_INPUT_RIGHT)))
        a *= 0.70710678f;

    if(in & PLAYER_INPUT_FORWARD) {
        v.x += o.x * a;
        v.y += o.y * a;
    } else if(in & PLAYER_INPUT_BACKWARD) {
        v.x -= o.x * a;
        v.y -= o.y * a;
    }
    // Looking straight up or down leaves no horizontal direction: the last one stays in use.
    float l = std::sqrt(o.x * o.x + o.y * o.y);
    if(l > 0) {
        pl.strafe_x = o.y / l;
        pl.strafe_y = -o.x / l;
    }
    if(in & PLAYER_INPUT_LEFT) {
        v.x += pl.strafe_x * a;
        v.y += pl.strafe_y * a;
    } else if(in & PLAYER_INPUT_RIGHT) {
        v.x -= pl.strafe_x * a;
        v.y -= pl.strafe_y * a;
    }

    // Gravity and drag balance at a speed of 1, which a fall approaches but does not pass.
    v.z = (v.z + 0.016666668f) / 1.0166667f;
    // Kept because the collision below sets v.z to 0, while the landing still needs the speed of
    // impact.
    const float fall = v.z;

    // On the ground speed settles at a / 0.0667: 0.25 walking, 0.325 sprinting and 0.075 crouched.
    float friction = pl.wade ? 1.1f : pl.airborne ? 1.0166667f : 1.0666667f;
    v.x /= friction;
    v.y /= friction;

    const float nx = p.x + v.x * STEP_SCALE;
    const float ny = p.y + v.y * STEP_SCALE;
    const float offset = crouch ? 0.45f : 0.9f;
    float m = crouch ? 0.9f : 1.35f;
    float nz = p.z + offset;
    const bool may_climb = !crouch && o.z < 0.5f && !sprint;
    bool climbed = false;

    {
        // Only the leading side is tested, at both of its corners. The y pass below starts from
        // the x reached here, so the order of the two affects how a body slides round a corner.
        float s = v.x < 0 ? -BODY_HALF : BODY_HALF;
        if(!body_blocked(nx + s, p.y - BODY_HALF, nx + s, p.y + BODY_HALF, nz, m)) {
            p.x = nx;
        } else if(may_climb && !climb_blocked(nx + s, p.y - BODY_HALF, nx + s, p.y + BODY_HALF, nz)) {
            p.x = nx;
            climbed = true;
        } else {
            v.x = 0;
        }
    }
    {
        float s = v.y < 0 ? -BODY_HALF : BODY_HALF;
        if(!body_blocked(p.x - BODY_HALF, ny + s, p.x + BODY_HALF, ny + s, nz, m)) {
            p.y = ny;
        } else if(!climbed && may_climb &&
                  !climb_blocked(p.x - BODY_HALF, ny + s, p.x + BODY_HALF, ny + s, nz)) {
            p.y = ny;
            climbed = true;
        } else if(!climbed) {
            // After a climb along x a blocked y move leaves p.y alone but keeps v.y, which is
            // halved below.
            v.y = 0;
        }
    }

    if(climbed) {
        v.x *= 0.5f;
        v.y *= 0.5f;
        pl.climb_time = now;
        // The climb replaces this step's vertical move: the body goes up exactly one block, and
        // the test below looks at the head.
        nz -= 1;
        m = -1.35f;
    } else {
        // A rising body is tested at the head, a falling one at the feet.
        if(v.z < 0)
            m = -m;
        nz += v.z * STEP_SCALE;
    }

    // Airborne is assumed and withdrawn only when the feet meet something. Hitting a ceiling stops
    // the rise but leaves the player airborne. wade changes only on touching ground: standing feet
    // are at p.z + 2.25, so p.z > 61 puts them in the lowest layer.
    pl.airborne = 1;
    if(clip_either(p.x - BODY_HALF, p.y - BODY_HALF, p.x - BODY_HALF, p.y + BODY_HALF, nz + m) ||
       clip_either(p.x + BODY_HALF, p.y - BODY_HALF, p.x + BODY_HALF, p.y + BODY_HALF, nz + m)) {
        if(v.z >= 0) {
            pl.airborne = 0;
            pl.wade = p.z > 61;
        }
        v.z = 0;
    } else {
        p.z = nz - offset;
    }

    Vec3f e = p;
    // At the moment of the climb this adds 1, cancelling the jump in height; after 0.125 s it adds
    // 0.5, and after 0.25 s nothing.
    if(pl.climb_time - now > -0.25f && !crouch)
        e.z += (pl.climb_time - now + 0.25f) * 4;
    if(&pl == &game_map.players[local_player.id])
        local_player.eye_shown = 63.0f - e.z;

    // Has to precede the sounds below, which are placed at pl.pos.
    player_set_wire_position(pl, p);
    pl.eye = position_from_wire(e);
    // Standing still also ends with v.z at 0, but there fall is only about 0.016, so just real
    // landings pass.
    if(v.z == 0 && fall > LANDING_SPEED) {
        v.x *= 0.5f;
        v.y *= 0.5f;
        play(player_fall_damage(fall) > 0 ? SOUND_FALLHURT : pl.wade ? SOUND_WATERLAND : SOUND_LAND, pl, local_view);
    }
    pl.velocity = direction_from_wire(v);
    pl.orientation = direction_from_wire(o);

    if(in & (PLAYER_INPUT_FORWARD | PLAYER_INPUT_BACKWARD | PLAYER_INPUT_LEFT | PLAYER_INPUT_RIGHT)) {
        float interval = sprint ? 0.3846154f : 0.5f;
        // 0.015625 is 0.125 squared, so a player pushing against a wall or barely moving makes no
        // footsteps.
        if(now - pl.footstep_time > interval && !crouch && !sneak && !pl.airborne &&
           pl.velocity.x * pl.velocity.x + pl.velocity.z * pl.velocity.z > 0.015625f) {
            // Relies on four consecutive SoundEffect values after each of the two base sounds.
            int pick = rand() % 4;
            play_footstep((SoundEffect)((pl.wade ? SOUND_WADE1 : SOUND_FOOTSTEP1) + pick), pl, local_view);
            pl.footstep_time = now;
        }
        if(now - pl.step_time > interval) {
            pl.step_time = now;
            pl.step_phase ^= 1;
        }
    }
}

void player_move_dead(Player& pl) {
    Vec3f& v = pl.velocity;
    v.y -= 0.016666668f;
    float x = pl.pos.x + v.x * STEP_SCALE;
    float y = pl.pos.y + v.y * STEP_SCALE;
    float z = pl.pos.z + v.z * STEP_SCALE;
    if(map_box_collides(x - 0.35f, y - 0.075f, z - 0.35f, x + 0.35f, y + 0.075f, z + 0.35f)) {
        // A body that comes down as hard as a landing is heard like one.
        if(v.y < -DEAD_BODY_THUD_SPEED)
            sound_play_at(SOUND_LAND, pl.pos.x, pl.pos.y, pl.pos.z);
        // The blocked body stays where it is and keeps 36 % of its speed, with the vertical part
        // reversed: falling at 0.5 it rebounds at 0.18.
        v.x *= 0.36f;
        v.y *= -0.36f;
        v.z *= 0.36f;
    } else {
        pl.pos = {x, y, z};
    }
}

bool player_tool_bar_shown(const Player& p) {
    return p.switching && p.switch_time == p.tool_time;
}

int player_fall_damage(float fall) {
    // Written so that NaN gives 0. A fall at 0.68 gives 0.1 squared times 4096 = 40.96, so 40.
    if(!(fall > 0.58f))
        return 0;
    float above = fall - 0.58f;
    return (int)std::fmin(above * above * 4096.0f, 10000.0f); // capped: no conversion overflows
}

bool player_value_sane(float x, float y, float z) {
    auto in = [](float v) { return v >= -PLAYER_NETWORK_LIMIT && v <= PLAYER_NETWORK_LIMIT; }; // false for NaN
    return in(x) && in(y) && in(z);
}

bool player_set_wire_position_checked(Player& player, float x, float y, float z) {
    if(!player_value_sane(x, y, z)) {
        log_warn_limited("refused an unusable player position");
        return false;
    }
    player_set_wire_position(player, {x, y, z});
    return true;
}

bool player_set_position_checked(Player& player, float x, float y, float z) {
    if(!player_value_sane(x, y, z)) {
        log_warn_limited("refused an unusable player position");
        return false;
    }
    // wire_pos is left stale; player_wire_position notices the mismatch and converts pos at the
    // next step.
    player.pos = {x, y, z};
    return true;
}

bool player_set_orientation_checked(Player& player, float x, float y, float z) {
    if(!player_value_sane(x, y, z)) {
        log_warn_limited("refused an unusable player orientation");
        return false;
    }
    // Stored at the length given, without normalising, and player_move scales forward acceleration
    // by its horizontal part.
    player.orientation = {x, y, z};
    return true;
}
