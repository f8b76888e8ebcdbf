#pragma once
// Server pinging over UDP: a thread with two sockets (pings, local-network discovery) that
// retries unanswered pings and reports results through ping_result_callback.
#include <atomic>
#include <cstdint>

struct ServerEntry;

// (local-network server or null, elapsed seconds, identifier or null); runs on the ping thread.
using PingResultFn = void (*)(const ServerEntry* entry, float elapsed, const char* identifier);
extern std::atomic<PingResultFn> ping_result_callback;

constexpr int PING_LAN_PORT_FIRST = 32882;
constexpr int PING_LAN_PORT_LAST = 32891;
constexpr double PING_RETRY_SECONDS = 2.0;
constexpr int PING_RETRIES = 3;
constexpr double PING_DISCOVERY_SECONDS = 8.0;

struct PingConfig {
    // Where "HELLOLAN" goes (dotted IPv4); loopback unless the user names a broadcast address.
    char lan_target[64] = "127.0.0.1";
    int lan_port_first = PING_LAN_PORT_FIRST;
    int lan_port_last = PING_LAN_PORT_LAST;
    double retry_seconds = PING_RETRY_SECONDS;
};

// Creates the sockets and starts the thread, with the server list's callback installed first
// (unless one is installed already). Reads lan_target from [online] of the loaded config.
void ping_init();
// The same with explicit settings (tests).
bool ping_start(const PingConfig& config);
// Stops and joins the thread, then closes the sockets. Safe to call when not started.
void ping_close();

// Queues a ping of `identifier` at host:port and sends the first "HELLO" (main thread). Host
// names are resolved on the ping thread.
void ping_send(const char* host, uint16_t port, const char* identifier);
// Forgets queued pings the thread has not taken yet.
void ping_clear();
// Sends the local-network discovery again and restarts its clock.
void ping_discover();

// Whether a datagram answers "HELLO": exactly "HI", or "HI", NUL and anything (shorter prefixes
// of that count too).
bool ping_is_pong(const uint8_t* data, size_t length);
