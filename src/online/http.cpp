/*
 * Runs each GET on its own pair of libcurl handles, a multi handle driving one easy handle, so
 * transfers advance in small steps. http_get sets the pair up, and repeated http_process calls
 * move data through on_header and on_body into the request and its response buffer. When curl
 * reports the end, finish settles the request as completed or failed. The body points into that
 * buffer, so it lasts only until http_release.
 */
#include "online/http.h"

#include "core/log.h"
#include "core/version.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

long http_timeout_ms = 10000;

struct HttpRequestState {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    std::vector<char> response;
    bool too_long = false;
    char curl_error[CURL_ERROR_SIZE] = {};
};

namespace {

// curl_global_init runs once, at the first request that gets this far; a failure is remembered and
// makes later http_get calls return null.
bool global_ready() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    HttpRequest* r = static_cast<HttpRequest*>(user);
    size_t n = size * count;
    std::vector<char>& buf = r->state->response;
    // n is tested alone first so that the sum cannot wrap. With 4194000 bytes held, a block of 304
    // still fits the limit of 4194304 and one of 305 is refused.
    if(n > HTTP_BODY_MAX || buf.size() + n > HTTP_BODY_MAX) {
        r->state->too_long = true;
        return 0; // makes the transfer fail
    }
    buf.insert(buf.end(), data, data + n);
    return n;
}

// Keeps the status line's reason phrase; a redirect's later reply overwrites the earlier one.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    HttpRequest* r = static_cast<HttpRequest*>(user);
    size_t n = size * count;
    // In "HTTP/1.1 404 Not Found" the phrase follows the second space, so reason becomes "Not
    // Found". The line is not NUL-terminated, hence the bounded searches; without a second space
    // reason stays empty.
    if(n >= 5 && memcmp(data, "HTTP/", 5) == 0) {
        r->reason[0] = 0;
        const char* end = data + n;
        const char* sp = static_cast<const char*>(memchr(data, ' ', n));
        if(sp)
            sp = static_cast<const char*>(memchr(sp + 1, ' ', (size_t)(end - sp - 1)));
        if(sp) {
            const char* text = sp + 1;
            size_t len = (size_t)(end - text);
            while(len && (text[len - 1] == '\r' || text[len - 1] == '\n'))
                len--;
            if(len > sizeof(r->reason) - 1)
                len = sizeof(r->reason) - 1;
            memcpy(r->reason, text, len);
            r->reason[len] = 0;
        }
    }
    return n;
}

bool scheme_supported(const char* url) {
    return strncmp(url, "http://", 7) == 0 || strncmp(url, "https://", 8) == 0;
}

void fail(HttpRequest* r, const char* why) {
    r->status = HTTP_STATUS_FAILED;
    snprintf(r->error, sizeof(r->error), "%s", why);
}

// Needs a live easy handle, because the reply code and content type are read from it before it is
// freed. An oversized body also surfaces as a curl error, so too_long is checked first to give the
// clearer message.
void finish(HttpRequest* r, CURLcode result) {
    HttpRequestState* s = r->state;
    long code = 0;
    curl_easy_getinfo(s->easy, CURLINFO_RESPONSE_CODE, &code);
    r->code = (int)code;
    char* type = nullptr;
    if(curl_easy_getinfo(s->easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        snprintf(r->content_type, sizeof(r->content_type), "%s", type);
    if(s->too_long) {
        fail(r, "reply too long");
    } else if(result != CURLE_OK) {
        // The short text for the browser's line; the detail goes to the log.
        if(s->curl_error[0])
            log_debug("HTTP transfer: %s", s->curl_error);
        // curl refuses a header line above its limit as "Out of memory" and says no more.
        bool long_header = result == CURLE_OUT_OF_MEMORY && code == 0;
        fail(r, long_header ? "reply header too long or out of memory" : curl_easy_strerror(result));
    } else if(code < 200 || code > 299) {
        char why[64];
        snprintf(why, sizeof(why), "HTTP %ld", code);
        fail(r, why);
    } else {
        // The terminator goes in before data() is taken, because push_back may move the buffer.
        // body_length leaves it out: an empty reply has length 0.
        s->response.push_back(0);
        r->body_length = s->response.size() - 1;
        r->body = s->response.data();
        r->status = HTTP_STATUS_COMPLETED;
    }
    // The connection is of no further use; closing it now keeps descriptors from piling up.
    curl_multi_remove_handle(s->multi, s->easy);
    curl_easy_cleanup(s->easy);
    s->easy = nullptr;
}

} // namespace

HttpRequest* http_get(const char* url) {
    if(!url || !scheme_supported(url) || !global_ready())
        return nullptr;
    auto* r = new HttpRequest;
    r->state = new HttpRequestState;
    HttpRequestState* s = r->state;
    s->multi = curl_multi_init();
    s->easy = curl_easy_init();
    bool ok = s->multi && s->easy;
    if(ok) {
        CURL* e = s->easy;
        ok = curl_easy_setopt(e, CURLOPT_URL, url) == CURLE_OK &&
             curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
             curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, http_timeout_ms);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, http_timeout_ms);
        // Refuses a reply that announces too large a size before its body arrives; on_body covers
        // those that announce none.
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t)HTTP_BODY_MAX);
        curl_easy_setopt(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
        curl_easy_setopt(e, CURLOPT_USERAGENT, "Glintmoor/" GLINTMOOR_VERSION);
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        // curl keeps this pointer and the callback data below, so the request and its state must
        // outlive the easy handle.
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, s->curl_error);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, r);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, r);
        ok = ok && curl_multi_add_handle(s->multi, e) == CURLM_OK;
    }
    if(!ok) {
        log_warn("Could not start the request for %s", url);
        // Freed and cleared here, so http_release finds no handles left and frees only the two
        // structs.
        if(s->easy)
            curl_easy_cleanup(s->easy);
        if(s->multi)
            curl_multi_cleanup(s->multi);
        s->easy = nullptr;
        s->multi = nullptr;
        http_release(r);
        return nullptr;
    }
    s->response.reserve(65536);
    return r;
}

int http_process(HttpRequest* r) {
    if(!r)
        return HTTP_STATUS_FAILED;
    if(r->status != HTTP_STATUS_PENDING)
        return r->status;
    HttpRequestState* s = r->state;
    int running = 0;
    if(curl_multi_perform(s->multi, &running) != CURLM_OK) {
        fail(r, "transfer error");
        return r->status;
    }
    int left = 0;
    while(CURLMsg* msg = curl_multi_info_read(s->multi, &left)) {
        if(msg->msg == CURLMSG_DONE && msg->easy_handle == s->easy) {
            // finish removes the easy handle, which invalidates msg; the result is passed by value
            // and the loop left at once.
            finish(r, msg->data.result);
            break;
        }
    }
    return r->status;
}

void http_release(HttpRequest* r) {
    if(!r)
        return;
    if(HttpRequestState* s = r->state) {
        // An unfinished transfer is cancelled here. The easy handle has to be detached and freed
        // before its multi handle.
        if(s->easy) {
            if(s->multi)
                curl_multi_remove_handle(s->multi, s->easy);
            curl_easy_cleanup(s->easy);
        }
        if(s->multi)
            curl_multi_cleanup(s->multi);
        delete s;
    }
    delete r;
}
