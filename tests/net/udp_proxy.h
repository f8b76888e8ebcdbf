/*
 * Clients send to one front socket, and a relay thread gives each client address a Route with its
 * own socket, through which the client's datagrams reach the server and the answers return. A copy
 * of each answer waits in the Route until that client sends again, so a client that falls silent
 * never gets the second copies. Once started, the thread alone uses the routes until the
 * destructor has joined it.
 */
#pragma once
// A UDP relay on 127.0.0.1 between a client and a server that delivers every datagram of the
// server twice, the second copy late (just before it relays the client's next datagram), as a
// network may: it shows what a repeated packet does to the client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

class DuplicatingProxy {
public:
    explicit DuplicatingProxy(uint16_t server_port) {
        server = loopback(server_port);
        front = bound_socket();
        sockaddr_in self{};
        socklen_t length = sizeof(self);
        // On failure port stays 0 and no thread starts, which the destructor allows for with its
        // joinable check.
        if(front < 0 || getsockname(front, (sockaddr*)&self, &length) != 0)
            return;
        port = ntohs(self.sin_port);
        thread = std::thread([this] { run(); });
    }

    ~DuplicatingProxy() {
        // The thread polls these descriptors, so it must be joined before they are closed.
        stop = true;
        if(thread.joinable())
            thread.join();
        for(const Route& r : routes)
            close(r.upstream);
        if(front >= 0)
            close(front);
    }

    DuplicatingProxy(const DuplicatingProxy&) = delete;
    DuplicatingProxy& operator=(const DuplicatingProxy&) = delete;

    uint16_t port = 0;

private:
    // One upstream socket per client address, so the server sees each client port as its own peer.
    struct Route {
        sockaddr_in client;
        int upstream;
        std::vector<std::vector<uint8_t>> late; // second copies still to deliver
    };

    static sockaddr_in loopback(uint16_t p) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(p);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }

    static int bound_socket() {
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = loopback(0);
        if(s >= 0 && bind(s, (sockaddr*)&a, sizeof(a)) != 0) {
            close(s);
            return -1;
        }
        return s;
    }

    // The pointer is good only until the next new client, since push_back may move the routes. It
    // returns null when no socket can be made, and the datagram is then dropped.
    Route* route_for(const sockaddr_in& client) {
        for(Route& r : routes)
            if(r.client.sin_port == client.sin_port && r.client.sin_addr.s_addr == client.sin_addr.s_addr)
                return &r;
        int s = bound_socket();
        if(s < 0)
            return nullptr;
        routes.push_back({client, s, {}});
        return &routes.back();
    }

    // Sending from the front socket makes the answer come from the port the client wrote to.
    void to_client(const Route& r, const uint8_t* data, size_t n) {
        sendto(front, data, n, 0, (const sockaddr*)&r.client, sizeof(r.client));
    }

    void run() {
        uint8_t buffer[65536];
        while(!stop) {
            // The list is rebuilt on each pass because routes can grow. Entry 0 is the front
            // socket and entry i belongs to routes[i - 1].
            std::vector<pollfd> fds{{front, POLLIN, 0}};
            for(const Route& r : routes)
                fds.push_back({r.upstream, POLLIN, 0});
            // The 5 ms limit lets the loop notice stop when there is no traffic.
            if(poll(fds.data(), fds.size(), 5) <= 0)
                continue;
            if(fds[0].revents & POLLIN) {
                sockaddr_in from{};
                socklen_t length = sizeof(from);
                ssize_t n = recvfrom(front, buffer, sizeof(buffer), 0, (sockaddr*)&from, &length);
                Route* r = n >= 0 ? route_for(from) : nullptr;
                if(r) {
                    for(const std::vector<uint8_t>& d : r->late)
                        to_client(*r, d.data(), d.size());
                    r->late.clear();
                    sendto(r->upstream, buffer, (size_t)n, 0, (const sockaddr*)&server, sizeof(server));
                }
            }
            // The bound is fds.size(), not routes.size(): a route added just above has no poll
            // entry until the next pass.
            for(size_t i = 1; i < fds.size(); i++) {
                if(!(fds[i].revents & POLLIN))
                    continue;
                ssize_t n = recv(fds[i].fd, buffer, sizeof(buffer), 0);
                if(n < 0)
                    continue;
                Route& r = routes[i - 1];
                to_client(r, buffer, (size_t)n);
                r.late.emplace_back(buffer, buffer + n);
            }
        }
    }

    sockaddr_in server{};
    int front = -1;
    std::vector<Route> routes;
    std::thread thread;
    std::atomic<bool> stop{false};
};
