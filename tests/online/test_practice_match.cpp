// The browser's practice match: the server's command line and the line that gives its port.
#include "online/practice_match.h"

#include "core/config.h"

#include <doctest/doctest.h>

#include <algorithm>

namespace {

// Checks the argument list built for a practice server and the reading of the line that server
// prints. value_after finds an option and returns the argument behind it, or "" when the option is
// absent or last, so a missing option fails a comparison instead of reading past the end. Both
// tests loop over a table and capture the input, so a failure names its case.
std::string value_after(const std::vector<std::string>& args, const std::string& option) {
    auto it = std::find(args.begin(), args.end(), option);
    return it != args.end() && it + 1 != args.end() ? *(it + 1) : "";
}

} // namespace

TEST_CASE("practice match: the command line asks for a free port, the team size and the level") {
    struct Case {
        int team_size, level;
        const char* size_arg;
        const char* level_arg;
    };
    // Requests out of range are clamped: team sizes 0 and 99 become 1 and 15, levels -3 and 7
    // become easy and hard.
    for(const Case& c : {Case{4, 1, "4", "normal"}, Case{1, 0, "1", "easy"}, Case{0, -3, "1", "easy"},
                         Case{99, 7, "15", "hard"}}) {
        CAPTURE(c.team_size);
        std::vector<std::string> args = practice_match_arguments("/opt/bin/glintmoor-practice-server", c.team_size, c.level);
        CHECK(args[0] == "/opt/bin/glintmoor-practice-server");
        CHECK(value_after(args, "--port") == "0");
        CHECK(value_after(args, "--match") == c.size_arg);
        CHECK(value_after(args, "--level") == c.level_arg);
        CHECK(value_after(args, "--maps") == PRACTICE_MATCH_MAPS_DIR);
    }
}

TEST_CASE("practice match: only the server's listening line gives a port") {
    struct Case {
        const char* line;
        uint16_t port;
    };
    // 0 means no port. The range must be checked before narrowing to 16 bits: 999999 would
    // otherwise come out as 16959.
    for(const Case& c : {Case{"listening on 127.0.0.1:32887", 32887}, Case{"listening on 127.0.0.1:1", 1},
                         Case{"listening on 127.0.0.1:65535", 65535}, Case{"listening on 127.0.0.1:65536", 0},
                         Case{"listening on 127.0.0.1:0", 0}, Case{"listening on 127.0.0.1:", 0},
                         Case{"listening on 127.0.0.1:80x", 0}, Case{"listening on 10.0.0.1:80", 0},
                         Case{"listening on 127.0.0.1:999999", 0}, Case{"services on 127.0.0.1:32880", 0}}) {
        CAPTURE(c.line);
        CHECK(practice_match_port_of(c.line) == c.port);
    }
}
