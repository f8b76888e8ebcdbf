// What every game packet does to the client's copy of the game.
#include "net/handlers.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/sound_effects.h"
#include "game/block_line.h"
#include "game/camera.h"
#include "game/game_map.h"
#include "game/grenade.h"
#include "game/particle.h"
#include "game/player.h"
#include "net/game_state.h"
#include "net/map_transfer.h"
#include "net/network.h"
#include "net/session.h"
#include "world/map_query.h"
#include "world/collapse.h"
#include "world/map.h"
#include "world/world.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace {


double now() {
    return clock_now();
}

// Finite and within the bound every position, orientation and velocity from a server must keep.
bool sane(WireVec3 v) {
    return player_value_sane(v.x, v.y, v.z);
}
// Zeros fill the other two components, so a lone value is held to the same bound as a vector.
bool sane(float v) {
    return player_value_sane(v, 0, 0);
}

uint32_t packed(const uint8_t rgb[3]) {
    return game_color(rgb[0], rgb[1], rgb[2]);
}

const char* team_name_or_spectator(uint8_t team) {
    if(team == PACKET_TEAM_1)
        return network_session.gamestate.team_1_name;
    if(team == PACKET_TEAM_2)
        return network_session.gamestate.team_2_name;
    return "Spectator";
}

// Whether a team's name already ends in the word "team" ("Blue Team", "RED TEAM", "BlueTeam"), so
// that the lines naming it do not say it twice.
bool ends_in_team(const char* name) {
    // The return for short names keeps n - 4 from wrapping, and the one for n == 4 further down
    // does the same for n - 5.
    size_t n = strlen(name);
    if(n < 4)
        return false;
    for(size_t i = 0; i < 4; i++)
        if(tolower((unsigned char)name[n - 4 + i]) != "team"[i])
            return false;
    if(n == 4)
        return true;
    // The letter before decides whether "team" is a word of its own. "Blue Team" has a space there
    // and "BlueTeam" a small letter followed by a capital T, so both count; in "Steam" the S is a
    // capital and in "steam" the t is small, so neither does.
    unsigned char before = (unsigned char)name[n - 5];
    return !isalpha(before) || (islower(before) && name[n - 4] == 'T');
}

// `word` brings its own leading space, so the result goes straight behind the name: "Blue" becomes
// "Blue team", while "Blue Team" stays as it is.
const char* team_word(const char* name, const char* word) {
    return ends_in_team(name) ? "" : word;
}

// Black for a team that has no colour of its own.
uint32_t team_color(uint8_t team) {
    if(team == PACKET_TEAM_1)
        return packed(network_session.gamestate.team_1_color);
    if(team == PACKET_TEAM_2)
        return packed(network_session.gamestate.team_2_color);
    return 0;
}

void set_position(Player& p, WireVec3 w) {
    (void)player_set_wire_position_checked(p, w.x, w.y, w.z);
}

// Unlike set_position, whose setter takes wire axes, this converts to game axes first.
void set_orientation(Player& p, WireVec3 w) {
    Vec3f g = axes_direction_from_wire(w);
    (void)player_set_orientation_checked(p, g.x, g.y, g.z);
}

// Taking the array by reference keeps its size known: sizeof is 20, so a longer name is cut to 19
// characters and the terminator.
void copy_name(char (&out)[20], const char* name) {
    snprintf(out, sizeof(out), "%s", name);
}

// Scores come from the server as 32-bit counts; they stop at the top instead of wrapping.
void add_score(Player& p, int points) {
    // Comparing with INT_MAX - points keeps the test itself from overflowing, as long as points is
    // not negative. A score of INT_MAX - 5 plus 10 becomes INT_MAX.
    p.score = p.score > INT_MAX - points ? INT_MAX : p.score + points;
}

// Reads p.weapon, so the weapon must be set before the call. An unknown weapon leaves both counts
// at 0.
void refill_ammo(Player& p) {
    p.ammo = network_weapon_magazine(p.weapon);
    p.ammo_reserve = network_weapon_reserve(p.weapon);
}

// The ammunition follows the weapon in the local player's slot of game_map, so local_player.id and
// that slot's weapon must both be up to date before the call.
void refill_local() {
    local_player.health = PLAYER_START_HEALTH;
    local_player.blocks = PLAYER_START_BLOCKS;
    local_player.grenades = PLAYER_START_GRENADES;
    local_player.ammo = (uint8_t)network_weapon_magazine(game_map.players[local_player.id].weapon);
    local_player.ammo_reserve = (uint8_t)network_weapon_reserve(game_map.players[local_player.id].weapon);
    game_map.weapon.reloading = 0;
}

void announce_join(const Player& p, const char* name, uint8_t team) {
    // A player already connected is spawning again, not joining, so nothing is said. Callers must
    // therefore call this before they set `connected`; afterwards no join would be announced.
    if(p.connected)
        return;
    char line[CHAT_LINE_SIZE];
    const char* team_name = team_name_or_spectator(team);
    snprintf(line, sizeof(line), "%s joined the %s%s", name, team_name, team_word(team_name, " team"));
    chat_add(network_session.chat_log, GAME_COLOR_RED, line);
}

// --- The map, in wire coordinates. 64-bit so that no packet value can overflow on the way.

bool wire_inside(int64_t x, int64_t y, int64_t z) {
    return x >= 0 && x < WORLD_SIZE_X && y >= 0 && y < WORLD_SIZE_Y && z >= 0 && z < WORLD_SIZE_Z;
}

// The caller must have checked the coordinates. The shared lock covers just the read, and the mask
// keeps the 24 colour bits.
uint32_t wire_color(int x, int y, int z) {
    std::shared_lock lock(world_map_lock);
    return vxl_get_color(world_map, x, y, z) & 0xFFFFFF;
}

// Removes the block at internal (x, height, z) when it lies in the map, and has its neighbours
// checked for support.
void remove_and_check(int64_t x, int64_t height, int64_t z) {
    // z is wire y here, which is why it is held against WORLD_SIZE_Y and the height against
    // WORLD_SIZE_Z. Cells outside are passed over silently, so callers may hand in positions
    // beyond the map's edge.
    if(!(x >= 0 && x < WORLD_SIZE_X && z >= 0 && z < WORLD_SIZE_Y && height >= 0 && height < WORLD_SIZE_Z))
        return;
    map_remove_block((int)x, (int)height, (int)z);
    // Comes after the removal, so that the neighbours' support is judged with the block gone.
    collapse_check_neighbours((int)x, (int)height, (int)z);
}

// One block destroyed by a gun or spade: its debris flies in the block's colour.
void destroy_block(int64_t x, int64_t y, int64_t z) {
    // Outside the map there is no block to break, and no debris.
    if(!wire_inside(x, y, z))
        return;
    int64_t height = axes_height_from_wire_z(z);
    // The colour has to be read while the block is still there.
    uint32_t color = wire_color((int)x, (int)y, (int)z);
    remove_and_check(x, height, y);
    particles_emit(particle_color_from_map(color), (float)x + 0.5f, (float)height + 0.5f, (float)y + 0.5f, 2.5f,
                   0.25f);
}

// 'A' + x / 64 and '1' + y / 64; a position off the map names no sector.
char sector_char(char base, float v) {
    // The range is negated so that NaN, which fails both comparisons, gives '?' too and never
    // reaches the cast below.
    if(!(v >= 0 && v < WORLD_SIZE_X))
        return '?';
    // 0.015625 is 1 / 64: x = 200 gives 3.125, so 'D', and y = 130 gives 2.03, so '3'; together
    // they name sector D3.
    return (char)(base + (int)std::floor(v * 0.015625f));
}

void team_wins(const char* name) {
    char line[CHAT_LINE_SIZE];
    snprintf(line, sizeof(line), "%s%s Wins!", name, team_word(name, " Team"));
    centred_message_set(line, GAME_COLOR_RED, 5.0f);
}

} // namespace

// --- Positions and orientations

void handle_PacketPositionData(const PacketPositionData& p) {
    // Moves the local player alone; the others are moved by handle_PacketWorldUpdate, which skips
    // this one.
    set_position(game_map.players[local_player.id], p.position);
}

void handle_PacketOrientationData(const PacketOrientationData& p) {
    set_orientation(game_map.players[local_player.id], p.orientation);
}

void handle_PacketWorldUpdate(const PacketWorldUpdate& p) {
    for(int i = 0; i < p.count; i++) {
        const PacketWorldUpdatePlayer& r = p.players[i];
        Player& pl = game_map.players[r.player_id];
        // The local player is placed and turned by the two handlers above, and an empty or dead
        // slot has nobody to move. handle_PacketKillAction and handle_PacketPlayerLeft clear the
        // flags tested here.
        if(r.player_id == local_player.id || !pl.connected || !pl.alive)
            continue;
        Vec3f w = player_wire_position(pl);
        // Measured in wire axes. The squared limit stands for about 0.1 of a block: off by 0.05 on
        // two axes makes 0.005 and is left alone, off by 0.1 on two axes makes 0.02 and is
        // corrected. A NaN offset fails the comparison and moves nobody.
        float dx = r.position.x - w.x, dy = r.position.y - w.y, dz = r.position.z - w.z;
        // Small corrections would only make the smoothed movement jitter.
        if(dx * dx + dy * dy + dz * dz > 0.010000001f)
            set_position(pl, r.position);
        set_orientation(pl, r.orientation);
    }
}

void handle_PacketInputData(const PacketInputData& p) {
    Player& pl = game_map.players[p.player_id];
    // The local player's held keys stay as they are on this client; for the others the byte
    // replaces them whole.
    if(p.player_id != local_player.id)
        pl.input = p.keys;
    // Bit 4 is the jump key, and it is taken for the local player too: keys of 0x11 give a jump of
    // 1.
    pl.jump = (p.keys >> 4) & 1;
}

void handle_PacketWeaponInput(const PacketWeaponInput& p) {
    if(p.player_id == local_player.id)
        return;
    Player& pl = game_map.players[p.player_id];
    // Replaces the low two bits and keeps the rest: a weapon_input of 5 with an input of 2 becomes
    // 6.
    pl.weapon_input = (uint8_t)((pl.weapon_input & ~3) | (p.input & 3));
    if(p.input & PLAYER_WEAPON_PRIMARY)
        pl.primary_time = (float)now();
    if(p.input & PLAYER_WEAPON_SECONDARY)
        pl.secondary_time = (float)now();
}

// The id is used as an index without a check, here as in the other handlers: receive() in
// dispatch.cpp drops a packet whose values the reader refuses as out of range.
void handle_PacketSetTool(const PacketSetTool& p) {
    game_map.players[p.player_id].tool = p.tool;
}

// handle_PacketBlockAction and handle_PacketBlockLine paint the blocks this player places in this
// colour, so it must be applied in packet order, before the blocks that follow it.
void handle_PacketSetColor(const PacketSetColor& p) {
    uint8_t* c = game_map.players[p.player_id].color;
    c[0] = p.color.red;
    c[1] = p.color.green;
    c[2] = p.color.blue;
}

// The local player's weapon is set on spawning, in handle_PacketCreatePlayer, so a change for that
// id is logged and dropped. For the others the new weapon decides the reload sound, the refill
// counts and the name in the kill feed; the ammunition stays as it was until a refill.
void handle_PacketChangeWeapon(const PacketChangeWeapon& p) {
    if(p.player_id == local_player.id) {
        log_warn_limited("Unexpected ChangeWeaponPacket");
        return;
    }
    game_map.players[p.player_id].weapon = p.weapon;
}

// Registered although it changes nothing, so that the packet is reported by name and not as an
// invalid id.
void handle_PacketShortPlayerData(const PacketShortPlayerData&) {
    log_warn_limited("Unexpected ShortPlayerDataPacket");
}

// --- Health, ammunition, restocking

void handle_PacketSetHP(const PacketSetHP& p) {
    local_player.health = p.hp;
    // Type 1 counts as being hit. With other types the health still changes, but without the sound
    // and the hit time.
    if(p.type == 1) {
        local_player.hit_time = (float)now();
        sound_play_local(SOUND_HITPLAYER);
    }
    // Both coordinates are taken or neither, so that the source never mixes an old value with a
    // new one.
    if(sane(p.source_x) && sane(p.source_y)) {
        local_player.hit_source[0] = p.source_x;
        local_player.hit_source[1] = p.source_y;
    }
}

void handle_PacketRestock(const PacketRestock&) {
    refill_local();
    sound_play_local(SOUND_SWITCH);
}

// The local player takes the packet's counts as they are. For anyone else those counts go unused:
// the sound plays at that player and the ammunition is refilled from the weapon table.
void handle_PacketWeaponReload(const PacketWeaponReload& p) {
    if(p.player_id == local_player.id) {
        local_player.ammo = p.ammo;
        local_player.ammo_reserve = p.reserve;
        return;
    }
    Player& pl = game_map.players[p.player_id];
    // Indexed by weapon number, so the order must stay rifle, SMG, shotgun. A number outside the
    // table reloads silently.
    static const SoundEffect reload_sounds[PACKET_WEAPON_COUNT] = {SOUND_SEMIRELOAD, SOUND_SMGRELOAD,
                                                                   SOUND_SHOTGUNRELOAD};
    if(pl.weapon < PACKET_WEAPON_COUNT)
        sound_play_attached(reload_sounds[pl.weapon], p.player_id, pl.pos.x, pl.pos.y, pl.pos.z);
    refill_ammo(pl);
}

void handle_PacketGrenade(const PacketGrenade& p) {
    // The fuse is checked as well because the std::min below would let a NaN through.
    if(!sane(p.fuse) || !sane(p.position) || !sane(p.velocity))
        return;
    Grenade g;
    // A longer fuse than any throw has would keep the grenade in the list for good.
    g.fuse = std::min(p.fuse, GRENADE_FUSE);
    g.created = now();
    // Position and velocity take different conversions: a velocity is a direction with a length,
    // so it must not be shifted by the map's origin.
    Vec3f position = axes_position_from_wire(p.position);
    Vec3f velocity = axes_direction_from_wire(p.velocity);
    g.position = {position.x, position.y, position.z};
    g.velocity = {velocity.x, velocity.y, velocity.z};
    (void)grenade_add(g);
}

// --- Players joining, spawning, leaving

void handle_PacketExistingPlayer(const PacketExistingPlayer& p) {
    Player& pl = game_map.players[p.player_id];
    announce_join(pl, p.name, p.team);
    pl.velocity = {};
    pl.jump = pl.airborne = pl.wade = 0;
    // No position is set here. Corrections arrive through handle_PacketWorldUpdate, which passes
    // over the player unless both `alive` and `connected` are set.
    pl.alive = 1;
    pl.connected = 1;
    pl.team = p.team;
    pl.input = 0;
    pl.weapon_input = 0;
    pl.weapon = p.weapon;
    pl.tool = p.tool;
    // A count above 0x7FFFFFFF would turn negative in the cast, so it is held there.
    pl.score = (int)(p.kills > 0x7FFFFFFF ? 0x7FFFFFFF : p.kills);
    pl.color[0] = p.color.red;
    pl.color[1] = p.color.green;
    pl.color[2] = p.color.blue;
    refill_ammo(pl);
    copy_name(pl.name, p.name);
}

void handle_PacketCreatePlayer(const PacketCreatePlayer& p) {
    Player& pl = game_map.players[p.player_id];
    announce_join(pl, p.name, p.team);
    pl.velocity = {};
    // Each spawn puts the colour back to this grey until handle_PacketSetColor brings another.
    pl.color[0] = pl.color[1] = pl.color[2] = 111;
    pl.alive = 1;
    pl.connected = 1;
    pl.jump = pl.airborne = pl.wade = 0;
    pl.team = p.team;
    pl.tool = TOOL_GUN;
    pl.input = 0;
    pl.weapon_input = 0;
    pl.weapon = p.weapon;
    set_position(pl, p.position);
    copy_name(pl.name, p.name);
    // Team 1 starts out looking along positive x, everyone else along negative x. The shown
    // orientation is set as well, so that both start equal.
    float facing = p.team == PACKET_TEAM_1 ? 1.0f : -1.0f;
    pl.orientation = {facing, 0, 0};
    pl.orientation_shown = {facing, 0, 0};
    refill_ammo(pl);

    // The rest concerns the local player alone: camera, tool and supplies. It comes last because
    // refill_local needs the weapon stored in the slot above.
    if(p.player_id != local_player.id)
        return;
    if(p.team == PACKET_TEAM_SPECTATOR) {
        camera.camera_mode = CAMERA_FREE;
        // The position goes straight into the camera and not through set_position, so it is
        // checked here; a bad one leaves the camera where it was.
        if(sane(p.position)) {
            Vec3f g = axes_position_from_wire(p.position);
            camera.x = g.x;
            camera.y = g.y;
            camera.z = g.z;
        }
        camera.azimuth = 4.71225f;
    } else {
        camera.camera_mode = CAMERA_FIRST_PERSON;
        camera.azimuth = p.team == PACKET_TEAM_1 ? 1.57075f : 4.71225f;
    }
    camera.polar = 1.57075f;
    network_session.logged_in = true;
    network_upload_forget_tool();
    local_player.last_tool = TOOL_GUN;
    refill_local();
}

void handle_PacketPlayerLeft(const PacketPlayerLeft& p) {
    Player& pl = game_map.players[p.player_id];
    // The name stays in the slot, since the line below still needs it. Clearing `connected` lets
    // announce_join announce the next player who gets this slot.
    pl.alive = 0;
    pl.connected = 0;
    pl.score = 0;
    char line[CHAT_LINE_SIZE];
    snprintf(line, sizeof(line), "%s disconnected", pl.name);
    chat_add(network_session.chat_log, GAME_COLOR_RED, line);
}

// --- Blocks

void handle_PacketBlockAction(const PacketBlockAction& p) {
    const int64_t x = p.block.x, y = p.block.y, z = p.block.z;
    switch(p.action) {
    case 0: { // build
        if(!wire_inside(x, y, z))
            return;
        // Asked before the block is set, so that recolouring a block already there makes no sound.
        bool was_solid = map_block_solid((int)x, (int)y, (int)z);
        GameBlock b = axes_block_from_wire({(int32_t)x, (int32_t)y, (int32_t)z});
        map_set_block(b.x, b.y, b.z, packed(game_map.players[p.player_id].color));
        if(!was_solid)
            sound_play_at(SOUND_BUILD, (float)b.x + 0.5f, (float)b.y + 0.5f, (float)b.z + 0.5f);
        break;
    }
    case 1: // one block; the bottom layer is indestructible
        // Wire z grows downwards, which makes 63 the bottom layer. Coordinates off the map are
        // left to the check in destroy_block.
        if(z < 63)
            destroy_block(x, y, z);
        break;
    case 2: // a column of three; heights 0 and 1 stay
        // Of the three blocks only the middle one goes through destroy_block and throws debris.
        // Height is 63 - z, so for z = 62 the three heights are 0, 1 and 2, and just the block at
        // 2 is removed.
        if(axes_height_from_wire_z(z + 1) >= 2)
            remove_and_check(x, axes_height_from_wire_z(z + 1), y);
        if(axes_height_from_wire_z(z) >= 2)
            destroy_block(x, y, z);
        if(axes_height_from_wire_z(z - 1) >= 2 && axes_height_from_wire_z(z - 1) < WORLD_SIZE_Z)
            remove_and_check(x, axes_height_from_wire_z(z - 1), y);
        break;
    case 3: // a grenade's cube
        for(int64_t dz = -1; dz <= 1; dz++)
            for(int64_t dy = -1; dy <= 1; dy++)
                for(int64_t dx = -1; dx <= 1; dx++) {
                    // Each of the 27 cells is tested on its own, so a cube reaching over the map's
                    // edge still clears the cells inside. For z = 62 the heights are 2, 1 and 0,
                    // and only the nine cells at height 2 can go.
                    int64_t height = axes_height_from_wire_z(z + dz);
                    if(height >= 2 && height <= 63)
                        remove_and_check(x + dx, height, y + dy);
                }
        break;
    default: break;
    }
}

void handle_PacketBlockLine(const PacketBlockLine& p) {
    uint32_t color = packed(game_map.players[p.player_id].color);
    const WireBlock& s = p.start;
    const WireBlock& e = p.end;
    // A line of a single cell sets its block even where one stands, which recolours it; the longer
    // line below leaves solid cells as they are.
    if(s.x == e.x && s.y == e.y && s.z == e.z) {
        if(wire_inside(s.x, s.y, s.z)) {
            GameBlock b = axes_block_from_wire(s);
            map_set_block(b.x, b.y, b.z, color);
        }
    } else {
        WireBlock cells[BLOCK_LINE_MAX];
        int n = block_line(s, e, cells);
        for(int i = n - 1; i >= 0; i--) {
            const WireBlock& c = cells[i];
            if(wire_inside(c.x, c.y, c.z) && !map_block_solid(c.x, c.y, c.z)) {
                GameBlock b = axes_block_from_wire(c);
                map_set_block(b.x, b.y, b.z, color);
            }
        }
    }
    // One sound for the whole line, at its middle. Doubles keep the sum of two coordinates from
    // overflowing, and 126 - s.z - e.z turns wire z into height: 60 and 62 give (126 - 122) / 2 =
    // 2, plus 0.5 for the centre of the block.
    double mx = ((double)s.x + e.x) / 2 + 0.5;
    double my = (126.0 - s.z - e.z) / 2 + 0.5;
    double mz = ((double)s.y + e.y) / 2 + 0.5;
    sound_play_at(SOUND_BUILD, (float)mx, (float)my, (float)mz);
}

// --- State data, the game part; the map part follows in map_transfer_finish

void handle_PacketStateData(const PacketStateData& p) {
    // Copies as many bytes as the session's array holds, so the name arrays of the record must be
    // at least that long.
    memcpy(network_session.gamestate.team_1_name, p.team_1_name, sizeof(network_session.gamestate.team_1_name));
    memcpy(network_session.gamestate.team_2_name, p.team_2_name, sizeof(network_session.gamestate.team_2_name));
    network_session.gamestate.team_1_color[0] = p.team_1_color.red;
    network_session.gamestate.team_1_color[1] = p.team_1_color.green;
    network_session.gamestate.team_1_color[2] = p.team_1_color.blue;
    network_session.gamestate.team_2_color[0] = p.team_2_color.red;
    network_session.gamestate.team_2_color[1] = p.team_2_color.green;
    network_session.gamestate.team_2_color[2] = p.team_2_color.blue;
    // An unknown mode is stored too. needs_met in dispatch.cpp then drops the intel and territory
    // packets, and handle_PacketMoveObject changes nothing.
    network_session.gamestate.gamemode = p.gamemode;
    // A carried intel's position bytes hold no position; whatever is not one reads as the origin.
    auto usable = [](WireVec3& v) {
        if(!sane(v))
            v = WireVec3{};
    };
    if(p.gamemode == GAMEMODE_CTF) {
        network_session.gamestate.ctf = p.ctf;
        usable(network_session.gamestate.ctf.team_1_intel.position);
        usable(network_session.gamestate.ctf.team_2_intel.position);
        usable(network_session.gamestate.ctf.team_1_base);
        usable(network_session.gamestate.ctf.team_2_base);
    } else if(p.gamemode == GAMEMODE_TC) {
        network_session.gamestate.tc = p.tc; // the reader held the count to the 16 slots
        for(PacketTerritory& t : network_session.gamestate.tc.territories)
            usable(t.position);
    } else
        log_error_limited("Unknown gamemode!");

    sound_play_local(SOUND_INTRO);
    network_session.fog_color[0] = p.fog_color.red / 255.0f;
    network_session.fog_color[1] = p.fog_color.green / 255.0f;
    network_session.fog_color[2] = p.fog_color.blue / 255.0f;

    // Must come before refill_local and the colour reset, which both find the player's slot
    // through this id.
    local_player.id = p.player_id;
    refill_local();
    uint8_t* c = game_map.players[local_player.id].color;
    c[0] = c[1] = c[2] = 111;
    camera.camera_mode = CAMERA_OVERVIEW;
    if(network_on_team_selection)
        network_on_team_selection();
    network_session.map_transfer.loading = false;
    // Hides a message still on the screen: with a duration of 0 the test in
    // centred_message_visible fails at once.
    network_session.centred_message.duration = 0;

    map_transfer_finish();
}

// --- Kills and chat

void handle_PacketKillAction(const PacketKillAction& p) {
    Player& victim = game_map.players[p.victim_id];
    Player& killer = game_map.players[p.killer_id];
    const bool by_other = p.killer_id != p.victim_id;

    if(p.victim_id == local_player.id) {
        local_player.death_time = (float)now();
        local_player.respawn_delay = p.respawn_time;
        sound_play_local(SOUND_DEATH);
        camera.camera_mode = CAMERA_FALLING;
        float vx, vy, vz;
        if(by_other) {
            local_player.hit_time = local_player.death_time;
            // Internal x and z are wire x and y, so this source is in the same ground coordinates
            // as the one handle_PacketSetHP stores.
            local_player.hit_source[0] = killer.pos.x;
            local_player.hit_source[1] = killer.pos.z;
            vx = killer.pos.x - camera.x;
            vy = killer.pos.y - camera.y;
            vz = killer.pos.z - camera.z;
        } else {
            vx = camera.x;
            vy = camera.y;
            vz = camera.z;
        }
        float len = std::sqrt(vx * vx + vy * vy + vz * vz);
        // A killer standing in the camera gives no direction; the camera then just drops.
        if(len > 0 && std::isfinite(len)) {
            // The speed is 3 whatever the distance: a killer 3 away on x and 4 on z gives a length
            // of 5 and a fall of 1.8 and 2.4.
            camera.fall_vx = 3 * vx / len;
            camera.fall_vy = 3 * vy / len;
            camera.fall_vz = 3 * vz / len;
        } else {
            camera.fall_vx = camera.fall_vy = camera.fall_vz = 0;
        }
        camera.follow_player = local_player.id;
        camera.orbit_distance = 0;
    }

    // From here on handle_PacketWorldUpdate skips the victim, until a spawn sets `alive` again.
    victim.alive = 0;
    victim.input = 0;
    victim.weapon_input = 0;
    // A death with the same player on both sides earns no point.
    if(by_other)
        add_score(killer, 1);

    char line[CHAT_LINE_SIZE];
    switch(p.kill_type) {
    case 0:
        snprintf(line, sizeof(line), "%s killed %s (%s)", killer.name, victim.name, network_weapon_name(killer.weapon));
        break;
    case 1: snprintf(line, sizeof(line), "%s killed %s (Headshot)", killer.name, victim.name); break;
    case 2: snprintf(line, sizeof(line), "%s killed %s (Spade)", killer.name, victim.name); break;
    case 3: snprintf(line, sizeof(line), "%s killed %s (Grenade)", killer.name, victim.name); break;
    case 4: snprintf(line, sizeof(line), "%s fell too far", victim.name); break;
    case 5: snprintf(line, sizeof(line), "%s changed teams", victim.name); break;
    // Catches each remaining number, so `line` is never used without having been written.
    default: snprintf(line, sizeof(line), "%s changed weapons", victim.name); break;
    }
    uint32_t color;
    // Kills that involve the local player stand out in red, ahead of any team colour.
    if(p.killer_id == local_player.id || p.victim_id == local_player.id)
        color = GAME_COLOR_RED;
    else if(killer.team == PACKET_TEAM_1 || killer.team == PACKET_TEAM_2)
        color = team_color(killer.team);
    else
        return; // neither side is ours and the killer has no team colour
    chat_add(network_session.kill_feed, color, line);
}

void handle_PacketChatMessage(const PacketChatMessage& p) {
    const Player& sender = game_map.players[p.player_id];
    char prefix[64] = "";
    uint32_t color = GAME_COLOR_WHITE;
    switch(p.chat_type) {
    // Both types are player chat with the sender's name in front; type 1 differs in taking the
    // team's colour.
    case 0:
    case 1:
        if(sender.connected) {
            char who[48] = "";
            if(sender.team == PACKET_TEAM_1 || sender.team == PACKET_TEAM_2)
                snprintf(who, sizeof(who), "%s (%s)", sender.name, team_name_or_spectator(sender.team));
            else if(sender.team == PACKET_TEAM_SPECTATOR)
                snprintf(who, sizeof(who), "%s (Spectator)", sender.name);
            snprintf(prefix, sizeof(prefix), "%s: ", who);
        } else {
            snprintf(prefix, sizeof(prefix), ": ");
        }
        // When the sender's slot is not connected, the local player's team gives the colour
        // instead.
        if(p.chat_type == 1)
            color = team_color(sender.connected ? sender.team : game_map.players[local_player.id].team);
        break;
    case 2:
        // Only this id sets the reason, and the text is then not shown as chat. From any other id
        // a type 2 message becomes a red line with no name in front.
        if(p.player_id == 255) {
            // The server names the reason of a coming disconnect this way.
            network_set_custom_reason(p.message);
            return;
        }
        color = GAME_COLOR_RED;
        break;
    // Types 3 to 6 fill the centred message for five seconds and return, so they do not reach the
    // chat log.
    case 3: centred_message_set(p.message, GAME_COLOR_RED, 5.0f); return;
    case 4: centred_message_set(p.message, GAME_COLOR_WHITE, 5.0f); return;
    case 5:
        sound_play_local(SOUND_BEEP1);
        centred_message_set(p.message, GAME_COLOR_YELLOW, 5.0f);
        return;
    case 6:
        sound_play_local(SOUND_BEEP2);
        centred_message_set(p.message, GAME_COLOR_RED, 5.0f);
        return;
    default: break;
    }
    char line[CHAT_LINE_SIZE];
    snprintf(line, sizeof(line), "%s%s", prefix, p.message);
    chat_add(network_session.chat_log, color, line);
}

// --- Capture the intel

void handle_PacketIntelPickup(const PacketIntelPickup& p) {
    const Player& pl = game_map.players[p.player_id];
    const char* intel_team;
    if(pl.team == PACKET_TEAM_1) {
        // Bit 0 says that team 1's intel is being carried, bit 1 that team 2's is. Players carry
        // the other side's intel, so a team 1 player sets bit 1 (value 2) and becomes the carrier
        // of team 2's.
        network_session.gamestate.ctf.intel_flags |= 2;
        network_session.gamestate.ctf.team_2_intel.carrier = p.player_id;
        intel_team = network_session.gamestate.team_2_name;
    } else if(pl.team == PACKET_TEAM_2) {
        network_session.gamestate.ctf.intel_flags |= 1;
        network_session.gamestate.ctf.team_1_intel.carrier = p.player_id;
        intel_team = network_session.gamestate.team_1_name;
    } else {
        return;
    }
    char line[CHAT_LINE_SIZE];
    snprintf(line, sizeof(line), "%s has the %s Intel", pl.name, intel_team);
    chat_add(network_session.chat_log, GAME_COLOR_RED, line);
    sound_play_local(SOUND_PICKUP);
}

void handle_PacketIntelDrop(const PacketIntelDrop& p) {
    // Checked before anything changes: after a bad position the bit stays set and the intel still
    // counts as carried.
    if(!sane(p.position))
        return;
    const Player& pl = game_map.players[p.player_id];
    const char* intel_team;
    if(pl.team == PACKET_TEAM_1) {
        // The bit is cleared together with storing the position, because the position counts only
        // while nobody carries the intel.
        network_session.gamestate.ctf.intel_flags &= (uint8_t)~2;
        network_session.gamestate.ctf.team_2_intel.position = p.position;
        intel_team = network_session.gamestate.team_2_name;
    } else if(pl.team == PACKET_TEAM_2) {
        network_session.gamestate.ctf.intel_flags &= (uint8_t)~1;
        network_session.gamestate.ctf.team_1_intel.position = p.position;
        intel_team = network_session.gamestate.team_1_name;
    } else {
        return;
    }
    char line[CHAT_LINE_SIZE];
    snprintf(line, sizeof(line), "%s has dropped the %s Intel", pl.name, intel_team);
    chat_add(network_session.chat_log, GAME_COLOR_RED, line);
    sound_play_local(SOUND_PICKUP);
}

void handle_PacketIntelCapture(const PacketIntelCapture& p) {
    Player& pl = game_map.players[p.player_id];
    const char* intel_team;
    const char* own_team;
    if(pl.team == PACKET_TEAM_1) {
        network_session.gamestate.ctf.team_1_score++;
        intel_team = network_session.gamestate.team_2_name;
        own_team = network_session.gamestate.team_1_name;
    } else if(pl.team == PACKET_TEAM_2) {
        network_session.gamestate.ctf.team_2_score++;
        intel_team = network_session.gamestate.team_1_name;
        own_team = network_session.gamestate.team_2_name;
    } else {
        return;
    }
    sound_play_local(p.winning ? SOUND_HORN : SOUND_PICKUP);
    // The player earns 10 points, while the team's score above goes up by one.
    add_score(pl, 10);
    char line[CHAT_LINE_SIZE];
    snprintf(line, sizeof(line), "%s has captured the %s Intel", pl.name, intel_team);
    chat_add(network_session.chat_log, GAME_COLOR_RED, line);
    if(p.winning) {
        team_wins(own_team);
        // A win starts the count over for both teams, not just for the winner.
        network_session.gamestate.ctf.team_1_score = 0;
        network_session.gamestate.ctf.team_2_score = 0;
    }
}

// --- Territory control

void handle_PacketTerritoryCapture(const PacketTerritoryCapture& p) {
    // territory_count bounds the slots in use, and the second test keeps the index inside the
    // array whatever the count says.
    if(p.territory >= network_session.gamestate.tc.territory_count || p.territory >= PACKET_MAX_TERRITORIES)
        return;
    PacketTerritory& t = network_session.gamestate.tc.territories[p.territory];
    t.team = p.team;
    sound_play_local(p.winning ? SOUND_HORN : SOUND_PICKUP);
    const char* name = p.team == PACKET_TEAM_2 ? network_session.gamestate.team_2_name : network_session.gamestate.team_1_name;
    char line[CHAT_LINE_SIZE];
    // The sector follows from the territory's current position, which handle_PacketMoveObject may
    // have changed: wire x gives the letter, wire y the digit.
    snprintf(line, sizeof(line), "%s have captured %c%c", name, sector_char('A', t.position.x),
             sector_char('1', t.position.y));
    chat_add(network_session.chat_log, GAME_COLOR_RED, line);
    if(p.winning)
        team_wins(name);
}

void handle_PacketProgressBar(const PacketProgressBar& p) {
    // For a territory not in use the bar keeps its previous state entirely.
    if(p.territory >= network_session.gamestate.tc.territory_count)
        return;
    network_session.progressbar.territory = p.territory;
    network_session.progressbar.team = p.team;
    // Written so that NaN lands on 0.
    network_session.progressbar.progress = p.progress > 1.0f ? 1.0f : (p.progress >= 0.0f ? p.progress : 0.0f);
    network_session.progressbar.rate = (float)p.rate;
    network_session.progressbar.update_time = now();
}

void handle_PacketMoveObject(const PacketMoveObject& p) {
    if(!sane(p.position))
        return;
    // The packet serves both modes, so it is registered without a need and the mode is tested
    // here. It also decides what object_id means: a territory's index in this branch, one of four
    // fixed objects in the next.
    if(network_session.gamestate.gamemode == GAMEMODE_TC) {
        if(p.object_id >= network_session.gamestate.tc.territory_count || p.object_id >= PACKET_MAX_TERRITORIES)
            return;
        PacketTerritory& t = network_session.gamestate.tc.territories[p.object_id];
        t.team = p.team;
        t.position = p.position;
    } else if(network_session.gamestate.gamemode == GAMEMODE_CTF) {
        PacketCtfState& ctf = network_session.gamestate.ctf;
        switch(p.object_id) {
        case 0:
            // An intel that has been put somewhere is no longer carried, so its bit is cleared
            // with the move.
            ctf.intel_flags &= (uint8_t)~1;
            ctf.team_1_intel.position = p.position;
            break;
        case 1:
            ctf.intel_flags &= (uint8_t)~2;
            ctf.team_2_intel.position = p.position;
            break;
        case 2: ctf.team_1_base = p.position; break;
        case 3: ctf.team_2_base = p.position; break;
        default: break;
        }
    }
}

void handle_PacketFogColor(const PacketFogColor& p) {
    // Bytes become fractions of 1: 255 gives 1.0 and 51 gives 0.2.
    network_session.fog_color[0] = p.color.red / 255.0f;
    network_session.fog_color[1] = p.color.green / 255.0f;
    network_session.fog_color[2] = p.color.blue / 255.0f;
}
