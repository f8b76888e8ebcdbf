/*
 * Exercises the parts of the network layer that work without a server: axis conversion, address
 * parsing, reason texts, packet dispatch and the plan for uploading the local player. Packets are
 * spelled out as bytes and handed to network_dispatch, and their effects are read from the log and
 * the shared network_session. The handler table has to be filled by network_handlers_init before a
 * packet is dispatched. The upload tests pass their own clock values and keep one
 * NetworkUploadState between calls, so a step's result depends on the steps before it.
 */
#include "bytes.h"
#include "core/log.h"
#include "game/game_map.h"
#include "game/player.h"
#include "net/network.h"
#include "net/session.h"
#include "support/log_capture.h"
#include "world/axes.h"

#include <doctest/doctest.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>


// ---------------------------------------------------------------------------------------------
// Axes

TEST_CASE("Positions convert between wire and game axes with the height flipped about 63") {
    struct Case {
        WireVec3 wire;
        Vec3f game;
    };
    // The rule is game = (x, 63 - wire z, wire y): wire (256, 100, 10) becomes (256, 53, 100). The
    // numbers are chosen so that the subtraction is exact in float, which is why the checks can
    // use plain equality in both directions.
    const Case cases[] = {
        {{0, 0, 0}, {0, 63, 0}},          // top of the world
        {{0, 0, 63}, {0, 0, 0}},          // bottom
        {{256, 100, 10}, {256, 53, 100}}, // x stays, wire y becomes game z
        {{511.5f, 0.25f, 62.5f}, {511.5f, 0.5f, 0.25f}},
        {{1, 2, -1}, {1, 64, 2}},         // above the map
    };
    for(const Case& k : cases) {
        CAPTURE(k.wire.x);
        CAPTURE(k.wire.z);
        Vec3f g = axes_position_from_wire(k.wire);
        CHECK(g.x == k.game.x);
        CHECK(g.y == k.game.y);
        CHECK(g.z == k.game.z);
        WireVec3 back = axes_position_to_wire(g);
        CHECK(back.x == k.wire.x);
        CHECK(back.y == k.wire.y);
        CHECK(back.z == k.wire.z);
    }
}

TEST_CASE("Directions convert without the offset") {
    struct Case {
        WireVec3 wire;
        Vec3f game;
    };
    // Here the rule is (x, -wire z, wire y), without the 63, because a direction has no place in
    // the world. Negating a wire z of 0 can give minus zero, which still compares equal to 0.
    const Case cases[] = {
        {{0, 0, 1}, {0, -1, 0}}, // looking down on the wire is -y in the game
        {{0, 0, -1}, {0, 1, 0}},
        {{1, 0, 0}, {1, 0, 0}},
        {{0, 1, 0}, {0, 0, 1}},
        {{0.6f, -0.8f, 0}, {0.6f, 0, -0.8f}},
    };
    for(const Case& k : cases) {
        Vec3f g = axes_direction_from_wire(k.wire);
        CHECK(g.x == k.game.x);
        CHECK(g.y == k.game.y);
        CHECK(g.z == k.game.z);
        WireVec3 back = axes_direction_to_wire(g);
        CHECK(back.x == k.wire.x);
        CHECK(back.y == k.wire.y);
        CHECK(back.z == k.wire.z);
    }
    // Blocks follow the rule for positions, in whole numbers: wire z 60 becomes height 63 - 60 =
    // 3, and wire y 20 becomes z 20.
    GameBlock b = axes_block_from_wire({10, 20, 60});
    CHECK((b.x == 10 && b.y == 3 && b.z == 20));
    WireBlock w = axes_block_to_wire(b);
    CHECK((w.x == 10 && w.y == 20 && w.z == 60));
}

// ---------------------------------------------------------------------------------------------
// Addresses and reasons

TEST_CASE("Server addresses are parsed from the scheme onwards") {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
    };
    // In the numeric form 16777343 is 0x0100007F; read from the lowest byte it gives 127, 0, 0, 1.
    // An address without a port gets 32887, but a colon with nothing after it is an error, not a
    // request for the default.
    const Case cases[] = {
        {"qbl://127.0.0.1:32887", true, "127.0.0.1", 32887},
        {"qbl://16777343", true, "127.0.0.1", 32887},         // numeric form, lowest byte first
        {"qbl://16777343:1234", true, "127.0.0.1", 1234},
        {"qbl://4294967295:1", true, "255.255.255.255", 1},
        {"xqbl://10.0.0.1:1234", true, "10.0.0.1", 1234},     // the scheme is searched for
        {"join qbl://127.0.0.5:7", true, "127.0.0.5", 7},
        {"qbl://localhost:32887", true, "127.0.0.1", 32887},  // answered without a resolver
        {"qbl://LocalHost", true, "127.0.0.1", 32887},
        {"qbl://gameserver:5", true, "gameserver", 5},        // a name without dots is still a name
        {"qbl://0", true, "0.0.0.0", 32887},
        {"qbl://game.example:65535", true, "game.example", 65535},
        {"qbl://127.0.0.1", true, "127.0.0.1", 32887},
        {"10.0.0.1", false, "", 0},                           // no scheme
        {"10.0.0.1:32887", false, "", 0},
        {"", false, "", 0},
        {"qbl:/127.0.0.1:1", false, "", 0},
        {"qbl://127.0.0.1:0", false, "", 0},                  // ports outside 1..65535
        {"qbl://127.0.0.1:65536", false, "", 0},
        {"qbl://127.0.0.1:98423", false, "", 0},
        {"qbl://127.0.0.1:-1", false, "", 0},
        {"qbl://127.0.0.1:", false, "", 0},
        {"qbl://127.0.0.1:port", false, "", 0},
        {"qbl://127.0.0.1:1abc", false, "", 0},               // junk after the port
        {"join qbl://127.0.0.5:7 now", false, "", 0},
        {"qbl://127.0.0.1:+5", false, "", 0},
        {"qbl://127.0.0.1: 5", false, "", 0},
        {"qbl://127.0.0.1:0000080", false, "", 0},
        {"qbl://:32887", false, "", 0},                       // no host
        {"qbl://", false, "", 0},
        {"qbl://4294967296", false, "", 0},                   // beyond 32 bits
    };
    LogCapture log;
    for(const Case& k : cases) {
        CAPTURE(k.text);
        NetworkAddress a;
        // Host and port are looked at only after a successful parse. For refused addresses the
        // test makes no demand on what the structure holds.
        REQUIRE(network_parse_address(k.text, a) == k.ok);
        if(k.ok) {
            CHECK(std::string(a.host) == k.host);
            CHECK(a.port == k.port);
        }
    }
    NetworkAddress a;
    // A null text counts as a refused address and must not be read.
    CHECK_FALSE(network_parse_address(nullptr, a));
    // A host of 302 characters is refused as a whole. Cutting it short would name a different
    // server.
    std::string host(300, 'a');
    CHECK_FALSE(network_parse_address(("qbl://" + host + ".b:1").c_str(), a));
}

TEST_CASE("An address without the scheme is refused without a word") {
    LogCapture log;
    CHECK_FALSE(network_connect("10.0.0.1:32887"));
    // The text has to be completely empty: a refusal for want of a scheme writes no line at all.
    CHECK(log.text().empty());
}

TEST_CASE("Disconnect reason codes map to their texts") {
    struct Case {
        uint32_t code;
        const char* text;
    };
    // The known codes have gaps at 0, 6 to 9 and 11 to 19. The cases take values in and beside
    // these gaps, and the largest 32-bit code, to show that anything unlisted falls back to the
    // same text.
    const Case cases[] = {
        {0, "Unknown"},          {1, "Banned"},        {2, "Connection limit"}, {3, "Wrong protocol"},
        {4, "Server full"},      {5, "Server shutdown"}, {6, "Unknown"},        {7, "Unknown"},
        {9, "Unknown"},          {10, "Kicked"},       {11, "Unknown"},         {19, "Unknown"},
        {20, "Invalid name"},    {21, "Unknown"},      {0xFFFFFFFFu, "Unknown"},
    };
    for(const Case& k : cases) {
        CAPTURE(k.code);
        CHECK(std::string(network_reason_text(k.code)) == k.text);
    }
}

TEST_CASE("A custom reason keeps 16 characters") {
    // The first 16 characters end in the middle of a word, after "grief". The cut is by count and
    // does not look for a word boundary.
    network_set_custom_reason("Banned for griefing the base");
    CHECK(std::string(network_session.custom_reason) == "Banned for grief");
    // A shorter reason must replace the longer one completely, with nothing of the old text left
    // behind it.
    network_set_custom_reason("short");
    CHECK(std::string(network_session.custom_reason) == "short");
    network_set_custom_reason("");
    CHECK(network_session.custom_reason[0] == 0);
}

// ---------------------------------------------------------------------------------------------
// Dispatch and sending without a connection

TEST_CASE("Dispatch drops empty packets and logs ids without a handler") {
    network_handlers_init();
    LogCapture log;
    // A null pointer with length 0 has no id byte to read, so the length must be tested before the
    // data is touched.
    network_dispatch(nullptr, 0);
    // The id 1D is 29, and the logged length leaves out the id byte: three bytes are reported as
    // length 2, and the single byte FA as id 250 with length 0.
    const std::vector<uint8_t> unknown = hex("1D 01 00");
    network_dispatch(unknown.data(), unknown.size());
    const std::vector<uint8_t> none = hex("FA");
    network_dispatch(none.data(), none.size());
    std::string text = log.text();
    CHECK(text.find("Empty packet dropped") != std::string::npos);
    CHECK(text.find("Invalid packet id 29, length: 2") != std::string::npos);
    CHECK(text.find("Invalid packet id 250, length: 0") != std::string::npos);
}

TEST_CASE("Every received id has a handler, every send-only id none") {
    network_handlers_init();
    const int received[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                            18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 30, 31, 33, 60, 64};
    // Counts the handlers in the whole table. Each listed id has one and the total equals the
    // length of the list, so no other id can have one. A new handler therefore has to be added to
    // the list, and an id listed twice would break the count.
    int with_handler = 0;
    for(int id = 0; id < 256; id++)
        with_handler += packet_handlers[id].receive != nullptr;
    for(int id : received) {
        CAPTURE(id);
        CHECK((packet_handlers[id].receive != nullptr));
    }
    CHECK(with_handler == (int)(sizeof(received) / sizeof(received[0])));
    // Samples of ids without a handler, named one by one so that a failure points at the id and
    // not just at a wrong total.
    for(int id : {29, 32, 34, 35, 59, 61, 255}) {
        CAPTURE(id);
        CHECK((packet_handlers[id].receive == nullptr));
    }
}

TEST_CASE("A system line from the server becomes the custom reason") {
    network_handlers_init();
    network_set_custom_reason("");
    // After the id 11 come the player, the kind of chat and the text. This packet has kind 02 but
    // a real player, and the next has player FF but kind 01; only both together make a system
    // line.
    const std::vector<uint8_t> from_player = hex("11 04 02 'not a reason' 00");
    network_dispatch(from_player.data(), from_player.size());
    CHECK(network_session.custom_reason[0] == 0);
    const std::vector<uint8_t> team_chat = hex("11 FF 01 'not a reason' 00");
    network_dispatch(team_chat.data(), team_chat.size());
    CHECK(network_session.custom_reason[0] == 0);
    const std::vector<uint8_t> system = hex("11 FF 02 'You were kicked for spam' 00");
    network_dispatch(system.data(), system.size());
    // The same limit of 16 characters applies to text from a packet; here the sixteenth is the
    // space after "kicked".
    CHECK(std::string(network_session.custom_reason) == "You were kicked ");
    // The session is shared between tests, so the reason is cleared again before the next one
    // runs.
    network_set_custom_reason("");
}

TEST_CASE("Nothing is sent while disconnected") {
    REQUIRE_FALSE(network_connected);
    const uint8_t payload[2] = {1, 2};
    CHECK_FALSE(network_send(PACKET_INPUT_DATA, payload, 2));
    CHECK_FALSE(network_send_packet(PacketChangeTeam{1, 0}));
    // A refused send must not count as outgoing traffic either.
    CHECK(network_session.stats[0].outgoing == 0);
    CHECK(network_update()); // still hands chunks over, reports no drop
}

// ---------------------------------------------------------------------------------------------
// The local player upload

namespace {

// The common starting point of the upload tests: alive, no keys held, looking along x. Each test
// changes only the field it is about, so an extra packet in its result can be traced to that
// change.
NetworkLocalPlayer standing_player() {
    NetworkLocalPlayer p;
    p.id = 7;
    p.team = 1;
    p.alive = true;
    p.tool = 2;
    p.wire_position = {100, 200, 23};
    p.orientation = {1, 0, 0};
    return p;
}

// Reduces a plan to its packet ids, so that one comparison covers the number of packets and their
// order.
std::vector<int> ids(const NetworkOutgoing* out, int n) {
    std::vector<int> v;
    for(int i = 0; i < n; i++)
        v.push_back(out[i].id);
    return v;
}

// Copies only the bytes in use. The id is a separate field and is not part of the payload.
std::vector<uint8_t> payload(const NetworkOutgoing& o) {
    return std::vector<uint8_t>(o.payload, o.payload + o.length);
}

} // namespace

TEST_CASE("The first upload announces tool, position and orientation in wire axes") {
    // A new state has nothing recorded as sent, which is why the first plan contains tool,
    // position and orientation although the player did nothing.
    NetworkUploadState last;
    NetworkLocalPlayer p = standing_player();
    p.orientation = {0, -1, 0}; // looking straight down
    NetworkOutgoing out[NETWORK_UPLOAD_MAX];
    int n = network_upload_plan(last, p, 10.0, true, out);
    REQUIRE(ids(out, n) == std::vector<int>{PACKET_SET_TOOL, PACKET_POSITION_DATA, PACKET_ORIENTATION_DATA});
    CHECK(payload(out[0]) == hex("07 02"));
    // The coordinates are little-endian floats: 00 00 48 43 is 200 and 00 00 B8 41 is 23. The
    // position is in wire axes already and goes out unchanged, while the orientation is converted
    // from game axes.
    CHECK(payload(out[1]) == hex(F_100 "00 00 48 43" "00 00 B8 41")); // (100, 200, 23)
    CHECK(payload(out[2]) == hex(F_0 F_0 F_1));                       // down is +z on the wire
    // Nothing changed: nothing more.
    CHECK(network_upload_plan(last, p, 20.0, true, out) == 0);
}

TEST_CASE("Input, weapon input and tool go out on change only; weapon input waits for sprint") {
    NetworkUploadState last;
    NetworkLocalPlayer p = standing_player();
    NetworkOutgoing out[NETWORK_UPLOAD_MAX];
    // Takes the opening announcement out of the way. From here on, the plans contain only what the
    // changes below bring about.
    network_upload_plan(last, p, 10.0, true, out);

    p.input = 0x01;
    int n = network_upload_plan(last, p, 10.1, true, out);
    REQUIRE(ids(out, n) == std::vector<int>{PACKET_INPUT_DATA});
    CHECK(payload(out[0]) == hex("07 01"));

    // The bit 0x80 marks sprinting. While it is set, the change in weapon input is held back and
    // not recorded as sent, so it is still pending when the bit clears.
    p.input = 0x81; // sprinting
    p.weapon_input = 0x07;
    n = network_upload_plan(last, p, 10.2, true, out);
    CHECK(ids(out, n) == std::vector<int>{PACKET_INPUT_DATA});
    n = network_upload_plan(last, p, 10.3, true, out);
    CHECK(n == 0);
    p.input = 0x01; // sprint released: the held fire goes out, only the two action bits
    n = network_upload_plan(last, p, 10.4, true, out);
    REQUIRE(ids(out, n) == std::vector<int>{PACKET_INPUT_DATA, PACKET_WEAPON_INPUT});
    // A weapon input of 0x07 is masked to 0x03 before sending; the third bit does not go on the
    // wire.
    CHECK(payload(out[1]) == hex("07 03"));

    p.tool = 0;
    n = network_upload_plan(last, p, 10.5, true, out);
    REQUIRE(ids(out, n) == std::vector<int>{PACKET_SET_TOOL});
    CHECK(payload(out[0]) == hex("07 00"));
}

TEST_CASE("Position goes out at most once a second and only after a move of more than 0.1 block") {
    NetworkUploadState last;
    NetworkLocalPlayer p = standing_player();
    NetworkOutgoing out[NETWORK_UPLOAD_MAX];
    network_upload_plan(last, p, 10.0, true, out);
    struct Step {
        double time;
        float dx;
        bool sent;
    };
    // The distance is measured from the last position sent, not from the previous call. At 10.5 x
    // is 105, but only half a second has passed; at 11.5 x has not moved again, yet it is still 5
    // from the sent 100. At 13.1 it is about 105.29, or 0.29 from the sent 105.
    const Step steps[] = {
        {10.5, 5.0f, false}, // too soon after the last one
        {11.5, 0.0f, true},  // the 5 block move, now that a second has passed (from x 100)
        {13.0, 0.09f, false}, // too small a move
        {13.1, 0.2f, true},
    };
    float x = p.wire_position.x;
    for(const Step& s : steps) {
        CAPTURE(s.time);
        x += s.dx;
        p.wire_position.x = x;
        int n = network_upload_plan(last, p, s.time, true, out);
        // True only if the position is the one packet in the plan, so a step that should send must
        // not bring anything else along.
        CHECK((n == 1 && out[0].id == PACKET_POSITION_DATA) == s.sent);
    }
}

TEST_CASE("Orientation goes out after a turn of more than half a degree") {
    NetworkUploadState last;
    NetworkLocalPlayer p = standing_player();
    NetworkOutgoing out[NETWORK_UPLOAD_MAX];
    network_upload_plan(last, p, 10.0, true, out);
    // Turns in the horizontal plane. Zero degrees is the x direction, the same as the starting
    // orientation, so the argument is also the angle to the first orientation sent.
    auto turned = [](double degrees) {
        double r = degrees * M_PI / 180.0;
        return Vec3f{(float)cos(r), 0, (float)sin(r)};
    };
    p.orientation = turned(0.4);
    CHECK(network_upload_plan(last, p, 11.0, true, out) == 0);
    // This is only 0.2 degrees beyond the previous call but 0.6 from the last orientation sent.
    // Since a packet is due, the small turn before must not have moved the reference.
    p.orientation = turned(0.6);
    int n = network_upload_plan(last, p, 12.0, true, out);
    REQUIRE(n == 1);
    CHECK(out[0].id == PACKET_ORIENTATION_DATA);
    p.orientation = turned(5.0);
    // The turn is large enough, but 0.005 s is shorter than the 0.0083 s between two sends. The
    // turn is not lost: the next call at 12.02 sends it.
    CHECK(network_upload_plan(last, p, 12.005, true, out) == 0); // within 1/120 s
    CHECK(network_upload_plan(last, p, 12.02, true, out) == 1);
}

TEST_CASE("The position sent is the local player's movement state, bit for bit, high in the map too") {
    // Above wire z 31.5, 63 - z is not exact in float: a trip through game axes can move the value
    // by a float step, so the upload must not rebuild it from the game-axes position.
    Player& pl = game_map.players[local_player.id];
    // The player belongs to the shared game map, so its whole state is saved here and put back at
    // the end for the tests that follow.
    const Player saved = pl;
    pl.connected = true;
    pl.alive = true;
    pl.team = 0;
    const WireVec3 cases[] = {
        {100.25f, 200.5f, 0.1f}, {3.5f, 509.75f, 1.3f}, {256, 256, 7.77f},
        {40.125f, 60.5f, 12.345f}, {511.9f, 0.1f, 31.4f}, {1, 2, 62.5f},
    };
    int off_by_round_trip = 0;
    for(const WireVec3& w : cases) {
        CAPTURE(w.z);
        player_set_wire_position(pl, {w.x, w.y, w.z});
        WireVec3 back = axes_position_to_wire(pl.pos);
        // Counts the cases in which going to game axes and back changes z, to prove below that the
        // table can tell a direct copy from a rebuilt value.
        off_by_round_trip += back.z != w.z;
        NetworkLocalPlayer p;
        REQUIRE(network_local_player(&p));
        // A new state for every case makes the position due at once, without regard to time or
        // distance.
        NetworkUploadState last;
        NetworkOutgoing out[NETWORK_UPLOAD_MAX];
        int n = network_upload_plan(last, p, 10.0, true, out);
        // A first plan also holds the tool and orientation packets, so the position is searched
        // for by id instead of by a fixed index.
        const NetworkOutgoing* sent = std::find_if(out, out + n, [](const NetworkOutgoing& o) { return o.id == PACKET_POSITION_DATA; });
        REQUIRE(sent != out + n);
        REQUIRE(sent->length == 12);
        uint32_t bits[3], want[3];
        // Copied into integers so that the bits are compared and not the float values; a
        // difference of one float step fails the check.
        memcpy(bits, sent->payload, 12);
        memcpy(want, &pl.wire_pos, 12);
        CHECK(bits[0] == want[0]);
        CHECK(bits[1] == want[1]);
        CHECK(bits[2] == want[2]);
    }
    // The table holds values the round trip changes.
    CHECK(off_by_round_trip >= 3);
    pl = saved;
}

TEST_CASE("Disconnected, the upload sends nothing but still records the values") {
    NetworkUploadState last;
    NetworkLocalPlayer p = standing_player();
    p.input = 5;
    NetworkOutgoing out[NETWORK_UPLOAD_MAX];
    CHECK(network_upload_plan(last, p, 10.0, false, out) == 0);
    // The state follows the player even though nothing went out. That is why the same values,
    // planned again with a connection, count as unchanged and produce no packet.
    CHECK(last.input == 5);
    CHECK(last.tool == 2);
    CHECK(network_upload_plan(last, p, 10.1, true, out) == 0);
}

TEST_CASE("A flood of unknown and malformed packets writes a handful of lines, not one per packet") {
    network_handlers_init();
    LogCapture log;
    // Three kinds of bad packet take turns: an id without a handler, a state data packet with just
    // one byte after its id, and an empty one.
    std::vector<uint8_t> unknown = {29, 1, 2, 3};
    std::vector<uint8_t> short_state = {15, 3};
    for(int i = 0; i < 2000; i++) {
        network_dispatch(unknown.data(), unknown.size());
        network_dispatch(short_state.data(), short_state.size());
        network_dispatch(nullptr, 0);
    }
    std::string text = log.text();
    size_t lines = std::count(text.begin(), text.end(), '\n');
    // Each of the three kinds may write one burst of lines. The lower bound of 3 below makes sure
    // that limiting does not silence a kind altogether.
    CHECK(lines <= 3 * LOG_LIMIT_BURST);
    CHECK(lines >= 3);
    CHECK(text.find("Invalid packet id 29, length: 3") != std::string::npos);
}

TEST_CASE("Floods of chat lines and extension lists write a bounded log") {
    network_handlers_init();
    struct Case {
        const char* what;
        std::vector<uint8_t> packet;
        size_t most_lines;
        const char* first_line;
    };
    std::vector<uint8_t> chat = {17, 0, 0}; // global chat from player 0
    for(char c : std::string("Buy cheap gold"))
        chat.push_back((uint8_t)c);
    chat.push_back(0);
    // The packet names a count of 255 and then as many pairs of id and version, with ids from 0 to
    // 254 and version 1 throughout.
    std::vector<uint8_t> extensions = {60, 255};
    for(int id = 0; id < 255; id++) {
        extensions.push_back((uint8_t)id);
        extensions.push_back(1);
    }
    // The extension limit comes to 2 * 34 = 68 lines for 2,000 packets. Id 0x1F is 31, the last of
    // the 32 entries written out, so finding it shows that a list runs up to its cut; 255 - 32
    // leaves the 223 of the closing note.
    const Case cases[] = {
        {"chat", chat, 30, "Buy cheap gold"},
        // Two lists of 32 entries, each with its header, packetless notes and "(and 223 more)".
        {"extensions", extensions, 2 * (1 + 32 + 1), "Extension 0x1F of version 1"},
    };
    for(const Case& k : cases) {
        CAPTURE(k.what);
        LogCapture log;
        for(int i = 0; i < 2000; i++)
            network_dispatch(k.packet.data(), k.packet.size());
        std::string text = log.text();
        size_t lines = std::count(text.begin(), text.end(), '\n');
        CHECK(lines <= k.most_lines);
        // Guards the other side: a log that stayed empty would meet the upper limit as well.
        CHECK(lines >= 2);
        CHECK(text.find(k.first_line) != std::string::npos);
    }
}
