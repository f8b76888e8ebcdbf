// A game against the practice server recorded into a demo file, played back through the same
// handlers with nothing connected, must leave the client as the live game left it.
#include "support/log_capture.h"

#include "core/file.h"
#include "core/version.h"
#include "game/camera.h"
#include "game/game_map.h"
#include "game/player.h"
#include "net/demo_session.h"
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
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <shared_mutex>
#include <string>
#include <thread>

namespace {

// What the handlers keep of a game, compared field by field.
struct Snapshot {
    std::vector<uint8_t> map;
    std::vector<std::string> players;
    std::vector<std::string> chat;
    std::vector<std::string> kills;
    std::string teams;
};

// Each connected player becomes one string led by its slot number, so the same player in another
// slot compares unequal, and a slot connected on one side alone changes the length of the list.
// The map is kept as its encoding, which live_encoding reads under the world map lock.
Snapshot take_snapshot() {
    Snapshot s;
    s.map = live_encoding();
    for(int i = 0; i < PLAYERS_MAX; i++) {
        const Player& p = game_map.players[i];
        if(!p.connected)
            continue;
        s.players.push_back(std::to_string(i) + " " + p.name + " team=" + std::to_string(p.team) +
                            " weapon=" + std::to_string(p.weapon) + " score=" + std::to_string(p.score) +
                            " alive=" + std::to_string(p.alive));
    }
    for(int i = 1; i < CHAT_LINES; i++) {
        s.chat.push_back(network_session.chat_log.lines[i].text);
        s.kills.push_back(network_session.kill_feed.lines[i].text);
    }
    s.teams = std::string(network_session.gamestate.team_1_name) + "/" + network_session.gamestate.team_2_name + " mode=" +
              std::to_string(network_session.gamestate.gamemode) + " score=" + std::to_string(network_session.gamestate.ctf.team_1_score) + ":" +
              std::to_string(network_session.gamestate.ctf.team_2_score);
    return s;
}

} // namespace

TEST_CASE("A recorded game plays back to the same state") {
    // The demo paths used here are relative ("demos/..." and cut.gmdemo), so the scratch directory
    // has to be in place before recording starts and must outlive the last playback.
    ScratchWorkDir scratch;
    PracticeConfig config;
    config.port = 0;
    config.seed = 4;
    PracticeServerHandle server = practice_start(config);
    REQUIRE(server);
    const uint16_t port = practice_port(*server);

    PracticeBot bot;
    REQUIRE(bot_connect(bot, port));
    REQUIRE(bot_join(bot, 1, 1, "Bot"));

    fresh_client();
    // Armed before connecting, so the recording holds the map transfer and the game state as well:
    // playback starts from fresh_client and has no other source for them.
    demo_record_armed = true;
    char address[64];
    snprintf(address, sizeof(address), "qbl://127.0.0.1:%u", port);
    REQUIRE(network_connect(address));
    // Both conditions are needed. After fresh_client the team name is empty, so a name shows that
    // the game state has come, while `loading` being false could also mean that the transfer has
    // not begun.
    REQUIRE(practice_pump(bot, [] { return network_session.gamestate.team_1_name[0] != 0 && !network_session.map_transfer.loading; }));
    REQUIRE(demo_recording());
    const std::string path = demo_record_path();
    CHECK(path.rfind("demos/", 0) == 0);
    const int id = local_player.id;

    // We join; the bot comes close and shoots us until we fall.
    PacketExistingPlayer join;
    join.player_id = (uint8_t)id;
    join.team = 0;
    join.weapon = 0;
    join.tool = 2;
    snprintf(join.name, sizeof(join.name), "Recorder");
    REQUIRE(network_send_packet(join));
    REQUIRE(practice_pump(bot, [] { return network_session.logged_in; }));
    WireVec3 near = axes_position_to_wire(
        Vec3f{game_map.players[id].pos.x, game_map.players[id].pos.y, game_map.players[id].pos.z});
    near.x += 3;
    bot_move(bot, near);
    // A predicate that is never true turns the pump into a plain 0.3 s of traffic, time for the
    // bot's new position to reach the server before it shoots.
    practice_pump(bot, [] { return false; }, 0.3);
    // At most 20 shots with up to 0.2 s of pumping after each, about 4 s in all; a newest kill
    // line naming the recorder ends it early.
    for(int shot = 0; shot < 20 && !strstr(network_session.kill_feed.lines[1].text, "Recorder"); shot++) {
        bot_shoot(bot, id);
        practice_pump(bot, [] { return strstr(network_session.kill_feed.lines[1].text, "Recorder") != nullptr; }, 0.2);
    }
    CHECK(strstr(network_session.kill_feed.lines[1].text, "Recorder") != nullptr);

    // The bot builds, digs, draws a line and chats while we watch.
    bot_set_color(bot, {0x40, 0x80, 0xC0});
    WireBlock cell = bot_cell(bot);
    // Wire z grows downwards, so minus 4 is above. Of the two blocks built at that height the
    // first is dug away again; its neighbour at x + 1 and the line of three one level higher are
    // meant to remain.
    WireBlock above = {cell.x, cell.y, cell.z - 4};
    bot_block_action(bot, 0, above);
    bot_block_action(bot, 0, {cell.x + 1, cell.y, cell.z - 4});
    bot_block_action(bot, 1, above);
    bot_block_line(bot, {cell.x - 1, cell.y + 2, cell.z - 5}, {cell.x + 1, cell.y + 2, cell.z - 5});
    bot_chat(bot, "hello from the bot");
    WireVec3 target = bot.position;
    target.x += 2;
    bot_move(bot, target);
    CHECK(practice_pump(bot, [] { return strstr(network_session.chat_log.lines[1].text, "hello from the bot") != nullptr; }));
    CHECK(practice_pump(bot, [&] { return live_encoding() == practice_map_vxl(*server); }));
    bot_disconnect(bot);
    CHECK(practice_pump(bot, [] { return strstr(network_session.chat_log.lines[1].text, "disconnected") != nullptr; }));

    // Taken before network_disconnect, so whatever leaving does to the session or the players
    // stays out of the comparison.
    Snapshot live = take_snapshot();
    network_disconnect();
    demo_record_disconnect();
    demo_record_armed = false;
    CHECK_FALSE(demo_recording());

    // Played back on a fresh client, connected to nothing.
    fresh_client();
    // Global hook through which the playback gets back to a blank client. It has to be set before
    // the demo is opened and played, and it is cleared at the end because it would outlive the
    // test case.
    demo_play_reset = [] { fresh_client(); };
    std::string error, warning;
    REQUIRE(demo_play_open(path.c_str(), error, warning));
    CHECK(warning.empty());
    CHECK(demo_playback.file.header.server_address == address);
    CHECK(demo_playback.file.header.client_version == GLINTMOOR_VERSION);
    CHECK(demo_play_seek(demo_play_duration()) == demo_playback.file.records.size());
    CHECK_FALSE(network_connected);
    Snapshot played = take_snapshot();
    CHECK(played.map == live.map);
    CHECK(played.players == live.players);
    CHECK(played.chat == live.chat);
    CHECK(played.kills == live.kills);
    CHECK(played.teams == live.teams);
    // The recorder is one of the players the viewer watches, not the viewer itself.
    CHECK(demo_playback.recorder_id == id);
    CHECK(local_player.id == demo_playback.viewer_id);
    CHECK(local_player.id != id);
    CHECK(game_map.players[id].connected);
    CHECK_FALSE(game_map.players[local_player.id].connected);

    // Back to the start and forward again gives the same state.
    demo_play_seek(0);
    demo_play_seek(demo_play_duration());
    CHECK(take_snapshot().map == live.map);

    // Played in real steps at 8x, the same again.
    demo_play_seek(0);
    demo_playback.speed = DEMO_SPEED_COUNT - 1;
    // Bounded: 100000 steps of 1/60 s are about 1667 s even before the speed factor, so a playback
    // that stops advancing fails the check below instead of looping forever.
    for(int i = 0; i < 100000 && demo_playback.next < demo_playback.file.records.size(); i++)
        demo_play_update(1.0 / 60);
    CHECK(take_snapshot().players == live.players);

    // Cut in the middle of a record, it still plays what came before.
    std::optional<FileBuffer> whole = file_try_load(path.c_str());
    REQUIRE(whole);
    // One cut at a third of the file and one three bytes short of its end. The expected count is
    // that of the records opened from the cut file, not of the whole demo.
    for(size_t cut : {whole->size() / 3, whole->size() - 3}) {
        CAPTURE(cut);
        FILE* f = fopen("cut.gmdemo", "wb");
        REQUIRE(f);
        fwrite(whole->data(), 1, cut, f);
        fclose(f);
        REQUIRE(demo_play_open("cut.gmdemo", error, warning));
        CHECK(demo_play_seek(demo_play_duration()) == demo_playback.file.records.size());
    }
    demo_play_close();
    demo_play_reset = nullptr;
}
