#pragma once
// Small GET requests that never block the frame: started once, then advanced by http_process
// once per frame on the main thread until they complete or fail. http:// and https:// URLs.
#include <cstddef>

enum { HTTP_STATUS_PENDING = 0, HTTP_STATUS_COMPLETED = 1, HTTP_STATUS_FAILED = 2 };

// A reply body above this fails the request rather than growing without bound.
constexpr size_t HTTP_BODY_MAX = 4u << 20;
// Whole-request time-out in milliseconds (connect included); tests shorten it.
extern long http_timeout_ms;

struct HttpRequestState;

struct HttpRequest {
    int status = HTTP_STATUS_PENDING;
    int code = 0;                // status code of the last reply (0 when none arrived)
    char reason[1024] = {};      // its reason phrase
    char content_type[256] = {}; // its Content-Type, empty when absent
    size_t body_length = 0;
    const char* body = nullptr;  // body_length bytes, NUL-terminated after the last one; set on completion
    char error[256] = {};        // why a failed request failed, for the log and the browser
    HttpRequestState* state = nullptr;
};

// Null when the URL is not http:// or https:// or the transfer cannot be set up; nothing is left
// open then.
[[nodiscard]] HttpRequest* http_get(const char* url);
// Advances the transfer without waiting and returns its status. Only a 2xx reply completes;
// redirects are followed (at most 5, http and https only).
int http_process(HttpRequest* request);
// Closes the connection and frees the request; null does nothing.
void http_release(HttpRequest* request);
