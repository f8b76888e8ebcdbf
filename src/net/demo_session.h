#pragma once
// Recording the packets of a game into a demo file, and playing a demo file back through the
// packet handlers with nothing sent anywhere.
#include "net/demo.h"

#include <cstddef>
#include <cstdint>
#include <string>

// ---- Recording (main thread) ----

// Every packet since the last map start is also kept in memory (up to this many bytes), so a
// recording started in the middle of a game still begins with its map.
constexpr size_t DEMO_SESSION_MAX = 64u << 20;

// The connection that packets now come from (called on connect).
void demo_record_connection(const char* address, int protocol_version);
// Each received packet, id byte first, at `now` seconds of the frame clock.
void demo_record_packet(const uint8_t* packet, size_t length, double now);
// Each packet sent (id, then the payload): the recording player's own actions that the server
// passes on to the others are kept, so the replay shows that player as the others saw it.
void demo_record_sent(int id, const uint8_t* payload, size_t length, double now);
// Starts writing demos/<date>.gmdemo; false with a reason in `error`. While demo_record_armed or
// the record_demos setting is set, every map start begins a new file on its own.
[[nodiscard]] bool demo_record_start(std::string& error);
void demo_record_stop();
[[nodiscard]] bool demo_recording();
// Once per frame: a writer that failed ends the recording with a message to the player.
void demo_record_update();
// The connection ended (or the program exits): the file is closed, the session forgotten.
void demo_record_disconnect();
// Record every game from its map start.
extern bool demo_record_armed;
// The file being written, empty when none.
const std::string& demo_record_path();

// ---- Playback ----

constexpr int DEMO_SPEED_COUNT = 6;
extern const float DEMO_SPEEDS[DEMO_SPEED_COUNT]; // 1/4x .. 8x

struct DemoPlayback {
    DemoFile file;
    size_t next = 0;        // first record not dispatched yet
    double time = 0;        // seconds into the demo
    int speed = 2;          // index into DEMO_SPEEDS, 1x
    bool paused = false;
    bool active = false;
    bool finished = false;  // the last packet's time was reached
    // The viewer watches as a spectator: the recording player's id in the state data is replaced
    // by a slot nobody in the demo uses, so the recorder is drawn and moved like everyone else.
    int recorder_id = -1;
    uint8_t viewer_id = 255;
};
extern DemoPlayback demo_playback;

// Reads and checks a demo file; false with a message for the player when it cannot be played.
// A cut or damaged file plays up to its last whole packet (and `warning` says so).
[[nodiscard]] bool demo_play_open(const char* path, std::string& error, std::string& warning);
// Dispatches the packets whose time has come after `dt` seconds of frame time at the current speed.
void demo_play_update(double dt);
// Jumps to `seconds` (clamped to the demo): backwards by starting over from the first packet,
// forwards by dispatching quickly. Returns the number of packets dispatched.
size_t demo_play_seek(double seconds);
void demo_play_close();
// Puts the camera at the recording player's eyes, as when the recorder spawned in the live game.
void demo_play_view_recorder();
double demo_play_duration();
// Puts the client back to its state before any packet (set by the client; tests use their own).
extern void (*demo_play_reset)();
