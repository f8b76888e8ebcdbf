// glintmoor-practice-server: the practice game server on 127.0.0.1, until SIGINT or SIGTERM.
//
// The game server and, on their own loopback port, the stand-ins for the online services.
#include "practice.h"
#include "practice_services.h"

#include "core/log.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Written by the signal handler and polled by main. A volatile sig_atomic_t is the kind of object
// a handler may portably write, and volatile makes the wait loop read it afresh on each pass.
volatile std::sig_atomic_t stop_requested = 0;

// Only sets the flag, because logging, freeing or joining threads is not allowed inside a signal
// handler. The shutdown itself runs in main.
void on_signal(int) {
    stop_requested = 1;
}

// Returns the given status unchanged, so main can print the help and choose the exit code in one
// statement: 0 on stdout for a request for help, 2 on stderr for a command line error.
int usage(FILE* out, int status) {
    fprintf(out,
            "usage: glintmoor-practice-server [options]\n"
            "  --port N         game port on 127.0.0.1 (default %u; 0 picks a free one)\n"
            "  --map FILE       serve this 512x512x64 VXL map\n"
            "  --seed N         generate the map from this seed (default 1)\n"
            "  --record FILE    write one line per received event\n"
            "  --protocol V     accept only protocol version V (3 or 4; default both)\n"
            "  --players N      at most N players (1..%d, default %d)\n"
            "  --respawn S      seconds from death to respawn (default 3; in a match 10)\n"
            "  --capture-limit N  captures that win a round (default 10)\n"
            "  --name TEXT      server name shown to local-network discovery\n"
            "  --map-seconds S  spread each map transfer over S seconds (default 0: at once)\n"
            "  --match N        fill each team to N players with bots (0..%d; default 0: none)\n"
            "  --level L        the bots' level: easy, normal or hard (default normal)\n"
            "  --speed K        run the game K times faster than real time (1..%g; above 1 no\n"
            "                   client can join)\n"
            "  --maps DIR       rounds go through the VXL maps of DIR (default: generated maps)\n",
            PRACTICE_DEFAULT_PORT, PRACTICE_MAX_PLAYERS, PRACTICE_MAX_PLAYERS, PRACTICE_MATCH_MAX, PRACTICE_SPEED_MAX);
    fputs(practice_services_usage(), out);
    return status;
}

// Parses a whole decimal number within min..max, both included. On failure out keeps its old
// value.
bool parse_number(const char* text, long min, long max, long& out) {
    char* end = nullptr;
    // strtol reports overflow only through errno and never clears it, so a stale value would
    // reject a good number.
    errno = 0;
    long v = strtol(text, &end, 10);
    // end == text catches input without digits, such as an empty argument; *end catches trailing
    // characters, so "12x" fails at the x instead of passing as 12.
    if(errno || end == text || *end || v < min || v > max)
        return false;
    out = v;
    return true;
}

bool arg_is(const char* value, const char* name) {
    return strcmp(value, name) == 0;
}

} // namespace

// Reads the options in pairs of name and value, starts the game server and then the services that
// use it, and waits for a signal. Exit codes are 0 after a normal stop or help, 1 when the server
// does not start and 2 for a bad command line. When an option handled here is repeated, the last
// one wins.
int main(int argc, char** argv) {
    PracticeConfig config;
    PracticeServicesConfig services_config;
    for(int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if(arg == "--help" || arg == "-h")
            return usage(stdout, 0);
        // Help is tested before this because it takes no value; every other argument needs one,
        // even an unknown name.
        if(i + 1 >= argc) {
            fprintf(stderr, "glintmoor-practice-server: '%s' needs a value\n", argv[i]);
            return usage(stderr, 2);
        }
        const char* value = argv[++i];
        long n = 0;
        bool ok = true;
        // The services get the first look at each option. One they claim needs no more work here,
        // hence the empty branch, but they can still reject its value through ok.
        if(practice_services_option(arg, value, services_config, ok)) {
        } else if(arg == "--port") {
            ok = parse_number(value, 0, 65535, n);
            // The casts in this chain run even when parsing failed; n is then still 0, and the
            // check of ok below exits before config is used.
            config.port = (uint16_t)n;
        } else if(arg == "--map") {
            config.map_path = value;
        } else if(arg == "--seed") {
            ok = parse_number(value, 0, 0xFFFFFFFFL, n);
            config.seed = (uint32_t)n;
        } else if(arg == "--record") {
            config.record_path = value;
        } else if(arg == "--protocol") {
            ok = parse_number(value, 3, 4, n);
            config.protocol = (int)n;
        } else if(arg == "--players") {
            ok = parse_number(value, 1, PRACTICE_MAX_PLAYERS, n);
            config.max_players = (int)n;
        } else if(arg == "--respawn") {
            ok = parse_number(value, 0, 255, n);
            config.respawn_seconds = (float)n;
        } else if(arg == "--capture-limit") {
            ok = parse_number(value, 1, 255, n);
            config.capture_limit = (int)n;
        } else if(arg == "--map-seconds") {
            ok = parse_number(value, 0, 600, n);
            config.map_seconds = (float)n;
        } else if(arg == "--match") {
            ok = parse_number(value, 0, PRACTICE_MATCH_MAX, n);
            config.match = (int)n;
        } else if(arg == "--level") {
            // Starts as false so that a name matching no entry is reported as a bad value. What is
            // stored is the index in PRACTICE_LEVEL_NAMES, not the text.
            ok = false;
            for(int l = 0; l < PRACTICE_LEVEL_COUNT; l++)
                if(arg_is(value, PRACTICE_LEVEL_NAMES[l])) {
                    config.level = l;
                    ok = true;
                }
        } else if(arg == "--speed") {
            // Only whole factors are accepted: "1.5" stops at the point and is refused.
            ok = parse_number(value, 1, (long)PRACTICE_SPEED_MAX, n);
            config.speed = (double)n;
        } else if(arg == "--maps") {
            config.maps_dir = value;
        } else if(arg == "--name") {
            config.name = value;
        } else {
            fprintf(stderr, "glintmoor-practice-server: unknown option '%s'\n", arg.c_str());
            return usage(stderr, 2);
        }
        if(!ok) {
            fprintf(stderr, "glintmoor-practice-server: bad value '%s' for %s\n", value, arg.c_str());
            return 2;
        }
    }

    PracticeServerHandle server = practice_start(config);
    if(!server)
        return 1;
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    // The line a launcher or test reads to learn the port.
    printf("listening on 127.0.0.1:%u\n", practice_port(*server));
    // Stdout is usually block buffered when it is a pipe, so without the flush a waiting reader
    // would not see the port while the server runs.
    fflush(stdout);
    PracticeServicesHandle services = practice_services_start(services_config, *server, config.name);
    // The flag is checked about every 50 ms, which bounds how long a stop request normally waits.
    while(!stop_requested)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The services were started with a reference to the server, so they go first, while it still
    // exists.
    services.reset();
    server.reset();
    log_info("practice server stopped");
    return 0;
}
