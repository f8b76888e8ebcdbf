#pragma once
// The server browser's practice match: a local practice server with bots (the practice server
// program beside the client's own), started on a free loopback port and joined once it listens;
// stopped when the player leaves it or the client ends.
#include "core/process.h"

#include <cstdint>
#include <string>
#include <vector>

enum PracticeMatchState : uint8_t {
    PRACTICE_MATCH_IDLE,
    PRACTICE_MATCH_STARTING, // started, not listening yet
    PRACTICE_MATCH_READY,    // listening at `address`
    PRACTICE_MATCH_FAILED,   // did not start or ended early: `error` says why
};

struct PracticeMatch {
    PracticeMatchState state = PRACTICE_MATCH_IDLE;
    ChildProcess server;
    double started_at = 0;
    std::string address; // qbl://127.0.0.1:PORT once listening
    std::string error;
};
// The client's one practice match (process lifetime).
extern PracticeMatch practice_match;

// A server that has not said where it listens by then is given up.
constexpr double PRACTICE_MATCH_START_SECONDS = 20;
// Maps in this folder (beside config.ini) are the rounds' rotation; without any, generated ones.
constexpr const char* PRACTICE_MATCH_MAPS_DIR = "practice";
// The server's record of the match (what each player did), beside the client's log.
constexpr const char* PRACTICE_MATCH_RECORD = "logs/practice-match-record.txt";

// The practice server's command line for a match of `team_size` a side at `level` (0 easy ..
// 2 hard); values out of range are held to it.
std::vector<std::string> practice_match_arguments(const std::string& server, int team_size, int level);
// The port of the server's first line, "listening on 127.0.0.1:PORT"; 0 for any other line.
uint16_t practice_match_port_of(const std::string& line);

// Stops a match still running and starts a new one; false (state FAILED) when it cannot start.
bool practice_match_start(int team_size, int level, double now);
// Reads the server's output: READY once it listens, FAILED when it ended or took too long.
PracticeMatchState practice_match_poll(double now);
// Stops the server (if any) and goes back to IDLE.
void practice_match_stop();
