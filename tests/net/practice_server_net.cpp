// The practice server on loopback, met by a bare ENet client (the client's own packet readers and
// writers on the other end) and by the scripted bot.
#include "glintmoor_version.h"
#include "mapgen.h"
#include "practice.h"
#include "practice_bot.h"
#include "practice_map.h"
#include "practice_rules.h"

#include "core/file.h"
#include "net/network.h"
#include "net/packets.h"
#include "world/vxl.h"

#include <doctest/doctest.h>
#include <enet/enet.h>
#include <libdeflate.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <cmath>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A client reduced to the transport: it keeps every packet the server sends, in order.
struct RawClient {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool connected = false;
    // Stays true after a drop, unlike `connected`. connect() waits on it, so a server that accepts
    // the connection and drops it at once still counts as reached.
    bool ever_connected = false;
    // The data value of the disconnect event, which the practice server uses for its reason;
    // UINT32_MAX until a disconnect arrives.
    uint32_t dropped_with = UINT32_MAX;
    // Whole packets with the id byte first. Nothing is ever removed, so the counts taken by the
    // tests cover the connection from its start.
    std::vector<std::vector<uint8_t>> packets;

    RawClient() {
        REQUIRE(enet_initialize() == 0);
        // Without an address the host is a client that nobody can connect to. It has one peer and
        // one channel, so reliable packets keep their order in each direction, which the marker
        // messages below rely on.
        host = enet_host_create(nullptr, 1, 1, 0, 0);
        REQUIRE(host);
        // ENet can read compressed packets just when the receiving host has the matching
        // compressor, so both ends need the range coder.
        enet_host_compress_with_range_coder(host);
    }
    ~RawClient() {
        // Sends the notice at once, without waiting for an acknowledgement or raising an event,
        // which is enough when the test is over. A peer already disconnected is left alone. The
        // host goes last because the peer belongs to it.
        if(peer && connected)
            enet_peer_disconnect_now(peer, 0);
        enet_host_destroy(host);
    }
    // The destructor destroys the host; a copy would destroy it twice.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // The protocol version travels as the data word of ENet's connect request. False means that no
    // peer was to be had or that no connect event came within 3 s; a refusal that follows the
    // connection is not reported here.
    bool connect(uint16_t port, uint32_t version = 3) {
        ENetAddress address;
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = port;
        peer = enet_host_connect(host, &address, 1, version);
        if(!peer)
            return false;
        return until([&] { return ever_connected; }, 3);
    }

    void pump() {
        ENetEvent e;
        // With a timeout of 0 this handles what has arrived and returns. It also sends queued
        // packets and acknowledgements, so a test has to keep pumping for the connection to stay
        // alive.
        while(enet_host_service(host, &e, 0) > 0) {
            if(e.type == ENET_EVENT_TYPE_CONNECT) {
                connected = ever_connected = true;
            } else if(e.type == ENET_EVENT_TYPE_RECEIVE) {
                // Copied before the packet is destroyed, because ENet frees the bytes with it.
                packets.emplace_back(e.packet->data, e.packet->data + e.packet->dataLength);
                enet_packet_destroy(e.packet);
            } else if(e.type == ENET_EVENT_TYPE_DISCONNECT) {
                connected = false;
                dropped_with = e.data;
            }
        }
    }

    // Pumps before testing, and tests before looking at the clock, so even a call with no time
    // left handles what has arrived. With a predicate that is never true it is a timed wait that
    // keeps collecting packets.
    template <class Done>
    bool until(Done done, double seconds = 5) {
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        for(;;) {
            pump();
            if(done())
                return true;
            if(Clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // After a successful send ENet owns the packet, so it is not freed here. The flush sends it
    // now rather than at the next pump, which matters where a test goes on to wait for the
    // server's record without pumping.
    void send_raw(const std::vector<uint8_t>& bytes) {
        ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        REQUIRE(enet_peer_send(peer, 0, p) == 0);
        enet_host_flush(host);
    }

    // write_packet writes the fields alone, so the id byte has to be put in front first.
    template <class P>
    void send(const P& p) {
        ByteWriter w;
        w.u8(P::ID);
        write_packet(w, p);
        send_raw(w.bytes);
    }

    // The spans leave out the id byte and point into `packets`. They stay valid while more packets
    // arrive, since growing the outer vector moves the inner ones without moving their bytes, but
    // not past the client's life.
    std::vector<std::span<const uint8_t>> of(uint8_t id) const {
        std::vector<std::span<const uint8_t>> out;
        for(const auto& p : packets)
            if(!p.empty() && p[0] == id)
                out.emplace_back(p.data() + 1, p.size() - 1);
        return out;
    }

    size_t count(uint8_t id) const { return of(id).size(); }

    // The polite way: waits up to 3 s for the disconnect to be acknowledged, unlike the
    // destructor.
    bool disconnect() {
        enet_peer_disconnect(peer, 0);
        return until([&] { return !connected; }, 3);
    }
};

// Services the bot while waiting on the client, so both ends acknowledge.
template <class Done>
bool until_both(RawClient& client, PracticeBot& bot, Done done, double seconds = 5) {
    // bot_update runs inside the predicate, so the bot is serviced once per pass, after the
    // client's own pump and before `done` looks at either.
    return client.until(
        [&] {
            bot_update(bot);
            return done();
        },
        seconds);
}

// A payload the reader rejects is left out, so the size of the result counts well-formed packets.
// Each payload starts from a new P, so no field carries over from the one before.
template <class P, class Reader>
std::vector<P> decode_all(const std::vector<std::span<const uint8_t>>& payloads, Reader reader) {
    std::vector<P> out;
    for(auto payload : payloads) {
        P p;
        if(reader(payload.data(), payload.size(), p))
            out.push_back(p);
    }
    return out;
}

std::vector<PacketChatMessage> chats(const std::vector<std::span<const uint8_t>>& payloads) {
    return decode_all<PacketChatMessage>(payloads, read_PacketChatMessage);
}

bool has_chat(const std::vector<std::span<const uint8_t>>& payloads, const char* text) {
    for(const PacketChatMessage& c : chats(payloads))
        if(strcmp(c.message, text) == 0)
            return true;
    return false;
}

// True from the first creation on, as older packets stay in the list. To see a later respawn, a
// test has to count the packets or watch a player that had no create-player before.
bool has_create(const std::vector<std::span<const uint8_t>>& payloads, int id) {
    for(const PacketCreatePlayer& p : decode_all<PacketCreatePlayer>(payloads, read_PacketCreatePlayer))
        if(p.player_id == id)
            return true;
    return false;
}

// Generated at first use with seed 7, then shared by the tests. Being const, it stays the
// reference for the ground as it was before edits, which a server's own map does not.
const VoxelMap& generated_map() {
    static VoxelMap map = [] {
        VoxelMap m;
        REQUIRE(mapgen_generate(m, 7));
        return m;
    }();
    return map;
}

PracticeConfig test_config() {
    PracticeConfig c;
    c.port = 0;
    // Short, so that the tests with a kill do not wait long for the respawn.
    c.respawn_seconds = 0.2f;
    return c;
}

// Passes the generated map in, so a config with a map_path goes to practice_start directly
// instead. The handle is never null on return.
PracticeServerHandle start(PracticeConfig c = test_config()) {
    PracticeServerHandle s = practice_start(c, generated_map());
    REQUIRE(s);
    return s;
}

// The stream does not carry its inflated size, so the buffer starts at 4 MiB and doubles while it
// is too small. At 256 MiB it doubles a last time; if 512 MiB will not do either, or the data is
// broken, the result is empty.
std::optional<std::vector<uint8_t>> inflate_zlib(const std::vector<uint8_t>& in) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::vector<uint8_t> out(4u << 20);
    for(;;) {
        size_t actual = 0;
        auto r = libdeflate_zlib_decompress(d, in.data(), in.size(), out.data(), out.size(), &actual);
        if(r == LIBDEFLATE_SUCCESS) {
            out.resize(actual);
            libdeflate_free_decompressor(d);
            return out;
        }
        if(r != LIBDEFLATE_INSUFFICIENT_SPACE || out.size() > (256u << 20)) {
            libdeflate_free_decompressor(d);
            return std::nullopt;
        }
        out.resize(out.size() * 2);
    }
}

// One map transfer as the client saw it, checked for order: map start, chunks, state data.
struct Transfer {
    PacketMapStart start;
    // Length without the id byte; it tells the short form of the map start from the one with a CRC
    // and a name.
    size_t start_length = 0;
    std::vector<uint8_t> stream;
    int chunks = 0;
    PacketStateData state;
};

// Walks the packets in arrival order and fails at a second map start, at a chunk before the map
// start or after the state data, or when no state data came. Having no chunks is accepted, as a
// cached map needs none. Other packets are passed over.
Transfer read_transfer(const RawClient& c) {
    Transfer t;
    bool started = false, ended = false;
    for(const auto& p : c.packets) {
        const uint8_t* d = p.data() + 1;
        size_t n = p.size() - 1;
        if(p[0] == PACKET_MAP_START) {
            REQUIRE_FALSE(started);
            REQUIRE(read_PacketMapStart(d, n, t.start));
            t.start_length = n;
            started = true;
        } else if(p[0] == PACKET_MAP_CHUNK) {
            REQUIRE(started);
            REQUIRE_FALSE(ended);
            t.stream.insert(t.stream.end(), d, d + n);
            t.chunks++;
        } else if(p[0] == PACKET_STATE_DATA) {
            REQUIRE(started);
            REQUIRE(read_PacketStateData(d, n, t.state));
            ended = true;
        }
    }
    REQUIRE(ended);
    return t;
}

// The VXL form of a map decoded from a received stream, as a client builds it.
std::vector<uint8_t> decode_stream(const std::vector<uint8_t>& stream) {
    auto vxl = inflate_zlib(stream);
    REQUIRE(vxl);
    VoxelMap map;
    // The stream is turned into a map and encoded again, so the comparison with practice_map_vxl
    // is one of map contents in the same encoding.
    REQUIRE(vxl_create(map, 512, 512, 64, vxl->data(), vxl->size()));
    return vxl_encode(map);
}

// Each call decodes the map as it stands then; an older result does not show later edits.
VoxelMap server_map(const PracticeServer& s) {
    std::vector<uint8_t> vxl = practice_map_vxl(s);
    VoxelMap map;
    REQUIRE(vxl_create(map, 512, 512, 64, vxl.data(), vxl.size()));
    return map;
}

// Connects, downloads and joins; returns the client's player id.
int join(RawClient& c, uint16_t port, uint8_t team, uint8_t weapon, const char* name, PracticeBot* bot = nullptr) {
    // The id comes from the state data, and the join is complete when a create-player with that id
    // arrives. A bot already on the server is passed in so that it keeps being serviced during the
    // waits. Tool 2, the gun, is in hand afterwards; a test that builds, digs with the spade or
    // throws has to call hold first.
    REQUIRE(c.connect(port));
    auto have_state = [&] { return c.count(PACKET_STATE_DATA) > 0; };
    REQUIRE((bot ? until_both(c, *bot, have_state) : c.until(have_state)));
    PacketStateData st;
    auto payload = c.of(PACKET_STATE_DATA)[0];
    REQUIRE(read_PacketStateData(payload.data(), payload.size(), st));
    PacketExistingPlayer j;
    j.player_id = st.player_id;
    j.team = team;
    j.weapon = weapon;
    j.tool = 2;
    j.color = {10, 20, 30};
    snprintf(j.name, sizeof(j.name), "%s", name);
    c.send(j);
    int id = st.player_id;
    auto created = [&] { return has_create(c.of(PACKET_CREATE_PLAYER), id); };
    REQUIRE((bot ? until_both(c, *bot, created) : c.until(created)));
    return id;
}

// Later creations replace earlier ones, so after a respawn this gives the newest position, team
// and weapon. The test fails if there is none.
PacketCreatePlayer last_create(const std::vector<std::span<const uint8_t>>& payloads, int id) {
    PacketCreatePlayer found;
    bool any = false;
    for(const PacketCreatePlayer& p : decode_all<PacketCreatePlayer>(payloads, read_PacketCreatePlayer))
        if(p.player_id == id) {
            found = p;
            any = true;
        }
    REQUIRE(any);
    return found;
}

// A cell of open air right above the ground near the bot's base side, for building.
WireBlock air_above_ground(int x, int y) {
    // Wire z grows downwards, so one less than the ground is the cell above it. It is measured on
    // the generated map and ignores blocks placed since.
    return {x, y, practice_ground_z(generated_map(), x, y) - 1};
}

// Gives a vector of length 1, which the server demands of an aim. The two points must differ, or
// the division by a length of 0 gives no direction.
WireVec3 toward(WireVec3 from, WireVec3 to) {
    float dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    float l = std::sqrt(dx * dx + dy * dy + dz * dz);
    return {dx / l, dy / l, dz / l};
}

// A raw client standing at `at` and looking at `target`, as a client tells the server before it
// shoots.
void stand_and_aim(RawClient& c, WireVec3 at, WireVec3 target) {
    // Hits are judged against the position and aim the server last heard, so these two have to go
    // out before the hit, on the same reliable channel.
    PacketPositionData p;
    p.position = at;
    c.send(p);
    PacketOrientationData o;
    o.orientation = toward(at, target);
    c.send(o);
}

// Tools are 0 spade, 1 block, 2 gun, 3 grenade. The server checks edits, grenades and hits against
// the tool in hand, so this call has to come before the packet that needs it.
template <class Sender>
void hold(Sender& c, int id, uint8_t tool) {
    PacketSetTool t;
    t.player_id = (uint8_t)id;
    t.tool = tool;
    c.send(t);
}

} // namespace

TEST_CASE("practice server: the map arrives in chunks after a 4-byte map start and decodes to the served map") {
    struct Case {
        const char* name;
        std::string map_path; // empty: the generated map passed in
    };
    std::string hallway = std::string(GM_SHARED_DIR) + "/maps/hallway.vxl";
    std::vector<Case> cases = {{"generated", ""}};
    if(file_dir_exists(GM_SHARED_DIR "/maps") && file_try_load(hallway.c_str()))
        cases.push_back({"hallway file", hallway});
    else
        MESSAGE("hallway.vxl absent: only the generated map is served");
    for(const Case& k : cases) {
        CAPTURE(k.name);
        PracticeConfig config = test_config();
        config.map_path = k.map_path;
        // start() hands in the generated map, so the file case has to use practice_start with the
        // path in the config.
        PracticeServerHandle server = k.map_path.empty() ? start() : practice_start(config);
        REQUIRE(server);
        RawClient c;
        REQUIRE(c.connect(practice_port(*server), 3));
        REQUIRE(c.until([&] { return c.count(PACKET_STATE_DATA) > 0; }, 10));

        Transfer t = read_transfer(c);
        // Version 3 gets the short form, four bytes of size and nothing more, so the client has no
        // CRC by which to look in its cache.
        CHECK(t.start_length == 4);
        CHECK_FALSE(t.start.has_crc);
        // The announced size is that of the compressed stream, not of the map it inflates to.
        CHECK(t.start.map_size == t.stream.size());
        CHECK(t.chunks > 1);
        CHECK(decode_stream(t.stream) == practice_map_vxl(*server));
        if(!k.map_path.empty()) {
            // The file's own bytes are what is streamed, so a copy of it is a valid cache entry.
            auto file = file_try_load(k.map_path.c_str());
            CHECK(*inflate_zlib(t.stream) == std::vector<uint8_t>(file->data(), file->data() + file->size()));
        }

        CHECK(t.state.player_id == 0);
        CHECK(t.state.gamemode == GAMEMODE_CTF);
        CHECK(std::string(t.state.team_1_name) == "Blue");
        CHECK(std::string(t.state.team_2_name) == "Green");
        CHECK(t.state.ctf.intel_flags == 0);
        // The bases are on opposite sides of the map.
        CHECK(t.state.ctf.team_1_base.x < 256);
        CHECK(t.state.ctf.team_2_base.x > 256);
        CHECK(practice_wait_record(*server, "connect id=0 version=3"));
    }
}

TEST_CASE("practice server: protocol 4 announces CRC and name, and sends the chunks only when the map is not cached") {
    for(uint8_t cached : {0, 1}) {
        CAPTURE(cached);
        PracticeServerHandle server = start();
        RawClient c;
        REQUIRE(c.connect(practice_port(*server), 4));
        REQUIRE(c.until([&] { return c.count(PACKET_MAP_START) > 0; }));
        // Nothing follows until the client has answered.
        c.until([] { return false; }, 0.2);
        // Checked after another 0.2 s of pumping, time in which chunks sent too early would have
        // arrived.
        CHECK(c.count(PACKET_MAP_CHUNK) == 0);
        CHECK(c.count(PACKET_STATE_DATA) == 0);

        PacketMapStart start;
        auto payload = c.of(PACKET_MAP_START)[0];
        REQUIRE(read_PacketMapStart(payload.data(), payload.size(), start));
        REQUIRE(start.has_crc);
        std::vector<uint8_t> vxl = practice_map_vxl(*server);
        // The CRC covers the uncompressed map, while map_size is compared further down with the
        // compressed stream.
        CHECK(start.crc32 == libdeflate_crc32(0, vxl.data(), vxl.size()));
        CHECK(std::string(start.map_name) == "practice");

        PacketMapCached answer;
        answer.cached = cached;
        c.send(answer);
        REQUIRE(c.until([&] { return c.count(PACKET_STATE_DATA) > 0; }, 10));
        Transfer t = read_transfer(c);
        if(cached) {
            CHECK(t.chunks == 0);
        } else {
            CHECK(t.stream.size() == start.map_size);
            CHECK(decode_stream(t.stream) == vxl);
        }
        CHECK(practice_wait_record(*server, "map_cached id=0 cached=" + std::to_string(cached)));
    }
}

TEST_CASE("practice server: protocol versions outside the accepted set are dropped as the wrong protocol") {
    struct Case {
        int protocol;
        uint32_t version;
        bool accepted;
    };
    // Each row is the server's protocol setting, the client's version and the outcome. Setting 0
    // takes versions 3 and 4 but not 5 or 0; a fixed setting turns the other version away, so 4
    // refuses 3 and 3 refuses 4.
    const Case cases[] = {
        {0, 3, true}, {0, 4, true}, {0, 5, false}, {0, 0, false}, {4, 3, false}, {4, 4, true}, {3, 4, false},
    };
    for(const Case& k : cases) {
        CAPTURE(k.protocol);
        CAPTURE(k.version);
        PracticeConfig config = test_config();
        config.protocol = k.protocol;
        PracticeServerHandle server = start(config);
        RawClient c;
        // Passes for refused versions too: the ENet connection is made first, and the server then
        // drops it with a reason.
        REQUIRE(c.connect(practice_port(*server), k.version));
        if(k.accepted) {
            CHECK(c.until([&] { return c.count(PACKET_MAP_START) > 0; }));
            CHECK(c.connected);
            CHECK(practice_wait_record(*server, "connect id=0 version=" + std::to_string(k.version)));
        } else {
            CHECK(c.until([&] { return !c.connected; }));
            CHECK(c.dropped_with == PRACTICE_REASON_WRONG_PROTOCOL);
            CHECK(c.count(PACKET_MAP_START) == 0);
            CHECK(practice_wait_record(*server, "refuse version=" + std::to_string(k.version) + " reason=3"));
        }
    }
}

TEST_CASE("practice server: a full server says so") {
    PracticeConfig config = test_config();
    config.max_players = 1;
    PracticeServerHandle server = start(config);
    RawClient first, second;
    REQUIRE(first.connect(practice_port(*server)));
    REQUIRE(second.connect(practice_port(*server)));
    // until() services just `second`, so the first client is pumped in the predicate to keep its
    // connection going.
    CHECK(second.until([&] {
        first.pump();
        return !second.connected;
    }));
    CHECK(second.dropped_with == PRACTICE_REASON_SERVER_FULL);
    CHECK(first.connected);
}

TEST_CASE("practice server: joining brings the players already in, then the joiner's create-player to all") {
    PracticeServerHandle server = start();
    uint16_t port = practice_port(*server);
    PracticeBot bot;
    REQUIRE(bot_connect(bot, port));
    REQUIRE(bot_join(bot, 1, 2, "Bot"));

    RawClient c;
    int id = join(c, port, 0, 1, "Alice", &bot);
    CHECK(id == 1);
    // The bot was already in: described right after the game state, before the joiner appears.
    auto existing = decode_all<PacketExistingPlayer>(c.of(PACKET_EXISTING_PLAYER), read_PacketExistingPlayer);
    REQUIRE(existing.size() == 1);
    CHECK(existing[0].player_id == bot.player_id);
    CHECK(existing[0].team == 1);
    CHECK(existing[0].weapon == 2);
    CHECK(std::string(existing[0].name) == "Bot");

    PacketCreatePlayer me = last_create(c.of(PACKET_CREATE_PLAYER), id);
    CHECK(me.team == 0);
    CHECK(me.weapon == 1);
    CHECK(std::string(me.name) == "Alice");
    // On the blue (west) side, feet just above the ground rather than inside it.
    CHECK(me.position.x < 256);
    int ground = practice_ground_z(generated_map(), (int)me.position.x, (int)me.position.y);
    // The position is that of the eye, 2.25 above the feet, and z grows downwards, hence the plus.
    // Approx allows about one per cent, some 0.6 of a block at a ground level of 60, and the
    // strict comparison after it rules out feet inside the ground.
    CHECK(me.position.z + 2.25f == doctest::Approx(ground).epsilon(0.01));
    CHECK(me.position.z + 2.25f < ground);

    REQUIRE(until_both(c, bot, [&] { return has_create(bot_payloads(bot, PACKET_CREATE_PLAYER), id); }));
    PacketCreatePlayer seen = last_create(bot_payloads(bot, PACKET_CREATE_PLAYER), id);
    CHECK(std::string(seen.name) == "Alice");
    CHECK(practice_wait_record(*server, "join id=1 team=0 weapon=1 name=Alice"));
    CHECK(practice_player_count(*server) == 2);
}

TEST_CASE("practice server: names are made printable and unique") {
    struct Case {
        const char* wanted;
        const char* given;
    };
    // The control character is a literal of its own because a hex escape swallows the hex digits
    // that follow it, and the E of Eve is one: written together, the text would begin with the
    // single character 0x1E.
    const Case cases[] = {
        {"Carol", "Carol"},
        {"Bot", "Bot#1"},                   // taken by the bot
        {"", "Player1"},                    // nothing to show
        {"\x01" "Eve\x7f  ", "Eve"},        // control characters and edge blanks dropped
        {"ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNO"}, // at most 15 characters
    };
    for(const Case& k : cases) {
        CAPTURE(std::string(k.wanted));
        // A new server for each row, so a name taken in one cannot be taken in the next.
        PracticeServerHandle server = start();
        PracticeBot bot;
        REQUIRE(bot_connect(bot, practice_port(*server)));
        REQUIRE(bot_join(bot, 1, 0, "Bot"));
        RawClient c;
        int id = join(c, practice_port(*server), 0, 0, k.wanted, &bot);
        CHECK(std::string(last_create(c.of(PACKET_CREATE_PLAYER), id).name) == k.given);
    }
}

TEST_CASE("practice server: a block action is applied, relayed with the builder's own id, and served to later players") {
    PracticeServerHandle server = start();
    uint16_t port = practice_port(*server);
    PracticeBot bot;
    REQUIRE(bot_connect(bot, port));
    REQUIRE(bot_join(bot, 1, 0, "Bot"));
    RawClient c;
    int id = join(c, port, 0, 0, "Builder", &bot);

    PacketSetColor color;
    color.player_id = (uint8_t)id;
    color.color = {0x33, 0x22, 0x11}; // blue, green, red
    c.send(color);
    WireBlock cell = air_above_ground(100, 300);
    // The cell must start empty, or finding it solid later would prove nothing.
    REQUIRE_FALSE(vxl_is_solid(generated_map(), cell.x, cell.y, cell.z));
    hold(c, id, 1);
    PacketBlockAction build;
    build.player_id = (uint8_t)id;
    build.action = 0;
    build.block = cell;
    c.send(build);

    // The relayed packet is the sign that the server has handled the action, so the test waits for
    // it before reading the server's map.
    REQUIRE(until_both(c, bot, [&] { return !bot_payloads(bot, PACKET_BLOCK_ACTION).empty(); }));
    auto relayed = decode_all<PacketBlockAction>(bot_payloads(bot, PACKET_BLOCK_ACTION), read_PacketBlockAction);
    REQUIRE(relayed.size() == 1);
    CHECK(relayed[0].player_id == id);
    CHECK(relayed[0].action == 0);
    CHECK(relayed[0].block.x == cell.x);
    CHECK(relayed[0].block.y == cell.y);
    CHECK(relayed[0].block.z == cell.z);
    // The builder gets the echo too: a client places its block only then.
    CHECK(c.until([&] { return c.count(PACKET_BLOCK_ACTION) == 1; }));
    char line[128];
    snprintf(line, sizeof(line), "block_action id=%d action=0 x=%d y=%d z=%d tool=1", id, cell.x, cell.y, cell.z);
    CHECK(practice_wait_record(*server, line));

    VoxelMap now = server_map(*server);
    CHECK(vxl_is_solid(now, cell.x, cell.y, cell.z));
    // The packet's bytes 0x33, 0x22, 0x11 are blue, green and red, so the stored colour reads
    // 0x112233.
    CHECK((vxl_get_color(now, cell.x, cell.y, cell.z) & 0xFFFFFF) == 0x112233);

    // Someone joining later downloads the map with the block in it.
    RawClient late;
    REQUIRE(late.connect(port));
    REQUIRE(late.until([&] { return late.count(PACKET_STATE_DATA) > 0; }, 10));
    auto vxl = inflate_zlib(read_transfer(late).stream);
    REQUIRE(vxl);
    VoxelMap downloaded;
    REQUIRE(vxl_create(downloaded, 512, 512, 64, vxl->data(), vxl->size()));
    CHECK(vxl_is_solid(downloaded, cell.x, cell.y, cell.z));
    CHECK((vxl_get_color(downloaded, cell.x, cell.y, cell.z) & 0xFFFFFF) == 0x112233);

    // Digging it out again goes the same way.
    hold(c, id, 0);
    // The same cell and player id with just the action changed. The wait below is for two relayed
    // actions because the build is still in the bot's list.
    PacketBlockAction dig = build;
    dig.action = 1;
    c.send(dig);
    REQUIRE(until_both(c, bot, [&] { return bot_payloads(bot, PACKET_BLOCK_ACTION).size() == 2; }));
    CHECK_FALSE(vxl_is_solid(server_map(*server), cell.x, cell.y, cell.z));
}

TEST_CASE("practice server: a block line fills the empty cells of its walk and is relayed") {
    PracticeServerHandle server = start();
    uint16_t port = practice_port(*server);
    PracticeBot bot;
    REQUIRE(bot_connect(bot, port));
    REQUIRE(bot_join(bot, 1, 0, "Bot"));
    RawClient c;
    int id = join(c, port, 0, 0, "Liner", &bot);

    // A column four high standing on the ground.
    WireBlock bottom = air_above_ground(120, 200);
    // Three up from the bottom makes four cells: with the bottom at z 50 the column is 50, 49, 48
    // and 47.
    WireBlock top = {bottom.x, bottom.y, bottom.z - 3};
    hold(c, id, 1);
    PacketBlockLine line;
    line.player_id = (uint8_t)id;
    line.start = bottom;
    line.end = top;
    c.send(line);
    REQUIRE(until_both(c, bot, [&] { return !bot_payloads(bot, PACKET_BLOCK_LINE).empty(); }));
    auto relayed = decode_all<PacketBlockLine>(bot_payloads(bot, PACKET_BLOCK_LINE), read_PacketBlockLine);
    REQUIRE(relayed.size() == 1);
    CHECK(relayed[0].player_id == id);
    CHECK(relayed[0].end.z == top.z);
    VoxelMap now = server_map(*server);
    for(int z = top.z; z <= bottom.z; z++) {
        CAPTURE(z);
        CHECK(vxl_is_solid(now, bottom.x, bottom.y, z));
    }
    // The cell above the end shows that the walk stops there.
    CHECK_FALSE(vxl_is_solid(now, bottom.x, bottom.y, top.z - 1));
}

TEST_CASE("practice server: block edits outside the map, of unknown kinds or by non-players are refused") {
    struct Case {
        const char* name;
        uint8_t action;
        WireBlock block;
        uint8_t team; // of the sender
    };
    WireBlock ok = air_above_ground(90, 280);
    // Each row breaks one rule, with the block tool in hand throughout: a cell outside the map, an
    // action a client may not send, or a sender who plays in no team. INT_MAX and INT_MIN would
    // overflow a + 1 or - 1 done before the range check.
    const Case cases[] = {
        {"x past the edge", 0, {512, ok.y, ok.z}, 0},
        {"above the top", 0, {ok.x, ok.y, -1}, 0},
        {"negative y", 1, {ok.x, -5, ok.z}, 0},
        {"extreme values", 1, {INT_MIN, INT_MAX, INT_MIN}, 0},
        {"unknown action", 7, ok, 0},
        {"grenade hole from a client", 3, ok, 0},
        {"spectator", 0, ok, PACKET_TEAM_SPECTATOR},
    };
    for(const Case& k : cases) {
        CAPTURE(k.name);
        PracticeServerHandle server = start();
        uint16_t port = practice_port(*server);
        PracticeBot bot;
        REQUIRE(bot_connect(bot, port));
        REQUIRE(bot_join(bot, 1, 0, "Bot"));
        RawClient c;
        int id = join(c, port, k.team, 0, "Cheater", &bot);
        // Taken after the join, so the comparison covers the edit alone.
        std::vector<uint8_t> before = practice_map_vxl(*server);

        hold(c, id, 1);
        PacketBlockAction a;
        a.player_id = (uint8_t)id;
        a.action = k.action;
        a.block = k.block;
        c.send(a);
        // Reliable order on one channel: once the marker is relayed, the edit would have been too.
        PacketChatMessage marker;
        marker.player_id = (uint8_t)id;
        snprintf(marker.message, sizeof(marker.message), "marker");
        c.send(marker);
        REQUIRE(until_both(c, bot, [&] { return has_chat(bot_payloads(bot, PACKET_CHAT_MESSAGE), "marker"); }));
        CHECK(bot_payloads(bot, PACKET_BLOCK_ACTION).empty());
        CHECK(practice_map_vxl(*server) == before);
        char line[160];
        // The record shows the numbers as sent, in range or not, followed by the verdict.
        snprintf(line, sizeof(line), "block_action id=%d action=%u x=%d y=%d z=%d tool=1 refused", id, k.action,
                 k.block.x, k.block.y, k.block.z);
        CHECK(practice_wait_record(*server, line));
    }
}

TEST_CASE("practice server: chat goes to everyone, team chat only to the sender's team") {
    PracticeServerHandle server = start();
    uint16_t port = practice_port(*server);
    PracticeBot mate, enemy;
    REQUIRE(bot_connect(mate, port));
    REQUIRE(bot_join(mate, 0, 0, "Mate"));
    REQUIRE(bot_connect(enemy, port));
    REQUIRE(bot_join(enemy, 1, 0, "Enemy"));
    RawClient c;
    int id = join(c, port, 0, 0, "Talker", &mate);

    auto say = [&](uint8_t type, const char* text) {
        PacketChatMessage m;
        m.player_id = (uint8_t)id;
        m.chat_type = type;
        snprintf(m.message, sizeof(m.message), "%s", text);
        c.send(m);
    };
    // "to all" goes last, so once both bots have it the two earlier messages have been dealt with,
    // and the absence of the team message at the enemy means something.
    say(1, "team only");
    say(5, "not a centred message"); // a player cannot speak as the server
    say(0, "to all");
    // until_both services one bot, here the mate, so the enemy is updated in the predicate.
    auto both_heard = [&] {
        bot_update(enemy);
        return has_chat(bot_payloads(mate, PACKET_CHAT_MESSAGE), "to all") &&
               has_chat(bot_payloads(enemy, PACKET_CHAT_MESSAGE), "to all");
    };
    REQUIRE(until_both(c, mate, both_heard));

    CHECK(has_chat(bot_payloads(mate, PACKET_CHAT_MESSAGE), "team only"));
    CHECK_FALSE(has_chat(bot_payloads(enemy, PACKET_CHAT_MESSAGE), "team only"));
    for(const PacketChatMessage& m : chats(bot_payloads(enemy, PACKET_CHAT_MESSAGE))) {
        CAPTURE(m.message);
        CHECK(m.player_id == id);
        // The message sent with type 5 also has to arrive as type 0.
        CHECK(m.chat_type == 0);
    }
    CHECK(has_chat(bot_payloads(enemy, PACKET_CHAT_MESSAGE), "not a centred message"));
    // The record keeps the type as it was sent. The ids follow the order of connecting: mate 0,
    // enemy 1, talker 2.
    CHECK(practice_wait_record(*server, "chat id=2 type=1 text=team only"));
    CHECK(practice_wait_record(*server, "chat id=2 type=5 text=not a centred message"));
}

TEST_CASE("practice server: HELLO on the game port is answered HI, HELLOLAN with a description, the rest is ENet's") {
    PracticeServerHandle server = start();
    uint16_t port = practice_port(*server);
    // A plain datagram socket, since these pings are outside ENet's protocol. It is bound to port
    // 0, which has the system pick a free one.
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    REQUIRE(s != ENET_SOCKET_NULL);
    ENetAddress local;
    enet_address_set_host_ip(&local, "127.0.0.1");
    local.port = 0;
    REQUIRE(enet_socket_bind(s, &local) == 0);
    ENetAddress to;
    enet_address_set_host_ip(&to, "127.0.0.1");
    to.port = port;

    auto send_text = [&](const char* text) {
        ENetBuffer b;
        // ENetBuffer holds a non-const pointer, but sending just reads through it. The length
        // leaves out the terminating zero.
        b.data = (void*)text;
        b.dataLength = strlen(text);
        REQUIRE(enet_socket_send(s, &to, &b, 1) == (int)b.dataLength);
    };
    auto receive = [&](double seconds) -> std::optional<std::string> {
        enet_uint32 wait = ENET_SOCKET_WAIT_RECEIVE;
        // A timeout also returns 0, with the wait flags cleared, so both the result and the flag
        // are checked before reading.
        if(enet_socket_wait(s, &wait, (enet_uint32)(seconds * 1000)) != 0 || !(wait & ENET_SOCKET_WAIT_RECEIVE))
            return std::nullopt;
        char data[1024];
        ENetBuffer b;
        b.data = data;
        b.dataLength = sizeof(data);
        ENetAddress from;
        int n = enet_socket_receive(s, &from, &b, 1);
        if(n <= 0)
            return std::nullopt;
        return std::string(data, (size_t)n);
    };

    // Near misses get no answer; only the exact ping does.
    send_text("HELLOX");
    // The near misses go out before the real ping: a reply to either would be received in place of
    // the expected one or be left waiting after it.
    send_text("HELL");
    send_text("HELLO");
    CHECK(receive(2) == std::optional<std::string>("HI"));
    CHECK_FALSE(receive(0.2));

    send_text("HELLOLAN");
    auto lan = receive(2);
    REQUIRE(lan);
    // With exceptions switched off, text that is not JSON gives a discarded value, which is not an
    // object and fails the check below.
    auto j = nlohmann::json::parse(*lan, nullptr, false);
    REQUIRE(j.is_object());
    CHECK(j["name"] == "Practice server");
    CHECK(j["players_current"] == 0);
    CHECK(j["players_max"] == PRACTICE_MAX_PLAYERS);
    enet_socket_destroy(s);

    // ENet still gets its own datagrams on the same port.
    RawClient c;
    REQUIRE(c.connect(port));
    CHECK(c.until([&] { return c.count(PACKET_STATE_DATA) > 0; }, 10));
    CHECK(practice_wait_record(*server, "ping kind=hello"));
    CHECK(practice_wait_record(*server, "ping kind=lan"));
}

TEST_CASE("practice server: a polite disconnect is recorded and the others hear the player left") {
    PracticeServerHandle server = start();
    uint16_t port = practice_port(*server);
    PracticeBot bot;
    REQUIRE(bot_connect(bot, port));
    REQUIRE(bot_join(bot, 1, 0, "Bot"));
    RawClient c;
    int id = join(c, port, 0, 0, "Leaver", &bot);
    REQUIRE(practice_player_count(*server) == 2);

    REQUIRE(c.disconnect());
    CHECK(practice_wait_record(*server, "disconnect id=" + std::to_string(id) + " data=0"));
    // The client is gone by now, so the bot is serviced alone.
    REQUIRE(bot_wait(bot, [&](const PracticeBot& b) { return !bot_payloads(b, PACKET_PLAYER_LEFT).empty(); }));
    PacketPlayerLeft left;
    auto payload = bot_payloads(bot, PACKET_PLAYER_LEFT)[0];
    REQUIRE(read_PacketPlayerLeft(payload.data(), payload.size(), left));
    CHECK(left.player_id == id);
    CHECK(practice_player_count(*server) == 1);

    // The slot is free for the next one.
    RawClient next;
    REQUIRE(next.connect(port));
    CHECK(practice_wait_record(*server, "connect id=" + std::to_string(id) + " version=3"));
}

TEST_CASE("practice server: hits hurt enemies by weapon and body part, and a kill is followed by a respawn") {
    struct Case {
        const char* name;
        uint8_t weapon;   // of the shooter
        uint8_t hit_type; // torso, head, arms, legs, melee
        int hp_left;      // -1: killed
        uint8_t kill_type;
    };
    // Rows are name, shooter's weapon, hit type, health left and kill type. Each runs on a server
    // of its own, so damage does not add up: a rifle hit on the torso leaves 51, one on the head
    // kills.
    const Case cases[] = {
        {"rifle torso", 0, 0, 51, 0},  {"rifle head", 0, 1, -1, 1}, {"smg legs", 1, 3, 82, 0},
        {"shotgun arms", 2, 2, 84, 0}, {"spade", 1, 4, 20, 0},
    };
    for(const Case& k : cases) {
        CAPTURE(k.name);
        PracticeServerHandle server = start();
        uint16_t port = practice_port(*server);
        PracticeBot bot;
        REQUIRE(bot_connect(bot, port));
        REQUIRE(bot_join(bot, 1, 0, "Target"));
        RawClient c;
        int id = join(c, port, 0, k.weapon, "Shooter", &bot);
        // Five blocks west of the bot, looking at it.
        stand_and_aim(c, {bot.position.x - 5, bot.position.y, bot.position.z}, bot.position);
        // A melee hit, type 4, counts with the spade in hand; the other rows keep the gun that
        // join() left there.
        if(k.hit_type == 4)
            hold(c, id, 0);

        PacketHit hit;
        // In a hit sent by a client, player_id is the victim; the server knows the shooter by the
        // connection.
        hit.player_id = (uint8_t)bot.player_id;
        hit.hit_type = k.hit_type;
        c.send(hit);
        if(k.hp_left >= 0) {
            REQUIRE(until_both(c, bot, [&] { return !bot_payloads(bot, PACKET_SET_HP).empty(); }));
            PacketSetHP hp;
            auto payload = bot_payloads(bot, PACKET_SET_HP)[0];
            REQUIRE(read_PacketSetHP(payload.data(), payload.size(), hp));
            CHECK(hp.hp == k.hp_left);
            CHECK(hp.type == 1);
            CHECK(bot.alive);
            continue;
        }
        REQUIRE(until_both(c, bot, [&] { return c.count(PACKET_KILL_ACTION) > 0; }));
        PacketKillAction kill;
        auto payload = c.of(PACKET_KILL_ACTION)[0];
        REQUIRE(read_PacketKillAction(payload.data(), payload.size(), kill));
        CHECK(kill.victim_id == bot.player_id);
        CHECK(kill.killer_id == id);
        CHECK(kill.kill_type == k.kill_type);
        // Respawned after the configured delay, in the same team (the shooter hears of it too; it
        // knew the bot from an existing-player before).
        REQUIRE(until_both(c, bot, [&] { return bot.alive && has_create(c.of(PACKET_CREATE_PLAYER), bot.player_id); }));
        CHECK(last_create(c.of(PACKET_CREATE_PLAYER), bot.player_id).team == 1);
        // The numbers are fixed because the head shot is the one row that gets this far: bot 0,
        // shooter 1, kill type 1.
        CHECK(practice_wait_record(*server, "kill victim=0 killer=1 type=1"));
    }
}

TEST_CASE("practice server: hits on oneself or on no one are refused, hits on teammates ignored") {
    PracticeServerHandle server = start();
    uint16_t port = practice_port(*server);
    PracticeBot mate;
    REQUIRE(bot_connect(mate, port));
    REQUIRE(bot_join(mate, 0, 0, "Mate"));
    RawClient c;
    int id = join(c, port, 0, 0, "Shooter", &mate);
    stand_and_aim(c, {mate.position.x - 5, mate.position.y, mate.position.z}, mate.position);
    struct Case {
        int victim;
        const char* verdict; // a teammate is a client's honest hit the server does not count
    };
    // The hit sent is a rifle shot to the head, which kills an enemy, so one wrongly counted would
    // show as a kill. No player has id 200.
    for(const Case& k : {Case{mate.player_id, "ignored"}, Case{id, "refused"}, Case{200, "refused"}}) {
        CAPTURE(k.victim);
        PacketHit hit;
        hit.player_id = (uint8_t)k.victim;
        hit.hit_type = 1;
        c.send(hit);
        char line[64];
        snprintf(line, sizeof(line), "hit id=%d victim=%d type=1 %s", id, k.victim, k.verdict);
        CHECK(practice_wait_record(*server, line));
    }
    // Gives a kill that should not exist time to arrive before the count is checked.
    c.until([] { return false; }, 0.1);
    CHECK(c.count(PACKET_KILL_ACTION) == 0);
    CHECK(bot_payloads(mate, PACKET_SET_HP).empty());
}

TEST_CASE("practice server: a grenade goes off where it was thrown, blows a hole and hurts the enemy beside it") {
    PracticeServerHandle server = start();
    uint16_t port = practice_port(*server);
    PracticeBot bot;
    REQUIRE(bot_connect(bot, port));
    REQUIRE(bot_join(bot, 1, 0, "Target"));
    RawClient c;
    int id = join(c, port, 0, 0, "Thrower", &bot);

    // Half a block above the ground at the bot's feet.
    WireBlock feet = bot_cell(bot);
    // bot_cell is the cell of air the bot stands in, so the ground is one further down.
    int ground = feet.z + 1;
    hold(c, id, 3);
    PacketGrenade g;
    g.player_id = (uint8_t)id;
    // A short fuse keeps the wait small, and the relayed copy has to carry the same value.
    g.fuse = 0.1f;
    g.position = {bot.position.x, bot.position.y, ground - 0.5f};
    c.send(g);
    REQUIRE(until_both(c, bot, [&] { return !bot_payloads(bot, PACKET_BLOCK_ACTION).empty(); }));
    auto thrown = decode_all<PacketGrenade>(bot_payloads(bot, PACKET_GRENADE), read_PacketGrenade);
    REQUIRE(thrown.size() == 1);
    CHECK(thrown[0].fuse == doctest::Approx(0.1f));
    auto hole = decode_all<PacketBlockAction>(bot_payloads(bot, PACKET_BLOCK_ACTION), read_PacketBlockAction);
    REQUIRE(hole.size() == 1);
    CHECK(hole[0].action == 3);
    CHECK(hole[0].player_id == id);
    // The action names the cell the grenade lay in: with feet.z at 50 the ground is 51 and the
    // grenade at 50.5, which is cell 50. The hole reaches further, since the ground cell below has
    // to be gone too.
    CHECK(hole[0].block.z == feet.z);
    CHECK_FALSE(vxl_is_solid(server_map(*server), feet.x, feet.y, ground));

    // The bot may be hurt or killed outright; either shows that the blast reached it.
    REQUIRE(until_both(c, bot, [&] { return !bot_payloads(bot, PACKET_SET_HP).empty() || !bot.alive; }));
    if(bot.alive) {
        PacketSetHP hp;
        auto payload = bot_payloads(bot, PACKET_SET_HP)[0];
        REQUIRE(read_PacketSetHP(payload.data(), payload.size(), hp));
        CHECK(hp.hp < 100);
    }
}

TEST_CASE("practice server: packets cut short, garbled or of unknown ids are survived and recorded") {
    PracticeServerHandle server = start();
    uint16_t port = practice_port(*server);
    PracticeBot bot;
    REQUIRE(bot_connect(bot, port));
    REQUIRE(bot_join(bot, 1, 0, "Witness"));
    RawClient c;
    int id = join(c, port, 0, 0, "Garbler", &bot);

    uint32_t seed = 12345;
    auto random_byte = [&] {
        // A fixed seed gives the same bytes in each run. Unsigned arithmetic wraps around by
        // definition, and the byte is taken from bits 16 to 23 because the low bits of such a
        // generator repeat quickly.
        seed = seed * 1103515245u + 12345u;
        return (uint8_t)(seed >> 16);
    };
    for(int packet = 0; packet < 256; packet++) {
        // 256 ids times 8 lengths are 2048 packets; length 0 sends the id byte alone. The bot is
        // updated once per id, so it goes on taking what the server relays.
        for(size_t length : {0, 1, 2, 5, 11, 13, 24, 30}) {
            std::vector<uint8_t> bytes = {(uint8_t)packet};
            for(size_t i = 0; i < length; i++)
                bytes.push_back(random_byte());
            c.send_raw(bytes);
        }
        bot_update(bot);
    }
    PacketChatMessage marker;
    marker.player_id = (uint8_t)id;
    snprintf(marker.message, sizeof(marker.message), "still here");
    c.send(marker);
    // A relayed chat message shows that the server still runs and has not dropped the sender.
    CHECK(until_both(c, bot, [&] { return has_chat(bot_payloads(bot, PACKET_CHAT_MESSAGE), "still here"); }, 10));
    CHECK(practice_wait_record(*server, "malformed id=" + std::to_string(id) + " packet="));
    // The recorded length counts the bytes after the id, and 200 is an id the server does not
    // know.
    CHECK(practice_wait_record(*server, "unknown id=" + std::to_string(id) + " packet=200 length=0"));

    RawClient late;
    // A newcomer must still get the map and the game state after all the garbage.
    REQUIRE(late.connect(port));
    CHECK(late.until([&] { return late.count(PACKET_STATE_DATA) > 0; }, 10));
}

TEST_CASE("practice server: changing team or weapon kills with its own type and respawns with the new choice") {
    struct Case {
        bool team;
        uint8_t kill_type;
    };
    // The kill types are 5 for a change of team and 6 for a change of weapon.
    for(const Case& k : {Case{true, 5}, Case{false, 6}}) {
        CAPTURE(k.team);
        PracticeServerHandle server = start();
        RawClient c;
        int id = join(c, practice_port(*server), 0, 0, "Switcher");
        if(k.team) {
            PacketChangeTeam change;
            change.player_id = (uint8_t)id;
            change.team = 1;
            c.send(change);
        } else {
            PacketChangeWeapon change;
            change.player_id = (uint8_t)id;
            change.weapon = 2;
            c.send(change);
        }
        // The first create-player comes from the join, the second is the respawn. The kill belongs
        // before the respawn, so it is looked up without another wait.
        REQUIRE(c.until([&] { return c.count(PACKET_CREATE_PLAYER) == 2; }));
        PacketKillAction kill;
        auto payload = c.of(PACKET_KILL_ACTION).at(0);
        REQUIRE(read_PacketKillAction(payload.data(), payload.size(), kill));
        CHECK(kill.victim_id == id);
        // Killer and victim are the same: the change counts as the player's own doing.
        CHECK(kill.killer_id == id);
        CHECK(kill.kill_type == k.kill_type);
        PacketCreatePlayer again = last_create(c.of(PACKET_CREATE_PLAYER), id);
        // What was not changed has to survive the respawn: a new team keeps weapon 0, and a new
        // weapon keeps team 0.
        CHECK(again.team == (k.team ? 1 : 0));
        CHECK(again.weapon == (k.team ? 0 : 2));
        if(k.team)
            CHECK(again.position.x > 256); // the green side
    }
}

TEST_CASE("practice server: the enemy intel is picked up, dropped by a dying carrier, and captured at the own base") {
    struct Case {
        int capture_limit;
        bool winning;
    };
    for(const Case& k : {Case{1, true}, Case{3, false}}) {
        CAPTURE(k.capture_limit);
        PracticeConfig config = test_config();
        // With a limit of 1 the first capture wins the round, with 3 it does not. The rest of the
        // run is the same for both.
        config.capture_limit = k.capture_limit;
        PracticeServerHandle server = start(config);
        uint16_t port = practice_port(*server);
        PracticeBot bot;
        REQUIRE(bot_connect(bot, port));
        REQUIRE(bot_join(bot, 1, 0, "Guard"));
        RawClient c;
        int id = join(c, port, 0, 0, "Runner", &bot);
        PacketStateData st;
        auto payload = c.of(PACKET_STATE_DATA)[0];
        REQUIRE(read_PacketStateData(payload.data(), payload.size(), st));

        // Eye height above the spot, as a client reports its position.
        auto go = [&](WireVec3 spot) {
            PacketPositionData p;
            // The spots are at ground level and up is minus z, so the eye is at z - 2.25. One
            // packet puts the player there; the server accepts the jump without a walk in between.
            p.position = {spot.x, spot.y, spot.z - 2.25f};
            c.send(p);
        };
        go(st.ctf.team_2_intel.position);
        REQUIRE(until_both(c, bot, [&] { return !bot_payloads(bot, PACKET_INTEL_PICKUP).empty(); }));
        CHECK(bot_payloads(bot, PACKET_INTEL_PICKUP)[0][0] == id);

        go(st.ctf.team_1_base);
        REQUIRE(until_both(c, bot, [&] { return c.count(PACKET_INTEL_CAPTURE) > 0; }));
        PacketIntelCapture capture;
        auto cap = c.of(PACKET_INTEL_CAPTURE)[0];
        REQUIRE(read_PacketIntelCapture(cap.data(), cap.size(), capture));
        CHECK(capture.player_id == id);
        CHECK((capture.winning != 0) == k.winning);
        // The captured intel goes back where it started.
        REQUIRE(c.until([&] { return c.count(PACKET_MOVE_OBJECT) > 0; }));
        PacketMoveObject move;
        auto mv = c.of(PACKET_MOVE_OBJECT)[0];
        REQUIRE(read_PacketMoveObject(mv.data(), mv.size(), move));
        // Object 1 is the second team's intel, and it has to return to the place the state data
        // gave.
        CHECK(move.object_id == 1);
        CHECK(move.position.x == st.ctf.team_2_intel.position.x);
        CHECK(practice_wait_record(*server, "intel_capture id=" + std::to_string(id) + " team=0 score=1 winning=" +
                                                std::to_string(k.winning ? 1 : 0)));

        // A carrier who dies drops it where it fell.
        go(st.ctf.team_2_intel.position);
        // Waits for a second pickup, as the first is still in the list. Play goes on after the
        // capture, whether it won the round or not.
        REQUIRE(until_both(c, bot, [&] { return bot_payloads(bot, PACKET_INTEL_PICKUP).size() == 2; }));
        PacketOrientationData aim;
        // The server checks the aim of a shot, so the bot first turns from its own position to the
        // carrier's eye, 2.25 above the intel. It joined with weapon 0, whose hit on the head
        // kills.
        aim.orientation = toward(bot.position, {st.ctf.team_2_intel.position.x, st.ctf.team_2_intel.position.y,
                                                st.ctf.team_2_intel.position.z - 2.25f});
        bot_send(bot, aim);
        PacketHit hit;
        hit.player_id = (uint8_t)id;
        hit.hit_type = 1;
        bot_send(bot, hit);
        REQUIRE(until_both(c, bot, [&] { return c.count(PACKET_INTEL_DROP) > 0; }));
        PacketIntelDrop drop;
        auto dr = c.of(PACKET_INTEL_DROP)[0];
        REQUIRE(read_PacketIntelDrop(dr.data(), dr.size(), drop));
        CHECK(drop.player_id == id);
        CHECK(std::fabs(drop.position.x - st.ctf.team_2_intel.position.x) < 1);
    }
}

TEST_CASE("practice server: world updates carry the joined players' positions in the id-less form") {
    PracticeServerHandle server = start();
    uint16_t port = practice_port(*server);
    PracticeBot bot;
    REQUIRE(bot_connect(bot, port));
    REQUIRE(bot_join(bot, 1, 0, "Walker"));
    RawClient c;
    // Connecting is enough: the client never joins here and still receives the updates.
    REQUIRE(c.connect(port));
    // These values are exact in binary floating point, so the positions can be compared with ==
    // after the trip.
    WireVec3 spot = {400.5f, 260.25f, 40.0f};
    bot_move(bot, spot);
    PacketWorldUpdate update;
    auto moved = [&] {
        auto all = c.of(PACKET_WORLD_UPDATE);
        if(all.empty() || !read_PacketWorldUpdate(all.back().data(), all.back().size(), update))
            return false;
        // Without ids, a player's place in the list is its id, so the count must exceed the id
        // before the entry is read.
        return update.count > bot.player_id && update.players[bot.player_id].position.x == spot.x;
    };
    REQUIRE(until_both(c, bot, moved));
    CHECK_FALSE(update.with_ids);
    CHECK(update.players[bot.player_id].position.y == spot.y);
    CHECK(update.players[bot.player_id].position.z == spot.z);
}

TEST_CASE("practice server: the record file gets every line as it happens") {
    // An array and not a pointer to a literal, because mkstemp writes the chosen name over the
    // X's.
    char path[] = "/tmp/gm-practice-record-XXXXXX";
    int fd = mkstemp(path);
    REQUIRE(fd >= 0);
    close(fd);
    PracticeConfig config = test_config();
    config.record_path = path;
    {
        PracticeServerHandle server = start(config);
        RawClient c;
        join(c, practice_port(*server), 0, 0, "Writer");
        REQUIRE(c.disconnect());
        // After this line no client is left to cause another, so the record and the file can be
        // compared whole.
        REQUIRE(practice_wait_record(*server, "disconnect id=0 data=0"));
        // Read while the server still runs: nothing waits in a buffer.
        auto file = file_try_load(path);
        REQUIRE(file);
        std::string text = file->text();
        std::string expected;
        for(const std::string& line : practice_record(*server))
            expected += line + "\n";
        CHECK(text == expected);
        CHECK(text.find("connect id=0 version=3\n") != std::string::npos);
        CHECK(text.find("join id=0 team=0 weapon=0 name=Writer\n") != std::string::npos);
    }
    remove(path);
}

TEST_CASE("practice server: the tool prints its port, answers a ping and stops on SIGTERM") {
    std::string binary = std::string(GM_BIN_DIR) + "/glintmoor-practice-server";
    // Checked before the fork, so a missing program fails here and not as an empty pipe.
    REQUIRE(access(binary.c_str(), X_OK) == 0);
    int out[2];
    REQUIRE(pipe(out) == 0);
    pid_t pid = fork();
    REQUIRE(pid >= 0);
    if(pid == 0) {
        // In the child, standard output becomes the pipe. execl returns just on failure, and _exit
        // then leaves without running the test runner's exit handlers or flushing its buffers a
        // second time.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(binary.c_str(), binary.c_str(), "--port", "0", "--seed", "3", (char*)nullptr);
        _exit(127);
    }
    // The parent's copy of the write end must go, or fgets would wait forever for a child that
    // died without printing.
    close(out[1]);
    FILE* from = fdopen(out[0], "r");
    char line[128] = {};
    bool got = fgets(line, sizeof(line), from) != nullptr;
    unsigned port = 0;
    bool parsed = got && sscanf(line, "listening on 127.0.0.1:%u", &port) == 1;
    // CHECK and not REQUIRE: a failure here has to go on to the kill and waitpid below, or the
    // child would be left running.
    CHECK(parsed);
    if(parsed) {
        RawClient c;
        CHECK(c.connect((uint16_t)port));
        CHECK(c.until([&] { return c.count(PACKET_MAP_START) > 0; }));
    }
    kill(pid, SIGTERM);
    int status = 0;
    REQUIRE(waitpid(pid, &status, 0) == pid);
    fclose(from);
    // A handled SIGTERM ends in a normal exit with status 0; a process killed by the signal would
    // fail the first of these checks.
    CHECK(WIFEXITED(status));
    CHECK(WEXITSTATUS(status) == 0);
}

TEST_CASE("practice bot: script lines parse into steps, and mistakes name their line") {
    std::vector<BotStep> steps;
    std::string error;
    // Eight lines give six steps: the comment line and the empty one yield none, and a comment
    // after a step is cut off. Names and chat text may contain blanks.
    REQUIRE(bot_parse_script("# routine\njoin 1 2 Some Bot\n\nwait 0.5\nbuild 1 0 -1  # pillar\nline 0 0 0 3 0 0\n"
                             "chat hi there\nleave\n",
                             steps, error));
    REQUIRE(steps.size() == 6);
    CHECK(steps[0].kind == BOT_JOIN);
    CHECK(steps[0].args[0] == 1);
    CHECK(steps[0].args[1] == 2);
    CHECK(steps[0].text == "Some Bot");
    CHECK(steps[1].seconds == 0.5);
    CHECK(steps[2].args[2] == -1);
    CHECK(steps[3].args[3] == 3);
    CHECK(steps[4].text == "hi there");
    CHECK(steps[5].kind == BOT_LEAVE);
    REQUIRE(bot_parse_script(BOT_DEFAULT_SCRIPT, steps, error));

    struct Bad {
        const char* script;
        const char* error;
    };
    const Bad bad[] = {
        {"jump 1", "line 1: unknown step"},
        {"wait\n", "line 1: expected seconds"},
        {"wait -1", "line 1: expected seconds"},
        {"wait 1\nbuild 1 2", "line 2: expected a whole number"},
        {"build 1 2 3 4", "line 1: unexpected words at the end"},
        {"chat   ", "line 1: expected text"},
        {"join 2 0 X", "line 1: team must be 0, 1 or 255 and weapon 0, 1 or 2"},
        {"join 0 3 X", "line 1: team must be 0, 1 or 255 and weapon 0, 1 or 2"},
        {"color 0 256 0", "line 1: colour components run from 0 to 255"},
    };
    for(const Bad& b : bad) {
        CAPTURE(b.script);
        CHECK_FALSE(bot_parse_script(b.script, steps, error));
        CHECK(error == b.error);
    }
}

TEST_CASE("practice bot: a script joins, builds beside the bot, chats and leaves through the server") {
    PracticeServerHandle server = start();
    uint16_t port = practice_port(*server);
    RawClient c;
    REQUIRE(c.connect(port));
    REQUIRE(c.until([&] { return c.count(PACKET_STATE_DATA) > 0; }, 10));

    std::vector<BotStep> steps;
    std::string error;
    REQUIRE(bot_parse_script("join 1 0 Scripted\nbuild 1 0 0\nchat done building\nleave\n", steps, error));
    PracticeBot bot;
    REQUIRE(bot_connect(bot, port));
    bool finished = false;
    WireBlock cell;
    // The bot belongs to this thread until join(), while the main thread pumps the client.
    // `finished` is read after join(), which is what makes the thread's write visible.
    std::thread runner([&] {
        finished = bot_run_script(bot, steps);
        cell = bot_cell(bot);
    });
    // The result is kept and checked after runner.join(): a failing REQUIRE throws, and destroying
    // a thread not yet joined on the way out would end the whole program.
    bool left = c.until([&] { return c.count(PACKET_PLAYER_LEFT) > 0; }, 10);
    runner.join();
    REQUIRE(left);
    CHECK(finished);

    // The bot has id 1, because the watching client connected first and holds 0 without having
    // joined.
    PacketCreatePlayer spawned = last_create(c.of(PACKET_CREATE_PLAYER), 1);
    CHECK(std::string(spawned.name) == "Scripted");
    auto built = decode_all<PacketBlockAction>(c.of(PACKET_BLOCK_ACTION), read_PacketBlockAction);
    REQUIRE(built.size() == 1);
    // One block east of the cell the bot stands in: the air right above the ground.
    CHECK(built[0].block.x == (int)std::floor(spawned.position.x) + 1);
    CHECK(built[0].block.y == (int)std::floor(spawned.position.y));
    // The script gives offsets from the cell of the feet: "build 1 0 0" is x + 1 at the same y and
    // z, where z is that of the eye plus 2.25, rounded down.
    CHECK(built[0].block.z == (int)std::floor(spawned.position.z + 2.25f));
    CHECK(built[0].block.z == practice_ground_z(generated_map(), (int)spawned.position.x, (int)spawned.position.y) - 1);
    CHECK(has_chat(c.of(PACKET_CHAT_MESSAGE), "done building"));
    CHECK(practice_wait_record(*server, "disconnect id=1 data=0"));
}

TEST_CASE("practice server: the client's own connection takes version 3, or falls back to 4 when 3 is refused") {
    struct Case {
        int protocol;
        const char* first_record;
        const char* connected_record;
    };
    const Case cases[] = {
        {0, "connect id=0 version=3", "connect id=0 version=3"},
        {4, "refuse version=3 reason=3", "connect id=0 version=4"},
    };
    for(const Case& k : cases) {
        CAPTURE(k.protocol);
        PracticeConfig config = test_config();
        config.protocol = k.protocol;
        PracticeServerHandle server = start(config);
        network_init();
        std::string address = "qbl://127.0.0.1:" + std::to_string(practice_port(*server));
        // One call includes the fallback. With the first row it connects straight away; with the
        // second the record has to begin with the refusal.
        REQUIRE(network_connect(address.c_str()));
        CHECK(practice_record(*server).at(0) == k.first_record);
        CHECK(practice_wait_record(*server, k.connected_record));
        // The client answered the optional exchanges that follow the game state.
        CHECK(practice_wait_record(*server, "handshake id=0 ok=1"));
        CHECK(practice_wait_record(*server, "version id=0 client=G " GLINTMOOR_VERSION " text=Glintmoor"));
        CHECK(practice_wait_record(*server, "ext_info id=0 count=4 0x00:1 0xC0:1 0xC1:1 0xC2:1"));
        network_disconnect();
        CHECK(practice_wait_record(*server, "disconnect id=0 data=0"));
    }
}

TEST_CASE("practice rules: printable text, orientations, tools for block actions and hits") {
    // Bytes of 0x80 and above, as in the UTF-8 letter here, pass; control characters, the line
    // break and 0x7F among them, do not. Empty text passes too.
    CHECK(practice_text_printable("hello /help \xc3\xa9"));
    CHECK(practice_text_printable(""));
    CHECK_FALSE(practice_text_printable("bell\x07"));
    CHECK_FALSE(practice_text_printable("line\nbreak"));
    CHECK_FALSE(practice_text_printable("del\x7f"));

    struct Orientation {
        WireVec3 o;
        bool ok;
    };
    const float n = 1 / std::sqrt(3.0f);
    // The length has to be 1 within a narrow margin, or exactly 0: {0.6, 0.8, 0.05} has length
    // 1.00125 and is turned down. The zero vector passes as an orientation, though the next case
    // shows that no hit can be made with it.
    for(const Orientation& k : {Orientation{{1, 0, 0}, true}, Orientation{{n, n, n}, true}, Orientation{{0, 0, 0}, true},
                                Orientation{{0.6f, 0.8f, 0.05f}, false}, Orientation{{2, 0, 0}, false},
                                Orientation{{NAN, 0, 0}, false}, Orientation{{0, INFINITY, 0}, false}}) {
        CAPTURE(k.o.x);
        CAPTURE(k.o.y);
        CHECK(practice_orientation_ok(k.o) == k.ok);
    }

    // action: build, one block, a column of three; tools: spade, block, gun, grenade.
    const bool block_fits[3][4] = {{false, true, false, false}, {true, false, true, false}, {true, false, false, false}};
    // Rows are actions and columns tools: building needs the block tool, digging one block takes
    // the spade or the gun, and a column of three the spade alone.
    for(uint8_t action = 0; action < 3; action++)
        for(uint8_t tool = 0; tool < 4; tool++) {
            CAPTURE(action);
            CAPTURE(tool);
            CHECK(practice_tool_fits_block_action(action, tool) == block_fits[action][tool]);
        }
    CHECK_FALSE(practice_tool_fits_block_action(3, 0));
    for(uint8_t type = 0; type < 4; type++) {
        // Types 0 to 3 are shots and need the gun, 4 belongs to the spade, and 5 is no hit type.
        CHECK(practice_tool_fits_hit(type, 2));
        CHECK_FALSE(practice_tool_fits_hit(type, 0));
    }
    CHECK(practice_tool_fits_hit(4, 0));
    CHECK_FALSE(practice_tool_fits_hit(4, 2));
    CHECK_FALSE(practice_tool_fits_hit(5, 2));
}

TEST_CASE("practice rules: a hit must be reachable from the shooter's position along its aim") {
    struct Case {
        const char* name;
        WireVec3 victim;
        WireVec3 aim;
        uint8_t type;
        bool plausible;
    };
    const WireVec3 shooter = {100, 100, 30};
    // Four blocks to the side at 20 ahead, about 11 degrees off the aim, still passes; 20 to the
    // side, 45 degrees, does not. The rows put the limit of reach between 125 and 140 blocks for a
    // gun and between 3 and 30 for the spade.
    const Case cases[] = {
        {"straight ahead", {120, 100, 30}, {1, 0, 0}, 0, true},
        {"legs below a level aim", {120, 100, 28}, {1, 0, 0}, 3, true},
        {"a little off the line", {120, 104, 30}, {1, 0, 0}, 0, true},
        {"far off the line", {120, 120, 30}, {1, 0, 0}, 0, false},
        {"behind", {80, 100, 30}, {1, 0, 0}, 0, false},
        {"close behind", {97, 100, 30}, {1, 0, 0}, 0, false},
        {"beyond a gun's reach", {100 + 140, 100, 30}, {1, 0, 0}, 0, false},
        {"far but in line", {100 + 125, 100, 30}, {1, 0, 0}, 1, true},
        {"spade at arm's length", {103, 100, 30}, {1, 0, 0}, 4, true},
        {"spade across the field", {130, 100, 30}, {1, 0, 0}, 4, false},
        {"aim too long", {120, 100, 30}, {2, 0, 0}, 0, false},
        {"no aim", {120, 100, 30}, {0, 0, 0}, 0, false},
    };
    for(const Case& k : cases) {
        CAPTURE(k.name);
        // The aim comes before the victim here, the reverse of the rows. Both are WireVec3, so a
        // swap would still compile.
        CHECK(practice_hit_plausible(shooter, k.aim, k.victim, k.type) == k.plausible);
    }
}

TEST_CASE("practice server: what a strict server rejects is recorded as refused and goes no further") {
    struct Case {
        const char* name;
        std::function<void(RawClient&, int id, PracticeBot&)> send;
        const char* line; // the start of the refused line, after "<kind> id=N"
    };
    WireBlock cell = air_above_ground(100, 300);
    // Each entry sends what breaks a rule; the run below adds the marker and the checks that are
    // the same for all. The block lambdas hold `cell` by reference, so it has to outlive the
    // table.
    const Case cases[] = {
        {"another player's id", [](RawClient& c, int, PracticeBot& bot) {
             PacketSetColor color;
             color.player_id = (uint8_t)bot.player_id;
             color.color = {1, 2, 3};
             c.send(color);
         }, "claimed"},
        {"a block built with the gun in hand", [&](RawClient& c, int id, PracticeBot&) {
             // join() leaves the gun in hand, and building needs the block tool.
             PacketBlockAction a;
             a.player_id = (uint8_t)id;
             a.action = 0;
             a.block = cell;
             c.send(a);
         }, "block_action"},
        {"a dig with the block tool", [&](RawClient& c, int id, PracticeBot&) {
             hold(c, id, 1);
             PacketBlockAction a;
             a.player_id = (uint8_t)id;
             a.action = 2;
             // The cell below is ground, so there is something to dig and it is the tool that is
             // wrong.
             a.block = {cell.x, cell.y, cell.z + 1};
             c.send(a);
         }, "block_action"},
        {"a line without the block tool", [&](RawClient& c, int id, PracticeBot&) {
             PacketBlockLine l;
             l.player_id = (uint8_t)id;
             l.start = cell;
             l.end = {cell.x, cell.y, cell.z - 2};
             c.send(l);
         }, "block_line"},
        {"a grenade without one in hand", [](RawClient& c, int id, PracticeBot& bot) {
             PacketGrenade g;
             g.player_id = (uint8_t)id;
             g.fuse = 1;
             g.position = bot.position;
             c.send(g);
         }, "grenade"},
        {"control characters in chat", [](RawClient& c, int id, PracticeBot&) {
             PacketChatMessage m;
             m.player_id = (uint8_t)id;
             snprintf(m.message, sizeof(m.message), "ring\x07");
             c.send(m);
         }, "chat"},
        {"a hit from across the map", [](RawClient& c, int, PracticeBot& bot) {
             // There is no stand_and_aim here: the shooter is still at its spawn on the other side
             // of the map.
             PacketHit hit;
             hit.player_id = (uint8_t)bot.player_id;
             hit.hit_type = 1;
             c.send(hit);
         }, "hit"},
        {"a hit looking away", [](RawClient& c, int, PracticeBot& bot) {
             // The distance of five blocks is fine; the aim points west, away from the bot.
             WireVec3 at = {bot.position.x - 5, bot.position.y, bot.position.z};
             stand_and_aim(c, at, {at.x - 10, at.y, at.z});
             PacketHit hit;
             hit.player_id = (uint8_t)bot.player_id;
             hit.hit_type = 0;
             c.send(hit);
         }, "hit"},
        {"a melee hit with the gun", [](RawClient& c, int, PracticeBot& bot) {
             // Close enough for a spade and aimed at the bot, so the gun in hand is the reason for
             // the refusal.
             stand_and_aim(c, {bot.position.x - 2, bot.position.y, bot.position.z}, bot.position);
             PacketHit hit;
             hit.player_id = (uint8_t)bot.player_id;
             hit.hit_type = 4;
             c.send(hit);
         }, "hit"},
        {"an orientation longer than 1", [](RawClient& c, int, PracticeBot&) {
             PacketOrientationData o;
             o.orientation = {3, 4, 0};
             c.send(o);
         }, "orientation"},
    };
    for(const Case& k : cases) {
        CAPTURE(k.name);
        PracticeServerHandle server = start();
        uint16_t port = practice_port(*server);
        PracticeBot bot;
        REQUIRE(bot_connect(bot, port));
        REQUIRE(bot_join(bot, 1, 0, "Witness"));
        RawClient c;
        int id = join(c, port, 0, 0, "Strict", &bot);
        std::vector<uint8_t> before = practice_map_vxl(*server);
        // Counted beforehand and compared later, so colours the bot received before the packet
        // under test do not matter.
        size_t colors = bot_payloads(bot, PACKET_SET_COLOR).size();
        k.send(c, id, bot);
        PacketChatMessage marker;
        marker.player_id = (uint8_t)id;
        snprintf(marker.message, sizeof(marker.message), "marker");
        c.send(marker);
        // The marker follows on the same reliable channel, so once the bot has it the rejected
        // packet has been handled too.
        REQUIRE(until_both(c, bot, [&] { return has_chat(bot_payloads(bot, PACKET_CHAT_MESSAGE), "marker"); }));
        // Nothing of it reached the other player or the map.
        CHECK(bot_payloads(bot, PACKET_SET_COLOR).size() == colors);
        CHECK(bot_payloads(bot, PACKET_BLOCK_ACTION).empty());
        CHECK(bot_payloads(bot, PACKET_BLOCK_LINE).empty());
        CHECK(bot_payloads(bot, PACKET_GRENADE).empty());
        CHECK(bot_payloads(bot, PACKET_SET_HP).empty());
        CHECK_FALSE(has_chat(bot_payloads(bot, PACKET_CHAT_MESSAGE), "ring?"));
        CHECK(bot.alive);
        CHECK(practice_map_vxl(*server) == before);
        std::string prefix = std::string(k.line) + " id=" + std::to_string(id) + " ";
        bool found = false;
        // Looks for a line that starts with the kind and the id and ends in " refused", which is 8
        // characters. The size test comes before the subtraction, which would wrap around for a
        // shorter line.
        for(const std::string& line : practice_record(*server))
            if(line.compare(0, prefix.size(), prefix) == 0 && line.size() > 8 &&
               line.compare(line.size() - 8, 8, " refused") == 0)
                found = true;
        CHECK(found);
    }
}

TEST_CASE("practice server: an honest client's play leaves no refused line") {
    PracticeServerHandle server = start();
    uint16_t port = practice_port(*server);
    PracticeBot bot;
    REQUIRE(bot_connect(bot, port));
    REQUIRE(bot_join(bot, 1, 0, "Target"));
    RawClient c;
    int id = join(c, port, 0, 0, "Honest", &bot);
    WireBlock cell = air_above_ground(100, 300);
    // The tool is switched before each kind of action: 1 to build and to draw the line, 0 to dig,
    // 2 to shoot. Leaving out a switch would bring a refused line.
    hold(c, id, 1);
    PacketBlockAction build;
    build.player_id = (uint8_t)id;
    build.block = cell;
    c.send(build);
    PacketBlockLine line;
    line.player_id = (uint8_t)id;
    line.start = {cell.x + 1, cell.y, cell.z};
    line.end = {cell.x + 4, cell.y, cell.z};
    c.send(line);
    hold(c, id, 0);
    build.action = 1;
    c.send(build);
    hold(c, id, 2);
    stand_and_aim(c, {bot.position.x - 5, bot.position.y, bot.position.z}, bot.position);
    PacketHit hit;
    hit.player_id = (uint8_t)bot.player_id;
    hit.hit_type = 0;
    c.send(hit);
    PacketChatMessage m;
    m.player_id = (uint8_t)id;
    snprintf(m.message, sizeof(m.message), "/time");
    c.send(m);
    // The chat goes last, so when it comes round the actions before it have been judged.
    REQUIRE(until_both(c, bot, [&] { return has_chat(bot_payloads(bot, PACKET_CHAT_MESSAGE), "/time"); }));
    CHECK(practice_wait_record(*server, "hit id=" + std::to_string(id) + " victim=" + std::to_string(bot.player_id) +
                                            " type=0"));
    for(const std::string& l : practice_record(*server)) {
        CAPTURE(l);
        CHECK(l.find("refused") == std::string::npos);
    }
}

TEST_CASE("practice bot: it shoots an enemy it can see, and it dies and comes back") {
    PracticeServerHandle server = start();
    uint16_t port = practice_port(*server);
    PracticeBot bot;
    REQUIRE(bot_connect(bot, port));
    REQUIRE(bot_join(bot, 1, 0, "Fighter"));
    RawClient c;
    int id = join(c, port, 0, 0, "Newcomer", &bot);
    // A spot beside the bot that it can see: on the ground a few blocks away.
    WireVec3 spot;
    bool found = false;
    // Tries 3 to 8 blocks to either side along x and takes the first spot in sight. The eye goes
    // 2.4 above the ground, which leaves the feet 0.15 clear of it, and sight is tested to a point
    // one block below that eye.
    for(int dx = 3; dx <= 8 && !found; dx++)
        for(int sign : {-1, 1}) {
            int x = (int)bot.position.x + sign * dx, y = (int)bot.position.y;
            WireVec3 at = {x + 0.5f, y + 0.5f, practice_ground_z(bot.map, x, y) - 2.4f};
            if(bot_line_of_sight(bot, bot.position, {at.x, at.y, at.z + 1})) {
                spot = at;
                found = true;
                break;
            }
        }
    REQUIRE(found);
    stand_and_aim(c, spot, bot.position);
    // The bot learns the newcomer's new place through the server, so it takes a while until it
    // sees it.
    REQUIRE(until_both(c, bot, [&] { return bot_visible_enemy(bot) == id; }));
    int shots = 0;
    auto hits = [&] {
        int n = 0;
        // Whole lines are compared, so a hit recorded with a verdict behind it, such as refused or
        // ignored, is not counted.
        for(const std::string& l : practice_record(*server))
            if(l == "hit id=" + std::to_string(bot.player_id) + " victim=" + std::to_string(id) + " type=0")
                n++;
        return n;
    };
    // One recorded hit is enough; the limit of 20 shots keeps the loop from running forever.
    while(hits() == 0 && shots < 20) {
        bot_shoot(bot, id);
        shots++;
    }
    CHECK(hits() >= 1);
    // The trigger was pulled and let go, so the others see the shot.
    auto triggers = decode_all<PacketWeaponInput>(c.of(PACKET_WEAPON_INPUT), read_PacketWeaponInput);
    c.until([&] { return c.count(PACKET_WEAPON_INPUT) >= 2; });
    triggers = decode_all<PacketWeaponInput>(c.of(PACKET_WEAPON_INPUT), read_PacketWeaponInput);
    REQUIRE(triggers.size() >= 2);
    CHECK(triggers[0].player_id == bot.player_id);
    CHECK(triggers[0].input == 1);

    // Shot back through the head: dead, then respawned.
    PacketHit hit;
    hit.player_id = (uint8_t)bot.player_id;
    hit.hit_type = 1;
    c.send(hit);
    // The death has to be seen first: waiting for `alive` straight away would pass while the kill
    // is still on its way.
    REQUIRE(until_both(c, bot, [&] { return !bot.alive; }));
    REQUIRE(until_both(c, bot, [&] { return bot.alive; }));
    for(const std::string& l : practice_record(*server)) {
        CAPTURE(l);
        CHECK(l.find("refused") == std::string::npos);
    }
}

TEST_CASE("practice bot: present puts it in the enemy's line of sight, a few blocks ahead") {
    PracticeServerHandle server = start();
    uint16_t port = practice_port(*server);
    PracticeBot bot;
    REQUIRE(bot_connect(bot, port));
    REQUIRE(bot_join(bot, 1, 0, "Target"));
    RawClient c;
    int id = join(c, port, 0, 0, "Aimer", &bot);
    REQUIRE(until_both(c, bot, [&] { return bot.others[id].present; }));
    // Never set here, so bot_present is left to run its full second.
    std::atomic<bool> stop{false};
    std::thread runner([&] { bot_present(bot, 1.0, &stop); });
    // The main thread pumps the client for a little longer than the bot's run and looks at the bot
    // again after join().
    c.until([] { return false; }, 1.2);
    runner.join();
    // The aimer faces +x from its spawn; the bot stands ahead of it on that line.
    PacketCreatePlayer me = last_create(c.of(PACKET_CREATE_PLAYER), id);
    // Positive means east of the aimer, the way it faces. The extra 0.01 in the upper limit is for
    // rounding.
    float ahead = bot.position.x - me.position.x;
    CHECK(ahead >= 3);
    CHECK(ahead <= 10.01f);
    CHECK(std::fabs(bot.position.y - me.position.y) < 0.01f);
    CHECK(std::fabs(bot.position.z - me.position.z) < 0.01f);
}

TEST_CASE("practice bot: fighting, it walks towards a far enemy") {
    PracticeServerHandle server = start();
    uint16_t port = practice_port(*server);
    PracticeBot bot;
    REQUIRE(bot_connect(bot, port));
    REQUIRE(bot_join(bot, 1, 0, "Hunter"));
    RawClient c;
    int id = join(c, port, 0, 0, "Far", &bot);
    REQUIRE(until_both(c, bot, [&] { return bot.others[id].present; }));
    // Copied before the thread starts. Both distances are measured to this point, as the enemy is
    // never told to move.
    WireVec3 target = bot.others[id].position;
    float before = std::hypot(bot.position.x - target.x, bot.position.y - target.y);
    REQUIRE(before > 100);
    std::thread runner([&] { bot_fight(bot, 2.0); });
    c.until([] { return false; }, 2.2);
    runner.join();
    float after = std::hypot(bot.position.x - target.x, bot.position.y - target.y);
    // The bot has to come more than four blocks nearer in its two seconds, measured level, without
    // the height.
    CHECK(after < before - 4);
    CHECK(bot.alive);
}
