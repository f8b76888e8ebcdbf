// The browser's frames while outside input is hostile, measured as the main loop sees them: the
// slowest frame (the reported time) while a news image bomb or a 4 MiB unclosed server list is
// fetched from a loopback HTTP server, and while a LAN flood of 20,000 answers a second meets a
// 2048-row list; the flood also reports how long stopping the ping thread takes. Sockets: run
// inside `unshare -n`.
#include "online/http.h"
#include "online/ping.h"
#include "online/serverlist.h"
#include "online/services.h"

#include "../tests/support/png_fixtures.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// Answers every request with one body, then closes.
class OneBodyServer {
public:
    explicit OneBodyServer(std::string body) : body(std::move(body)) {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback(0);
        bind(listener, (sockaddr*)&a, sizeof(a));
        socklen_t len = sizeof(a);
        getsockname(listener, (sockaddr*)&a, &len);
        port = ntohs(a.sin_port);
        listen(listener, 16);
        thread = std::thread([this] {
            for(;;) {
                int fd = accept(listener, nullptr, nullptr);
                if(fd < 0)
                    return;
                char buf[4096];
                (void)recv(fd, buf, sizeof(buf), 0);
                std::string reply =
                    "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(this->body.size()) + "\r\n\r\n" + this->body;
                for(size_t off = 0; off < reply.size();) {
                    ssize_t n = send(fd, reply.data() + off, reply.size() - off, MSG_NOSIGNAL);
                    if(n <= 0)
                        break;
                    off += (size_t)n;
                }
                close(fd);
            }
        });
    }
    ~OneBodyServer() {
        shutdown(listener, SHUT_RDWR);
        close(listener);
        thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

private:
    std::string body;
    int listener = -1;
    int port = 0;
    std::thread thread;
};

// A frame's share of the browser: its services poll and a walk over the rows under the lock.
double frame() {
    Clock::time_point t = Clock::now();
    services_poll(std::chrono::duration<double>(t.time_since_epoch()).count());
    std::lock_guard guard(serverlist.lock);
    size_t shown = 0;
    for(const ServerEntry& e : serverlist.entries)
        shown += server_matches(e, "");
    benchmark::DoNotOptimize(shown);
    return seconds_since(t);
}

// Frames until `done` or 30 s; the slowest becomes the iteration's time.
template <class Done>
void run_frames(benchmark::State& state, Done done) {
    double worst = 0, total = 0;
    int frames = 0;
    Clock::time_point start = Clock::now();
    while(!done() && seconds_since(start) < 30) {
        double t = frame();
        worst = std::max(worst, t);
        total += t;
        frames++;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.SetIterationTime(worst);
    state.counters["frames"] = frames;
    state.counters["mean_frame_ms"] = frames ? total / frames * 1000 : 0;
}

void BM_browser_news_png_bomb(benchmark::State& state) {
    // 1 MiB of PNG, a 1024 x 1024 header, about 1,000 MB of image data.
    std::string body = "[{\"caption\":\"bomb\",\"image\":\"" + base64_text(png_bomb(1024, 1024, (1u << 20) - 200)) + "\"}]";
    OneBodyServer server(body);
    for(auto _ : state) {
        services_stop();
        news = NewsState{};
        online_services.list_url.clear();
        online_services.version_url.clear();
        online_services.news_url = server.url();
        services_start(0);
        run_frames(state, [] { return news.loaded; });
    }
    services_stop();
}
BENCHMARK(BM_browser_news_png_bomb)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_browser_unclosed_list(benchmark::State& state) {
    // Just under the reply cap, and never closed.
    std::string body = "[";
    while(body.size() < HTTP_BODY_MAX - 100)
        body += "{},";
    OneBodyServer server(body);
    for(auto _ : state) {
        services_stop();
        online_services = OnlineServices{};
        online_services.list_url = server.url();
        services_start(0);
        run_frames(state, [] { return online_services.list_failures > 0 || online_services.list_received; });
    }
    services_stop();
    online_services = OnlineServices{};
}
BENCHMARK(BM_browser_unclosed_list)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A 2048-row list while one LAN server answers discovery 20,000 times a second.
void BM_browser_lan_flood(benchmark::State& state) {
    std::string list = "[";
    for(int i = 0; i < 4000; i++)
        list += std::string(i ? "," : "") + "{\"name\":\"listed " + std::to_string(i) +
                "\",\"identifier\":\"qbl://127.0.0.1:1\",\"players_current\":" + std::to_string(i % 30) + "}";
    list += "]";
    int lan = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(0);
    bind(lan, (sockaddr*)&a, sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(lan, (sockaddr*)&a, &len);
    timeval tv{1, 0};
    setsockopt(lan, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    for(auto _ : state) {
        serverlist_reset();
        (void)serverlist_parse(list.data(), list.size());
        ping_clear();
        PingConfig config;
        config.lan_port_first = config.lan_port_last = ntohs(a.sin_port);
        if(!ping_start(config)) {
            state.SkipWithError("no ping sockets");
            break;
        }
        char hello[16];
        sockaddr_in client{};
        socklen_t clen = sizeof(client);
        if(recvfrom(lan, hello, sizeof(hello), 0, (sockaddr*)&client, &clen) <= 0) {
            state.SkipWithError("no discovery");
            ping_close();
            break;
        }
        std::atomic<bool> flooding{true};
        std::thread flood([&] {
            const char* reply = "{\"name\":\"lan\",\"map\":\"m\",\"game_mode\":\"ctf\",\"players_current\":3,"
                                "\"players_max\":32}";
            Clock::time_point t0 = Clock::now();
            long sent = 0;
            while(flooding) {
                long due = (long)(seconds_since(t0) * 20000);
                for(; sent < due; sent++)
                    sendto(lan, reply, strlen(reply), 0, (sockaddr*)&client, sizeof(client));
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        Clock::time_point start = Clock::now();
        run_frames(state, [&] { return seconds_since(start) > 2; });
        Clock::time_point stop = Clock::now();
        ping_close();
        state.counters["exit_ms"] = seconds_since(stop) * 1000;
        flooding = false;
        flood.join();
    }
    close(lan);
    serverlist_reset();
}
BENCHMARK(BM_browser_lan_flood)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
