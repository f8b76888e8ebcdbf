/*
 * Turns received payloads into packet records and records into payload bytes, one field at a time
 * in wire order. A reader checks the length where the layout calls for it, moves a ByteCursor over
 * the payload, and returns the cursor's state joined with range checks on bytes such as weapon and
 * tool. Writers append to a ByteWriter and check nothing, so callers supply valid values. No state
 * is kept between calls. The order of statements in a reader or writer is the protocol layout
 * itself, so reordering them changes the format. At the end come the client's fixed answers and
 * the id-to-name table for logs.
 */
#include "net/packets.h"

#include <cstdio>
#include <cstring>

namespace {

// The byte is unsigned, so the upper bound alone is enough: 0, 1 and 2 pass, 3 and above are
// refused.
bool weapon_valid(uint8_t weapon) {
    return weapon < PACKET_WEAPON_COUNT;
}

// Accepts 0 to 3. Both readers that carry a tool byte, SetTool and ExistingPlayer, end with this
// check.
bool tool_valid(uint8_t tool) {
    return tool < PACKET_TOOL_COUNT;
}

// A fixed layout of `size` bytes; shorter payloads are refused before any field is read.
bool fits(size_t length, size_t size) {
    return length >= size;
}

} // namespace

// Takes 12 bytes. The reads are separate statements because each one moves the cursor; as
// arguments of a single call their order would be unspecified.
WireVec3 packet_read_vec(ByteCursor& c) {
    WireVec3 v;
    v.x = c.f32();
    v.y = c.f32();
    v.z = c.f32();
    return v;
}

WireBlock packet_read_block(ByteCursor& c) {
    WireBlock b;
    b.x = c.i32();
    b.y = c.i32();
    b.z = c.i32();
    return b;
}

// Blue comes first on the wire: the bytes 10, 20, 30 give blue 10, green 20, red 30.
WireColor packet_read_color(ByteCursor& c) {
    WireColor col;
    col.blue = c.u8();
    col.green = c.u8();
    col.red = c.u8();
    return col;
}

// Mirrors packet_read_vec; the two must change together, as GrenadeData-like layouts that are both
// sent and received rely on them agreeing.
void packet_write_vec(ByteWriter& w, WireVec3 v) {
    w.f32(v.x);
    w.f32(v.y);
    w.f32(v.z);
}

void packet_write_block(ByteWriter& w, WireBlock b) {
    w.i32(b.x);
    w.i32(b.y);
    w.i32(b.z);
}

void packet_write_color(ByteWriter& w, WireColor c) {
    w.u8(c.blue);
    w.u8(c.green);
    w.u8(c.red);
}

// The 12 bytes are three 4-byte floats. The values are passed on as received, with no check of
// their range.
bool read_PacketPositionData(const uint8_t* data, size_t length, PacketPositionData& out) {
    if(!fits(length, 12))
        return false;
    ByteCursor c(data, length);
    out.position = packet_read_vec(c);
    return c.ok();
}

bool read_PacketOrientationData(const uint8_t* data, size_t length, PacketOrientationData& out) {
    if(!fits(length, 12))
        return false;
    ByteCursor c(data, length);
    out.orientation = packet_read_vec(c);
    return c.ok();
}

// The packet has two forms and no marker, so the form is inferred from the length: 24 bytes per
// player (two vectors) or 25 (an id byte first). 72 bytes give three records without ids, 75 give
// three with ids, and 80 fits neither and is refused, as is an empty payload.
bool read_PacketWorldUpdate(const uint8_t* data, size_t length, PacketWorldUpdate& out) {
    size_t record;
    // The 24-byte form is tried first, so it wins where both divide the length: 600 bytes are read
    // as 25 records without ids.
    if(length > 0 && length % 24 == 0)
        record = 24;
    else if(length > 0 && length % 25 == 0)
        record = 25;
    else
        return false;
    out.with_ids = record == 25;
    size_t records = length / record;
    // There are only 256 player slots; anything after them has no one to belong to.
    if(records > PACKET_MAX_PLAYERS)
        records = PACKET_MAX_PLAYERS;
    // The cursor spans the whole payload even when the record count was capped; the loop simply
    // stops before the excess.
    ByteCursor c(data, length);
    for(size_t i = 0; i < records; i++) {
        PacketWorldUpdatePlayer& p = out.players[i];
        // Without ids the position in the packet is the player id. The cap of 256 records keeps i
        // at 255 or below, so the cast loses nothing.
        p.player_id = out.with_ids ? c.u8() : (uint8_t)i;
        p.position = packet_read_vec(c);
        p.orientation = packet_read_vec(c);
    }
    // A failed read leaves a count of 0, so a loop over the players finds none even though some
    // slots were already written.
    out.count = c.ok() ? (int)records : 0;
    return c.ok();
}

// Has no size check up front: the cursor's ok() after the reads is what reports a short payload.
// The other small layouts here work the same way. The player id needs no range check, since a byte
// cannot exceed the 256 player slots.
bool read_PacketInputData(const uint8_t* data, size_t length, PacketInputData& out) {
    ByteCursor c(data, length);
    out.player_id = c.u8();
    out.keys = c.u8();
    return c.ok();
}

bool read_PacketWeaponInput(const uint8_t* data, size_t length, PacketWeaponInput& out) {
    ByteCursor c(data, length);
    out.player_id = c.u8();
    out.input = c.u8();
    return c.ok();
}

// 10 bytes: two single bytes and two floats. The source has only x and y, so packet_read_vec does
// not apply.
bool read_PacketSetHP(const uint8_t* data, size_t length, PacketSetHP& out) {
    if(!fits(length, 10))
        return false;
    ByteCursor c(data, length);
    out.hp = c.u8();
    out.type = c.u8();
    out.source_x = c.f32();
    out.source_y = c.f32();
    return c.ok();
}

// 29 bytes: the id (1), the fuse (4) and two vectors (12 each).
bool read_PacketGrenade(const uint8_t* data, size_t length, PacketGrenade& out) {
    if(!fits(length, 29))
        return false;
    ByteCursor c(data, length);
    out.player_id = c.u8();
    out.fuse = c.f32();
    out.position = packet_read_vec(c);
    out.velocity = packet_read_vec(c);
    return c.ok();
}

bool read_PacketSetTool(const uint8_t* data, size_t length, PacketSetTool& out) {
    ByteCursor c(data, length);
    out.player_id = c.u8();
    out.tool = c.u8();
    // The record is already filled when an invalid tool is refused, so callers must go by the
    // result and not by the contents of out.
    return c.ok() && tool_valid(out.tool);
}

bool read_PacketSetColor(const uint8_t* data, size_t length, PacketSetColor& out) {
    ByteCursor c(data, length);
    out.player_id = c.u8();
    out.color = packet_read_color(c);
    return c.ok();
}

// The fixed part is 11 bytes: four single bytes, a 4-byte kill count and a 3-byte colour. The name
// takes what follows, bounded by the size of the record's field.
bool read_PacketExistingPlayer(const uint8_t* data, size_t length, PacketExistingPlayer& out) {
    if(!fits(length, 11))
        return false;
    ByteCursor c(data, length);
    out.player_id = c.u8();
    out.team = c.u8();
    out.weapon = c.u8();
    out.tool = c.u8();
    out.kills = c.u32();
    out.color = packet_read_color(c);
    c.text(out.name, sizeof(out.name));
    return c.ok() && packet_team_valid(out.team) && weapon_valid(out.weapon) && tool_valid(out.tool);
}

// The record has no fields, so there is nothing to read and a payload of any length is accepted.
bool read_PacketShortPlayerData(const uint8_t*, size_t, PacketShortPlayerData&) {
    return true;
}

// The team byte is left unchecked on purpose of the layout: it can hold the neutral value, which
// packet_team_valid would refuse. Code that indexes by it must allow for that.
bool read_PacketMoveObject(const uint8_t* data, size_t length, PacketMoveObject& out) {
    if(!fits(length, 14))
        return false;
    ByteCursor c(data, length);
    out.object_id = c.u8();
    out.team = c.u8();
    out.position = packet_read_vec(c);
    return c.ok();
}

// The fixed part is 15 bytes, three single bytes and a vector. Weapon comes before team here, the
// reverse of ExistingPlayer.
bool read_PacketCreatePlayer(const uint8_t* data, size_t length, PacketCreatePlayer& out) {
    if(!fits(length, 15))
        return false;
    ByteCursor c(data, length);
    out.player_id = c.u8();
    out.weapon = c.u8();
    out.team = c.u8();
    out.position = packet_read_vec(c);
    c.text(out.name, sizeof(out.name));
    return c.ok() && packet_team_valid(out.team) && weapon_valid(out.weapon);
}

// 14 bytes: two single bytes and three 4-byte integers. Neither the action nor the coordinates are
// range-checked here, so that is left to the user of the record.
bool read_PacketBlockAction(const uint8_t* data, size_t length, PacketBlockAction& out) {
    if(!fits(length, 14))
        return false;
    ByteCursor c(data, length);
    out.player_id = c.u8();
    out.action = c.u8();
    out.block = packet_read_block(c);
    return c.ok();
}

bool read_PacketBlockLine(const uint8_t* data, size_t length, PacketBlockLine& out) {
    if(!fits(length, 25))
        return false;
    ByteCursor c(data, length);
    out.player_id = c.u8();
    out.start = packet_read_block(c);
    out.end = packet_read_block(c);
    return c.ok();
}

// Reads a 31-byte common part (id, three colours, two 10-byte names, mode), then a part that
// depends on the mode. For a mode other than CTF or TC the common part is enough, and ctf and tc
// keep what the record held before.
bool read_PacketStateData(const uint8_t* data, size_t length, PacketStateData& out) {
    if(!fits(length, 31))
        return false;
    ByteCursor c(data, length);
    out.player_id = c.u8();
    out.fog_color = packet_read_color(c);
    out.team_1_color = packet_read_color(c);
    out.team_2_color = packet_read_color(c);
    // The name takes 10 bytes on the wire; the record's array has 11, which leaves room for a
    // terminator.
    c.fixed_text(out.team_1_name, PACKET_TEAM_NAME_LENGTH);
    c.fixed_text(out.team_2_name, PACKET_TEAM_NAME_LENGTH);
    out.gamemode = c.u8();
    if(out.gamemode == GAMEMODE_CTF) {
        // 83 is the 31 common bytes plus 4 single bytes, two 12-byte intel slots and two 12-byte
        // bases.
        if(!fits(length, 83))
            return false;
        PacketCtfState& ctf = out.ctf;
        ctf.team_1_score = c.u8();
        ctf.team_2_score = c.u8();
        ctf.capture_limit = c.u8();
        ctf.intel_flags = c.u8();
        PacketIntel* intels[2] = {&ctf.team_1_intel, &ctf.team_2_intel};
        for(int i = 0; i < 2; i++) {
            // An intel slot is 12 bytes in both cases, but a carried intel uses just the first as
            // the carrier's id. Reading through a cursor of its own keeps the outer one aligned on
            // the next slot. With flags of 1, the first slot gives a carrier and the second a
            // position.
            ByteCursor field(c.take(12), 12);
            if(ctf.intel_flags & (1 << i))
                intels[i]->carrier = field.u8();
            else
                intels[i]->position = packet_read_vec(field);
        }
        ctf.team_1_base = packet_read_vec(c);
        ctf.team_2_base = packet_read_vec(c);
    } else if(out.gamemode == GAMEMODE_TC) {
        // 240 is the 31 common bytes, the count byte and 16 territories of 13 bytes (a vector and
        // a team).
        if(!fits(length, 240))
            return false;
        PacketTcState& tc = out.tc;
        tc.territory_count = c.u8();
        // The slots are fixed; a larger count would name territories that do not exist.
        if(tc.territory_count > PACKET_MAX_TERRITORIES)
            tc.territory_count = PACKET_MAX_TERRITORIES;
        // The 16 slots are read whatever the count says, as they are present on the wire; those
        // from territory_count on carry no meaning.
        for(PacketTerritory& t : tc.territories) {
            t.position = packet_read_vec(c);
            t.team = c.u8();
        }
    }
    return c.ok();
}

// Victim comes before killer on the wire. Kill types 0 to 6 pass; 7 and above are refused.
bool read_PacketKillAction(const uint8_t* data, size_t length, PacketKillAction& out) {
    ByteCursor c(data, length);
    out.victim_id = c.u8();
    out.killer_id = c.u8();
    out.kill_type = c.u8();
    out.respawn_time = c.u8();
    return c.ok() && out.kill_type < PACKET_KILL_TYPE_COUNT;
}

bool read_PacketChatMessage(const uint8_t* data, size_t length, PacketChatMessage& out) {
    if(!fits(length, 2))
        return false;
    ByteCursor c(data, length);
    out.player_id = c.u8();
    out.chat_type = c.u8();
    c.text(out.message, sizeof(out.message));
    return c.ok();
}

// The length tells the two forms apart: exactly 4 bytes is the size alone, more means a CRC and a
// name follow. In the short form crc32 is not written, so has_crc must be checked before using it.
bool read_PacketMapStart(const uint8_t* data, size_t length, PacketMapStart& out) {
    ByteCursor c(data, length);
    out.map_size = c.u32();
    out.has_crc = length > 4;
    // Cleared first so that the short form does not leave an earlier name in a reused record.
    out.map_name[0] = 0;
    if(out.has_crc) {
        out.crc32 = c.u32();
        c.text(out.map_name, sizeof(out.map_name));
    }
    return c.ok();
}

// Copies nothing: the span points into the caller's buffer. A null pointer gives an empty span
// whatever the length.
bool read_PacketMapChunk(const uint8_t* data, size_t length, PacketMapChunk& out) {
    out.data = std::span<const uint8_t>(data, data ? length : 0);
    return true;
}

bool read_PacketPlayerLeft(const uint8_t* data, size_t length, PacketPlayerLeft& out) {
    ByteCursor c(data, length);
    out.player_id = c.u8();
    return c.ok();
}

bool read_PacketTerritoryCapture(const uint8_t* data, size_t length, PacketTerritoryCapture& out) {
    ByteCursor c(data, length);
    out.territory = c.u8();
    out.winning = c.u8();
    out.team = c.u8();
    return c.ok();
}

// The rate is signed, so a byte of 0xFE reads as -2.
bool read_PacketProgressBar(const uint8_t* data, size_t length, PacketProgressBar& out) {
    if(!fits(length, 7))
        return false;
    ByteCursor c(data, length);
    out.territory = c.u8();
    out.team = c.u8();
    out.rate = c.i8();
    out.progress = c.f32();
    return c.ok();
}

bool read_PacketIntelCapture(const uint8_t* data, size_t length, PacketIntelCapture& out) {
    ByteCursor c(data, length);
    out.player_id = c.u8();
    out.winning = c.u8();
    return c.ok();
}

bool read_PacketIntelPickup(const uint8_t* data, size_t length, PacketIntelPickup& out) {
    ByteCursor c(data, length);
    out.player_id = c.u8();
    return c.ok();
}

bool read_PacketIntelDrop(const uint8_t* data, size_t length, PacketIntelDrop& out) {
    if(!fits(length, 13))
        return false;
    ByteCursor c(data, length);
    out.player_id = c.u8();
    out.position = packet_read_vec(c);
    return c.ok();
}

bool read_PacketRestock(const uint8_t*, size_t, PacketRestock&) {
    return true;
}

// The colour sits in a 4-byte field whose first byte is unused; without the skip each channel
// would be read one byte early.
bool read_PacketFogColor(const uint8_t* data, size_t length, PacketFogColor& out) {
    ByteCursor c(data, length);
    c.skip(1);
    out.color = packet_read_color(c);
    return c.ok();
}

bool read_PacketWeaponReload(const uint8_t* data, size_t length, PacketWeaponReload& out) {
    ByteCursor c(data, length);
    out.player_id = c.u8();
    out.ammo = c.u8();
    out.reserve = c.u8();
    return c.ok();
}

bool read_PacketChangeWeapon(const uint8_t* data, size_t length, PacketChangeWeapon& out) {
    ByteCursor c(data, length);
    out.player_id = c.u8();
    out.weapon = c.u8();
    return c.ok() && weapon_valid(out.weapon);
}

// The challenge is a view of the payload, so an answer built from it has to be written before that
// buffer goes away.
bool read_PacketHandshakeInit(const uint8_t* data, size_t length, PacketHandshakeInit& out) {
    out.challenge = std::span<const uint8_t>(data, data ? length : 0);
    return true;
}

bool read_PacketVersionGet(const uint8_t*, size_t, PacketVersionGet&) {
    return true;
}

bool read_PacketExtInfo(const uint8_t* data, size_t length, PacketExtInfo& out) {
    ByteCursor c(data, length);
    uint8_t count = c.u8();
    // Each entry takes two bytes, so a count of 3 needs 6 more. Checking before the loop means a
    // truncated list is refused as a whole, with out untouched. The count is a byte and there are
    // 255 entry slots, so the loop cannot overrun them.
    if(!c.ok() || c.remaining() < 2 * (size_t)count)
        return false;
    out.count = count;
    for(int i = 0; i < count; i++) {
        out.entries[i].id = c.u8();
        out.entries[i].version = c.u8();
    }
    return c.ok();
}

// The layout is 11 bytes, seven single bytes and a 4-byte score, hence the refusal of 10 or fewer.
// A sub_type other than 0 is refused after the fields were filled.
bool read_PacketPlayerProperties(const uint8_t* data, size_t length, PacketPlayerProperties& out) {
    if(length <= 10)
        return false;
    ByteCursor c(data, length);
    out.sub_type = c.u8();
    out.player_id = c.u8();
    out.hp = c.u8();
    out.blocks = c.u8();
    out.grenades = c.u8();
    out.ammo = c.u8();
    out.reserve = c.u8();
    out.score = c.u32();
    return c.ok() && out.sub_type == 0;
}

void write_packet(ByteWriter& w, const PacketPositionData& p) {
    packet_write_vec(w, p.position);
}

void write_packet(ByteWriter& w, const PacketOrientationData& p) {
    packet_write_vec(w, p.orientation);
}

void write_packet(ByteWriter& w, const PacketInputData& p) {
    w.u8(p.player_id);
    w.u8(p.keys);
}

void write_packet(ByteWriter& w, const PacketWeaponInput& p) {
    w.u8(p.player_id);
    w.u8(p.input);
}

void write_packet(ByteWriter& w, const PacketHit& p) {
    w.u8(p.player_id);
    w.u8(p.hit_type);
}

void write_packet(ByteWriter& w, const PacketGrenade& p) {
    w.u8(p.player_id);
    w.f32(p.fuse);
    packet_write_vec(w, p.position);
    packet_write_vec(w, p.velocity);
}

void write_packet(ByteWriter& w, const PacketSetTool& p) {
    w.u8(p.player_id);
    w.u8(p.tool);
}

void write_packet(ByteWriter& w, const PacketSetColor& p) {
    w.u8(p.player_id);
    packet_write_color(w, p.color);
}

// Uses the same field order as read_PacketExistingPlayer; a change to one needs the same change in
// the other.
void write_packet(ByteWriter& w, const PacketExistingPlayer& p) {
    w.u8(p.player_id);
    w.u8(p.team);
    w.u8(p.weapon);
    w.u8(p.tool);
    w.u32(p.kills);
    packet_write_color(w, p.color);
    // The limit is tighter than the record's 20-byte field, so a longer name is cut to 15
    // characters when sent.
    w.text_z(p.name, PACKET_JOIN_NAME_MAX);
}

void write_packet(ByteWriter& w, const PacketBlockAction& p) {
    w.u8(p.player_id);
    w.u8(p.action);
    packet_write_block(w, p.block);
}

void write_packet(ByteWriter& w, const PacketBlockLine& p) {
    w.u8(p.player_id);
    packet_write_block(w, p.start);
    packet_write_block(w, p.end);
}

void write_packet(ByteWriter& w, const PacketChatMessage& p) {
    w.u8(p.player_id);
    w.u8(p.chat_type);
    // The limit leaves out the array's last byte, which holds the terminator: at most 255
    // characters are sent.
    w.text_z(p.message, sizeof(p.message) - 1);
}

void write_packet(ByteWriter& w, const PacketWeaponReload& p) {
    w.u8(p.player_id);
    w.u8(p.ammo);
    w.u8(p.reserve);
}

void write_packet(ByteWriter& w, const PacketChangeTeam& p) {
    w.u8(p.player_id);
    w.u8(p.team);
}

void write_packet(ByteWriter& w, const PacketChangeWeapon& p) {
    w.u8(p.player_id);
    w.u8(p.weapon);
}

void write_packet(ByteWriter& w, const PacketMapCached& p) {
    w.u8(p.cached);
}

void write_packet(ByteWriter& w, const PacketHandshakeReturn& p) {
    w.raw(p.challenge.data(), p.challenge.size());
}

void write_packet(ByteWriter& w, const PacketVersionSend& p) {
    w.u8(p.client);
    w.u8(p.major);
    w.u8(p.minor);
    w.u8(p.revision);
    // strnlen stops at the end of the array, so even text that fills all 64 bytes is not read
    // past.
    w.raw(p.text, strnlen(p.text, sizeof(p.text)));
}

void write_packet(ByteWriter& w, const PacketExtInfo& p) {
    w.u8(p.count);
    for(int i = 0; i < p.count; i++) {
        w.u8(p.entries[i].id);
        w.u8(p.entries[i].version);
    }
}

// Only the text is built here; the client letter and version numbers come from the record's
// defaults. snprintf cuts the text to 63 characters and terminates it.
PacketVersionSend packet_version_answer() {
    PacketVersionSend v;
    // Servers show this text; the build identifier is always seven characters.
    snprintf(v.text, sizeof(v.text), "Glintmoor (%s) release", PACKET_SYSTEM_NAME);
    return v;
}

// The count, the array and the loop bound must agree when an entry is added. Four entries make a
// 9-byte payload: the count, then four pairs.
PacketExtInfo packet_ext_info_answer() {
    PacketExtInfo e;
    const PacketExtEntry supported[] = {{0x00, 1}, {0xC0, 1}, {0xC1, 1}, {0xC2, 1}};
    e.count = 4;
    for(int i = 0; i < 4; i++)
        e.entries[i] = supported[i];
    return e;
}

const char* packet_name(int id) {
    // Indexed by packet id, so the order must follow PacketId from 0 to 34. The returned strings
    // are literals and need no freeing.
    static const char* const names[35] = {
        "PositionData",    "OrientationData",  "WorldUpdate",   "InputData",     "WeaponInput",
        "SetHP",           "Grenade",          "SetTool",       "SetColor",      "ExistingPlayer",
        "ShortPlayerData", "MoveObject",       "CreatePlayer",  "BlockAction",   "BlockLine",
        "StateData",       "KillAction",       "ChatMessage",   "MapStart",      "MapChunk",
        "PlayerLeft",      "TerritoryCapture", "ProgressBar",   "IntelCapture",  "IntelPickup",
        "IntelDrop",       "Restock",          "FogColor",      "WeaponReload",  "ChangeTeam",
        "ChangeWeapon",    "HandshakeInit",    "HandshakeReturn", "VersionGet",  "VersionSend",
    };
    // The id is an int, so negative values are possible and are ruled out before indexing. Ids 60
    // and 64 lie past the table and are matched one by one below.
    if(id >= 0 && id < 35)
        return names[id];
    if(id == PACKET_EXT_INFO)
        return "ExtInfo";
    if(id == PACKET_PLAYER_PROPERTIES)
        return "PlayerProperties";
    return "unknown";
}
