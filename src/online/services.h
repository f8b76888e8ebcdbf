#pragma once
// The browser's three documents (server list, newest version, news): their requests, what their
// replies did, and the retry of a failed server list with back-off.
#include <cstddef>
#include <string>

struct HttpRequest;

struct OnlineServices {
    std::string list_url, version_url, news_url;
    HttpRequest* list = nullptr; // null when idle
    HttpRequest* version = nullptr;
    HttpRequest* news = nullptr;
    int list_failures = 0;      // in a row; 0 after a good reply
    double list_retry_at = 0;   // when the next attempt starts (0: none waiting)
    std::string list_error;     // why the last attempt failed, empty after a good reply
    bool list_received = false; // a reply was read since the last start
};
extern OnlineServices online_services;

// The longest wait between two attempts at the server list.
constexpr double SERVICES_RETRY_MAX = 30.0;

// The three URLs from [online] of the loaded config (master_host, version_host, news_host).
void services_configure_from_config();
// Starts each idle request (news only until it was once read); a pending one is left running.
void services_start(double now);
// Polls each request once and acts on what finished; starts a due retry of the server list.
void services_poll(double now);
// Releases every request.
void services_stop();
// Whether a request, or the reading of its reply, is under way.
bool services_busy();
// Seconds of back-off after `failures` failed attempts in a row: 1, 2, 4 ... SERVICES_RETRY_MAX.
double services_retry_delay(int failures);
// The line the browser shows while it has no servers.
std::string services_status_line(double now);
