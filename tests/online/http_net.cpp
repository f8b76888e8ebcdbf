// The HTTP client against a small raw TCP server on 127.0.0.1 that answers by path, including
// the ways a server can misbehave.
#include "online/http.h"
#include "online/serverlist.h"
#include "online/services.h"

#include "loopback.h"

#include <doctest/doctest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts directory entries, so the result includes "." and ".." and the descriptor opendir itself
// holds. Those extras are the same on each call, which is why the tests compare two counts and
// never use one alone. It relies on Linux's /proc and gives 0 if the directory cannot be opened.
int open_fds() {
    int n = 0;
    if(DIR* d = opendir("/proc/self/fd")) {
        while(readdir(d))
            n++;
        closedir(d);
    }
    return n;
}

// Every seventh byte from index 0 is NUL, the others are letters: index 1 is 'b', index 6 is 'g',
// index 7 is NUL again. As the very first byte is NUL, a client that treated the body as a C
// string would see it as empty.
std::string body_with_nuls(size_t n) {
    std::string s(n, 0);
    for(size_t i = 0; i < n; i++)
        s[i] = (char)(i % 7 == 0 ? 0 : 'a' + i % 26);
    return s;
}

void send_all(int fd, const std::string& s) {
    size_t off = 0;
    while(off < s.size()) {
        // send may take only part of the data, hence the offset. MSG_NOSIGNAL makes a connection
        // the client has closed return an error here; without it SIGPIPE would end the test
        // process.
        ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if(n <= 0)
            return;
        off += (size_t)n;
    }
}

// One thread serves one connection at a time, start to finish. The socket is already listening
// when the constructor returns, so a test can connect at once without waiting for the thread to
// run.
class RawServer {
public:
    RawServer() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the zeroed address is 0, so the system picks a free one, and getsockname
        // reads back which.
        bind(listener, (sockaddr*)&a, sizeof(a));
        socklen_t len = sizeof(a);
        getsockname(listener, (sockaddr*)&a, &len);
        port = ntohs(a.sin_port);
        listen(listener, 16);
        thread = std::thread([this] { run(); });
    }
    ~RawServer() {
        // The order matters. The flag ends a /huge reply still being written, the shutdown wakes a
        // thread blocked in accept, and the join must come before the loop over held, which the
        // thread may still be adding to.
        stop = true;
        shutdown(listener, SHUT_RDWR);
        close(listener);
        thread.join();
        for(int fd : held)
            close(fd);
    }
    std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    int port = 0;
    std::atomic<int> requests{0};

private:
    void run() {
        while(!stop) {
            int fd = accept(listener, nullptr, nullptr);
            if(fd < 0)
                return;
            requests++;
            std::string req;
            char buf[2048];
            // Reads up to the blank line that ends the request header, since the header may arrive
            // in several pieces.
            while(req.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = recv(fd, buf, sizeof(buf), 0);
                if(n <= 0)
                    break;
                req.append(buf, (size_t)n);
            }
            // Skips the four characters of "GET " and stops at the next space: in "GET /ok
            // HTTP/1.1" that space is at index 7, so three characters, "/ok", are taken.
            std::string path = req.substr(4, req.find(' ', 4) - 4);
            answer(fd, path);
        }
    }
    void answer(int fd, const std::string& path) {
        if(path == "/ok") {
            // No Content-Length is given, so the end of the body is marked by closing the
            // connection at the end of this function.
            send_all(fd, "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n" + body_with_nuls(200000));
        } else if(path == "/missing") {
            send_all(fd, "HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\n\r\nno");
        } else if(path == "/moved") {
            // Following this takes a second connection, which the thread accepts once this one is
            // closed.
            send_all(fd, "HTTP/1.0 302 Found\r\nLocation: /page\r\n\r\n");
        } else if(path == "/page") {
            send_all(fd, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\npage");
        } else if(path == "/informational") {
            send_all(fd, "HTTP/1.0 299 Odd\r\n\r\nx");
        } else if(path == "/server-error") {
            send_all(fd, "HTTP/1.0 500 Internal Server Error\r\n\r\n");
        } else if(path == "/silent") {
            // Returning early skips the close below, so the client sees an open connection with no
            // reply. The destructor closes it.
            held.push_back(fd); // accepted, never answered
            return;
        } else if(path == "/huge") {
            send_all(fd, "HTTP/1.0 200 OK\r\n\r\n");
            std::string chunk(65536, 'x');
            // The bound lies one chunk past HTTP_BODY_MAX, so the cap is passed whatever its
            // value. Once the client hangs up, send_all returns at the first error and the
            // remaining rounds cost little.
            for(size_t sent = 0; sent <= HTTP_BODY_MAX + chunk.size() && !stop; sent += chunk.size())
                send_all(fd, chunk);
        } else if(path == "/huge-declared") {
            // Only two bytes follow the five million declared, so the client has to fail on the
            // header or on the missing rest, not on bytes received.
            send_all(fd, "HTTP/1.0 200 OK\r\nContent-Length: 5000000\r\n\r\nxx");
        } else if(path == "/reset") {
            send_all(fd, "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'r'));
            // Gives the client time to take in the header and the first 1000 bytes, so that the
            // reset lands in the middle of the body.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            linger l{1, 0}; // close with a reset
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
        } else if(path == "/long-reason") {
            send_all(fd, "HTTP/1.0 503 " + std::string(200000, 'r') + "\r\n\r\nx");
        } else if(path == "/serverlist.json") {
            send_all(fd, "HTTP/1.0 200 OK\r\n\r\n[{\"name\":\"A\",\"identifier\":\"no-ping\"}]");
        } else if(path == "/malformed.json") {
            send_all(fd, "HTTP/1.0 200 OK\r\n\r\n{\"name\":");
        } else {
            send_all(fd, "HTTP/1.0 400 Bad Request\r\n\r\n");
        }
        close(fd);
    }

    int listener = -1;
    std::atomic<bool> stop{false};
    std::thread thread;
    std::vector<int> held;
};

struct Outcome {
    int status;
    int code;
    std::string body;
    std::string reason;
    std::string error;
    double seconds;
};

// Drives a request to its end the way a caller's loop would, polling every 2 ms. Everything is
// copied into the Outcome before http_release, as the request's pointers are not to be used after
// it.
Outcome fetch(const std::string& url) {
    HttpRequest* r = http_get(url.c_str());
    REQUIRE(r);
    auto start = std::chrono::steady_clock::now();
    int st;
    while((st = http_process(r)) == HTTP_STATUS_PENDING)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Outcome o{st, r->code, r->body ? std::string(r->body, r->body_length) : "", r->reason, r->error,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
    // The client puts a NUL after the body that body_length does not count, so text replies can be
    // read as C strings.
    if(st == HTTP_STATUS_COMPLETED)
        CHECK(r->body[r->body_length] == 0);
    http_release(r);
    return o;
}

struct ShortTimeout {
    // The member initialiser runs before the constructor body, so this holds the old limit by the
    // time the new one is set. The limit is a global; the destructor restores it even when a
    // REQUIRE leaves the test early.
    long keep = http_timeout_ms;
    explicit ShortTimeout(long ms) { http_timeout_ms = ms; }
    ~ShortTimeout() { http_timeout_ms = keep; }
};

} // namespace

TEST_CASE("only http and https URLs start a request") {
    // The scheme is matched exactly, so even HTTP in capitals is refused, as are a bare host and
    // an empty string.
    for(const char* url : {"ftp://127.0.0.1/", "HTTP://127.0.0.1/", "file:///etc/passwd", "127.0.0.1/", ""})
        CHECK(http_get(url) == nullptr);
    CHECK(http_get(nullptr) == nullptr);
}

TEST_CASE("replies end as the status code says") {
    RawServer server;
    ShortTimeout t(3000);

    Outcome ok = fetch(server.url("/ok"));
    CHECK(ok.status == HTTP_STATUS_COMPLETED);
    CHECK(ok.code == 200);
    CHECK(ok.body == body_with_nuls(200000)); // NULs included, exact length

    Outcome missing = fetch(server.url("/missing"));
    CHECK(missing.status == HTTP_STATUS_FAILED);
    CHECK(missing.code == 404);
    CHECK(missing.reason == "Not Found");

    Outcome moved = fetch(server.url("/moved"));
    // The 302 itself never surfaces: the outcome is that of the page it led to.
    CHECK(moved.status == HTTP_STATUS_COMPLETED);
    CHECK(moved.body == "page");

    CHECK(fetch(server.url("/server-error")).status == HTTP_STATUS_FAILED);
    CHECK(fetch(server.url("/informational")).status == HTTP_STATUS_COMPLETED);
}

TEST_CASE("a status line longer than the client takes fails as what it is, not as lack of memory") {
    RawServer server;
    ShortTimeout t(3000);
    Outcome o = fetch(server.url("/long-reason"));
    CHECK(o.status == HTTP_STATUS_FAILED);
    CHECK(o.error == "reply header too long or out of memory");
    CHECK(o.reason.size() < 1024);
}

TEST_CASE("a refused connection fails at once") {
    // Nothing listens on this port, so the failure must come from the refusal, well before any
    // timeout.
    Outcome o = fetch("http://127.0.0.1:" + std::to_string(loopback_free_tcp_port()) + "/serverlist.json");
    CHECK(o.status == HTTP_STATUS_FAILED);
    CHECK(o.seconds < 1.0);
    CHECK(!o.error.empty());
}

TEST_CASE("a server that never answers times out") {
    RawServer server;
    ShortTimeout t(300);
    Outcome o = fetch(server.url("/silent"));
    CHECK(o.status == HTTP_STATUS_FAILED);
    // The lower bound sits a little under the 300 ms limit to allow for timer slack; the upper one
    // leaves room for a slow machine.
    CHECK(o.seconds >= 0.25);
    CHECK(o.seconds < 3.0);
}

TEST_CASE("a reply above the cap fails cleanly") {
    RawServer server;
    ShortTimeout t(5000);
    Outcome streamed = fetch(server.url("/huge"));
    CHECK(streamed.status == HTTP_STATUS_FAILED);
    // What had arrived before the cap was hit is not handed out as a partial body.
    CHECK(streamed.body.empty());
    Outcome declared = fetch(server.url("/huge-declared"));
    CHECK(declared.status == HTTP_STATUS_FAILED);
}

TEST_CASE("a connection reset in the middle of the body fails") {
    RawServer server;
    ShortTimeout t(3000);
    Outcome o = fetch(server.url("/reset"));
    CHECK(o.status == HTTP_STATUS_FAILED);
}

TEST_CASE("one step per call never waits for the server") {
    RawServer server;
    ShortTimeout t(2000);
    HttpRequest* r = http_get(server.url("/silent").c_str());
    REQUIRE(r);
    auto start = std::chrono::steady_clock::now();
    // Fifty steps in under half a second means less than 10 ms each on average. The 2000 ms limit
    // is far enough away that the request stays pending throughout.
    for(int i = 0; i < 50; i++)
        CHECK(http_process(r) == HTTP_STATUS_PENDING);
    CHECK(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < 0.5);
    http_release(r); // released while pending
}

TEST_CASE("failed requests leave no descriptors open") {
    int port = loopback_free_tcp_port();
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    (void)fetch(url); // the library's one-time set-up
    // Taken after one complete fetch, so descriptors the library opens once and keeps are in both
    // counts.
    int before = open_fds();
    for(int i = 0; i < 100; i++)
        (void)fetch(url);
    CHECK(open_fds() == before);
}

TEST_CASE("the browser's server list retries with back-off and keeps descriptors flat") {
    // The wait doubles with each failure, 1, 2, 4 seconds and so on, until SERVICES_RETRY_MAX
    // holds it.
    CHECK(services_retry_delay(1) == 1.0);
    CHECK(services_retry_delay(2) == 2.0);
    CHECK(services_retry_delay(3) == 4.0);
    CHECK(services_retry_delay(50) == SERVICES_RETRY_MAX);

    OnlineServices& s = online_services;
    std::string down = "http://127.0.0.1:" + std::to_string(loopback_free_tcp_port());
    s.list_url = down + "/serverlist.json";
    s.version_url = down + "/gm/version/";
    s.news_url = down + "/gm/news/";
    // A made-up clock handed to the services: retry times are computed from it, so the test
    // decides when a retry falls due.
    double now = 1000;
    services_start(now);
    // Polls until all three requests are finished, with a limit on the rounds so a stuck one
    // cannot hang the test. It captures by reference and so sees each later change of now.
    auto settle = [&] {
        for(int i = 0; i < 200 && (s.list || s.version || s.news); i++) {
            services_poll(now);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    settle();
    CHECK(s.list_failures == 1);
    CHECK(s.list_retry_at == doctest::Approx(now + 1));
    CHECK(services_status_line(now).find("Server list unavailable") == 0);
    int before = open_fds();
    // Each wait is served by moving the clock, so many failures take little time.
    for(int attempt = 2; attempt <= 40; attempt++) {
        // The shortest wait is one second, so half a second after any failure is too early.
        services_poll(now + 0.5); // not due yet: nothing starts
        CHECK(s.list == nullptr);
        // Jumps to the exact moment the retry is due, which must already count as due.
        now = s.list_retry_at;
        services_poll(now);
        CHECK(s.list != nullptr);
        settle();
        CHECK(s.list_failures == attempt);
    }
    // By the fortieth failure the doubling has long reached the cap.
    CHECK(s.list_retry_at - now == doctest::Approx(SERVICES_RETRY_MAX));
    CHECK(open_fds() == before);
    services_stop();
}

TEST_CASE("the server list recovers, and a malformed one says so") {
    RawServer server;
    ShortTimeout t(3000);
    OnlineServices& s = online_services;
    // Starts from fresh state, as the previous test left its failure count and retry time in this
    // global.
    s = OnlineServices{};
    s.list_url = server.url("/malformed.json");
    s.version_url = server.url("/missing");
    s.news_url = server.url("/missing");
    double now = 50;
    services_start(now);
    for(int i = 0; i < 2000 && services_busy(); i++) {
        services_poll(now);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The reply came with status 200, yet text that cannot be parsed counts as a failure and earns
    // a retry like a lost connection.
    CHECK(s.list_failures == 1);
    CHECK(services_status_line(now).find("unreadable") != std::string::npos);
    // The new address is picked up by the next attempt, which starts as soon as the clock reaches
    // the retry time.
    s.list_url = server.url("/serverlist.json");
    now = s.list_retry_at;
    services_poll(now);
    for(int i = 0; i < 2000 && services_busy(); i++) {
        services_poll(now);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One good list clears the failures, so the back-off would begin again from its shortest wait.
    CHECK(s.list_failures == 0);
    {
        // The entries are read under the list's lock, and the braces release it before the
        // clean-up below.
        std::lock_guard guard(serverlist.lock);
        REQUIRE(serverlist.entries.size() == 1);
        CHECK(std::string(serverlist.entries[0].name) == "A");
        CHECK(serverlist.entries[0].ping == -1);
    }
    services_stop();
    // The list is a global too, and its entry would otherwise still be there for later tests.
    serverlist_reset();
}
