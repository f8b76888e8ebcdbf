// The practice server's host: the ENet host on 127.0.0.1 and the server thread that services it,
// answers the ping and discovery datagrams on the game port, ticks the game and says goodbye at
// shutdown; and the interface of practice.h.
#include "practice_server.h"

#include "mapgen.h"
#include "practice_ping.h"

#include "core/log.h"

#include <algorithm>

namespace {

constexpr double SHUTDOWN_WAIT = 0.5;

thread_local PracticeServer* intercepting = nullptr;

// Datagrams on the game port that are not ENet's: pings and local-network discovery.
int ENET_CALLBACK intercept_datagram(ENetHost* host, ENetEvent*) {
    PracticeServer* s = intercepting;
    PracticeDatagram kind = practice_datagram_kind(host->receivedData, host->receivedDataLength);
    if(!s || kind == PRACTICE_DATAGRAM_OTHER)
        return 0;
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
        enet_packet_destroy(e.packet);
        break;
    }
    default:
        break;
    }
}

void server_run(PracticeServer& s) {
    intercepting = &s;
    while(!s.stop.load()) {
        ENetEvent e;
        int r = enet_host_service(s.host, &e, 5);
        while(r > 0) {
            handle_event(s, e);
            r = enet_host_service(s.host, &e, 0);
        }
        if(r < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        practice_tick(s, practice_clock_now());
        enet_host_flush(s.host);
    }
    // Tell everyone, then give the goodbyes a moment to be acknowledged.
    int waiting = 0;
    for(PracticePlayer& p : s.players)
        if(p.peer) {
            enet_peer_disconnect(p.peer, PRACTICE_REASON_SHUTDOWN);
            waiting++;
        }
    double until = practice_clock_now() + SHUTDOWN_WAIT;
    while(waiting > 0 && practice_clock_now() < until) {
        ENetEvent e;
        int r = enet_host_service(s.host, &e, 10);
        if(r > 0 && e.type == ENET_EVENT_TYPE_DISCONNECT && practice_slot_of(e.peer) >= 0) {
            e.peer->data = nullptr;
            waiting--;
        } else if(r > 0 && e.type == ENET_EVENT_TYPE_RECEIVE) {
            enet_packet_destroy(e.packet);
        }
    }
    practice_record_add(s.record, "shutdown");
    intercepting = nullptr;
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
    PracticeServerHandle s(std::make_unique<PracticeServer>().release());
    s->config = config;
    PracticeConfig& c = s->config;
    c.max_players = std::clamp(c.max_players, 1, PRACTICE_MAX_PLAYERS);
    if(!std::isfinite(c.respawn_seconds) || c.respawn_seconds < 0)
        c.respawn_seconds = 0;
    c.respawn_seconds = std::min(c.respawn_seconds, 255.0f);
    c.capture_limit = std::clamp(c.capture_limit, 1, 255);
    s->map = std::move(map);
    s->original = std::move(original);
    s->map_name = std::move(map_name);
    s->random = config.seed * 2654435761u | 1;
    if(!c.record_path.empty() && !practice_record_open(s->record, c.record_path.c_str()))
        return nullptr;

    for(int t = 0; t < 2; t++) {
        s->base[t] = practice_on_ground(*s, PRACTICE_BASE_X[t], PRACTICE_BASE_Y);
        s->intel[t].home = practice_on_ground(*s, PRACTICE_BASE_X[t] + PRACTICE_INTEL_OFFSET[t], PRACTICE_BASE_Y);
        s->intel[t].position = s->intel[t].home;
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
    enet_host_compress_with_range_coder(s->host);
    s->host->intercept = intercept_datagram;
    s->port = s->host->address.port;
    log_info("practice server on 127.0.0.1:%u, map %s", s->port, s->map_name.c_str());
    PracticeServer* raw = s.get();
    s->thread = std::thread([raw] { server_run(*raw); });
    return s;
}

} // namespace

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
    if(!config.map_path.empty()) {
        if(!practice_map_load(config.map_path.c_str(), map, original))
            return nullptr;
        name = config.map_path;
        size_t slash = name.find_last_of('/');
        if(slash != std::string::npos)
            name.erase(0, slash + 1);
        size_t dot = name.rfind('.');
        if(dot != std::string::npos && dot > 0)
            name.erase(dot);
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
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for(;;) {
        for(const std::string& line : practice_record_lines(server.record))
            if(line.compare(0, prefix.size(), prefix) == 0)
                return true;
        if(std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::vector<uint8_t> practice_map_vxl(const PracticeServer& server) {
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
