#include "core/clock.h"

#include <atomic>
#include <chrono>

namespace {

double steady_seconds() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
