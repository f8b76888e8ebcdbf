/*
 * Turns configured hosts into three URLs, opens a request for each and hands finished bodies to
 * the parsers on a later poll. The requests live in the global online_services, where a null
 * handle means idle, so URLs must be configured before the start and polling must go on for
 * replies to be read. Only a failed server list schedules a retry, and that retry takes the
 * version check and unread news along. The `now` arguments must come from one clock in seconds,
 * since due times are stored and compared later.
 */
#include "online/services.h"

#include "core/config.h"
#include "core/log.h"
#include "online/http.h"
#include "online/serverlist.h"

#include <algorithm>
#include <cmath>
#include <cstring>

OnlineServices online_services;

namespace {

// A bare host:port is reached over http; a value with its own scheme keeps it (https works too).
std::string url_for(const char* key, const char* path) {
    const char* host = config_value("online", key);
    if(!host || !*host)
        host = "127.0.0.1:32880";
    bool scheme = strncmp(host, "http://", 7) == 0 || strncmp(host, "https://", 8) == 0;
    return std::string(scheme ? "" : "http://") + host + path;
}

// Leaves a running request alone. A handle still null afterwards means nothing was started, which
// is how callers notice a failed list request.
void start_one(HttpRequest*& handle, const std::string& url) {
    if(handle || url.empty())
        return;
    handle = http_get(url.c_str());
    if(!handle)
        log_warn("Could not request %s", url.c_str());
}

void list_failed(double now, const char* why) {
    OnlineServices& s = online_services;
    // Counted before the delay is computed, so the first failure waits 1 s and the second 2 s.
    s.list_failures++;
    s.list_error = why;
    double delay = services_retry_delay(s.list_failures);
    s.list_retry_at = now + delay;
    log_warn("Server list failed (%s), retrying in %.0f s", why, delay);
}

// One poll of a document whose reply is read by `read`; a finished request is released.
void poll_document(HttpRequest*& handle, void (*read)(const char*, size_t), const char* what) {
    if(!handle)
        return;
    int st = http_process(handle);
    if(st == HTTP_STATUS_PENDING)
        return;
    // The body and the error text are read through the handle, so the release has to come last.
    if(st == HTTP_STATUS_COMPLETED)
        read(handle->body, handle->body_length);
    else
        log_warn("%s failed: %s", what, handle->error);
    http_release(handle);
    handle = nullptr;
}

} // namespace

void services_configure_from_config() {
    online_services.list_url = url_for("master_host", "/serverlist.json");
    online_services.version_url = url_for("version_host", "/gm/version/");
    online_services.news_url = url_for("news_host", "/gm/news/");
}

double services_retry_delay(int failures) {
    if(failures < 1)
        return 0;
    // Doubles per failure: 5 failures give 16 s, 6 would give 32 and are cut to 30. Capping the
    // exponent at 10 keeps the power small however long the outage lasts.
    return std::min(SERVICES_RETRY_MAX, std::ldexp(1.0, std::min(failures - 1, 10)));
}

void services_start(double now) {
    OnlineServices& s = online_services;
    s.list_received = false;
    // Drops a waiting retry, as the list is requested right here. The failure count stays, so
    // back-off continues from where it was.
    s.list_retry_at = 0;
    start_one(s.list, s.list_url);
    if(!s.list)
        list_failed(now, "no request");
    start_one(s.version, s.version_url);
    if(!news.loaded)
        start_one(s.news, s.news_url);
}

void services_poll(double now) {
    OnlineServices& s = online_services;
    poll_document(s.news, news_parse, "News");
    poll_document(s.version, version_check, "Version check");
    if(s.list) {
        int st = http_process(s.list);
        if(st == HTTP_STATUS_COMPLETED) {
            if(serverlist_parse(s.list->body, s.list->body_length)) {
                s.list_failures = 0;
                s.list_error.clear();
                s.list_received = true;
                // The ping thread may change the entries, so counting needs the lock. Discovered
                // servers survive a parse and are left out of the count.
                std::lock_guard guard(serverlist.lock);
                size_t listed = 0;
                for(const ServerEntry& e : serverlist.entries)
                    listed += !e.discovered;
                log_info("Server list: %zu servers", listed);
            } else {
                list_failed(now, "unreadable reply");
            }
        } else if(st == HTTP_STATUS_FAILED) {
            list_failed(now, s.list->error[0] ? s.list->error : "failed");
        }
        if(st != HTTP_STATUS_PENDING) {
            http_release(s.list);
            s.list = nullptr;
        }
    } else if(s.list_retry_at > 0 && now >= s.list_retry_at) {
        // Cleared first so the retry fires once; if no request comes up, list_failed sets a new
        // due time.
        s.list_retry_at = 0;
        start_one(s.list, s.list_url);
        if(!s.list)
            list_failed(now, "no request");
        // The other documents get another chance with it.
        start_one(s.version, s.version_url);
        if(!news.loaded)
            start_one(s.news, s.news_url);
    }
}

void services_stop() {
    OnlineServices& s = online_services;
    for(HttpRequest** h : {&s.list, &s.version, &s.news}) {
        http_release(*h);
        *h = nullptr;
    }
}

std::string services_status_line(double now) {
    const OnlineServices& s = online_services;
    if(!s.list_error.empty()) {
        // Rounded up, so 2.3 s left shows as 3, and an overdue retry shows 0 rather than a
        // negative number. The error outlives the start of a retry, hence the separate wording
        // while a request is running.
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
