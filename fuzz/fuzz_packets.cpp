// Feeds arbitrary bytes as one received packet (byte 0 the id) through the client's dispatch and
// its real handlers, with the log at its most talkative so that every decoded text gets formatted,
// and answers counted as if connected. For the layouts the client also sends, a decoded packet must
// encode back to the bytes it came from; after every packet the game state must hold together.
#include "core/log.h"
#include "game/game.h"
#include "game/game_map.h"
#include "game/grenade.h"
#include "game/particle.h"
#include "game/player.h"
#include "game/weapon.h"
#include "net/game_state.h"
#include "net/map_transfer.h"
#include "net/network.h"
#include "net/packets.h"
#include "net/session.h"
#include "world/world.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

#define REQUIRE(cond)                                                                              \
    do {                                                                                           \
        if(!(cond)) {                                                                              \
            fprintf(stderr, "fuzz_packets: %s failed at line %d\n", #cond, __LINE__);             \
            abort();                                                                               \
        }                                                                                          \
    } while(0)

template <class P>
void check_round_trip(const uint8_t* data, size_t length, bool (*read)(const uint8_t*, size_t, P&), size_t layout) {
    P p;
    if(!read(data, length, p))
        return;
    ByteWriter w;
    write_packet(w, p);
    REQUIRE(w.bytes.size() == layout);
    REQUIRE(length >= layout);
    REQUIRE(memcmp(w.bytes.data(), data, layout) == 0);
}

void check_layouts(uint8_t id, const uint8_t* data, size_t length) {
    switch(id) {
    case PACKET_POSITION_DATA: check_round_trip(data, length, read_PacketPositionData, 12); break;
    case PACKET_ORIENTATION_DATA: check_round_trip(data, length, read_PacketOrientationData, 12); break;
    case PACKET_INPUT_DATA: check_round_trip(data, length, read_PacketInputData, 2); break;
    case PACKET_WEAPON_INPUT: check_round_trip(data, length, read_PacketWeaponInput, 2); break;
    case PACKET_GRENADE: check_round_trip(data, length, read_PacketGrenade, 29); break;
    case PACKET_SET_TOOL: check_round_trip(data, length, read_PacketSetTool, 2); break;
    case PACKET_SET_COLOR: check_round_trip(data, length, read_PacketSetColor, 4); break;
    case PACKET_BLOCK_ACTION: check_round_trip(data, length, read_PacketBlockAction, 14); break;
    case PACKET_BLOCK_LINE: check_round_trip(data, length, read_PacketBlockLine, 25); break;
    case PACKET_WEAPON_RELOAD: check_round_trip(data, length, read_PacketWeaponReload, 3); break;
    case PACKET_CHANGE_WEAPON: check_round_trip(data, length, read_PacketChangeWeapon, 2); break;
    case PACKET_EXT_INFO:
        if(length > 0)
            check_round_trip(data, length, read_PacketExtInfo, 1 + 2 * (size_t)data[0]);
        break;
    case PACKET_WORLD_UPDATE: {
        PacketWorldUpdate w;
        if(read_PacketWorldUpdate(data, length, w))
            REQUIRE(w.count > 0 && w.count <= PACKET_MAX_PLAYERS);
        break;
    }
    case PACKET_STATE_DATA: {
        PacketStateData s;
        if(read_PacketStateData(data, length, s)) {
            REQUIRE(s.tc.territory_count <= PACKET_MAX_TERRITORIES);
            REQUIRE(strlen(s.team_1_name) <= PACKET_TEAM_NAME_LENGTH);
            REQUIRE(strlen(s.team_2_name) <= PACKET_TEAM_NAME_LENGTH);
        }
        break;
    }
    case PACKET_EXISTING_PLAYER: {
        PacketExistingPlayer p;
        if(read_PacketExistingPlayer(data, length, p)) {
            REQUIRE(packet_team_valid(p.team) && p.weapon < PACKET_WEAPON_COUNT && p.tool < PACKET_TOOL_COUNT);
            REQUIRE(strlen(p.name) < PACKET_NAME_SIZE);
        }
        break;
    }
    default: break;
    }
}

void send_to_nowhere(int, const uint8_t*, size_t length) {
    REQUIRE(length < 65536);
}

void check_game_state() {
    REQUIRE(network_session.gamestate.tc.territory_count <= PACKET_MAX_TERRITORIES);
    REQUIRE(strnlen(network_session.gamestate.team_1_name, sizeof(network_session.gamestate.team_1_name)) < sizeof(network_session.gamestate.team_1_name));
    REQUIRE(strnlen(network_session.gamestate.team_2_name, sizeof(network_session.gamestate.team_2_name)) < sizeof(network_session.gamestate.team_2_name));
    for(const ChatList* list : {&network_session.chat_log, &network_session.kill_feed})
        for(const ChatLine& line : list->lines)
            REQUIRE(strnlen(line.text, sizeof(line.text)) < sizeof(line.text));
    REQUIRE(strnlen(network_session.centred_message.text, sizeof(network_session.centred_message.text)) < sizeof(network_session.centred_message.text));
    for(const Player& p : game_map.players) {
        REQUIRE(strnlen(p.name, sizeof(p.name)) < sizeof(p.name));
        REQUIRE(p.weapon < PACKET_WEAPON_COUNT);
        REQUIRE(p.tool < PACKET_TOOL_COUNT);
        REQUIRE(std::isfinite(p.pos.x) && std::isfinite(p.pos.y) && std::isfinite(p.pos.z));
    }
    REQUIRE(network_session.progressbar.progress >= 0 && network_session.progressbar.progress <= 1);
}

// What the network's grenades, weapons, ammunition and tools drive in the game: every grenade's
// flight, every remote player's gunfire and spade, the tracers they leave, and the local
// player's reload with the counts the server set. Nothing may turn non-finite or wrap.
void run_weapons() {
    static double now = 1000;
    now += 0.25;
    for(int step = 0; step < 4; step++)
        grenades_update(now + step / 60.0);
    {
        auto lock = game_map.grenades.lock();
        for(size_t i = 0; i < game_map.grenades.count(); i++) {
            const Grenade& g = game_map.grenades[i];
            REQUIRE(std::isfinite(g.fuse));
            REQUIRE(std::isfinite(g.position.x) && std::isfinite(g.position.y) && std::isfinite(g.position.z));
            REQUIRE(std::isfinite(g.velocity.x) && std::isfinite(g.velocity.y) && std::isfinite(g.velocity.z));
        }
    }
    for(int i = 0; i < PLAYERS_MAX; i++) {
        if(!game_map.players[i].connected)
            continue;
        game_map.players[i].weapon_input |= PLAYER_WEAPON_PRIMARY;
        weapon_spade_update(i, now);
        weapon_remote_fire(i, now);
    }
    tracers_update(0.1f);
    uint8_t magazine = local_player.ammo, reserve = local_player.ammo_reserve;
    if(weapon_reload(now)) {
        weapon_local_update(now + 3, false);
        REQUIRE(local_player.ammo_reserve <= reserve);
        REQUIRE(local_player.ammo + local_player.ammo_reserve == magazine + reserve);
    }
    // A fuse the server may set as long as it likes is not kept from one input to the next.
    game_map_reset();
    auto lock = game_map.particles.lock();
    game_map.particles.clear();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_set_console(fopen("/dev/null", "w"));
    log_level = LOG_TRACE;
    network_handlers_init();
    world_init();
    players_reset();
    network_send_capture = send_to_nowhere;
    network_connected = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy: the dispatch must not read a byte past the packet.
    std::vector<uint8_t> packet(data, data + size);
    network_set_custom_reason("");
    network_dispatch(packet.empty() ? nullptr : packet.data(), packet.size());
    REQUIRE(strlen(network_session.custom_reason) <= NETWORK_CUSTOM_REASON_MAX);
    check_game_state();
    if(size > 0)
        check_layouts(packet[0], packet.data() + 1, size - 1);
    run_weapons();
    return 0;
}
