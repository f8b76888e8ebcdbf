// The practice server's sessions: a connecting client's slot, the map start, the map streamed at
// once or paced, the game state and the players already in, the join, the optional exchanges and
// the disconnect.
#include "practice_server.h"

#include "practice_packets.h"

#include "core/log.h"

#include <algorithm>
#include <cstring>

namespace {

// Builds the compressed map on first need and shares it between connections. A null result is not
// taken as cached, so the next connection tries again; callers must check for null.
std::shared_ptr<const MapImage> current_image(PracticeServer& s) {
    if(s.image)
        return s.image;
    if(!s.original.empty()) {
        s.image = practice_map_image(s.original);
    } else {
        std::vector<uint8_t> vxl;
        {
            // Held just for the encoding; the compression that follows runs without blocking other
            // users of the map.
            std::lock_guard lock(s.map_mutex);
            vxl = vxl_encode(s.map);
        }
        s.image = practice_map_image(vxl);
    }
    return s.image;
}

// Printable names of at most 15 characters, unique among the players in the game.
void choose_name(PracticeServer& s, int id, const char* wanted, char* out) {
    std::string name;
    // Control bytes are dropped and do not count towards the limit. The unsigned cast lets bytes
    // from 0x80 up through, which would compare as negative where char is signed.
    for(const char* c = wanted; *c && name.size() < PRACTICE_PLAYER_NAME_MAX; c++)
        if((unsigned char)*c >= 0x20 && *c != 0x7f)
            name += *c;
    while(!name.empty() && name.back() == ' ')
        name.pop_back();
    while(!name.empty() && name.front() == ' ')
        name.erase(name.begin());
    // Appended, not "Player" + to_string(): GCC 12 warns falsely (-Wrestrict) on that form.
    if(name.empty())
        name.append("Player").append(std::to_string(id));
    // On a clash the slot number is added and the name cut to make room: with the limit of 15,
    // "abcdefghijklmno" in slot 12 becomes "abcdefghijkl#12". Only joined players count, so a name
    // still being loaded is not reserved.
    for(int i = 0; i < s.config.max_players; i++) {
        if(i != id && s.players[i].phase == PHASE_JOINED && name == s.players[i].name) {
            std::string suffix = std::string("#").append(std::to_string(id));
            name = name.substr(0, PRACTICE_PLAYER_NAME_MAX - suffix.size()) + suffix;
            break;
        }
    }
    // `out` must have room for the longest name and its terminator.
    snprintf(out, PRACTICE_PLAYER_NAME_MAX + 1, "%s", name.c_str());
}

void send_map(PracticeServer&, PracticePlayer& p, const MapImage& image) {
    practice_send_map_part(p, image, 0, image.compressed.size());
}

// A configured protocol of 0 admits both 3 and 4; any other value admits just that version.
bool version_accepted(const PracticeServer& s, uint32_t version) {
    if(s.config.protocol == 0)
        return version == 3 || version == 4;
    return version == (uint32_t)s.config.protocol;
}

} // namespace

// ENet copies the bytes into the packet, so the caller's buffer may go away afterwards. Everything
// travels on channel 0, which keeps reliable packets in the order they were sent. A slot without a
// peer is skipped silently.
void practice_send(PracticePlayer& p, const std::vector<uint8_t>& bytes, bool reliable) {
    if(!p.peer)
        return;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    // A successful send hands the packet to ENet; after a failed one it still belongs to this
    // function and has to be destroyed here.
    if(packet && enet_peer_send(p.peer, 0, packet) != 0)
        enet_packet_destroy(packet);
}

// `except` is a slot number; a negative value leaves nobody out.
void practice_broadcast(PracticeServer& s, const std::vector<uint8_t>& bytes, int except, bool reliable) {
    for(int i = 0; i < s.config.max_players; i++)
        if(i != except && practice_in_game(s.players[i]))
            practice_send(s.players[i], bytes, reliable);
}

// Map edits also reach the players whose map is still on its way.
void practice_broadcast_edit(PracticeServer& s, const std::vector<uint8_t>& bytes) {
    // The image a waiting player receives was chosen at its map start, so later edits are queued
    // in `held`, in order, until practice_enter_game sends them after the map.
    for(int i = 0; i < s.config.max_players; i++) {
        PracticePlayer& p = s.players[i];
        if(practice_in_game(p))
            practice_send(p, bytes);
        else if(p.phase == PHASE_WAIT_CACHED || p.phase == PHASE_SENDING)
            p.held.push_back(bytes);
    }
}

// The peer stores the slot plus one, so slot 0 is held as 1 and a null pointer can mean "no slot",
// reported as -1.
int practice_slot_of(ENetPeer* peer) {
    return peer->data ? (int)(intptr_t)peer->data - 1 : -1;
}

// Sends the map from byte `from` up to `to` in chunks; returns where it stopped.
size_t practice_send_map_part(PracticePlayer& p, const MapImage& image, size_t from, size_t to) {
    std::span<const uint8_t> all(image.compressed);
    to = std::min(to, all.size());
    size_t at = from;
    // Chunks are cut by the image's end and not by `to`, so a part may run past `to`. If chunks
    // were 1024 bytes, a 2500-byte image asked for up to 1500 would send two of them and return
    // 2048, where the next call must resume; the last chunk would hold 452 bytes.
    for(; at < to; at += PRACTICE_MAP_CHUNK_SIZE)
        practice_send(
            p, practice_encode(PacketMapChunk{all.subspan(at, std::min(PRACTICE_MAP_CHUNK_SIZE, all.size() - at))}));
    return std::min(at, all.size());
}

// After the map: the game state, the edits held back, the players already in, and the optional
// exchanges a client answers (their answers land in the record).
void practice_enter_game(PracticeServer& s, int id) {
    PracticePlayer& p = s.players[id];
    // Gives up this player's share of the image, which is no longer needed once the map is out or
    // the client has its own copy.
    p.image.reset();
    practice_send(p, practice_encode(practice_state_for(s, id)));
    // From this phase on practice_broadcast_edit stops adding to `held`, and practice_on_join
    // accepts the player.
    p.phase = PHASE_LOADED;
    // Replayed oldest first, so that several edits to the same block end in the same result as on
    // the server.
    for(const auto& bytes : p.held)
        practice_send(p, bytes);
    p.held.clear();
    for(int i = 0; i < s.config.max_players; i++) {
        const PracticePlayer& q = s.players[i];
        if(i == id || q.phase != PHASE_JOINED)
            continue;
        PacketExistingPlayer e;
        e.player_id = (uint8_t)i;
        e.team = q.team;
        e.weapon = q.weapon;
        e.tool = q.tool;
        e.kills = q.kills;
        e.color = q.color;
        snprintf(e.name, sizeof(e.name), "%s", q.name);
        practice_send(p, practice_encode(e));
    }
    // The bytes stay in the player's slot, because practice_on_handshake_return compares the
    // client's answer with them.
    for(uint8_t& b : p.challenge)
        b = (uint8_t)practice_next_random(s);
    PacketHandshakeInit handshake;
    handshake.challenge = p.challenge;
    practice_send(p, practice_encode(handshake));
    practice_send(p, practice_encode(PacketVersionGet{}));
    practice_send(p, practice_encode(PacketExtInfo{}));
}

// The map and then the game: at once, or paced over config.map_seconds by the tick.
void practice_send_map_and_enter(PracticeServer& s, int id, std::shared_ptr<const MapImage> image) {
    PracticePlayer& p = s.players[id];
    // Pacing only sets the starting point here: the image, zero bytes sent and the time. The early
    // return matters, as practice_enter_game may not run until the map has gone out. With
    // map_seconds at 0 both steps happen within this call.
    if(s.config.map_seconds > 0) {
        p.phase = PHASE_SENDING;
        p.image = std::move(image);
        // Restarts the clock that a version 4 client's wait for its cache answer had been using.
        p.wait_since = s.now;
        p.map_sent = 0;
        return;
    }
    send_map(s, p, *image);
    practice_enter_game(s, id);
}

void practice_on_connect(PracticeServer& s, ENetPeer* peer, uint32_t version) {
    // A refused peer keeps this null, so its later disconnect finds no slot and leaves the players
    // alone.
    peer->data = nullptr;
    if(!version_accepted(s, version)) {
        practice_record_add(s.record, "refuse version=%u reason=%u", version, PRACTICE_REASON_WRONG_PROTOCOL);
        enet_peer_disconnect(peer, PRACTICE_REASON_WRONG_PROTOCOL);
        return;
    }
    int id = -1;
    // Takes the lowest free slot; `id` stays -1 when there is none.
    for(int i = 0; i < s.config.max_players && id < 0; i++)
        if(s.players[i].phase == PHASE_FREE)
            id = i;
    // A match run faster than real time has no room for a client.
    if(id < 0 || s.config.speed != 1) {
        practice_record_add(s.record, "refuse version=%u reason=%u", version, PRACTICE_REASON_SERVER_FULL);
        enet_peer_disconnect(peer, PRACTICE_REASON_SERVER_FULL);
        return;
    }
    PracticePlayer& p = s.players[id];
    // Clears what an earlier occupant left, and so has to come before the fields below are filled.
    p = PracticePlayer{};
    p.peer = peer;
    p.version = version;
    peer->data = (void*)(intptr_t)(id + 1);
    practice_record_add(s.record, "connect id=%d version=%u", id, version);
    practice_send_map_start(s, id);
}

void practice_send_map_start(PracticeServer& s, int id) {
    PracticePlayer& p = s.players[id];
    std::shared_ptr<const MapImage> image = current_image(s);
    if(!image) {
        log_error("cannot compress the map for a joining player");
        enet_peer_disconnect(p.peer, 0);
        return;
    }
    PacketMapStart start;
    start.map_size = (uint32_t)image->compressed.size();
    // Version 4 clients get the checksum and map name and are asked whether they already have the
    // map; nothing more is sent until practice_on_map_cached handles the answer. Version 3 clients
    // get the map straight away.
    if(p.version == 4) {
        start.has_crc = true;
        start.crc32 = image->crc32;
        snprintf(start.map_name, sizeof(start.map_name), "%s", s.map_name.c_str());
        practice_send(p, practice_encode(start));
        p.phase = PHASE_WAIT_CACHED;
        // The player keeps its own reference, so the bytes sent later match the size and checksum
        // just announced even if the server's image is replaced meanwhile.
        p.image = image;
        p.wait_since = s.now;
        return;
    }
    practice_send(p, practice_encode(start));
    practice_send_map_and_enter(s, id, image);
}

void practice_on_disconnect(PracticeServer& s, ENetPeer* peer, uint32_t data) {
    int id = practice_slot_of(peer);
    peer->data = nullptr;
    // Peers refused in practice_on_connect end here, having never held a slot.
    if(id < 0)
        return;
    PracticePlayer& p = s.players[id];
    practice_record_add(s.record, "disconnect id=%d data=%u", id, data);
    // Only joined players are counted in `s.joined` and listed to newcomers, so one who leaves
    // while loading needs no packet. The intel is dropped first, while the slot still holds the
    // player's data.
    if(p.phase == PHASE_JOINED) {
        practice_drop_intel(s, id);
        s.joined--;
        p.phase = PHASE_FREE;
        PacketPlayerLeft left;
        left.player_id = (uint8_t)id;
        practice_broadcast(s, practice_encode(left));
    }
    // Also frees the held edits and the image reference of a client that left during its map. It
    // precedes match_balance, which then sees the slot already emptied.
    p = PracticePlayer{};
    match_balance(s);
}

void practice_on_map_cached(PracticeServer& s, int id, const uint8_t* d, size_t n) {
    PracticePlayer& p = s.players[id];
    PacketMapCached cached;
    // Both outcomes below move the player out of PHASE_WAIT_CACHED, so a second answer lands here
    // and is recorded without effect.
    if(p.phase != PHASE_WAIT_CACHED || !read_packet(d, n, cached)) {
        practice_record_add(s.record, "map_cached id=%d unexpected", id);
        return;
    }
    practice_record_add(s.record, "map_cached id=%d cached=%u", id, cached.cached);
    // Only an exact 1 skips the transfer; other values get the full map.
    if(cached.cached != 1)
        practice_send_map_and_enter(s, id, p.image);
    else
        practice_enter_game(s, id);
}

void practice_on_join(PracticeServer& s, int id, const PacketExistingPlayer& j) {
    PracticePlayer& p = s.players[id];
    std::string wanted = practice_record_text(j.name);
    // The phase test refuses a join before the map is done as well as a repeated one, and the id
    // must be the sender's own slot. A refused player stays in its phase and can send another
    // join.
    if(p.phase != PHASE_LOADED || j.player_id != id || !packet_team_valid(j.team) || j.weapon >= PACKET_WEAPON_COUNT) {
        practice_record_add(s.record, "join id=%d team=%u weapon=%u name=%s refused", id, j.team, j.weapon,
                            wanted.c_str());
        return;
    }
    choose_name(s, id, j.name, p.name);
    p.next_team = j.team;
    p.next_weapon = j.weapon;
    p.color = j.color;
    p.kills = 0;
    p.phase = PHASE_JOINED;
    // Balanced by the decrement in practice_on_disconnect, which tests for the phase set just
    // above.
    s.joined++;
    // Records the name as chosen, with any trimming or suffix, while a refusal records the one
    // asked for.
    practice_record_add(s.record, "join id=%d team=%u weapon=%u name=%s", id, j.team, j.weapon, p.name);
    practice_spawn(s, id);
    match_balance(s);
}

void practice_on_handshake_return(PracticeServer& s, int id, const PacketHandshakeReturn& m) {
    const PracticePlayer& p = s.players[id];
    // The length is tested first, so a short answer is never read past its end. The result is only
    // recorded; a wrong answer does not remove the player.
    bool ok = m.challenge.size() == sizeof(p.challenge) && memcmp(m.challenge.data(), p.challenge, 4) == 0;
    practice_record_add(s.record, "handshake id=%d ok=%d", id, ok ? 1 : 0);
}

void practice_on_version(PracticeServer& s, int id, const PacketVersionSend& m) {
    std::string text = practice_record_text(m.text);
    // A client byte outside printable ASCII is written as '?' so that it cannot garble the record
    // line.
    practice_record_add(s.record, "version id=%d client=%c %u.%u.%u text=%s", id,
                        m.client >= 0x20 && m.client < 0x7f ? m.client : '?', m.major, m.minor, m.revision,
                        text.c_str());
}

void practice_on_ext_info(PracticeServer& s, int id, const PacketExtInfo& m) {
    std::string list;
    for(int i = 0; i < m.count; i++) {
        char entry[16];
        // Each entry brings its own leading space, so the list can follow the count directly: id
        // 0x10 with version 1 adds " 0x10:1", and a count of 0 adds nothing.
        snprintf(entry, sizeof(entry), " 0x%02X:%u", m.entries[i].id, m.entries[i].version);
        list += entry;
    }
    practice_record_add(s.record, "ext_info id=%d count=%u%s", id, m.count, list.c_str());
}
