#pragma once
// The game protocol's packets: one record per packet id, the layout of each described once
// (packet_fields), and the reading and writing of every record built on those descriptions. The
// client and the practice server read and write through the same ones.
//
// Records hold the wire layout as it is (wire axes, colours as blue, green, red); axes.h converts.
// Readers take the payload after the id byte. read_packet checks the layout only: it returns
// false when the payload is shorter than the layout; longer payloads are accepted and the excess
// is unread. The client's readers (read_PacketXxx) also refuse a value that later indexes a table
// (team, weapon, tool, kill type) when it is out of range (packet_valid).
#include "core/byte_cursor.h"
#include "glintmoor_version.h"
#include "world/axes.h"

#include <cstddef>
#include <cstdint>
#include <span>

enum PacketId : uint8_t {
    PACKET_POSITION_DATA = 0,
    PACKET_ORIENTATION_DATA = 1,
    PACKET_WORLD_UPDATE = 2,
    PACKET_INPUT_DATA = 3,
    PACKET_WEAPON_INPUT = 4,
    PACKET_SET_HP = 5, // PacketHit when sent
    PACKET_GRENADE = 6,
    PACKET_SET_TOOL = 7,
    PACKET_SET_COLOR = 8,
    PACKET_EXISTING_PLAYER = 9,
    PACKET_SHORT_PLAYER_DATA = 10,
    PACKET_MOVE_OBJECT = 11,
    PACKET_CREATE_PLAYER = 12,
    PACKET_BLOCK_ACTION = 13,
    PACKET_BLOCK_LINE = 14,
    PACKET_STATE_DATA = 15,
    PACKET_KILL_ACTION = 16,
    PACKET_CHAT_MESSAGE = 17,
    PACKET_MAP_START = 18,
    PACKET_MAP_CHUNK = 19,
    PACKET_PLAYER_LEFT = 20,
    PACKET_TERRITORY_CAPTURE = 21,
    PACKET_PROGRESS_BAR = 22,
    PACKET_INTEL_CAPTURE = 23,
    PACKET_INTEL_PICKUP = 24,
    PACKET_INTEL_DROP = 25,
    PACKET_RESTOCK = 26,
    PACKET_FOG_COLOR = 27,
    PACKET_WEAPON_RELOAD = 28,
    PACKET_CHANGE_TEAM = 29,
    PACKET_CHANGE_WEAPON = 30,
    PACKET_HANDSHAKE_INIT = 31, // PacketMapCached when sent
    PACKET_HANDSHAKE_RETURN = 32,
    PACKET_VERSION_GET = 33,
    PACKET_VERSION_SEND = 34,
    PACKET_EXT_INFO = 60,
    PACKET_PLAYER_PROPERTIES = 64,
};

// Team bytes: 255 is the spectator team (-1 as a signed byte).
constexpr uint8_t PACKET_TEAM_1 = 0;
constexpr uint8_t PACKET_TEAM_2 = 1;
constexpr uint8_t PACKET_TEAM_SPECTATOR = 255;
constexpr int PACKET_WEAPON_COUNT = 3; // rifle, SMG, shotgun
constexpr int PACKET_TOOL_COUNT = 4;   // spade, block, gun, grenade
constexpr int PACKET_KILL_TYPE_COUNT = 7;

constexpr int PACKET_MAX_PLAYERS = 256;
constexpr int PACKET_MAX_TERRITORIES = 16;
// Received names fit a player's 20-byte name field.
constexpr size_t PACKET_NAME_SIZE = 20;
// The join request carries at most this many characters of the configured name.
constexpr size_t PACKET_JOIN_NAME_MAX = 15;
constexpr size_t PACKET_TEAM_NAME_LENGTH = 10;
constexpr size_t PACKET_CHAT_SIZE = 256;
constexpr size_t PACKET_MAP_NAME_SIZE = 64;

[[nodiscard]] inline bool packet_team_valid(uint8_t team) {
    return team == PACKET_TEAM_1 || team == PACKET_TEAM_2 || team == PACKET_TEAM_SPECTATOR;
}

struct WireColor {
    uint8_t blue = 0, green = 0, red = 0;
};

struct PacketPositionData {
    static constexpr uint8_t ID = PACKET_POSITION_DATA;
    WireVec3 position;
};

struct PacketOrientationData {
    static constexpr uint8_t ID = PACKET_ORIENTATION_DATA;
    WireVec3 orientation;
};

struct PacketWorldUpdatePlayer {
    uint8_t player_id = 0;
    WireVec3 position;
    WireVec3 orientation;
};

struct PacketWorldUpdate {
    static constexpr uint8_t ID = PACKET_WORLD_UPDATE;
    bool with_ids = false; // the 25-byte form
    int count = 0;         // at most PACKET_MAX_PLAYERS; later records are dropped
    PacketWorldUpdatePlayer players[PACKET_MAX_PLAYERS];
};

struct PacketInputData {
    static constexpr uint8_t ID = PACKET_INPUT_DATA;
    uint8_t player_id = 0;
    uint8_t keys = 0; // forward, backward, left, right, jump, crouch, sneak, sprint from bit 0
};

struct PacketWeaponInput {
    static constexpr uint8_t ID = PACKET_WEAPON_INPUT;
    uint8_t player_id = 0;
    uint8_t input = 0; // bit 0 primary, bit 1 secondary
};

struct PacketSetHP {
    static constexpr uint8_t ID = PACKET_SET_HP;
    uint8_t hp = 0;
    uint8_t type = 0; // 1: hit by a weapon
    float source_x = 0, source_y = 0; // wire
};

struct PacketHit {
    static constexpr uint8_t ID = PACKET_SET_HP;
    uint8_t player_id = 0;
    uint8_t hit_type = 0; // torso, head, arms, legs, melee
};

struct PacketGrenade {
    static constexpr uint8_t ID = PACKET_GRENADE;
    uint8_t player_id = 0;
    float fuse = 0;
    WireVec3 position;
    WireVec3 velocity;
};

struct PacketSetTool {
    static constexpr uint8_t ID = PACKET_SET_TOOL;
    uint8_t player_id = 0;
    uint8_t tool = 0;
};

struct PacketSetColor {
    static constexpr uint8_t ID = PACKET_SET_COLOR;
    uint8_t player_id = 0;
    WireColor color;
};

struct PacketExistingPlayer {
    static constexpr uint8_t ID = PACKET_EXISTING_PLAYER;
    uint8_t player_id = 0;
    uint8_t team = 0;
    uint8_t weapon = 0;
    uint8_t tool = 0;
    uint32_t kills = 0;
    WireColor color;
    char name[PACKET_NAME_SIZE] = {};
};

struct PacketShortPlayerData {
    static constexpr uint8_t ID = PACKET_SHORT_PLAYER_DATA;
};

struct PacketMoveObject {
    static constexpr uint8_t ID = PACKET_MOVE_OBJECT;
    uint8_t object_id = 0;
    uint8_t team = 0; // territory owner; may be the neutral value
    WireVec3 position;
};

struct PacketCreatePlayer {
    static constexpr uint8_t ID = PACKET_CREATE_PLAYER;
    uint8_t player_id = 0;
    uint8_t weapon = 0;
    uint8_t team = 0;
    WireVec3 position;
    char name[PACKET_NAME_SIZE] = {};
};

struct PacketBlockAction {
    static constexpr uint8_t ID = PACKET_BLOCK_ACTION;
    uint8_t player_id = 0;
    uint8_t action = 0; // build, destroy, destroy column of three, grenade cube
    WireBlock block;
};

struct PacketBlockLine {
    static constexpr uint8_t ID = PACKET_BLOCK_LINE;
    uint8_t player_id = 0;
    WireBlock start;
    WireBlock end;
};

enum { GAMEMODE_CTF = 0, GAMEMODE_TC = 1 };

// One team's intel: the carrier while carried, else where it lies.
struct PacketIntel {
    uint8_t carrier = 0;
    WireVec3 position;
    bool operator==(const PacketIntel&) const = default;
};

struct PacketCtfState {
    uint8_t team_1_score = 0, team_2_score = 0;
    uint8_t capture_limit = 0;
    uint8_t intel_flags = 0; // bit 0: first team's intel carried, bit 1: second team's
    PacketIntel team_1_intel, team_2_intel;
    WireVec3 team_1_base, team_2_base;
    bool operator==(const PacketCtfState&) const = default;
};

struct PacketTerritory {
    WireVec3 position;
    uint8_t team = 0;
    bool operator==(const PacketTerritory&) const = default;
};

struct PacketTcState {
    uint8_t territory_count = 0; // at most PACKET_MAX_TERRITORIES
    PacketTerritory territories[PACKET_MAX_TERRITORIES];
    bool operator==(const PacketTcState&) const = default;
};

struct PacketStateData {
    static constexpr uint8_t ID = PACKET_STATE_DATA;
    uint8_t player_id = 0;
    WireColor fog_color, team_1_color, team_2_color;
    char team_1_name[PACKET_TEAM_NAME_LENGTH + 1] = {};
    char team_2_name[PACKET_TEAM_NAME_LENGTH + 1] = {};
    uint8_t gamemode = 0; // other values than CTF and TC carry no objective data
    PacketCtfState ctf;
    PacketTcState tc;
};

struct PacketKillAction {
    static constexpr uint8_t ID = PACKET_KILL_ACTION;
    uint8_t victim_id = 0;
    uint8_t killer_id = 0;
    uint8_t kill_type = 0; // below PACKET_KILL_TYPE_COUNT
    uint8_t respawn_time = 0;
};

struct PacketChatMessage {
    static constexpr uint8_t ID = PACKET_CHAT_MESSAGE;
    uint8_t player_id = 0; // 255: the server
    uint8_t chat_type = 0; // all, team, system, then the centred-message types
    char message[PACKET_CHAT_SIZE] = {};
};

struct PacketMapStart {
    static constexpr uint8_t ID = PACKET_MAP_START;
    uint32_t map_size = 0;
    bool has_crc = false; // newer servers add the CRC and the name
    uint32_t crc32 = 0;
    char map_name[PACKET_MAP_NAME_SIZE] = {};
};

// Views into the received payload: valid only while its handler runs.
struct PacketMapChunk {
    static constexpr uint8_t ID = PACKET_MAP_CHUNK;
    std::span<const uint8_t> data;
};

struct PacketPlayerLeft {
    static constexpr uint8_t ID = PACKET_PLAYER_LEFT;
    uint8_t player_id = 0;
};

struct PacketTerritoryCapture {
    static constexpr uint8_t ID = PACKET_TERRITORY_CAPTURE;
    uint8_t territory = 0;
    uint8_t winning = 0;
    uint8_t team = 0;
};

struct PacketProgressBar {
    static constexpr uint8_t ID = PACKET_PROGRESS_BAR;
    uint8_t territory = 0;
    uint8_t team = 0;
    int8_t rate = 0;
    float progress = 0;
};

struct PacketIntelCapture {
    static constexpr uint8_t ID = PACKET_INTEL_CAPTURE;
    uint8_t player_id = 0;
    uint8_t winning = 0;
};

struct PacketIntelPickup {
    static constexpr uint8_t ID = PACKET_INTEL_PICKUP;
    uint8_t player_id = 0;
};

struct PacketIntelDrop {
    static constexpr uint8_t ID = PACKET_INTEL_DROP;
    uint8_t player_id = 0;
    WireVec3 position;
};

struct PacketRestock {
    static constexpr uint8_t ID = PACKET_RESTOCK;
};

struct PacketFogColor {
    static constexpr uint8_t ID = PACKET_FOG_COLOR;
    WireColor color;
};

struct PacketWeaponReload {
    static constexpr uint8_t ID = PACKET_WEAPON_RELOAD;
    uint8_t player_id = 0;
    uint8_t ammo = 0;
    uint8_t reserve = 0;
};

struct PacketChangeTeam {
    static constexpr uint8_t ID = PACKET_CHANGE_TEAM;
    uint8_t player_id = 0;
    uint8_t team = 0;
};

struct PacketChangeWeapon {
    static constexpr uint8_t ID = PACKET_CHANGE_WEAPON;
    uint8_t player_id = 0;
    uint8_t weapon = 0;
};

struct PacketHandshakeInit {
    static constexpr uint8_t ID = PACKET_HANDSHAKE_INIT;
    std::span<const uint8_t> challenge;
};

struct PacketMapCached {
    static constexpr uint8_t ID = PACKET_HANDSHAKE_INIT;
    uint8_t cached = 0;
};

// The echo of a handshake: the received payload byte for byte.
struct PacketHandshakeReturn {
    static constexpr uint8_t ID = PACKET_HANDSHAKE_RETURN;
    std::span<const uint8_t> challenge;
};

struct PacketVersionGet {
    static constexpr uint8_t ID = PACKET_VERSION_GET;
};

struct PacketVersionSend {
    static constexpr uint8_t ID = PACKET_VERSION_SEND;
    uint8_t client = 'G';
    uint8_t major = GLINTMOOR_VERSION_MAJOR, minor = GLINTMOOR_VERSION_MINOR, revision = GLINTMOOR_VERSION_PATCH;
    char text[64] = {}; // sent without a terminator
};

struct PacketExtEntry {
    uint8_t id = 0;
    uint8_t version = 0;
};

struct PacketExtInfo {
    static constexpr uint8_t ID = PACKET_EXT_INFO;
    uint8_t count = 0;
    PacketExtEntry entries[255];
};

struct PacketPlayerProperties {
    static constexpr uint8_t ID = PACKET_PLAYER_PROPERTIES;
    uint8_t sub_type = 0; // only 0 is read
    uint8_t player_id = 0;
    uint8_t hp = 0, blocks = 0, grenades = 0;
    uint8_t ammo = 0, reserve = 0;
    uint32_t score = 0;
};

// --- The layouts: each record's fields, described once
//
// packet_fields(v, record) names a record's fields in wire order; a visitor V reads them from a
// ByteCursor (PacketReader) or appends them to a ByteWriter (PacketWriter), so the reader and the
// writer of a layout cannot disagree. v(a, b, ...) visits fixed-size fields by their types
// (uint8_t, int8_t, uint32_t, int32_t, float, or a record such as WireVec3). For the shapes that
// vary a visitor has:
//   text(buf[, write_max])   zero-terminated text, or up to the end of the payload when read;
//                            read into buf (cut to its size), written cut to write_max characters
//   fixed_text(buf, field)   a field of `field` bytes, zero-padded, not necessarily terminated
//   rest(span)               the rest of the payload as it is (a view into it when read)
//   rest_text(buf)           the rest of the payload as unterminated text
//   pad(n)                   n bytes whose value is not read (written as zeros)
//   optional(present)        whether optional trailing fields follow: when read, whether any
//                            bytes are left; when written, `present`
//   limit(n, max)            a count held to max when read (written as it stands)
//   implied(field, value)    a field not on the wire that reading sets to value
//   records_by_length(long_form, count, max, short_size, long_size)
//                            records filling the payload, all of short_size or all of
//                            long_size bytes (the short form wins when both fit); reading
//                            fails when neither fits and counts at most max of them
// Reading never runs past the payload: the first field that does not fit fails the read.

// Records whose fields all have a fixed size and go on the wire in the order given.
#define PACKET_LAYOUT(Record, ...)                                                                                     \
    template <class V>                                                                                                 \
    void packet_fields([[maybe_unused]] V& v, [[maybe_unused]] Record& p) {                                            \
        v(__VA_ARGS__);                                                                                                \
    }
PACKET_LAYOUT(WireVec3, p.x, p.y, p.z)
PACKET_LAYOUT(WireBlock, p.x, p.y, p.z)
PACKET_LAYOUT(WireColor, p.blue, p.green, p.red)
PACKET_LAYOUT(PacketPositionData, p.position)
PACKET_LAYOUT(PacketOrientationData, p.orientation)
PACKET_LAYOUT(PacketInputData, p.player_id, p.keys)
PACKET_LAYOUT(PacketWeaponInput, p.player_id, p.input)
PACKET_LAYOUT(PacketSetHP, p.hp, p.type, p.source_x, p.source_y)
PACKET_LAYOUT(PacketHit, p.player_id, p.hit_type)
PACKET_LAYOUT(PacketGrenade, p.player_id, p.fuse, p.position, p.velocity)
PACKET_LAYOUT(PacketSetTool, p.player_id, p.tool)
PACKET_LAYOUT(PacketSetColor, p.player_id, p.color)
PACKET_LAYOUT(PacketShortPlayerData)
PACKET_LAYOUT(PacketMoveObject, p.object_id, p.team, p.position)
PACKET_LAYOUT(PacketBlockAction, p.player_id, p.action, p.block)
PACKET_LAYOUT(PacketBlockLine, p.player_id, p.start, p.end)
PACKET_LAYOUT(PacketKillAction, p.victim_id, p.killer_id, p.kill_type, p.respawn_time)
PACKET_LAYOUT(PacketPlayerLeft, p.player_id)
PACKET_LAYOUT(PacketTerritoryCapture, p.territory, p.winning, p.team)
PACKET_LAYOUT(PacketProgressBar, p.territory, p.team, p.rate, p.progress)
PACKET_LAYOUT(PacketIntelCapture, p.player_id, p.winning)
PACKET_LAYOUT(PacketIntelPickup, p.player_id)
PACKET_LAYOUT(PacketIntelDrop, p.player_id, p.position)
PACKET_LAYOUT(PacketRestock)
PACKET_LAYOUT(PacketWeaponReload, p.player_id, p.ammo, p.reserve)
PACKET_LAYOUT(PacketChangeTeam, p.player_id, p.team)
PACKET_LAYOUT(PacketChangeWeapon, p.player_id, p.weapon)
PACKET_LAYOUT(PacketMapCached, p.cached)
PACKET_LAYOUT(PacketVersionGet)
PACKET_LAYOUT(PacketPlayerProperties, p.sub_type, p.player_id, p.hp, p.blocks, p.grenades, p.ammo, p.reserve, p.score)
PACKET_LAYOUT(PacketTerritory, p.position, p.team)
#undef PACKET_LAYOUT

// The records with a part that varies.
template <class V>
void packet_fields(V& v, PacketWorldUpdate& p) {
    // There are only 256 player slots; records after them have no one to belong to.
    v.records_by_length(p.with_ids, p.count, PACKET_MAX_PLAYERS, 24, 25);
    for(int i = 0; i < p.count && i < PACKET_MAX_PLAYERS; i++) {
        PacketWorldUpdatePlayer& r = p.players[i];
        if(p.with_ids)
            v(r.player_id);
        else
            v.implied(r.player_id, (uint8_t)i);
        v(r.position, r.orientation);
    }
}
template <class V>
void packet_fields(V& v, PacketExistingPlayer& p) {
    v(p.player_id, p.team, p.weapon, p.tool, p.kills, p.color);
    v.text(p.name, PACKET_JOIN_NAME_MAX); // the join request carries the configured name, cut
}
template <class V>
void packet_fields(V& v, PacketCreatePlayer& p) {
    v(p.player_id, p.weapon, p.team, p.position);
    v.text(p.name);
}
template <class V>
void packet_fields(V& v, PacketCtfState& p) {
    v(p.team_1_score, p.team_2_score, p.capture_limit, p.intel_flags);
    PacketIntel* intels[2] = {&p.team_1_intel, &p.team_2_intel};
    for(int i = 0; i < 2; i++) {
        // A carried intel names its carrier in a field as wide as a position.
        if(p.intel_flags & (1 << i)) {
            v(intels[i]->carrier);
            v.pad(11);
        } else {
            v(intels[i]->position);
        }
    }
    v(p.team_1_base, p.team_2_base);
}
template <class V>
void packet_fields(V& v, PacketTcState& p) {
    v(p.territory_count);
    // The slots are fixed; a larger count would name territories that do not exist.
    v.limit(p.territory_count, (uint8_t)PACKET_MAX_TERRITORIES);
    for(PacketTerritory& t : p.territories)
        v(t);
}
template <class V>
void packet_fields(V& v, PacketStateData& p) {
    v(p.player_id, p.fog_color, p.team_1_color, p.team_2_color);
    v.fixed_text(p.team_1_name, PACKET_TEAM_NAME_LENGTH);
    v.fixed_text(p.team_2_name, PACKET_TEAM_NAME_LENGTH);
    v(p.gamemode);
    if(p.gamemode == GAMEMODE_CTF)
        v(p.ctf);
    else if(p.gamemode == GAMEMODE_TC)
        v(p.tc);
}
template <class V>
void packet_fields(V& v, PacketChatMessage& p) {
    v(p.player_id, p.chat_type);
    v.text(p.message);
}
template <class V>
void packet_fields(V& v, PacketMapStart& p) {
    v(p.map_size);
    if(v.optional(p.has_crc)) {
        v(p.crc32);
        v.text(p.map_name);
    }
}
template <class V>
void packet_fields(V& v, PacketMapChunk& p) {
    v.rest(p.data);
}
template <class V>
void packet_fields(V& v, PacketFogColor& p) {
    v.pad(1);
    v(p.color);
}
template <class V>
void packet_fields(V& v, PacketHandshakeInit& p) {
    v.rest(p.challenge);
}
template <class V>
void packet_fields(V& v, PacketHandshakeReturn& p) {
    v.rest(p.challenge);
}
template <class V>
void packet_fields(V& v, PacketVersionSend& p) {
    v(p.client, p.major, p.minor, p.revision);
    v.rest_text(p.text);
}
template <class V>
void packet_fields(V& v, PacketExtInfo& p) {
    v(p.count);
    for(int i = 0; i < p.count; i++)
        v(p.entries[i].id, p.entries[i].version);
}

// --- The two visitors: reading and writing

// What both visitors share: v(a, b, ...) visits fields in turn, by their types (u8 for uint8_t,
// f32 for float, packet_fields for a record such as WireVec3).
template <class V>
struct PacketFieldList {
    template <class... F>
    void operator()(F&... fields) {
        (field(fields), ...);
    }

private:
    V& self() { return static_cast<V&>(*this); }
    void field(uint8_t& x) { self().u8(x); }
    void field(int8_t& x) { self().i8(x); }
    void field(uint32_t& x) { self().u32(x); }
    void field(int32_t& x) { self().i32(x); }
    void field(float& x) { self().f32(x); }
    template <class R>
    void field(R& record) {
        packet_fields(self(), record);
    }
};

struct PacketReader : PacketFieldList<PacketReader> {
    ByteCursor c;

    PacketReader(const uint8_t* data, size_t length) : c(data, length) {}
    [[nodiscard]] bool ok() const { return c.ok(); }

    void u8(uint8_t& x) { x = c.u8(); }
    void i8(int8_t& x) { x = c.i8(); }
    void u32(uint32_t& x) { x = c.u32(); }
    void i32(int32_t& x) { x = c.i32(); }
    void f32(float& x) { x = c.f32(); }
    template <size_t N>
    void text(char (&buf)[N], size_t = N - 1) {
        c.text(buf, N);
    }
    template <size_t N>
    void fixed_text(char (&buf)[N], size_t field) {
        static_assert(N > 0);
        if(field >= N) // a caller's mistake; the cursor fails rather than overrun
            c.failed = true;
        else
            c.fixed_text(buf, field);
    }
    void rest(std::span<const uint8_t>& out) {
        size_t n = c.remaining();
        const uint8_t* p = c.take(n);
        out = std::span<const uint8_t>(p, p ? n : 0);
    }
    template <size_t N>
    void rest_text(char (&buf)[N]) {
        size_t n = c.remaining() < N - 1 ? c.remaining() : N - 1;
        if(!c.bytes(buf, n))
            n = 0;
        buf[n] = 0;
    }
    void pad(size_t n) { c.skip(n); }
    bool optional(bool& present) { return present = c.remaining() > 0; }
    void limit(uint8_t& n, uint8_t max) {
        if(n > max)
            n = max;
    }
    void implied(uint8_t& field, uint8_t value) { field = value; }
    void records_by_length(bool& long_form, int& count, int max, size_t short_size, size_t long_size) {
        size_t length = c.remaining();
        size_t record;
        if(length > 0 && length % short_size == 0)
            record = short_size;
        else if(length > 0 && length % long_size == 0)
            record = long_size;
        else {
            c.failed = true;
            return;
        }
        long_form = record == long_size;
        size_t records = length / record;
        count = records > (size_t)max ? max : (int)records;
    }
};

struct PacketWriter : PacketFieldList<PacketWriter> {
    ByteWriter& w;

    explicit PacketWriter(ByteWriter& out) : w(out) {}

    void u8(const uint8_t& x) { w.u8(x); }
    void i8(const int8_t& x) { w.i8(x); }
    void u32(const uint32_t& x) { w.u32(x); }
    void i32(const int32_t& x) { w.i32(x); }
    void f32(const float& x) { w.f32(x); }
    template <size_t N>
    void text(const char (&buf)[N], size_t write_max = N - 1) {
        w.text_z(buf, write_max);
    }
    template <size_t N>
    void fixed_text(const char (&buf)[N], size_t field) {
        size_t n = strnlen(buf, field < N ? field : N);
        w.raw(buf, n);
        for(size_t i = n; i < field; i++)
            w.u8(0);
    }
    // Out of line (packets.cpp): GCC 12 takes an inlined copy of a few bytes behind freshly
    // pushed ones for an overflow.
    void rest(std::span<const uint8_t> bytes);
    template <size_t N>
    void rest_text(const char (&buf)[N]) {
        rest(std::span<const uint8_t>((const uint8_t*)buf, strnlen(buf, N)));
    }
    void pad(size_t n) {
        for(size_t i = 0; i < n; i++)
            w.u8(0);
    }
    bool optional(bool present) { return present; }
    void limit(uint8_t, uint8_t) {}
    void implied(uint8_t, uint8_t) {}
    void records_by_length(bool, int, int, size_t, size_t) {}
};

// Decodes the payload after the id byte into `out` by its layout alone; false when the payload is
// shorter than the layout (`out` then holds nothing to use). Longer payloads are accepted; the
// excess is unread. What the values may be is the receiver's business (packet_valid).
template <class P>
[[nodiscard]] bool read_packet(const uint8_t* data, size_t length, P& out) {
    out = P{};
    PacketReader r(data, length);
    packet_fields(r, out);
    return r.ok();
}

// Appends the payload, without the id byte (P::ID).
template <class P>
void write_packet(ByteWriter& w, const P& p) {
    PacketWriter writer{w};
    // The writer only reads the fields it is handed.
    packet_fields(writer, const_cast<P&>(p));
}

// --- The client's checks of decoded values: a value that later indexes a table (team, weapon,
// tool, kill type) must be in range. Records without a check are always valid.
template <class P>
[[nodiscard]] constexpr bool packet_valid(const P&) {
    return true;
}
[[nodiscard]] bool packet_valid(const PacketSetTool& p);
[[nodiscard]] bool packet_valid(const PacketExistingPlayer& p);
[[nodiscard]] bool packet_valid(const PacketCreatePlayer& p);
[[nodiscard]] bool packet_valid(const PacketKillAction& p);
[[nodiscard]] bool packet_valid(const PacketChangeWeapon& p);
[[nodiscard]] bool packet_valid(const PacketPlayerProperties& p); // only sub-type 0 is read

// The client's reading: the layout, then the checks.
template <class P>
[[nodiscard]] bool read_valid_packet(const uint8_t* data, size_t length, P& out) {
    return read_packet(data, length, out) && packet_valid(out);
}

// Readers of everything the server sends, by the record's name (read_PacketXxx): the layout and
// the client's checks.
// clang-format off
#define PACKET_RECEIVED(X)                                                                                            \
    X(PositionData) X(OrientationData) X(WorldUpdate) X(InputData) X(WeaponInput) X(SetHP) X(Grenade) X(SetTool)   \
    X(SetColor) X(ExistingPlayer) X(ShortPlayerData) X(MoveObject) X(CreatePlayer) X(BlockAction) X(BlockLine)     \
    X(StateData) X(KillAction) X(ChatMessage) X(MapStart) X(MapChunk) X(PlayerLeft) X(TerritoryCapture)            \
    X(ProgressBar) X(IntelCapture) X(IntelPickup) X(IntelDrop) X(Restock) X(FogColor) X(WeaponReload)             \
    X(ChangeWeapon) X(HandshakeInit) X(VersionGet) X(ExtInfo) X(PlayerProperties)
#define PACKET_READER(name)                                                                                           \
    [[nodiscard]] inline bool read_Packet##name(const uint8_t* data, size_t length, Packet##name& out) {            \
        return read_valid_packet(data, length, out);                                                                  \
    }
// clang-format on
PACKET_RECEIVED(PACKET_READER)
#undef PACKET_READER

// The client's fixed answers.
PacketVersionSend packet_version_answer();
PacketExtInfo packet_ext_info_answer();

// Name of a packet id for log lines; "unknown" for ids without a record.
const char* packet_name(int id);
