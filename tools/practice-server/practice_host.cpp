// The practice server's host: the ENet host on 127.0.0.1 and the server thread that services it,
// answers the ping and discovery datagrams on the game port, ticks the game and says goodbye at
// shutdown; and the interface of practice.h.
#include "practice_server.h"

#include "mapgen.h"
#include "practice_ping.h"

#include "core/log.h"

#include <algorithm>
#include <ctime>
#include <filesystem>

namespace {

// Upper limit in seconds on how long shutdown waits for clients, so one that no longer answers
// cannot hold up the join in the deleter.
constexpr double SHUTDOWN_WAIT = 0.5;
constexpr double BOT_STEP = 1.0 / 60;

// ENet hands its intercept callback no user pointer, so the callback finds its server here. It
// runs inside enet_host_service on the server thread, and one variable per thread keeps several
// servers in a process apart.
thread_local PracticeServer* intercepting = nullptr;

// Datagrams on the game port that are not ENet's: pings and local-network discovery.
int ENET_CALLBACK intercept_datagram(ENetHost* host, ENetEvent*) {
    PracticeServer* s = intercepting;
    // This sees the raw datagram before ENet parses it. Returning 0 lets ENet go on with it,
    // returning 1 marks it as dealt with.
    PracticeDatagram kind = practice_datagram_kind(host->receivedData, host->receivedDataLength);
    if(!s || kind == PRACTICE_DATAGRAM_OTHER)
        return 0;
    // ENet keeps the host in network byte order, so the first byte in memory is the first octet:
    // 127 for any loopback address. Other senders get no answer, and their datagram is still
    // consumed.
    const ENetAddress& from = host->receivedAddress;
    // Replies never leave the machine.
    if(((const uint8_t*)&from.host)[0] != 127)
        return 1;
    std::string reply = "HI";
    if(kind == PRACTICE_DATAGRAM_LAN) {
        PracticeLanInfo info;
        info.name = s->config.name;
        info.game_mode = "ctf";
        info.map = s->map_name;
        info.players_current = s->joined;
        info.players_max = s->config.max_players;
        reply = practice_lan_reply(info);
    }
    ENetBuffer buffer;
    buffer.data = reply.data();
    buffer.dataLength = reply.size();
    // Sent straight through the socket, because the sender has no ENet peer. The buffer only
    // points into reply, which has to live until this call returns.
    enet_socket_send(host->socket, &from, &buffer, 1);
    practice_record_add(s->record, "ping kind=%s", kind == PRACTICE_DATAGRAM_PING ? "hello" : "lan");
    return 1;
}

void handle_event(PracticeServer& s, ENetEvent& e) {
    switch(e.type) {
    case ENET_EVENT_TYPE_CONNECT:
        practice_on_connect(s, e.peer, e.data);
        break;
    case ENET_EVENT_TYPE_DISCONNECT:
        practice_on_disconnect(s, e.peer, e.data);
        break;
    case ENET_EVENT_TYPE_RECEIVE: {
        int id = practice_slot_of(e.peer);
        if(id >= 0)
            practice_on_receive(s, id, e.packet->data, e.packet->dataLength);
        // A received packet belongs to the host's user, so it is freed here even when the peer has
        // no slot and its data was ignored.
        enet_packet_destroy(e.packet);
        break;
    }
    default:
        break;
    }
}

// The fixed 60 Hz steps (grenades, bots) up to the game clock, and the time they took.
void fixed_steps(PracticeServer& s) {
    timespec a, b;
    // Counts the CPU time of this thread alone, so time spent asleep or preempted does not inflate
    // bot_cpu.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    // Whole steps only; the remainder stays for the next call. With step_time 10.000 and now
    // 10.040 it runs two steps, to 10.0333, and leaves 0.0067 s because a third would end at
    // 10.05.
    while(s.step_time + BOT_STEP <= s.now) {
        s.step_time += BOT_STEP;
        practice_fly_grenades(s);
        if(s.config.match > 0)
            match_step(s, BOT_STEP);
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    // practice_match_stats copies these from other threads. The lock is taken only after the
    // steps, so a reader never waits for the simulation.
    std::lock_guard lock(s.stats_mutex);
    s.stats.bot_cpu += (double)(b.tv_sec - a.tv_sec) + (double)(b.tv_nsec - a.tv_nsec) * 1e-9;
    s.stats.simulated = s.now;
}

void service(PracticeServer& s, int timeout_ms) {
    ENetEvent e;
    // Only the first call may wait; the loop then drains whatever else is queued with a zero
    // timeout, so a burst of packets is handled before the next tick.
    int r = enet_host_service(s.host, &e, (enet_uint32)timeout_ms);
    while(r > 0) {
        handle_event(s, e);
        r = enet_host_service(s.host, &e, 0);
    }
    // On an error ENet returns without waiting out the timeout. Sleeping for it here keeps the
    // real-time loop from spinning at full load.
    if(r < 0 && timeout_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
}

void game_step(PracticeServer& s) {
    practice_tick(s, s.now);
    match_tick(s);
    fixed_steps(s);
    // Sends what this step queued now, instead of leaving it until the next service call.
    enet_host_flush(s.host);
}

// Body of the server thread. An ENet host is not thread-safe, so between the start of this thread
// and its join the host is used here alone.
void server_run(PracticeServer& s) {
    intercepting = &s;
    // Movement and grenade flight on this thread read the server's map.
    player_physics_map = &s.map;
    if(s.config.speed == 1) {
        while(!s.stop.load()) {
            // The wait of up to 5 ms paces the loop; an arriving packet ends it early, so input is
            // answered without delay.
            service(s, 5);
            s.now = practice_clock_now();
            game_step(s);
        }
    } else {
        // Simulated time in 60 Hz steps, as fast as the machine goes or held to `speed` times
        // real time; the socket is still looked at, for pings and to turn clients away.
        double real_start = practice_clock_now(), sim_start = s.now;
        for(long n = 0; !s.stop.load(); n++) {
            // now and step_time start equal and grow by the same constant, so fixed_steps runs
            // exactly one step per turn.
            s.now += BOT_STEP;
            game_step(s);
            // Every 30 steps is half a simulated second, and the zero timeout means that looking
            // at the socket never slows the simulation.
            if(n % 30 == 0)
                service(s, 0);
            if(s.config.speed > 0) {
                // Measured from the start of the run, so oversleeping does not add up. At speed 4,
                // 240 steps are 4 simulated seconds and should take 1 real second; if 0.9 s have
                // passed, ahead is 0.1 and the thread sleeps that long. When behind, ahead is
                // negative and the loop catches up.
                double ahead = (s.now - sim_start) / s.config.speed - (practice_clock_now() - real_start);
                if(ahead > 0.002)
                    std::this_thread::sleep_for(std::chrono::duration<double>(ahead));
            }
        }
    }
    // Tell everyone, then give the goodbyes a moment to be acknowledged.
    int waiting = 0;
    for(PracticePlayer& p : s.players)
        if(p.peer) {
            // This only queues the disconnect; the service loop below sends it and collects the
            // acknowledgement, which arrives as a disconnect event.
            enet_peer_disconnect(p.peer, PRACTICE_REASON_SHUTDOWN);
            waiting++;
        }
    double until = practice_clock_now() + SHUTDOWN_WAIT;
    while(waiting > 0 && practice_clock_now() < until) {
        ENetEvent e;
        int r = enet_host_service(s.host, &e, 10);
        // Only peers found in player slots were counted, so the departure of a spare peer without
        // a slot must not lower the count.
        if(r > 0 && e.type == ENET_EVENT_TYPE_DISCONNECT && practice_slot_of(e.peer) >= 0) {
            e.peer->data = nullptr;
            waiting--;
        } else if(r > 0 && e.type == ENET_EVENT_TYPE_RECEIVE) {
            // Clients may still have packets under way; they are no longer acted on but must still
            // be freed.
            enet_packet_destroy(e.packet);
        }
    }
    practice_record_add(s.record, "shutdown");
    intercepting = nullptr;
}

// Reads the floor from s.map, so it has to run again after each map change. It also puts both
// intels back home, whoever was carrying them.
void place_objectives(PracticeServer& s) {
    for(int t = 0; t < 2; t++) {
        // On the floor of a base building rather than its roof, where every player can reach them.
        s.base[t] = practice_on_floor(s, PRACTICE_BASE_X[t], PRACTICE_BASE_Y);
        s.intel[t].home = practice_on_floor(s, PRACTICE_BASE_X[t] + PRACTICE_INTEL_OFFSET[t], PRACTICE_BASE_Y);
        s.intel[t].position = s.intel[t].home;
        s.intel[t].carried = false;
    }
}

// The VXL files of a folder, in name order.
std::vector<std::string> rotation_of(const std::string& dir) {
    std::vector<std::string> files;
    // With an error code, a folder that cannot be opened gives an empty list and a warning instead
    // of an exception.
    std::error_code ec;
    for(const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        std::string ext = entry.path().extension().string();
        // Lets ".VXL" match too. The unsigned char parameter matters because tolower is undefined
        // for negative values.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return (char)std::tolower(c); });
        if(ext == ".vxl" && entry.is_regular_file(ec))
            files.push_back(entry.path().string());
    }
    // Directory order is unspecified, so sorting makes the rotation repeatable. The comparison is
    // by character: "map10.vxl" comes before "map2.vxl".
    std::sort(files.begin(), files.end());
    if(ec)
        log_warn("cannot read the map folder %s: %s", dir.c_str(), ec.message().c_str());
    return files;
}

std::string name_of_map_file(const std::string& path) {
    std::string name = path;
    size_t slash = name.find_last_of('/');
    if(slash != std::string::npos)
        name.erase(0, slash + 1);
    // Only the last extension goes: "maps/arena.v2.vxl" becomes "arena.v2". A leading dot is kept,
    // so the name cannot end up empty that way.
    size_t dot = name.rfind('.');
    if(dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

PracticeServerHandle start_server(const PracticeConfig& config, VoxelMap map, std::vector<uint8_t> original,
                                  std::string map_name) {
    if(map.size_x != PRACTICE_MAP_X || map.size_y != PRACTICE_MAP_Y || map.size_z != PRACTICE_MAP_Z) {
        log_error("the practice server needs a %dx%dx%d map", PRACTICE_MAP_X, PRACTICE_MAP_Y, PRACTICE_MAP_Z);
        return nullptr;
    }
    if(enet_initialize() != 0) {
        log_error("cannot initialise ENet");
        return nullptr;
    }
    // From here on, a failing return destroys the handle, and its deleter copes with a server that
    // has no host or thread yet.
    PracticeServerHandle s(std::make_unique<PracticeServer>().release());
    s->config = config;
    PracticeConfig& c = s->config;
    c.max_players = std::clamp(c.max_players, 1, PRACTICE_MAX_PLAYERS);
    // Tested before the comparisons below, since NaN compares false with everything and would slip
    // through them.
    if(!std::isfinite(c.respawn_seconds))
        c.respawn_seconds = 0;
    // A negative value asks for the default, which differs between a bot match and plain practice.
    if(c.respawn_seconds < 0)
        c.respawn_seconds = c.match > 0 ? PRACTICE_MATCH_RESPAWN_SECONDS : PRACTICE_RESPAWN_SECONDS;
    c.respawn_seconds = std::min(c.respawn_seconds, 255.0f);
    c.capture_limit = std::clamp(c.capture_limit, 1, 255);
    c.match = std::clamp(c.match, 0, PRACTICE_MATCH_MAX);
    c.level = std::clamp(c.level, 0, PRACTICE_LEVEL_COUNT - 1);
    // A negative team level inherits the general one, which must therefore be clamped first: level
    // 1 with teams -1 and 0 gives 1 and 0.
    for(int& l : c.team_level)
        l = l < 0 ? c.level : std::min(l, PRACTICE_LEVEL_COUNT - 1);
    // Zero is a valid speed and means unthrottled; only negative or non-finite values fall back to
    // real time.
    if(!std::isfinite(c.speed) || c.speed < 0)
        c.speed = 1;
    c.speed = std::min(c.speed, PRACTICE_SPEED_MAX);
    // Both teams full of bots, and room for the players who join them.
    if(c.match > 0)
        c.max_players = std::max(c.max_players, std::min(PRACTICE_MAX_PLAYERS, 2 * c.match + 2));
    s->map = std::move(map);
    s->original = std::move(original);
    s->map_name = std::move(map_name);
    // Setting the low bit keeps the state from being zero, even for seed 0, which gives 1.
    s->random = config.seed * 2654435761u | 1;
    if(!c.record_path.empty() && !practice_record_open(s->record, c.record_path.c_str()))
        return nullptr;

    place_objectives(*s);
    // Must agree with the loop server_run picks: the real clock at speed 1, otherwise simulated
    // time from zero.
    s->now = c.speed == 1 ? practice_clock_now() : 0;
    // Starting level with now spares fixed_steps from catching up on all the time the clock
    // already shows.
    s->step_time = s->now;
    if(!c.maps_dir.empty())
        s->rotation = rotation_of(c.maps_dir);
    if(c.match > 0) {
        // Routes exist only in a bot match; practice_change_map takes a null cache to mean there
        // is none to rebuild.
        s->routes = route_cache_create(s->map);
        match_balance(*s);
    }

    ENetAddress address;
    if(enet_address_set_host_ip(&address, "127.0.0.1") != 0)
        return nullptr;
    address.port = c.port;
    // A few spare peers, so that a full server can still say so.
    s->host = enet_host_create(&address, (size_t)c.max_players + 4, 1, 0, 0);
    if(!s->host) {
        log_error("cannot listen on 127.0.0.1:%u", c.port);
        return nullptr;
    }
    // Clients have to enable the same compressor, as ENet discards compressed packets when it has
    // none set.
    enet_host_compress_with_range_coder(s->host);
    s->host->intercept = intercept_datagram;
    // Read back from the host because a configured port of 0 lets the system choose a free one.
    s->port = s->host->address.port;
    log_info("practice server on 127.0.0.1:%u, map %s", s->port, s->map_name.c_str());
    PracticeServer* raw = s.get();
    // Started last, when every field is set up. The raw pointer stays valid when the handle is
    // moved, and the deleter joins the thread before freeing the server.
    s->thread = std::thread([raw] { server_run(*raw); });
    return s;
}

} // namespace

// The order matters: the thread uses the host, the record and the map until it ends, so it is
// stopped and joined before any of them is released. The struct itself goes last, when owned
// leaves scope.
void PracticeServerDeleter::operator()(PracticeServer* server) const {
    std::unique_ptr<PracticeServer> owned(server);
    server->stop = true;
    if(server->thread.joinable())
        server->thread.join();
    if(server->host)
        enet_host_destroy(server->host);
    practice_record_close(server->record);
    vxl_free(server->map);
}

PracticeServerHandle practice_start(const PracticeConfig& config) {
    VoxelMap map;
    std::vector<uint8_t> original;
    std::string name;
    // A map named explicitly must load or the start fails, whereas an unreadable first file of the
    // folder falls through to a generated map.
    if(!config.map_path.empty()) {
        if(!practice_map_load(config.map_path.c_str(), map, original))
            return nullptr;
        name = name_of_map_file(config.map_path);
    } else if(std::vector<std::string> files = config.maps_dir.empty() ? std::vector<std::string>{} : rotation_of(config.maps_dir);
              !files.empty() && practice_map_load(files[0].c_str(), map, original)) {
        name = name_of_map_file(files[0]);
    } else {
        if(!mapgen_generate(map, config.seed)) {
            log_error("cannot generate a map with seed %u", config.seed);
            return nullptr;
        }
        name = "generated-" + std::to_string(config.seed);
    }
    return start_server(config, std::move(map), std::move(original), std::move(name));
}

PracticeServerHandle practice_start(const PracticeConfig& config, VoxelMap map) {
    return start_server(config, std::move(map), {}, "practice");
}

uint16_t practice_port(const PracticeServer& server) {
    return server.port;
}

std::vector<std::string> practice_record(const PracticeServer& server) {
    return practice_record_lines(server.record);
}

bool practice_wait_record(const PracticeServer& server, const std::string& prefix, double seconds) {
    // A steady clock keeps the deadline right when the wall clock is changed.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for(;;) {
        // Checked before the deadline, so even a wait of zero seconds looks once. Lines recorded
        // before the call count as well.
        for(const std::string& line : practice_record_lines(server.record))
            if(line.compare(0, prefix.size(), prefix) == 0)
                return true;
        if(std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::vector<uint8_t> practice_map_vxl(const PracticeServer& server) {
    // Held for the whole encoding, so a map change on the server thread cannot free the blocks
    // halfway through.
    std::lock_guard lock(server.map_mutex);
    return vxl_encode(server.map);
}

int practice_player_count(const PracticeServer& server) {
    return server.joined;
}

int practice_max_players(const PracticeServer& server) {
    return server.config.max_players;
}

const std::string& practice_map_name(const PracticeServer& server) {
    return server.map_name;
}

const char* const PRACTICE_LEVEL_NAMES[PRACTICE_LEVEL_COUNT] = {"easy", "normal", "hard"};

PracticeMatchStats practice_match_stats(const PracticeServer& server) {
    std::lock_guard lock(server.stats_mutex);
    return server.stats;
}

// The next map of the rotation: the folder's files in turn, else the next generated seed.
void practice_next_map(PracticeServer& s) {
    s.map_index++;
    VoxelMap map;
    std::vector<uint8_t> original;
    if(!s.rotation.empty()) {
        // map_index moves along with each unreadable file, so the next call continues after the
        // one that loaded. With three files and index 1 unreadable, file 2 is played, and the next
        // call wraps to file 0.
        for(size_t tries = 0; tries < s.rotation.size(); tries++, s.map_index++) {
            const std::string& file = s.rotation[(size_t)s.map_index % s.rotation.size()];
            if(practice_map_load(file.c_str(), map, original)) {
                practice_change_map(s, std::move(map), std::move(original), name_of_map_file(file));
                return;
            }
        }
        return; // none readable now: the round is played again on this map
    }
    if(!s.config.map_path.empty())
        return; // one map given: it stays
    // Each round gets its own repeatable map: seed 7 at map_index 2 gives "generated-9".
    uint32_t seed = s.config.seed + (uint32_t)s.map_index;
    if(mapgen_generate(map, seed))
        practice_change_map(s, std::move(map), {}, "generated-" + std::to_string(seed));
}

void practice_change_map(PracticeServer& s, VoxelMap map, std::vector<uint8_t> original, std::string name) {
    {
        std::lock_guard lock(s.map_mutex);
        vxl_free(s.map);
        // The new map goes into the same object, so player_physics_map, set once in server_run,
        // keeps pointing at the current map.
        s.map = std::move(map);
        s.map_name = std::move(name);
        s.original = std::move(original);
        // The cached image was made from the old map and would send joining players the wrong one.
        s.image.reset();
    }
    place_objectives(s);
    s.grenades.clear();
    // Cached routes describe the old terrain, so the cache is replaced as a whole.
    if(s.routes)
        s.routes = route_cache_create(s.map);
    practice_record_add(s.record, "map name=%s", s.map_name.c_str());
    for(int id = 0; id < s.config.max_players; id++) {
        PracticePlayer& p = s.players[id];
        if(p.phase == PHASE_FREE)
            continue;
        // Bots have no client that must load the map, so they keep their place and are due to
        // respawn at once.
        if(practice_is_bot(s, id)) {
            p.alive = false;
            p.respawn_at = s.now;
            continue;
        }
        // A client loads the new map as on joining, and chooses its team again.
        if(p.phase == PHASE_JOINED)
            s.joined--;
        practice_drop_intel(s, id);
        p.alive = false;
        p.held.clear();
        practice_send_map_start(s, id);
    }
}
