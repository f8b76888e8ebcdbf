/*
 * Drives one simulated game client over ENet, either by direct calls or from a parsed script.
 * bot_connect opens the link, and bot_update then drains arrived events into on_packet, which
 * keeps the shared PracticeBot state (id, life, position, other players, map) current. Nothing
 * runs in the background, so waiting goes through bot_wait or bot_pause, which keep calling
 * bot_update. Outgoing actions are serialised by send_packet and queued on one reliable channel,
 * so they arrive in the order sent. Connect first, then join, then act: bot_join needs the id from
 * the state data, and block steps need a position.
 */
#include "practice_bot.h"

#include "practice_map.h"

#include "core/log.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <thread>

// Parsed by bot_parse_script like any other script. The three builds at z 0, -1 and -2 stack
// upwards, and the two walks of -6 and +6 along y cancel out.
const char* const BOT_DEFAULT_SCRIPT = R"(# The bot's routine: a pillar, a wall, a walk, some digging and a word now and then.
join 1 0 PracticeBot
color 200 40 40
wait 1
chat hello from the practice bot
build 1 0 0
build 1 0 -1
build 1 0 -2
wait 1
line -2 2 0 2 2 0
wait 1
walk 0 -6 3
dig 1 0 1
wait 1
walk 0 6 3
team_chat holding the line
fight 120
)";

namespace {

using Clock = std::chrono::steady_clock;

// Memory guard for a hostile or broken server: no real map stream comes near this.
constexpr size_t MAP_STREAM_LIMIT = 32u << 20;
// Must equal the constant of the same name in practice_bot_fight.cpp, or scripted walks and
// fighting would put the bot at different heights.
constexpr float FEET_BELOW_EYE = 2.25f;
// Seconds between two position packets of a walk.
constexpr double WALK_STEP = 0.1;

// Does nothing without a live connection, so callers need not check first. ENet takes ownership of
// the packet only when the send succeeds; after a failure it still belongs to this function and
// has to be destroyed here.
void send_bytes(PracticeBot& bot, const std::vector<uint8_t>& bytes) {
    if(!bot.connected || !bot.peer)
        return;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if(packet && enet_peer_send(bot.peer, 0, packet) != 0)
        enet_packet_destroy(packet);
}

// Writes the id byte, then the fields, which is the same layout on_packet takes apart on the way
// in.
template <class P>
void send_packet(PracticeBot& bot, const P& p) {
    ByteWriter w;
    w.u8(P::ID);
    write_packet(w, p);
    send_bytes(bot, w.bytes);
}

// Before the state data arrives player_id is -1, which would turn into 255 as a byte; 0 is sent in
// its place.
uint8_t own_id(const PracticeBot& bot) {
    return bot.player_id < 0 ? 0 : (uint8_t)bot.player_id;
}

// Applies one received packet to the bot's state. The bytes still belong to the ENet packet, which
// bot_update destroys right after this returns, so whatever must last is copied. A packet whose
// reader fails changes nothing beyond the received list.
void on_packet(PracticeBot& bot, const uint8_t* data, size_t length) {
    if(length == 0)
        return;
    if(bot.keep_received)
        bot.received.emplace_back(data, data + length);
    const uint8_t* d = data + 1;
    size_t n = length - 1;
    switch(data[0]) {
    case PACKET_MAP_START: {
        PacketMapStart start;
        if(!read_PacketMapStart(d, n, start))
            return;
        // A new map start discards chunks gathered before it, so that two streams can't run
        // together into one that won't inflate.
        bot.map_stream.clear();
        if(start.has_crc) {
            // The bot keeps no maps between sessions, so it reports 0 and takes the full stream.
            PacketMapCached cached;
            cached.cached = 0;
            send_packet(bot, cached);
        }
        return;
    }
    case PACKET_MAP_CHUNK:
        // A chunk that would push the total over the limit is dropped whole rather than cut.
        if(bot.map_stream.size() + n <= MAP_STREAM_LIMIT)
            bot.map_stream.insert(bot.map_stream.end(), d, d + n);
        return;
    case PACKET_STATE_DATA: {
        PacketStateData state;
        if(!read_PacketStateData(d, n, state))
            return;
        // State data ends the map download. Setting the id here is what lets the first wait in
        // bot_join finish.
        bot.player_id = state.player_id;
        for(BotOther& o : bot.others)
            o = BotOther{};
        // The chunks form one compressed stream, so they can be inflated only now that the last
        // one is in.
        auto vxl = practice_inflate(bot.map_stream);
        bot.map_stream.clear();
        if(vxl) {
            // A second state data on the same bot would otherwise leak the voxels of the previous
            // map.
            vxl_free(bot.map);
            bot.has_map = vxl_create(bot.map, PRACTICE_MAP_X, PRACTICE_MAP_Y, PRACTICE_MAP_Z, vxl->data(), vxl->size());
        }
        return;
    }
    case PACKET_CREATE_PLAYER: {
        PacketCreatePlayer create;
        if(!read_PacketCreatePlayer(d, n, create))
            return;
        // For the bot's own id this is the spawn: alive turns true, which ends the second wait in
        // bot_join and tells bot_fight about a respawn. Tool and health go back to their spawn
        // values, so bot_hold compares against the right tool.
        if(create.player_id == bot.player_id) {
            bot.alive = true;
            bot.position = create.position;
            bot.team = create.team;
            bot.tool = 2;
            bot.hp = 100;
        } else {
            BotOther& o = bot.others[create.player_id];
            o.present = o.alive = true;
            o.team = create.team;
            o.position = create.position;
        }
        return;
    }
    case PACKET_EXISTING_PLAYER: {
        PacketExistingPlayer e;
        if(read_PacketExistingPlayer(d, n, e) && e.player_id != bot.player_id) {
            // No position is taken from this packet; the first world update that lists the player
            // supplies it.
            BotOther& o = bot.others[e.player_id];
            o.present = o.alive = true;
            o.team = e.team;
        }
        return;
    }
    case PACKET_PLAYER_LEFT: {
        PacketPlayerLeft l;
        if(read_PacketPlayerLeft(d, n, l))
            bot.others[l.player_id] = BotOther{};
        return;
    }
    case PACKET_WORLD_UPDATE: {
        auto update = std::make_unique<PacketWorldUpdate>();
        if(!read_PacketWorldUpdate(d, n, *update))
            return;
        for(int i = 0; i < update->count; i++) {
            const PacketWorldUpdatePlayer& r = update->players[i];
            BotOther& o = bot.others[r.player_id];
            // The bot's own entry is skipped because its position comes from its own moves, and an
            // older echo would pull it back. Dead or unknown players keep their last values.
            if(r.player_id != bot.player_id && o.present && o.alive) {
                o.position = r.position;
                o.orientation = r.orientation;
            }
        }
        return;
    }
    case PACKET_SET_HP: {
        PacketSetHP hp;
        if(read_PacketSetHP(d, n, hp))
            bot.hp = hp.hp;
        return;
    }
    case PACKET_KILL_ACTION: {
        PacketKillAction k;
        if(!read_PacketKillAction(d, n, k))
            return;
        if(k.victim_id == bot.player_id) {
            bot.alive = false;
            bot.hp = 0;
        } else {
            // Only alive is cleared. The player stays present, and a later create packet revives
            // the entry.
            bot.others[k.victim_id].alive = false;
        }
        return;
    }
    case PACKET_POSITION_DATA: {
        PacketPositionData p;
        // The server overrides the bot's own idea of where it is; later block offsets count from
        // the new place.
        if(read_PacketPositionData(d, n, p))
            bot.position = p.position;
        return;
    }
    case PACKET_BLOCK_ACTION: {
        PacketBlockAction a;
        // Edits are painted in one fixed grey (0x6F is 111), since the colours of the players
        // aren't tracked. Sight and ground height depend on which blocks are solid, not on their
        // colour.
        if(bot.has_map && read_PacketBlockAction(d, n, a))
            practice_apply_block_action(bot.map, a.action, a.block, 0x6F6F6F);
        return;
    }
    case PACKET_BLOCK_LINE: {
        PacketBlockLine l;
        if(bot.has_map && read_PacketBlockLine(d, n, l) && practice_block_inside(l.start) &&
           practice_block_inside(l.end))
            practice_apply_block_line(bot.map, l.start, l.end, 0x6F6F6F);
        return;
    }
    case PACKET_HANDSHAKE_INIT: {
        PacketHandshakeReturn echo;
        // The span points into the incoming packet. That holds because send_packet copies the
        // bytes out before on_packet returns.
        echo.challenge = std::span<const uint8_t>(d, n);
        send_packet(bot, echo);
        return;
    }
    case PACKET_VERSION_GET: {
        PacketVersionSend v = packet_version_answer();
        snprintf(v.text, sizeof(v.text), "practice bot");
        send_packet(bot, v);
        return;
    }
    case PACKET_EXT_INFO:
        send_packet(bot, packet_ext_info_answer());
        return;
    default:
        return;
    }
}

// Turns script offsets into a map cell at the moment the step runs, so the same build step lands
// elsewhere after a walk.
WireBlock offset(const PracticeBot& bot, const int* a) {
    WireBlock c = bot_cell(bot);
    return {c.x + a[0], c.y + a[1], c.z + a[2]};
}

// Moves in a straight line by (dx, dy) blocks over the given time, following the ground. For "walk
// 0 -6 3" that is 30 steps of 0.2 blocks, 0.1 seconds apart. False means the connection is gone or
// stop was set; bot_run_script tells the two apart by bot.connected.
bool walk(PracticeBot& bot, int dx, int dy, double seconds, const std::atomic<bool>* stop) {
    WireVec3 from = bot.position;
    // At least one step, so a walk of 0 seconds still reaches its end and the divisions by steps
    // stay valid.
    int steps = std::max(1, (int)std::lround(seconds / WALK_STEP));
    float len = std::sqrt((float)(dx * dx + dy * dy));
    // "walk 0 0 S" has no direction; without this test the division would give NaN.
    if(len > 0) {
        PacketOrientationData o;
        o.orientation = {dx / len, dy / len, 0};
        send_packet(bot, o);
    }
    for(int i = 1; i <= steps; i++) {
        // Each point is computed from the start, not from the previous point, so rounding doesn't
        // add up.
        WireVec3 p = {from.x + dx * (float)i / steps, from.y + dy * (float)i / steps, from.z};
        p.x = std::clamp(p.x, 0.5f, PRACTICE_MAP_X - 0.5f);
        p.y = std::clamp(p.y, 0.5f, PRACTICE_MAP_Y - 0.5f);
        // The feet end up 0.15 above the ground. With ground at z 40 the eye is at 37.6 and the
        // feet at 39.85, so bot_cell gives 39, the cell just above the ground.
        if(bot.has_map)
            p.z = practice_ground_z(bot.map, (int)p.x, (int)p.y) - FEET_BELOW_EYE - 0.15f;
        bot_move(bot, p);
        if(!bot_pause(bot, seconds / steps, stop))
            return false;
    }
    return true;
}

} // namespace

bool bot_pause(PracticeBot& bot, double seconds, const std::atomic<bool>* stop) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while(Clock::now() < end) {
        if(!bot_update(bot) || (stop && stop->load()))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last update also services the connection when seconds is 0 and the loop body never ran.
    return bot_update(bot);
}

// Tells the server at once, without waiting for an answer. The peer lives inside the host, so the
// host has to go last.
PracticeBot::~PracticeBot() {
    if(peer && connected)
        enet_peer_disconnect_now(peer, 0);
    if(host)
        enet_host_destroy(host);
    vxl_free(map);
}

bool bot_connect(PracticeBot& bot, uint16_t port, uint32_t version, double seconds) {
    if(enet_initialize() != 0)
        return false;
    // The host survives a disconnect and is reused. It has a single peer slot, so a new connection
    // can't start while the old one still holds it.
    if(!bot.host) {
        bot.host = enet_host_create(nullptr, 1, 1, 0, 0);
        if(!bot.host)
            return false;
        // Both ends must use the same compression, or neither can read the other's packets.
        enet_host_compress_with_range_coder(bot.host);
    }
    ENetAddress address;
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = port;
    bot.player_id = -1;
    bot.alive = false;
    bot.disconnect_reason = 0;
    // The protocol version travels as the connect data, so the server knows it before the first
    // packet.
    bot.peer = enet_host_connect(bot.host, &address, 1, version);
    if(!bot.peer)
        return false;
    ENetEvent e;
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while(Clock::now() < end) {
        int r = enet_host_service(bot.host, &e, 10);
        if(r > 0 && e.type == ENET_EVENT_TYPE_CONNECT) {
            bot.connected = true;
            return true;
        }
        if(r > 0 && e.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(e.packet);
        if(r > 0 && e.type == ENET_EVENT_TYPE_DISCONNECT)
            break;
    }
    // Frees the only peer slot, so that another bot_connect, perhaps with another version, can be
    // tried on this host.
    enet_peer_reset(bot.peer);
    bot.peer = nullptr;
    return false;
}

bool bot_update(PracticeBot& bot) {
    if(!bot.host)
        return false;
    ENetEvent e;
    // A timeout of 0 takes what is there and returns at once. The loop runs until the queue is
    // empty, so one call may handle many packets.
    while(enet_host_service(bot.host, &e, 0) > 0) {
        if(e.type == ENET_EVENT_TYPE_RECEIVE) {
            on_packet(bot, e.packet->data, e.packet->dataLength);
            enet_packet_destroy(e.packet);
        } else if(e.type == ENET_EVENT_TYPE_DISCONNECT) {
            // ENet has already reset the peer when it reports a disconnect, so the pointer is only
            // dropped, not reset again.
            bot.connected = false;
            bot.disconnect_reason = e.data;
            bot.peer = nullptr;
            bot.alive = false;
        }
    }
    return bot.connected;
}

bool bot_wait(PracticeBot& bot, const std::function<bool(const PracticeBot&)>& done, double seconds) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for(;;) {
        bool up = bot_update(bot);
        // Tested before the connection check, so a condition met by the very last packets before a
        // disconnect still counts. With seconds at 0 there is still one update and one test.
        if(done(bot))
            return true;
        if(!up || Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Two waits, each with the full time: for the id, then for the spawn. With the default of 5
// seconds a failing join can take up to 10.
bool bot_join(PracticeBot& bot, uint8_t team, uint8_t weapon, const char* name, double seconds) {
    if(!bot_wait(bot, [](const PracticeBot& b) { return b.player_id >= 0; }, seconds))
        return false;
    PacketExistingPlayer join;
    join.player_id = own_id(bot);
    join.team = team;
    join.weapon = weapon;
    join.tool = 2;
    // A colour chosen before joining goes out with the request; a later one needs bot_set_color.
    join.color = bot.color;
    snprintf(join.name, sizeof(join.name), "%s", name);
    send_packet(bot, join);
    return bot_wait(bot, [](const PracticeBot& b) { return b.alive; }, seconds);
}

// The body is visible only in this file, so each packet type sent from elsewhere needs an
// instantiation below, or the link fails.
template <class P>
void bot_send(PracticeBot& bot, const P& packet) {
    send_packet(bot, packet);
}

template void bot_send(PracticeBot&, const PacketInputData&);
template void bot_send(PracticeBot&, const PacketWeaponInput&);
template void bot_send(PracticeBot&, const PacketHit&);
template void bot_send(PracticeBot&, const PacketGrenade&);
template void bot_send(PracticeBot&, const PacketSetTool&);
template void bot_send(PracticeBot&, const PacketChangeTeam&);
template void bot_send(PracticeBot&, const PacketChangeWeapon&);
template void bot_send(PracticeBot&, const PacketOrientationData&);

// The new position is taken as true at once, without waiting for the server; a position packet
// from the server can still replace it.
void bot_move(PracticeBot& bot, WireVec3 position) {
    bot.position = position;
    PacketPositionData p;
    p.position = position;
    send_packet(bot, p);
}

void bot_set_color(PracticeBot& bot, WireColor color) {
    bot.color = color;
    PacketSetColor c;
    c.player_id = own_id(bot);
    c.color = color;
    send_packet(bot, c);
}

void bot_hold(PracticeBot& bot, uint8_t tool) {
    // on_packet resets bot.tool at each spawn, which keeps this comparison in step with the
    // server.
    if(bot.tool == tool)
        return;
    bot.tool = tool;
    PacketSetTool t;
    t.player_id = own_id(bot);
    t.tool = tool;
    send_packet(bot, t);
}

void bot_block_action(PracticeBot& bot, uint8_t action, WireBlock block) {
    // Building (action 0) needs tool 1, other actions use tool 0. The tool change is queued first,
    // so the server sees it before the block. The bot's own map changes only when the server sends
    // the action back.
    bot_hold(bot, action == 0 ? 1 : 0);
    PacketBlockAction a;
    a.player_id = own_id(bot);
    a.action = action;
    a.block = block;
    send_packet(bot, a);
}

void bot_block_line(PracticeBot& bot, WireBlock start, WireBlock end) {
    bot_hold(bot, 1);
    PacketBlockLine l;
    l.player_id = own_id(bot);
    l.start = start;
    l.end = end;
    send_packet(bot, l);
}

// Type 0 is what the chat step sends and 1 what team_chat sends. Text longer than the message
// field is cut.
void bot_chat(PracticeBot& bot, const char* text, uint8_t type) {
    PacketChatMessage c;
    c.player_id = own_id(bot);
    c.chat_type = type;
    snprintf(c.message, sizeof(c.message), "%s", text);
    send_packet(bot, c);
}

void bot_disconnect(PracticeBot& bot, double seconds) {
    if(!bot.connected || !bot.peer)
        return;
    // Later, not at once: an immediate disconnect drops what is still queued to go out.
    enet_peer_disconnect_later(bot.peer, 0);
    // Packets still arriving are thrown away without reaching on_packet, so the state stays as it
    // was at the goodbye. If no answer comes in time, the peer is reset to free its slot.
    ENetEvent e;
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while(Clock::now() < end) {
        int r = enet_host_service(bot.host, &e, 10);
        if(r > 0 && e.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(e.packet);
        if(r > 0 && e.type == ENET_EVENT_TYPE_DISCONNECT) {
            bot.connected = false;
            bot.peer = nullptr;
            return;
        }
    }
    enet_peer_reset(bot.peer);
    bot.connected = false;
    bot.peer = nullptr;
}

// The spans point into bot.received and stay valid while those entries exist; clearing the list or
// destroying the bot ends them. With keep_received off nothing is found.
std::vector<std::span<const uint8_t>> bot_payloads(const PracticeBot& bot, uint8_t id) {
    std::vector<std::span<const uint8_t>> out;
    for(const auto& p : bot.received)
        if(!p.empty() && p[0] == id)
            out.emplace_back(p.data() + 1, p.size() - 1);
    return out;
}

// Rounds down rather than towards zero, so a height just above the map top gives -1 and not 0.
WireBlock bot_cell(const PracticeBot& bot) {
    return {(int)std::floor(bot.position.x), (int)std::floor(bot.position.y),
            (int)std::floor(bot.position.z + FEET_BELOW_EYE)};
}

// Reads each line against a table of forms, so a new step needs a row here and a case in
// bot_run_script. Stops at the first bad line, leaving the steps before it in the list. Null or
// empty text is a valid script without steps.
bool bot_parse_script(const char* text, std::vector<BotStep>& steps, std::string& error) {
    struct Form {
        const char* word;
        BotStepKind kind;
        int ints;       // integer arguments
        bool seconds;   // then a number of seconds
        bool rest_text; // then the rest of the line
    };
    static const Form forms[] = {
        {"wait", BOT_WAIT, 0, true, false},      {"join", BOT_JOIN, 2, false, true},
        {"color", BOT_COLOR, 3, false, false},   {"walk", BOT_WALK, 2, true, false},
        {"build", BOT_BUILD, 3, false, false},   {"dig", BOT_DIG, 3, false, false},
        {"line", BOT_LINE, 6, false, false},     {"chat", BOT_CHAT, 0, false, true},
        {"team_chat", BOT_TEAM_CHAT, 0, false, true}, {"leave", BOT_LEAVE, 0, false, false},
        {"fight", BOT_FIGHT, 0, true, false},     {"present", BOT_PRESENT, 0, true, false},
    };
    steps.clear();
    std::istringstream lines(text ? text : "");
    std::string line;
    for(int number = 1; std::getline(lines, line); number++) {
        // The cut happens before the words are read, so chat text and names can't contain '#'.
        size_t hash = line.find('#');
        if(hash != std::string::npos)
            line.erase(hash);
        std::istringstream in(line);
        std::string word;
        if(!(in >> word))
            continue;
        const Form* form = nullptr;
        for(const Form& f : forms)
            if(word == f.word)
                form = &f;
        auto fail = [&](const char* why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        if(!form)
            return fail("unknown step");
        BotStep step;
        step.kind = form->kind;
        for(int i = 0; i < form->ints; i++)
            if(!(in >> step.args[i]))
                return fail("expected a whole number");
        if(form->seconds && (!(in >> step.seconds) || !std::isfinite(step.seconds) || step.seconds < 0))
            return fail("expected seconds");
        if(form->rest_text) {
            std::getline(in >> std::ws, step.text);
            while(!step.text.empty() && isspace((unsigned char)step.text.back()))
                step.text.pop_back();
            if(step.text.empty())
                return fail("expected text");
        }
        // Also catches fractions in the last whole number: "dig 1 0 1.5" reads 1 and leaves ".5"
        // behind.
        std::string extra;
        if(!form->rest_text && (in >> extra))
            return fail("unexpected words at the end");
        // These ranges, and those for colours below, make the casts to a byte in bot_run_script
        // lossless.
        if(step.kind == BOT_JOIN && ((step.args[0] != 0 && step.args[0] != 1 && step.args[0] != 255) ||
                                     step.args[1] < 0 || step.args[1] >= PACKET_WEAPON_COUNT))
            return fail("team must be 0, 1 or 255 and weapon 0, 1 or 2");
        if(step.kind == BOT_COLOR)
            for(int i = 0; i < 3; i++)
                if(step.args[i] < 0 || step.args[i] > 255)
                    return fail("colour components run from 0 to 255");
        steps.push_back(std::move(step));
    }
    return true;
}

bool bot_run_script(PracticeBot& bot, const std::vector<BotStep>& steps, const std::atomic<bool>* stop) {
    for(const BotStep& s : steps) {
        if(stop && stop->load())
            return true;
        const int* a = s.args;
        switch(s.kind) {
        case BOT_WAIT:
            // A pause ends early for a stop or a lost connection. Returning bot.connected makes
            // the first a success and the second a failure; walk, fight and present do the same.
            if(!bot_pause(bot, s.seconds, stop))
                return bot.connected;
            break;
        case BOT_JOIN:
            if(!bot_join(bot, (uint8_t)a[0], (uint8_t)a[1], s.text.c_str()))
                return false;
            break;
        case BOT_COLOR:
            // The script gives red, green, blue, but the initialiser takes them reversed: "color
            // 200 40 40" becomes {40, 40, 200}.
            bot_set_color(bot, {(uint8_t)a[2], (uint8_t)a[1], (uint8_t)a[0]});
            break;
        case BOT_WALK:
            if(!walk(bot, a[0], a[1], s.seconds, stop))
                return bot.connected;
            break;
        case BOT_BUILD:
            bot_block_action(bot, 0, offset(bot, a));
            break;
        case BOT_DIG:
            bot_block_action(bot, 1, offset(bot, a));
            break;
        case BOT_LINE:
            // The first three arguments are one end, the last three the other. "line -2 2 0 2 2 0"
            // spans five blocks along x.
            bot_block_line(bot, offset(bot, a), offset(bot, a + 3));
            break;
        case BOT_CHAT:
            bot_chat(bot, s.text.c_str(), 0);
            break;
        case BOT_TEAM_CHAT:
            bot_chat(bot, s.text.c_str(), 1);
            break;
        case BOT_LEAVE:
            bot_disconnect(bot);
            // Steps after a leave are not run.
            return true;
        case BOT_FIGHT:
            if(!bot_fight(bot, s.seconds, stop))
                return bot.connected;
            break;
        case BOT_PRESENT:
            if(!bot_present(bot, s.seconds, stop))
                return bot.connected;
            break;
        }
        // Let each step reach the server before the next.
        if(!bot_update(bot))
            return false;
    }
    return true;
}
