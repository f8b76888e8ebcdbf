// The game's requests become packets in wire axes, and nothing leaves while disconnected.
#include "test_handlers_fixture.h"

#include "game/requests.h"
#include "net/session.h"

namespace {

// Sets just the kind and the player; each test fills the other fields its request needs. The 3
// comes back as the byte 03 after the packet id in the block, line, grenade and reload packets,
// while hit and orientation carry no player.
GameRequest request(GameRequestKind kind) {
    GameRequest r;
    r.kind = kind;
    r.player_id = 3;
    return r;
}

} // namespace

TEST_CASE("each request is the packet the server expects, in wire axes") {
    GameFixture f;
    GameRequest hit = request(GAME_REQUEST_HIT);
    hit.target = 9;
    hit.value = 1;
    GameRequest block = request(GAME_REQUEST_BLOCK_ACTION);
    block.value = 1;
    // Wire order is x, z, then depth counted down from 63, so this height 5 is sent as 63 - 5 =
    // 58, after 20 and 10.
    block.block = {20, 5, 10}; // game axes: height 5
    GameRequest line = request(GAME_REQUEST_BLOCK_LINE);
    line.block = {1, 2, 3};
    line.block_end = {4, 5, 6};
    GameRequest grenade = request(GAME_REQUEST_GRENADE);
    grenade.fuse = 2.5f;
    grenade.position = {10, 60, 20};
    // A direction swaps axes like a position but is only negated, with no 63 added: {1, 2, 3} goes
    // out as (1, 3, -2).
    grenade.vector = {1, 2, 3};
    GameRequest reload = request(GAME_REQUEST_RELOAD);
    reload.value = 4;
    reload.reserve = 40;
    GameRequest aim = request(GAME_REQUEST_ORIENTATION);
    aim.vector = {0, 1, 0};
    struct Case {
        GameRequest r;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {hit, hex("05 09 01")},
        {block, hex("0D 03 01") + le_i32(20) + le_i32(10) + le_i32(58)},
        {line, hex("0E 03") + le_i32(1) + le_i32(3) + le_i32(61) + le_i32(4) + le_i32(6) + le_i32(58)},
        {grenade, hex("06 03") + le_f32(2.5f) + le_vec(10, 20, 3) + le_vec(1, 3, -2)},
        {reload, hex("1C 03 04 28")},
        {aim, hex("01") + le_vec(0, 0, -1)},
    };
    for(const Case& c : cases) {
        CAPTURE((int)c.r.kind);
        // The list of sent packets is shared by all fixtures and cases, so it is emptied to make
        // index 0 this case's packet.
        GameFixture::sent.clear();
        network_send_request(c.r);
        REQUIRE(GameFixture::sent.size() == 1);
        std::vector<uint8_t> got = {(uint8_t)GameFixture::sent[0].id};
        got = got + GameFixture::sent[0].payload;
        CHECK(got == c.bytes);
    }
}

TEST_CASE("weapon input goes out only when it changed since it was last sent") {
    GameFixture f;
    GameRequest w = request(GAME_REQUEST_WEAPON_INPUT);
    w.value = 1;
    network_send_request(w); // sent unless the last bits sent were these
    // Counted after the first send, because whether that one went out depends on bits an earlier
    // test may have sent.
    size_t n = GameFixture::sent.size();
    network_send_request(w);
    CHECK(GameFixture::sent.size() == n);
    w.value = 2;
    network_send_request(w);
    REQUIRE(GameFixture::sent.size() == n + 1);
    CHECK(GameFixture::sent.back().id == PACKET_WEAPON_INPUT);
    CHECK(GameFixture::sent.back().payload == hex("03 02"));
    network_send_request(w);
    CHECK(GameFixture::sent.size() == n + 1);
}

TEST_CASE("while disconnected no request reaches the transport") {
    GameFixture f;
    network_connected = false;
    // Walks the enum by number, so it covers the kinds that lie between these two values.
    for(int kind = GAME_REQUEST_WEAPON_INPUT; kind <= GAME_REQUEST_RELOAD; kind++) {
        GameRequest r = request((GameRequestKind)kind);
        r.value = 2;
        network_send_request(r);
    }
    CHECK(GameFixture::sent.empty());
    CHECK(network_session.stats[0].outgoing == 0);
}
