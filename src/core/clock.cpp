#include "core/clock.h"

#include "core/platform.h"

#include <atomic>

namespace {

double steady_seconds() {
    static const double start = platform_seconds();
    return platform_seconds() - start;
}

// Read on every thread that logs; set by the main thread and by tests.
std::atomic<ClockSource> source{steady_seconds};

} // namespace

double clock_now() {
    return source.load(std::memory_order_acquire)();
}

ClockSource clock_set_source(ClockSource next) {
    return source.exchange(next ? next : steady_seconds, std::memory_order_acq_rel);
}
