#pragma once
#include <cstdio>

enum LogLevel { LOG_TRACE = 0, LOG_DEBUG, LOG_INFO, LOG_WARN, LOG_ERROR, LOG_FATAL };

#include <atomic>

extern std::atomic<int> log_level;

// Writes one whole line to stderr (coloured on a terminal) and to the log file when one is open.
void log_message(int level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The log file takes ownership of `f` (closing any previous one); null means console only.
void log_set_file(FILE* f);
FILE* log_get_file();
// Overrides whether the console output carries colour codes (default: only when stderr is a terminal).
void log_set_console_colour(bool on);
// Redirects the console side (tests); null restores stderr.
void log_set_console(FILE* f);

// The fatal allocation convention: logs the message and exits with status 1.
[[noreturn]] void log_fatal_alloc(const char* function, int line);

#define log_trace(...) log_message(LOG_TRACE, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_debug(...) log_message(LOG_DEBUG, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_info(...) log_message(LOG_INFO, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_warn(...) log_message(LOG_WARN, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_error(...) log_message(LOG_ERROR, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_fatal(...) log_message(LOG_FATAL, __FILE_NAME__, __LINE__, __VA_ARGS__)

// A limit for one call site whose lines a peer can provoke at will (dropped packets, refused
// values): in each interval of LOG_LIMIT_INTERVAL seconds the first LOG_LIMIT_BURST lines pass;
// the first line of a later interval is preceded by one saying how many were suppressed.
constexpr int LOG_LIMIT_BURST = 5;
constexpr double LOG_LIMIT_INTERVAL = 10.0;
struct LogLimit {
    double interval_start = 0;
    int passed = 0;
    int suppressed = 0;
    unsigned epoch = 0; // matches log_limit_epoch once in use
};
// Whether the next line of the site may pass (at most `burst` per interval); logs the suppressed
// count when an interval ends.
bool log_limit_pass(LogLimit& limit, int level, const char* file, int line, int burst = LOG_LIMIT_BURST);
// Forgets every site's counts (tests that read the log).
void log_limits_reset();

#define log_limited_to(burst, level, ...)                                                      \
    do {                                                                                       \
        static LogLimit gm_log_limit_;                                                         \
        if(log_limit_pass(gm_log_limit_, level, __FILE_NAME__, __LINE__, burst))               \
            log_message(level, __FILE_NAME__, __LINE__, __VA_ARGS__);                          \
    } while(0)
#define log_limited(level, ...) log_limited_to(LOG_LIMIT_BURST, level, __VA_ARGS__)
#define log_info_limited(...) log_limited(LOG_INFO, __VA_ARGS__)
#define log_warn_limited(...) log_limited(LOG_WARN, __VA_ARGS__)
#define log_error_limited(...) log_limited(LOG_ERROR, __VA_ARGS__)

#define CHECK_ALLOCATION(ptr)                                                                  \
    do {                                                                                       \
        if(!(ptr))                                                                             \
            log_fatal_alloc(__func__, __LINE__);                                               \
    } while(0)
