// Shots against the player model's own body-part boxes: which part is hit, and which of a player
// and a block is nearer.
#include "game/weapon_fixture.h"

#include "core/clock.h"
#include "game/body.h"
#include "game/game_map.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace {

// A standing player facing -x at (30, 30, 100): its head spans y 30.80 .. 31.40, torso 29.90 ..
// 30.80, legs 28.75 .. 29.95 (the boxes of the player model).
Player& target_at(float x) {
    // The slot is fixed, so a second call moves the target instead of adding another.
    Player& p = game_map.players[9];
    p.connected = p.alive = 1;
    p.team = 1;
    p.tool = TOOL_GUN;
    p.pos = p.eye = {x, 30, 100};
    p.orientation = p.orientation_shown = {-1, 0, 0};
    return p;
}

} // namespace

TEST_CASE("a level shot hits the body part at its height, through the real boxes") {
    WeaponWorld w;
    weapon_body_test = player_body_test;
    target_at(30);
    struct Case {
        float y;
        uint8_t type, part;
    } cases[] = {
        {31.1f, HIT_PLAYER, HIT_HEAD},
        {30.4f, HIT_PLAYER, HIT_TORSO},
        {29.2f, HIT_PLAYER, HIT_LEGS},
        {31.6f, HIT_NOTHING, 0},
    };
    for(const Case& c : cases) {
        CAPTURE(c.y);
        // The -1 names no player slot, so nobody is left out as the shooter. z 100.3 lies off the
        // player's centre line, so that the low shot meets a leg and not the gap between the two.
        HitResult h = weapon_hit_test(-1, 10, c.y, 100.3f, 1, 0, 0, 128);
        CHECK(h.type == c.type);
        if(h.type == HIT_PLAYER) {
            CHECK(h.part == c.part);
            CHECK(h.player_id == 9);
            // The shot starts 20 blocks from the target's position; the margin allows for box
            // faces lying in front of or behind that point.
            CHECK((h.distance > 19 && h.distance < 20.5f));
        }
    }
}

TEST_CASE("the nearest of a player and a block wins, either way round") {
    WeaponWorld w;
    weapon_body_test = player_body_test;
    // The third argument counts height downwards from 63, so 63 - 30 = 33 is the block at y 30,
    // level with the shots.
    put_block(40, 100, 63 - 30); // game block (40, 30, 100)
    target_at(30);
    CHECK(weapon_hit_test(-1, 10, 30.4f, 100.1f, 1, 0, 0, 128).type == HIT_PLAYER);
    // Now the player is 50 - 10 = 40 away and the block's near face 40 - 10 = 30 away, so the
    // order is reversed.
    target_at(50);
    HitResult h = weapon_hit_test(-1, 10, 30.4f, 100.1f, 1, 0, 0, 128);
    CHECK(h.type == HIT_BLOCK);
    CHECK(h.distance == doctest::Approx(30));
    // The shooter's own boxes never stop its shot.
    CHECK(weapon_hit_test(9, 10, 30.4f, 100.1f, 1, 0, 0, 128).type == HIT_BLOCK);
}

TEST_CASE("the local player's shot reports the victim and part it hit") {
    WeaponWorld w;
    weapon_body_test = player_body_test;
    target_at(30);
    shooter_at(20, 30.1f - 1.1f, 100.1f, 1, 0, 0); // the shot leaves at 30.1: the torso
    // A fixed seed makes the spread repeatable, so the shot cannot stray off the torso on some
    // runs only.
    weapon_spread_seed(1);
    weapon_fire(100);
    bool reported = false;
    for(const GameRequest& r : requests)
        if(r.kind == GAME_REQUEST_HIT)
            reported = r.target == 9 && r.value == HIT_TORSO;
    CHECK(reported);
}

TEST_CASE("the hit test finds what testing every player's boxes finds, for random shots") {
    WeaponWorld w;
    weapon_body_test = player_body_test;
    srand(7);
    // The mask keeps 15 bits whatever RAND_MAX is, giving values from 0 to 1 with both ends
    // included.
    auto r = [] { return (float)(rand() & 0x7FFF) / 32767.0f; };
    for(int i = 1; i <= 24; i++) {
        Player& p = game_map.players[i];
        p.connected = p.alive = 1;
        p.team = 1;
        p.tool = (uint8_t)(i % 4);
        p.input = i % 3 == 0 ? PLAYER_INPUT_CROUCH : (i % 5 == 0 ? PLAYER_INPUT_SPRINT : 0);
        p.pos = {100 + r() * 12, 20 + r() * 4, 100 + r() * 12};
        p.eye = {p.pos.x, p.pos.y + (i % 7 == 0 ? -0.8f : 0), p.pos.z}; // some mid-climb
        float a = r() * 6.283f;
        p.orientation = p.orientation_shown = {std::cos(a), r() - 0.5f, std::sin(a)};
    }
    int hits = 0;
    for(int shot = 0; shot < 3000; shot++) {
        float o[3] = {94 + r() * 24, 18 + r() * 8, 94 + r() * 24};
        float d[3] = {r() - 0.5f, (r() - 0.5f) * 0.6f, r() - 0.5f};
        HitResult h = weapon_hit_test(-1, o[0], o[1], o[2], d[0], d[1], d[2], 128);
        int best = -1, best_part = 0;
        float best_distance = FLT_MAX;
        // This plain search is the reference for the result above. Its strict comparison keeps the
        // lowest slot on a tie, so the hit test has to settle ties the same way.
        for(int i = 1; i <= 24; i++) {
            int part;
            float distance;
            if(player_body_test(game_map.players[i], o, d, clock_now(), &part, &distance) &&
               distance < best_distance) {
                best = i, best_part = part, best_distance = distance;
            }
        }
        CAPTURE(shot);
        if(best < 0) {
            CHECK(h.type != HIT_PLAYER);
            continue;
        }
        hits++;
        REQUIRE(h.type == HIT_PLAYER);
        CHECK(h.player_id == best);
        CHECK(h.part == best_part);
        // Exact equality, without a tolerance, expects both ways to pose the players at the same
        // time and to reach the distance by the same arithmetic.
        CHECK(h.distance == best_distance);
    }
    // Guards against a scene where nearly every shot misses and the comparison proves little.
    CHECK(hits > 100);
}
