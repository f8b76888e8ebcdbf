#pragma once
// The game protocol's packets: one record per packet id, a reader for every packet the client
// receives and a writer for every packet it sends.
//
// Records hold the wire layout as it is (wire axes, colours as blue, green, red); axes.h converts.
// Readers take the payload after the id byte. A reader returns false, leaving nothing half-used,
// when the payload is shorter than the layout or a value that later indexes a table (team,
// weapon, tool, kill type) is out of range. Longer payloads are accepted; the excess is unread.
#include "core/byte_cursor.h"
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
};

struct PacketCtfState {
    uint8_t team_1_score = 0, team_2_score = 0;
    uint8_t capture_limit = 0;
    uint8_t intel_flags = 0; // bit 0: first team's intel carried, bit 1: second team's
    PacketIntel team_1_intel, team_2_intel;
    WireVec3 team_1_base, team_2_base;
};

struct PacketTerritory {
    WireVec3 position;
    uint8_t team = 0;
};

struct PacketTcState {
    uint8_t territory_count = 0; // at most PACKET_MAX_TERRITORIES
    PacketTerritory territories[PACKET_MAX_TERRITORIES];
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
    uint8_t major = 0, minor = 1, revision = 5;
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

// Readers of everything the server sends.
// Fields shared by many layouts (wire axes, colours as blue, green, red).
WireVec3 packet_read_vec(ByteCursor& c);
WireBlock packet_read_block(ByteCursor& c);
WireColor packet_read_color(ByteCursor& c);
void packet_write_vec(ByteWriter& w, WireVec3 v);
void packet_write_block(ByteWriter& w, WireBlock b);
void packet_write_color(ByteWriter& w, WireColor c);

[[nodiscard]] bool read_PacketPositionData(const uint8_t* data, size_t length, PacketPositionData& out);
[[nodiscard]] bool read_PacketOrientationData(const uint8_t* data, size_t length, PacketOrientationData& out);
[[nodiscard]] bool read_PacketWorldUpdate(const uint8_t* data, size_t length, PacketWorldUpdate& out);
[[nodiscard]] bool read_PacketInputData(const uint8_t* data, size_t length, PacketInputData& out);
[[nodiscard]] bool read_PacketWeaponInput(const uint8_t* data, size_t length, PacketWeaponInput& out);
[[nodiscard]] bool read_PacketSetHP(const uint8_t* data, size_t length, PacketSetHP& out);
[[nodiscard]] bool read_PacketGrenade(const uint8_t* data, size_t length, PacketGrenade& out);
[[nodiscard]] bool read_PacketSetTool(const uint8_t* data, size_t length, PacketSetTool& out);
[[nodiscard]] bool read_PacketSetColor(const uint8_t* data, size_t length, PacketSetColor& out);
[[nodiscard]] bool read_PacketExistingPlayer(const uint8_t* data, size_t length, PacketExistingPlayer& out);
[[nodiscard]] bool read_PacketShortPlayerData(const uint8_t* data, size_t length, PacketShortPlayerData& out);
[[nodiscard]] bool read_PacketMoveObject(const uint8_t* data, size_t length, PacketMoveObject& out);
[[nodiscard]] bool read_PacketCreatePlayer(const uint8_t* data, size_t length, PacketCreatePlayer& out);
[[nodiscard]] bool read_PacketBlockAction(const uint8_t* data, size_t length, PacketBlockAction& out);
[[nodiscard]] bool read_PacketBlockLine(const uint8_t* data, size_t length, PacketBlockLine& out);
[[nodiscard]] bool read_PacketStateData(const uint8_t* data, size_t length, PacketStateData& out);
[[nodiscard]] bool read_PacketKillAction(const uint8_t* data, size_t length, PacketKillAction& out);
[[nodiscard]] bool read_PacketChatMessage(const uint8_t* data, size_t length, PacketChatMessage& out);
[[nodiscard]] bool read_PacketMapStart(const uint8_t* data, size_t length, PacketMapStart& out);
[[nodiscard]] bool read_PacketMapChunk(const uint8_t* data, size_t length, PacketMapChunk& out);
[[nodiscard]] bool read_PacketPlayerLeft(const uint8_t* data, size_t length, PacketPlayerLeft& out);
[[nodiscard]] bool read_PacketTerritoryCapture(const uint8_t* data, size_t length, PacketTerritoryCapture& out);
[[nodiscard]] bool read_PacketProgressBar(const uint8_t* data, size_t length, PacketProgressBar& out);
[[nodiscard]] bool read_PacketIntelCapture(const uint8_t* data, size_t length, PacketIntelCapture& out);
[[nodiscard]] bool read_PacketIntelPickup(const uint8_t* data, size_t length, PacketIntelPickup& out);
[[nodiscard]] bool read_PacketIntelDrop(const uint8_t* data, size_t length, PacketIntelDrop& out);
[[nodiscard]] bool read_PacketRestock(const uint8_t* data, size_t length, PacketRestock& out);
[[nodiscard]] bool read_PacketFogColor(const uint8_t* data, size_t length, PacketFogColor& out);
[[nodiscard]] bool read_PacketWeaponReload(const uint8_t* data, size_t length, PacketWeaponReload& out);
[[nodiscard]] bool read_PacketChangeWeapon(const uint8_t* data, size_t length, PacketChangeWeapon& out);
[[nodiscard]] bool read_PacketHandshakeInit(const uint8_t* data, size_t length, PacketHandshakeInit& out);
[[nodiscard]] bool read_PacketVersionGet(const uint8_t* data, size_t length, PacketVersionGet& out);
[[nodiscard]] bool read_PacketExtInfo(const uint8_t* data, size_t length, PacketExtInfo& out);
[[nodiscard]] bool read_PacketPlayerProperties(const uint8_t* data, size_t length, PacketPlayerProperties& out);

// Writers of everything the client sends: the payload, without the id byte (Packet::ID).
void write_packet(ByteWriter& w, const PacketPositionData& p);
void write_packet(ByteWriter& w, const PacketOrientationData& p);
void write_packet(ByteWriter& w, const PacketInputData& p);
void write_packet(ByteWriter& w, const PacketWeaponInput& p);
void write_packet(ByteWriter& w, const PacketHit& p);
void write_packet(ByteWriter& w, const PacketGrenade& p);
void write_packet(ByteWriter& w, const PacketSetTool& p);
void write_packet(ByteWriter& w, const PacketSetColor& p);
void write_packet(ByteWriter& w, const PacketExistingPlayer& p); // the join request
void write_packet(ByteWriter& w, const PacketBlockAction& p);
void write_packet(ByteWriter& w, const PacketBlockLine& p);
void write_packet(ByteWriter& w, const PacketChatMessage& p);
void write_packet(ByteWriter& w, const PacketWeaponReload& p);
void write_packet(ByteWriter& w, const PacketChangeTeam& p);
void write_packet(ByteWriter& w, const PacketChangeWeapon& p);
void write_packet(ByteWriter& w, const PacketMapCached& p);
void write_packet(ByteWriter& w, const PacketHandshakeReturn& p);
void write_packet(ByteWriter& w, const PacketVersionSend& p);
void write_packet(ByteWriter& w, const PacketExtInfo& p);

// The client's fixed answers.
PacketVersionSend packet_version_answer();
// The system the client was built for, as the version answer names it.
#if defined(_WIN32)
inline constexpr const char* PACKET_SYSTEM_NAME = "Windows";
#elif defined(__APPLE__)
inline constexpr const char* PACKET_SYSTEM_NAME = "macOS";
#elif defined(__linux__)
inline constexpr const char* PACKET_SYSTEM_NAME = "Linux";
#elif defined(__FreeBSD__)
inline constexpr const char* PACKET_SYSTEM_NAME = "FreeBSD";
#else
inline constexpr const char* PACKET_SYSTEM_NAME = "Unknown";
#endif
PacketExtInfo packet_ext_info_answer();

// Name of a packet id for log lines; "unknown" for ids without a record.
const char* packet_name(int id);
