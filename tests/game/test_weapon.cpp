// Weapons on the live map: the spread generator, the ray tests, shots and their requests, block
// damage, reloads, recoil, the spade, the block tool and the grenade held too long.
#include "weapon_fixture.h"

#include "game/block_line.h"
#include "game/camera.h"
#include "game/game_map.h"

#include <cmath>

namespace {

// A block in game axes (height y), in the map's axes underneath.
void put_game_block(int x, int y, int z) {
    put_block(x, z, 63 - y);
}

// A rifle shooter whose shot (from eye + 1.1) runs level along +x at height 5.5 through z = 10.5,
// toward a block at (20, 5, 10).
Player& rifle_at_wall() {
    put_game_block(20, 5, 10);
    return shooter_at(10.5f, 4.4f, 10.5f, 1, 0, 0);
}

} // namespace

TEST_CASE("the spread generator starts at 41, 18467 from seed 1 and spread uses two outputs per axis") {
    weapon_spread_seed(1);
    CHECK(weapon_spread_next() == 41);
    CHECK(weapon_spread_next() == 18467);
    CHECK(weapon_spread_next() == 6334);
    CHECK(weapon_spread_next() == 26500);

    // Computed here: s x (r1 - r2) / 16383 per axis, s halved by aiming, halved again by
    // crouching except for the shotgun.
    struct Case {
        uint8_t weapon, weapon_input, input;
        double s;
    } cases[] = {
        {WEAPON_RIFLE, 0, 0, 0.006},
        {WEAPON_SMG, 0, 0, 0.012},
        {WEAPON_SHOTGUN, 0, 0, 0.024},
        {WEAPON_RIFLE, PLAYER_WEAPON_SECONDARY, 0, 0.003},
        {WEAPON_RIFLE, PLAYER_WEAPON_SECONDARY, PLAYER_INPUT_CROUCH, 0.0015},
        {WEAPON_SHOTGUN, PLAYER_WEAPON_SECONDARY, PLAYER_INPUT_CROUCH, 0.012},
    };
    for(const Case& c : cases) {
        CAPTURE((int)c.weapon);
        CAPTURE((int)c.input);
        Player p;
        p.weapon = c.weapon;
        p.weapon_input = c.weapon_input;
        p.input = c.input;
        Vec3f d{1, 0, 0};
        weapon_spread_seed(1);
        weapon_spread(p, d);
        CHECK(d.x == doctest::Approx(1 + c.s * (41 - 18467) / 16383.0));
        CHECK(d.y == doctest::Approx(c.s * (6334 - 26500) / 16383.0));
    }
    // A weapon without a table entry has no spread and touches no generator state.
    Player p;
    p.weapon = 3;
    Vec3f d{0, 1, 0};
    weapon_spread_seed(1);
    weapon_spread(p, d);
    CHECK((d.x == 0 && d.y == 1 && d.z == 0));
    CHECK(weapon_spread_next() == 41);
}

TEST_CASE("the weapon table, and no entry above 2") {
    const WeaponInfo* r = weapon_info(WEAPON_RIFLE);
    const WeaponInfo* s = weapon_info(WEAPON_SMG);
    const WeaponInfo* g = weapon_info(WEAPON_SHOTGUN);
    REQUIRE((r && s && g));
    CHECK((r->delay == 0.5f && s->delay == 0.1f && g->delay == 1.0f));
    CHECK((r->magazine == 10 && r->reserve == 50 && s->magazine == 30 && s->reserve == 120));
    CHECK((g->magazine == 6 && g->reserve == 48 && g->pellets == 8 && r->pellets == 1));
    CHECK((r->block_damage == 50 && s->block_damage == 34 && g->block_damage == 20));
    CHECK((r->shoot_sound == SOUND_SEMISHOOT && g->reload_sound == SOUND_SHOTGUNRELOAD));
    CHECK(weapon_info(3) == nullptr);
    CHECK(weapon_info(255) == nullptr);
    CHECK(weapon_info(-1) == nullptr);
}

TEST_CASE("the hit test returns the nearer of a block and a player") {
    WeaponWorld w;
    put_game_block(20, 5, 10);
    Player& target = game_map.players[7];
    target.connected = target.alive = 1;
    target.team = 1;
    struct Case {
        float target_x;
        uint8_t type;
    } cases[] = {{15.5f, HIT_PLAYER}, {25.5f, HIT_BLOCK}};
    for(const Case& c : cases) {
        CAPTURE(c.target_x);
        target.pos = target.eye = {c.target_x, 5.5f, 10.5f};
        HitResult h = weapon_hit_test(-1, 10.5f, 5.5f, 10.5f, 1, 0, 0, 128);
        CHECK(h.type == c.type);
        if(c.type == HIT_PLAYER) {
            CHECK(h.player_id == 7);
            CHECK(h.distance == doctest::Approx(4.5f));
            CHECK(h.part == HIT_TORSO);
        } else {
            CHECK(h.distance == doctest::Approx(9.5f));
            CHECK(h.point.x == doctest::Approx(20));
        }
    }
    // The shooter, the dead, the disconnected and spectators are never hit.
    target.pos = target.eye = {15.5f, 5.5f, 10.5f};
    CHECK(weapon_hit_test(7, 10.5f, 5.5f, 10.5f, 1, 0, 0, 128).type == HIT_BLOCK);
    target.team = TEAM_SPECTATOR;
    CHECK(weapon_hit_test(-1, 10.5f, 5.5f, 10.5f, 1, 0, 0, 128).type == HIT_BLOCK);
    target.team = 1;
    target.alive = 0;
    CHECK(weapon_hit_test(-1, 10.5f, 5.5f, 10.5f, 1, 0, 0, 128).type == HIT_BLOCK);
    target.alive = 1;
    // Out of range: the block corner lies beyond 4 blocks, the player beyond 3.
    CHECK(weapon_hit_test(-1, 10.5f, 5.5f, 10.5f, 1, 0, 0, 3).type == HIT_NOTHING);
    CHECK(weapon_hit_test(-1, 10.5f, 5.5f, 10.5f, 1, 0, 0, 6).type == HIT_PLAYER);
}

TEST_CASE("two rifle hits within 5 s send one destroy request; a third sends nothing") {
    WeaponWorld w;
    rifle_at_wall();
    weapon_fire(100);
    CHECK(count_requests(GAME_REQUEST_BLOCK_ACTION) == 0);
    BlockDamage* d = game_map.block_damage.get(block_damage_key(20, 5, 10));
    REQUIRE(d);
    CHECK(d->damage == 50);
    CHECK(particle_list().size() == 4 + 1); // chips and the casing
    weapon_fire(101);
    REQUIRE(count_requests(GAME_REQUEST_BLOCK_ACTION) == 1);
    const GameRequest& r = requests[requests.size() - 1];
    CHECK((r.kind == GAME_REQUEST_BLOCK_ACTION && r.value == 1));
    CHECK((r.block.x == 20 && r.block.y == 5 && r.block.z == 10));
    CHECK(particle_list().size() == 4 + 2); // no chips for the destroying shot
    weapon_fire(102);
    weapon_fire(104.9);
    CHECK(count_requests(GAME_REQUEST_BLOCK_ACTION) == 1);
    // After 5 s a block still standing (the server did not remove it) is asked for again.
    weapon_fire(106.1);
    CHECK(count_requests(GAME_REQUEST_BLOCK_ACTION) == 2);
    // Every shot tells the server its aim first.
    CHECK(count_requests(GAME_REQUEST_ORIENTATION) == 5);
    CHECK(requests[0].kind == GAME_REQUEST_WEAPON_INPUT);
    CHECK(requests[1].kind == GAME_REQUEST_ORIENTATION);
}

TEST_CASE("low blocks: height 0 takes no damage, height 1 breaks without a request") {
    WeaponWorld w;
    // Straight down from 5.5 onto the bottom layer.
    shooter_at(30.5f, 4.4f, 30.5f, 0, -1, 0);
    weapon_fire(100);
    weapon_fire(101);
    CHECK(game_map.block_damage.count() == 0);
    CHECK(requests.size() == 2 * 2); // only the aim
    CHECK(particle_list().size() == 2); // the casings
    put_game_block(30, 1, 30);
    weapon_fire(102);
    weapon_fire(103);
    BlockDamage* d = game_map.block_damage.get(block_damage_key(30, 1, 30));
    REQUIRE(d);
    CHECK(d->damage == 100);
    CHECK(count_requests(GAME_REQUEST_BLOCK_ACTION) == 0);
    CHECK(particle_list().size() == 4 + 4 + 4); // chips both times, and casings
}

TEST_CASE("a shotgun shot: eight pellets and tracers, one sound, one casing, recoil once") {
    WeaponWorld w;
    for(int y = 0; y < 10; y++)
        for(int z = 0; z < 20; z++)
            put_game_block(60, y, z);
    Player& p = shooter_at(10.5f, 4.4f, 10.5f, 1, 0, 0, TOOL_GUN, WEAPON_SHOTGUN);
    float polar = camera.polar = 1.5f;
    weapon_fire(100.25);
    CHECK(tracer_count() == 8);
    CHECK(heard_count(SOUND_SHOTGUNSHOOT) == 1);
    CHECK(heard.size() == 1);
    size_t casings = 0, chips = 0;
    for(const Particle& q : particle_list())
        (q.kind == WEAPON_SHOTGUN ? casings : chips)++;
    CHECK(casings == 1);
    // Every pellet chips its block, except one that asks for the block's destruction.
    size_t destroys = count_requests(GAME_REQUEST_BLOCK_ACTION);
    CHECK(chips == 4 * (8 - destroys));
    CHECK(camera.polar == doctest::Approx(polar - 0.1f));
    int damage = 0;
    game_map.block_damage.for_each([&](const uint32_t&, BlockDamage& d) { damage += d.damage; });
    CHECK(damage == std::min<int>(8 * 20, 100 * (int)game_map.block_damage.count()));
    CHECK(game_map.block_damage.count() >= 2); // the pellets spread
    (void)p;
}

TEST_CASE("recoil: doubled while walking, doubled again in the air, halved crouching") {
    // now = 100.3005 s: ms = 100300, ms & 511 = 460, bit 9 set: h = (460 - 255.5) x 0.0001.
    const double h = (460 - 255.5) * 0.0001, v = 0.050000001;
    struct Case {
        uint8_t input, weapon_input, airborne;
        double factor;
    } cases[] = {
        {0, 0, 0, 1},
        {PLAYER_INPUT_FORWARD, 0, 0, 2},
        {PLAYER_INPUT_LEFT, 0, 1, 4},
        {0, 0, 1, 2},
        {PLAYER_INPUT_CROUCH, 0, 0, 0.5},
        {PLAYER_INPUT_CROUCH | PLAYER_INPUT_BACKWARD, 0, 0, 1},
        {PLAYER_INPUT_RIGHT, PLAYER_WEAPON_SECONDARY, 0, 1},
    };
    for(const Case& c : cases) {
        CAPTURE((int)c.input);
        CAPTURE((int)c.airborne);
        WeaponWorld w;
        Player& p = shooter_at(100.5f, 30, 100.5f, 0.6f, 0.8f, 0); // into the sky: no hit
        p.input = c.input;
        p.weapon_input = c.weapon_input;
        p.airborne = c.airborne;
        camera.azimuth = 1;
        camera.polar = 1.5f;
        weapon_fire(100.3005);
        double k = std::sqrt(1 - std::pow(0.8, 4));
        CHECK(camera.azimuth == doctest::Approx(1 + h * c.factor * k).epsilon(1e-5));
        CHECK(camera.polar == doctest::Approx(1.5 - v * c.factor).epsilon(1e-5));
    }
    // Bit 9 clear turns the kick the other way; the view never tips past its limits.
    WeaponWorld w;
    shooter_at(100.5f, 30, 100.5f, 1, 0, 0);
    camera.azimuth = 0.0001f;
    camera.polar = 0.01f;
    weapon_fire(100.6525); // ms = 100652: & 511 = 300, bit 9 clear
    CHECK(camera.azimuth == doctest::Approx(6.283 - (300 - 255.5) * 0.0001 + 0.0001).epsilon(1e-5));
    CHECK(camera.polar == doctest::Approx(0.005f));
}

TEST_CASE("firing per frame: raised gun, ammunition, the interval between shots, no menu") {
    WeaponWorld w;
    Player& p = rifle_at_wall();
    p.weapon_input = PLAYER_WEAPON_PRIMARY;
    local_player.ammo = 2;
    p.tool_time = 99.7f; // raised 0.3 s ago
    weapon_local_update(100, false);
    CHECK(tracer_count() == 0);
    p.tool_time = 0;
    weapon_local_update(100, true);
    CHECK(tracer_count() == 0);
    weapon_local_update(100, false);
    CHECK(tracer_count() == 1);
    CHECK(local_player.ammo == 1);
    weapon_local_update(100.4, false); // within the rifle's 0.5 s
    CHECK(local_player.ammo == 1);
    weapon_local_update(100.5, false);
    CHECK(local_player.ammo == 0);
    weapon_local_update(101.5, false); // empty: nothing fires
    CHECK(tracer_count() == 2);
    CHECK(local_player.ammo == 0);
    // A weapon without a table entry fires nothing.
    p.weapon = 7;
    local_player.ammo = 5;
    weapon_local_update(110, false);
    weapon_fire(111);
    CHECK(local_player.ammo == 5);
    CHECK(tracer_count() == 2);
}

TEST_CASE("reloads: the shotgun shell by shell, the others whole after 2.5 s, never below 0") {
    WeaponWorld w;
    Player& p = shooter_at(10.5f, 4.4f, 10.5f, 1, 0, 0, TOOL_GUN, WEAPON_SHOTGUN);
    local_player.ammo = 2;
    local_player.ammo_reserve = 10;
    REQUIRE(weapon_reload(100));
    CHECK(heard.back().effect == SOUND_SHOTGUNRELOAD);
    REQUIRE(count_requests(GAME_REQUEST_RELOAD) == 1);
    CHECK((requests.back().value == 2 && requests.back().reserve == 10));
    CHECK(!weapon_reload(100.1)); // one at a time
    double t = 100;
    for(int shell = 3; shell <= 6; shell++) {
        CAPTURE(shell);
        weapon_local_update(t + 0.49, false);
        CHECK(local_player.ammo == shell - 1);
        t += 0.5;
        weapon_local_update(t, false);
        CHECK(local_player.ammo == shell);
        CHECK(local_player.ammo_reserve == 10 - (shell - 2));
        CHECK(p.switching == 1); // the gun stays lowered
    }
    CHECK(game_map.weapon.reloading == 0);
    CHECK(heard.back().effect == SOUND_COCK);
    CHECK(heard_count(SOUND_SHOTGUNRELOAD) == 4);
    CHECK(!weapon_reload(t + 1)); // full

    // The server empties the reserve in the middle of a reload: nothing wraps.
    local_player.ammo = 1;
    local_player.ammo_reserve = 3;
    REQUIRE(weapon_reload(200));
    local_player.ammo_reserve = 0;
    weapon_local_update(200.5, false);
    CHECK(local_player.ammo == 1);
    CHECK(local_player.ammo_reserve == 0);
    CHECK(game_map.weapon.reloading == 0);

    // Rifle 3 / 5 -> 8 / 0 after 2.5 s.
    p.weapon = WEAPON_RIFLE;
    local_player.ammo = 3;
    local_player.ammo_reserve = 5;
    REQUIRE(weapon_reload(300));
    weapon_local_update(302.4, false);
    CHECK((local_player.ammo == 3 && local_player.ammo_reserve == 5));
    weapon_local_update(302.5, false);
    CHECK((local_player.ammo == 8 && local_player.ammo_reserve == 0));
    CHECK(game_map.weapon.reloading == 0);
    CHECK(!weapon_reload(303)); // nothing left

    // A magazine the server overfilled is not "reloaded" into a negative count.
    local_player.ammo = 40;
    local_player.ammo_reserve = 20;
    CHECK(!weapon_reload(310));
    CHECK((local_player.ammo == 40 && local_player.ammo_reserve == 20));
    // Only in first person, with the gun, and a weapon in the table.
    local_player.ammo = 1;
    p.tool = TOOL_SPADE;
    CHECK(!weapon_reload(320));
    p.tool = TOOL_GUN;
    camera.camera_mode = CAMERA_FREE;
    CHECK(!weapon_reload(320));
    camera.camera_mode = CAMERA_FIRST_PERSON;
    p.weapon = 3;
    CHECK(!weapon_reload(320));
}

TEST_CASE("a chosen tool shows the tool bar for half a second; a reload and the raise after it never do") {
    WeaponWorld w;
    Player& p = shooter_at(10.5f, 4.4f, 10.5f, 1, 0, 0, TOOL_GUN, WEAPON_RIFLE);
    local_player.ammo = 3;
    local_player.ammo_reserve = 20;
    // The frame's order: the camera step, then the local tool frame and the tool use.
    auto frame = [&] {
        test_clock_now += 1 / 60.0;
        camera_first_person_step(camera, 1 / 60.0f);
        game_local_tool_frame(test_clock_now);
        weapon_local_update(test_clock_now, false);
    };
    p.tool_time = p.switch_time = (float)test_clock_now; // the gun picked with its key
    p.switching = 1;
    int shown = 0;
    for(int i = 0; i < 60; i++, frame())
        shown += player_tool_bar_shown(p);
    CHECK((shown >= 29 && shown <= 31)); // half a second of frames
    REQUIRE(weapon_reload(test_clock_now));
    double start = test_clock_now;
    shown = 0;
    int lowered = 0;
    while(test_clock_now < start + 4) {
        frame();
        shown += player_tool_bar_shown(p);
        lowered += test_clock_now - p.tool_time < PLAYER_TOOL_RAISE_SECONDS;
    }
    CHECK(local_player.ammo == 10);
    CHECK(lowered >= 150); // the gun was down through the reload and came up after it
    CHECK(shown == 0);
}

TEST_CASE("a press of the trigger cancels a shotgun reload and clicks when empty") {
    WeaponWorld w;
    Player& p = shooter_at(10.5f, 4.4f, 10.5f, 1, 0, 0, TOOL_GUN, WEAPON_SHOTGUN);
    local_player.ammo = 0;
    local_player.ammo_reserve = 10;
    REQUIRE(weapon_reload(100));
    p.tool_time = p.use_time = 100;
    p.switching = 1;
    CHECK(weapon_primary_pressed(100.2) == WEAPON_PRESS_EMPTY);
    CHECK(game_map.weapon.reloading == 0);
    CHECK((p.use_time == 0 && p.tool_time == 0 && p.switching == 0));
    CHECK(p.primary_time == doctest::Approx(100.2f));
    CHECK(heard.back().effect == SOUND_EMPTY);
    local_player.ammo = 3;
    CHECK(weapon_primary_pressed(101) == WEAPON_PRESS_NONE);
}

TEST_CASE("the grenade: the pin, the throw, and the one held too long needs grenades left") {
    WeaponWorld w;
    Player& p = shooter_at(10.5f, 4.4f, 10.5f, 1, 0, 0, TOOL_GRENADE);
    p.velocity = {0.1f, 0, 0};
    local_player.grenades = 2;
    CHECK(weapon_primary_pressed(100) == WEAPON_PRESS_PIN);
    CHECK(heard.back().effect == SOUND_PIN);
    REQUIRE(weapon_primary_released(101));
    CHECK(local_player.grenades == 1);
    REQUIRE(count_requests(GAME_REQUEST_GRENADE) == 1);
    const GameRequest& r = requests.back();
    CHECK(r.fuse == doctest::Approx(2.0f));
    CHECK((r.position.x == 10.5f && r.position.y == 4.4f));
    CHECK(r.vector.x == doctest::Approx(1.1f));
    CHECK(grenade_count() == 1);
    CHECK(p.use_time == 101.0f);
    // Too soon after the last throw: no pin, no throw.
    CHECK(weapon_primary_pressed(101.2) == WEAPON_PRESS_NONE);
    CHECK(!weapon_primary_released(101.3));

    // Held for more than 3 s: a fuse-0 grenade at the player's position.
    p.weapon_input = PLAYER_WEAPON_PRIMARY;
    p.primary_time = 200;
    weapon_local_update(203, false);
    CHECK(count_requests(GAME_REQUEST_GRENADE) == 1);
    weapon_local_update(203.01, false);
    REQUIRE(count_requests(GAME_REQUEST_GRENADE) == 2);
    CHECK(requests.back().fuse == 0);
    CHECK((requests.back().vector.x == 0 && requests.back().vector.y == 0 && requests.back().vector.z == 0));
    CHECK(local_player.grenades == 0);
    CHECK(p.primary_time == doctest::Approx(203.01f));
    CHECK(grenade_count() == 2);
    // With none left nothing more goes out, however long it is held.
    weapon_local_update(210, false);
    weapon_local_update(220, false);
    CHECK(count_requests(GAME_REQUEST_GRENADE) == 2);
    CHECK(local_player.grenades == 0);
    CHECK(!weapon_primary_released(230));
}

TEST_CASE("the block tool places one block at the build target, in reach, above height 1") {
    WeaponWorld w(60); // the floor's top at height 3
    Player& p = shooter_at(10.5f, 4, 10.5f, 1, 0, 0, TOOL_BLOCK);
    camera.x = 10.5f;
    camera.y = 5.1f;
    camera.z = 10.5f;
    camera.polar = 2.3f; // looking down ahead
    camera.azimuth = 0;
    p.weapon_input = PLAYER_WEAPON_PRIMARY;
    WeaponCell c;
    REQUIRE(weapon_build_target(&c));
    CHECK(c.y == 4);
    weapon_local_update(100, false);
    REQUIRE(count_requests(GAME_REQUEST_BLOCK_ACTION) == 1);
    CHECK(requests.back().value == 0);
    CHECK((requests.back().block.x == c.x && requests.back().block.y == c.y && requests.back().block.z == c.z));
    CHECK(local_player.blocks == 49);
    weapon_local_update(100.4, false); // within 0.5 s of the last
    CHECK(count_requests(GAME_REQUEST_BLOCK_ACTION) == 1);
    local_player.blocks = 0;
    weapon_local_update(101, false);
    CHECK(count_requests(GAME_REQUEST_BLOCK_ACTION) == 1);
    // Too far: looking nearly level the floor is reached beyond 5 blocks.
    local_player.blocks = 10;
    camera.polar = 1.75f;
    CHECK(!weapon_build_target(&c));
}

TEST_CASE("a line of blocks is sent only when every cell is affordable") {
    WeaponWorld w;
    shooter_at(10.5f, 4.4f, 10.5f, 1, 0, 0, TOOL_BLOCK);
    local_player.blocks = 9;
    CHECK(!weapon_place_line({10, 5, 10}, {19, 5, 10}, 100)); // 10 cells
    CHECK(requests.empty());
    CHECK(local_player.blocks == 9);
    REQUIRE(weapon_place_line({10, 5, 10}, {18, 5, 10}, 100));
    CHECK(local_player.blocks == 0);
    REQUIRE(requests.size() == 1);
    CHECK((requests[0].kind == GAME_REQUEST_BLOCK_LINE && requests[0].block.x == 10 && requests[0].block_end.x == 18));
    CHECK(!weapon_place_line({10, 5, 10}, {600, 5, 10}, 100));
}

TEST_CASE("block_line walks the cells of the table") {
    struct Case {
        WireBlock start, end;
        std::vector<WireBlock> cells;
        int count;
    } cases[] = {
        {{0, 0, 0}, {3, 1, 0}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}}, 5},
        {{5, 5, 5}, {5, 5, 5}, {{5, 5, 5}}, 1},
        {{0, 0, 0}, {0, 0, 63}, {}, 64},
        {{0, 0, 0}, {100, 0, 0}, {}, 64},
        {{10, 10, 10}, {7, 10, 10}, {{10, 10, 10}, {9, 10, 10}, {8, 10, 10}, {7, 10, 10}}, 4},
        // Between y and z, y leads on a tie.
        {{0, 0, 0}, {0, 2, 2}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 2}, {0, 2, 2}}, 5},
        // Endpoints off the map are refused before any arithmetic.
        {{0, 0, 0}, {0, 0, 100}, {}, 0},
        {{0, 0, 60}, {0, 0, 70}, {}, 0},
        {{-1, 0, 0}, {3, 0, 0}, {}, 0},
        {{0, 0, 0}, {INT32_MAX, INT32_MIN, 0}, {}, 0},
        {{511, 511, 63}, {512, 511, 63}, {}, 0},
    };
    for(const Case& c : cases) {
        CAPTURE(c.end.x);
        CAPTURE(c.end.z);
        WireBlock out[BLOCK_LINE_MAX];
        int n = block_line(c.start, c.end, out);
        CHECK(n == c.count);
        CHECK(block_line(c.start, c.end, nullptr) == n);
        for(size_t i = 0; i < c.cells.size() && (int)i < n; i++) {
            CAPTURE(i);
            CHECK((out[i].x == c.cells[i].x && out[i].y == c.cells[i].y && out[i].z == c.cells[i].z));
        }
        if(n > 1) {
            // Neighbouring cells share a face.
            for(int i = 1; i < n; i++)
                CHECK(std::abs(out[i].x - out[i - 1].x) + std::abs(out[i].y - out[i - 1].y) +
                          std::abs(out[i].z - out[i - 1].z) ==
                      1);
        }
    }
}

TEST_CASE("the spade: a swing damages, two break a block, a miss wooshes, digging waits a second") {
    WeaponWorld w;
    put_game_block(12, 5, 10);
    Player& p = shooter_at(10.5f, 4.4f, 10.5f, 1, 0, 0, TOOL_SPADE);
    camera.x = 10.5f;
    camera.y = 5.5f;
    camera.z = 10.5f;
    camera.azimuth = 1.5707964f; // along +x
    camera.polar = 1.5707964f;
    p.weapon_input = PLAYER_WEAPON_PRIMARY;
    local_player.blocks = 49;
    weapon_spade_update(local_player.id, 100);
    CHECK(heard.back().effect == SOUND_HITGROUND);
    CHECK(game_map.block_damage.get(block_damage_key(12, 5, 10))->damage == 50);
    CHECK(particle_list().size() == 4);
    CHECK((p.spade_mode == 1 && p.spade_swung == 1));
    weapon_spade_update(local_player.id, 100.15); // not yet 0.2 s
    CHECK(game_map.block_damage.get(block_damage_key(12, 5, 10))->damage == 50);
    weapon_spade_update(local_player.id, 100.25);
    REQUIRE(count_requests(GAME_REQUEST_BLOCK_ACTION) == 1);
    CHECK(requests.back().value == 1);
    CHECK(local_player.blocks == 50);
    CHECK(particle_list().size() == 4);
    // Into the air: a woosh.
    camera.azimuth = 4.712389f;
    weapon_spade_update(local_player.id, 100.5);
    CHECK(heard.back().effect == SOUND_WOOSH);
    CHECK(heard.back().owner == local_player.id);

    // Releasing both resets the swing; the dig comes one second after the first woosh.
    p.weapon_input = 0;
    weapon_spade_update(local_player.id, 101);
    CHECK((p.spade_swung == 0 && p.spade_mode == 0));
    camera.azimuth = 1.5707964f;
    p.weapon_input = PLAYER_WEAPON_SECONDARY;
    requests.clear();
    weapon_spade_update(local_player.id, 102);
    CHECK(heard.back().effect == SOUND_WOOSH);
    CHECK(requests.empty());
    weapon_spade_update(local_player.id, 102.9);
    CHECK(requests.empty());
    weapon_spade_update(local_player.id, 103.1);
    REQUIRE(requests.size() == 1);
    CHECK((requests[0].value == 2 && requests[0].block.x == 12 && requests[0].block.y == 5));
    // A remote player's swing shows its effects but changes and sends nothing.
    Player& other = game_map.players[3];
    other.connected = other.alive = 1;
    other.team = 1;
    other.tool = TOOL_SPADE;
    other.pos = other.eye = {14.5f, 4.4f, 10.5f};
    other.orientation = {-1, 0, 0};
    other.weapon_input = PLAYER_WEAPON_PRIMARY;
    game_map.block_damage.clear();
    requests.clear();
    weapon_spade_update(3, 200);
    CHECK(heard.back().effect == SOUND_HITGROUND);
    CHECK(game_map.block_damage.count() == 0);
    CHECK(requests.empty());
}

TEST_CASE("the spade outlines the block it would dig: in reach and above height 1 only") {
    struct Case {
        const char* what;
        int x, y;
        bool outlined;
    } cases[] = {
        {"a block in reach", 12, 5, true},
        {"a block beyond four blocks", 16, 5, false},
        {"a block of the bottom layers", 12, 1, false},
    };
    for(const Case& c : cases) {
        CAPTURE(c.what);
        WeaponWorld w;
        put_game_block(c.x, c.y, 10);
        shooter_at(10.5f, (float)c.y - 0.6f, 10.5f, 1, 0, 0, TOOL_SPADE);
        camera.x = 10.5f;
        camera.y = (float)c.y + 0.5f;
        camera.z = 10.5f;
        camera.azimuth = 1.5707964f; // along +x
        camera.polar = 1.5707964f;
        weapon_local_update(100, false);
        const BlockOutline& o = game_map.block_outline;
        if(c.outlined) {
            CHECK(o.cells == std::vector<int>{c.x, c.y, 10});
            CHECK(o.blocks == 1);
        } else {
            CHECK(o.cells.empty());
        }
    }
}

TEST_CASE("a spade or gun hit on a player bleeds and is reported; remote shots send nothing") {
    WeaponWorld w;
    Player& p = shooter_at(10.5f, 4.4f, 10.5f, 1, 0, 0);
    Player& victim = game_map.players[5];
    victim.connected = victim.alive = 1;
    victim.team = 1;
    victim.pos = victim.eye = {16.5f, 4.9f, 10.5f}; // the shot at 5.5 crosses the head
    weapon_fire(100);
    REQUIRE(count_requests(GAME_REQUEST_HIT) == 1);
    const GameRequest* hit = nullptr;
    for(const GameRequest& r : requests)
        if(r.kind == GAME_REQUEST_HIT)
            hit = &r;
    CHECK((hit->target == 5 && hit->value == HIT_HEAD));
    CHECK(heard_count(SOUND_WHACK) == 1);
    size_t blood = 0;
    for(const Particle& q : particle_list())
        blood += q.kind == PARTICLE_CUBE && q.color == 255u;
    CHECK(blood == 8);

    // The victim shoots back: ammunition, sound, tracer, casing; no request.
    requests.clear();
    heard.clear();
    victim.tool = TOOL_GUN;
    victim.weapon = WEAPON_SMG;
    victim.ammo = 1;
    victim.orientation = {-1, 0, 0};
    victim.eye.y = 3.9f; // its shot at 5.0 crosses the local player
    victim.weapon_input = PLAYER_WEAPON_PRIMARY;
    size_t before = tracer_count();
    weapon_remote_fire(5, 200);
    CHECK(victim.ammo == 0);
    CHECK(tracer_count() == before + 1);
    CHECK(requests.empty());
    CHECK(heard_count(SOUND_SMGSHOOT) == 1);
    CHECK(heard_count(SOUND_HITPLAYER) + heard_count(SOUND_WHACK) == 1); // it hit the local player
    weapon_remote_fire(5, 201); // no ammunition left
    CHECK(tracer_count() == before + 1);
    // A remote weapon above 2 fires nothing and indexes nothing.
    victim.weapon = 200;
    victim.ammo = 10;
    weapon_remote_fire(5, 300);
    CHECK(victim.ammo == 10);
    (void)p;
}

TEST_CASE("with no network sink nothing is asked of anyone") {
    WeaponWorld w;
    game_request_sink = nullptr;
    rifle_at_wall();
    weapon_fire(100);
    weapon_fire(101);
    CHECK(requests.empty());
    CHECK(game_map.block_damage.get(block_damage_key(20, 5, 10))->damage == 100);
}
