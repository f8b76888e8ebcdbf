/*
 * Fetches the server list, the newest version and the news over HTTP without holding up the frame.
 * services_start opens the requests and services_poll, called repeatedly, moves them on. Finished
 * list and news bodies go to a worker, and a later poll may collect the result from its future;
 * the version reply is checked inside the poll itself. Handles, URLs and retry state sit in
 * online_services, and the URLs must be configured before the start because an empty one opens no
 * request.
 */
#include "online/services.h"

#include "core/config.h"
#include "core/log.h"
#include "online/http.h"
#include "online/serverlist.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>

OnlineServices online_services;

namespace {

// A bare host:port is reached over http; a value with its own scheme keeps it (https works too).
std::string url_for(const char* key, const char* path) {
    const char* host = config_value("online", key);
    if(!host || !*host)
        host = "127.0.0.1:32880";
    // The match is case-sensitive, and the path is appended as it stands, so each path passed in
    // brings its own leading slash.
    bool scheme = strncmp(host, "http://", 7) == 0 || strncmp(host, "https://", 8) == 0;
    return std::string(scheme ? "" : "http://") + host + path;
}

// A non-null handle means a request is under way and is left alone, so repeated calls do no harm.
// A handle still null afterwards tells the caller that nothing was started.
void start_one(HttpRequest*& handle, const std::string& url) {
    if(handle || url.empty())
        return;
    handle = http_get(url.c_str());
    if(!handle)
        log_warn("Could not request %s", url.c_str());
}

// The failure is counted before the delay is computed, so the first one waits 1 s and the second 2
// s. The text is copied into list_error, which lets the caller release the request that owns it.
void list_failed(double now, const char* why) {
    OnlineServices& s = online_services;
    s.list_failures++;
    s.list_error = why;
    double delay = services_retry_delay(s.list_failures);
    s.list_retry_at = now + delay;
    log_warn("Server list failed (%s), retrying in %.0f s", why, delay);
}

// Replies are read (parsed, images decoded) on a worker of their own; the frame only takes the
// finished result.
std::future<ServerListReply> list_reading;
std::future<std::vector<NewsItem>> news_reading;

template <class T>
bool ready(const std::future<T>& f) {
    // A zero wait asks without blocking. valid() has to come first, since waiting on an empty
    // future is undefined; get() empties the future again, so each result is taken once.
    return f.valid() && f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

template <class T>
std::future<T> read_later(T (*read)(const char*, size_t), const HttpRequest* r) {
    // The body is copied before the worker starts because the caller releases the request straight
    // afterwards. launch::async matters too: a deferred task would never report ready to a zero
    // wait.
    return std::async(std::launch::async,
                      [read, body = std::string(r->body, r->body_length)] { return read(body.data(), body.size()); });
}

bool news_wanted() {
    return !news.loaded && !news_reading.valid();
}

// One poll of a request; a finished one is released. True when it completed.
bool poll_request(HttpRequest*& handle, int* status) {
    // A null handle leaves the status untouched, which is why callers preset it to pending.
    if(!handle)
        return false;
    *status = http_process(handle);
    return *status == HTTP_STATUS_COMPLETED;
}

// Called once the body or error text has been used. Clearing the handle is what lets start_one
// open the next request.
void release(HttpRequest*& handle) {
    http_release(handle);
    handle = nullptr;
}

void poll_news() {
    int st = HTTP_STATUS_PENDING;
    if(poll_request(online_services.news, &st))
        news_reading = read_later(news_read, online_services.news);
    else if(st == HTTP_STATUS_FAILED)
        log_warn("News failed: %s", online_services.news->error);
    if(st != HTTP_STATUS_PENDING)
        release(online_services.news);
    if(ready(news_reading)) {
        news.items = news_reading.get();
        // Set even when there are no items, so an empty news list also ends the fetching. A failed
        // request leaves it false, and the next start or list retry asks again.
        news.loaded = true;
    }
}

} // namespace

void services_configure_from_config() {
    online_services.list_url = url_for("master_host", "/serverlist.json");
    online_services.version_url = url_for("version_host", "/gm/version/");
    online_services.news_url = url_for("news_host", "/gm/news/");
}

bool services_busy() {
    const OnlineServices& s = online_services;
    return s.list || s.version || s.news || list_reading.valid() || news_reading.valid();
}

double services_retry_delay(int failures) {
    if(failures < 1)
        return 0;
    // Four failures give 2^3 = 8 s; six give 32, cut to 30. Capping the exponent at 10 keeps the
    // power small however long the run of failures.
    return std::min(SERVICES_RETRY_MAX, std::ldexp(1.0, std::min(failures - 1, 10)));
}

void services_start(double now) {
    OnlineServices& s = online_services;
    s.list_received = false;
    // Cleared before the request is started, because list_failed may set a new time just below.
    // The failure count is kept, so back-off carries on across starts.
    s.list_retry_at = 0;
    start_one(s.list, s.list_url);
    if(!s.list)
        list_failed(now, "no request");
    start_one(s.version, s.version_url);
    if(news_wanted())
        start_one(s.news, s.news_url);
}

void services_poll(double now) {
    OnlineServices& s = online_services;
    poll_news();
    if(s.version) {
        int st = HTTP_STATUS_PENDING;
        if(poll_request(s.version, &st))
            version_check(s.version->body, s.version->body_length);
        else if(st == HTTP_STATUS_FAILED)
            log_warn("Version check failed: %s", s.version->error);
        if(st != HTTP_STATUS_PENDING)
            release(s.version);
    }
    // The list is in one stage at a time: request, reading, or waiting for a retry. A finished
    // request therefore has its result applied on a later poll at the earliest.
    if(s.list) {
        int st = HTTP_STATUS_PENDING;
        if(poll_request(s.list, &st))
            list_reading = read_later(serverlist_read, s.list);
        else if(st == HTTP_STATUS_FAILED)
            list_failed(now, s.list->error[0] ? s.list->error : "failed");
        if(st != HTTP_STATUS_PENDING)
            release(s.list);
    } else if(ready(list_reading)) {
        ServerListReply reply = list_reading.get();
        // What the list names, those also found on the local network included.
        size_t listed = reply.entries.size();
        if(serverlist_apply(std::move(reply))) {
            s.list_failures = 0;
            s.list_error.clear();
            s.list_received = true;
            log_info("Server list: %zu servers", listed);
        } else {
            list_failed(now, "unreadable reply");
        }
    } else if(s.list_retry_at > 0 && now >= s.list_retry_at) {
        // Without this reset the old time would still be due after a good reply, and the list
        // would be fetched again.
        s.list_retry_at = 0;
        start_one(s.list, s.list_url);
        if(!s.list)
            list_failed(now, "no request");
        // The other documents get another chance with it.
        start_one(s.version, s.version_url);
        if(news_wanted())
            start_one(s.news, s.news_url);
    }
    serverlist_sort_pending();
}

void services_stop() {
    OnlineServices& s = online_services;
    for(HttpRequest** h : {&s.list, &s.version, &s.news})
        release(*h);
    // A reading in flight is bounded (capped reply, capped images); its result is dropped.
    list_reading = {};
    // Replacing a future from std::async waits for its task, so neither worker is still running
    // when this returns.
    news_reading = {};
}

std::string services_status_line(double now) {
    const OnlineServices& s = online_services;
    if(!s.list_error.empty()) {
        // Rounded up, so 0.4 s left shows as 1; a time already past shows as 0.
        int wait = (int)std::ceil(std::max(0.0, s.list_retry_at - now));
        char line[200];
        if(s.list)
            snprintf(line, sizeof(line), "Server list unavailable (%s), retrying", s.list_error.c_str());
        else
            snprintf(line, sizeof(line), "Server list unavailable (%s), retry in %i s", s.list_error.c_str(), wait);
        return line;
    }
    if(s.list_received)
        return "No servers listed";
    return "Fetching servers...";
}
