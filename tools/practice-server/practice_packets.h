#pragma once
// The server's side of the game protocol: the client's packet records, read and written through
// their one description (net/packets.h). The server decodes what a client sends by the layout
// alone (read_packet); what the values may be is a rule of the server (practice_game.cpp), which
// records the refusal.
#include "core/byte_cursor.h"
#include "net/packets.h"

#include <cstdint>
#include <vector>

// A whole packet: the id byte, then the payload.
template <class P>
std::vector<uint8_t> practice_encode(const P& p) {
    ByteWriter w;
    w.u8(P::ID);
    write_packet(w, p);
    return std::move(w.bytes);
}
