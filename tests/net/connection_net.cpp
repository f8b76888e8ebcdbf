// The client's connection against a real ENet server on loopback.
#include "bytes.h"
#include "core/clock.h"
#include "flood.h"
#include "net/game_state.h"
#include "net/network.h"
#include "net/session.h"
#include "support/log_capture.h"
#include "test_server.h"
#include "udp_proxy.h"
#include "world/world.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the client's network code against an ENet server on loopback and checks both ends: what the
// client leaves in network_session and the log, and what the server recorded. Client sets up the
// network layer and counts drops through record_drop, while pump() and pump_until_dropped() stand
// in for the game's frame loop by calling network_update. The connection and session are global,
// so a case with a server declares it before its Client, which then disconnects while the server
// still exists. Two cases also replace the clock source.
int drops = 0;

void record_drop() {
    drops++;
}

// Tears down what a case may have changed in the global network state. The disconnect comes first,
// while record_drop is still installed; then the player source is replaced by one that returns
// false and the login flag is cleared, so a later case does not upload this one's player.
struct Client {
    Client() {
        network_init();
        network_on_dropped = record_drop;
        drops = 0;
    }
    ~Client() {
        network_disconnect();
        network_on_dropped = nullptr;
        network_local_player = [](NetworkLocalPlayer*) { return false; };
        network_session.logged_in = false;
    }
};

std::string address_of(const TestServer& server) {
    return "qbl://127.0.0.1:" + std::to_string(server.port);
}

// Runs the client's frames until `done` or a drop; false on a drop or after `seconds`.
template <class Done>
bool pump(Done done, double seconds = 5) {
    // The deadline uses steady_clock and not the game's clock, which some cases replace; under a
    // clock that stands still the loop would have no end.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while(std::chrono::steady_clock::now() < end) {
        // The update runs before done(), so the condition sees the effects of at least one frame,
        // and a drop in that frame wins over a condition it also fulfils.
        if(!network_update())
            return false;
        if(done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Runs frames until the server drops the client; false if it never does.
bool pump_until_dropped(double seconds = 5) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while(std::chrono::steady_clock::now() < end) {
        // Here the false that pump() treats as failure is the wanted result. With a short time
        // limit the same loop shows that no drop arrives.
        if(!network_update())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A port that was free a moment ago and has nobody behind it.
uint16_t closed_port() {
    ENetAddress address;
    enet_address_set_host(&address, "127.0.0.1");
    // Port 0 lets the system choose a free port; reading the address back after the bind tells
    // which one it chose.
    address.port = 0;
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    enet_socket_bind(s, &address);
    enet_socket_get_address(s, &address);
    enet_socket_destroy(s);
    return address.port;
}

} // namespace

TEST_CASE("Connects with protocol 3, and the polite disconnect reaches the server") {
    TestServer server;
    REQUIRE(server.port != 0);
    Client client;
    REQUIRE(network_connect(address_of(server).c_str()));
    CHECK(network_connected);
    CHECK_FALSE(network_session.logged_in);
    CHECK(server.record().connects == std::vector<uint32_t>{3});
    CHECK(drops == 0);

    network_disconnect();
    CHECK_FALSE(network_connected);
    // The client counts itself as disconnected at once, but the server learns of it over the
    // network, so its record has to be waited for.
    REQUIRE(server.wait_for([](const ServerRecord& r) { return !r.disconnects.empty(); }));
    CHECK(server.record().disconnects == std::vector<uint32_t>{0}); // the client names no reason
}

TEST_CASE("Falls back to protocol 4 when the server refuses 3 as the wrong protocol") {
    TestServer server(3);
    Client client;
    LogCapture log;
    REQUIRE(network_connect(address_of(server).c_str()));
    CHECK(network_connected);
    // Both attempts happen inside the one network_connect call and reach the same server, 3 first
    // and then 4.
    CHECK(server.record().connects == std::vector<uint32_t>{3, 4});
    CHECK(log.contains("server disconnected! reason: Wrong protocol"));
    CHECK(log.contains("Connecting to 127.0.0.1 at port " + std::to_string(server.port)));
    // The same connection keeps working.
    server.send(hex("1A 05"));
    // The packet sent is two bytes long, so a count of 2 or more shows traffic arriving over the
    // second attempt's connection.
    CHECK(pump([&] { return network_session.stats[0].incoming >= 2; }));
}

TEST_CASE("Nothing listening: both versions are tried, each answered by \"No response\"") {
    Client client;
    LogCapture log;
    int port = closed_port();
    std::string address = "qbl://127.0.0.1:" + std::to_string(port);
    auto start = std::chrono::steady_clock::now();
    // The call returns after both attempts have ended, so the time taken around it covers the two
    // waits together.
    CHECK_FALSE(network_connect(address.c_str()));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    CHECK_FALSE(network_connected);
    CHECK(log.contains("No response from 127.0.0.1:" + std::to_string(port) + " with protocol version 3"));
    CHECK(log.contains("No response from 127.0.0.1:" + std::to_string(port) + " with protocol version 4"));
    CHECK(std::string(network_session.centred_message.text) == "No response");
    CHECK(network_session.centred_message.color == GAME_COLOR_RED);
    CHECK(network_session.centred_message.duration == 3.0f);
    CHECK(took < 8.0); // two bounded waits, not ENet's own long timeout
}

TEST_CASE("Every disconnect reason reaches the player as its text") {
    struct Case {
        uint32_t code;
        const char* text;
    };
    // Codes 7 and 0 have no text of their own and must both read "Unknown".
    const Case cases[] = {
        {1, "Banned"},          {2, "Connection limit"}, {3, "Wrong protocol"}, {4, "Server full"},
        {5, "Server shutdown"}, {10, "Kicked"},          {20, "Invalid name"},  {7, "Unknown"},
        {0, "Unknown"},
    };
    TestServer server;
    Client client;
    for(const Case& k : cases) {
        CAPTURE(k.code);
        // One client goes through all the connections, so the count starts again each round to
        // show exactly one drop per disconnect.
        drops = 0;
        REQUIRE(network_connect(address_of(server).c_str()));
        // Started after the connect, so the log holds what the drop wrote and not the lines of the
        // handshake.
        LogCapture log;
        server.drop(k.code);
        REQUIRE(pump_until_dropped());
        CHECK_FALSE(network_connected);
        CHECK(drops == 1);
        // The reason replaces any "No response" a slow first handshake left.
        CHECK(std::string(network_session.centred_message.text) == k.text);
        CHECK(network_session.centred_message.duration == 10.0f);
        CHECK(log.contains(std::string("server disconnected! reason: ") + k.text));
    }
}

TEST_CASE("A disconnect the network delivers twice does not spoil the next connection") {
    TestServer server;
    DuplicatingProxy proxy(server.port);
    REQUIRE(proxy.port != 0);
    Client client;
    LogCapture log;
    const std::string address = "qbl://127.0.0.1:" + std::to_string(proxy.port);
    // More than one round is needed, because a copied disconnect can do its harm at the connect
    // that follows it.
    for(int round = 0; round < 3; round++) {
        CAPTURE(round);
        REQUIRE(network_connect(address.c_str()));
        server.drop(5);
        REQUIRE(pump_until_dropped());
        CHECK(std::string(network_session.centred_message.text) == "Server shutdown");
    }
    // The late copy of each disconnect found no connection to end: every attempt was answered.
    CHECK_FALSE(log.contains("No response"));
    // A 4 in this list would mean that an attempt with 3 had failed and the client had fallen
    // back.
    CHECK(server.record().connects == std::vector<uint32_t>{3, 3, 3});
}

TEST_CASE("A reason the server names in chat replaces the table text for that connection only") {
    TestServer server;
    Client client;
    REQUIRE(network_connect(address_of(server).c_str()));
    // Sent ahead of the drop, so the text is already held when reason 10 arrives, which by the
    // table reads "Kicked".
    server.send(hex("11 FF 02 'Kicked for spawn camping' 00"));
    server.drop(10);
    REQUIRE(pump_until_dropped());
    CHECK(std::string(network_session.centred_message.text) == "Kicked for spawn"); // 16 characters

    // A new connection starts without it.
    REQUIRE(network_connect(address_of(server).c_str()));
    server.drop(10);
    REQUIRE(pump_until_dropped());
    CHECK(std::string(network_session.centred_message.text) == "Kicked");
}

TEST_CASE("Unknown ids, empty and malformed packets are dropped and the client stays connected") {
    TestServer server;
    Client client;
    REQUIRE(network_connect(address_of(server).c_str()));
    LogCapture log;
    server.send(hex("1D 01 00"));       // 29: the client only sends it
    server.send({});                    // not even an id
    server.send(hex("0F 03"));          // state data far too short
    server.send(hex("02 01 02 03"));    // world update of no form
    server.send(hex("1A 05"));          // and one that is fine
    // This is the last of the bad packets, so waiting for its line gives the earlier ones time to
    // be logged as well.
    REQUIRE(pump([&] { return log.contains("Dropped WorldUpdate"); }));
    // A while longer lets a drop, had there been one, arrive.
    CHECK_FALSE(pump_until_dropped(0.3));
    CHECK(network_connected);
    // The logged lengths leave out the id byte: 1D 01 00 counts as 2, and 0F 03 below as 1.
    CHECK(log.contains("Invalid packet id 29, length: 2"));
    CHECK(log.contains("Empty packet dropped"));
    CHECK(log.contains("Dropped StateData packet of 1 bytes"));
    CHECK(drops == 0);
}

namespace {

// Time moves when a case writes this value, so the statistics roll over exactly where the case
// wants them to.
double fake_now = 0;
double fake_clock() {
    return fake_now;
}

} // namespace

TEST_CASE("Traffic statistics count whole packets, and sent packets arrive byte for byte") {
    TestServer server;
    Client client;
    REQUIRE(network_connect(address_of(server).c_str()));
    struct FakeClock {
        ClockSource real = nullptr;
        FakeClock() {
            // Read before the source is swapped, since clock_now() would then return fake_now
            // itself. Ten seconds ahead is enough for the next update to see a full second gone.
            fake_now = clock_now() + 10;
            real = clock_set_source(fake_clock);
        }
        // The object is declared after the client and so destroyed before it: the real clock is
        // back when Client disconnects.
        ~FakeClock() { clock_set_source(real); }
    } clock;
    REQUIRE(network_update()); // a second has passed: entry 0 starts afresh
    CHECK(network_session.stats[0].incoming == 0);
    CHECK(network_session.stats[0].outgoing == 0);

    server.send(hex("1A 05"));                   // 2 bytes
    server.send(hex("1B 00 10 20 30"));          // 5 bytes
    // 2 + 5 = 7 bytes, ids included. Waiting for the exact sum works because the clock stands
    // still and entry 0 cannot roll over in between.
    REQUIRE(pump([] { return network_session.stats[0].incoming == 7; }));

    PacketExistingPlayer join;
    join.player_id = 4;
    join.team = 1;
    join.tool = 2;
    strcpy(join.name, "Fifteen_Letters");
    REQUIRE(network_send_packet(join));
    // Twelve bytes before the name, fifteen letters and the terminator make 28. The count rises at
    // the send itself, before the server has the packet.
    CHECK(network_session.stats[0].outgoing == 28);
    REQUIRE(pump([&] { return !server.record().packets.empty(); }));
    CHECK(server.record().packets[0] == hex("09 04 01 00 02 00 00 00 00 00 00 00 'Fifteen_Letters' 00"));

    // One second on, the finished entry moves to index 1 and entry 0 counts from zero again.
    fake_now += 1.0;
    REQUIRE(network_update());
    CHECK(network_session.stats[1].incoming == 7);
    CHECK(network_session.stats[1].outgoing == 28);
    CHECK(network_session.stats[0].incoming == 0);
    CHECK(network_session.stats[0].outgoing == 0);
}

namespace {

NetworkLocalPlayer upload_player;
// The client asks for the player through this hook, so a case can edit upload_player between
// frames; returning true says there is a player to report.
bool upload_source(NetworkLocalPlayer* out) {
    *out = upload_player;
    return true;
}

} // namespace

TEST_CASE("The logged-in local player's state is uploaded in wire axes, a dead one's is not") {
    TestServer server;
    Client client;
    REQUIRE(network_connect(address_of(server).c_str()));
    network_local_player = upload_source;
    upload_player = NetworkLocalPlayer{};
    upload_player.id = 9;
    upload_player.team = 0;
    upload_player.alive = false;
    upload_player.tool = 1;
    upload_player.wire_position = {10, 20, 10};
    upload_player.orientation = {0, -1, 0}; // looking down

    // Set by hand in place of a login exchange, since uploads depend on it.
    network_session.logged_in = true;
    // Twenty frames with a dead player must send nothing; a packet from here would break the exact
    // count of three below.
    for(int i = 0; i < 20; i++)
        REQUIRE(network_update());
    upload_player.alive = true;
    REQUIRE(network_update());
    REQUIRE(pump([&] { return server.record().packets.size() >= 3; }));
    std::vector<std::vector<uint8_t>> got = server.record().packets;
    REQUIRE(got.size() == 3);
    CHECK(got[0] == hex("07 09 01"));
    // The position is given in wire axes already and goes out unchanged: 00 00 A0 41 is 20 as a
    // little-endian float.
    CHECK(got[1] == hex("00" F_10 "00 00 A0 41" F_10)); // (10, 20, 10)
    // The orientation is converted: the game's y is negated into the wire's z, so -1 becomes +1.
    CHECK(got[2] == hex("01" F_0 F_0 F_1)); // down is +z on the wire
}

TEST_CASE("A host name: localhost reaches the loopback server") {
    TestServer server;
    Client client;
    LogCapture log;
    REQUIRE(network_connect(("qbl://localhost:" + std::to_string(server.port)).c_str()));
    CHECK(network_connected);
    // The log names the numeric address, which shows that the host name was resolved.
    CHECK(log.contains("Connecting to 127.0.0.1 at port " + std::to_string(server.port)));
    CHECK(server.record().connects == std::vector<uint32_t>{3});
}

TEST_CASE("A new connection is told the tool, position and orientation again") {
    network_local_player = upload_source;
    upload_player = NetworkLocalPlayer{};
    upload_player.id = 3;
    upload_player.team = 1;
    upload_player.alive = true;
    upload_player.tool = 1;
    upload_player.wire_position = {10, 20, 10};
    upload_player.orientation = {1, 0, 0};
    // The player is the same in both rounds, so if the client still held the first round's uploads
    // to be known, the second server would get fewer than three packets.
    for(int round = 0; round < 2; round++) {
        CAPTURE(round);
        TestServer server;
        Client client;
        // The previous round's Client put back a source that returns false when it was destroyed,
        // so the hook is installed again.
        network_local_player = upload_source;
        REQUIRE(network_connect(address_of(server).c_str()));
        network_session.logged_in = true;
        REQUIRE(network_update());
        REQUIRE(pump([&] { return server.record().packets.size() >= 3; }));
        std::vector<std::vector<uint8_t>> got = server.record().packets;
        REQUIRE(got.size() == 3);
        CHECK(got[0] == hex("07 03 01"));
        CHECK(got[1][0] == 0x00);
        CHECK(got[2][0] == 0x01);
        network_disconnect();
    }
}

TEST_CASE("A reliable flood is dispatched a bounded part per frame, in order, and the connection holds") {
    TestServer server;
    Client client;
    world_init();
    REQUIRE(network_connect(address_of(server).c_str()));
    constexpr int FLOOD = 2000;
    for(int i = 0; i < FLOOD; i++)
        server.send(flood_build(i));
    // Let the flood reach the client's socket before the first frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ClockSource saved = clock_set_source(flood_clock);
    int standing = 0, frames = 0, largest = 0;
    // Real time again, so the limit of 20 seconds holds whatever flood_clock returns.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while(standing < FLOOD && std::chrono::steady_clock::now() < end) {
        REQUIRE(network_update());
        int now_standing = flood_builds_standing(FLOOD);
        // Builds are applied in order and none is undone, so the count may stand still for a frame
        // but must not fall.
        REQUIRE(now_standing >= standing);
        // The growth within one frame is the part of the flood that frame dispatched; the largest
        // is held against FLOOD_SHARE below.
        largest = std::max(largest, now_standing - standing);
        standing = now_standing;
        frames++;
    }
    clock_set_source(saved);
    CHECK(standing == FLOOD);
    CHECK(largest <= FLOOD_SHARE);
    // With at most FLOOD_SHARE builds in a frame, this quotient is the least number of frames
    // possible: a share of 100, for example, would need 20 for 2000 builds.
    CHECK(frames >= FLOOD / FLOOD_SHARE);
    CHECK(network_connected);
    CHECK(drops == 0);
}
