#pragma once
// Frame timing of the main loop, kept free of the window so it can be tested on its own.
#include <cmath>
#include <string>

// 1/60 s, the double nearest to 0.01666...
constexpr double FIXED_STEP = 1.0 / 60.0;

struct FrameTiming {
    double last_frame_time = 0;
    double fixed_accumulator = 0;
    double variable_accumulator = 0;
};

struct FrameSteps {
    int fixed = 0;
    int variable = 0;
};

// The most steps of each kind one frame runs (one second of game time). After a longer
// stall what is owed beyond it is dropped: catching up on all of it would make the next frame as
// long again, and every frame after it longer.
constexpr int FRAME_STEPS_MAX = 60;

// Runs the simulation part of one frame of length dt: fixed(FIXED_STEP) as many times as the
// fixed accumulator owes, then variable(step) with step = min(dt, FIXED_STEP), each at most
// FRAME_STEPS_MAX times; an accumulator that still owes a whole step then keeps only the part of
// a step it holds. With render_world clear nothing runs and both accumulators keep their values.
// A dt of zero (or less) runs no variable step at all, since a zero step would never drain the
// accumulator.
template <class Fixed, class Variable>
FrameSteps frame_simulate(FrameTiming& t, double dt, bool render_world, Fixed&& fixed, Variable&& variable) {
    FrameSteps steps;
    if(!render_world)
        return steps;
    if(dt < 0)
        dt = 0;
    t.fixed_accumulator += dt;
    t.variable_accumulator += dt;
    while(t.fixed_accumulator >= FIXED_STEP && steps.fixed < FRAME_STEPS_MAX) {
        t.fixed_accumulator -= FIXED_STEP;
        fixed();
        steps.fixed++;
    }
    if(t.fixed_accumulator >= FIXED_STEP)
        t.fixed_accumulator = std::fmod(t.fixed_accumulator, FIXED_STEP);
    double step = dt < FIXED_STEP ? dt : FIXED_STEP;
    if(step <= 0)
        return steps;
    while(t.variable_accumulator >= step && steps.variable < FRAME_STEPS_MAX) {
        t.variable_accumulator -= step;
        variable(step);
        steps.variable++;
    }
    if(t.variable_accumulator >= step)
        t.variable_accumulator = std::fmod(t.variable_accumulator, step);
    return steps;
}

// 1/dt truncated; a frame of no measurable length keeps the previous figure.
int frame_fps_from(double dt, int previous);
// The frame rate the loop last measured (the HUD's frame-rate line shows it).
extern int frame_fps;

// The buffer-swap interval for a vsync setting: 0 or 1 as given, 0 when the frame limiter caps the rate.
int frame_swap_interval(int vsync);

// Seconds the limiter sleeps after a frame whose work took `elapsed` seconds (0 when none).
double frame_limiter_delay(int vsync, double elapsed);
// Sleeps for that many seconds (whole seconds plus truncated nanoseconds).
void frame_sleep(double seconds);

enum ArgsAction { ARGS_BROWSER, ARGS_HELP, ARGS_CONNECT, ARGS_DEMO, ARGS_INVALID };

// Classifies the command line; only the first argument counts, besides "--portable" anywhere
// (then `portable` is set). For ARGS_CONNECT `address` receives the address with the scheme
// ("qbl://<ip>:<port>", from "-qbl://..." or a link's "qbl://..."); for ARGS_DEMO ("--demo FILE")
// the file.
ArgsAction args_classify(int argc, const char* const* argv, std::string* address, bool* portable = nullptr);

constexpr int ARGS_USAGE_LINES = 5;
// The usage lines, naming the program as it was called ("client" when argv[0] is missing), the
// later ones aligned under the first.
void args_usage(const char* program, std::string out[ARGS_USAGE_LINES]);
