/*
 * Tests the arithmetic and the text handling around the main loop with plain numbers, without a
 * window or a real clock. simulate feeds a list of frame times to frame_simulate and notes the
 * steps it runs in a Run. Time that does not fill a step stays in the accumulators of the
 * FrameTiming, so calls that share one continue where the last stopped. The other cases cover the
 * frame rate figure, the frame limiter and the command line, which depend on their arguments
 * alone.
 */
#include "core/main_loop.h"

#include <doctest/doctest.h>

#include <vector>

namespace {

// Fixed steps are only counted, while the variable ones are kept with their lengths, because those
// can differ.
struct Run {
    int fixed = 0;
    std::vector<double> variable;
};

// t is taken by reference so that the leftover time carries over to the next frame and to the
// caller's next call.
Run simulate(FrameTiming& t, const std::vector<double>& frames, bool render_world = true) {
    Run run;
    for(double dt : frames)
        frame_simulate(t, dt, render_world, [&] { run.fixed++; }, [&](double step) { run.variable.push_back(step); });
    return run;
}

} // namespace

TEST_CASE("a 0.06 s frame runs three fixed and three variable steps and keeps 0.01 s in each accumulator") {
    FrameTiming t;
    // A step is 1/60 s: three of them use 0.05 s of the 0.06 and leave 0.01.
    Run run = simulate(t, {0.06});
    CHECK(run.fixed == 3);
    REQUIRE(run.variable.size() == 3);
    // Full steps get the constant itself, so they are compared exactly. The accumulators are the
    // result of subtractions and need the tolerance.
    for(double s : run.variable)
        CHECK(s == FIXED_STEP);
    CHECK(t.fixed_accumulator == doctest::Approx(0.01));
    CHECK(t.variable_accumulator == doctest::Approx(0.01));
}

TEST_CASE("at 120 fps every frame runs one variable step and every second frame one fixed step") {
    FrameTiming t;
    // A frame lasts half a fixed step, so eight of them add up to four steps. Which frame of a
    // pair runs the step is left open, as rounding may decide it.
    int fixed_per_frame[8];
    for(int i = 0; i < 8; i++) {
        Run run = simulate(t, {1.0 / 120.0});
        fixed_per_frame[i] = run.fixed;
        CHECK(run.variable.size() == 1);
        CHECK(run.variable[0] == doctest::Approx(1.0 / 120.0));
    }
    int total = 0;
    for(int i = 0; i < 8; i++) {
        CHECK(fixed_per_frame[i] <= 1);
        total += fixed_per_frame[i];
    }
    CHECK(total == 4);
}

TEST_CASE("menus run no simulation and leave the accumulators alone") {
    FrameTiming t;
    t.fixed_accumulator = 0.005;
    t.variable_accumulator = 0.007;
    // With the world drawn, these 0.75 s would run dozens of steps. Here the time is not even
    // stored, or the first frame after a menu would have to catch up on it.
    Run run = simulate(t, {0.5, 0.25}, false);
    CHECK(run.fixed == 0);
    CHECK(run.variable.empty());
    CHECK(t.fixed_accumulator == 0.005);
    CHECK(t.variable_accumulator == 0.007);
}

TEST_CASE("a zero or negative dt finishes without a step and the fps figure stays finite") {
    FrameTiming t;
    t.variable_accumulator = 0.004;
    Run run = simulate(t, {0.0, -1.0});
    CHECK(run.fixed == 0);
    CHECK(run.variable.empty());
    // Without a positive frame time there is nothing to divide by, so the second argument, the
    // previous figure, is returned. For 1e-300 the quotient does not fit an int and is held at the
    // largest one.
    CHECK(frame_fps_from(0.0, 57) == 57);
    CHECK(frame_fps_from(-0.1, 57) == 57);
    CHECK(frame_fps_from(1e-300, 0) == 2147483647);
    CHECK(frame_fps_from(1.0 / 144.0, 0) == 144);
}

TEST_CASE("a long frame is simulated in slices no longer than the fixed step") {
    FrameTiming t;
    Run run = simulate(t, {1.0});
    // Rounding may leave the 60th step for the next frame, but no time is lost.
    CHECK(run.fixed >= 59);
    // Steps run plus time left over must give back the whole second.
    CHECK(run.fixed * FIXED_STEP + t.fixed_accumulator == doctest::Approx(1.0));
    CHECK(run.variable.size() >= 59);
    for(double s : run.variable)
        CHECK(s <= FIXED_STEP);
}

TEST_CASE("vsync maps to a swap interval and a frame cap") {
    // 0 and negative values mean neither waiting nor a cap, and 1 leaves the waiting to the swap.
    // Larger values are a frame rate for the limiter: 2 allows 0.5 s per frame, so after 0.1 s
    // there are 0.4 left to wait. At 60 a frame of 0.05 s is already too long, and the delay is 0,
    // not negative.
    struct Case {
        int vsync, interval;
        double elapsed, delay;
    } cases[] = {
        {0, 0, 0.001, 0}, {1, 1, 0.001, 0}, {144, 0, 0.002, 1.0 / 144 - 0.002},
        {60, 0, 0.05, 0}, {-5, 0, 0.0, 0},  {2, 0, 0.1, 0.4},
    };
    for(const Case& c : cases) {
        CAPTURE(c.vsync);
        CHECK(frame_swap_interval(c.vsync) == c.interval);
        CHECK(frame_limiter_delay(c.vsync, c.elapsed) == doctest::Approx(c.delay));
    }
}

TEST_CASE("the command line: only the first argument counts, --portable anywhere") {
    struct Case {
        std::vector<const char*> argv;
        ArgsAction action;
        // For ARGS_DEMO this is the name of the recording. The word after --demo is taken as it
        // stands, so "--demo --portable" names a file and does not switch the mode.
        const char* address;
        bool portable;
    } cases[] = {
        {{"glintmoor"}, ARGS_BROWSER, "", false},
        {{"glintmoor", "--help"}, ARGS_HELP, "", false},
        {{"glintmoor", "--help", "-qbl://1.2.3.4:5"}, ARGS_HELP, "", false},
        {{"glintmoor", "-qbl://127.0.0.1:32887"}, ARGS_CONNECT, "qbl://127.0.0.1:32887", false},
        {{"glintmoor", "-qbl://127.0.0.1:1", "--help"}, ARGS_CONNECT, "qbl://127.0.0.1:1", false},
        // What a link hands over, with or without the slash a web browser may add.
        {{"glintmoor", "qbl://127.0.0.1:32887"}, ARGS_CONNECT, "qbl://127.0.0.1:32887", false},
        {{"glintmoor", "qbl://127.0.0.1:32887/"}, ARGS_CONNECT, "qbl://127.0.0.1:32887", false},
        {{"glintmoor", "qbl://"}, ARGS_CONNECT, "qbl://", false},
        {{"glintmoor", "--portable"}, ARGS_BROWSER, "", true},
        {{"glintmoor", "--portable", "-qbl://127.0.0.1:2"}, ARGS_CONNECT, "qbl://127.0.0.1:2", true},
        {{"glintmoor", "qbl://127.0.0.1:2", "--portable"}, ARGS_CONNECT, "qbl://127.0.0.1:2", true},
        {{"glintmoor", "--portable", "--demo", "a.gmdemo"}, ARGS_DEMO, "a.gmdemo", true},
        {{"glintmoor", "--demo", "--portable"}, ARGS_DEMO, "--portable", false},
        {{"glintmoor", ""}, ARGS_INVALID, "", false},
        {{"glintmoor", "-"}, ARGS_INVALID, "", false},
        {{"glintmoor", "--qbl://127.0.0.1:2"}, ARGS_INVALID, "", false},
        {{"glintmoor", "127.0.0.1:32887"}, ARGS_INVALID, "", false},
        {{"glintmoor", "--demo", "demos/a.gmdemo"}, ARGS_DEMO, "demos/a.gmdemo", false},
        {{"glintmoor", "--demo"}, ARGS_INVALID, "", false},
        {{"glintmoor", "--demo", ""}, ARGS_INVALID, "", false},
    };
    for(const Case& c : cases) {
        std::string address;
        // Starts as the opposite of the expected value, so the check fails if args_classify does
        // not write it.
        bool portable = !c.portable;
        CAPTURE(c.argv.size());
        CAPTURE(c.argv.back());
        CHECK(args_classify((int)c.argv.size(), c.argv.data(), &address, &portable) == c.action);
        CHECK(address == c.address);
        CHECK(portable == c.portable);
    }
}

TEST_CASE("the usage lines name the program as it was called") {
    std::string usage[ARGS_USAGE_LINES];
    args_usage("client", usage);
    CHECK(usage[0] == "Usage: client                     [server browser]");
    CHECK(usage[1] == "       client -qbl://<ip>:<port>  [custom address]");
    CHECK(usage[2] == "       client qbl://<ip>:<port>   [a qbl:// link]");
    CHECK(usage[3] == "       client --demo FILE         [play a recorded game]");
    CHECK(usage[4] == "       client --portable ...      [every file in the working directory]");
    // The name is used as given, directories included, and the blanks after it stay the same in
    // number.
    args_usage("build/bin/glintmoor", usage);
    CHECK(usage[0] == "Usage: build/bin/glintmoor                     [server browser]");
    CHECK(usage[1] == "       build/bin/glintmoor -qbl://<ip>:<port>  [custom address]");
    // Without a program name the text falls back to "client".
    args_usage(nullptr, usage);
    CHECK(usage[0] == "Usage: client                     [server browser]");
}

TEST_CASE("after a stall a frame catches up at most FRAME_STEPS_MAX steps and the next owes nothing of it") {
    // Even the shortest of these, 2 s, would be 120 steps of 1/60 s.
    for(double stall : {2.0, 30.0, 1e6}) {
        CAPTURE(stall);
        FrameTiming t;
        Run run = simulate(t, {stall});
        CHECK(run.fixed == FRAME_STEPS_MAX);
        CHECK(run.variable.size() == (size_t)FRAME_STEPS_MAX);
        // The time beyond the cap is dropped rather than kept, leaving less than one step.
        CHECK(t.fixed_accumulator < FIXED_STEP);
        CHECK(t.variable_accumulator < FIXED_STEP);
        // A normal frame afterwards runs what it owes, nothing of the stall.
        Run next = simulate(t, {FIXED_STEP});
        // Less than one step left over plus one new step makes fewer than two full ones, but a
        // variable step may be split at the boundary, so two are allowed.
        CHECK(next.fixed <= 2);
        CHECK(next.variable.size() <= 2);
    }
}
