#pragma once
// The server's side of the game protocol: encoders of what a server sends and decoders of what a
// client sends, on the client's packet records.
//
// Decoders only check that the payload holds the layout; what the values may be is a rule of the
// server (practice_server.cpp), which records the refusal.
#include "core/byte_cursor.h"
#include "net/packets.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Encoders: the payload without the id byte.
void practice_write(ByteWriter& w, const PacketWorldUpdate& p);
inline void practice_write(ByteWriter& w, const PacketInputData& p) { write_packet(w, p); }
inline void practice_write(ByteWriter& w, const PacketWeaponInput& p) { write_packet(w, p); }
void practice_write(ByteWriter& w, const PacketSetHP& p);
inline void practice_write(ByteWriter& w, const PacketGrenade& p) { write_packet(w, p); }
inline void practice_write(ByteWriter& w, const PacketSetTool& p) { write_packet(w, p); }
inline void practice_write(ByteWriter& w, const PacketSetColor& p) { write_packet(w, p); }
inline void practice_write(ByteWriter& w, const PacketExistingPlayer& p) { write_packet(w, p); }
void practice_write(ByteWriter& w, const PacketMoveObject& p);
void practice_write(ByteWriter& w, const PacketCreatePlayer& p);
inline void practice_write(ByteWriter& w, const PacketBlockAction& p) { write_packet(w, p); }
inline void practice_write(ByteWriter& w, const PacketBlockLine& p) { write_packet(w, p); }
void practice_write(ByteWriter& w, const PacketStateData& p);
void practice_write(ByteWriter& w, const PacketKillAction& p);
inline void practice_write(ByteWriter& w, const PacketChatMessage& p) { write_packet(w, p); }
void practice_write(ByteWriter& w, const PacketMapStart& p);
void practice_write(ByteWriter& w, const PacketPlayerLeft& p);
void practice_write(ByteWriter& w, const PacketIntelCapture& p);
void practice_write(ByteWriter& w, const PacketIntelPickup& p);
void practice_write(ByteWriter& w, const PacketIntelDrop& p);
void practice_write(ByteWriter& w, const PacketRestock& p);
inline void practice_write(ByteWriter& w, const PacketWeaponReload& p) { write_packet(w, p); }
inline void practice_write(ByteWriter& w, const PacketChangeWeapon& p) { write_packet(w, p); }
void practice_write(ByteWriter& w, const PacketHandshakeInit& p);
void practice_write(ByteWriter& w, const PacketVersionGet& p);
inline void practice_write(ByteWriter& w, const PacketExtInfo& p) { write_packet(w, p); }

// A whole packet: the id byte, then the payload.
template <class P>
std::vector<uint8_t> practice_encode(const P& p) {
    ByteWriter w;
    w.u8(P::ID);
    practice_write(w, p);
    return std::move(w.bytes);
}

// A map chunk is raw bytes of the compressed map behind the id.
std::vector<uint8_t> practice_encode_map_chunk(std::span<const uint8_t> bytes);

// Decoders of the payload after the id byte; false when it is shorter than the layout.
[[nodiscard]] bool practice_read(const uint8_t* data, size_t length, PacketPositionData& out);
[[nodiscard]] bool practice_read(const uint8_t* data, size_t length, PacketOrientationData& out);
[[nodiscard]] bool practice_read(const uint8_t* data, size_t length, PacketInputData& out);
[[nodiscard]] bool practice_read(const uint8_t* data, size_t length, PacketWeaponInput& out);
[[nodiscard]] bool practice_read(const uint8_t* data, size_t length, PacketHit& out);
[[nodiscard]] bool practice_read(const uint8_t* data, size_t length, PacketGrenade& out);
[[nodiscard]] bool practice_read(const uint8_t* data, size_t length, PacketSetTool& out);
[[nodiscard]] bool practice_read(const uint8_t* data, size_t length, PacketSetColor& out);
[[nodiscard]] bool practice_read(const uint8_t* data, size_t length, PacketExistingPlayer& out);
[[nodiscard]] bool practice_read(const uint8_t* data, size_t length, PacketBlockAction& out);
[[nodiscard]] bool practice_read(const uint8_t* data, size_t length, PacketBlockLine& out);
[[nodiscard]] bool practice_read(const uint8_t* data, size_t length, PacketChatMessage& out);
[[nodiscard]] bool practice_read(const uint8_t* data, size_t length, PacketWeaponReload& out);
[[nodiscard]] bool practice_read(const uint8_t* data, size_t length, PacketChangeTeam& out);
[[nodiscard]] bool practice_read(const uint8_t* data, size_t length, PacketChangeWeapon& out);
[[nodiscard]] bool practice_read(const uint8_t* data, size_t length, PacketMapCached& out);
[[nodiscard]] bool practice_read(const uint8_t* data, size_t length, PacketHandshakeReturn& out);
[[nodiscard]] bool practice_read(const uint8_t* data, size_t length, PacketVersionSend& out);
[[nodiscard]] bool practice_read(const uint8_t* data, size_t length, PacketExtInfo& out);
