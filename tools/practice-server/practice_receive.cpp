// The practice server's receiving: one table entry per packet id a client sends, with the phase it
// needs and whether its first byte names the sender, checked in one place; the record decoded
// once by its layout (net/packets.h) and handed to its handler.
#include "practice_server.h"

#include <array>
#include <type_traits>

namespace {

// The record a handler takes.
template <class F>
struct HandlerRecord;
template <class A>
struct HandlerRecord<void (*)(PracticeServer&, int, A)> {
    using type = std::remove_cvref_t<A>;
};

struct Handler {
    // Taken in any phase; the others only from a joined player ("early" before).
    bool any_phase = false;
    // The first byte names the sending player, who may name only itself.
    bool names_sender = false;
    void (*receive)(PracticeServer& s, int id, const uint8_t* d, size_t n) = nullptr;
};

// Decodes the payload by its layout alone; the handler applies the server's rules to the values.
template <auto handle>
void receive(PracticeServer& s, int id, const uint8_t* d, size_t n) {
    using P = typename HandlerRecord<decltype(handle)>::type;
    P m;
    if(!read_packet(d, n, m)) {
        practice_record_add(s.record, "malformed id=%d packet=%s length=%zu", id, packet_name(P::ID), n);
        return;
    }
    handle(s, id, m);
}

enum Flags { JOINED = 0, ANY_PHASE = 1, NAMES_SENDER = 2 };

template <auto handle>
void on(std::array<Handler, 256>& table, int flags) {
    using P = typename HandlerRecord<decltype(handle)>::type;
    table[P::ID] = {(flags & ANY_PHASE) != 0, (flags & NAMES_SENDER) != 0, receive<handle>};
}

std::array<Handler, 256> make_table() {
    std::array<Handler, 256> t{};
    // The client's cache report shares its id with the handshake; its own reading records a
    // report that comes out of turn or short as unexpected.
    t[PACKET_HANDSHAKE_INIT] = {true, false, practice_on_map_cached};
    on<practice_on_handshake_return>(t, ANY_PHASE);
    on<practice_on_version>(t, ANY_PHASE);
    on<practice_on_ext_info>(t, ANY_PHASE);
    on<practice_on_join>(t, ANY_PHASE);
    on<practice_on_position>(t, JOINED);
    on<practice_on_orientation>(t, JOINED);
    on<practice_on_input>(t, NAMES_SENDER);
    on<practice_on_weapon_input>(t, NAMES_SENDER);
    on<practice_on_hit>(t, JOINED);
    on<practice_on_grenade>(t, NAMES_SENDER);
    on<practice_on_set_tool>(t, NAMES_SENDER);
    on<practice_on_set_color>(t, NAMES_SENDER);
    on<practice_on_block_action>(t, NAMES_SENDER);
    on<practice_on_block_line>(t, NAMES_SENDER);
    on<practice_on_chat>(t, NAMES_SENDER);
    on<practice_on_weapon_reload>(t, NAMES_SENDER);
    on<practice_on_change_team>(t, NAMES_SENDER);
    on<practice_on_change_weapon>(t, NAMES_SENDER);
    return t;
}

} // namespace

void practice_on_receive(PracticeServer& s, int id, const uint8_t* data, size_t length) {
    static const std::array<Handler, 256> table = make_table();
    if(length == 0)
        return;
    uint8_t type = data[0];
    const uint8_t* d = data + 1;
    size_t n = length - 1;
    const Handler& h = table[type];
    if(!h.any_phase && s.players[id].phase != PHASE_JOINED) {
        practice_record_add(s.record, "early id=%d packet=%u length=%zu", id, type, n);
        return;
    }
    if(h.names_sender && n >= 1 && d[0] != id) {
        practice_record_add(s.record, "claimed id=%d packet=%s claimed=%u refused", id, packet_name(type), d[0]);
        return;
    }
    if(!h.receive) {
        practice_record_add(s.record, "unknown id=%d packet=%u length=%zu", id, type, n);
        return;
    }
    h.receive(s, id, d, n);
}
