// Child processes on Windows: the command line the C runtime splits back into the same
// arguments, the output read without blocking, exit statuses, and a stop.
#include "core/process.h"

#include <doctest/doctest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

// The tests rely on this helper printing each argument on its own line, ending with the status
// given to --exit, and running on for --sleep.
const std::string CHILD = std::string(GM_BIN_DIR) + "/print_args.exe";

// Running out of time is not reported here; the caller's checks on exited and status show it.
void wait_for_end(ChildProcess& c, double seconds = 10) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while(process_poll(c) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace

TEST_CASE("process: arguments with blanks, quotes and backslashes reach the child as they are") {
    // The blank in "trailing \" forces quotes, and its last backslash would then escape the
    // closing one unless doubled. The empty argument vanishes unless quoted.
    const std::vector<std::string> args = {
        "$HOME; echo no", "two words", "a \"quoted\" word", "back\\slash\\", "trailing \\", "", "%PATH%", "plain",
    };
    std::vector<std::string> argv = {CHILD};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess c;
    REQUIRE(process_start(argv, true, c));
    wait_for_end(c);
    process_poll(c); // what came after the last poll
    CHECK(c.exited);
    CHECK(c.status == 0);
    std::string line;
    for(const std::string& want : args) {
        // The return value tells whether there was a line, because the empty argument comes back
        // as a valid empty line.
        REQUIRE(process_take_line(c, line));
        CHECK(line == want);
    }
    CHECK_FALSE(process_take_line(c, line));
    process_stop(c);
    CHECK(c.pid == -1);
}

TEST_CASE("process: a program that does not exist is not started, and exit statuses come back") {
    ChildProcess c;
    CHECK_FALSE(process_start({"C:/nonexistent/glintmoor-nothing.exe"}, true, c));
    CHECK_FALSE(process_start({}, false, c));
    REQUIRE(process_start({CHILD, "--exit", "3"}, false, c));
    wait_for_end(c);
    CHECK(c.status == 3);
    CHECK(process_reap(c));
}

TEST_CASE("process: stop ends a child that runs on") {
    ChildProcess c;
    REQUIRE(process_start({CHILD, "--sleep", "30"}, true, c));
    // The child must still be running here, or the stop would have nothing to end.
    CHECK(process_poll(c));
    auto start = std::chrono::steady_clock::now();
    process_stop(c);
    CHECK(std::chrono::steady_clock::now() - start < std::chrono::seconds(3));
    CHECK(c.exited);
    // 143 is the shell's form for an end by SIGTERM, signal 15; Windows callers see the same
    // number.
    CHECK(c.status == 128 + 15);
}
