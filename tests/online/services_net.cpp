// The practice server's stand-in services as the browser reads them: two practice servers on one
// list, the version document, the news tiles with the art generator's images, and a second
// server taking over the services when the first stops.
#include "online/http.h"
#include "online/serverlist.h"
#include "practice.h"
#include "practice_services.h"

#include "loopback.h"

#include <doctest/doctest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

// Polls http_process every 2 ms until the request is no longer pending. The body is copied out
// before http_release, since r is not used after it. Anything but a completed request returns an
// empty string, so a caller that must tell failure from an empty reply passes status.
std::string get(int port, const char* path, int* status = nullptr) {
    std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
    HttpRequest* r = http_get(url.c_str());
    REQUIRE(r);
    int st;
    while((st = http_process(r)) == HTTP_STATUS_PENDING)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::string body = st == HTTP_STATUS_COMPLETED ? std::string(r->body, r->body_length) : "";
    if(status)
        *status = st;
    http_release(r);
    return body;
}

// The list is reset before parsing, so a failed fetch counts as 0 instead of repeating the count
// of the call before.
size_t listed(int port) {
    std::string body = get(port, "/serverlist.json");
    serverlist_reset();
    (void)serverlist_parse(body.data(), body.size());
    std::lock_guard guard(serverlist.lock);
    return serverlist.entries.size();
}

// Allows 60 tries with 100 ms between them, about six seconds plus the fetches. The count must
// match exactly: a list that is too long keeps waiting too.
bool wait_listed(int port, size_t n) {
    for(int i = 0; i < 60; i++) {
        if(listed(port) == n)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

} // namespace

TEST_CASE("stand-in services: every practice server on one list, and a second one takes over") {
    PracticeConfig c;
    // Both servers start from this config, so a fixed port here would be asked for twice.
    c.port = 0;
    PracticeServerHandle a = practice_start(c);
    c.name = "Second";
    PracticeServerHandle b = practice_start(c);
    REQUIRE(a);
    REQUIRE(b);
    PracticeServicesConfig sc;
    // Both services get this one port on purpose: whichever starts first serves it, and the other
    // has to wait for its turn.
    sc.port = (uint16_t)loopback_free_tcp_port();
    sc.newest_version = "v0.1.6";
    sc.news_dir = std::string(GM_RUN_DIR) + "/png/news";
    PracticeServicesHandle first = practice_services_start(sc, *a, "First");
    PracticeServicesHandle second = practice_services_start(sc, *b, "Second");
    REQUIRE(first);
    REQUIRE(second);
    CHECK(practice_services_serving(*first));
    CHECK_FALSE(practice_services_serving(*second));

    CHECK(wait_listed(sc.port, 2));
    {
        std::lock_guard guard(serverlist.lock);
        for(const ServerEntry& e : serverlist.entries) {
            // rfind with position 0 is a prefix test; the port after the colon differs per server.
            CHECK(std::string(e.identifier).rfind("qbl://127.0.0.1:", 0) == 0);
            CHECK(std::string(e.map) == "generated-1");
            CHECK(e.players_max == PRACTICE_MAX_PLAYERS);
        }
    }

    std::string version = get(sc.port, "/gm/version/");
    version_check(version.data(), version.size());
    CHECK(news.client_outdated);

    std::string feed = get(sc.port, "/gm/news/");
    news_parse(feed.data(), feed.size());
    REQUIRE(news.items.size() == 3);
    if(access((sc.news_dir + "/practice.png").c_str(), R_OK) == 0) {
        CHECK(news.items[0].width == 256);
        CHECK(news.items[0].height == 128);
        CHECK(news.items[1].width == 128);
    } else {
        MESSAGE("no generated art in " << sc.news_dir << ": the tiles' images are not checked");
    }

    // The first stops: the second binds the port within its announce period and lists itself.
    first.reset();
    // With server a gone as well, only "Second" remains to be listed, hence the wait for 1.
    a.reset();
    CHECK(wait_listed(sc.port, 1));
    CHECK(practice_services_serving(*second));
    // The list is global, so it is emptied for the test cases that run after this one.
    serverlist_reset();
}
