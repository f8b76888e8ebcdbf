#pragma once
// The practice game server: a small server of the game protocol on 127.0.0.1, for playing and
// testing offline. It runs on a thread of its own; tests start it in-process, the tool's main
// starts it and waits for a signal.
//
// What it does: streams its map to every joining player (in chunks, zlib-compressed), sends the
// game state and the players already in, creates the joining player, relays movement, tools,
// colours, block actions, block lines, grenades and chat, applies block edits to its own map (so
// later players receive the changed map), decides hits, kills and respawns, runs capture the
// intel, sends world updates ten times a second, and answers the ping and discovery datagrams on
// its game port. Every received event is written to the record.
#include "world/vxl.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

constexpr uint16_t PRACTICE_DEFAULT_PORT = 32887;
constexpr int PRACTICE_MAX_PLAYERS = 32;
// Disconnect reasons the server gives.
constexpr uint32_t PRACTICE_REASON_WRONG_PROTOCOL = 3;
constexpr uint32_t PRACTICE_REASON_SERVER_FULL = 4;
constexpr uint32_t PRACTICE_REASON_SHUTDOWN = 5;

enum PracticeLevel { PRACTICE_LEVEL_EASY, PRACTICE_LEVEL_NORMAL, PRACTICE_LEVEL_HARD, PRACTICE_LEVEL_COUNT };
// "easy", "normal", "hard".
extern const char* const PRACTICE_LEVEL_NAMES[PRACTICE_LEVEL_COUNT];
constexpr double PRACTICE_SPEED_MAX = 20;
constexpr float PRACTICE_RESPAWN_SECONDS = 3, PRACTICE_MATCH_RESPAWN_SECONDS = 10;
// Bots a team can have: two full teams and a slot for a player of one's own.
constexpr int PRACTICE_MATCH_MAX = 15;

struct PracticeConfig {
    uint16_t port = PRACTICE_DEFAULT_PORT; // 0 picks a free port (practice_port tells which)
    std::string map_path;                  // a VXL file; empty: a generated map
    uint32_t seed = 1;                     // for the generated map
    std::string record_path;               // empty: the record is kept in memory only
    // Protocol versions accepted: 0 takes both 3 (the first the client tries) and 4 (map start
    // with CRC and name, answered by the client's cache report); 3 or 4 takes that one only, so
    // the client's fallback can be exercised.
    int protocol = 0;
    int max_players = PRACTICE_MAX_PLAYERS; // 1..PRACTICE_MAX_PLAYERS
    // Seconds from death to respawn; below 0: PRACTICE_RESPAWN_SECONDS, or in a match
    // PRACTICE_MATCH_RESPAWN_SECONDS (long enough that a taken intel can get away).
    float respawn_seconds = -1;
    int capture_limit = 10;
    std::string name = "Practice server";
    // Seconds over which a joining player's map is spread (0: all at once), so that a loading
    // screen can be watched.
    float map_seconds = 0;
    // A match: bots fill each team to this many players (0: no bots), at this level.
    int match = 0;
    int level = PRACTICE_LEVEL_NORMAL;
    int team_level[2] = {-1, -1}; // a team's own level instead (-1: `level`)
    // How many times faster than real time the game runs (1..PRACTICE_SPEED_MAX); above 1 no
    // client can join. 0 runs as fast as the machine allows (tests and benchmarks).
    double speed = 1;
    // A folder of VXL maps the rounds go through in name order; empty, or no map in it: generated
    // maps, the seed counting up each round.
    std::string maps_dir;
};

struct PracticeServer;
struct PracticeServerDeleter {
    void operator()(PracticeServer* server) const;
};
// Destroying the handle stops the server: every player is told "Server shutdown".
using PracticeServerHandle = std::unique_ptr<PracticeServer, PracticeServerDeleter>;

// Loads or generates the map, binds 127.0.0.1 and starts the server thread; null (logged) on
// failure.
[[nodiscard]] PracticeServerHandle practice_start(const PracticeConfig& config);
// The same with a map the caller made (config.map_path and seed are not used).
[[nodiscard]] PracticeServerHandle practice_start(const PracticeConfig& config, VoxelMap map);

uint16_t practice_port(const PracticeServer& server);
// Every record line so far.
std::vector<std::string> practice_record(const PracticeServer& server);
// Waits until a record line starts with `prefix`; false after `seconds`.
bool practice_wait_record(const PracticeServer& server, const std::string& prefix, double seconds = 5);
// The server's map as it is now, in VXL form.
std::vector<uint8_t> practice_map_vxl(const PracticeServer& server);
// Number of players that have joined the game.
int practice_player_count(const PracticeServer& server);
int practice_max_players(const PracticeServer& server);
const std::string& practice_map_name(const PracticeServer& server);

// What a match has done so far, for tests and benchmarks.
struct PracticeMatchStats {
    double simulated = 0;      // game seconds run
    double bot_cpu = 0;        // thread CPU seconds spent on the bots (thinking, paths, movement)
    long path_searches = 0;
    int bots = 0;              // bots playing now
    int rounds = 0;            // rounds finished
    int round_wins[2] = {0, 0};
    int captures[2] = {0, 0};  // over all rounds
    double longest_stuck = 0;  // the longest a bot wanted to go somewhere and did not move
    double first_capture = -1; // game time of the first capture
    double first_round = -1;   // game time the first round ended
};
PracticeMatchStats practice_match_stats(const PracticeServer& server);
