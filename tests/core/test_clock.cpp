// The one clock: its monotonic default and the source tests and the client put in its place.
#include "core/clock.h"

#include <doctest/doctest.h>

#include <chrono>
#include <thread>

TEST_CASE("the clock reads its source, and a null source brings the monotonic clock back") {
    ClockSource before = clock_set_source(nullptr);
    double a = clock_now();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    double b = clock_now();
    CHECK(a >= 0);
    CHECK(b - a >= 0.002);
    CHECK(b - a < 10);

    const ClockSource fixed = [] { return 1234.5; };
    CHECK((clock_set_source(fixed) != fixed));
    CHECK(clock_now() == 1234.5);
    // Another thread sees the same source.
    double seen = 0;
    std::thread([&] { seen = clock_now(); }).join();
    CHECK(seen == 1234.5);
    CHECK((clock_set_source(nullptr) == fixed));
    CHECK(clock_now() >= b);
    clock_set_source(before);
}
