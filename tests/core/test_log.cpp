/*
 * Runs the logger and compares what arrives on the console with what arrives in the log file. A
 * LogCapture collects the output while a case logs through log_message or the macros, and the
 * captured text is then matched by pattern, by ending or line by line. The threshold log_level is
 * global, and the cases that need a certain one set it after creating the capture. The rate limit
 * also remembers earlier calls, so its cases start with log_limits_reset, and one of them replaces
 * the clock to move through the intervals without waiting.
 */
#include "core/clock.h"
#include "core/file.h"
#include "core/log.h"
#include "support/log_capture.h"

#include <doctest/doctest.h>

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <ctime>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// getline drops the newline and adds no empty entry after a final one, so the size of the result
// is the number of log lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for(std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

struct LevelCase {
    int level;
    const char* name_padded; // name plus the blanks that align the rest of the line
    // The escape sequence expected right before the level name when colour is on.
    const char* colour;
};
// The names all fill six characters, which puts the file name in the same column at any level.
// Some levels share a colour, TRACE with INFO and ERROR with FATAL, so the name is what tells them
// apart.
const LevelCase level_cases[] = {
    {LOG_TRACE, "TRACE ", "\x1b[92m"}, {LOG_DEBUG, "DEBUG ", "\x1b[96m"}, {LOG_INFO, "INFO  ", "\x1b[92m"},
    {LOG_WARN, "WARN  ", "\x1b[33m"},  {LOG_ERROR, "ERROR ", "\x1b[91m"}, {LOG_FATAL, "FATAL ", "\x1b[91m"},
};

// A fixed zone far from UTC, so that a stamp in UTC would be caught.
struct ZoneOverride {
    std::string saved;
    // Tells a TZ that was unset from one that was set to an empty string; the two mean different
    // things and have to be restored differently.
    bool had;
    // The old value is copied before setenv, which may invalidate the pointer from getenv. tzset
    // then makes the C library take up the new zone.
    explicit ZoneOverride(const char* tz) {
        const char* old = getenv("TZ");
        had = old != nullptr;
        if(had)
            saved = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    // Restores TZ also when a failed REQUIRE leaves the test case early, so that later cases run
    // in the zone they started with.
    ~ZoneOverride() {
        if(had)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
};

// A colour code holds one escape byte, so this counts the codes in a line.
size_t count_of_escapes(const std::string& text) {
    size_t n = 0;
    for(char c : text)
        n += c == '\x1b';
    return n;
}

} // namespace

TEST_CASE("log line format on the console and in the file") {
    // POSIX counts the offset westwards, so -5:30 lies east of Greenwich: 12:00 UTC is 17:30 here.
    ZoneOverride zone("XYZ-5:30");
    for(const LevelCase& c : level_cases) {
        CAPTURE(c.name_padded);
        LogCapture cap({.file = true});
        log_level = LOG_TRACE;
        // The two times bracket the call. They have whole seconds like the stamp, which is why
        // equality is allowed at both ends below.
        time_t before = time(nullptr);
        log_message(c.level, "where.cpp", 123, "value %d and %s", 42, "text");
        time_t after = time(nullptr);
        auto [console, file] = cap.finish();

        std::smatch m;
        // regex_match must cover the whole text, so this also proves that nothing but the one line
        // was written.
        REQUIRE(std::regex_match(console, m,
                                 std::regex(R"((\d\d:\d\d:\d\d) )" + std::string(c.name_padded) +
                                            R"(where\.cpp:123: value 42 and text\n)")));
        // Copied out now, because the next match overwrites m.
        std::string clock = m[1];
        REQUIRE(std::regex_match(file, m,
                                 std::regex(R"((\d{4}-\d\d-\d\d (\d\d:\d\d:\d\d)) )" + std::string(c.name_padded) +
                                            R"(where\.cpp:123: value 42 and text\n)")));
        // Both outputs must carry the same reading of the clock. Two separate readings could
        // differ when a second ends between them.
        CHECK(m[2] == clock);

        // The stamp is local time of the moment of the call.
        struct tm parsed = {};
        REQUIRE(strptime(m[1].str().c_str(), "%Y-%m-%d %H:%M:%S", &parsed));
        // Lets mktime work out daylight saving by itself. It reads the stamp in the zone set
        // above, so a stamp written in UTC would come out 19800 seconds too early and fail the
        // check against before.
        parsed.tm_isdst = -1;
        time_t when = mktime(&parsed);
        CHECK(when >= before);
        CHECK(when <= after);
    }
}

TEST_CASE("log line with colour forced on carries the escape codes only on the console") {
    for(const LevelCase& c : level_cases) {
        CAPTURE(c.name_padded);
        LogCapture cap({.colour = true, .file = true});
        log_level = LOG_TRACE;
        log_message(c.level, "where.cpp", 7, "msg");
        auto [console, file] = cap.finish();

        // The colour goes into a pattern, where a bare [ would open a character class. "\x1b[92m"
        // becomes the escape byte followed by \[92m.
        std::string esc_level = std::regex_replace(c.colour, std::regex(R"(\[)"), R"(\[)");
        CHECK(std::regex_match(console, std::regex(R"(\x1b\[37m\d\d:\d\d:\d\d )" + esc_level + c.name_padded +
                                                   R"(\x1b\[90mwhere\.cpp:7: \x1b\[0mmsg\n)")));
        CHECK(std::regex_match(file, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )" + std::string(c.name_padded) +
                                                R"(where\.cpp:7: msg\n)")));
    }
}

TEST_CASE("log text from outside reaches both outputs without control bytes; the log's colours stay") {
    // message is passed as the argument of a %s, and shown is what must remain of it. A control
    // byte turns into one question mark, tab and newline included, while printable UTF-8 passes
    // unchanged.
    struct Case {
        std::string message;
        std::string shown;
    };
    // The C1 rows use octal escapes because those end after three digits: in "\23331m" the byte
    // \233 is followed by the text 31m, where a hex escape would swallow the digits as well. The
    // two bytes \302\233 form one character and give one question mark. A lone \xe9 stays, as it
    // is no control byte.
    const Case cases[] = {
        {"map \x1b[31mred\x1b[0m", "map ?[31mred?[0m"},
        {"title\x1b]0;owned\x07 bell", "title?]0;owned? bell"},
        {"two\nlines\r\tand\x7f", "two?lines??and?"},
        {"c1 \302\23331m csi", "c1 ?31m csi"},   // U+009B, the C1 escape, as UTF-8
        {"8-bit \23331m csi", "8-bit ?31m csi"}, // the same as one byte
        {"cut \342\200", "cut \342?"},           // a sequence the end cuts short
        {"caf\xc3\xa9 \xc2\xa0 \xe2\x80\x9cq\xe2\x80\x9d \xf0\x9f\x99\x82 latin-1 caf\xe9 kept",
         "caf\xc3\xa9 \xc2\xa0 \xe2\x80\x9cq\xe2\x80\x9d \xf0\x9f\x99\x82 latin-1 caf\xe9 kept"},
        {std::string(600, 'a') + "\x1b[2J", std::string(600, 'a') + "?[2J"},
    };
    for(bool colour : {false, true}) {
        for(const Case& c : cases) {
            CAPTURE(c.shown);
            LogCapture cap({.colour = colour, .file = true});
            log_message(LOG_WARN, "net.cpp", 9, "said: %s", c.message.c_str());
            auto [console, file] = cap.finish();
            // With colour on, the reset code stands between the place and the message, so the
            // message itself is shown in the terminal's normal colour.
            CHECK(console.ends_with("net.cpp:9: " + std::string(colour ? "\x1b[0m" : "") + "said: " + c.shown + "\n"));
            CHECK(file.ends_with("net.cpp:9: said: " + c.shown + "\n"));
            CHECK(count_of_escapes(console) == (colour ? 4u : 0u)); // time, level, place, reset
            CHECK(file.find('\x1b') == std::string::npos);
            // A newline inside the message must not begin a second line, which would look like an
            // entry of its own.
            CHECK(lines_of(console).size() == 1);
            CHECK(lines_of(file).size() == 1);
        }
    }
}

TEST_CASE("log macros name the calling source file and line") {
    LogCapture cap({.file = true});
    // The macro has to stay on the very next line; anything put between the two makes the expected
    // number wrong.
    int line = __LINE__ + 1;
    log_warn("from the macro");
    // Already on disk: a crash right after the call keeps the line.
    CHECK(cap.file_so_far().ends_with(": from the macro\n"));
    auto [console, file] = cap.finish();
    std::string where = "test_log.cpp:" + std::to_string(line) + ": from the macro\n";
    // The file name follows the padded level directly, so a directory in front of it would fail
    // here.
    CHECK(console.ends_with("WARN  " + where));
    CHECK(file.ends_with("WARN  " + where));
}

TEST_CASE("log threshold drops lower levels from both outputs") {
    for(int threshold = LOG_TRACE; threshold <= LOG_FATAL; threshold++) {
        CAPTURE(threshold);
        LogCapture cap({.file = true});
        // The threshold itself still gets through: at LOG_FATAL exactly one line remains.
        log_level = threshold;
        // The level doubles as line number and text, which lets the checks below recognise the
        // level of a line.
        for(int level = LOG_TRACE; level <= LOG_FATAL; level++)
            log_message(level, "t.cpp", level, "level %d", level);
        auto [console, file] = cap.finish();
        for(const std::string& text : {console, file}) {
            std::vector<std::string> lines = lines_of(text);
            // The count comes first and is required, since a missing line would shift the ones
            // after it.
            REQUIRE(lines.size() == size_t(LOG_FATAL - threshold + 1));
            for(size_t i = 0; i < lines.size(); i++)
                CHECK(lines[i].ends_with("t.cpp:" + std::to_string(threshold + i) + ": level " +
                                         std::to_string(threshold + i)));
        }
    }
}

TEST_CASE("log at the start-up level drops debug lines") {
    LogCapture cap({.file = true});
    log_level = LOG_INFO;
    log_debug("key override: jump 32 -> 32");
    log_info("shown");
    auto [console, file] = cap.finish();
    CHECK(console.find("override") == std::string::npos);
    CHECK(file.find("override") == std::string::npos);
    CHECK(lines_of(console).size() == 1);
    CHECK(lines_of(file).size() == 1);
}

TEST_CASE("log keeps long messages and format characters in arguments whole") {
    struct Case {
        std::string message;
    };
    // With the angle brackets around them the first three make messages of 513, 514 and 20002
    // characters. The last one holds format characters: used as a format a second time, its %s
    // would read an argument that was not passed.
    const Case cases[] = {{std::string(511, 'a')}, {std::string(512, 'b')}, {std::string(20000, 'c')}, {"100% %s %n"}};
    for(const Case& c : cases) {
        CAPTURE(c.message.size());
        LogCapture cap({.file = true});
        log_message(LOG_INFO, "long.cpp", 1, "<%s>", c.message.c_str());
        auto [console, file] = cap.finish();
        std::string tail = "long.cpp:1: <" + c.message + ">\n";
        CHECK(console.ends_with(tail));
        CHECK(file.ends_with(tail));
        CHECK(lines_of(console).size() == 1);
    }
}

TEST_CASE("log lines from many threads arrive whole in both outputs") {
    // That makes 8000 lines in each output.
    constexpr int threads = 8, per_thread = 1000;
    // Long lines, so that an unguarded writer would split them.
    const std::string filler(200, 'x');
    LogCapture cap({.file = true});
    std::vector<std::thread> workers;
    for(int t = 0; t < threads; t++)
        workers.emplace_back([t, &filler] {
            // Borrowing filler by reference is fine, because the workers are joined before it goes
            // out of scope.
            for(int i = 0; i < per_thread; i++)
                log_message(LOG_INFO, "mt.cpp", t, "thread %d line %d %s end", t, i, filler.c_str());
        });
    for(auto& w : workers)
        w.join();
    auto [console, file] = cap.finish();

    const std::string console_prefix = R"(\d\d:\d\d:\d\d INFO  )";
    const std::string file_prefix = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d INFO  )";
    std::vector<std::vector<std::string>> orders;
    for(auto [text, prefix] : {std::pair{console, console_prefix}, std::pair{file, file_prefix}}) {
        // Valid for this round only: the next emplace_back may move the lists, and the reference
        // is then taken anew.
        std::vector<std::string>& order = orders.emplace_back();
        std::vector<std::string> lines = lines_of(text);
        REQUIRE(lines.size() == size_t(threads * per_thread));
        // x{200} stands for the filler, so a line with another thread's text mixed into it does
        // not match.
        const std::regex pattern(prefix + R"(mt\.cpp:(\d+): thread (\d+) line (\d+) x{200} end)");
        // The line number expected next from each thread, starting at 0.
        std::vector<int> next(threads, 0);
        for(const std::string& line : lines) {
            std::smatch m;
            REQUIRE_MESSAGE(std::regex_match(line, m, pattern), line);
            int t = std::stoi(m[2]);
            REQUIRE(std::stoi(m[1]) == t);
            // Keeps the index into next within its bounds.
            REQUIRE(t < threads);
            // Each thread's lines come out in the order it wrote them, each exactly once.
            REQUIRE(std::stoi(m[3]) == next[t]);
            next[t]++;
            order.push_back(m[2].str() + "/" + m[3].str());
        }
        // No thread may have lost lines at its end, which the order check alone would not notice.
        CHECK(next == std::vector<int>(threads, per_thread));
    }
    // One lock around both writes: the two outputs list the lines in the same order.
    CHECK(orders[0] == orders[1]);
}

TEST_CASE("log without a file writes to the console only") {
    // A file left open by an earlier case would make this one meaningless.
    REQUIRE(log_get_file() == nullptr);
    LogCapture cap;
    log_message(LOG_ERROR, "c.cpp", 2, "console only");
    CHECK(cap.text().ends_with("ERROR c.cpp:2: console only\n"));
}

namespace {
// Time in seconds as the limiter sees it; it moves only when a test assigns to it.
double limit_now = 1000;
double limit_clock() {
    return limit_now;
}
// One call site, as a flood of dropped packets reaches it.
void provoke(int n) {
    for(int i = 0; i < n; i++)
        log_warn_limited("Dropped packet %d", i);
}
} // namespace

TEST_CASE("log limits a flooded call site: the first few, then one line per interval with the count") {
    LogCapture capture({.file = true});
    // The limiter counts by call site, and the site in provoke is used by another case too, so old
    // counts have to go.
    log_limits_reset();
    ClockSource saved_clock = clock_set_source(limit_clock);
    limit_now = 1000;
    provoke(1000);                        // the first interval: five lines, 995 suppressed
    limit_now += LOG_LIMIT_INTERVAL / 2;
    provoke(10);                          // still the same interval
    limit_now += LOG_LIMIT_INTERVAL;
    provoke(3);                           // a new interval: the count, then three lines
    limit_now += LOG_LIMIT_INTERVAL * 3;
    provoke(1);                           // quiet since: no count line
    // Another site is counted on its own.
    for(int i = 0; i < 7; i++)
        log_error_limited("Other site %d", i);
    auto [console, file] = capture.finish();
    // Put back before the checks, so a failed REQUIRE cannot leave later cases with a clock that
    // stands still.
    clock_set_source(saved_clock);
    std::vector<std::string> lines = lines_of(file);
    std::vector<std::string> messages;
    // The date and time take 19 characters and a blank, so the search starts at the level name.
    // The first ": " from there ends the file and line, and adding 2 skips it.
    for(const std::string& l : lines)
        messages.push_back(l.substr(l.find(": ", 20) + 2));
    // The 1005 is made of 995 lines from the first round and all 10 of the second, which came half
    // an interval later. The three lines of the third round stay under the limit, so the fourth
    // has nothing to report.
    const std::vector<std::string> expected = {
        "Dropped packet 0", "Dropped packet 1", "Dropped packet 2", "Dropped packet 3", "Dropped packet 4",
        "(1005 more lines from here were suppressed)", "Dropped packet 0", "Dropped packet 1", "Dropped packet 2",
        "Dropped packet 0", "Other site 0", "Other site 1", "Other site 2", "Other site 3", "Other site 4",
    };
    CHECK(messages == expected);
    // The count line comes from the flooded site and at its level.
    REQUIRE(lines.size() == expected.size());
    // Index 5 is the count line, right after the five lines let through at first.
    CHECK(lines[5].find("WARN ") != std::string::npos);
    CHECK(lines[5].find("test_log.cpp:") != std::string::npos);
}

TEST_CASE("log limits count nothing below the threshold") {
    LogCapture capture({.file = true});
    log_limits_reset();
    log_level = LOG_ERROR;
    provoke(100); // dropped by the threshold, not counted
    log_level = LOG_INFO;
    provoke(2);
    auto [console, file] = capture.finish();
    // Had the 100 dropped calls been counted, they would have used up the five lines of this
    // interval and the two later ones would be missing.
    CHECK(lines_of(file).size() == 2);
    CHECK(file.find("suppressed") == std::string::npos);
}
