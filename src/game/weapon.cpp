/*
 * Casts rays at the map and the players and turns what they hit into sounds, particles, block
 * damage and requests. weapon_local_update runs each frame and reads the held input bits to fire,
 * place blocks or set off a grenade held too long, while presses and releases come in through
 * their own functions; both sides share the player's primary_time, use_time and tool_time. Stock
 * in local_player is changed as soon as an action is taken, without waiting for an answer. Shots,
 * swings and tracers share weapon_hit_test, and a spade swing by another slot shows its effects
 * but sends nothing.
 */
#include "game/weapon.h"

#include "core/clock.h"
#include "game/block_line.h"
#include "game/block_outline.h"
#include "game/body.h"
#include "game/camera.h"
#include "game/game_map.h"
#include "game/grenade.h"
#include "game/particle.h"
#include "game/requests.h"
#include "game/tracer.h"
#include "game/weapon_effects.h"
#include "world/world.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <shared_mutex>
#include <vector>

namespace {

// Indexed directly by weapon number, so the rows must stay in the order of WeaponKind.
const WeaponInfo WEAPONS[WEAPON_COUNT] = {
    {"Rifle", 0.5f, 10, 50, 1, 0.006f, 50, 0.0001f, 0.050000001f, SOUND_SEMISHOOT, SOUND_SEMIRELOAD, false},
    {"SMG", 0.1f, 30, 120, 1, 0.012f, 34, 0.00005f, 0.0125f, SOUND_SMGSHOOT, SOUND_SMGRELOAD, false},
    {"Shotgun", 1.0f, 6, 48, 8, 0.024f, 20, 0.0002f, 0.1f, SOUND_SHOTGUNSHOOT, SOUND_SHOTGUNRELOAD, true},
};

constexpr uint32_t BLOOD = 255;                        // red, in the particle byte order
constexpr uint32_t CASING = 255 | 255 << 8;            // yellow

// Reads the map under its shared lock, so callers must not already hold that lock. The cell's
// height is converted to the map's own z, and the mask drops the top byte, leaving the three
// colour bytes.
uint32_t block_color(const WeaponCell& c) {
    std::shared_lock lock(world_map_lock);
    return particle_color_from_map(vxl_get_color(world_map, c.x, c.z, axes_wire_z_from_height(c.y)) & 0xFFFFFF);
}

float eye_offset(const Player& p) {
    return (p.input & PLAYER_INPUT_CROUCH) ? 1.05f : 1.1f;
}

// Height of the blood burst above the victim's eye, by body part.
float part_height(int part) {
    // HIT_TORSO falls to the default and bursts at eye height itself.
    switch(part) {
    case HIT_HEAD: return 1;
    case HIT_ARMS: return 0.25f;
    case HIT_LEGS: return -1;
    default: return 0;
    }
}

void bleed(const HitResult& hit) {
    const Player& v = game_map.players[hit.player_id];
    particles_emit(BLOOD, v.eye.x, v.eye.y + part_height(hit.part), v.eye.z, 3.5f, 0.4f);
}

// `action` is 0 for a placed block, 1 for a block broken by gunfire or the primary spade swing,
// and 2 for the secondary dig.
void request_block_action(int action, const WeaponCell& c) {
    GameRequest r;
    r.kind = GAME_REQUEST_BLOCK_ACTION;
    r.player_id = local_player.id;
    r.value = (uint8_t)action;
    r.block = {c.x, c.y, c.z};
    game_request(r);
}

void request_hit(int victim, int part) {
    GameRequest r;
    r.kind = GAME_REQUEST_HIT;
    r.player_id = local_player.id;
    r.target = (uint8_t)victim;
    r.value = (uint8_t)part;
    game_request(r);
}

void request_grenade(float fuse, const Vec3f& position, const Vec3f& velocity) {
    GameRequest r;
    r.kind = GAME_REQUEST_GRENADE;
    r.player_id = local_player.id;
    r.fuse = fuse;
    r.position = {position.x, position.y, position.z};
    r.vector = {velocity.x, velocity.y, velocity.z};
    game_request(r);
}

// Measured to the cell's lowest corner, not its centre, so cells on the negative side of the
// camera count as slightly farther than those on the positive side.
float squared_distance_to_camera(const WeaponCell& c) {
    float dx = c.x - camera.x, dy = c.y - camera.y, dz = c.z - camera.z;
    return dx * dx + dy * dy + dz * dz;
}

// Slab test of the ray against the unit cube of `c`: the entry parameter, or false.
bool enter_cube(const WeaponCell& c, const float o[3], const float d[3], float* entry) {
    const float low[3] = {(float)c.x, (float)c.y, (float)c.z};
    float t_near = -INFINITY, t_far = INFINITY;
    for(int a = 0; a < 3; a++) {
        // A ray parallel to this pair of faces never crosses them, so it either lies between them
        // or misses. Dividing by the zero would give 0/0 for an origin exactly on a face.
        if(d[a] == 0) {
            if(o[a] < low[a] || o[a] > low[a] + 1)
                return false;
            continue;
        }
        // For low 5, origin 2 and direction 1 the faces are met at 3 and 4. A negative direction
        // swaps the two, which the fmin and fmax below sort out.
        float t1 = (low[a] - o[a]) / d[a], t2 = (low[a] + 1 - o[a]) / d[a];
        t_near = std::fmax(t_near, std::fmin(t1, t2));
        t_far = std::fmin(t_far, std::fmax(t1, t2));
    }
    // The ray must enter the last slab before it leaves the first; a ray that only touches an edge
    // has equal values and counts as a miss. An origin inside the cube has a negative t_near,
    // which becomes entry 0.
    if(!(t_near < t_far))
        return false;
    *entry = std::fmax(t_near, 0.0f);
    return true;
}

// Turns the camera after a shot. The sideways kick comes from the clock instead of the spread
// generator, so recoil does not advance the spread sequence.
void apply_recoil(const WeaponInfo& w, const Player& p, double now) {
    long long ms = (long long)(now * 1000);
    // The low nine bits of the milliseconds give -255.5 to 255.5, and bit 512 decides whether the
    // sign is flipped. With the rifle's 0.0001 the kick is at most about 0.026 radians before the
    // multipliers.
    float h = (float)((ms & 511) - 255.5) * w.recoil_h;
    if(!(ms & 512))
        h = -h;
    float v = w.recoil_v;
    bool moving = p.input & (PLAYER_INPUT_FORWARD | PLAYER_INPUT_BACKWARD | PLAYER_INPUT_LEFT | PLAYER_INPUT_RIGHT);
    // The multipliers stack: moving without the secondary button and being airborne together give
    // four times the recoil. Crouching halves it only on the ground.
    if(moving && !(p.weapon_input & PLAYER_WEAPON_SECONDARY)) {
        h *= 2;
        v *= 2;
    }
    if(p.airborne) {
        h *= 2;
        v *= 2;
    } else if(p.input & PLAYER_INPUT_CROUCH) {
        h *= 0.5f;
        v *= 0.5f;
    }
    float oy = p.orientation.y;
    // Fades the sideways kick to nothing as the aim nears straight up or down, where a small
    // azimuth change would spin the view. Rounding can take k just below 0, hence the guard before
    // the square root.
    float k = 1 - oy * oy * oy * oy;
    camera.azimuth += h * std::sqrt(k > 0 ? k : 0);
    // Keeps the polar angle off both poles. A smaller polar angle looks higher, so subtracting v
    // kicks the view upwards.
    camera.polar = std::clamp(camera.polar - v, 0.005f, 3.14f);
    camera.azimuth = std::fmod(camera.azimuth, 6.283f);
    // fmod keeps the sign of its argument, so a negative azimuth needs one turn added to land in
    // range.
    if(camera.azimuth < 0)
        camera.azimuth += 6.283f;
}

// Moves ammunition from the reserve once the time since reload_time has passed: one shell per
// step, or the whole refill at once. It runs only while `reloading` is set and clears the flag
// when done.
void reload_progress(Player& p, double now) {
    const WeaponInfo* w = weapon_info(p.weapon);
    if(!w) {
        game_map.weapon.reloading = 0;
        return;
    }
    // Magazine arithmetic is signed: the server may set any count.
    int magazine = local_player.ammo, reserve = local_player.ammo_reserve;
    if(w->reload_shells) {
        if(now - game_map.weapon.reload_time < 0.5)
            return;
        if(reserve <= 0) {
            game_map.weapon.reloading = 0;
            sound_play_local(SOUND_COCK);
            return;
        }
        // Tested before this shell is added: with a magazine of 6, a count of 4 goes to 5 and
        // continues, while 5 goes to 6 and ends the reload.
        bool more = magazine < w->magazine - 1;
        magazine++;
        reserve--;
        // A count of 255 plus one would otherwise wrap to 0 in the cast.
        local_player.ammo = (uint8_t)std::min(magazine, 255);
        local_player.ammo_reserve = (uint8_t)reserve;
        if(more && reserve > 0) {
            // Restarting the timer gives the next shell its own half second.
            game_map.weapon.reload_time = (float)now;
            sound_play_local(SOUND_SHOTGUNRELOAD);
        } else {
            game_map.weapon.reloading = 0;
            sound_play_local(SOUND_COCK);
        }
        return;
    }
    if(now - game_map.weapon.reload_time < 2.5)
        return;
    // Takes the smallest of magazine size, reserve and free room: a rifle with 3 of 10 loaded and
    // 50 in reserve moves 7, leaving 10 and 43. The max with 0 covers a magazine already above its
    // size, where the room is negative.
    int n = std::max(0, std::min({w->magazine, reserve, w->magazine - magazine}));
    local_player.ammo = (uint8_t)(magazine + n);
    local_player.ammo_reserve = (uint8_t)(reserve - n);
    game_map.weapon.reloading = 0;
}

// Called every frame while the button is held; use_time limits it to one block each half second. A
// refused target leaves the timer alone, so the next frame tries again.
void place_single_block(Player& p, double now) {
    if(local_player.blocks == 0 || now - p.use_time < 0.5)
        return;
    WeaponCell c;
    if(!weapon_build_target(&c))
        return;
    // Refuses the camera's own cell and the one below it, the space the player's body occupies.
    int cx = map_cell_of(camera.x), cy = map_cell_of(camera.y), cz = map_cell_of(camera.z);
    if(c.x == cx && c.z == cz && (c.y == cy || c.y == cy - 1))
        return;
    p.use_time = (float)now;
    local_player.blocks--;
    request_block_action(0, c);
}

// Sets off a grenade held for more than 3 s, at the player's position with no fuse and no
// velocity. The limit matches the 3 s fuse that weapon_primary_released counts down from the same
// primary_time.
void hold_grenade(Player& p, double now) {
    if(local_player.grenades == 0 || now - p.primary_time <= 3.0)
        return;
    Grenade g;
    g.fuse = 0;
    g.created = now;
    g.position = p.pos;
    request_grenade(0, p.pos, {});
    (void)grenade_add(g);
    local_player.grenades--;
    // Restarts the hold for the next grenade; without this every following frame would use up
    // another one.
    p.primary_time = (float)now;
}

// One frame of a slot's spade. If both buttons are held, the primary branch returns first and the
// dig is never reached.
void spade_step(int index, double now) {
    Player& p = game_map.players[index];
    const bool local = index == local_player.id;
    const bool primary = p.weapon_input & PLAYER_WEAPON_PRIMARY;
    const bool secondary = p.weapon_input & PLAYER_WEAPON_SECONDARY;
    // Releasing both buttons rearms the spade. After a dig spade_time goes to 0 so the next press
    // need not wait out the last one, whereas after a primary swing the time stays and its 0.2 s
    // gap still applies.
    if(!primary && !secondary) {
        p.spade_swung = 0;
        if(p.spade_mode == 1)
            p.spade_mode = 0;
        if(p.spade_mode == 2)
            p.spade_time = 0;
    }
    if(now - p.use_time < 0.5)
        return;
    if(primary) {
        if(now - p.spade_time <= 0.2)
            return;
        HitResult hit = player_hit_test(index, 4);
        // The lowest layer counts as a miss: it gives the woosh, with no chips or damage.
        if(hit.type == HIT_BLOCK && hit.block.y == 0)
            hit.type = HIT_NOTHING;
        if(hit.type == HIT_BLOCK) {
            const WeaponCell& b = hit.block;
            sound_play_at(SOUND_HITGROUND, b.x + 0.5f, b.y + 0.5f, b.z + 0.5f);
            bool destroyed = false;
            if(local) {
                BlockDamage& d = block_damage_add(b, 50, (float)now);
                // Each swing adds 50, so an undamaged block is requested on the second.
                // request_time holds back repeats for 5 s while the block may still be standing.
                if(d.damage >= 100 && now - d.request_time > 5) {
                    d.request_time = (float)now;
                    // Heights 0 and 1 are never requested, so a block at height 1 keeps giving
                    // chips.
                    if(b.y > 1) {
                        request_block_action(1, b);
                        // The block broken is credited to the stock at once, up to 50.
                        local_player.blocks = (uint8_t)std::min(local_player.blocks + 1, 50);
                        destroyed = true;
                    }
                }
            }
            if(!destroyed)
                weapon_chips(hit);
        } else if(hit.type == HIT_PLAYER) {
            sound_play_attached(SOUND_WHACK, index, p.pos.x, p.pos.y, p.pos.z);
            bleed(hit);
            // The request names HIT_MELEE in place of the part the ray struck; the part itself
            // only sets the height of the blood.
            if(local)
                request_hit(hit.player_id, HIT_MELEE);
        } else {
            sound_play_attached(SOUND_WOOSH, index, p.pos.x, p.pos.y, p.pos.z);
        }
        p.spade_swung = 1;
        p.spade_mode = 1;
        p.spade_time = (float)now;
        return;
    }
    if(secondary) {
        if(now - p.spade_time <= 1.0)
            return;
        HitResult hit;
        // The first pass of a dig has spade_swung 0, so it skips the test, plays the woosh and
        // starts the timer. The ray is cast only on the next pass, more than 1 s later, if the
        // button is still held.
        if(p.spade_swung)
            hit = player_hit_test(index, 4);
        if(hit.type == HIT_BLOCK && hit.block.y > 1) {
            const WeaponCell& b = hit.block;
            sound_play_at(SOUND_HITGROUND, b.x + 0.5f, b.y + 0.5f, b.z + 0.5f);
            if(local)
                request_block_action(2, b);
        } else {
            sound_play_attached(SOUND_WOOSH, index, p.pos.x, p.pos.y, p.pos.z);
        }
        p.spade_swung = 1;
        p.spade_mode = 2;
        p.spade_time = (float)now;
    }
}

// Fills cells that weapon_local_update has just emptied, so returning early leaves no outline.
void update_outline(const Player& p) {
    game_map.block_outline.blocks = local_player.blocks;
    if(p.tool == TOOL_SPADE) {
        // The block a dig would take, so that a player sees what is in reach.
        HitResult hit = player_hit_test(local_player.id, 4);
        if(hit.type == HIT_BLOCK && hit.block.y > 1) {
            game_map.block_outline.cells = {hit.block.x, hit.block.y, hit.block.z};
            // Digging uses no stock, so the count is not taken from the player's own blocks, which
            // may be 0.
            game_map.block_outline.blocks = 1;
        }
        return;
    }
    WeaponCell target;
    if(p.tool != TOOL_BLOCK || !weapon_build_target(&target))
        return;
    if(!game_map.line_drag.active) {
        game_map.block_outline.cells = {target.x, target.y, target.z};
        return;
    }
    const WeaponCell& s = game_map.line_drag.start;
    // block_line works in wire coordinates, so both ends are converted there and each cell back.
    // The outline list is flat, three numbers to a cell.
    WireBlock cells[BLOCK_LINE_MAX];
    int n = block_line(axes_block_to_wire({s.x, s.y, s.z}), axes_block_to_wire({target.x, target.y, target.z}), cells);
    for(int i = 0; i < n; i++) {
        GameBlock g = axes_block_from_wire(cells[i]);
        game_map.block_outline.cells.insert(game_map.block_outline.cells.end(), {g.x, g.y, g.z});
    }
}

} // namespace

Vec3f weapon_shot_origin(const Player& p) {
    return {p.eye.x, p.eye.y + eye_offset(p), p.eye.z};
}

void weapon_chips(const HitResult& hit) {
    particles_emit_chips(block_color(hit.block), hit.point.x, hit.point.y, hit.point.z);
}

void weapon_eject_casing(const Player& p, int index, double now) {
    Vec3f at, along;
    player_casing_point(p, index, now, &at, &along);
    Particle c;
    c.x = at.x;
    c.y = at.y;
    c.z = at.z;
    c.vx = along.x * 3.5f;
    c.vy = along.y * 3.5f;
    c.vz = along.z * 3.5f;
    c.ox = p.orientation.x;
    c.oy = p.orientation.y;
    c.oz = p.orientation.z;
    c.kind = p.weapon;
    c.size = 0.1f;
    c.spawn_time = (float)clock_now();
    c.color = CASING;
    particle_add(c);
}

// Effects of a shot's hit that every shooter shows: sounds, blood, chips (chips only when asked).
void weapon_show_player_hit(const HitResult& hit) {
    // The victim's slot is taken from the hit, so this may only be called with a HIT_PLAYER
    // result.
    const Player& v = game_map.players[hit.player_id];
    sound_play_attached(hit.part == HIT_HEAD ? SOUND_WHACK : SOUND_HITPLAYER, hit.player_id, v.pos.x, v.pos.y, v.pos.z);
    bleed(hit);
}

WeaponBodyTest weapon_body_test = player_body_test;

// Null for any number outside the table; callers check it before reading a field.
const WeaponInfo* weapon_info(int weapon) {
    return weapon >= 0 && weapon < WEAPON_COUNT ? &WEAPONS[weapon] : nullptr;
}

// --- Ray tests

HitResult weapon_hit_test(int shooter, float ox, float oy, float oz, float dx, float dy, float dz, float range) {
    // Starts at FLT_MAX so that the first hit found is nearer. The block is tested first, and its
    // distance then limits which players are worth testing.
    HitResult best;
    best.distance = FLT_MAX;
    const float o[3] = {ox, oy, oz};
    const float d[3] = {dx, dy, dz};
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Written as a negated comparison so that a NaN length is rejected along with zero.
    if(!(length > 0) || !std::isfinite(length) || !std::isfinite(ox) || !std::isfinite(oy) || !std::isfinite(oz))
        return HitResult{};

    WeaponCell cell, in_front;
    if(map_raycast(RAYCAST_SOLID, ox, oy, oz, dx, dy, dz, &cell, &in_front)) {
        float cx = cell.x - ox, cy = cell.y - oy, cz = cell.z - oz;
        float entry;
        // Range is measured to the cell's lowest corner, not to the point of entry. From x 0.5
        // with range 4, looking along x, the cell at x 4 is in reach and the one at x 5 is not.
        if(cx * cx + cy * cy + cz * cz <= range * range && enter_cube(cell, o, d, &entry)) {
            best.type = HIT_BLOCK;
            // `entry` counts in multiples of the direction, so it is scaled to blocks: a direction
            // of length 2 and an entry of 1.5 make 3 blocks.
            best.distance = length * entry;
            best.block = cell;
            best.in_front = in_front;
            best.point = {ox + dx * entry, oy + dy * entry, oz + dz * entry};
        }
    }

    if(weapon_body_test) {
        const double now = clock_now();
        const float inv = 1 / length;
        for(int i = 0; i < PLAYERS_MAX; i++) {
            const Player& p = game_map.players[i];
            if(!p.connected || !p.alive || i == shooter || p.team == TEAM_SPECTATOR)
                continue;
            // Only the horizontal distance is compared with the range, so a difference in height
            // does not rule a player out here.
            float hx = p.pos.x - ox, hz = p.pos.z - oz;
            if(!(hx * hx + hz * hz < range * range))
                continue;
            // Every box lies within 3 blocks of the eye: a ray that passes farther away, or whose
            // nearest point is already beyond the best hit, cannot hit a nearer part.
            float px = p.eye.x - ox, py = p.eye.y - oy, pz = p.eye.z - oz;
            // `along` is how far down the ray the eye's nearest point lies, and off2 the squared
            // distance to it. An eye 10 blocks ahead and 2 aside gives 10 and 104 - 100 = 4, so it
            // is tested, unless a block was hit nearer than 7.
            float along = (px * dx + py * dy + pz * dz) * inv;
            float off2 = px * px + py * py + pz * pz - along * along;
            if(along < -3 || off2 > 9 || along - 3 > best.distance)
                continue;
            int part;
            float distance;
            // Strictly nearer: on a tie the block, or the lower slot, keeps the hit.
            if(!weapon_body_test(p, o, d, now, &part, &distance) || !(distance < best.distance))
                continue;
            best.type = HIT_PLAYER;
            best.distance = distance;
            best.player_id = (uint8_t)i;
            best.pos = p.pos;
            best.part = (uint8_t)part;
        }
    }
    // A fresh result brings the distance back to 0, so FLT_MAX never reaches a caller.
    if(best.type == HIT_NOTHING)
        return HitResult{};
    return best;
}

// Passes `index` as the shooter, so a player cannot hit itself.
HitResult player_hit_test(int index, float range) {
    const Player& p = game_map.players[index];
    if(index == local_player.id && camera.camera_mode == CAMERA_FIRST_PERSON) {
        Vec3f f = camera_forward(camera);
        return weapon_hit_test(index, camera.x, camera.y, camera.z, f.x, f.y, f.z, range);
    }
    Vec3f o = weapon_shot_origin(p);
    return weapon_hit_test(index, o.x, o.y, o.z, p.orientation.x, p.orientation.y, p.orientation.z, range);
}

// --- Spread

void weapon_spread_seed(uint32_t seed) {
    game_map.spread_state = seed;
}

// Unsigned overflow wraps, which the generator relies on. From state 0 the next state is 2531011,
// and its upper bits give 38.
int weapon_spread_next() {
    game_map.spread_state = game_map.spread_state * 214013u + 2531011u;
    return (int)(game_map.spread_state >> 16 & 0x7FFF);
}

// Adds an offset to each axis from the difference of two draws, so small deviations are more
// frequent than large ones and the extremes are about twice the factor: 0.012 for a standing
// rifle. Six numbers are used per call in the order x, y, z, so changing that order changes every
// pattern that follows from a seed.
void weapon_spread(const Player& p, Vec3f& d) {
    const WeaponInfo* w = weapon_info(p.weapon);
    if(!w)
        return;
    float s = w->spread;
    if(p.weapon_input & PLAYER_WEAPON_SECONDARY)
        s *= 0.5f;
    // Aiming and crouching each halve the spread, taking the rifle from 0.006 to 0.0015; the
    // shotgun gains nothing from crouching.
    if((p.input & PLAYER_INPUT_CROUCH) && p.weapon != WEAPON_SHOTGUN)
        s *= 0.5f;
    float* c[3] = {&d.x, &d.y, &d.z};
    for(float* v : c) {
        int r1 = weapon_spread_next();
        int r2 = weapon_spread_next();
        *v += s * (float)(r1 - r2) / 16383.0f;
    }
}

// --- The local player's weapon

void weapon_fire(double now) {
    Player& p = game_map.players[local_player.id];
    const WeaponInfo* w = weapon_info(p.weapon);
    if(!w)
        return;
    const Vec3f o = weapon_shot_origin(p);
    {
        // The server checks each hit against the aim it last heard of.
        GameRequest r;
        r.kind = GAME_REQUEST_WEAPON_INPUT;
        r.player_id = local_player.id;
        r.value = p.weapon_input;
        game_request(r);
        r.kind = GAME_REQUEST_ORIENTATION;
        r.vector = {p.orientation.x, p.orientation.y, p.orientation.z};
        game_request(r);
    }
    for(int pellet = 0; pellet < w->pellets; pellet++) {
        // Each pellet starts again from the true aim, so spread does not build up across the shot.
        Vec3f d = p.orientation;
        weapon_spread(p, d);
        HitResult hit = weapon_hit_test(local_player.id, o.x, o.y, o.z, d.x, d.y, d.z, MAP_RAYCAST_LENGTH);
        if(hit.type == HIT_BLOCK && hit.block.y != 0) {
            BlockDamage& dmg = block_damage_add(hit.block, w->block_damage, (float)now);
            bool requested = false;
            // Damage adds up over pellets and shots: a rifle at 50 needs two hits, the SMG at 34
            // three (102), and a shotgun five pellets at 20. Further hits within 5 s of a request
            // only give chips.
            if(dmg.damage > 99 && now - dmg.request_time > 5) {
                dmg.request_time = (float)now;
                if(hit.block.y > 1) {
                    request_block_action(1, hit.block);
                    requested = true;
                }
            }
            if(!requested)
                weapon_chips(hit);
        } else if(hit.type == HIT_PLAYER) {
            weapon_show_player_hit(hit);
            request_hit(hit.player_id, hit.part);
        }
        // The shooter's own velocity is added, so the tracer may drift from the pellet's ray. It
        // does its own hit test in tracer_add, for the impact sound only.
        tracer_add(p.weapon, o.x, o.y, o.z, d.x * 8 + p.velocity.x, d.y * 8 + p.velocity.y, d.z * 8 + p.velocity.z);
    }
    // Recoil comes after the pellets and moves only the camera, so the whole shot uses one aim.
    // The round itself is taken off by weapon_local_update.
    apply_recoil(*w, p, now);
    sound_play_local(w->shoot_sound);
    weapon_eject_casing(p, local_player.id, now);
}

bool weapon_reload(double now) {
    Player& p = game_map.players[local_player.id];
    const WeaponInfo* w = weapon_info(p.weapon);
    if(!w || camera.camera_mode != CAMERA_FIRST_PERSON || p.tool != TOOL_GUN || game_map.weapon.reloading)
        return false;
    int magazine = local_player.ammo, reserve = local_player.ammo_reserve;
    // A full or overfull magazine leaves no room and starts nothing.
    if(reserve <= 0 || std::min({w->magazine, reserve, w->magazine - magazine}) <= 0)
        return false;
    game_map.weapon.reloading = 1;
    game_map.weapon.reload_time = (float)now;
    sound_play_local(w->reload_sound);
    GameRequest r;
    r.kind = GAME_REQUEST_RELOAD;
    r.player_id = local_player.id;
    // These are the counts before the reload; reload_progress moves the rounds later.
    r.value = local_player.ammo;
    r.reserve = local_player.ammo_reserve;
    game_request(r);
    return true;
}

void weapon_reload_cancel() {
    game_map.weapon.reloading = 0;
}

// primary_time is set before any check because the grenade's fuse and the hold limit are both
// measured from it.
WeaponPress weapon_primary_pressed(double now) {
    Player& p = game_map.players[local_player.id];
    p.primary_time = (float)now;
    if(camera.camera_mode != CAMERA_FIRST_PERSON)
        return WEAPON_PRESS_NONE;
    if(p.tool == TOOL_GRENADE && now - p.use_time >= 0.5 && local_player.grenades > 0) {
        sound_play_local(SOUND_PIN);
        return WEAPON_PRESS_PIN;
    }
    if(p.tool == TOOL_GUN) {
        const WeaponInfo* w = weapon_info(p.weapon);
        // A shell reload can be broken off to fire. While it ran, tool_time was set to the current
        // time each frame, so it must be cleared here or the gun would stay blocked for another
        // half second.
        if(game_map.weapon.reloading && w && w->reload_shells) {
            game_map.weapon.reloading = 0;
            p.use_time = p.tool_time = 0;
            p.switching = 0;
        }
        if(local_player.ammo == 0 && now - p.use_time >= 0.5) {
            sound_play_local(SOUND_EMPTY);
            return WEAPON_PRESS_EMPTY;
        }
    }
    return WEAPON_PRESS_NONE;
}

// The time held comes off the fuse: letting go after 1.2 s leaves 1.8 s. With nothing left the
// grenade stays at the player's position with fuse 0 and no velocity.
bool weapon_primary_released(double now) {
    Player& p = game_map.players[local_player.id];
    if(camera.camera_mode != CAMERA_FIRST_PERSON || p.tool != TOOL_GRENADE || now - p.use_time < 0.5 ||
       local_player.grenades == 0)
        return false;
    local_player.grenades--;
    Grenade g;
    g.created = now;
    g.fuse = 3 - (float)(now - p.primary_time);
    g.position = p.pos;
    if(g.fuse > 0) {
        g.velocity = {p.orientation.x + p.velocity.x, p.orientation.y + p.velocity.y, p.orientation.z + p.velocity.z};
    } else {
        g.fuse = 0;
    }
    // The request and the local grenade carry the same fuse, position and velocity.
    request_grenade(g.fuse, g.position, g.velocity);
    (void)grenade_add(g);
    p.use_time = (float)now;
    return true;
}

// `cell` is written only on success. The limit of 25 is strict and measured to the cell's lowest
// corner.
bool weapon_build_target(WeaponCell* cell) {
    Vec3f f = camera_forward(camera);
    WeaponCell c;
    if(!map_raycast(RAYCAST_BUILD, camera.x, camera.y, camera.z, f.x, f.y, f.z, &c))
        return false;
    if(c.y < 2 || !(squared_distance_to_camera(c) < 25))
        return false;
    *cell = c;
    return true;
}

bool weapon_place_line(const WeaponCell& start, const WeaponCell& end, double now) {
    WireBlock s = axes_block_to_wire({start.x, start.y, start.z});
    WireBlock e = axes_block_to_wire({end.x, end.y, end.z});
    // With no output buffer block_line only counts the cells; a count of 0 means there is no line
    // to send.
    int count = block_line(s, e, nullptr);
    if(count == 0 || local_player.blocks < count)
        return false;
    GameRequest r;
    r.kind = GAME_REQUEST_BLOCK_LINE;
    r.player_id = local_player.id;
    r.block = {start.x, start.y, start.z};
    r.block_end = {end.x, end.y, end.z};
    game_request(r);
    local_player.blocks = (uint8_t)(local_player.blocks - count);
    // Starts the half-second wait that place_single_block checks, so a primary button held at the
    // drag's end does not place another block at once.
    game_map.players[local_player.id].use_time = (float)now;
    return true;
}

// The outline is emptied before the camera check, so it disappears when the player leaves first
// person.
void weapon_local_update(double now, bool menu_open) {
    Player& p = game_map.players[local_player.id];
    game_map.block_outline.cells.clear();
    if(camera.camera_mode != CAMERA_FIRST_PERSON)
        return;
    update_outline(p);
    // A reload goes on with another tool in hand, and that tool stays usable. With the gun held,
    // the return below prevents firing, and the last tool_time written starts a 0.5 s wait after
    // the reload ends.
    if(game_map.weapon.reloading) {
        reload_progress(p, now);
        if(p.tool == TOOL_GUN) {
            // The gun stays lowered for the whole reload; no tool is chosen, so no tool bar.
            p.tool_time = (float)now;
            p.switching = 1;
            return;
        }
    }
    if(!(p.weapon_input & PLAYER_WEAPON_PRIMARY))
        return;
    switch(p.tool) {
    case TOOL_BLOCK: place_single_block(p, now); break;
    case TOOL_GRENADE: hold_grenade(p, now); break;
    case TOOL_GUN: {
        const WeaponInfo* w = weapon_info(p.weapon);
        if(!w || menu_open || now - p.tool_time < 0.5 || local_player.ammo == 0)
            break;
        // At most one shot per frame, and the next delay counts from this frame, so time missed is
        // not made up.
        if(now - game_map.weapon.shot_time >= w->delay) {
            weapon_fire(now);
            // The check for 0 above keeps this from wrapping.
            local_player.ammo = (uint8_t)(local_player.ammo - 1);
            game_map.weapon.shot_time = (float)now;
        }
        break;
    }
    default: break;
    }
}

// The bounds are tested first, so the slot is read only for a valid index.
bool weapon_usable_slot(int index) {
    return index >= 0 && index < PLAYERS_MAX && game_map.players[index].connected &&
           game_map.players[index].team != TEAM_SPECTATOR;
}

// Life and tool are checked here because weapon_usable_slot also accepts dead players and those
// holding something else.
void weapon_spade_update(int index, double now) {
    if(weapon_usable_slot(index) && game_map.players[index].alive && game_map.players[index].tool == TOOL_SPADE)
        spade_step(index, now);
}
