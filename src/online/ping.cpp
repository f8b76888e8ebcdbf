/*
 * Measures how long game servers take to answer a HELLO and finds servers on the local network,
 * using one background thread. ping_send hands entries to that thread through ping_queue; the
 * thread keeps them in its own outstanding map, matches replies by sender address, and resends or
 * drops the silent ones. Discovery uses a second socket and reports whatever server entries come
 * back. Results leave through ping_result_callback. ping_start must set the configuration and
 * sockets before the thread runs, and ping_close joins it before destroying them.
 */
#include "online/ping.h"

#include "core/channel.h"
#include "core/config.h"
#include "core/hashmap.h"
#include "core/log.h"
#include "online/serverlist.h"

#include <enet/enet.h>

#include <chrono>
#include <cstring>
#include <thread>

// Called on the ping thread, with either a found server or the identifier of an answered ping.
// Both pointers refer to the thread's own data, so use them only during the call.
std::atomic<PingResultFn> ping_result_callback{nullptr};

namespace {

struct PingKey {
    uint32_t host = 0; // network order
    uint16_t port = 0;
    // Fills the last two bytes, since hash_key hashes the whole struct and stray padding would
    // give equal addresses different hashes.
    uint16_t zero = 0;
};

struct PingEntry {
    PingKey address;
    char identifier[64] = {};
    char host_name[64] = {}; // set when the host still needs resolving (address.host 0)
    double time_sent = 0;
    int32_t attempts = 0;
};

uint32_t hash_key(const PingKey& k) {
    return hashmap_hash_bytes(&k, sizeof(k));
}

constexpr size_t DATAGRAM_MAX = 512;
constexpr int RECEIVES_PER_LOOP = 64;

Channel<PingEntry> ping_queue(64);
ENetSocket ping_socket = ENET_SOCKET_NULL;
ENetSocket lan_socket = ENET_SOCKET_NULL;
std::thread ping_thread;
std::atomic<bool> stop_requested{false};
std::atomic<bool> discover_requested{false};
PingConfig config;

double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void send_text(ENetSocket socket, const PingKey& to, const char* text) {
    if(socket == ENET_SOCKET_NULL)
        return;
    ENetAddress address;
    address.host = to.host;
    address.port = to.port;
    ENetBuffer buffer;
    buffer.data = const_cast<char*>(text);
    buffer.dataLength = strlen(text);
    enet_socket_send(socket, &address, &buffer, 1);
}

// Dotted IPv4 only: names wait for the ping thread.
bool numeric_host(const char* text, uint32_t* out) {
    unsigned a, b, c, d;
    char tail;
    if(sscanf(text, "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 || c > 255 || d > 255)
        return false;
    // Stored in written order, which is network order on any machine.
    uint8_t bytes[4] = {(uint8_t)a, (uint8_t)b, (uint8_t)c, (uint8_t)d};
    memcpy(out, bytes, 4);
    return true;
}

void discover(const PingKey& target) {
    // The counter is an int so that a range ending at 65535 does not wrap round and repeat.
    for(int port = config.lan_port_first; port <= config.lan_port_last; port++) {
        PingKey to = target;
        to.port = (uint16_t)port;
        send_text(lan_socket, to, "HELLOLAN");
    }
}

// One datagram of at most DATAGRAM_MAX bytes: its length, 0 when none waits, -1 to skip.
int receive(ENetSocket socket, uint8_t* datagram, ENetAddress* from) {
    ENetBuffer buffer;
    buffer.data = datagram;
    buffer.dataLength = DATAGRAM_MAX;
    return enet_socket_receive(socket, from, &buffer, 1);
}

void thread_main() {
    HashMap<PingKey, PingEntry> outstanding(64, hash_key);
    PingKey lan_target;
    bool lan_ok = numeric_host(config.lan_target, &lan_target.host);
    if(!lan_ok)
        log_warn("lan_target %s is not an IPv4 address; no local-network discovery", config.lan_target);
    double t0 = now_seconds();
    if(lan_ok)
        discover(lan_target);

    uint8_t datagram[DATAGRAM_MAX + 1];
    // A numeric host was already sent its HELLO by ping_send. A name is looked up here, where the
    // wait does not hold up the caller, and its clock restarts so the lookup is not counted as
    // ping time.
    auto take = [&](PingEntry e) {
        if(e.address.host == 0 && e.host_name[0]) {
            ENetAddress resolved;
            if(enet_address_set_host(&resolved, e.host_name) != 0)
                return; // never answers: stays "?"
            e.address.host = resolved.host;
            e.time_sent = now_seconds();
            send_text(ping_socket, e.address, "HELLO");
        }
        outstanding.put(e.address, e);
    };

    while(!stop_requested.load()) {
        if(discover_requested.exchange(false) && lan_ok) {
            t0 = now_seconds();
            discover(lan_target);
        }
        PingEntry e;
        // Emptied before replies are read, because a reply without an entry in outstanding is
        // ignored.
        while(ping_queue.try_pop(e))
            take(e);

        // The cap keeps a flood of datagrams from starving the retries and discovery below.
        for(int i = 0; i < RECEIVES_PER_LOOP && !stop_requested.load(); i++) {
            ENetAddress from;
            int n = receive(ping_socket, datagram, &from);
            if(n == 0)
                break;
            if(n < 0)
                continue; // a datagram too long for the buffer, or an error report: skip it
            PingKey key;
            key.host = from.host;
            key.port = from.port;
            PingEntry* entry = outstanding.get(key);
            if(!entry)
                continue;
            if(ping_is_pong(datagram, (size_t)n)) {
                // The entry is removed only after the callback, which is given a pointer to its
                // identifier.
                if(PingResultFn fn = ping_result_callback.load())
                    fn(nullptr, (float)(now_seconds() - entry->time_sent), entry->identifier);
                outstanding.remove(key);
            } else {
                // Any other reply from a pinged address uses up one attempt.
                entry->attempts++;
            }
        }

        double now = now_seconds();
        std::vector<PingKey> expired;
        outstanding.for_each([&](const PingKey& key, PingEntry& entry) {
            if(now - entry.time_sent <= config.retry_seconds)
                return;
            // With PING_RETRIES at 2, a silent host gets three HELLOs in all and is dropped when
            // the third wait runs out, without a callback. Each resend restarts time_sent, so the
            // reported time counts from the latest HELLO.
            if(entry.attempts < PING_RETRIES) {
                send_text(ping_socket, entry.address, "HELLO");
                entry.attempts++;
                entry.time_sent = now;
                log_warn_limited("Ping timeout on %s, retrying", entry.identifier);
            } else {
                // Collected first and removed afterwards, so the map does not shrink while it is
                // being walked.
                expired.push_back(key);
            }
        });
        for(const PingKey& key : expired)
            outstanding.remove(key);

        for(int i = 0; i < RECEIVES_PER_LOOP && !stop_requested.load(); i++) {
            ENetAddress from;
            int n = receive(lan_socket, datagram, &from);
            if(n == 0)
                break;
            if(n < 0)
                continue;
            ServerEntry found;
            // Discovery replies have no entry of their own; their time counts from the latest
            // broadcast round, t0.
            float elapsed = (float)(now_seconds() - t0);
            if(serverlist_lan_entry(datagram, (size_t)n, from.host, from.port, elapsed, found))
                if(PingResultFn fn = ping_result_callback.load())
                    fn(&found, elapsed, nullptr);
        }

        // Nothing to wait for: sleep on the queue (a stop or a discovery request waits at most
        // that long).
        if(outstanding.count() == 0 && now_seconds() - t0 > PING_DISCOVERY_SECONDS) {
            // The popped entry has left the queue, so it must go through take or the ping would be
            // lost.
            if(ping_queue.pop_for(e, std::chrono::milliseconds(50)))
                take(e);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

ENetSocket open_socket(bool broadcast) {
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if(s == ENET_SOCKET_NULL)
        return s;
    // The receive loops rely on this: a blocking socket would stall the thread as soon as no
    // datagram waits.
    enet_socket_set_option(s, ENET_SOCKOPT_NONBLOCK, 1);
    if(broadcast)
        enet_socket_set_option(s, ENET_SOCKOPT_BROADCAST, 1);
    return s;
}

} // namespace

bool ping_is_pong(const uint8_t* data, size_t length) {
    static const uint8_t expect[3] = {'H', 'I', 0};
    size_t n = length < 3 ? length : 3;
    return (data || n == 0) && memcmp(data, expect, n) == 0;
}

bool ping_start(const PingConfig& c) {
    if(ping_thread.joinable())
        return true;
    config = c;
    ping_socket = open_socket(false);
    lan_socket = open_socket(true);
    if(ping_socket == ENET_SOCKET_NULL || lan_socket == ENET_SOCKET_NULL) {
        log_error("Could not open the ping sockets");
        ping_close();
        return false;
    }
    // A callback installed before the start is kept.
    if(!ping_result_callback.load())
        ping_result_callback.store(serverlist_ping_result);
    // ping_close leaves the flag set, so a restart has to clear it before the thread looks.
    stop_requested = false;
    ping_thread = std::thread(thread_main);
    return true;
}

void ping_init() {
    PingConfig c;
    if(const char* target = config_value("online", "lan_target"))
        snprintf(c.lan_target, sizeof(c.lan_target), "%s", target);
    (void)ping_start(c);
}

// Must not be called from the result callback, since the thread would then join itself. Also
// tidies up after a partly failed ping_start, hence the null checks.
void ping_close() {
    stop_requested = true;
    if(ping_thread.joinable())
        ping_thread.join();
    ping_queue.clear();
    if(ping_socket != ENET_SOCKET_NULL)
        enet_socket_destroy(ping_socket);
    if(lan_socket != ENET_SOCKET_NULL)
        enet_socket_destroy(lan_socket);
    ping_socket = lan_socket = ENET_SOCKET_NULL;
}

void ping_send(const char* host, uint16_t port, const char* identifier) {
    if(!host)
        return;
    PingEntry e;
    e.address.port = port;
    snprintf(e.identifier, sizeof(e.identifier), "%s", identifier ? identifier : "");
    e.time_sent = now_seconds();
    // Numeric hosts are contacted at once from the calling thread; for a name, host 0 tells the
    // ping thread to resolve it first.
    if(!numeric_host(host, &e.address.host)) {
        snprintf(e.host_name, sizeof(e.host_name), "%s", host);
        e.address.host = 0;
    } else {
        send_text(ping_socket, e.address, "HELLO");
    }
    ping_queue.push(e);
}

// Affects only entries the thread has not taken yet; those in outstanding are still retried and
// reported.
void ping_clear() {
    ping_queue.clear();
}

// Only raises a flag, so several requests made before the thread looks become one round.
void ping_discover() {
    discover_requested = true;
}
