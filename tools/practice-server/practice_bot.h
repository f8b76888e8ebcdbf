#pragma once
// A scripted second player: connects to a server on 127.0.0.1 over real ENet, as a client does
// (range coder, map download, the extension answers), joins a team and then walks, builds, digs
// and chats when told to, directly or by a script. The tests use it as the other player; the tool
// glintmoor-practice-bot runs a script against a practice server.
#include "net/packets.h"
#include "world/vxl.h"

#include <enet/enet.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// Another player as the bot hears of it (wire axes).
struct BotOther {
    bool present = false;
    bool alive = false;
    uint8_t team = 0;
    WireVec3 position;
    WireVec3 orientation = {1, 0, 0};
};

struct PracticeBot {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool connected = false;
    uint32_t disconnect_reason = 0; // data of the server's disconnect
    int player_id = -1;             // from the state data
    bool alive = false;             // its own create-player arrived, and no kill since
    WireVec3 position;              // where it is: its spawn, then its own moves
    WireColor color = {111, 111, 111};
    uint8_t team = 255;
    uint8_t tool = 2; // what the server believes it holds: the gun from each spawn on
    int hp = 100;
    uint32_t random = 1;
    BotOther others[PACKET_MAX_PLAYERS];
    std::vector<uint8_t> map_stream;
    VoxelMap map; // the map as received, kept up to date with the block edits it hears of
    bool has_map = false;
    // Every packet received, id byte first, unless keep_received is cleared (long runs).
    bool keep_received = true;
    std::vector<std::vector<uint8_t>> received;

    PracticeBot() = default;
    ~PracticeBot();
    PracticeBot(const PracticeBot&) = delete;
    PracticeBot& operator=(const PracticeBot&) = delete;
};

// Connects to 127.0.0.1:port asking for protocol `version`; false when no connection forms.
[[nodiscard]] bool bot_connect(PracticeBot& bot, uint16_t port, uint32_t version = 3, double seconds = 3);
// Handles what has arrived, without waiting; false once the connection is gone.
bool bot_update(PracticeBot& bot);
// Updates until `done` holds; false after `seconds` or when the connection is gone.
bool bot_wait(PracticeBot& bot, const std::function<bool(const PracticeBot&)>& done, double seconds = 5);
// Sends the join request once the game state is in and waits until the bot is spawned.
[[nodiscard]] bool bot_join(PracticeBot& bot, uint8_t team, uint8_t weapon, const char* name, double seconds = 5);
// A packet the client sends, with the bot's id.
template <class P>
void bot_send(PracticeBot& bot, const P& packet);
void bot_move(PracticeBot& bot, WireVec3 position);
void bot_set_color(PracticeBot& bot, WireColor color);
void bot_block_action(PracticeBot& bot, uint8_t action, WireBlock block);
void bot_block_line(PracticeBot& bot, WireBlock start, WireBlock end);
void bot_chat(PracticeBot& bot, const char* text, uint8_t type = 0);
// Sleeps in small steps while keeping the connection serviced; false once it is gone or `stop`.
bool bot_pause(PracticeBot& bot, double seconds, const std::atomic<bool>* stop = nullptr);
// Says goodbye and waits for the server's acknowledgement.
void bot_disconnect(PracticeBot& bot, double seconds = 1);

// Payloads (after the id byte) of the received packets with that id, oldest first.
std::vector<std::span<const uint8_t>> bot_payloads(const PracticeBot& bot, uint8_t id);
// The cell the bot's feet are in.
WireBlock bot_cell(const PracticeBot& bot);

// Scripts: one step per line, '#' starts a comment. Block offsets count from the cell the bot
// stands in, in wire axes (z grows downward, so -1 is one block up).
//   wait SECONDS                 join TEAM WEAPON NAME      color R G B
//   walk DX DY SECONDS           build DX DY DZ             dig DX DY DZ
//   line DX1 DY1 DZ1 DX2 DY2 DZ2 chat TEXT                  team_chat TEXT
//   fight SECONDS                present SECONDS            leave
// fight: walks towards the nearest enemy while it is far, wanders about once near, and now and
// then shoots at an enemy it can see.
// present: stands a few blocks ahead of the nearest enemy, in its line of sight, as a target,
// until the time is up or it is killed.
enum BotStepKind {
    BOT_WAIT, BOT_JOIN, BOT_COLOR, BOT_WALK, BOT_BUILD, BOT_DIG, BOT_LINE, BOT_CHAT, BOT_TEAM_CHAT, BOT_LEAVE,
    BOT_FIGHT, BOT_PRESENT,
};

struct BotStep {
    BotStepKind kind = BOT_WAIT;
    double seconds = 0;
    int args[6] = {};
    std::string text;
};

// False with the line number and reason in `error` when a line is not a step.
[[nodiscard]] bool bot_parse_script(const char* text, std::vector<BotStep>& steps, std::string& error);
// Runs the steps in order; false when the connection is lost or a join fails. `stop` (optional)
// ends the run early.
bool bot_run_script(PracticeBot& bot, const std::vector<BotStep>& steps, const std::atomic<bool>* stop = nullptr);

extern const char* const BOT_DEFAULT_SCRIPT;

// Holds `tool` as far as the server knows: sends the tool change when it differs.
void bot_hold(PracticeBot& bot, uint8_t tool);
// Whether the segment between two points (wire axes) crosses no solid block of the bot's map.
[[nodiscard]] bool bot_line_of_sight(const PracticeBot& bot, WireVec3 from, WireVec3 to);
// The nearest living enemy, seen or not, or -1.
[[nodiscard]] int bot_nearest_enemy(const PracticeBot& bot);
// The nearest living enemy the bot can see within `range`, or -1.
[[nodiscard]] int bot_visible_enemy(const PracticeBot& bot, float range = 64);
// Aims at player `target` and shoots once: orientation, trigger, a torso hit, trigger released.
void bot_shoot(PracticeBot& bot, int target);
// The steps of the same names; false when the connection is lost or `stop` is set.
bool bot_fight(PracticeBot& bot, double seconds, const std::atomic<bool>* stop = nullptr);
bool bot_present(PracticeBot& bot, double seconds, const std::atomic<bool>* stop = nullptr);
