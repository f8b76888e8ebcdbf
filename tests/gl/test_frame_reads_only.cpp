// The renderer only reads: a busy scene drawn twice leaves every player, list, timer and request
// as it was, and nothing is fired, dug, sent or heard. The game step, run after, does change them.
#include "gl_fixture.h"

#include "core/config.h"
#include "game/block_outline.h"
#include "game/game.h"
#include "game/game_map.h"
#include "game/weapon_fixture.h"
#include "net/game_state.h"
#include "render/model.h"
#include "render/render.h"
#include "ui/hud.h"
#include "world/falling.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int W = 320, H = 240;

// Every piece of game state a frame could touch, as bytes.
std::string snapshot() {
    std::string s;
    auto add = [&s](const void* p, size_t n) { s.append((const char*)p, n); };
    add(game_map.players, sizeof(game_map.players));
    add(&local_player, sizeof(local_player));
    add(&camera, sizeof(camera));
    add(&game_map.aim_target, sizeof(game_map.aim_target));
    for(const Particle& p : particle_list())
        add(&p, sizeof(p));
    {
        auto lock = game_map.tracers.lock();
        for(size_t i = 0; i < game_map.tracers.count(); i++)
            add(&game_map.tracers[i], sizeof(Tracer));
    }
    {
        auto lock = game_map.grenades.lock();
        for(size_t i = 0; i < game_map.grenades.count(); i++)
            add(&game_map.grenades[i], sizeof(Grenade));
    }
    game_map.block_damage.for_each([&](const uint32_t& key, const BlockDamage& d) {
        add(&key, sizeof(key));
        add(&d, sizeof(d));
    });
    for(int c : game_map.block_outline.cells)
        add(&c, sizeof(c));
    add(&game_map.block_outline.blocks, sizeof(game_map.block_outline.blocks));
    {
        auto lock = game_map.falling_groups.lock();
        for(size_t i = 0; i < game_map.falling_groups.count(); i++) {
            const FallingGroup& g = game_map.falling_groups[i];
            add(g.position, sizeof(g.position));
            add(&g.angle_x, sizeof(g.angle_x));
        }
    }
    s += std::to_string(requests.size()) + "/" + std::to_string(heard.size());
    return s;
}

struct BusyScene : WeaponWorld {
    Settings saved = settings;
    Screen* saved_screen = hud_active;
    Screen screen;

    BusyScene() : WeaponWorld(40) {
        settings.render_distance = 128;
        settings.smooth_fog = 0;
        model_init();
        screen.render_world = true;
        screen.render_localplayer = true;
        hud_active = &screen;
        // The local player in first person, a rifle raised long ago, the trigger held.
        Player& me = shooter_at(256, 26, 250, 0, 0, 1);
        me.weapon_input = PLAYER_WEAPON_PRIMARY;
        camera.x = 256, camera.y = 27, camera.z = 250;
        camera.azimuth = 0;
        camera.polar = 1.5707964f;
        // A remote gunner with the trigger held, and a remote digger swinging.
        Player& gunner = game_map.players[3];
        gunner.connected = gunner.alive = 1;
        gunner.team = 1;
        gunner.tool = TOOL_GUN;
        gunner.weapon = WEAPON_SMG;
        gunner.ammo = 30;
        gunner.weapon_input = PLAYER_WEAPON_PRIMARY;
        gunner.pos = gunner.eye = {256, 26, 256};
        gunner.orientation = gunner.orientation_shown = {0, 0, -1};
        Player& digger = game_map.players[4];
        digger = gunner;
        digger.tool = TOOL_SPADE;
        digger.pos = digger.eye = {258, 26, 256};
        // A grenade, a tracer, debris and an old block damage the step would drop.
        Grenade g;
        g.position = {255, 27, 254};
        g.velocity = {0.1f, 0, 0};
        g.fuse = 100;
        g.created = test_clock_now;
        (void)grenade_add(g);
        tracer_add(WEAPON_RIFLE, 256, 27, 251, 0, 0, 8);
        particles_emit(255, 256, 27, 253, 3.5f, 0.4f);
        (void)block_damage_add({256, 23, 255}, 50, (float)test_clock_now - 20);
        requests.clear();
        heard.clear();
    }
    ~BusyScene() {
        model_release_all();
        settings = saved;
        hud_active = saved_screen;
    }
};

} // namespace

TEST_CASE("drawing a frame twice changes nothing a test can see; the game step does") {
    GlFixture fx(true, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    BusyScene scene;
    const std::string before = snapshot();
    for(int frame = 0; frame < 2; frame++) {
        glViewport(0, 0, W, H);
        hud_render_frame();
        CHECK(snapshot() == before);
    }
    CHECK(requests.empty());
    CHECK(heard.empty());

    // The same scene stepped: the local rifle and the remote SMG fire, the spade swings, the old
    // block damage is dropped.
    FrameTiming timing;
    game_step(timing, 1 / 60.0, true, true);
    CHECK(snapshot() != before);
    CHECK(count_requests(GAME_REQUEST_WEAPON_INPUT) == 1);
    CHECK(heard_count(SOUND_SEMISHOOT) == 1);
    CHECK(heard_count(SOUND_SMGSHOOT) == 1);
    CHECK(game_map.block_damage.count() == 0);
}
