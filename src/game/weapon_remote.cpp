// The gunfire of remote players, replayed from their held trigger: the sound, tracer, casing and
// hit effects every client shows; the server decides what the shots did, so nothing is sent.
#include "game/game_map.h"
#include "game/tracer.h"
#include "game/weapon.h"
#include "game/weapon_effects.h"

namespace {

void remote_fire_step(int index, double now) {
    Player& p = game_map.players[index];
    const WeaponInfo* w = weapon_info(p.weapon);
    if(!w || !p.alive || p.tool != TOOL_GUN || !(p.weapon_input & PLAYER_WEAPON_PRIMARY))
        return;
    if(!(now - p.last_shot_time > w->delay) || p.ammo < 1)
        return;
    p.ammo--;
    sound_play_attached(w->shoot_sound, index, p.pos.x, p.pos.y, p.pos.z);
    Vec3f d = p.orientation;
    weapon_spread(p, d);
    Vec3f o = weapon_shot_origin(p);
    HitResult hit = weapon_hit_test(index, o.x, o.y, o.z, d.x, d.y, d.z, MAP_RAYCAST_LENGTH);
    tracer_add(p.weapon, o.x, o.y, o.z, d.x * 8 + p.velocity.x, d.y * 8 + p.velocity.y, d.z * 8 + p.velocity.z);
    weapon_eject_casing(p, index, now);
    if(hit.type == HIT_BLOCK)
        weapon_chips(hit);
    else if(hit.type == HIT_PLAYER)
        weapon_show_player_hit(hit);
    p.last_shot_time = (float)now;
}

} // namespace

void weapon_remote_fire(int index, double now) {
    if(weapon_usable_slot(index) && index != local_player.id)
        remote_fire_step(index, now);
}
