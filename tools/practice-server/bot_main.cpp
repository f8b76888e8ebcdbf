// glintmoor-practice-bot: a scripted player for a game server on 127.0.0.1.
#include "practice_bot.h"

#include "core/file.h"
#include "core/log.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Plays a script of steps against a local server and reports the outcome as the exit status: 0 for
// success, 1 for an unreadable script, no server or a lost connection, 2 for bad arguments. The
// script is loaded and parsed before connecting, so a faulty one never reaches the server. This
// flag links the signal handler to the running script, which receives its address, and to the
// repeat loop.
std::atomic<bool> stop{false};

void on_signal(int) {
    stop = true;
}

int usage(FILE* out, int status) {
    fprintf(out,
            "usage: glintmoor-practice-bot [--port N] [--protocol 3|4] [--script FILE] [--loop]\n"
            "  connects to 127.0.0.1:N (default 32887) and plays the script (a built-in one by default);\n"
            "  --loop repeats the script after the join until interrupted.\n");
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // Both stay long until their checks have passed: 70000 narrowed to uint16_t straight away
    // would become 4464 and look like a valid port.
    long port = 32887, version = 3;
    const char* script_path = nullptr;
    bool loop = false;
    for(int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        char* end = nullptr;
        if(arg == "--help" || arg == "-h") {
            return usage(stdout, 0);
        } else if(arg == "--loop") {
            loop = true;
        } else if(arg == "--port" && i + 1 < argc) {
            port = strtol(argv[++i], &end, 10);
            // Trailing text, as in 80x, leaves *end non-zero, and an empty value parses as 0 and
            // fails the range test.
            if(*end || port < 1 || port > 65535)
                return usage(stderr, 2);
        } else if(arg == "--protocol" && i + 1 < argc) {
            version = strtol(argv[++i], &end, 10);
            if(*end || (version != 3 && version != 4))
                return usage(stderr, 2);
        } else if(arg == "--script" && i + 1 < argc) {
            script_path = argv[++i];
        } else {
            return usage(stderr, 2);
        }
    }

    std::string text = BOT_DEFAULT_SCRIPT;
    if(script_path) {
        auto file = file_try_load(script_path);
        if(!file) {
            fprintf(stderr, "glintmoor-practice-bot: cannot read '%s'\n", script_path);
            return 1;
        }
        // Kept in the outer string because file goes out of scope before the text is parsed.
        text = file->text();
    }
    std::vector<BotStep> steps;
    std::string error;
    if(!bot_parse_script(text.c_str(), steps, error)) {
        fprintf(stderr, "glintmoor-practice-bot: %s: %s\n", script_path ? script_path : "built-in script",
                error.c_str());
        return 1;
    }

    // From here on a signal only sets the flag instead of ending the process, which leaves room
    // for the disconnect below.
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    PracticeBot bot;
    bot.keep_received = false;
    if(!bot_connect(bot, (uint16_t)port, (uint32_t)version)) {
        fprintf(stderr, "glintmoor-practice-bot: no server on 127.0.0.1:%ld\n", port);
        return 1;
    }
    bool ok = bot_run_script(bot, steps, &stop);
    // Repeats skip the join: the bot is in the game already.
    std::vector<BotStep> again;
    for(const BotStep& s : steps)
        if(s.kind != BOT_JOIN)
            again.push_back(s);
    while(ok && loop && !stop && bot.connected)
        ok = bot_run_script(bot, again, &stop);
    if(bot.connected)
        bot_disconnect(bot);
    if(!ok)
        log_error("the bot lost its connection (reason %u)", bot.disconnect_reason);
    return ok ? 0 : 1;
}
