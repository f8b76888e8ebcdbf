/*
 * Runs loopback HTTP endpoints and an announcing loop behind one PracticeServices handle.
 * practice_services_start registers the handlers, tries to bind the port and then starts the
 * announcer thread. On each round that thread either writes its own entry straight into `listed`
 * or posts it to the process that holds the port, where the POST handler files it in the same kind
 * of map. `mutex` covers `listed` and `stopping`, which the HTTP handlers, the announcer and the
 * deleter share. Shutdown has to end the announcer before the HTTP server, because the announcer
 * may still start that server.
 */
#include "practice_services.h"

#include "core/platform.h"
#include "practice.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr double ANNOUNCE_SECONDS = 1.0;
// Four announcing intervals, so a server may miss a few rounds in a row before its entry goes
// stale.
constexpr double EXPIRE_SECONDS = 4.0;

// Packs three bytes into 24 bits and emits them as four 6-bit digits: "Man" is 0x4D616E and gives
// "TWFu". Empty input gives an empty string.
std::string base64(const std::string& bytes) {
    static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as `i + 2 < size` because `size - 2` would wrap round for inputs shorter than two
    // bytes. The uint8_t casts keep bytes from 0x80 up from being sign-extended into the
    // neighbouring bits.
    for(; i + 2 < bytes.size(); i += 3) {
        uint32_t v = (uint8_t)bytes[i] << 16 | (uint8_t)bytes[i + 1] << 8 | (uint8_t)bytes[i + 2];
        out += A[v >> 18];
        out += A[(v >> 12) & 63];
        out += A[(v >> 6) & 63];
        out += A[v & 63];
    }
    // One or two bytes may be left over; their missing low bits are zero and '=' pads the group to
    // four characters: "M" gives "TQ==", "Ma" gives "TWE=".
    if(i + 1 == bytes.size()) {
        uint32_t v = (uint8_t)bytes[i] << 16;
        out += A[v >> 18];
        out += A[(v >> 12) & 63];
        out += "==";
    } else if(i + 2 == bytes.size()) {
        uint32_t v = (uint8_t)bytes[i] << 16 | (uint8_t)bytes[i + 1] << 8;
        out += A[v >> 18];
        out += A[(v >> 12) & 63];
        out += A[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if(!in)
        return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Announcement {
    json entry;
    // Taken from the steady clock, so setting the system time neither expires an entry nor keeps
    // it alive.
    Clock::time_point when;
};

} // namespace

struct PracticeServices {
    PracticeServicesConfig config;
    // Borrowed: the server must outlive the handle, since the announcer and the news handler read
    // through this pointer.
    const PracticeServer* server = nullptr;
    std::string name;
    httplib::Server http;
    std::thread http_thread;
    // Goes from false to true at most once and stays so until the deleter runs.
    bool serving = false;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::map<std::string, Announcement> listed; // by identifier
    std::thread announcer;

    // Binds the services port when it is free and starts serving; caller holds `mutex` or runs
    // before the announcer starts.
    void try_serve() {
        // A failed bind leaves `serving` false, so a later call can try again. Binding here and
        // listening in the thread lets the caller know the outcome at once.
        if(serving || !http.bind_to_port("127.0.0.1", config.port))
            return;
        serving = true;
        http_thread = std::thread([this] { http.listen_after_bind(); });
        printf("services on 127.0.0.1:%u\n", config.port);
        fflush(stdout);
    }

    json own_entry() const {
        return {{"name", name},
                {"identifier", "qbl://127.0.0.1:" + std::to_string(practice_port(*server))},
                {"map", practice_map_name(*server)},
                {"game_mode", "ctf"},
                {"players_current", practice_player_count(*server)},
                {"players_max", practice_max_players(*server)},
                {"country", config.country}};
    }
};

void PracticeServicesDeleter::operator()(PracticeServices* s) const {
    {
        // Set under the mutex so that the announcer cannot test the flag, miss the notification
        // and then sleep a full interval. The lock is released before the joins, as the announcer
        // and the handlers need it to finish.
        std::lock_guard guard(s->mutex);
        s->stopping = true;
    }
    s->wake.notify_all();
    if(s->announcer.joinable())
        s->announcer.join();
    if(s->serving) {
        s->http.stop();
        if(s->http_thread.joinable())
            s->http_thread.join();
    }
    delete s;
}

// The return value says whether the option belongs here, `ok` whether its value is usable.
bool practice_services_option(const std::string& arg, const char* value, PracticeServicesConfig& config, bool& ok) {
    ok = true;
    if(arg == "--services-port") {
        char* end = nullptr;
        long v = strtol(value, &end, 10);
        // Rejects empty text, trailing characters as in "80x", and numbers outside 16 bits. The
        // port is stored even then (70000 would become 4464), so the caller has to look at `ok`
        // before using the config.
        ok = end != value && !*end && v >= 0 && v <= 65535;
        config.port = (uint16_t)v;
    } else if(arg == "--newest-version") {
        config.newest_version = value;
    } else if(arg == "--news-dir") {
        config.news_dir = value;
    } else {
        return false;
    }
    return true;
}

const char* practice_services_usage() {
    return "  --services-port N  server list, version and news on 127.0.0.1:N (default 32880; 0 none)\n"
           "  --newest-version TEXT  what the version document says (default v" GLINTMOOR_VERSION ")\n"
           "  --news-dir DIR   news tile images (the art generator's png/news)\n";
}

std::string practice_news_document(const std::string& news_dir, uint16_t port) {
    struct Item {
        const char* file;
        const char* caption;
        std::string url;
        double tilesize;
        uint32_t color;
    };
    std::string self = "qbl://127.0.0.1:" + std::to_string(port);
    const Item items[] = {
        {"practice.png", "Practice on loopback", self.empty() ? "" : "http://127.0.0.1:32880/", 2.0, 0x40C0FF},
        {"update.png", "Version " GLINTMOOR_VERSION " is out", "http://127.0.0.1:32880/", 1.0, 0x60FF60},
        {"maps.png", "Bring your own map", "http://127.0.0.1:32880/", 1.0, 0xFFFFFF},
    };
    json feed = json::array();
    for(const Item& item : items) {
        json j = {{"caption", item.caption}, {"url", item.url}, {"tilesize", item.tilesize}, {"color", item.color}};
        if(!news_dir.empty()) {
            std::string png = read_file(news_dir + "/" + item.file);
            // A missing or empty image file leaves the "image" key out and the tile keeps its
            // other fields.
            if(!png.empty())
                j["image"] = base64(png);
        }
        feed.push_back(j);
    }
    return feed.dump();
}

PracticeServicesHandle practice_services_start(const PracticeServicesConfig& config, const PracticeServer& server,
                                               const std::string& name) {
    if(config.port == 0)
        return nullptr;
    PracticeServicesHandle s(new PracticeServices);
    s->config = config;
    s->server = &server;
    s->name = name;
    // The lambdas keep this address rather than the handle: moving the handle does not move the
    // object, and the deleter joins both threads before freeing it.
    PracticeServices* raw = s.get();

    raw->http.Get("/serverlist.json", [raw](const httplib::Request&, httplib::Response& res) {
        // An explicit array, so that an empty list is sent as "[]" and not as "null".
        json list = json::array();
        std::lock_guard guard(raw->mutex);
        auto now = Clock::now();
        for(auto it = raw->listed.begin(); it != raw->listed.end();) {
            // Stale entries are removed here, while the list is being read; no timer does it.
            if(std::chrono::duration<double>(now - it->second.when).count() > EXPIRE_SECONDS) {
                it = raw->listed.erase(it);
            } else {
                list.push_back(it->second.entry);
                ++it;
            }
        }
        // With the default handler dump() throws on invalid UTF-8, which a name may contain;
        // `replace` substitutes the bad bytes instead.
        res.set_content(list.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
    });
    raw->http.Get("/gm/version/", [raw](const httplib::Request&, httplib::Response& res) {
        res.set_content(raw->config.newest_version, "text/plain");
    });
    raw->http.Get("/gm/news/", [raw](const httplib::Request&, httplib::Response& res) {
        res.set_content(practice_news_document(raw->config.news_dir, practice_port(*raw->server)), "application/json");
    });
    raw->http.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><h1>Glintmoor</h1><p>Practice services on loopback.</p></body></html>",
                        "text/html");
    });
    // Other practice servers on this machine put themselves on the list.
    raw->http.Post("/practice/announce", [raw](const httplib::Request& req, httplib::Response& res) {
        // Exceptions are off: malformed text yields a discarded value, which is not an object and
        // so ends in the 400 below.
        json entry = json::parse(req.body, nullptr, false);
        if(!entry.is_object() || !entry.contains("identifier") || !entry["identifier"].is_string()) {
            res.status = 400;
            return;
        }
        std::lock_guard guard(raw->mutex);
        // At 256 entries new identifiers are ignored, yet those already listed can still refresh
        // their time. The reply is "ok" in both cases.
        if(raw->listed.size() < 256 || raw->listed.count(entry["identifier"].get<std::string>()))
            raw->listed[entry["identifier"].get<std::string>()] = {entry, Clock::now()};
        res.set_content("ok", "text/plain");
    });

    // The library's default shares the port (SO_REUSEPORT): every practice server would then
    // serve a list of its own. Only the first may bind; the others announce to it.
    raw->http.set_socket_options([](socket_t sock) { platform_listen_socket_options((intptr_t)sock); });
    // Comes after the handlers and the socket options, which must be in place before the port is
    // bound. Trying once on this thread means practice_services_serving has an answer when the
    // handle is returned.
    raw->try_serve();

    raw->announcer = std::thread([raw] {
        httplib::Client client("127.0.0.1", raw->config.port);
        client.set_connection_timeout(1, 0);
        client.set_read_timeout(1, 0);
        std::unique_lock guard(raw->mutex);
        while(!raw->stopping) {
            // Built anew each round so that the map name and player count stay current.
            json entry = raw->own_entry();
            // The server that served may have stopped: the next one takes over.
            if(!raw->serving)
                raw->try_serve();
            if(raw->serving) {
                raw->listed[entry["identifier"].get<std::string>()] = {entry, Clock::now()};
            } else {
                // The post can last as long as the client's timeouts, and the deleter needs the
                // mutex to set `stopping`. A failed post is ignored, as the next round sends a
                // fresh one.
                guard.unlock();
                client.Post("/practice/announce", entry.dump(-1, ' ', false, json::error_handler_t::replace),
                            "application/json");
                guard.lock();
            }
            // Releases the mutex while it waits, which lets the HTTP handlers reach `listed`, and
            // returns early once `stopping` is set.
            raw->wake.wait_for(guard, std::chrono::duration<double>(ANNOUNCE_SECONDS), [raw] { return raw->stopping; });
        }
    });
    return s;
}

// A false answer can turn true later, when the announcer takes over a port that has become free.
bool practice_services_serving(const PracticeServices& services) {
    return services.serving;
}
