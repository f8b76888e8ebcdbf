/*
 * Reads the command line into one action with its address or demo file, and does the arithmetic of
 * frame pacing. A single vsync number drives both pacing functions: 0 and 1 go to the swap
 * interval, while a larger value turns that off and becomes a frame rate cap, whose delay
 * frame_sleep() can wait out.
 */
#include "core/main_loop.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

void args_usage(const char* program, std::string out[ARGS_USAGE_LINES]) {
    std::string name = program && *program ? program : "client";
    const char* address = " -qbl://<ip>:<port>  ";
    // The pad is as wide as the 21-character address text; each later line cuts off its own
    // option's length (18, 12, 15), so the brackets align.
    std::string pad = std::string(strlen(address), ' ');
    out[0] = "Usage: " + name + pad + "[server browser]";
    out[1] = "       " + name + address + "[custom address]";
    out[2] = "       " + name + " qbl://<ip>:<port>" + pad.substr(18) + "[a qbl:// link]";
    out[3] = "       " + name + " --demo FILE" + pad.substr(12) + "[play a recorded game]";
    out[4] = "       " + name + " --portable ..." + pad.substr(15) + "[every file in the working directory]";
}

int frame_fps = 0;

int frame_fps_from(double dt, int previous) {
    // Written this way round so that NaN is turned away along with zero and negative times.
    if(!(dt > 0))
        return previous;
    double fps = 1.0 / dt;
    // Converting a double beyond int's range is undefined, hence the cap. A dt of 0.016 gives
    // 62.5, cut to 62.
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
    // With vsync 60 a frame lasts about 16.7 ms, so 10 ms elapsed leaves about 6.7 ms to wait.
    double frame = 1.0 / vsync;
    return elapsed < frame ? frame - elapsed : 0;
}

void frame_sleep(double seconds) {
    if(!(seconds > 0))
        return;
    struct timespec ts;
    ts.tv_sec = (time_t)seconds;
    ts.tv_nsec = (long)((seconds - (double)ts.tv_sec) * 1e9);
    // When a signal interrupts the sleep, nanosleep() stores the remaining time in `ts`, so the
    // loop waits only for the rest.
    while(nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

ArgsAction args_classify(int argc, const char* const* argv, std::string* address, bool* portable) {
    // --portable may stand anywhere (but as the file of --demo); the rest is read as before it.
    std::vector<const char*> args;
    bool is_portable = false;
    for(int i = 1; i < argc && argv[i]; i++) {
        // True only right after a leading --demo, so "--demo --portable" plays a file of that
        // name.
        bool demo_file = !args.empty() && strcmp(args.back(), "--demo") == 0 && args.size() == 1;
        if(!demo_file && strcmp(argv[i], "--portable") == 0)
            is_portable = true;
        else
            args.push_back(argv[i]);
    }
    if(portable)
        *portable = is_portable;
    if(args.empty())
        return ARGS_BROWSER;
    const char* arg = args[0];
    if(strcmp(arg, "--help") == 0)
        return ARGS_HELP;
    if(strcmp(arg, "--demo") == 0) {
        if(args.size() < 2 || !*args[1])
            return ARGS_INVALID;
        if(address)
            *address = args[1];
        return ARGS_DEMO;
    }
    // Anything else is meant as an address: "-qbl://HOST:PORT", or "qbl://HOST:PORT" as a link
    // hands it over (web browsers may add a slash after the port); without the scheme there is
    // nothing to connect to.
    if(arg[0] == '-')
        arg++;
    if(strncmp(arg, "qbl://", 6) != 0)
        return ARGS_INVALID;
    std::string a = arg;
    if(a.size() > 6 && a.back() == '/')
        a.pop_back();
    if(address)
        *address = a;
    return ARGS_CONNECT;
}
