// Child processes started from argument lists: their output read without blocking, their exit
// status, and a stop that ends one which would run on.
#include "core/process.h"

#include <doctest/doctest.h>

#include <chrono>
#include <thread>

namespace {

// Polls until the child has ended or `seconds` passed.
void wait_for_end(ChildProcess& c, double seconds = 5) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while(process_poll(c) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace

TEST_CASE("process: arguments reach the child as they are, and its lines are read back") {
    ChildProcess c;
    // A shell would expand these; an argument list hands them over untouched.
    REQUIRE(process_start({"printf", "%s\\n%s\\n", "$HOME; echo no", "two words"}, true, c));
    wait_for_end(c);
    CHECK(c.exited);
    CHECK(c.status == 0);
    std::string line;
    REQUIRE(process_take_line(c, line));
    CHECK(line == "$HOME; echo no");
    REQUIRE(process_take_line(c, line));
    CHECK(line == "two words");
    CHECK_FALSE(process_take_line(c, line));
    process_stop(c);
    CHECK(c.pid == -1);
}

TEST_CASE("process: a program that does not exist is not started; exit statuses come back") {
    ChildProcess c;
    CHECK_FALSE(process_start({"/nonexistent/glintmoor-nothing"}, true, c));
    CHECK_FALSE(process_start({}, false, c));
    REQUIRE(process_start({"sh", "-c", "exit 3"}, false, c));
    wait_for_end(c);
    CHECK(c.status == 3);
    CHECK(process_reap(c));
}

TEST_CASE("process: stop ends a child that runs on") {
    ChildProcess c;
    REQUIRE(process_start({"sleep", "30"}, true, c));
    CHECK(process_poll(c));
    auto start = std::chrono::steady_clock::now();
    process_stop(c);
    CHECK(std::chrono::steady_clock::now() - start < std::chrono::seconds(3));
    CHECK(c.exited);
    CHECK(c.status == 128 + 15);
}
