// The state records by lifetime: a map start wipes the map record, a connection's start and end
// wipe the session record, the local player record and the map record; nothing more, nothing less.
#include "game/game.h"
#include "game/game_map.h"
#include "game/grenade.h"
#include "game/player.h"
#include "game/weapon.h"
#include "net/session.h"

#include <doctest/doctest.h>

#include <cstring>
#include <vector>

namespace {

// One row of a reset table. The name is for the failure message, and fill is a plain function
// pointer, so the lambdas in the tables cannot capture anything.
template <class Record>
struct Field {
    const char* name;
    void (*fill)(Record& record);
};

// Each field alone, then all of them at once: the filled record differs from a fresh one (so the
// comparison sees the field) and each reset brings it back to a fresh one.
template <class Record>
void check_reset(Record& record, const std::vector<Field<Record>>& fields, const std::vector<void (*)()>& resets) {
    for(void (*reset)() : resets) {
        for(const Field<Record>& f : fields) {
            CAPTURE(f.name);
            // This reset stands in every list the tests pass, so it can clear whatever the
            // previous field or reset left. The REQUIRE then stops the test if the starting point
            // is not fresh, since the later comparisons would mean nothing.
            network_session_reset();
            REQUIRE(record == Record{});
            f.fill(record);
            // Guards against an empty pass: if the record's comparison ignored this field, or the
            // fill wrote the default value, the check after the reset would succeed without
            // proving anything.
            CHECK_FALSE(record == Record{});
            reset();
            CHECK(record == Record{});
        }
        // No reset is needed first, because the loop above ended with one. Filling everything
        // together shows that clearing one field does not depend on the others being untouched.
        for(const Field<Record>& f : fields)
            f.fill(record);
        CHECK_FALSE(record == Record{});
        reset();
        CHECK(record == Record{});
    }
}

// Several fills ignore their argument and go through functions that work on the global map record.
// The table therefore only works when check_reset is given game_map itself, not a copy or a local
// record.
const std::vector<Field<GameMap>> MAP_FIELDS = {
    {"particles", [](GameMap&) { CHECK(particle_add(Particle{})); }},
    {"grenades",
     [](GameMap&) {
         CHECK(grenade_add(Grenade{1, 2, {3, 4, 5}, {6, 7, 8}}));
     }},
    {"tracers", [](GameMap& m) { m.tracers.add(Tracer{}); }},
    {"block_damage",
     [](GameMap&) {
         block_damage_add({1, 2, 3}, 40, 5);
     }},
    {"block_outline",
     [](GameMap& m) {
         m.block_outline.cells = {1, 2, 3};
         m.block_outline.blocks = 4;
     }},
    {"falling_groups", [](GameMap& m) { m.falling_groups.add(FallingGroup{}); }},
    {"line_drag",
     [](GameMap& m) {
         m.line_drag = {true, {1, 2, 3}};
     }},
    {"weapon",
     [](GameMap& m) {
         m.weapon = {1, 2, 3};
     }},
    {"spread_state", [](GameMap&) { weapon_spread_seed(7); }},
    {"aim_target",
     [](GameMap& m) {
         m.aim_target = {1, 2, 3};
     }},
    {"players (what a map start clears)",
     [](GameMap& m) {
         // The last slot is used so that a reset which stops short of the end of the array is
         // noticed. Name, team and position are left out on purpose of the row's title: a map
         // start keeps them, so with them set the record would not compare equal to a fresh one.
         Player& p = m.players[PLAYERS_MAX - 1];
         p.score = 4;
         p.tool = TOOL_SPADE;
         p.alive = p.connected = 1;
         p.velocity = {1, 2, 3};
         p.color[1] = 5;
         p.jump = p.airborne = p.wade = 1;
         p.input = PLAYER_INPUT_JUMP;
         p.weapon_input = PLAYER_WEAPON_PRIMARY;
     }},
};

// Each value has to differ from the one a fresh LocalPlayer holds, or the CHECK_FALSE in
// check_reset fails. The same goes for a row added for a new field.
const std::vector<Field<LocalPlayer>> LOCAL_PLAYER_FIELDS = {
    {"id", [](LocalPlayer& p) { p.id = 5; }},
    {"health", [](LocalPlayer& p) { p.health = 1; }},
    {"blocks", [](LocalPlayer& p) { p.blocks = 1; }},
    {"grenades", [](LocalPlayer& p) { p.grenades = 1; }},
    {"ammo", [](LocalPlayer& p) { p.ammo = 1; }},
    {"ammo_reserve", [](LocalPlayer& p) { p.ammo_reserve = 1; }},
    {"last_tool", [](LocalPlayer& p) { p.last_tool = TOOL_SPADE; }},
    {"hit_time", [](LocalPlayer& p) { p.hit_time = 1; }},
    {"hit_source", [](LocalPlayer& p) { p.hit_source[1] = 1; }},
    {"death_time", [](LocalPlayer& p) { p.death_time = 1; }},
    {"respawn_delay", [](LocalPlayer& p) { p.respawn_delay = 1; }},
    {"eye_shown", [](LocalPlayer& p) { p.eye_shown = 1; }},
    {"controls",
     [](LocalPlayer& p) {
         LocalControls& c = p.controls;
         c.forward = c.backward = c.left = c.right = c.jump = c.crouch = c.sneak = c.sprint = true;
         c.primary = c.secondary = c.chat_open = c.menu_open = true;
     }},
};

// As with the other tables, a fill must move the field away from its default. That is why the fog
// colour row writes 0 where the rest write something else: the default there is not 0.
const std::vector<Field<NetworkSession>> SESSION_FIELDS = {
    {"logged_in", [](NetworkSession& s) { s.logged_in = true; }},
    {"stats",
     [](NetworkSession& s) {
         // First and last entry, so clearing only part of the array would show.
         s.stats[0] = {1, 2, 3};
         s.stats[NETWORK_STATS_COUNT - 1] = {4, 5, 6};
     }},
    {"stats_time", [](NetworkSession& s) { s.stats_time = 1; }},
    {"custom_reason", [](NetworkSession&) { network_set_custom_reason("Server restart"); }},
    {"upload",
     [](NetworkSession& s) {
         s.upload = {1, 2, 3, {4, 5, 6}, 7, {8, 9, 10}, 11};
     }},
    {"map_transfer",
     [](NetworkSession& s) {
         MapTransfer& t = s.map_transfer;
         t.buffer = {1, 2, 3};
         t.active = t.overflowed = t.from_cache = t.loading = true;
         t.received = 1;
         t.expected = 2;
         t.map_name[0] = 'm';
     }},
    {"gamestate",
     [](NetworkSession& s) {
         GameState& g = s.gamestate;
         g.team_1_name[0] = g.team_2_name[0] = 'T';
         g.team_1_color[0] = g.team_2_color[2] = 9;
         g.gamemode = GAMEMODE_TC;
         g.ctf.team_1_score = 1;
         g.ctf.team_2_intel.position.x = 2;
         g.tc.territory_count = 1;
         g.tc.territories[0].team = 1;
     }},
    {"progressbar",
     [](NetworkSession& s) {
         s.progressbar = {1, 2, 0.5f, 0.25f, 3};
     }},
    {"chat_log", [](NetworkSession& s) { chat_add(s.chat_log, GAME_COLOR_WHITE, "hello"); }},
    {"kill_feed", [](NetworkSession& s) { chat_add(s.kill_feed, GAME_COLOR_RED, "A killed B"); }},
    {"centred_message", [](NetworkSession&) { centred_message_set("No response", GAME_COLOR_RED, 3); }},
    {"fog_color", [](NetworkSession& s) { s.fog_color[1] = 0; }},
};

} // namespace

TEST_CASE("lifetime records: each reset leaves its records as fresh ones, whatever field was set") {
    // The lists mirror the lifetimes. The map record falls to all three resets, the local player
    // to the two that concern a connection, and the session record to network_session_reset alone.
    check_reset(game_map, MAP_FIELDS, {game_map_reset, game_connection_reset, network_session_reset});
    check_reset(local_player, LOCAL_PLAYER_FIELDS, {game_connection_reset, network_session_reset});
    check_reset(network_session, SESSION_FIELDS, {network_session_reset});
}

TEST_CASE("lifetime records: a map start keeps what lives for the connection") {
    network_session_reset();
    for(const auto& f : LOCAL_PLAYER_FIELDS)
        f.fill(local_player);
    for(const auto& f : SESSION_FIELDS)
        f.fill(network_session);
    // Copied after the fills, so equality after the map reset means that not one compared field of
    // the local player moved.
    LocalPlayer player = local_player;
    game_map_reset();
    CHECK(local_player == player);
    // The session is held to less than the local player: it must not be fresh and the login must
    // stand, but it need not be unchanged as a whole.
    CHECK_FALSE(network_session == NetworkSession{});
    CHECK(network_session.logged_in);
    // The records are globals, so the filled values would otherwise reach the next test.
    network_session_reset();
}

TEST_CASE("lifetime records: no grenade, tracer or block damage outlives a new map or a new connection") {
    for(void (*reset)() : {game_map_reset, network_session_reset}) {
        CHECK(grenade_add(Grenade{2.5f, 1, {10, 20, 30}, {0, 0, 0}}));
        game_map.tracers.add(Tracer{});
        block_damage_add({10, 20, 30}, 50, 1);
        reset();
        {
            // The count is read under the container's lock, and the braces give the lock back
            // before the next round adds and resets again.
            auto lock = game_map.grenades.lock();
            CHECK(game_map.grenades.count() == 0);
        }
        {
            auto lock = game_map.tracers.lock();
            CHECK(game_map.tracers.count() == 0);
        }
        CHECK(game_map.block_damage.count() == 0);
    }
}

TEST_CASE("lifetime records: a map start keeps what a slot carries over, a new connection too") {
    network_session_reset();
    // A reference into the global array, so after the reset it shows the new contents. The copy
    // named before is what preserves the old slot for the last comparison.
    Player& p = game_map.players[3];
    // Six bytes are the five letters and the closing NUL that strcmp needs below.
    memcpy(p.name, "Deuce", 6);
    p.team = 1;
    p.pos = {10, 20, 30};
    p.connected = p.alive = 1;
    p.score = 9;
    const Player before = p;
    game_map_reset();
    CHECK(strcmp(game_map.players[3].name, "Deuce") == 0);
    CHECK(game_map.players[3].team == 1);
    CHECK(game_map.players[3].pos == Vec3f{10, 20, 30});
    CHECK(game_map.players[3].connected == 0);
    CHECK(game_map.players[3].score == 0);
    // Compares the whole slot with what player_slot_reset makes of the saved copy, which also
    // covers fields not checked by name above.
    CHECK(game_map.players[3] == player_slot_reset(before));
    network_session_reset();
}
