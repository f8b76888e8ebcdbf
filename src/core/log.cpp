#include "core/log.h"

#include "core/clock.h"
#include "core/platform.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

std::atomic<int> log_level{LOG_INFO};

namespace {

std::mutex log_mutex;
FILE* log_file = nullptr;
FILE* log_console = nullptr;
int console_colour = -1; // -1: decide from the terminal

const char* const level_names[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"};
const PlatformColour level_colours[] = {PLATFORM_COLOUR_BRIGHT_GREEN, PLATFORM_COLOUR_BRIGHT_CYAN,
                                        PLATFORM_COLOUR_BRIGHT_GREEN, PLATFORM_COLOUR_DARK_YELLOW,
                                        PLATFORM_COLOUR_BRIGHT_RED,   PLATFORM_COLOUR_BRIGHT_RED};

bool use_colour(FILE* out) {
    if(console_colour >= 0)
        return console_colour;
    if(out != stderr || !platform_console_is_terminal(stderr))
        return false;
    const char* term = getenv("TERM");
    return !(term && std::string(term) == "dumb");
}

// Length of the UTF-8 sequence starting at `p` (2 to 4 bytes), or 0 when the bytes are none.
size_t utf8_length(const unsigned char* p) {
    size_t n = *p >= 0xc2 && *p <= 0xdf ? 2 : *p >= 0xe0 && *p <= 0xef ? 3 : *p >= 0xf0 && *p <= 0xf4 ? 4 : 0;
    for(size_t i = 1; i < n; i++)
        if((p[i] & 0xc0) != 0x80)
            return 0; // stops at the terminator too
    return n;
}

// Text from outside (server names, chat, reasons, files) reaches the terminal only as text: every
// control byte becomes '?' (as the server list shows them), and so does each C1 control, whether
// UTF-8 encodes it or it stands alone (an 8-bit terminal reads 0x9b as an escape), so no line
// carries an escape sequence or a line break of its own. The log's own colours are added around
// the message afterwards. Works in place: the text only shrinks.
void make_printable(char* text) {
    char* out = text;
    for(const unsigned char* p = (const unsigned char*)text; *p;) {
        size_t n = *p < 0x80 ? 1 : utf8_length(p);
        if(n == 1) {
            *out++ = *p < 0x20 || *p == 0x7f ? '?' : (char)*p;
        } else if(n == 2 && p[0] == 0xc2 && p[1] <= 0x9f) {
            *out++ = '?';
        } else if(n) {
            memmove(out, p, n);
            out += n;
        } else {
            *out++ = *p <= 0x9f ? '?' : (char)*p;
            n = 1;
        }
        p += n;
    }
    *out = 0;
}

} // namespace

void log_set_file(FILE* f) {
    std::lock_guard lock(log_mutex);
    // Setting the same file again must not close it, as it stays in use.
    if(log_file && log_file != f)
        fclose(log_file);
    log_file = f;
}

FILE* log_get_file() {
    std::lock_guard lock(log_mutex);
    return log_file;
}

void log_set_console_colour(bool on) {
    std::lock_guard lock(log_mutex);
    console_colour = on;
}

void log_set_console(FILE* f) {
    std::lock_guard lock(log_mutex);
    log_console = f;
}

void log_message(int level, const char* file, int line, const char* format, ...) {
    if(level < log_level)
        return;
    if(level < LOG_TRACE)
        level = LOG_TRACE;
    if(level > LOG_FATAL)
        level = LOG_FATAL;

    // Format once, outside the lock; lines of any length are kept whole.
    char small[512];
    std::string big;
    char* message = small;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(small, sizeof(small), format, args);
    va_end(args);
    if(n < 0) {
        small[0] = 0;
    } else if((size_t)n >= sizeof(small)) {
        big.resize((size_t)n + 1);
        vsnprintf(big.data(), big.size(), format, copy);
        message = big.data();
    }
    va_end(copy);
    make_printable(message);

    time_t now = time(nullptr);
    struct tm local;
    platform_localtime(now, &local);
    char clock[16], stamp[32];
    strftime(clock, sizeof(clock), "%H:%M:%S", &local);
    strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);

    const char* name = level_names[level];
    const char* pad = name[4] ? " " : "  ";

    std::lock_guard lock(log_mutex);
    FILE* out = log_console ? log_console : stderr;
    if(use_colour(out)) {
        platform_console_colour(out, PLATFORM_COLOUR_WHITE);
        fprintf(out, "%s ", clock);
        platform_console_colour(out, level_colours[level]);
        fprintf(out, "%s%s", name, pad);
        platform_console_colour(out, PLATFORM_COLOUR_GREY);
        fprintf(out, "%s:%d: ", file, line);
        platform_console_colour(out, PLATFORM_COLOUR_RESTORE);
        fprintf(out, "%s\n", message);
    } else {
        fprintf(out, "%s %s%s%s:%d: %s\n", clock, name, pad, file, line, message);
    }
    fflush(out);
    if(log_file) {
        fprintf(log_file, "%s %-5s %s:%d: %s\n", stamp, name, file, line, message);
        fflush(log_file);
    }
}

namespace {

std::mutex limit_mutex;
unsigned limit_epoch = 1;

} // namespace

void log_limits_reset() {
    std::lock_guard lock(limit_mutex);
    limit_epoch++;
}

bool log_limit_pass(LogLimit& limit, int level, const char* file, int line, int burst) {
    if(level < log_level)
        return false;
    int suppressed = 0;
    bool pass;
    {
        std::lock_guard lock(limit_mutex);
        double now = clock_now();
        if(limit.epoch != limit_epoch) {
            limit = LogLimit{};
            limit.epoch = limit_epoch;
            limit.interval_start = now;
        } else if(now - limit.interval_start >= LOG_LIMIT_INTERVAL) {
            suppressed = limit.suppressed;
            limit.interval_start = now;
            limit.passed = 0;
            limit.suppressed = 0;
        }
        pass = limit.passed < burst;
        if(pass)
            limit.passed++;
        else
            limit.suppressed++;
    }
    if(suppressed)
        log_message(level, file, line, "(%d more lines from here were suppressed)", suppressed);
    return pass;
}

void log_fatal_alloc(const char* function, int line) {
    log_message(LOG_FATAL, __FILE_NAME__, __LINE__, "Critical error: memory allocation failed (%s:%d)", function, line);
    // _exit skips the usual stdio cleanup, so all open streams are flushed by hand first.
    fflush(nullptr);
    _exit(1);
}
