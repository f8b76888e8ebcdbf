// What lives for one connection is gone when the next one starts, and when a connection ends.
#include "bytes.h"
#include "game/game.h"
#include "game/game_map.h"
#include "game/particle.h"
#include "game/player.h"
#include "net/game_state.h"
#include "net/map_transfer.h"
#include "net/network.h"
#include "net/session.h"
#include "test_server.h"

#include <doctest/doctest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::string address_of(const TestServer& server) {
    return "qbl://127.0.0.1:" + std::to_string(server.port);
}

template <class Done>
bool pump(Done done, double seconds = 5) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while(std::chrono::steady_clock::now() < end) {
        if(!network_update())
            return false;
        if(done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The first server's game as the client mirrors it: a map download under way, a chat line and
// a disconnect reason from the server, traffic counted; the rest as its packets would leave it.
void play_on(TestServer& server) {
    REQUIRE(network_connect(address_of(server).c_str()));
    server.send(hex("12 00 10 00 00"));                         // map start, 4096 bytes to come
    server.send(hex("11 FF 02 'Kicked for spawn camping' 00")); // the reason of a coming drop
    server.send(hex("11 01 02 'welcome' 00"));                  // a line of the chat log
    REQUIRE(pump([] { return network_session.map_transfer.active && network_session.custom_reason[0] && network_session.chat_log.lines[1].text[0]; }));
    network_session.logged_in = true;
    chat_add(network_session.kill_feed, GAME_COLOR_RED, "Alice killed Bob");
    network_session.progressbar.progress = 0.5f;
    network_session.progressbar.rate = 0.1f;
    strcpy(network_session.gamestate.team_1_name, "Blue");
    network_session.gamestate.gamemode = GAMEMODE_TC;
    network_session.gamestate.tc.territory_count = 3;
    centred_message_set("Blue captured", GAME_COLOR_WHITE, 5);
    network_session.fog_color[0] = 0;
    local_player.id = 7;
    local_player.health = 12;
    local_player.ammo = 4;
    local_player.hit_time = 3;
    game_map.players[7].connected = 1;
    game_map.players[7].alive = 1;
    game_map.players[7].score = 9;
    particles_emit(0xFF0000, 10, 20, 30, 1, 0.2f);
}

// Nothing of the first server is left.
void check_fresh() {
    CHECK_FALSE(network_session.logged_in);
    CHECK(network_session.custom_reason[0] == 0);
    for(int i = 1; i < NETWORK_STATS_COUNT; i++) {
        CHECK(network_session.stats[i].incoming == 0);
        CHECK(network_session.stats[i].outgoing == 0);
    }
    CHECK_FALSE(network_session.map_transfer.active);
    CHECK_FALSE(network_session.map_transfer.loading);
    CHECK(network_session.map_transfer.received == 0);
    CHECK(network_session.map_transfer.expected == 0);
    CHECK(network_session.map_transfer.buffer.empty());
    for(int i = 0; i < CHAT_LINES; i++) {
        CHECK(network_session.chat_log.lines[i].text[0] == 0);
        CHECK(network_session.kill_feed.lines[i].text[0] == 0);
    }
    CHECK(network_session.progressbar.progress == 0);
    CHECK(network_session.progressbar.rate == 0);
    CHECK(network_session.gamestate.team_1_name[0] == 0);
    CHECK(network_session.gamestate.gamemode == GAMEMODE_CTF);
    CHECK(network_session.gamestate.tc.territory_count == 0);
    CHECK(network_session.fog_color[0] == 0.5f);
    CHECK(local_player.id == 0);
    CHECK(local_player.health == 100);
    CHECK(local_player.ammo == 0);
    CHECK(local_player.hit_time == 0);
    CHECK_FALSE(game_map.players[7].connected);
    CHECK_FALSE(game_map.players[7].alive);
    CHECK(game_map.players[7].score == 0);
    auto lock = game_map.particles.lock();
    CHECK(game_map.particles.count() == 0);
}

struct Session {
    Session() {
        network_init();
        network_session_reset();
    }
    ~Session() {
        network_disconnect();
        network_session_reset();
    }
};

} // namespace

TEST_CASE("joining a second server after a first leaves nothing of the first") {
    Session session;
    TestServer first, second;
    play_on(first);
    // Straight from one game to the next, without leaving first.
    REQUIRE(network_connect(address_of(second).c_str()));
    check_fresh();
    CHECK(network_connected);

    // The second server's own reason and lines count from here.
    second.send(hex("11 FF 02 'Server restart' 00"));
    second.send(hex("11 01 02 'hello' 00"));
    REQUIRE(pump([] { return network_session.chat_log.lines[1].text[0] != 0; }));
    CHECK(std::string(network_session.custom_reason) == "Server restart");
    CHECK(network_session.chat_log.lines[2].text[0] == 0);
}

TEST_CASE("leaving a game, or being dropped, ends its session; the drop's reason stays readable") {
    Session session;
    {
        TestServer server;
        play_on(server);
        network_disconnect();
        CHECK_FALSE(network_connected);
        check_fresh();
    }
    {
        TestServer server;
        play_on(server);
        server.drop(10);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while(network_update() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        CHECK_FALSE(network_connected);
        // The reason the server gave in chat is what the player reads, over the fresh state.
        CHECK(std::string(network_session.centred_message.text) == "Kicked for spawn");
        CHECK(network_session.centred_message.color == GAME_COLOR_RED);
        network_session.centred_message = CentredMessage{};
        check_fresh();
    }
}
