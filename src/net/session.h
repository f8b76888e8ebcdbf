#pragma once
// What lives for one connection: login, traffic statistics, the disconnect reason, the upload's
// last-sent record, the map transfer, and the client's copy of the game (teams and objectives,
// capture bar, chat log, kill feed, centred message, fog colour). network_session_reset (every
// connection attempt and every disconnect) assigns a fresh record, so a field added here is reset
// with the rest. Touched by the main thread only.
#include "net/game_state.h"
#include "net/map_transfer.h"
#include "net/network.h"

struct NetworkSession {
    // Set once the server created the local player; the local player upload runs only then.
    bool logged_in = false;
    // Entry 0 is the second in progress, entry 1 the last complete one.
    NetworkStats stats[NETWORK_STATS_COUNT];
    // When entry 0 began.
    double stats_time = 0;
    // A reason the server gave in chat before dropping us; empty means "use the reason code".
    char custom_reason[NETWORK_CUSTOM_REASON_MAX + 4] = {};
    // What the last connection was sent says nothing about what the next one knows.
    NetworkUploadState upload;
    MapTransfer map_transfer;
    GameState gamestate;
    ProgressBar progressbar;
    ChatList chat_log;
    ChatList kill_feed;
    CentredMessage centred_message;
    // Fog and sky colour, 0 .. 1 per channel (red, green, blue).
    float fog_color[3] = {0.5f, 0.9098039f, 1.0f};

    bool operator==(const NetworkSession&) const = default;
};
extern NetworkSession network_session;
