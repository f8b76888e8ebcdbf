/*
 * Turns packet records into payload bytes for sending and payload bytes back into records. The
 * encoders append fields to a ByteWriter in wire order and leave the id byte to practice_encode;
 * the map chunk encoder is the exception and adds its own id. The decoders run a ByteCursor over
 * the payload and mostly ask it once, at the end, whether the bytes sufficed. The order of the
 * calls is the wire layout, so moving a line changes the protocol.
 */
#include "practice_packets.h"

#include <cstring>

namespace {

// A fixed field of n bytes, zero-padded, not necessarily terminated.
void put_fixed(ByteWriter& w, const char* s, size_t n) {
    // strnlen stops at n, so a source that fills its whole array without a terminator is not read
    // past its end.
    size_t len = strnlen(s, n);
    w.raw(s, len);
    for(size_t i = len; i < n; i++)
        w.u8(0);
}

} // namespace

// No player count is written, so the receiver has to work it out from the payload length. An entry
// is two 12-byte vectors, 24 bytes, or 25 with the id in front.
void practice_write(ByteWriter& w, const PacketWorldUpdate& p) {
    for(int i = 0; i < p.count && i < PACKET_MAX_PLAYERS; i++) {
        if(p.with_ids)
            w.u8(p.players[i].player_id);
        packet_write_vec(w, p.players[i].position);
        packet_write_vec(w, p.players[i].orientation);
    }
}

void practice_write(ByteWriter& w, const PacketSetHP& p) {
    w.u8(p.hp);
    w.u8(p.type);
    w.f32(p.source_x);
    w.f32(p.source_y);
}

void practice_write(ByteWriter& w, const PacketMoveObject& p) {
    w.u8(p.object_id);
    w.u8(p.team);
    packet_write_vec(w, p.position);
}

void practice_write(ByteWriter& w, const PacketCreatePlayer& p) {
    w.u8(p.player_id);
    w.u8(p.weapon);
    w.u8(p.team);
    packet_write_vec(w, p.position);
    w.text_z(p.name, sizeof(p.name) - 1);
}

// The game mode byte decides what follows it: territories for GAMEMODE_TC, the CTF block for every
// other value.
void practice_write(ByteWriter& w, const PacketStateData& p) {
    w.u8(p.player_id);
    packet_write_color(w, p.fog_color);
    packet_write_color(w, p.team_1_color);
    packet_write_color(w, p.team_2_color);
    put_fixed(w, p.team_1_name, PACKET_TEAM_NAME_LENGTH);
    put_fixed(w, p.team_2_name, PACKET_TEAM_NAME_LENGTH);
    w.u8(p.gamemode);
    if(p.gamemode == GAMEMODE_TC) {
        w.u8(p.tc.territory_count);
        // Goes over the whole `territories` container and does not consult territory_count.
        for(const PacketTerritory& t : p.tc.territories) {
            packet_write_vec(w, t.position);
            w.u8(t.team);
        }
        return;
    }
    const PacketCtfState& ctf = p.ctf;
    w.u8(ctf.team_1_score);
    w.u8(ctf.team_2_score);
    w.u8(ctf.capture_limit);
    w.u8(ctf.intel_flags);
    const PacketIntel* intels[2] = {&ctf.team_1_intel, &ctf.team_2_intel};
    for(int i = 0; i < 2; i++) {
        // A carried intel names its carrier in a field as wide as a position.
        if(ctf.intel_flags & (1 << i)) {
            // The carrier byte plus 11 zeros makes the 12 bytes of a position, so the bases after
            // it keep their offset. With intel_flags = 2 the first intel is written as a position
            // and the second as a carrier.
            w.u8(intels[i]->carrier);
            for(int k = 1; k < 12; k++)
                w.u8(0);
        } else {
            packet_write_vec(w, intels[i]->position);
        }
    }
    packet_write_vec(w, ctf.team_1_base);
    packet_write_vec(w, ctf.team_2_base);
}

void practice_write(ByteWriter& w, const PacketKillAction& p) {
    w.u8(p.victim_id);
    w.u8(p.killer_id);
    w.u8(p.kill_type);
    w.u8(p.respawn_time);
}

// The CRC and the name go out together or not at all; without them the payload is just the 4-byte
// size.
void practice_write(ByteWriter& w, const PacketMapStart& p) {
    w.u32(p.map_size);
    if(!p.has_crc)
        return;
    w.u32(p.crc32);
    w.text_z(p.map_name, sizeof(p.map_name) - 1);
}

void practice_write(ByteWriter& w, const PacketPlayerLeft& p) {
    w.u8(p.player_id);
}

void practice_write(ByteWriter& w, const PacketIntelCapture& p) {
    w.u8(p.player_id);
    w.u8(p.winning);
}

void practice_write(ByteWriter& w, const PacketIntelPickup& p) {
    w.u8(p.player_id);
}

void practice_write(ByteWriter& w, const PacketIntelDrop& p) {
    w.u8(p.player_id);
    packet_write_vec(w, p.position);
}

// The payload is empty, but the overload must exist for practice_encode to compile for this type;
// the packet is then the id byte alone.
void practice_write(ByteWriter&, const PacketRestock&) {}

void practice_write(ByteWriter& w, const PacketHandshakeInit& p) {
    w.raw(p.challenge.data(), p.challenge.size());
}

void practice_write(ByteWriter&, const PacketVersionGet&) {}

// Built without a ByteWriter, as the bytes are copied unchanged; an empty chunk still yields the
// id byte.
std::vector<uint8_t> practice_encode_map_chunk(std::span<const uint8_t> bytes) {
    std::vector<uint8_t> out;
    out.reserve(bytes.size() + 1);
    out.push_back(PACKET_MAP_CHUNK);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// The vector is the whole payload. There is no player id in it, so the caller has to know the
// sender by other means.
bool practice_read(const uint8_t* data, size_t length, PacketPositionData& out) {
    ByteCursor c(data, length);
    out.position = packet_read_vec(c);
    return c.ok();
}

bool practice_read(const uint8_t* data, size_t length, PacketOrientationData& out) {
    ByteCursor c(data, length);
    out.orientation = packet_read_vec(c);
    return c.ok();
}

bool practice_read(const uint8_t* data, size_t length, PacketInputData& out) {
    ByteCursor c(data, length);
    out.player_id = c.u8();
    out.keys = c.u8();
    return c.ok();
}

bool practice_read(const uint8_t* data, size_t length, PacketWeaponInput& out) {
    ByteCursor c(data, length);
    out.player_id = c.u8();
    out.input = c.u8();
    return c.ok();
}

bool practice_read(const uint8_t* data, size_t length, PacketHit& out) {
    ByteCursor c(data, length);
    out.player_id = c.u8();
    out.hit_type = c.u8();
    return c.ok();
}

// The fields take 29 bytes: 1 for the id, 4 for the fuse and 12 for each vector. As in the other
// decoders, fields are stored before the length check, so `out` must not be used after false.
bool practice_read(const uint8_t* data, size_t length, PacketGrenade& out) {
    ByteCursor c(data, length);
    out.player_id = c.u8();
    out.fuse = c.f32();
    out.position = packet_read_vec(c);
    out.velocity = packet_read_vec(c);
    return c.ok();
}

bool practice_read(const uint8_t* data, size_t length, PacketSetTool& out) {
    ByteCursor c(data, length);
    out.player_id = c.u8();
    out.tool = c.u8();
    return c.ok();
}

bool practice_read(const uint8_t* data, size_t length, PacketSetColor& out) {
    ByteCursor c(data, length);
    out.player_id = c.u8();
    out.color = packet_read_color(c);
    return c.ok();
}

bool practice_read(const uint8_t* data, size_t length, PacketExistingPlayer& out) {
    ByteCursor c(data, length);
    out.player_id = c.u8();
    out.team = c.u8();
    out.weapon = c.u8();
    out.tool = c.u8();
    out.kills = c.u32();
    out.color = packet_read_color(c);
    // Only the fixed fields decide success. The name comes last and its read is not checked, so a
    // missing name does not refuse the packet.
    if(!c.ok())
        return false;
    c.text(out.name, sizeof(out.name));
    return true;
}

bool practice_read(const uint8_t* data, size_t length, PacketBlockAction& out) {
    ByteCursor c(data, length);
    out.player_id = c.u8();
    out.action = c.u8();
    out.block = packet_read_block(c);
    return c.ok();
}

bool practice_read(const uint8_t* data, size_t length, PacketBlockLine& out) {
    ByteCursor c(data, length);
    out.player_id = c.u8();
    out.start = packet_read_block(c);
    out.end = packet_read_block(c);
    return c.ok();
}

bool practice_read(const uint8_t* data, size_t length, PacketChatMessage& out) {
    ByteCursor c(data, length);
    out.player_id = c.u8();
    out.chat_type = c.u8();
    // Checked before the text is read, for the same reason as with the player name: the message
    // has no fixed length.
    if(!c.ok())
        return false;
    c.text(out.message, sizeof(out.message));
    return true;
}

bool practice_read(const uint8_t* data, size_t length, PacketWeaponReload& out) {
    ByteCursor c(data, length);
    out.player_id = c.u8();
    out.ammo = c.u8();
    out.reserve = c.u8();
    return c.ok();
}

bool practice_read(const uint8_t* data, size_t length, PacketChangeTeam& out) {
    ByteCursor c(data, length);
    out.player_id = c.u8();
    out.team = c.u8();
    return c.ok();
}

bool practice_read(const uint8_t* data, size_t length, PacketChangeWeapon& out) {
    ByteCursor c(data, length);
    out.player_id = c.u8();
    out.weapon = c.u8();
    return c.ok();
}

bool practice_read(const uint8_t* data, size_t length, PacketMapCached& out) {
    ByteCursor c(data, length);
    out.cached = c.u8();
    return c.ok();
}

// `challenge` is a view into `data`, not a copy, so it is valid only while the caller keeps that
// buffer. A null `data` gives an empty view, and any length is accepted here.
bool practice_read(const uint8_t* data, size_t length, PacketHandshakeReturn& out) {
    out.challenge = std::span<const uint8_t>(data, data ? length : 0);
    return true;
}

bool practice_read(const uint8_t* data, size_t length, PacketVersionSend& out) {
    ByteCursor c(data, length);
    out.client = c.u8();
    out.major = c.u8();
    out.minor = c.u8();
    out.revision = c.u8();
    if(!c.ok())
        return false;
    size_t n = c.remaining();
    // One byte is kept back for the terminator, since the text on the wire ends with the payload.
    // A longer text is cut rather than refused, and no text at all leaves an empty string.
    if(n > sizeof(out.text) - 1)
        n = sizeof(out.text) - 1;
    bool ok = c.bytes(out.text, n);
    out.text[n] = 0;
    return ok;
}

bool practice_read(const uint8_t* data, size_t length, PacketExtInfo& out) {
    ByteCursor c(data, length);
    out.count = c.u8();
    // The expected length depends on the first byte: a count of 3 needs 1 + 3 * 2 = 7 bytes, and a
    // shorter payload is caught by the final check.
    for(int i = 0; i < out.count; i++) {
        out.entries[i].id = c.u8();
        out.entries[i].version = c.u8();
    }
    return c.ok();
}
