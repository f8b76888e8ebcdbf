// The client's network, world and game modules, with no window, join the practice server on
// loopback, in process, next to a scripted second player.
#include "glintmoor_version.h"
#include "support/log_capture.h"

#include "core/platform.h"
#include "game/camera.h"
#include "game/game_map.h"
#include "game/player.h"
#include "net/game_state.h"
#include "net/map_transfer.h"
#include "net/network.h"
#include "net/session.h"
#include "practice.h"
#include "practice_bot.h"
#include "practice_fixture.h"
#include "world/vxl.h"
#include "world/world.h"

#include <doctest/doctest.h>
#include <libdeflate.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

namespace {

// Compares whole lines with what is recorded at this moment and does not wait, so it suits lines
// known to have been written already, or a predicate inside practice_pump.
bool recorded(const PracticeServer& server, const std::string& line) {
    for(const std::string& l : practice_record(server))
        if(l == line)
            return true;
    return false;
}

// compare clips the range to the line's length, so a line shorter than the prefix is unequal
// rather than an error.
bool recorded_prefix(const PracticeServer& server, const std::string& prefix) {
    for(const std::string& l : practice_record(server))
        if(l.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

// Takes the shared lock itself, as live_color and live_encoding do. A caller that already holds
// the lock must not call it, since the same thread must not lock a shared mutex again.
bool live_solid(WireBlock b) {
    std::shared_lock lock(world_map_lock);
    return vxl_is_solid(world_map, b.x, b.y, b.z);
}

uint32_t live_color(WireBlock b) {
    std::shared_lock lock(world_map_lock);
    return vxl_get_color(world_map, b.x, b.y, b.z) & 0xFFFFFF;
}

// The source the tests install for the upload of the local player. It returns the player's
// connected flag, and false means there is no local player to upload; the fields are filled either
// way.
bool local_player_source(NetworkLocalPlayer* out) {
    const Player& p = game_map.players[local_player.id];
    out->id = local_player.id;
    out->team = p.team;
    out->alive = p.alive;
    out->tool = p.tool;
    Vec3f wire = player_wire_position(p);
    out->wire_position = {wire.x, wire.y, wire.z};
    out->orientation = {p.orientation.x, p.orientation.y, p.orientation.z};
    return p.connected;
}

} // namespace

TEST_CASE("The client joins the practice server and mirrors the other player") {
    PracticeConfig config;
    config.port = 0;
    config.seed = 3;
    // Read back from the client's game state below, to show that the setting travels through the
    // server.
    config.capture_limit = 7;
    PracticeServerHandle server = practice_start(config);
    REQUIRE(server);
    const uint16_t port = practice_port(*server);

    PracticeBot bot;
    // The bot joins first: that gives it an id before the client connects and makes it an existing
    // player in the client's eyes.
    REQUIRE(bot_connect(bot, port));
    REQUIRE(bot_join(bot, 1, 1, "Bot"));
    const int bot_id = bot.player_id;

    fresh_client();
    // Must follow fresh_client, which puts back a source that uploads nothing.
    network_local_player = local_player_source;
    LogCapture log;
    char address[64];
    snprintf(address, sizeof(address), "qbl://127.0.0.1:%u", port);
    REQUIRE(network_connect(address));
    REQUIRE(practice_pump(bot, [] { return network_session.gamestate.team_1_name[0] != 0 && !network_session.map_transfer.loading; }));
    const int id = local_player.id;
    REQUIRE(id != bot_id);

    // The map is decoded and equals the server's own.
    CHECK(log.contains("map data was "));
    CHECK(live_encoding() == practice_map_vxl(*server));

    // The game state is what the server sent the bot, but for the player id.
    std::vector<std::span<const uint8_t>> states = bot_payloads(bot, PACKET_STATE_DATA);
    REQUIRE(!states.empty());
    PacketStateData sent;
    // The payloads come without the packet id byte, so they go straight to the reader.
    REQUIRE(read_PacketStateData(states.back().data(), states.back().size(), sent));
    CHECK(std::string(network_session.gamestate.team_1_name) == sent.team_1_name);
    CHECK(std::string(network_session.gamestate.team_2_name) == sent.team_2_name);
    CHECK(network_session.gamestate.team_1_color[0] == sent.team_1_color.red);
    CHECK(network_session.gamestate.team_2_color[2] == sent.team_2_color.blue);
    CHECK(network_session.gamestate.gamemode == GAMEMODE_CTF);
    CHECK(network_session.gamestate.ctf.capture_limit == 7);
    CHECK(network_session.gamestate.ctf.team_1_base.x == sent.ctf.team_1_base.x);
    CHECK(network_session.gamestate.ctf.team_2_base.y == sent.ctf.team_2_base.y);
    CHECK(network_session.fog_color[0] == doctest::Approx(sent.fog_color.red / 255.0f));
    CHECK(camera.camera_mode == CAMERA_OVERVIEW);
    // The bot was in before us: an existing player.
    CHECK(game_map.players[bot_id].connected);
    CHECK(std::string(game_map.players[bot_id].name) == "Bot");
    CHECK(game_map.players[bot_id].team == 1);
    CHECK(game_map.players[bot_id].weapon == 1);

    // What the client answered on its own.
    REQUIRE(practice_wait_record(*server, "ext_info id=" + std::to_string(id)));
    // The wait above was for ext_info. The handshake and version lines are looked up without
    // waiting, so they have to precede it in the record.
    CHECK(recorded(*server, "handshake id=" + std::to_string(id) + " ok=1"));
    CHECK(recorded(*server, "version id=" + std::to_string(id) + " client=G " GLINTMOOR_VERSION " text=Glintmoor (" +
                                PLATFORM_NAME + ") release"));
    CHECK(recorded(*server, "ext_info id=" + std::to_string(id) + " count=4 0x00:1 0xC0:1 0xC1:1 0xC2:1"));

    // The join request, as the in-game selection sends it.
    PacketExistingPlayer join;
    join.player_id = (uint8_t)id;
    join.team = 0;
    join.weapon = 2;
    join.tool = 2;
    join.color = {10, 20, 30};
    snprintf(join.name, sizeof(join.name), "Tester");
    REQUIRE(network_send_packet(join));
    REQUIRE(practice_pump(bot, [] { return network_session.logged_in; }));
    CHECK(game_map.players[id].alive);
    CHECK(camera.camera_mode == CAMERA_FIRST_PERSON);
    CHECK((local_player.ammo == 6 && local_player.ammo_reserve == 48));
    CHECK(recorded(*server, "join id=" + std::to_string(id) + " team=0 weapon=2 name=Tester"));
    // The local player upload starts: the tool goes out first.
    CHECK(practice_pump(bot, [&] { return recorded(*server, "tool id=" + std::to_string(id) + " tool=2"); }));

    // The bot walks: the world updates carry it to us.
    WireVec3 target = bot.position;
    target.x += 2;
    target.y += 1;
    bot_move(bot, target);
    // The expected place is converted to the client's axes once, and the comparison allows 0.01
    // for rounding.
    Vec3f expect = axes_position_from_wire(target);
    CHECK(practice_pump(bot, [&] {
        const Vec3f& p = game_map.players[bot_id].pos;
        return std::fabs(p.x - expect.x) < 0.01f && std::fabs(p.y - expect.y) < 0.01f &&
               std::fabs(p.z - expect.z) < 0.01f;
    }));

    // Block edits: a block in the bot's colour above its head, then dug away; a line of three.
    bot_set_color(bot, {0x40, 0x80, 0xC0});
    WireBlock cell = bot_cell(bot);
    WireBlock above = {cell.x, cell.y, cell.z - 4};
    // Wire z is 0 at the top of the map. A bot whose cell is less than four below it would put the
    // block outside, where the server refuses edits.
    REQUIRE(above.z >= 0);
    bot_block_action(bot, 0, above);
    // The block has to be seen standing before the dig is sent, or the wait for an empty cell
    // below could succeed before anything had happened.
    CHECK(practice_pump(bot, [&] { return live_solid(above); }));
    // The first component of the bot's colour is the lowest byte: 0x40, 0x80, 0xC0 reads back as
    // 0xC08040. live_color masks off the top byte, so it plays no part here.
    CHECK(live_color(above) == 0xC08040);
    bot_block_action(bot, 1, above);
    CHECK(practice_pump(bot, [&] { return !live_solid(above); }));
    WireBlock a = {cell.x - 1, cell.y + 2, cell.z - 5}, b = {cell.x + 1, cell.y + 2, cell.z - 5};
    bot_block_line(bot, a, b);
    // The middle cell is checked with both ends, since the ends alone would not show that the line
    // was filled between them.
    CHECK(practice_pump(bot, [&] { return live_solid(a) && live_solid({cell.x, cell.y + 2, cell.z - 5}) && live_solid(b); }));
    // The server's map and ours agree after the edits.
    CHECK(practice_pump(bot, [&] { return live_encoding() == practice_map_vxl(*server); }));

    // Chat both ways.
    bot_chat(bot, "hello from the bot");
    CHECK(practice_pump(bot, [] { return strstr(network_session.chat_log.lines[1].text, "hello from the bot") != nullptr; }));
    CHECK(std::string(network_session.chat_log.lines[1].text) == "Bot (Green): hello from the bot");
    PacketChatMessage chat;
    chat.player_id = (uint8_t)id;
    snprintf(chat.message, sizeof(chat.message), "hi from the client");
    REQUIRE(network_send_packet(chat));
    const std::string said = "chat id=" + std::to_string(id) + " type=0 text=hi from the client";
    CHECK(practice_pump(bot, [&] { return recorded(*server, said); }));

    // The bot leaves: we see it go.
    bot_disconnect(bot);
    CHECK(practice_pump(bot, [&] { return !game_map.players[bot_id].connected; }));
    CHECK(std::string(network_session.chat_log.lines[1].text) == "Bot disconnected");

    network_disconnect();
    network_local_player = [](NetworkLocalPlayer*) { return false; };
    CHECK(practice_wait_record(*server, "disconnect id=" + std::to_string(id)));
}

TEST_CASE("Under the newer protocol the client answers from its map cache") {
    ScratchWorkDir scratch;
    PracticeConfig config;
    config.port = 0;
    config.seed = 5;
    config.protocol = 4; // refuses the first attempt, with version 3
    PracticeServerHandle server = practice_start(config);
    REQUIRE(server);
    const uint16_t port = practice_port(*server);
    char address[64];
    snprintf(address, sizeof(address), "qbl://127.0.0.1:%u", port);
    PracticeBot idle; // nobody else plays; pump wants a bot

    const std::vector<uint8_t> vxl = practice_map_vxl(*server);
    // The CRC-32 of the VXL bytes names the cache file, so it has to be computed over the same
    // bytes the server serves.
    const std::string cache_name = map_cache_name(libdeflate_crc32(0, vxl.data(), vxl.size()));

    struct Case {
        const char* name;
        bool cached;
    };
    for(const Case& k : {Case{"nothing cached: the map is streamed", false}, Case{"cached: nothing streamed", true}}) {
        CAPTURE(k.name);
        if(k.cached) {
            // Puts the server's map under its cache name in the scratch directory; "wb" replaces
            // any file the first round may have left there.
            FILE* f = fopen(cache_name.c_str(), "wb");
            REQUIRE(f);
            fwrite(vxl.data(), 1, vxl.size(), f);
            fclose(f);
        }
        fresh_client();
        LogCapture log;
        // One call covers both attempts: version 3 is refused, which the log shows, and a
        // connection with version 4 follows.
        REQUIRE(network_connect(address));
        CHECK(log.contains("server disconnected! reason: Wrong protocol"));
        REQUIRE(practice_pump(idle, [] { return network_session.gamestate.team_1_name[0] != 0 && !network_session.map_transfer.loading; }));
        CHECK(log.contains(cache_name.c_str()));
        const std::string id = std::to_string(local_player.id);
        CHECK(recorded(*server, "map_cached id=" + id + " cached=" + (k.cached ? "1" : "0")));
        CHECK(network_session.map_transfer.from_cache == k.cached);
        // The streamed size depends on the map, so just the start of the message is matched there;
        // with the cache the count must be 0.
        CHECK(log.contains(k.cached ? "map data was 0 bytes" : "map data was "));
        CHECK(live_encoding() == vxl);
        network_disconnect();
        // The wait lets the server finish with this client before the next round connects to the
        // same server.
        CHECK(practice_wait_record(*server, "disconnect id=" + id));
        CHECK(recorded_prefix(*server, "refuse version=3"));
    }
}
