// The ping thread against small UDP peers on 127.0.0.1: pongs, retries, give-up, local-network
// discovery and stopping.
#include "core/log.h"
#include "online/ping.h"
#include "online/serverlist.h"
#include "support/log_capture.h"

#include <doctest/doctest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <cstring>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the real ping thread against loopback sockets and checks what arrives through its result
// callback. A test builds its Peer objects, then a PingThread, which empties the shared results,
// installs record as the callback and starts the thread. Work goes in through ping_send or
// ping_discover, and wait_until polls the results or a peer's received datagrams until a deadline.
// The callback appends under results_mutex and tests read copies through taken. Where a test has
// both, peers are declared before the PingThread, so the ping thread closes first while their
// sockets are still open.
struct Result {
    bool lan;
    ServerEntry entry;
    float elapsed;
    std::string identifier;
};
std::mutex results_mutex;
std::vector<Result> results;

// A null entry is the pong of a ping_send, named by identifier; a non-null one is a discovered
// local server. The entry is copied, so the result outlives the caller's object, and a null
// identifier becomes "" because a std::string must not be built from null.
void record(const ServerEntry* e, float elapsed, const char* identifier) {
    std::lock_guard guard(results_mutex);
    Result r{e != nullptr, e ? *e : ServerEntry{}, elapsed, identifier ? identifier : ""};
    results.push_back(r);
}

std::vector<Result> taken() {
    std::lock_guard guard(results_mutex);
    return results;
}

// A UDP peer that answers each datagram with `reply` (nothing when empty) and counts what came.
class Peer {
public:
    // With port 0 the kernel picks a free port, and getsockname reads back which one, so tests
    // need no fixed numbers.
    explicit Peer(std::string answer, int port = 0) : reply(std::move(answer)) {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((uint16_t)port);
        bound = bind(fd, (sockaddr*)&a, sizeof(a)) == 0;
        socklen_t len = sizeof(a);
        getsockname(fd, (sockaddr*)&a, &len);
        this->port = ntohs(a.sin_port);
        // The 20 ms receive timeout lets run() look at stop regularly. Without it a peer that
        // hears nothing would block in recvfrom and the destructor's join would never return.
        timeval tv{0, 20000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        // Started in the body, when all members exist: run() uses mutex and got, which are
        // declared after thread.
        thread = std::thread([this] { run(); });
    }
    ~Peer() {
        // The order matters: run() must have ended before its descriptor is closed.
        stop = true;
        thread.join();
        close(fd);
    }
    std::vector<std::string> received() {
        std::lock_guard guard(mutex);
        return got;
    }
    int port = 0;
    bool bound = false;

private:
    void run() {
        while(!stop) {
            char buf[600];
            sockaddr_in from{};
            socklen_t len = sizeof(from);
            ssize_t n = recvfrom(fd, buf, sizeof(buf), 0, (sockaddr*)&from, &len);
            // A timeout and a real error both just lead back to the stop check. An empty datagram
            // has n == 0 and is still recorded.
            if(n < 0)
                continue;
            {
                // Recorded before the answer is sent, so a test that has seen the pong's result
                // will also find the HELLO in received().
                std::lock_guard guard(mutex);
                got.emplace_back(buf, (size_t)n);
            }
            if(!reply.empty())
                sendto(fd, reply.data(), reply.size(), 0, (sockaddr*)&from, len);
        }
    }
    int fd = -1;
    std::string reply;
    std::atomic<bool> stop{false};
    std::thread thread;
    std::mutex mutex;
    std::vector<std::string> got;
};

struct PingThread {
    // The default range has its first port above its last, so it holds no port for discovery; only
    // tests that pass a range ask for it. The old results are cleared before the callback goes in,
    // so an earlier test cannot satisfy this one's waits.
    explicit PingThread(int lan_first = 1, int lan_last = 0, double retry = 0.15) {
        {
            std::lock_guard guard(results_mutex);
            results.clear();
        }
        ping_result_callback.store(record);
        PingConfig c;
        c.lan_port_first = lan_first;
        c.lan_port_last = lan_last;
        c.retry_seconds = retry;
        REQUIRE(ping_start(c));
    }
    ~PingThread() {
        // The thread is stopped before the callback is taken away, so no result is delivered
        // halfway through the change.
        ping_close();
        ping_result_callback.store(nullptr);
    }
};

bool wait_until(const std::function<bool()>& done, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while(std::chrono::steady_clock::now() < end) {
        if(done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last look, since the condition may have come true during the final sleep.
    return done();
}

size_t count(const std::vector<std::string>& v, const std::string& s) {
    return (size_t)std::count(v.begin(), v.end(), s);
}

} // namespace

TEST_CASE("ping thread: a pong gives the server its round trip") {
    Peer server("HI");
    PingThread thread;
    ping_send("127.0.0.1", (uint16_t)server.port, "qbl://fast");
    REQUIRE(wait_until([] { return !taken().empty(); }, 3));
    Result r = taken()[0];
    CHECK_FALSE(r.lan);
    CHECK(r.identifier == "qbl://fast");
    CHECK(r.elapsed >= 0);
    CHECK(r.elapsed < 1);
    CHECK(count(server.received(), "HELLO") == 1);
}

TEST_CASE("ping thread: a silent server gets three retries, three warnings, then is given up") {
    Peer server("");
    LogCapture log;
    PingThread thread(1, 0, 0.1);
    ping_send("127.0.0.1", (uint16_t)server.port, "qbl://silent");
    // One first send and three retries make 4. At 0.1 s apart the fourth leaves after about 0.3 s,
    // and a fifth would fall inside the 500 ms wait below.
    CHECK(wait_until([&] { return count(server.received(), "HELLO") == 4; }, 3));
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // long enough for a fifth
    CHECK(count(server.received(), "HELLO") == 4);
    std::string text = log.text();
    size_t warnings = 0;
    for(size_t at = 0; (at = text.find("Ping timeout on qbl://silent, retrying", at)) != std::string::npos; at++)
        warnings++;
    CHECK(warnings == 3);
    CHECK(taken().empty());
}

TEST_CASE("ping thread: the timeouts of a long list are logged a few at a time, not one line each") {
    std::vector<std::unique_ptr<Peer>> silent;
    // Held by pointer because a Peer owns a mutex and a thread that refers to it, so it cannot
    // move when the vector grows.
    for(int i = 0; i < 12; i++)
        silent.push_back(std::make_unique<Peer>(""));
    LogCapture log;
    PingThread thread(1, 0, 0.1);
    for(size_t i = 0; i < silent.size(); i++)
        ping_send("127.0.0.1", (uint16_t)silent[i]->port, ("qbl://silent" + std::to_string(i)).c_str());
    // Every server is retried three times: 36 timeouts.
    CHECK(wait_until(
        [&] {
            for(const auto& p : silent)
                if(count(p->received(), "HELLO") < 4)
                    return false;
            return true;
        },
        3));
    std::string text = log.text();
    size_t warnings = 0;
    for(size_t at = 0; (at = text.find("Ping timeout on qbl://silent", at)) != std::string::npos; at++)
        warnings++;
    // The 12 identifiers all differ, so this total holds only if the limit is shared by the
    // servers and not kept for each one.
    CHECK(warnings == (size_t)LOG_LIMIT_BURST);
}

TEST_CASE("ping thread: a reply that is not a pong counts as an attempt") {
    Peer server("HIX");
    PingThread thread(1, 0, 0.1);
    ping_send("127.0.0.1", (uint16_t)server.port, "qbl://odd");
    // A fixed sleep, because the absence of a result cannot be polled for; it spans six retry
    // intervals.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    CHECK(taken().empty());
    // The first reply already used one attempt, so fewer retries go out than for silence.
    CHECK(count(server.received(), "HELLO") < 4);
}

TEST_CASE("ping thread: discovery goes to the configured target over the port range") {
    std::string reply = R"({"name":"Near","game_mode":"ctf","map":"hallway","players_current":2,"players_max":16})";
    Peer lan(reply);
    REQUIRE(lan.bound);
    // The range runs from two below the listening port to one above; only one port answers.
    PingThread thread(lan.port - 2, lan.port + 1);
    REQUIRE(wait_until([] { return !taken().empty(); }, 3));
    Result r = taken()[0];
    CHECK(r.lan);
    CHECK(std::string(r.entry.identifier) == "qbl://127.0.0.1:" + std::to_string(lan.port));
    CHECK(std::string(r.entry.country) == "LAN");
    CHECK(std::string(r.entry.map) == "hallway");
    CHECK(r.entry.players_max == 16);
    // Four ports are tried, but each gets a single datagram, so this peer sees exactly one.
    CHECK(lan.received() == std::vector<std::string>{"HELLOLAN"});

    // Asked again (a refresh), it is sent again.
    ping_discover();
    CHECK(wait_until([&] { return lan.received().size() == 2; }, 3));
}

TEST_CASE("ping thread: clearing the queue while pings are outstanding keeps the thread working") {
    Peer slow("");
    Peer fast("HI");
    PingThread thread(1, 0, 0.1);
    for(int i = 0; i < 50; i++)
        ping_send("127.0.0.1", (uint16_t)slow.port, "qbl://slow");
    // The second call clears a queue that is already empty, which must work too.
    ping_clear();
    ping_clear();
    ping_send("127.0.0.1", (uint16_t)fast.port, "qbl://after-clear");
    CHECK(wait_until([] {
        for(const Result& r : taken())
            if(r.identifier == "qbl://after-clear")
                return true;
        return false;
    }, 3));
}

TEST_CASE("ping thread: stopping joins promptly while idle") {
    {
        PingThread thread(1, 0, 0.1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto start = std::chrono::steady_clock::now();
        // The PingThread destructor calls ping_close again at the end of the block, so the thread
        // is closed once here and twice more when already stopped.
        ping_close();
        CHECK(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < 1.0);
    }
    ping_close(); // twice is harmless
}
