/*
 * Turns key, mouse button and wheel events into changes to the local player, the camera, the menus
 * and the chat line, and into packets for the server. An open chat line consumes a key first, then
 * an open selection menu; what is left reaches the tool, palette and camera actions, with
 * debugging actions added while offline. Joining a playing team takes two menus, so the team is
 * kept until the weapon choice sends both. Tool changes set the tool and stamp the switch times
 * before they upload.
 */
#include "ui/ingame_input.h"

#include "core/clock.h"
#include "core/config.h"
#include "core/input.h"
#include "core/log.h"
#include "core/sound_effects.h"
#include "core/window.h"
#include "game/camera.h"
#include "game/game_map.h"
#include "game/player.h"
#include "game/weapon.h"
#include "net/game_state.h"
#include "net/network.h"
#include "net/packets.h"
#include "net/session.h"
#include "render/texture.h"
#include "ui/chat_line.h"
#include "ui/hud.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>

uint8_t chosen_team = PACKET_TEAM_SPECTATOR;

namespace {

// The window library's key event codes, as the keyboard slot receives them.
constexpr int KEY_RELEASE = 0, KEY_PRESS = 1;
// The mouse slot numbers its events the other way round from the keyboard slot, where 0 is a
// release, so the two sets of constants must not be mixed.
constexpr int BUTTON_PRESS = 0;
constexpr double TOOL_READY = 0.5; // seconds after use_time before a tool acts again
constexpr float SAMPLE_RANGE = 128;
constexpr int FOLLOW_TRIES = 512;

float now() {
    return (float)clock_now();
}

Player& me() {
    return game_map.players[local_player.id];
}

bool first_person() {
    return camera.camera_mode == CAMERA_FIRST_PERSON;
}

bool watching() {
    return camera.camera_mode == CAMERA_FREE || camera.camera_mode == CAMERA_FOLLOW;
}

// Starts the switch to the tool just set. While switching stays nonzero, a right click does not
// toggle the sights and the wheel does not overwrite last_tool.
void raise_tool(Player& p) {
    p.tool_time = p.switch_time = now();
    p.switching = 1;
}

// The server must know the tool before its first use, which may come before the next upload.
void announce_tool() {
    network_upload_now();
}

void select_tool(uint8_t tool) {
    Player& p = me();
    // Choosing the held tool again must stop here, or last_tool would become the same tool and the
    // last-tool key would have nothing to go back to.
    if(p.tool == tool)
        return;
    local_player.last_tool = p.tool;
    p.tool = tool;
    sound_play_local(SOUND_SWITCH);
    raise_tool(p);
    announce_tool();
}

void send_color() {
    const Player& p = me();
    PacketSetColor c;
    c.player_id = local_player.id;
    c.color.red = p.color[0];
    c.color.green = p.color[1];
    c.color.blue = p.color[2];
    network_send_packet(c);
}

void send_join(uint8_t team, uint8_t weapon) {
    const Player& p = me();
    PacketExistingPlayer j;
    j.player_id = local_player.id;
    j.team = team;
    j.weapon = weapon;
    j.tool = TOOL_GUN;
    j.kills = 0;
    j.color.red = p.color[0];
    j.color.green = p.color[1];
    j.color.blue = p.color[2];
    snprintf(j.name, PACKET_JOIN_NAME_MAX + 1, "%s", settings.name);
    network_send_packet(j);
}

void capture_cursor(bool captured) {
    if(window_mouse_captured() != captured)
        window_mouse_capture(captured);
}

void toggle_exit_prompt() {
    exit_prompt = !exit_prompt;
    capture_cursor(!exit_prompt);
}

// The kind becomes chat_open, where a nonzero value sends later keys to chat_key; 2 goes out as
// chat_type 1 and 1 as chat_type 0.
void open_chat(int kind, const char* text) {
    chat_open = kind;
    chat_line_set(text);
}

void close_chat() {
    chat_open = 0;
    chat_line_set("");
}

void chat_key(int action, int event, int mods) {
    // Presses are ignored: the key's character arrives as text, and a release or repeat acts.
    if(event == KEY_PRESS)
        return;
    switch(action) {
    case ACTION_SCORE:
        if(event == KEY_RELEASE)
            chat_line_complete();
        break;
    case ACTION_ENTER:
        // An empty line sends nothing but still closes the chat. The packet is built before
        // close_chat, which resets the chat_open and the text it is filled from.
        if(chat_length > 0) {
            PacketChatMessage m;
            m.player_id = local_player.id;
            m.chat_type = chat_open == 2 ? 1 : 0;
            snprintf(m.message, sizeof(m.message), "%s", chat_text);
            network_send_packet(m);
        }
        close_chat();
        break;
    case ACTION_QUIT: close_chat(); break;
    case ACTION_BACKSPACE: chat_line_backspace(); break;
    case ACTION_PASTE:
        if(mods)
            chat_line_append(window_clipboard());
        break;
    default: break;
    }
}

// The colour drawn for the block, the player or the sky along the local player's aim.
void sample_color() {
    Player& p = me();
    raise_tool(p);
    HitResult hit = player_hit_test(local_player.id, SAMPLE_RANGE);
    if(hit.type == HIT_BLOCK) {
        uint32_t c;
        {
            std::shared_lock lock(world_map_lock);
            c = vxl_get_color(world_map, hit.block.x, hit.block.z, axes_wire_z_from_height(hit.block.y)) & 0xFFFFFF;
        }
        // Damage darkens the colour on a linear scale from 1 at damage 0 to 0.25 at damage 100. At
        // damage 50 the shade is 0.5 * 0.75 + 0.25 = 0.625, so a channel of 200 is sampled as 125.
        // A block without a damage entry keeps shade 1.
        float shade = 1;
        if(const BlockDamage* d = game_map.block_damage.get(block_damage_key(hit.block.x, hit.block.y, hit.block.z)))
            shade = (100 - d->damage) / 100.0f * 0.75f + 0.25f;
        // Map colours hold red in the highest of the three bytes, unlike palette colours, which
        // hold it in the lowest.
        p.color[0] = (uint8_t)((c >> 16 & 0xFF) * shade);
        p.color[1] = (uint8_t)((c >> 8 & 0xFF) * shade);
        p.color[2] = (uint8_t)((c & 0xFF) * shade);
    } else if(hit.type == HIT_PLAYER) {
        memcpy(p.color, game_map.players[hit.player_id].color, 3);
    } else {
        // Anything that is neither block nor player counts as sky. Fog channels are fractions, so
        // 0.5 becomes 127, and the clamp keeps the result within a byte.
        for(int i = 0; i < 3; i++)
            p.color[i] = (uint8_t)std::clamp(network_session.fog_color[i] * 255.0f, 0.0f, 255.0f);
    }
    send_color();
}

// Once logged in, the choice is just a change request to the server. Before that, spectators join
// at once with weapon 0, while the other teams go on to the weapon menu, where weapon_choice sends
// the join.
void team_choice(int k) {
    static const uint8_t TEAMS[3] = {PACKET_TEAM_1, PACKET_TEAM_2, PACKET_TEAM_SPECTATOR};
    uint8_t team = TEAMS[k];
    if(network_session.logged_in) {
        network_send_packet(PacketChangeTeam{local_player.id, team});
        selection_menu = SELECTION_NONE;
        return;
    }
    chosen_team = team;
    if(team == PACKET_TEAM_SPECTATOR) {
        send_join(team, 0);
        selection_menu = SELECTION_NONE;
    } else {
        selection_menu = SELECTION_WEAPON;
    }
}

void weapon_choice(int k) {
    if(network_session.logged_in)
        network_send_packet(PacketChangeWeapon{local_player.id, (uint8_t)k});
    else
        send_join(chosen_team, (uint8_t)k);
    selection_menu = SELECTION_NONE;
}

void menu_key(int action) {
    int own = selection_menu == SELECTION_TEAM ? ACTION_CHANGE_TEAM : ACTION_CHANGE_WEAPON;
    // Before the first join there is no game to return to: the menu stays.
    bool must_choose = network_connected && !network_session.logged_in;
    if(action >= ACTION_MENU_1 && action <= ACTION_MENU_3) {
        if(selection_menu == SELECTION_TEAM)
            team_choice(action - ACTION_MENU_1);
        else
            weapon_choice(action - ACTION_MENU_1);
    } else if(action == own) {
        if(!must_choose)
            selection_menu = SELECTION_NONE;
    } else if(action == ACTION_QUIT) {
        if(must_choose)
            toggle_exit_prompt();
        else
            selection_menu = SELECTION_NONE;
    } else if(action == ACTION_PICK_COLOR) {
        if(me().tool == TOOL_BLOCK)
            sample_color();
    } else if(exit_prompt && (action == ACTION_YES || action == ACTION_NO)) {
        // A prompt shown over the menu must be answerable.
        if(action == ACTION_YES)
            hud_change(&hud_serverlist);
        else
            toggle_exit_prompt();
    }
}

// Runs after the ordinary handling of the same action, so offline the sneak key can both act on
// the camera and move the player.
void offline_key(int action) {
    Player& p = me();
    switch(action) {
    case ACTION_CAMERA_OVERVIEW:
    case ACTION_CAMERA_FIRST_PERSON:
    case ACTION_CAMERA_FREE:
    // The camera actions must keep the order of the camera mode values, the overview action
    // standing for 0.
    case ACTION_CAMERA_FOLLOW: camera.camera_mode = action - ACTION_CAMERA_OVERVIEW; break;
    case ACTION_SNEAK:
        log_debug("%f,%f,%f,%f,%f", camera.x, camera.y, camera.z, camera.azimuth, camera.polar);
        p.pos = {256, 63, 256};
        p.eye = p.pos;
        break;
    case ACTION_CROUCH: p.alive = !p.alive; break;
    default: break;
    }
}

void volume_key(int delta) {
    settings.volume = std::clamp(settings.volume + delta, 0, CONFIG_VOLUME_MAX);
    sound_set_volume(settings.volume);
    char line[32];
    snprintf(line, sizeof(line), "Volume: %i", settings.volume);
    chat_add(network_session.chat_log, GAME_COLOR_RED, line);
}

// Cycles the followed player: `step` -1 to the previous eligible slot, +1 to the next.
void follow_cycle(int step) {
    if(camera.camera_mode == CAMERA_FREE)
        camera.follow_eyes = true;
    int slot = camera.follow_player;
    // Without an eligible slot the loop runs out and follow_player keeps its old value.
    for(int i = 0; i < FOLLOW_TRIES; i++) {
        // A remainder in C++ takes the sign of the dividend: stepping back from slot 0 gives -1,
        // and adding PLAYERS_MAX before the second remainder turns that into the last slot.
        slot = ((slot + step) % PLAYERS_MAX + PLAYERS_MAX) % PLAYERS_MAX;
        if(camera_follow_eligible(slot)) {
            camera.follow_player = slot;
            break;
        }
    }
    camera.orbit_distance = 0;
}

// Compares squared distances from the camera, which rank the same as real ones. A tie keeps the
// lower slot, and with no candidate the followed player does not change.
void follow_nearest() {
    int best = -1;
    float best_d = 0;
    for(int i = 0; i < PLAYERS_MAX; i++) {
        const Player& o = game_map.players[i];
        if(i == local_player.id || !o.alive || !camera_follow_eligible(i))
            continue;
        float dx = o.pos.x - camera.x, dy = o.pos.y - camera.y, dz = o.pos.z - camera.z;
        float d = dx * dx + dy * dy + dz * dz;
        if(best < 0 || d < best_d) {
            best = i;
            best_d = d;
        }
    }
    if(best >= 0)
        camera.follow_player = best;
}

} // namespace

void ingame_keyboard(int action, int event, int mods, int keycode) {
    // One key carries several actions (1 selects the spade and answers a menu); the release a
    // menu took is not also a tool key.
    static int menu_took = -1;
    // This handler can be called once for each action bound to a key. After a menu used a release,
    // a directly following release of the same key is dropped. Every call clears the mark, so a
    // fresh press makes the key's next release count again.
    bool taken = event == KEY_RELEASE && keycode == menu_took;
    menu_took = -1;
    if(action <= ACTION_NONE || action >= ACTION_COUNT || taken)
        return;
    // The chat comes before the release filter because it also acts on repeats, such as a held
    // backspace.
    if(chat_open) {
        chat_key(action, event, mods);
        return;
    }
    if(event != KEY_RELEASE)
        return;
    if(selection_menu != SELECTION_NONE) {
        menu_key(action);
        menu_took = keycode;
        return;
    }
    Player& p = me();
    switch(action) {
    case ACTION_CHAT: open_chat(1, ""); break;
    case ACTION_COMMAND: open_chat(1, "/"); break;
    case ACTION_YES:
        if(exit_prompt)
            hud_change(&hud_serverlist);
        else
            open_chat(2, "");
        break;
    case ACTION_NO:
        if(exit_prompt) {
            exit_prompt = false;
            capture_cursor(true);
        }
        break;
    case ACTION_QUIT: toggle_exit_prompt(); break;
    case ACTION_VOLUME_UP: volume_key(1); break;
    case ACTION_VOLUME_DOWN: volume_key(-1); break;
    case ACTION_LAST_TOOL: {
        // The held tool is saved first so that the two swap, and pressing the key again goes back.
        // A last_tool outside the tool range is replaced by the gun.
        uint8_t held = p.tool;
        p.tool = local_player.last_tool < PACKET_TOOL_COUNT ? local_player.last_tool : (uint8_t)TOOL_GUN;
        local_player.last_tool = held;
        raise_tool(p);
        announce_tool();
        break;
    }
    case ACTION_RELOAD: weapon_reload(clock_now()); break;
    case ACTION_SNEAK:
        if(watching() && camera.follow_eyes)
            camera_leave_eyes(camera);
        else if(watching())
            camera.follow_eyes = true;
        break;
    case ACTION_COLOR_UP:
    case ACTION_COLOR_DOWN:
    case ACTION_COLOR_LEFT:
    case ACTION_COLOR_RIGHT:
        if(first_person() && p.tool == TOOL_BLOCK) {
            ingame_palette_step(action, p.color);
            send_color();
        }
        break;
    case ACTION_PICK_COLOR:
        if(p.tool == TOOL_BLOCK)
            sample_color();
        break;
    case ACTION_TOOL_SPADE:
    case ACTION_TOOL_BLOCK:
    case ACTION_TOOL_GUN:
    case ACTION_TOOL_GRENADE:
        if(first_person())
            select_tool((uint8_t)(action - ACTION_TOOL_SPADE));
        break;
    case ACTION_CHANGE_TEAM: selection_menu = SELECTION_TEAM; break;
    case ACTION_CHANGE_WEAPON: selection_menu = SELECTION_WEAPON; break;
    default: break;
    }
    if(!network_connected)
        offline_key(action);
}

void ingame_mouseclick(double, double, int button, int event, int) {
    // Clicks while typing or answering the exit prompt only move the pointer.
    if(chat_open || exit_prompt)
        return;
    Player& p = me();
    double t = clock_now();
    bool press = event == BUTTON_PRESS;
    switch(button) {
    case INPUT_MOUSE_LEFT:
        if(press) {
            // The pin, a shotgun reload cut short, an empty magazine; primary_time in any mode.
            if(weapon_primary_pressed(t) == WEAPON_PRESS_EMPTY)
                centred_message_set("RELOAD", GAME_COLOR_RED, 0.4f);
            if(watching())
                follow_cycle(-1);
        } else if(first_person()) {
            weapon_primary_released(t);
        }
        break;
    case INPUT_MOUSE_RIGHT:
        if(press) {
            p.secondary_time = (float)t;
            if(first_person() && p.tool == TOOL_GUN) {
                // With hold_down_sights set, the press leaves the sights bit alone; otherwise each
                // press flips it, except during a tool switch.
                if(!settings.hold_down_sights && !p.switching)
                    p.weapon_input ^= PLAYER_WEAPON_SECONDARY;
                game_map.line_drag.active = false;
            } else if(first_person() && p.tool == TOOL_BLOCK && t - p.use_time >= TOOL_READY) {
                // With use_time 10.0, a press at 10.4 does not get here, and one at 10.5 starts a
                // drag if there is a target cell. The start cell then waits in line_drag for the
                // release.
                WeaponCell cell;
                if(weapon_build_target(&cell))
                    game_map.line_drag = {true, cell};
            } else if(watching()) {
                follow_cycle(1);
            }
        } else {
            WeaponCell end;
            // The block tool must still be held and the aim must still give a cell. Whatever the
            // outcome, the release ends the drag, so no later release can use an old start cell.
            if(game_map.line_drag.active && p.tool == TOOL_BLOCK && weapon_build_target(&end)) {
                weapon_place_line(game_map.line_drag.start, end, t);
                p.use_time = (float)t;
            }
            game_map.line_drag.active = false;
        }
        break;
    case INPUT_MOUSE_MIDDLE:
        if(press && camera.camera_mode == CAMERA_FOLLOW)
            follow_nearest();
        break;
    default: break;
    }
}

void ingame_mousescroll(double yoffset) {
    if(!first_person() || yoffset == 0 || chat_open)
        return;
    Player& p = me();
    // Several notches during one switch keep the tool from before the first notch: going from
    // spade through block to gun leaves last_tool at the spade.
    if(!p.switching)
        local_player.last_tool = p.tool;
    bool ammunition = local_player.ammo > 0 || local_player.ammo_reserve > 0;
    p.tool = (uint8_t)ingame_wheel_tool(p.tool, yoffset < 0, local_player.blocks > 0, ammunition, local_player.grenades > 0);
    sound_play_local(SOUND_SWITCH);
    raise_tool(p);
    announce_tool();
}

void ingame_open_team_selection() {
    selection_menu = SELECTION_TEAM;
}

// Downward the order is spade, block, gun, grenade, and a tool with nothing left is passed over:
// from the spade with no blocks but some ammunition, down gives the gun. When nothing further down
// is usable, the result is the spade, which needs no supply.
int ingame_wheel_tool(int held, bool down, bool blocks, bool ammunition, bool grenades) {
    switch(held) {
    case TOOL_SPADE:
        if(down)
            return blocks ? TOOL_BLOCK : ammunition ? TOOL_GUN : grenades ? TOOL_GRENADE : TOOL_SPADE;
        return grenades ? TOOL_GRENADE : TOOL_GUN;
    case TOOL_BLOCK:
        if(down)
            return ammunition ? TOOL_GUN : grenades ? TOOL_GRENADE : TOOL_SPADE;
        return TOOL_SPADE;
    case TOOL_GUN:
        if(down)
            return grenades ? TOOL_GRENADE : TOOL_SPADE;
        return blocks ? TOOL_BLOCK : TOOL_SPADE;
    case TOOL_GRENADE:
        if(down)
            return TOOL_SPADE;
        return ammunition ? TOOL_GUN : TOOL_BLOCK;
    default: return TOOL_GUN;
    }
}

// The packed palette colour has red in its lowest byte, so 0x0000FF is read as red 255, green 0,
// blue 0.
void ingame_palette_entry(int row, int column, uint8_t rgb[3]) {
    // The palette texture's cell (brightness, hue) is the same entry.
    uint32_t c = palette_color(row, column);
    rgb[0] = (uint8_t)(c & 0xFF);
    rgb[1] = (uint8_t)(c >> 8 & 0xFF);
    rgb[2] = (uint8_t)(c >> 16 & 0xFF);
}

// Finds the entry equal to rgb and overwrites rgb with its neighbour. Left and right change the
// brightness, up and down the hue. If a colour occurs twice, the first match counts, searching hue
// by hue.
void ingame_palette_step(int action, uint8_t rgb[3]) {
    for(int column = 0; column < 8; column++)
        for(int row = 0; row < 8; row++) {
            uint8_t e[3];
            ingame_palette_entry(row, column, e);
            if(memcmp(e, rgb, 3) != 0)
                continue;
            // Adding 7 modulo 8 steps back without going negative: row 0 becomes 7 and row 5
            // becomes 4. The loop variables can be changed here because the function returns right
            // after.
            switch(action) {
            case ACTION_COLOR_RIGHT: row = (row + 1) % 8; break;
            case ACTION_COLOR_LEFT: row = (row + 7) % 8; break;
            case ACTION_COLOR_DOWN: column = (column + 1) % 8; break;
            case ACTION_COLOR_UP: column = (column + 7) % 8; break;
            default: break;
            }
            ingame_palette_entry(row, column, rgb);
            return;
        }
    rgb[0] = rgb[1] = rgb[2] = 111;
}
