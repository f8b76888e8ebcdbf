/*
 * Holds the arithmetic around a frame and the reading of the command line, apart from any window.
 * The vsync setting does two jobs here: 0 and 1 go to the buffer swap, while a larger value is a
 * frame rate kept by sleeping.
 */
#include "core/main_loop.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

void args_usage(const char* program, std::string out[ARGS_USAGE_LINES]) {
    std::string name = program && *program ? program : "client";
    const char* address = " -qbl://<ip>:<port>  ";
    out[0] = "Usage: " + name + std::string(strlen(address), ' ') + "[server browser]";
    out[1] = "       " + name + address + "[custom address]";
    // The address text is 21 characters and " --demo FILE" is 12, so 9 spaces bring the bracketed
    // notes into one column.
    out[2] = "       " + name + " --demo FILE" + std::string(strlen(address) - 12, ' ') + "[play a recorded game]";
}

std::string args_files_line(const char* directory) {
    return std::string("Files: config.ini and the art folders are read from, and logs/, cache/, screenshots/, "
                       "vxl/ and demos/ written in, the working directory (") +
           (directory ? directory : "?") + ")";
}

int frame_fps = 0;

int frame_fps_from(double dt, int previous) {
    // Written as a negation so that NaN is turned away along with zero and negative lengths.
    if(!(dt > 0))
        return previous;
    double fps = 1.0 / dt;
    // Converting a double beyond the int range is undefined, so tiny frame lengths are capped
    // first.
    if(fps > 2147483647.0)
        return 2147483647;
    return (int)fps;
}

int frame_swap_interval(int vsync) {
    return vsync > 1 ? 0 : (vsync < 0 ? 0 : vsync);
}

double frame_limiter_delay(int vsync, double elapsed) {
    if(vsync <= 1)
        return 0;
    // At vsync 60 a frame lasts about 16.7 ms, so 10 ms of work leaves about 6.7 ms to sleep.
    double frame = 1.0 / vsync;
    return elapsed < frame ? frame - elapsed : 0;
}

void frame_sleep(double seconds) {
    if(!(seconds > 0))
        return;
    struct timespec ts;
    ts.tv_sec = (time_t)seconds;
    ts.tv_nsec = (long)((seconds - (double)ts.tv_sec) * 1e9);
    // When a signal interrupts it, nanosleep stores the time left in ts, and the loop sleeps just
    // that remainder.
    while(nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

ArgsAction args_classify(int argc, const char* const* argv, std::string* address) {
    if(argc < 2 || !argv[1])
        return ARGS_BROWSER;
    const char* arg = argv[1];
    if(strcmp(arg, "--help") == 0)
        return ARGS_HELP;
    if(strcmp(arg, "--demo") == 0) {
        if(argc < 3 || !argv[2] || !*argv[2])
            return ARGS_INVALID;
        if(address)
            *address = argv[2];
        return ARGS_DEMO;
    }
    // Anything else is meant as an address; without the scheme there is nothing to connect to.
    if(strncmp(arg, "-qbl://", 7) != 0)
        return ARGS_INVALID;
    if(address)
        *address = arg + 1;
    return ARGS_CONNECT;
}
