// The packet handlers against the real map, players, particles and collapse queue.
#include "core/log.h"
#include "core/platform.h"
#include "game/game_map.h"
#include "net/session.h"
#include "support/log_capture.h"
#include "test_handlers_fixture.h"

#include "world/vxl.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <shared_mutex>

namespace {

// The lock is taken for this one lookup and released on return. A test that holds `world_map_lock`
// itself has to let go of it before calling this, since the lock is not meant to be taken twice by
// one thread.
bool solid(int x, int y, int z) {
    std::shared_lock lock(world_map_lock);
    return vxl_is_solid(world_map, x, y, z);
}

// The mask drops the top byte, so results compare directly with colours written as 0xRRGGBB, such
// as the 0x102030 of a joined player.
uint32_t map_color(int x, int y, int z) {
    std::shared_lock lock(world_map_lock);
    return vxl_get_color(world_map, x, y, z) & 0xFFFFFF;
}

// Fills the wire box [x0, x1] x [y0, y1] x [z0, z1] with solid blocks.
void fill(int x0, int x1, int y0, int y1, int z0, int z1, uint32_t color = 0x808080) {
    // Both ends of each range are included, so equal bounds set a single cell, as `fill(12, 12,
    // 50, 50, 40, 40)` does. The exclusive lock is held across the whole box and released on
    // return, before a test sends its packet.
    std::unique_lock lock(world_map_lock);
    for(int x = x0; x <= x1; x++)
        for(int y = y0; y <= y1; y++)
            for(int z = z0; z <= z1; z++)
                vxl_set_block(world_map, x, y, z, color);
}

// Packet 13 is the id, the player, the action and three little-endian 32-bit coordinates, 15 bytes
// in all. The coordinates are signed, which lets the tests send positions off the map.
std::vector<uint8_t> block_action(uint8_t player, uint8_t action, int32_t x, int32_t y, int32_t z) {
    return std::vector<uint8_t>{13, player, action} + le_i32(x) + le_i32(y) + le_i32(z);
}

// One record is six floats, 24 bytes: the position and then the orientation, both in wire axes.
// The longer form of the world update puts a player id byte in front of it.
std::vector<uint8_t> world_record(float x, float y, float z, float ox, float oy, float oz) {
    return le_vec(x, y, z) + le_vec(ox, oy, oz);
}

// Writes the slot directly, in game axes and facing +x, with no packet involved. Both flags are
// set because world updates pass over slots that are absent or dead; tests clear one of them to
// show that.
void place(uint8_t id, float x, float y, float z) {
    game_map.players[id].connected = 1;
    game_map.players[id].alive = 1;
    game_map.players[id].pos = {x, y, z};
    game_map.players[id].orientation = {1, 0, 0};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// World updates

TEST_CASE("World updates in both record forms move the players they name") {
    // The payload length decides how it is read. 48 is two records of 24 bytes, 50 is two of 25,
    // and 49 fits neither. 600 divides by both sizes and is read as 25 records of 24, so slots 0
    // to 24 move. 300 records are 7200 bytes, more than the 6144 that 256 slots take.
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        std::vector<int> moved; // slots that end at the record's position
    };
    // Every record puts its player at wire (50, 60, 13): game (50, 50, 60).
    const std::vector<uint8_t> rec = world_record(50, 60, 13, 0, 1, 0);
    std::vector<int> first_25;
    for(int i = 0; i < 25; i++)
        first_25.push_back(i);
    std::vector<int> all_slots;
    for(int i = 0; i < 256; i++)
        all_slots.push_back(i);
    const std::vector<Case> cases = {
        {"48 bytes: players 0 and 1", repeat(rec, 2), {0, 1}},
        {"50 bytes: the two named", hex("05") + rec + hex("07") + rec, {5, 7}},
        {"49 bytes: nobody", repeat(rec, 2) + hex("00"), {}},
        {"600 bytes read as 24-byte records", repeat(rec, 25), first_25},
        {"over 6144 bytes: the 256 slots and no further", repeat(rec, 300), all_slots},
        {"25-byte records past 256 are dropped", repeat(hex("09") + rec, 257), {9}},
    };
    for(const Case& k : cases) {
        CAPTURE(k.name);
        GameFixture f;
        local_player.id = 255; // out of the way; tested below
        // The start position (1, 1, 1) and the +x facing differ from the record in each value
        // tested below, so a slot that was not touched cannot pass for one that was moved.
        for(int i = 0; i < 255; i++)
            place((uint8_t)i, 1, 1, 1);
        GameFixture::receive(hex("02") + k.payload);
        for(int i = 0; i < 255; i++) {
            CAPTURE(i);
            // Comparing against `expect` tests both directions: named slots must have moved and
            // the others must not. The wire height 13 counts downwards, so it becomes 63 - 13 =
            // 50, and the wire y of 60 becomes the game z.
            bool expect = std::find(k.moved.begin(), k.moved.end(), i) != k.moved.end();
            CHECK((game_map.players[i].pos.x == 50 && game_map.players[i].pos.y == 50 &&
                   game_map.players[i].pos.z == 60) == expect);
            // Orientation (0, 1, 0) on the wire is game (0, 0, 1).
            CHECK((game_map.players[i].orientation.z == 1) == expect);
        }
    }
}

TEST_CASE("World updates skip the local player and dead or absent slots, and ignore tiny moves") {
    GameFixture f;
    local_player.id = 0;
    place(0, 10, 10, 10);
    place(1, 10, 10, 10);
    game_map.players[1].alive = 0;
    place(2, 10, 10, 10);
    game_map.players[2].connected = 0;
    place(3, 10, 10, 10);
    place(4, 10, 10, 10);
    // Wire position of game (x, y, z) is (x, z, 63 - y).
    std::vector<uint8_t> p = hex("02");
    // Records without an id belong to the slot of their index, so the three for slots 0 to 2 must
    // be present for the next two to reach slots 3 and 4. These three are refused for different
    // reasons: the local player, a dead one and an absent one.
    for(int i = 0; i < 3; i++)
        p = p + world_record(40, 40, 20, 0, 0, -1);
    p = p + world_record(10.05f, 10, 53, 0, 0, -1); // slot 3: 0.05 away
    p = p + world_record(10.2f, 10, 53, 0, 0, -1);  // slot 4: 0.2 away
    GameFixture::receive(p);
    for(int i = 0; i < 3; i++) {
        CAPTURE(i);
        CHECK(game_map.players[i].pos.x == 10);
        CHECK(game_map.players[i].orientation.x == 1);
    }
    // The threshold for a move lies between the two distances sent: 0.05 leaves slot 3 at exactly
    // 10, and 0.2 moves slot 4 to 10.2.
    CHECK(game_map.players[3].pos.x == 10);
    CHECK(game_map.players[3].orientation.y == 1); // the orientation is always taken
    CHECK(game_map.players[4].pos.x == doctest::Approx(10.2f));
    // NaN never reaches a slot.
    GameFixture::receive(hex("02") + repeat(world_record(NAN, 0, 0, 0, 0, 0), 5));
    // Five records were sent, so the last one aimed its NaN at slot 4, which keeps the position it
    // got from the packet before.
    CHECK(game_map.players[4].pos.x == doctest::Approx(10.2f));
}

TEST_CASE("Positions, orientations and velocities beyond any map are refused where they arrive") {
    // The map is 512 blocks; 1e5 is the most a server may say. 3e9 would overflow every integer
    // conversion downstream.
    const float bad[] = {3e9f, -3e9f, 1.5e5f, -1.00001e5f, INFINITY, NAN};
    // The list holds values that are far out, just past the bound on the negative side (-100001),
    // infinite, and not a number. NaN needs its own case because it compares false with any limit.
    // A fresh fixture for each value keeps one failure from showing up under the next.
    for(float b : bad) {
        CAPTURE(b);
        GameFixture f;
        local_player.id = 9;
        GameFixture::join(9, 0, "Me");
        GameFixture::join(3, 1, "Other");
        place(3, 10, 20, 30);
        // The starting values are picked to show a refusal. The own-position packet sends (1, b,
        // 3), and the wire y becomes the game z, so a z that is still 3 means the bad value was
        // not taken.
        game_map.players[9].pos = {1, 2, 3};
        game_map.players[9].orientation = {1, 0, 0};
        // Create player, world update, own position and orientation, grenade.
        GameFixture::receive(hex("0C 03 00 01") + le_vec(b, 20, 30) + text_z("Other"));
        CHECK(game_map.players[3].pos.x == 10);
        GameFixture::receive(hex("02") + repeat(world_record(0, 0, 0, 0, 0, 0), 3) + world_record(b, 40, 40, 1, 0, 0));
        CHECK(game_map.players[3].pos.x == 10);
        // Here the position is a good one, wire (12, 30, 43) or game (12, 20, 30), and the
        // orientation alone is bad. It must leave the old orientation in place.
        GameFixture::receive(hex("02") + repeat(world_record(0, 0, 0, 0, 0, 0), 3) + world_record(12, 30, 43, b, 0, 0));
        CHECK(game_map.players[3].orientation.x == 1);
        GameFixture::receive(hex("00") + le_vec(1, b, 3));
        CHECK(game_map.players[9].pos.z == 3);
        GameFixture::receive(hex("01") + le_vec(0, 0, b));
        CHECK(game_map.players[9].orientation.x == 1);
        // Three grenades follow with one bad part each: the velocity, then the position, then the
        // fuse. The list staying empty shows that each part is checked by itself.
        GameFixture::receive(hex("06 03") + le_f32(2) + le_vec(10, 20, 3) + le_vec(b, 0, 0));
        GameFixture::receive(hex("06 03") + le_f32(2) + le_vec(10, b, 3) + le_vec(0, 0, 0));
        GameFixture::receive(hex("06 03") + le_f32(b) + le_vec(10, 20, 3) + le_vec(0, 0, 0));
        CHECK(GameFixture::thrown().empty());
        // The last bound itself is accepted.
        GameFixture::receive(hex("00") + le_vec(1e5f, -1e5f, 3));
        CHECK(game_map.players[9].pos.x == 1e5f);
        // Objective positions of the state data: what is not a position reads as the origin.
        GameFixture::receive(state_data(9, 0, hex("00 00 0A 00") + le_vec(b, 20, 30) + le_vec(400, 20, 30) +
                                                     le_vec(5, 6, 7) + le_vec(500, 6, b)));
        // The bad number is in the first intel's x and in the second base's z, and those read 0.
        // The second intel is well formed and keeps its 400, so one bad objective does not cost
        // the others their positions.
        CHECK(network_session.gamestate.ctf.team_1_intel.position.x == 0);
        CHECK(network_session.gamestate.ctf.team_2_intel.position.x == 400);
        CHECK(network_session.gamestate.ctf.team_2_base.z == 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Block actions and lines

TEST_CASE("Block actions of every kind at the top and the bottom of the map") {
    // Cells are given in wire z, which counts down from 0 at the top layer to 63 at the bottom.
    struct Cell {
        int z;
        bool solid;
    };
    struct Case {
        const char* name;
        uint8_t action;
        int z;
        std::vector<Cell> after; // wire cells of column (100, 100)
        size_t particles;
        // True when the action must add work to the collapse queue. Only growth is tested, not how
        // many entries were added.
        bool neighbours_queued;
        bool build_sound;
    };
    // Height is 63 minus the wire z, so heights 0 and 1 are z 63 and 62. A column action at 62
    // covers 61 to 63, of which only 61 goes, and no debris flies although the queue grows. At the
    // top, z 0 covers -1 to 1, and the cell above the map is left out.
    const std::vector<Case> cases = {
        {"build on the top layer", 0, 0, {{0, true}}, 0, false, true},
        {"build over the solid bottom: no sound", 0, 63, {{63, true}}, 0, false, false},
        {"destroy on the top layer", 1, 0, {{0, false}, {1, true}}, 8, true, false},
        {"destroy the bottom layer: nothing", 1, 63, {{63, true}}, 0, false, false},
        {"column at the top: the block and the one below", 2, 0, {{0, false}, {1, false}, {2, true}}, 8, true, false},
        {"column at the bottom: heights 0 and 1 stay", 2, 62,
         {{60, true}, {61, false}, {62, true}, {63, true}}, 0, true, false},
        {"grenade at the top", 3, 0, {{0, false}, {1, false}, {2, true}}, 0, true, false},
        {"grenade at the bottom: heights 0 and 1 stay", 3, 62,
         {{60, true}, {61, false}, {62, true}, {63, true}}, 0, true, false},
        {"unknown action", 4, 10, {{10, true}}, 0, false, false},
    };
    for(const Case& k : cases) {
        CAPTURE(k.name);
        GameFixture f;
        GameFixture::join(3, 0, "Builder");
        // Builds start from empty cells above the map's solid bottom layer; the other actions need
        // something to remove. The filled area reaches two cells to each side of the target, so
        // the blocks around it are there as well.
        if(k.action != 0)
            fill(98, 102, 98, 102, 0, 63);
        size_t queued = collapse_queued();
        GameFixture::receive(block_action(3, k.action, 100, 100, k.z));
        for(const Cell& c : k.after) {
            CAPTURE(c.z);
            CHECK(solid(100, 100, c.z) == c.solid);
        }
        CHECK(GameFixture::particle_count() == k.particles);
        CHECK((collapse_queued() > queued) == k.neighbours_queued);
        bool built = !GameFixture::sounds.empty() && GameFixture::sounds[0].effect == SOUND_BUILD;
        CHECK(built == k.build_sound);
        if(k.action == 0) // the builder's colour (red 0x10, green 0x20, blue 0x30) in map order
            CHECK(map_color(100, 100, k.z) == 0x102030);
        if(built) {
            // The sound is placed at the middle of the block: height 63 - z plus one half, which
            // gives 63.5 for the top layer.
            CHECK(GameFixture::sounds[0].positional());
            CHECK(GameFixture::sounds[0].y == 63.5f - k.z);
        }
    }
}

TEST_CASE("A grenade clears its 3 x 3 x 3 cube and the debris takes the block's colour") {
    GameFixture f;
    fill(90, 110, 90, 110, 20, 40, 0x336699);
    GameFixture::receive(block_action(0, 3, 100, 100, 30));
    // The count runs over a 5 x 5 x 5 box around the centre, 125 cells that were all solid.
    // Exactly 27 cleared means the full 3 x 3 x 3 cube went and the shell around it stayed.
    int cleared = 0;
    for(int x = 98; x <= 102; x++)
        for(int y = 98; y <= 102; y++)
            for(int z = 28; z <= 32; z++)
                cleared += !solid(x, y, z);
    CHECK(cleared == 27);
    for(int d = -1; d <= 1; d++)
        CHECK_FALSE(solid(100 + d, 100 - d, 30 + d));
    CHECK(solid(102, 100, 30));

    // Only exposed blocks keep a colour of their own: take one from the top face.
    GameFixture::receive(block_action(0, 1, 95, 95, 20));
    CHECK_FALSE(solid(95, 95, 20));
    // The particle list is read under its lock. All 8 particles come from the single block
    // destroyed after the grenade; the grenade's 27 cleared cells added none, or the count would
    // be higher.
    auto lock = game_map.particles.lock();
    REQUIRE(game_map.particles.count() == 8);
    // Map 0x336699 as red-in-the-low-byte.
    CHECK(game_map.particles[0].color == 0x996633);
    CHECK(game_map.particles[0].x == doctest::Approx(95.5f));
    CHECK(game_map.particles[0].y == doctest::Approx(43.5f)); // 63 - 20 + 0.5
}

TEST_CASE("Block actions far outside the map change nothing and do not overflow") {
    // -1 and 512 are the first values outside the map on either side in x and y. The two integer
    // limits would overflow if a handler added or subtracted one for its neighbours before
    // checking the range.
    const int32_t far[] = {INT_MIN, -1, 512, INT_MAX};
    for(uint8_t action = 0; action <= 3; action++)
        for(int32_t v : far) {
            CAPTURE(action);
            CAPTURE(v);
            GameFixture f;
            size_t queued = collapse_queued();
            {
                // The list is cleared in a scope of its own, so the lock is released before the
                // packets below are handled. Handlers that add debris need that list too.
                auto lock = game_map.particles.lock();
                game_map.particles.clear();
            }
            GameFixture::receive(block_action(0, action, v, v, v));
            GameFixture::receive(block_action(0, action, 10, 10, v));
            GameFixture::receive(block_action(0, action, v, 10, 10));
            CHECK(collapse_queued() == queued);
            {
                // No block broke, so nothing flies: debris far away would only be drawn there.
                auto lock = game_map.particles.lock();
                CHECK(game_map.particles.count() == 0);
            }
            std::shared_lock lock(world_map_lock);
            // A fresh fixture map has its bottom layer only, one block for each of the 512 x 512
            // columns. An equal count after the three packets means nothing was built or removed
            // anywhere.
            CHECK(vxl_solid_count(world_map) == 512u * 512u);
        }
}

TEST_CASE("Block lines fill the empty cells between their ends in the builder's colour") {
    GameFixture f;
    GameFixture::join(4, 1, "Liner");
    fill(12, 12, 50, 50, 40, 40, 0xABCDEF); // one cell of the line is already there
    // Packet 0x0E from player 4, with the two ends as six little-endian integers. Both ends belong
    // to the line, so x from 10 to 15 names six cells.
    auto line = [](int32_t x1, int32_t y1, int32_t z1, int32_t x2, int32_t y2, int32_t z2) {
        return hex("0E 04") + le_i32(x1) + le_i32(y1) + le_i32(z1) + le_i32(x2) + le_i32(y2) + le_i32(z2);
    };
    GameFixture::receive(line(10, 50, 40, 15, 50, 40));
    for(int x = 10; x <= 15; x++) {
        CAPTURE(x);
        CHECK(solid(x, 50, 40));
        // The cell at x 12 was solid already and keeps its own colour, while the cells around it
        // take the builder's. The line fills gaps and does not repaint.
        CHECK(map_color(x, 50, 40) == (x == 12 ? 0xABCDEFu : 0x102030u));
    }
    // The whole line makes one sound, not one per block. It sits at the midpoint of the two ends,
    // with the height turned over: wire z 40 is height 23, and half a block more gives 23.5.
    REQUIRE(GameFixture::sounds.size() == 1);
    CHECK(GameFixture::sounds[0].x == doctest::Approx(13.0f)); // (10 + 15) / 2 + 0.5
    CHECK(GameFixture::sounds[0].y == doctest::Approx(23.5f)); // (126 - 80) / 2 + 0.5
    CHECK(GameFixture::sounds[0].z == doctest::Approx(50.5f));

    // A diagonal line steps through connected cells from end to end.
    GameFixture::receive(line(100, 100, 30, 104, 102, 27));
    CHECK(solid(100, 100, 30));
    CHECK(solid(104, 102, 27));
    std::shared_lock lock(world_map_lock);
    // The bottom layer and the six cells of the first line are taken off, which leaves the
    // diagonal. Its ends differ by 4, 2 and 3: a line that may step diagonally needs at least 4 +
    // 1 = 5 cells, and one that moves along one axis at a time needs 4 + 2 + 3 + 1 = 10.
    size_t built = vxl_solid_count(world_map) - 512 * 512 - 6;
    CHECK(built >= 5);
    CHECK(built <= 10);
    // The shared lock has to go before the next line packet, whose handler writes to the map.
    lock.unlock();

    // Same start and end: set even over a solid block.
    GameFixture::receive(line(12, 50, 40, 12, 50, 40));
    CHECK(map_color(12, 50, 40) == 0x102030u);
    // A line with an end off the map builds nothing; extreme values do not overflow.
    GameFixture::receive(line(INT_MAX, INT_MIN, 5, INT_MIN, INT_MAX, -5));
    GameFixture::receive(line(510, 3, 3, 600, 3, 3));
    GameFixture::receive(line(-1, 3, 3, 2, 3, 3));
    CHECK(!solid(510, 3, 3));
    CHECK(!solid(511, 3, 3));
    CHECK(!solid(0, 3, 3));
}

// ---------------------------------------------------------------------------------------------
// Kills and chat

TEST_CASE("Kill-feed lines by kill type, with their colours and scores") {
    // One kill packet and its whole effect: the feed line, its colour, the killer's score and
    // whether the victim dies. The line is tested apart from the rest because a kill between
    // spectators leaves no text and still counts the score and the death.
    struct Case {
        const char* name;
        uint8_t victim, killer, type;
        const char* line; // null: no line at all
        uint32_t color;
        int killer_score;
        bool victim_dead;
    };
    // The two team colours as the state data sets them. The expected lines take the colour of the
    // killer's team, or red as soon as the local player is the victim or the killer.
    const uint32_t blue = game_color(0, 0, 255), green = game_color(0, 255, 0);
    // Players: 1 Alice (team 0, rifle), 2 Bob (team 1, SMG), 3 Carl (team 1, shotgun),
    // 5 and 6 spectators, 9 the local player (team 0).
    const Case cases[] = {
        {"weapon", 2, 1, 0, "Alice killed Bob (Rifle)", blue, 1, true},
        {"weapon, SMG", 1, 2, 0, "Bob killed Alice (SMG)", green, 1, true},
        {"weapon, shotgun", 1, 3, 0, "Carl killed Alice (Shotgun)", green, 1, true},
        {"headshot", 2, 1, 1, "Alice killed Bob (Headshot)", blue, 1, true},
        {"spade", 2, 1, 2, "Alice killed Bob (Spade)", blue, 1, true},
        {"grenade", 2, 1, 3, "Alice killed Bob (Grenade)", blue, 1, true},
        {"fall", 2, 2, 4, "Bob fell too far", green, 0, true},
        {"team change", 2, 2, 5, "Bob changed teams", green, 0, true},
        {"weapon change", 2, 2, 6, "Bob changed weapons", green, 0, true},
        {"the local player killed", 9, 2, 0, "Bob killed Me (SMG)", GAME_COLOR_RED, 1, true},
        {"the local player kills", 2, 9, 1, "Me killed Bob (Headshot)", GAME_COLOR_RED, 1, true},
        {"between spectators", 5, 6, 0, nullptr, 0, 1, true},
        {"type 7 is ignored whole", 2, 1, 7, nullptr, 0, 0, false},
        {"type 255 is ignored whole", 2, 1, 255, nullptr, 0, 0, false},
    };
    // For falls and for team and weapon changes the packet names the same player as victim and
    // killer. That player dies, and the score must stay 0. An unknown type must change neither the
    // score nor the victim.
    for(const Case& k : cases) {
        CAPTURE(k.name);
        GameFixture f;
        GameFixture::receive(state_data(9, 0, ctf_data()));
        GameFixture::join(1, 0, "Alice", 0);
        GameFixture::join(2, 1, "Bob", 1);
        GameFixture::join(3, 1, "Carl", 2);
        GameFixture::join(5, 255, "Watcher1");
        GameFixture::join(6, 255, "Watcher2");
        GameFixture::join(9, 0, "Me");
        GameFixture::receive(std::vector<uint8_t>{16, k.victim, k.killer, k.type, 5});
        if(k.line) {
            // Slot 1 holds the newest line. Slot 0 is kept for text being typed, so received lines
            // start one further on.
            CHECK(std::string(network_session.kill_feed.lines[1].text) == k.line);
            CHECK(network_session.kill_feed.lines[1].color == k.color);
            CHECK(network_session.kill_feed.lines[1].time == 100.0);
        } else {
            CHECK(network_session.kill_feed.lines[1].text[0] == 0);
        }
        CHECK(game_map.players[k.killer].score == k.killer_score);
        CHECK((game_map.players[k.victim].alive == 0) == k.victim_dead);
    }
}

TEST_CASE("The local player's death starts the falling camera toward the killer") {
    GameFixture f;
    GameFixture::receive(state_data(9, 0, ctf_data()));
    GameFixture::join(2, 1, "Bob");
    GameFixture::join(9, 0, "Me");
    // The killer stands 10 blocks along +x from the camera, at the same height. The direction is
    // brought to a fixed length, so the expected fall velocity is 3 along x and 0 in height,
    // whatever the distance.
    game_map.players[2].pos = {110, 40, 100};
    camera.x = 100;
    camera.y = 40;
    camera.z = 100;
    GameFixture::clock = 250;
    GameFixture::receive(hex("10 09 02 00 07"));
    CHECK(camera.camera_mode == CAMERA_FALLING);
    CHECK(camera.fall_vx == doctest::Approx(3.0f));
    CHECK(camera.fall_vy == doctest::Approx(0.0f));
    CHECK(camera.follow_player == 9);
    CHECK(local_player.death_time == 250.0f);
    CHECK(local_player.hit_time == 250.0f);
    // The source of the hit is kept as two ground coordinates, the killer's x and z; the height is
    // left out.
    CHECK(local_player.hit_source[0] == 110.0f);
    CHECK(local_player.hit_source[1] == 100.0f);
    CHECK(local_player.respawn_delay == 7);
    CHECK(GameFixture::sounds.back().effect == SOUND_DEATH);
    // A killer standing in the camera gives no direction, and no NaN.
    game_map.players[2].pos = {100, 40, 100};
    // With the killer exactly at the camera the distance is 0, and scaling the direction would
    // divide by it. The result must be a velocity of 0, which a NaN would fail.
    GameFixture::receive(hex("10 09 02 00 07"));
    CHECK(camera.fall_vx == 0.0f);
}

TEST_CASE("Chat types: prefixes, colours, the custom reason and centred messages") {
    // One chat packet and the places it may reach: the chat log, the centred message, a sound and
    // the custom reason. A null text means that place must stay as it was, so each row also proves
    // what a type does not do.
    struct Case {
        const char* name;
        uint8_t sender, type;
        std::string text;
        const char* line; // chat log slot 1; null: nothing added
        uint32_t color;
        const char* centred; // null: no centred message
        uint32_t centred_color;
        int sound; // -1: none
    };
    // Team chat takes the sender's team colour. Player 40 never joined, so that row gets the
    // colour of the local player's team, and its prefix has no name and no team.
    const uint32_t blue = game_color(0, 0, 255), green = game_color(0, 255, 0);
    const std::string long_text(300, 'x');
    const Case cases[] = {
        {"all", 1, 0, "hello", "Alice (Blue): hello", GAME_COLOR_WHITE, nullptr, 0, -1},
        {"team", 2, 1, "push", "Bob (Green): push", green, nullptr, 0, -1},
        {"spectator", 5, 0, "hi", "Watcher1 (Spectator): hi", GAME_COLOR_WHITE, nullptr, 0, -1},
        {"team from an absent slot takes our team's colour", 40, 1, "ghost", ": ghost", blue, nullptr, 0, -1},
        {"system from a player", 1, 2, "notice", "notice", GAME_COLOR_RED, nullptr, 0, -1},
        {"system from the server sets only the reason", 255, 2, "Kicked for spam!!", nullptr, 0, nullptr, 0, -1},
        {"type 3", 1, 3, "big red", nullptr, 0, "big red", GAME_COLOR_RED, -1},
        {"type 4", 1, 4, "big white", nullptr, 0, "big white", GAME_COLOR_WHITE, -1},
        {"type 5", 1, 5, "big yellow", nullptr, 0, "big yellow", GAME_COLOR_YELLOW, SOUND_BEEP1},
        {"type 6", 1, 6, "big beep", nullptr, 0, "big beep", GAME_COLOR_RED, SOUND_BEEP2},
        {"type 9 has no prefix", 1, 9, "odd", "odd", GAME_COLOR_WHITE, nullptr, 0, -1},
    };
    for(const Case& k : cases) {
        CAPTURE(k.name);
        GameFixture f;
        GameFixture::receive(state_data(9, 0, ctf_data()));
        GameFixture::join(1, 0, "Alice");
        GameFixture::join(2, 1, "Bob");
        GameFixture::join(5, 255, "Watcher1");
        GameFixture::join(9, 0, "Me");
        // The joins above have already written lines, so slot 1 is not empty. The old text is kept
        // here to show that a type which adds nothing to the log leaves it unchanged.
        std::string before = network_session.chat_log.lines[1].text;
        // State data and joins come before the message under test. Their sounds are dropped here
        // and the log capture starts after them, so what is counted below belongs to the chat
        // packet.
        GameFixture::sounds.clear();
        LogCapture log;
        GameFixture::receive(std::vector<uint8_t>{17, k.sender, k.type} + text_z(k.text));
        if(k.line) {
            CHECK(std::string(network_session.chat_log.lines[1].text) == k.line);
            CHECK(network_session.chat_log.lines[1].color == k.color);
            CHECK(log.contains(k.line));
        } else {
            CHECK(std::string(network_session.chat_log.lines[1].text) == before);
        }
        if(k.centred) {
            CHECK(std::string(network_session.centred_message.text) == k.centred);
            CHECK(network_session.centred_message.color == k.centred_color);
            CHECK(network_session.centred_message.duration == 5.0f);
        } else {
            CHECK(network_session.centred_message.duration == 0.0f);
        }
        if(k.sound >= 0) {
            REQUIRE(GameFixture::sounds.size() == 1);
            CHECK(GameFixture::sounds[0].effect == k.sound);
            CHECK_FALSE(GameFixture::sounds[0].positional());
        } else {
            CHECK(GameFixture::sounds.empty());
        }
        // Sender 255 is the server. Its 17-character reason is cut to 16, which loses the second
        // exclamation mark. A system message from a player must leave the reason empty.
        CHECK(std::string(network_session.custom_reason) == (k.sender == 255 ? "Kicked for spam!" : ""));
    }
}

TEST_CASE("A chat line holds 255 characters, cut after the prefix; texts end at the payload") {
    GameFixture f;
    GameFixture::receive(state_data(9, 0, ctf_data()));
    GameFixture::join(1, 0, "Alice_the_great"); // prefix "Alice_the_great (Blue): " = 24 characters
    GameFixture::receive(std::vector<uint8_t>{17, 1, 0} + text_z(std::string(300, 'x')));
    std::string line = network_session.chat_log.lines[1].text;
    // The prefix is counted in the limit: 24 characters of it leave room for 231 of the 300 sent.
    CHECK(line.size() == 255);
    CHECK(line.substr(0, 24) == "Alice_the_great (Blue): ");
    // No terminator: the text runs to the end of the payload.
    GameFixture::receive(hex("11 01 00 'abc'"));
    CHECK(std::string(network_session.chat_log.lines[1].text) == "Alice_the_great (Blue): abc");
    // The long line has moved down one slot with its text unchanged, so a new line pushes the
    // older ones along and does not overwrite them.
    CHECK(std::string(network_session.chat_log.lines[2].text) == line);
    // A payload with no room for the type is dropped.
    GameFixture::receive(hex("11 01"));
    CHECK(std::string(network_session.chat_log.lines[1].text) == "Alice_the_great (Blue): abc");
}

TEST_CASE("chat_add keeps nine received lines, newest first") {
    GameFixture f;
    // Text, colour and time are all derived from `i`, so a line that moves without one of its
    // parts is noticed. After twelve additions slot 1 holds "11" with colour 11 and time 21, slot
    // 2 holds "10", and the oldest entries have dropped off the end.
    for(int i = 0; i < 12; i++) {
        GameFixture::clock = 10 + i;
        chat_add(network_session.kill_feed, (uint32_t)i, std::to_string(i).c_str());
    }
    for(int slot = 1; slot < CHAT_LINES; slot++) {
        CAPTURE(slot);
        CHECK(std::string(network_session.kill_feed.lines[slot].text) == std::to_string(12 - slot));
        CHECK(network_session.kill_feed.lines[slot].color == (uint32_t)(12 - slot));
        CHECK(network_session.kill_feed.lines[slot].time == 10.0 + 12 - slot);
    }
    CHECK(network_session.kill_feed.lines[0].text[0] == 0); // the typing line is never written
}

// ---------------------------------------------------------------------------------------------
// Objectives

TEST_CASE("Territory control: the count is held to 16 slots and indexes beyond it are ignored") {
    GameFixture f;
    // The packet claims 200 territories, and the stored count must stop at 16. Later index checks
    // depend on this number, so it has to stay within the array.
    GameFixture::receive(state_data(0, 1, tc_data(200)));
    REQUIRE(network_session.gamestate.gamemode == GAMEMODE_TC);
    CHECK(network_session.gamestate.tc.territory_count == 16);
    // A copy of the whole state taken before the out-of-range packets. Each territory is compared
    // with it afterwards, which would show a write that landed in a wrong slot.
    const GameState before = network_session.gamestate;
    GameFixture::receive(hex("0B 64 01") + le_vec(1, 2, 3));       // move object 100
    GameFixture::receive(hex("0B 10 01") + le_vec(1, 2, 3));       // move object 16
    GameFixture::receive(hex("15 64 00 01"));                       // capture of territory 100
    GameFixture::receive(hex("16 C8 01 05") + le_f32(0.5f));        // progress of territory 200
    CHECK(network_session.gamestate.tc.territory_count == 16);
    for(int i = 0; i < PACKET_MAX_TERRITORIES; i++) {
        CAPTURE(i);
        CHECK(network_session.gamestate.tc.territories[i].position.x == before.tc.territories[i].position.x);
        CHECK(network_session.gamestate.tc.territories[i].team == before.tc.territories[i].team);
    }
    // The progress packet for territory 200 was refused before it touched the bar; an accepted one
    // stores the clock here.
    CHECK(network_session.progressbar.update_time == 0);
    GameFixture::receive(hex("0B 0F 01") + le_vec(1, 2, 3)); // the last slot is in range
    CHECK(network_session.gamestate.tc.territories[15].position.z == 3.0f);
    CHECK(network_session.gamestate.tc.territories[15].team == 1);
    // A count of 3: territory 3 is out of range.
    GameFixture::receive(state_data(0, 1, tc_data(3)));
    GameFixture::receive(hex("0B 03 00") + le_vec(9, 9, 9));
    // The array has room for index 3, but the last state data announced three territories. The
    // test is against the announced count and not the size of the array.
    CHECK(network_session.gamestate.tc.territories[3].position.x != 9.0f);
}

TEST_CASE("Territory captures name the sector, and a winning one shows the winner") {
    GameFixture f;
    GameFixture::receive(state_data(0, 1, tc_data(4)));
    // The territory is moved to x 130, y 200, which the message must name as C4: the third column
    // and the fourth row. That fits sectors of 64 blocks, with 130 / 64 = 2 and 200 / 64 = 3, both
    // counted from 0.
    GameFixture::receive(hex("0B 02 00") + le_vec(130, 200, 40));
    GameFixture::receive(hex("15 02 00 01"));
    CHECK(network_session.gamestate.tc.territories[2].team == 1);
    CHECK(std::string(network_session.chat_log.lines[1].text) == "Green have captured C4");
    CHECK(GameFixture::sounds.back().effect == SOUND_PICKUP);
    CHECK(network_session.centred_message.duration == 0);
    // The bytes are the territory, the winning flag and the team. With the flag set, the capture
    // still writes its chat line and also shows the centred message, and the horn is the last
    // sound heard.
    GameFixture::receive(hex("15 01 01 00"));
    CHECK(std::string(network_session.chat_log.lines[1].text) == "Blue have captured B4");
    CHECK(std::string(network_session.centred_message.text) == "Blue Team Wins!");
    CHECK(network_session.centred_message.color == GAME_COLOR_RED);
    CHECK(GameFixture::sounds.back().effect == SOUND_HORN);
    // Progress is clamped; the rate is the signed byte.
    GameFixture::clock = 123;
    // 0xFB read as a signed byte is -5, the rate at which the bar moves. The progress sent is 1.5
    // and is held to 1; the NaN in the next packet becomes 0, so the bar never holds a value that
    // cannot be drawn.
    GameFixture::receive(hex("16 01 01 FB") + le_f32(1.5f));
    CHECK(network_session.progressbar.progress == 1.0f);
    CHECK(network_session.progressbar.rate == -5.0f);
    CHECK(network_session.progressbar.update_time == 123.0);
    GameFixture::receive(hex("16 01 01 FB") + le_f32(NAN));
    CHECK(network_session.progressbar.progress == 0.0f);
    // In CTF the territory packets do nothing.
    GameFixture::receive(state_data(0, 0, ctf_data()));
    std::string last = network_session.chat_log.lines[1].text;
    GameFixture::receive(hex("15 00 01 00"));
    CHECK(std::string(network_session.chat_log.lines[1].text) == last);
}

TEST_CASE("A team name that already ends in \"team\" is not followed by a second one") {
    // The letters "team" at the end are not enough, or "Steam" would count. The rows that count
    // have the word alone, after a space, or starting with a capital inside the name as in
    // "BlueTeam". Upper and lower case both match, and the name itself is printed unchanged.
    struct Case {
        const char* name;
        const char* joined;
        const char* wins;
    } cases[] = {
        {"Blue Team", "Dana joined the Blue Team", "Blue Team Wins!"},
        {"RED TEAM", "Dana joined the RED TEAM", "RED TEAM Wins!"},
        {"red team", "Dana joined the red team", "red team Wins!"},
        {"BlueTeam", "Dana joined the BlueTeam", "BlueTeam Wins!"},
        {"Team", "Dana joined the Team", "Team Wins!"},
        {"Undertaker", "Dana joined the Undertaker team", "Undertaker Team Wins!"}, // all 10 bytes
        {"Steam", "Dana joined the Steam team", "Steam Team Wins!"},
        {"Blue", "Dana joined the Blue team", "Blue Team Wins!"},
    };
    for(const Case& k : cases) {
        CAPTURE(k.name);
        GameFixture f;
        GameFixture::receive(state_data(0, 1, tc_data(4), k.name));
        GameFixture::join(3, 0, "Dana");
        CHECK(std::string(network_session.chat_log.lines[1].text) == std::string(k.joined));
        // A winning capture by team 0, the team that was given the name under test. The join line
        // writes "team" in lower case and the win line writes "Team", so both texts need the same
        // decision about the name.
        GameFixture::receive(hex("15 01 01 00"));
        CHECK(std::string(network_session.centred_message.text) == std::string(k.wins));
    }
}

TEST_CASE("Capture the intel: pickup, drop, capture, and a capture that wins the game") {
    GameFixture f;
    GameFixture::receive(state_data(9, 0, ctf_data(2, 3)));
    GameFixture::join(1, 0, "Alice");
    GameFixture::join(2, 1, "Bob");
    GameFixture::join(5, 255, "Watcher");
    game_map.players[1].score = 4;

    GameFixture::receive(hex("18 01"));
    // Alice is on the first team, so she takes the second team's intel. The flag value 2 stands
    // for that one being carried, and the carrier is stored with the intel that was taken.
    CHECK(network_session.gamestate.ctf.intel_flags == 2);
    CHECK(network_session.gamestate.ctf.team_2_intel.carrier == 1);
    CHECK(std::string(network_session.chat_log.lines[1].text) == "Alice has the Green Intel");
    // The sound count before the drop is needed because pickup and drop use the same effect.
    // Looking at the last sound alone could not tell whether the drop made one.
    const size_t heard = GameFixture::sounds.size();
    GameFixture::receive(hex("19 01") + le_vec(7, 8, 9));
    // The drop is heard like the pickup.
    REQUIRE(GameFixture::sounds.size() == heard + 1);
    CHECK(GameFixture::sounds.back().effect == SOUND_PICKUP);
    CHECK_FALSE(GameFixture::sounds.back().positional());
    CHECK(network_session.gamestate.ctf.intel_flags == 0);
    CHECK(network_session.gamestate.ctf.team_2_intel.position.y == 8.0f);
    CHECK(std::string(network_session.chat_log.lines[1].text) == "Alice has dropped the Green Intel");

    // A capture without the winning flag adds one to the capturing team, from the 3 of the state
    // data to 4, and leaves the scores standing.
    GameFixture::receive(hex("17 02 00"));
    CHECK(network_session.gamestate.ctf.team_2_score == 4);
    CHECK(std::string(network_session.chat_log.lines[1].text) == "Bob has captured the Blue Intel");
    CHECK(GameFixture::sounds.back().effect == SOUND_PICKUP);

    // The last byte marks this capture as the winning one. Both team scores then go back to 0 for
    // the next round, while Alice keeps her own points: the 4 set above plus 10 for the capture.
    GameFixture::receive(hex("17 01 01"));
    CHECK(std::string(network_session.chat_log.lines[1].text) == "Alice has captured the Green Intel");
    CHECK(std::string(network_session.centred_message.text) == "Blue Team Wins!");
    CHECK(network_session.centred_message.duration == 5.0f);
    CHECK(network_session.gamestate.ctf.team_1_score == 0);
    CHECK(network_session.gamestate.ctf.team_2_score == 0);
    CHECK(game_map.players[1].score == 14);
    CHECK(GameFixture::sounds.back().effect == SOUND_HORN);

    // A spectator's pickup is not defined: nothing happens.
    std::string last = network_session.chat_log.lines[1].text;
    GameFixture::receive(hex("18 05"));
    GameFixture::receive(hex("17 05 01"));
    CHECK(std::string(network_session.chat_log.lines[1].text) == last);
    CHECK(network_session.gamestate.ctf.intel_flags == 0);

    // Move object in CTF: intel and bases.
    GameFixture::receive(hex("18 02"));
    GameFixture::receive(hex("0B 00 00") + le_vec(11, 12, 13));
    // Moving the first team's intel also ends Bob's carrying of it, so the flag set by the pickup
    // is cleared along with the new position.
    CHECK(network_session.gamestate.ctf.intel_flags == 0);
    CHECK(network_session.gamestate.ctf.team_1_intel.position.x == 11.0f);
    GameFixture::receive(hex("0B 03 00") + le_vec(21, 22, 23));
    CHECK(network_session.gamestate.ctf.team_2_base.z == 23.0f);
    GameFixture::receive(hex("0B 03 00") + le_vec(INFINITY, 22, 23));
    // One coordinate that is not finite refuses the whole move, so the base keeps the x of 21 from
    // the packet before and does not take the two good numbers.
    CHECK(network_session.gamestate.ctf.team_2_base.x == 21.0f);
}

// ---------------------------------------------------------------------------------------------
// State data, players

TEST_CASE("State data sets teams, fog, the local counters and opens team selection") {
    // State data must be applied whole or not at all. The CTF part takes 52 bytes, 4 for scores,
    // limit and flags and 48 for four positions, so 51 is one short. The same 52 bytes are too few
    // for TC, which makes the length check depend on the mode.
    struct Case {
        const char* name;
        std::vector<uint8_t> packet;
        bool applied;
        uint8_t mode;
    };
    const Case cases[] = {
        {"CTF", state_data(7, 0, ctf_data(1, 2, 5)), true, GAMEMODE_CTF},
        {"TC", state_data(7, 1, tc_data(2)), true, GAMEMODE_TC},
        {"unknown mode", state_data(7, 2, {}), true, 2},
        {"CTF one byte short", state_data(7, 0, std::vector<uint8_t>(51, 0)), false, 0},
        {"TC from an 83-byte payload", state_data(7, 1, std::vector<uint8_t>(52, 0)), false, 0},
    };
    for(const Case& k : cases) {
        CAPTURE(k.name);
        GameFixture f;
        // The weapon is set in the slot the packet will make local. The counters below must then
        // come from that weapon, 30 and 120 for the SMG, and not from a default.
        game_map.players[7].weapon = 1;
        centred_message_set("old", GAME_COLOR_RED, 10);
        camera.camera_mode = CAMERA_FIRST_PERSON;
        LogCapture log;
        GameFixture::receive(k.packet);
        // Opening team selection is the sign that a packet was applied. A refused one must also
        // leave the camera mode set above, and the remaining checks are skipped for it.
        CHECK((GameFixture::team_selections == 1) == k.applied);
        if(!k.applied) {
            CHECK(camera.camera_mode == CAMERA_FIRST_PERSON);
            continue;
        }
        CHECK(local_player.id == 7);
        CHECK(std::string(network_session.gamestate.team_1_name) == "Blue");
        CHECK(std::string(network_session.gamestate.team_2_name) == "Green");
        CHECK((network_session.gamestate.team_1_color[2] == 255 && network_session.gamestate.team_1_color[0] == 0));
        CHECK((network_session.gamestate.team_2_color[1] == 255 && network_session.gamestate.team_2_color[2] == 0));
        CHECK(network_session.gamestate.gamemode == k.mode);
        CHECK(network_session.fog_color[0] == doctest::Approx(0x90 / 255.0f));
        CHECK(network_session.fog_color[2] == doctest::Approx(0x30 / 255.0f));
        CHECK((local_player.health == 100 && local_player.blocks == 50 && local_player.grenades == 3));
        CHECK((local_player.ammo == 30 && local_player.ammo_reserve == 120)); // the SMG in slot 7
        CHECK(game_map.players[7].color[0] == 111);
        CHECK(camera.camera_mode == CAMERA_OVERVIEW);
        CHECK(network_session.centred_message.duration == 0);
        CHECK(GameFixture::sounds.back().effect == SOUND_INTRO);
        // An unknown mode is logged and nothing more: the teams, the fog and the counters are
        // still taken from the packet, as the checks above show for that row too.
        CHECK(log.contains("Unknown gamemode!") == (k.mode == 2));
        if(k.mode == GAMEMODE_CTF) {
            CHECK(network_session.gamestate.ctf.capture_limit == 5);
            CHECK(network_session.gamestate.ctf.team_2_base.x == 500.0f);
        }
        if(k.mode == GAMEMODE_TC)
            CHECK(network_session.gamestate.tc.territory_count == 2);
    }
}

TEST_CASE("Create player for the local player sets the camera and logs in") {
    // The team decides the view. The first team faces +x and the second -x, and the camera's
    // azimuth has to agree with the player's orientation. Spectators get the free camera and share
    // the second team's facing.
    struct Case {
        uint8_t team;
        int mode;
        float azimuth;
        float facing;
    };
    const Case cases[] = {
        {0, CAMERA_FIRST_PERSON, 1.57075f, 1},
        {1, CAMERA_FIRST_PERSON, 4.71225f, -1},
        {255, CAMERA_FREE, 4.71225f, -1},
    };
    for(const Case& k : cases) {
        CAPTURE(k.team);
        GameFixture f;
        GameFixture::receive(state_data(4, 0, ctf_data()));
        GameFixture::receive(std::vector<uint8_t>{12, 4, 2, k.team} + le_vec(30, 40, 13) + text_z("Me"));
        const Player& p = game_map.players[4];
        CHECK((p.connected && p.alive));
        CHECK(p.pos.x == 30.0f);
        // The wire position is (30, 40, 13). The height becomes 63 - 13 = 50, and the wire y of 40
        // becomes the game z.
        CHECK(p.pos.y == 50.0f);
        CHECK(p.pos.z == 40.0f);
        CHECK(p.orientation.x == k.facing);
        CHECK(p.tool == TOOL_GUN);
        CHECK((p.ammo == 6 && p.ammo_reserve == 48));
        CHECK(camera.camera_mode == k.mode);
        CHECK(camera.azimuth == k.azimuth);
        CHECK(camera.polar == 1.57075f);
        CHECK(network_session.logged_in);
        CHECK((local_player.ammo == 6 && local_player.blocks == 50));
        // The free camera does not follow a body, so its position has to be set from the spawn as
        // well.
        if(k.team == 255)
            CHECK((camera.x == 30.0f && camera.y == 50.0f && camera.z == 40.0f));
        CHECK(std::string(network_session.chat_log.lines[1].text) ==
              std::string("Me joined the ") + (k.team == 0 ? "Blue" : k.team == 1 ? "Green" : "Spectator") + " team");
    }
}

TEST_CASE("Joining, leaving and per-player packets with their range checks") {
    GameFixture f;
    GameFixture::receive(state_data(9, 0, ctf_data()));
    GameFixture::join(3, 1, "Dana", 2);
    CHECK(std::string(game_map.players[3].name) == "Dana");
    CHECK((game_map.players[3].color[0] == 0x10 && game_map.players[3].color[2] == 0x30));
    CHECK((game_map.players[3].ammo == 6 && game_map.players[3].ammo_reserve == 48));
    CHECK(std::string(network_session.chat_log.lines[1].text) == "Dana joined the Green team");
    // Already connected: no second line.
    GameFixture::join(3, 1, "Dana", 2);
    CHECK(std::string(network_session.chat_log.lines[2].text) != "Dana joined the Green team");

    // Team 7, weapon 3 and tool 4 index no table: the whole packet is dropped.
    GameFixture::receive(hex("09 0A 07 00 02 00 00 00 00 00 00 00 'Bad' 00"));
    GameFixture::receive(hex("09 0A 00 03 02 00 00 00 00 00 00 00 'Bad' 00"));
    GameFixture::receive(hex("09 0A 00 00 04 00 00 00 00 00 00 00 'Bad' 00"));
    GameFixture::receive(hex("0C 0A 00 07") + le_vec(1, 2, 3) + text_z("Bad"));
    GameFixture::receive(hex("1E 03 03"));
    // Slot 10 staying empty covers the four refused packets for it, and Dana's weapon staying 2
    // covers the refused weapon change. The checks come first, so no part of a bad packet is
    // stored.
    CHECK_FALSE(game_map.players[10].connected);
    CHECK(game_map.players[3].weapon == 2);
    // A name longer than the slot is cut to 19 characters.
    GameFixture::join(11, 0, "abcdefghijklmnopqrstuvwxyz");
    CHECK(std::string(game_map.players[11].name) == "abcdefghijklmnopqrs");

    GameFixture::receive(hex("07 03 01"));
    CHECK(game_map.players[3].tool == 1);
    GameFixture::receive(hex("07 03 04"));
    CHECK(game_map.players[3].tool == 1);
    GameFixture::receive(hex("08 03 01 02 03"));
    // Colours travel as blue, green, red, and the slot stores red first. That is why the bytes 01
    // 02 03 read back as 3, 2, 1.
    CHECK(
        (game_map.players[3].color[0] == 3 && game_map.players[3].color[1] == 2 && game_map.players[3].color[2] == 1));
    GameFixture::receive(hex("1E 03 01"));
    CHECK(game_map.players[3].weapon == 1);
    {
        LogCapture log;
        // A weapon change for the local player is not expected from the server and is logged as
        // such, and so is the short player data packet.
        GameFixture::receive(hex("1E 09 01"));
        CHECK(log.contains("Unexpected ChangeWeaponPacket"));
        GameFixture::receive(hex("0A 01 02 03"));
        CHECK(log.contains("Unexpected ShortPlayerDataPacket"));
    }

    GameFixture::receive(hex("03 03 91"));
    CHECK(game_map.players[3].input == 0x91);
    // The 0x10 bit of the input byte also starts a jump. For the local player in slot 9 the jump
    // is taken, but the keys are not, because those come from this client and must not be
    // overwritten by an echo.
    CHECK(game_map.players[3].jump == 1);
    GameFixture::receive(hex("03 09 10"));
    CHECK(game_map.players[9].input == 0);
    CHECK(game_map.players[9].jump == 1);
    GameFixture::clock = 300;
    GameFixture::receive(hex("04 03 07"));
    // Of the 7 sent, the two low bits are kept, the primary and the secondary button. Both are
    // newly pressed, so both press times take the clock. The same packet for the local player
    // changes nothing.
    CHECK(game_map.players[3].weapon_input == 3);
    CHECK(game_map.players[3].primary_time == 300.0f);
    CHECK(game_map.players[3].secondary_time == 300.0f);
    GameFixture::receive(hex("04 09 01"));
    CHECK(game_map.players[9].weapon_input == 0);

    // Reloads: others refill from the table with a positional sound, we take the packet's counts.
    game_map.players[3].ammo = 1;
    GameFixture::receive(hex("1C 03 00 00"));
    // The packet for Dana says 0 and 0, yet she ends with the SMG's 30 and 120: the counts of
    // other players come from the weapon table. For the local player the packet's own 4 and 5 are
    // used.
    CHECK((game_map.players[3].ammo == 30 && game_map.players[3].ammo_reserve == 120));
    CHECK(GameFixture::sounds.back().effect == SOUND_SMGRELOAD);
    CHECK(GameFixture::sounds.back().owner == 3);
    GameFixture::receive(hex("1C 09 04 05"));
    CHECK((local_player.ammo == 4 && local_player.ammo_reserve == 5));

    GameFixture::receive(hex("14 03"));
    CHECK_FALSE(game_map.players[3].connected);
    CHECK(game_map.players[3].score == 0);
    CHECK(std::string(network_session.chat_log.lines[1].text) == "Dana disconnected");
}

TEST_CASE("Health, restock, grenades, positions and fog") {
    GameFixture f;
    GameFixture::receive(state_data(9, 0, ctf_data()));
    game_map.players[9].weapon = 0;
    GameFixture::clock = 50;
    GameFixture::receive(hex("05 28 01") + le_f32(12) + le_f32(34));
    CHECK(local_player.health == 40);
    CHECK(local_player.hit_time == 50.0f);
    CHECK((local_player.hit_source[0] == 12.0f && local_player.hit_source[1] == 34.0f));
    CHECK(GameFixture::sounds.back().effect == SOUND_HITPLAYER);
    GameFixture::clock = 60;
    // The type byte is 0 here and was 1 in the packet before. Health and source are still taken,
    // but the hit time stays at 50, so this kind of change does not count as a new hit.
    GameFixture::receive(hex("05 14 00") + le_f32(1) + le_f32(2));
    CHECK(local_player.health == 20);
    CHECK(local_player.hit_time == 50.0f);
    CHECK(local_player.hit_source[0] == 1.0f);

    // A restock must also stop a reload in progress, which could otherwise go on against counts
    // that have just been refilled.
    game_map.weapon.reloading = 1;
    GameFixture::receive(hex("1A"));
    CHECK((local_player.health == 100 && local_player.blocks == 50 && local_player.grenades == 3));
    CHECK((local_player.ammo == 10 && local_player.ammo_reserve == 50));
    CHECK(game_map.weapon.reloading == 0);
    CHECK(GameFixture::sounds.back().effect == SOUND_SWITCH);

    GameFixture::receive(hex("06 01") + le_f32(2.5f) + le_vec(10, 20, 3) + le_vec(1, 2, 3));
    std::vector<Grenade> thrown = GameFixture::thrown();
    REQUIRE(thrown.size() == 1);
    CHECK(thrown[0].fuse == 2.5f);
    CHECK(thrown[0].created == 60.0);
    CHECK(thrown[0].position.y == 60.0f);
    // A velocity turns its axes like a position but without the offset of 63: wire z 3 becomes -3
    // in height. The position's height does use the offset, 63 - 3 = 60.
    CHECK(thrown[0].velocity.y == -3.0f);
    CHECK(thrown[0].velocity.z == 2.0f);
    // A fuse, position or velocity that is not finite never reaches the list.
    GameFixture::receive(hex("06 01") + le_f32(NAN) + le_vec(10, 20, 3) + le_vec(1, 2, 3));
    GameFixture::receive(hex("06 01") + le_f32(INFINITY) + le_vec(10, 20, 3) + le_vec(1, 2, 3));
    GameFixture::receive(hex("06 01") + le_f32(1) + le_vec(NAN, 20, 3) + le_vec(1, 2, 3));
    GameFixture::receive(hex("06 01") + le_f32(1) + le_vec(10, 20, 3) + le_vec(1, -INFINITY, 3));
    CHECK(GameFixture::thrown().size() == 1);

    GameFixture::receive(hex("00") + le_vec(1, 2, 3));
    CHECK(
        (game_map.players[9].pos.x == 1.0f && game_map.players[9].pos.y == 60.0f && game_map.players[9].pos.z == 2.0f));
    GameFixture::receive(hex("01") + le_vec(0, 0, 1));
    CHECK(game_map.players[9].orientation.y == -1.0f);

    GameFixture::receive(hex("1B 00 FF 00 33"));
    // The first of the four bytes is not part of the colour. The other three are blue, green and
    // red, so the last one, 0x33, becomes the red value, scaled from 0 to 1.
    CHECK(network_session.fog_color[0] == doctest::Approx(0x33 / 255.0f));
    CHECK(network_session.fog_color[1] == 0.0f);
    CHECK(network_session.fog_color[2] == 1.0f);
}

// ---------------------------------------------------------------------------------------------
// Extensions and the handshake

TEST_CASE("The handshake is echoed byte for byte at any length") {
    for(size_t n : {0, 1, 4000}) {
        CAPTURE(n);
        GameFixture f;
        std::vector<uint8_t> challenge(n);
        for(size_t i = 0; i < n; i++)
            challenge[i] = (uint8_t)(i * 7 + 3);
        GameFixture::receive(hex("1F") + challenge);
        REQUIRE(GameFixture::sent.size() == 1);
        CHECK(GameFixture::sent[0].id == PACKET_HANDSHAKE_RETURN);
        CHECK(GameFixture::sent[0].payload == challenge);
        // The traffic count includes the id byte in front of the payload, so even an empty
        // challenge counts 1.
        CHECK(network_session.stats[0].outgoing == n + 1);
    }
}

TEST_CASE("Nothing is answered while disconnected") {
    GameFixture f;
    // Cleared after the fixture is set up, so the handlers run but may not send. The log line at
    // the end shows that the extension packet was still read and only its answer was held back.
    network_connected = false;
    LogCapture log;
    GameFixture::receive(hex("1F 01 02"));
    GameFixture::receive(hex("21"));
    GameFixture::receive(hex("3C 00"));
    CHECK(GameFixture::sent.empty());
    CHECK(log.contains("Server does not support extensions")); // logged all the same
}

TEST_CASE("The version answer and the extension negotiation") {
    GameFixture f;
    GameFixture::receive(hex("21 'anything'"));
    REQUIRE(GameFixture::sent.size() == 1);
    CHECK(GameFixture::sent[0].id == PACKET_VERSION_SEND);
    const std::vector<uint8_t>& v = GameFixture::sent[0].payload;
    const std::string text = "Glintmoor (" + std::string(PLATFORM_NAME) + ") release";
    // The text runs to the end of the packet with no terminator, so the size must be exactly the
    // four leading bytes plus the length of the text.
    REQUIRE(v.size() == 4 + text.size());
    CHECK(std::vector<uint8_t>(v.begin(), v.begin() + 4) == hex("47 00 01 05"));
    CHECK(std::string(v.begin() + 4, v.end()) == text);

    struct Case {
        std::vector<uint8_t> payload;
        std::vector<std::string> lines; // in order; empty with answered false: nothing at all
        bool answered;
    };
    const Case cases[] = {
        {hex("00"), {"Server does not support extensions"}, true},
        {hex("02 00 01 C1 02"),
         {"Server supports the following extensions:", "Extension 0x00 of version 1", "Extension 0xC1 of version 2",
          "(which is packetless)"},
         true},
        {hex("03 00 01"), {}, false},
        {{}, {}, false},
    };
    for(const Case& k : cases) {
        GameFixture::sent.clear();
        LogCapture log;
        GameFixture::receive(hex("3C") + k.payload);
        std::string text = log.text();
        size_t at = 0;
        for(const std::string& line : k.lines) {
            CAPTURE(line);
            // Each search starts where the previous line was found, so the lines must appear in
            // the listed order. A line that is missing leaves `at` where it was, and the rest can
            // still be looked for.
            size_t found = text.find(line, at);
            CHECK(found != std::string::npos);
            at = found == std::string::npos ? at : found;
        }
        if(k.lines.empty())
            CHECK(text.find("xtension") == std::string::npos);
        REQUIRE(GameFixture::sent.size() == (k.answered ? 1u : 0u));
        if(k.answered) {
            CHECK(GameFixture::sent[0].id == PACKET_EXT_INFO);
            // The answer is a count of 4 and then pairs of id and version. It lists this client's
            // own extensions, so it is the same whatever the server offered. A list cut short,
            // such as a count of 3 with one pair, gets no answer.
            CHECK(GameFixture::sent[0].payload == hex("04 00 01 C0 01 C1 01 C2 01"));
        }
    }
}

TEST_CASE("Player properties of 10 bytes change nothing, of 11 bytes set the slot") {
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        bool applied;
    };
    // The bytes are the sub-type, the player, health 0x28 = 40, blocks 7, grenades 2, ammo 9,
    // reserve 0x0B = 11, and the score as four little-endian bytes: 0x3039 is 12345. Dropping the
    // last byte makes the 10-byte case.
    const std::vector<uint8_t> for_3 = hex("00 03 28 07 02 09 0B 39 30 00 00");
    const std::vector<uint8_t> for_local = hex("00 05 28 07 02 09 0B 39 30 00 00");
    const Case cases[] = {
        {"10 bytes", std::vector<uint8_t>(for_3.begin(), for_3.end() - 1), false},
        {"another sub-type", hex("01") + std::vector<uint8_t>(for_3.begin() + 1, for_3.end()), false},
        {"11 bytes for another player", for_3, true},
        {"11 bytes for the local player", for_local, true},
    };
    for(const Case& k : cases) {
        CAPTURE(k.name);
        GameFixture f;
        local_player.id = 5;
        GameFixture::receive(hex("40") + k.payload);
        uint8_t id = k.payload.size() > 1 ? k.payload[1] : 0;
        CHECK((game_map.players[id].ammo == 9) == k.applied);
        CHECK((game_map.players[id].ammo_reserve == 11) == k.applied);
        CHECK((game_map.players[id].score == 12345) == k.applied);
        // Ammo and score go to the slot of whichever player is named. Health, blocks and grenades
        // are kept for the local player alone, so they may change only when the packet names slot
        // 5.
        bool local = k.applied && id == 5;
        CHECK((local_player.health == 40) == local);
        CHECK((local_player.blocks == 7) == local);
        CHECK((local_player.grenades == 2) == local);
        CHECK((local_player.ammo == 9) == local);
        CHECK((local_player.ammo_reserve == 11) == local);
    }
}

TEST_CASE("Every handler survives every payload cut short") {
    // The longest well-formed payload of each id, cut at every length.
    GameFixture f;
    LogCapture quiet;
    GameFixture::receive(state_data(9, 1, tc_data(16)));
    GameFixture::join(1, 0, "Alice");
    // The loop goes over the handler table itself, so an id that gets a handler later is tried
    // without a change here. Ids without one are skipped.
    for(int id = 0; id < 256; id++) {
        if(!packet_handlers[id].receive)
            continue;
        std::vector<uint8_t> full(260, 1);
        // Lengths 0 to 32 are tried one by one, since the fixed-size packets end in that range.
        // After that the step is 37, giving 69, 106 and so on up to 254.
        for(size_t n = 0; n <= full.size(); n += (n < 32 ? 1 : 37)) {
            std::vector<uint8_t> p = {(uint8_t)id};
            p.insert(p.end(), full.begin(), full.begin() + n);
            GameFixture::receive(p);
        }
    }
    CHECK(network_session.gamestate.tc.territory_count <= 16);
}

TEST_CASE_FIXTURE(GameFixture, "after a spawn, going back to the tool held before death is still sent") {
    // The server gives every spawn the gun; a tool change must reach it even when the tool is the
    // one last sent before the death.
    network_session.logged_in = true;
    local_player.id = 0;
    Player& me = game_map.players[0];
    me.connected = me.alive = 1;
    me.team = 0;
    me.tool = TOOL_GUN;
    // The first upload reports the gun and the second the spade, so the spade is the tool last
    // sent when the player spawns again.
    network_upload_now();
    me.tool = TOOL_SPADE;
    network_upload_now();
    // Collects the tool byte of each tool packet sent so far. Other packets that an upload may
    // send are left out, so they cannot disturb the comparison.
    auto tools = [] {
        std::vector<int> out;
        for(const SentPacket& s : sent)
            if(s.id == PACKET_SET_TOOL && s.payload.size() == 2)
                out.push_back(s.payload[1]);
        return out;
    };
    REQUIRE_FALSE(tools().empty());
    CHECK(tools().back() == TOOL_SPADE);

    // Built with the fixture's writers: GCC 12 warns falsely (-Wstringop-overflow) on inserting
    // the float bytes one array at a time.
    receive(std::vector<uint8_t>{PACKET_CREATE_PLAYER, 0, 0, 0} + le_vec(100.5f, 200.5f, 40.0f) + text_z("Me"));
    REQUIRE(me.tool == TOOL_GUN);
    // Cleared after the spawn, so the list can only hold what the next upload sends. If the spawn
    // left the spade remembered as last sent, that upload would see no change and the list would
    // be empty.
    sent.clear();
    me.tool = TOOL_SPADE;
    network_upload_now();
    CHECK(tools() == std::vector<int>{TOOL_SPADE});
}

TEST_CASE("A packet arriving without what its table entry needs is dropped and logged in one place") {
    GameFixture f;
    LogCapture log;
    log_level = LOG_DEBUG;
    // The mode's own objectives need their mode; map chunks need a transfer.
    CHECK(packet_handlers[PACKET_INTEL_PICKUP].needs == PACKET_NEEDS_CTF);
    CHECK(packet_handlers[PACKET_PROGRESS_BAR].needs == PACKET_NEEDS_TC);
    CHECK(packet_handlers[PACKET_MAP_CHUNK].needs == PACKET_NEEDS_MAP_TRANSFER);
    CHECK(packet_handlers[PACKET_CHAT_MESSAGE].needs == PACKET_NEEDS_NOTHING);
    GameFixture::receive(state_data(0, 1, tc_data(2)));
    REQUIRE(network_session.gamestate.gamemode == GAMEMODE_TC);
    GameFixture::join(1, 0, "Alice");
    // The copy is taken after the state data, so an unchanged flag can be put down to the intel
    // packet being ignored.
    const GameState before = network_session.gamestate;
    GameFixture::receive(hex("18 01")); // intel pickup in territory control
    CHECK(network_session.gamestate.ctf.intel_flags == before.ctf.intel_flags);
    CHECK(log.contains("IntelPickup packet of 1 bytes outside capture the intel ignored"));
    GameFixture::receive(hex("13 78 9C")); // a map chunk after the transfer ended
    CHECK(network_session.map_transfer.received == 0);
    CHECK(log.contains("MapChunk packet of 2 bytes outside a map transfer ignored"));
    // A payload too short is refused by its reader before the state is looked at.
    GameFixture::receive(hex("18"));
    // This packet is in the wrong mode and also too short. The message is the one about its
    // length, which fixes the order of the two checks.
    CHECK(log.contains("Dropped IntelPickup packet of 0 bytes"));
}

TEST_CASE("A server's grenade fuse is kept up to a throw's and cut there, so every grenade is gone after it") {
    GameFixture fixture;
    struct Case {
        // The cut works at the upper end only: 2.5 and the limit itself are kept, 3.5 and 99999
        // become the limit, and -1 stays as it was sent.
        float sent, kept;
    } cases[] = {{0, 0},  {2.5f, 2.5f}, {GRENADE_FUSE, GRENADE_FUSE}, {3.5f, GRENADE_FUSE}, {99999, GRENADE_FUSE},
                 {-1, -1}};
    for(const Case& c : cases)
        GameFixture::receive(hex("06 01") + le_f32(c.sent) + le_vec(10, 20, 3) + le_vec(0, 0, 0));
    std::vector<Grenade> thrown = GameFixture::thrown();
    REQUIRE(thrown.size() == std::size(cases));
    for(size_t i = 0; i < std::size(cases); i++) {
        CAPTURE(cases[i].sent);
        // Grenades are stored in the order they arrived, so the index into `cases` also finds the
        // matching grenade.
        CHECK(thrown[i].fuse == cases[i].kept);
    }
    // The clock goes just past the longest fuse, counted from the moment the grenades were made.
    // One whose fuse had been left at 99999 would still be in the list.
    GameFixture::clock += GRENADE_FUSE + 0.01;
    grenades_update(GameFixture::clock);
    CHECK(GameFixture::thrown().empty());
}
