/*
 * Runs one local practice server as a child process and tracks it in the shared practice_match.
 * Starting clears the previous match, launches the program and enters STARTING; polling then reads
 * the server's output until a line gives the port, which fills the address and moves to READY. An
 * ended process or a late start leads to FAILED. Polling has to be repeated with the same clock
 * that was given at the start, since the time limit compares the two.
 */
#include "online/practice_match.h"

#include "core/config.h"
#include "core/log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

PracticeMatch practice_match;

namespace {

constexpr const char* SERVER_PROGRAM = "glintmoor-practice-server";
constexpr const char* LISTENING = "listening on 127.0.0.1:";

void fail(const std::string& why) {
    log_warn("Practice match: %s", why.c_str());
    practice_match.error = why;
    practice_match.state = PRACTICE_MATCH_FAILED;
    process_stop(practice_match.server, 0.5);
}

} // namespace

std::vector<std::string> practice_match_arguments(const std::string& server, int team_size, int level) {
    // The clamp also keeps the index into CONFIG_PRACTICE_LEVEL_NAMES below within the table.
    team_size = std::clamp(team_size, 1, CONFIG_PRACTICE_TEAM_MAX);
    level = std::clamp(level, 0, CONFIG_PRACTICE_LEVELS - 1);
    // A free port, the record of the game in the client's logs, no stand-in services (a server the run command started may serve them), the
    // player's team of `team_size` counting the player.
    return {server,      "--port", "0", "--services-port", "0", "--match", std::to_string(team_size),
            "--level",   CONFIG_PRACTICE_LEVEL_NAMES[level],  "--maps", PRACTICE_MATCH_MAPS_DIR,
            "--name",    "Practice match", "--record", PRACTICE_MATCH_RECORD};
}

uint16_t practice_match_port_of(const std::string& line) {
    size_t n = strlen(LISTENING);
    if(line.compare(0, n, LISTENING) != 0 || line.size() == n || line.size() > n + 5)
        return 0;
    long port = 0;
    for(size_t i = n; i < line.size(); i++) {
        if(line[i] < '0' || line[i] > '9')
            return 0;
        port = port * 10 + (line[i] - '0');
    }
    return port > 0 && port <= 65535 ? (uint16_t)port : 0;
}

bool practice_match_start(int team_size, int level, double now) {
    practice_match_stop();
    std::vector<std::string> args = practice_match_arguments(process_sibling_path(SERVER_PROGRAM), team_size, level);
    if(!process_start(args, true, practice_match.server)) {
        practice_match.error = "the practice server could not be started";
        practice_match.state = PRACTICE_MATCH_FAILED;
        return false;
    }
    log_info("Practice match: started %s, %d a side, %s", args[0].c_str(), std::clamp(team_size, 1, CONFIG_PRACTICE_TEAM_MAX),
             CONFIG_PRACTICE_LEVEL_NAMES[std::clamp(level, 0, CONFIG_PRACTICE_LEVELS - 1)]);
    practice_match.state = PRACTICE_MATCH_STARTING;
    practice_match.started_at = now;
    return true;
}

PracticeMatchState practice_match_poll(double now) {
    PracticeMatch& m = practice_match;
    if(m.state != PRACTICE_MATCH_STARTING && m.state != PRACTICE_MATCH_READY)
        return m.state;
    // Sampled before the output is read. A server that printed its port and then ended still
    // finishes as FAILED, because this result is tested after the loop.
    bool running = process_poll(m.server);
    std::string line;
    while(m.state == PRACTICE_MATCH_STARTING && process_take_line(m.server, line)) {
        if(uint16_t port = practice_match_port_of(line)) {
            m.address = "qbl://127.0.0.1:" + std::to_string(port);
            m.state = PRACTICE_MATCH_READY;
            log_info("Practice match: listening at %s", m.address.c_str());
        }
    }
    if(!running)
        fail("the practice server ended (status " + std::to_string(m.server.status) + ")");
    else if(m.state == PRACTICE_MATCH_STARTING && now - m.started_at > PRACTICE_MATCH_START_SECONDS)
        fail("the practice server did not start listening");
    return m.state;
}

void practice_match_stop() {
    if(practice_match.server.pid >= 0)
        log_info("Practice match: stopping the server");
    // Must precede the reset, which overwrites the process handle.
    process_stop(practice_match.server);
    practice_match = PracticeMatch{};
}
