// Tracers in flight and a grenade drawn by the world pass through llvmpipe, kept as a picture in
// build/test-artefacts/ and pinned by sampled pixels.
#include "gl_fixture.h"

#include "core/clock.h"
#include "core/config.h"
#include "game/camera.h"
#include "game/game.h"
#include "game/game_map.h"
#include "game/grenade.h"
#include "game/weapon.h"
#include "net/game_state.h"
#include "net/session.h"
#include "render/model.h"
#include "render/render.h"
#include "support/temp_config.h"
#include "ui/hud.h"
#include "world/world.h"

#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr int W = 320, H = 240;

struct WeaponScene {
    SettingsBack settings_back;
    Camera saved_camera = camera;
    Screen* saved_screen = hud_active;
    uint8_t gamemode = network_session.gamestate.gamemode;
    bool gl2 = render_gl2;
    Screen screen;

    WeaponScene() {
        settings.render_distance = 128;
        settings.smooth_fog = 0;
        settings.voxlap_models = 0;
        network_session.gamestate.gamemode = 255;
        const char* v = (const char*)glGetString(GL_VERSION);
        render_gl2 = v && atoi(v) > 1;
        screen.render_world = true;
        hud_active = &screen;
        {
            std::unique_lock lock(world_map_lock);
            (void)vxl_create(world_map, 512, 512, 64);
            world_map_replaced();
        }
        model_init();
        players_reset();
        game_map_reset();
        camera = Camera{};
        camera.camera_mode = CAMERA_FREE;
        camera.x = 256.5f, camera.y = 2, camera.z = 250;
        camera.azimuth = 0; // toward +z
        camera.polar = 1.5707964f + 0.2f;
    }
    ~WeaponScene() {
        game_map_reset();
        model_release_all();
        players_reset();
        camera = saved_camera;
        hud_active = saved_screen;
        network_session.gamestate.gamemode = gamemode;
        render_gl2 = gl2;
    }
};

void put_tracer(int weapon, Vec3f at, Vec3f velocity) {
    Tracer t;
    t.weapon = (uint8_t)weapon;
    t.start = t.position = at;
    t.velocity = velocity;
    t.created = (float)clock_now();
    game_map.tracers.add(t);
}

// Two frames: a model's first cube-style draw only builds its meshes.
std::vector<uint8_t> frame(GlFixture& fx) {
    glViewport(0, 0, W, H);
    hud_render_frame();
    hud_render_frame();
    return fx.read();
}

bool near(const uint8_t* c, int r, int g, int b, int tolerance = 12) {
    return std::abs(c[0] - r) <= tolerance && std::abs(c[1] - g) <= tolerance && std::abs(c[2] - b) <= tolerance;
}

// Pixels of a tracer's orange in the rectangle (top-left origin): far more red than blue.
int count_tracer(const GlFixture& fx, const std::vector<uint8_t>& p, int x0, int y0, int x1, int y1) {
    int n = 0;
    for(int y = y0; y < y1; y++)
        for(int x = x0; x < x1; x++) {
            const uint8_t* c = fx.at_top(p, x, y);
            n += c[0] > 120 && c[0] > c[2] + 60;
        }
    return n;
}

// The grenade's olive: green above red above blue, all dark.
int count_olive(const std::vector<uint8_t>& p) {
    int n = 0;
    for(size_t i = 0; i < p.size(); i += 4)
        n += p[i + 1] > p[i + 2] + 10 && p[i] > p[i + 2] && p[i + 1] < 140 && p[i] < 130;
    return n;
}

} // namespace

TEST_CASE("tracers in flight and a grenade are drawn where they are") {
    GlFixture fx(true, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    WeaponScene scene;
    std::vector<uint8_t> empty = frame(fx);
    CHECK(count_tracer(fx, empty, 0, 0, W, H) == 0);
    CHECK(count_olive(empty) == 0);

    // A rifle tracer crossing the view from right to left (map x grows to the left), an SMG
    // tracer further off, and a grenade on the ground in front.
    put_tracer(WEAPON_RIFLE, {255.5f, 2.2f, 256}, {8, 0, 0});
    put_tracer(WEAPON_SMG, {258.5f, 3.0f, 262}, {8, 0.5f, 2});
    Grenade g;
    g.fuse = 100;
    g.created = clock_now();
    g.position = {256.5f, 1, 253};
    (void)grenade_add(g);
    std::vector<uint8_t> p = frame(fx);
    fx.keep(p, "weapons_in_flight.png");

    // Checked by eye once: against the sky, the long rifle tracer right of the centre a little
    // below the middle, the short SMG tracer further off on the left, and between them the
    // olive grenade with its steel fuse and brass ring, standing upright.
    CHECK(near(fx.at_top(p, 5, 5), 128, 232, 255, 2));
    CHECK(near(fx.at_top(p, 191, 78), 142, 106, 43));   // the rifle tracer
    CHECK(near(fx.at_top(p, 131, 69), 141, 113, 54));   // the SMG tracer
    CHECK(near(fx.at_top(p, 155, 54), 41, 50, 29));     // the grenade's body
    int rifle = count_tracer(fx, p, 171, 70, 215, 86), smg = count_tracer(fx, p, 115, 62, 142, 76);
    CHECK(rifle > 60);
    CHECK(smg > 6);
    CHECK(rifle > 2 * smg); // longer and nearer
    CHECK(count_olive(p) > 200);
    // Nothing else is drawn: away from the three objects the frame is the empty one.
    for(int y = 0; y < H; y += 7)
        for(int x = 0; x < W; x += 7) {
            bool object = (x >= 110 && x < 215 && y >= 35 && y < 90);
            if(!object)
                CHECK(near(fx.at_top(p, x, y), fx.at_top(empty, x, y)[0], fx.at_top(empty, x, y)[1], fx.at_top(empty, x, y)[2], 1));
        }
}

TEST_CASE("the block a spade would dig is outlined in white") {
    GlFixture fx(true, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    WeaponScene scene;
    Player& me = game_map.players[local_player.id];
    me.connected = me.alive = 1;
    me.team = 0;
    me.tool = TOOL_SPADE;
    camera.camera_mode = CAMERA_FIRST_PERSON;
    camera.polar = 1.5707964f;
    auto white = [&](const std::vector<uint8_t>& p) {
        int n = 0;
        for(size_t i = 0; i < p.size(); i += 4)
            n += p[i] > 240 && p[i + 1] > 240 && p[i + 2] > 240;
        return n;
    };
    int before = white(frame(fx));
    // Three blocks ahead at eye height, as the game step leaves it for a spade.
    game_map.block_outline.cells = {256, 2, 253};
    game_map.block_outline.blocks = 1;
    std::vector<uint8_t> p = frame(fx);
    fx.keep(p, "spade_outline.png");
    CHECK(white(p) > before + 100);
    // The same cell for the gun: no outline.
    me.tool = TOOL_GUN;
    CHECK(white(frame(fx)) == before);
    game_map.block_outline = BlockOutline{};
}
