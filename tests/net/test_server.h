#pragma once
// A small ENet game server on 127.0.0.1 for the loopback tests: it runs on its own thread,
// records what reaches it, and runs queued actions against the connected client.
#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct ServerRecord {
    std::vector<uint32_t> connects;    // protocol version of each connect request
    std::vector<uint32_t> disconnects; // data of each disconnect the client started
    std::vector<std::vector<uint8_t>> packets;
};

class TestServer {
public:
    // Peers asking for `refused_version` are dropped at once with reason 3 (wrong protocol).
    explicit TestServer(uint32_t refused_version = 0) : refused(refused_version) {
        ENetAddress address;
        enet_address_set_host(&address, "127.0.0.1");
        address.port = 0; // any free port; read back below
        host = enet_host_create(&address, 4, 1, 0, 0);
        if(!host)
            return;
        enet_host_compress_with_range_coder(host);
        port = host->address.port;
        thread = std::thread([this] { run(); });
    }

    ~TestServer() {
        stop = true;
        if(thread.joinable())
            thread.join();
        if(host)
            enet_host_destroy(host);
    }

    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    uint16_t port = 0;

    // Runs `action` on the server thread with the most recently connected client.
    void with_client(std::function<void(ENetPeer*)> action) {
        std::lock_guard lock(mutex);
        actions.push_back(std::move(action));
    }

    void send(const std::vector<uint8_t>& bytes) {
        with_client([bytes](ENetPeer* peer) {
            // ENet's range coder cannot take a packet without a buffer, so an empty one points at
            // a byte of its own.
            static const uint8_t none = 0;
            ENetPacket* p = bytes.empty()
                                ? enet_packet_create(&none, 0, ENET_PACKET_FLAG_RELIABLE | ENET_PACKET_FLAG_NO_ALLOCATE)
                                : enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
            if(enet_peer_send(peer, 0, p) != 0)
                enet_packet_destroy(p);
        });
    }

    // Sends everything queued so far, then drops the client with `reason`.
    void drop(uint32_t reason) {
        with_client([reason](ENetPeer* peer) { enet_peer_disconnect_later(peer, reason); });
    }

    ServerRecord record() {
        std::lock_guard lock(mutex);
        return seen;
    }

    bool wait_for(const std::function<bool(const ServerRecord&)>& done, double seconds = 5) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while(std::chrono::steady_clock::now() < end) {
            if(done(record()))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done(record());
    }

private:
    void run() {
        while(!stop) {
            ENetEvent event;
            while(enet_host_service(host, &event, 2) > 0) {
                std::lock_guard lock(mutex);
                if(event.type == ENET_EVENT_TYPE_CONNECT) {
                    seen.connects.push_back(event.data);
                    if(refused && event.data == refused) {
                        enet_peer_disconnect(event.peer, 3);
                    } else {
                        client = event.peer;
                    }
                } else if(event.type == ENET_EVENT_TYPE_RECEIVE) {
                    seen.packets.emplace_back(event.packet->data, event.packet->data + event.packet->dataLength);
                    enet_packet_destroy(event.packet);
                } else if(event.type == ENET_EVENT_TYPE_DISCONNECT) {
                    if(event.peer == client) {
                        seen.disconnects.push_back(event.data);
                        client = nullptr;
                    }
                }
            }
            std::deque<std::function<void(ENetPeer*)>> todo;
            {
                std::lock_guard lock(mutex);
                if(client)
                    todo.swap(actions);
            }
            for(auto& action : todo)
                action(client);
            if(!todo.empty())
                enet_host_flush(host);
        }
    }

    ENetHost* host = nullptr;
    uint32_t refused = 0;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    ServerRecord seen;
    ENetPeer* client = nullptr;
    std::deque<std::function<void(ENetPeer*)>> actions;
};
