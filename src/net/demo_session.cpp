/*
 * Keeps the packets of the current map in memory, so that a recording begun late still starts at
 * the map start, and plays demo files back through network_dispatch. Received and sent packets
 * both end in record, which appends to session.records and to the writer if it is open;
 * demo_record_start first copies the stored records into the new file. For playback,
 * demo_play_open parses the file and picks a viewer slot, then demo_play_update and demo_play_seek
 * move the time and dispatch_until sends the records due. While a demo is active the recording
 * functions ignore packets, so a replay is not recorded again.
 */
#include "net/demo_session.h"

#include "core/config.h"
#include "core/file.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/version.h"
#include "game/camera.h"
#include "game/game_map.h"
#include "game/player.h"
#include "net/game_state.h"
#include "net/network.h"
#include "net/packets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

// When true, the next map start begins a recording even if none was running and the setting is
// off.
bool demo_record_armed = false;
DemoPlayback demo_playback;
const float DEMO_SPEEDS[DEMO_SPEED_COUNT] = {0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f};
void (*demo_play_reset)() = nullptr;

namespace {

struct Session {
    DemoHeader header;
    // Same encoding as in the file, origin byte included; demo_record_start relies on this to walk
    // them.
    std::vector<uint8_t> records; // the encoded records since the map start
    bool overflowed = false;      // more than DEMO_SESSION_MAX since the map start
    bool started = false;         // a map start was seen
    double start = 0;
};
Session session;
DemoWriter writer;

uint32_t session_ms(double now) {
    double ms = (now - session.start) * 1000.0;
    // Written as a negation so that NaN ends here too, along with zero and negative times.
    if(!(ms > 0))
        return 0;
    // 4000000000 is below the 32-bit limit of 4294967295, so the cast stays in range; the cap is
    // reached after about 46 days. A packet 1.5 s after the start gets 1500.
    return ms > 4.0e9 ? 4000000000u : (uint32_t)ms;
}

void message(const char* text, uint32_t color) {
    centred_message_set(text, color, 4.0f);
    log_info("%s", text);
}

} // namespace

void demo_record_connection(const char* address, int protocol_version) {
    // Comes first because it replaces the whole session, header included; the fields set below
    // would be lost the other way round.
    demo_record_disconnect();
    session.header.server_address = address ? address : "";
    session.header.protocol_version = (uint8_t)protocol_version;
}

const std::string& demo_record_path() {
    // Static because the function returns a reference, which must outlive the call.
    static const std::string none;
    return writer.is_open() ? writer.path() : none;
}

bool demo_recording() { return writer.is_open(); }

bool demo_record_start(std::string& error) {
    if(writer.is_open())
        return true;
    if(!session.started) {
        error = "no game to record yet";
        return false;
    }
    // The packets from the map start are gone by now, and a demo without them could not be played
    // from its beginning, so the recording is put off until the next map start.
    if(session.overflowed) {
        error = "this game is too long to record from its start; recording begins with the next map";
        demo_record_armed = true;
        return false;
    }
    file_mkdir(folders.demos.c_str());
    // The name comes from the time of the map start, not of this call. A second recording of the
    // same map therefore gets the same stamp, and the loop below adds "-2", then "-3" and so on.
    time_t t = (time_t)session.header.start_time;
    struct tm tm {};
    platform_localtime(t, &tm);
    char stamp[32];
    strftime(stamp, sizeof(stamp), "%Y-%m-%d_%H-%M-%S", &tm);
    std::string path = folders_path(folders.demos, (std::string(stamp) + ".gmdemo").c_str());
    for(int n = 2; platform_access(path.c_str(), PLATFORM_EXISTS) && n < 1000; n++)
        path = folders_path(folders.demos, (std::string(stamp) + "-" + std::to_string(n) + ".gmdemo").c_str());
    // Moved in from a temporary: GCC 12 warns falsely (-Wrestrict) on assigning the literal.
    session.header.client_version = std::string(GLINTMOOR_VERSION);
    if(!writer.open(path.c_str(), session.header)) {
        error = writer.error();
        return false;
    }
    // What came since the map start goes first, as it arrived.
    const std::vector<uint8_t>& r = session.records;
    // Each step reads the time from bytes 0 to 3, the length from 4 to 7 and the origin from 8. A
    // 5-byte packet moves `at` on by 9 + 5 = 14.
    for(size_t at = 0; at + DEMO_RECORD_HEADER_SIZE <= r.size();) {
        uint32_t time = (uint32_t)r[at] | (uint32_t)r[at + 1] << 8 | (uint32_t)r[at + 2] << 16 |
                        (uint32_t)r[at + 3] << 24;
        uint32_t length = (uint32_t)r[at + 4] | (uint32_t)r[at + 5] << 8 | (uint32_t)r[at + 6] << 16 |
                          (uint32_t)r[at + 7] << 24;
        writer.add(time, r.data() + at + DEMO_RECORD_HEADER_SIZE, length, (DemoOrigin)r[at + 8]);
        at += DEMO_RECORD_HEADER_SIZE + (size_t)length;
    }
    // Hands over the rest of the backlog now, even if it is less than a block.
    writer.flush();
    message(("Recording " + path).c_str(), GAME_COLOR_YELLOW);
    return true;
}

void demo_record_stop() {
    if(!writer.is_open())
        return;
    std::string path = writer.path();
    // Closed before failed() is asked, because the last block or the closing itself may still
    // fail. The error text stays readable afterwards.
    writer.close();
    char text[192];
    if(writer.failed())
        snprintf(text, sizeof(text), "Recording stopped: %s", writer.error().c_str());
    else
        snprintf(text, sizeof(text), "Saved demo %s", path.c_str());
    message(text, writer.failed() ? GAME_COLOR_RED : GAME_COLOR_YELLOW);
}

namespace {

// Does nothing before the first map start, since there is no time origin yet and a demo has to
// begin with the map.
void record(const uint8_t* packet, size_t length, double now, DemoOrigin origin) {
    if(!session.started)
        return;
    uint32_t ms = session_ms(now);
    if(!session.overflowed) {
        if(session.records.size() + length + DEMO_RECORD_HEADER_SIZE > DEMO_SESSION_MAX) {
            // Stays set until the next map start. Only the copy in memory is given up: a recording
            // already running goes on through writer.add below.
            session.overflowed = true;
            session.records.clear();
            session.records.shrink_to_fit();
        } else {
            demo_write_record(session.records, ms, packet, length, origin);
        }
    }
    writer.add(ms, packet, length, origin);
}

} // namespace

void demo_record_packet(const uint8_t* packet, size_t length, double now) {
    if(!packet || length == 0 || demo_playback.active)
        return;
    if(packet[0] == PACKET_MAP_START) {
        // A new map: a new demo.
        bool was_recording = writer.is_open();
        // Ends the old map's file. was_recording is read before this, as the writer is closed
        // afterwards and the wish to go on recording would be lost.
        demo_record_stop();
        session.records.clear();
        session.overflowed = false;
        session.started = true;
        // The new zero of time; it has to be set before record is called for this packet.
        session.start = now;
        session.header.start_time = (int64_t)time(nullptr);
        session.header.map_name.clear();
        PacketMapStart start;
        // The id byte is skipped for the reader. Without a CRC in the packet the name stays empty.
        if(read_PacketMapStart(packet + 1, length - 1, start) && start.has_crc)
            session.header.map_name = start.map_name;
        if(was_recording || demo_record_armed || settings.record_demos) {
            session.records.reserve(1 << 20);
            // Stored before the start, because demo_record_start fills the file from
            // session.records; the map start thus becomes the first record, at time 0.
            demo_write_record(session.records, 0, packet, length);
            std::string error;
            if(!demo_record_start(error))
                message(("Could not record: " + error).c_str(), GAME_COLOR_RED);
            // The packet is already in session.records; going on to record would store it twice.
            return;
        }
    }
    record(packet, length, now, DEMO_FROM_SERVER);
}

void demo_record_sent(int id, const uint8_t* payload, size_t length, double now) {
    // What the server passes on to the others and never back to the sender; the rest of what the
    // recording player does comes back from the server anyway (block edits, chat) or is not seen.
    switch(id) {
    case PACKET_INPUT_DATA:
    case PACKET_WEAPON_INPUT:
    case PACKET_GRENADE:
    case PACKET_SET_TOOL:
    case PACKET_SET_COLOR:
    case PACKET_WEAPON_RELOAD: break;
    default: return;
    }
    // Compares with the id byte included, as that is the length the record will carry.
    if(demo_playback.active || length + 1 > DEMO_RECORD_MAX)
        return;
    // The payload comes without its id, so the id is put back in front to give the form a received
    // packet has.
    std::vector<uint8_t> packet(length + 1);
    packet[0] = (uint8_t)id;
    // An empty payload may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if(length)
        memcpy(packet.data() + 1, payload, length);
    record(packet.data(), packet.size(), now, DEMO_FROM_RECORDER);
}

// The writing thread only sets a flag on failure; polling it here closes the file and shows the
// message on the calling thread.
void demo_record_update() {
    if(writer.is_open() && writer.failed())
        demo_record_stop();
}

void demo_record_disconnect() {
    demo_record_stop();
    session = Session{};
}

// ---- Playback ----

bool demo_play_open(const char* path, std::string& error, std::string& warning) {
    demo_play_close();
    std::optional<FileBuffer> bytes = file_try_load(path);
    if(!bytes) {
        error = std::string("Could not open ") + path;
        return false;
    }
    std::vector<uint8_t> data(bytes->data(), bytes->data() + bytes->size());
    DemoFile f = demo_parse(std::move(data));
    // Files that are cut short or damaged in a record pass this test, and their message becomes
    // the warning below.
    if(!f.playable()) {
        error = std::string(path) + ": " + f.message;
        return false;
    }
    if(f.records.empty()) {
        error = std::string(path) + ": the demo holds no packets";
        return false;
    }
    warning = f.status == DEMO_OK ? "" : std::string(path) + ": " + f.message;
    demo_playback = DemoPlayback{};
    // Player ids seen in the demo, so that the viewer can be given a slot no recorded player uses.
    bool used[256] = {};
    for(const DemoRecord& r : f.records) {
        const uint8_t* p = f.packet(r);
        if(r.length < 2)
            continue;
        if(p[0] == PACKET_STATE_DATA || p[0] == PACKET_CREATE_PLAYER || p[0] == PACKET_EXISTING_PLAYER)
            used[p[1]] = true;
        // The player id in the first state packet is the recorder's own, as the server told it to
        // the recording client; later ones do not change it.
        if(p[0] == PACKET_STATE_DATA && demo_playback.recorder_id < 0)
            demo_playback.recorder_id = p[1];
    }
    // The highest unused id, searched downwards: if 255 and 254 occur in the demo, the viewer gets
    // 253.
    int viewer = 255;
    while(viewer > 0 && used[viewer])
        viewer--;
    demo_playback.viewer_id = (uint8_t)viewer;
    demo_playback.file = std::move(f);
    demo_playback.active = true;
    // Called once the playback state is complete, so the game starts empty before the first record
    // is dispatched.
    if(demo_play_reset)
        demo_play_reset();
    log_info("playing demo %s: %zu packets, %.1f s, map \"%s\" from %s", path, demo_playback.file.records.size(),
             demo_play_duration(), demo_playback.file.header.map_name.c_str(),
             demo_playback.file.header.server_address.c_str());
    return true;
}

double demo_play_duration() { return demo_playback.file.duration_ms() / 1000.0; }

namespace {

void refill_recorder() {
    if(demo_playback.recorder_id < 0)
        return;
    Player& pl = game_map.players[demo_playback.recorder_id];
    pl.ammo = network_weapon_magazine(pl.weapon);
    pl.ammo_reserve = network_weapon_reserve(pl.weapon);
}

// A reload the server sent the recording player carries that player's own counts, which its HUD
// showed; the watched recorder gets them, without the sound the live client did not play either.
bool recorder_own_counts(const DemoRecord& r, const uint8_t* packet) {
    PacketWeaponReload reload;
    // The id is compared first, so the reader only sees reload packets. Returning true tells
    // dispatch_until that the packet is dealt with and must not be dispatched as well.
    if(packet[0] != PACKET_WEAPON_RELOAD || r.origin != DEMO_FROM_SERVER ||
       !read_PacketWeaponReload(packet + 1, r.length - 1, reload) || reload.player_id != demo_playback.recorder_id)
        return false;
    Player& pl = game_map.players[reload.player_id];
    pl.ammo = reload.ammo;
    pl.ammo_reserve = reload.reserve;
    return true;
}

// Dispatches the records up to `seconds`; with `budget` it stops once the budget is spent, and
// the records left are the next frame's.
size_t dispatch_until(double seconds, const NetworkDispatchBudget* budget) {
    DemoPlayback& p = demo_playback;
    size_t n = 0;
    // Half a millisecond of slack so that seeking to duration_ms() / 1000 reaches the last packet.
    double limit = seconds * 1000.0 + 0.5;
    // The budget counts only once a record has been dispatched, so each call with a record due
    // makes progress even when the budget is already spent.
    while(p.next < p.file.records.size() && p.file.records[p.next].time_ms <= limit &&
          !(n && budget && budget->spent())) {
        const DemoRecord& r = p.file.records[p.next++];
        const uint8_t* packet = p.file.packet(r);
        if(packet[0] == PACKET_STATE_DATA && r.length >= 2) {
            // Changed in a copy, because a backward seek reads the file's bytes again. With
            // recorder 3 and viewer 255, byte 1 goes from 3 to 255, so the game takes the free
            // slot as its own and the recorder appears as another player.
            std::vector<uint8_t> copy(packet, packet + r.length);
            copy[1] = p.viewer_id;
            network_dispatch(copy.data(), copy.size());
            // Spectators may follow players of both teams.
            game_map.players[p.viewer_id].team = TEAM_SPECTATOR;
        } else if(!recorder_own_counts(r, packet)) {
            // Dispatched before the steps below, so that the view and the ammunition are set on
            // top of what the packet changed.
            network_dispatch(packet, r.length);
            // Where the recording player spawned, the live game went to their eyes.
            if(packet[0] == PACKET_CREATE_PLAYER && r.length >= 2 && packet[1] == p.recorder_id)
                demo_play_view_recorder();
            if(packet[0] == PACKET_RESTOCK && r.origin == DEMO_FROM_SERVER)
                refill_recorder();
        }
        n++;
    }
    return n;
}

} // namespace

void demo_play_view_recorder() {
    const DemoPlayback& p = demo_playback;
    if(p.recorder_id < 0)
        return;
    // The free camera at a player's eyes looks where that player looks.
    camera.camera_mode = CAMERA_FREE;
    camera.follow_player = p.recorder_id;
    camera.follow_eyes = true;
}

void demo_play_update(double dt) {
    DemoPlayback& p = demo_playback;
    if(!p.active || p.paused || !(dt > 0))
        return;
    double end = demo_play_duration();
    // A frame of 0.016 s at speed 2.0 moves the demo on by 0.032 s.
    p.time += dt * DEMO_SPEEDS[p.speed];
    if(p.time >= end) {
        p.time = end;
        if(!p.finished)
            log_info("Demo finished after %.1f s", end);
        // Says that the clock has reached the end, not that all records are out: the call below
        // still runs in later frames and sends what the budget held back. It also keeps the log
        // line from repeating.
        p.finished = true;
    }
    const NetworkDispatchBudget budget = network_dispatch_budget();
    dispatch_until(p.time, &budget);
}


size_t demo_play_seek(double seconds) {
    DemoPlayback& p = demo_playback;
    if(!p.active)
        return 0;
    double end = demo_play_duration();
    if(!(seconds > 0))
        seconds = 0;
    if(seconds > end)
        seconds = end;
    // Packets cannot be undone, so going back resets the game and replays from the first record.
    // From 60 s, a seek to 50 dispatches everything from 0 to 50 again, while a seek to 70
    // dispatches only the records not yet sent.
    if(seconds < p.time) {
        if(demo_play_reset)
            demo_play_reset();
        p.next = 0;
        p.finished = false;
    }
    p.time = seconds;
    // Without a budget the whole stretch is dispatched within this call, so the game state matches
    // the new time on return.
    return dispatch_until(seconds, nullptr);
}

void demo_play_close() {
    // Releases the file's bytes and clears active, which lets the recording functions take packets
    // again.
    demo_playback = DemoPlayback{};
}
