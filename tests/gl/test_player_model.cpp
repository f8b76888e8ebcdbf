// Players drawn by the world pass through llvmpipe: a posed soldier at a fixed camera, crouching,
// the dead body, the aim target under the crosshair and the first-person view.
#include "gl_fixture.h"

#include "core/clock.h"
#include "core/config.h"
#include "game/camera.h"
#include "game/game.h"
#include "game/game_map.h"
#include "net/game_state.h"
#include "net/session.h"
#include "render/model.h"
#include "render/player_model.h"
#include "render/render.h"
#include "support/temp_config.h"
#include "ui/hud.h"
#include "world/world.h"

#include <lodepng.h>

#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr int W = 160, H = 120;
constexpr int SLOT = 3;

struct PlayerScene {
    SettingsBack settings_back;
    Camera saved_camera = camera;
    Screen* saved_screen = hud_active;
    uint8_t gamemode = network_session.gamestate.gamemode;
    bool gl2 = render_gl2;
    Screen screen;

    PlayerScene() {
        settings.render_distance = 128;
        settings.smooth_fog = 0;
        settings.voxlap_models = 0;
        settings.show_player_arms = 0;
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
        Player& p = game_map.players[SLOT];
        p.connected = 1;
        p.alive = 1;
        p.team = 0;
        p.tool = TOOL_GUN;
        p.weapon = 0;
        p.pos = p.eye = {256.5f, 32, 254};
        p.orientation = p.orientation_shown = {0, 0, -1}; // facing the camera
        camera = Camera{};
        camera.camera_mode = CAMERA_FREE;
        camera.x = 256.5f, camera.y = 32, camera.z = 250;
        camera.azimuth = 0; // toward +z
        camera.polar = GLM_PI_2f;
    }
    ~PlayerScene() {
        model_release_all();
        players_reset();
        camera = saved_camera;
        hud_active = saved_screen;
        network_session.gamestate.gamemode = gamemode;
        render_gl2 = gl2;
    }
};

// Two frames: a model's first cube-style draw only builds its meshes.
std::vector<uint8_t> frame(GlFixture& fx, const char* name) {
    glViewport(0, 0, W, H);
    hud_render_frame();
    hud_render_frame();
    std::vector<uint8_t> p = fx.read();
    if(getenv("GM_SAVE_FRAMES")) {
        std::vector<uint8_t> flipped(p.size());
        for(int y = 0; y < H; y++)
            memcpy(&flipped[(size_t)y * W * 4], &p[(size_t)(H - 1 - y) * W * 4], (size_t)W * 4);
        (void)lodepng::encode(std::string("/tmp/") + name, flipped, W, H);
    }
    return p;
}

// Bounding box of the pixels that are not sky or horizon fog (x0, y0, x1, y1), and their count.
int figure(const std::vector<uint8_t>& p, int box[4]) {
    box[0] = box[1] = W, box[2] = box[3] = -1;
    int n = 0;
    for(int y = 0; y < H; y++)
        for(int x = 0; x < W; x++) {
            const uint8_t* px = &p[((size_t)y * W + x) * 4];
            // The sky and the fogged far ground are bright and bluish; the soldier is darker.
            if(px[0] + px[1] + px[2] > 420 || (px[2] > 150 && px[1] > 130))
                continue;
            n++;
            box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
            box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
        }
    return n;
}

int team_pixels(const std::vector<uint8_t>& p) {
    int n = 0;
    for(size_t i = 0; i < p.size(); i += 4)
        n += p[i + 2] > p[i] + 30 && p[i + 2] > p[i + 1] + 20 && p[i + 2] < 150;
    return n;
}

} // namespace

TEST_CASE("a soldier standing, crouching and dead in front of a fixed camera") {
    GlFixture fx(true, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    PlayerScene scene;
    Player& p = game_map.players[SLOT];

    std::vector<uint8_t> standing = frame(fx, "player_standing.png");
    int stand[4];
    int stand_n = figure(standing, stand);
    // Checked by eye once: a soldier facing the camera, head, blue team shirt, arms holding the
    // rifle forward, two legs, centred in the picture.
    CHECK(stand_n > 600);
    CHECK(team_pixels(standing) > 100);
    CHECK(stand[3] - stand[1] > stand[2] - stand[0]);
    CHECK(std::abs((stand[0] + stand[2]) / 2 - W / 2) < 12);
    // The crosshair (the screen centre) is on it.
    game_aim_update(clock_now());
    CHECK(game_map.aim_target.player == SLOT);
    CHECK(game_map.aim_target.part >= 0);
    CHECK(game_map.aim_target.distance > 2);
    CHECK(game_map.aim_target.distance < 4);

    p.input = PLAYER_INPUT_CROUCH;
    std::vector<uint8_t> crouching = frame(fx, "player_crouching.png");
    int crouch[4];
    CHECK(figure(crouching, crouch) > 400);
    CHECK(crouch[3] - crouch[1] < stand[3] - stand[1]);

    p.input = 0;
    p.alive = 0;
    p.pos.y = 31;
    p.orientation = p.orientation_shown = {1, 0, 0}; // lying across the view
    std::vector<uint8_t> dead = frame(fx, "player_dead.png");
    int body[4];
    CHECK(figure(dead, body) > 100);
    CHECK(body[2] - body[0] > body[3] - body[1]); // lying down
    game_aim_update(clock_now());
    CHECK(game_map.aim_target.player == -1); // the dead are not aimed at
}

TEST_CASE("a spectator is neither drawn nor aimed at; a culled player is not aimed at") {
    GlFixture fx(true, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    PlayerScene scene;
    game_map.players[SLOT].team = TEAM_SPECTATOR;
    int box[4];
    CHECK(figure(frame(fx, "player_spectator.png"), box) == 0);
    game_aim_update(clock_now());
    CHECK(game_map.aim_target.player == -1);
    game_map.players[SLOT].team = 1;
    camera.azimuth = GLM_PIf; // looking away
    CHECK(figure(frame(fx, "player_behind.png"), box) == 0);
    game_aim_update(clock_now());
    CHECK(game_map.aim_target.player == -1);
}

TEST_CASE("the local player in first person shows only its tool") {
    GlFixture fx(true, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    PlayerScene scene;
    Player& me = game_map.players[local_player.id];
    me = game_map.players[SLOT];
    game_map.players[SLOT].connected = 0;
    // The first-person camera sits 1.1 above the eye point, where the body origin is.
    me.pos = me.eye = {camera.x, camera.y - 1.1f, camera.z};
    me.orientation = me.orientation_shown = {0, 0, 1};
    me.tool_time = -10;
    me.use_time = -10;
    local_player.eye_shown = me.eye.y;
    camera.camera_mode = CAMERA_FIRST_PERSON;
    scene.screen.render_localplayer = true;
    int box[4];
    std::vector<uint8_t> gun = frame(fx, "player_first_person.png");
    int n = figure(gun, box);
    CHECK(n > 100);
    // The rifle sits right of centre and low; no body hides the view.
    CHECK(box[0] > W / 2 - 10);
    CHECK(box[1] < H / 2);
    // Aiming hides the gun model.
    me.weapon_input = PLAYER_WEAPON_SECONDARY;
    CHECK(figure(frame(fx, "player_aiming.png"), box) == 0);
    me.weapon_input = 0;
    // A tool being raised is not drawn, and it cannot be aimed.
    me.tool_time = (float)clock_now();
    me.weapon_input = PLAYER_WEAPON_SECONDARY;
    game_local_tool_frame(clock_now()); // the frame loop's tool rules, before drawing
    CHECK(figure(frame(fx, "player_raising.png"), box) == 0);
    CHECK((me.weapon_input & PLAYER_WEAPON_SECONDARY) == 0);
    me = Player{};
}

TEST_CASE("a player watched through its eyes shows its gun, as the local player's own view does") {
    GlFixture fx(true, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    PlayerScene scene;
    Player& watched = game_map.players[SLOT];
    // The body origin sits where the view model puts it under the camera.
    watched.pos = watched.eye = {camera.x, camera.y - 0.85f, camera.z};
    watched.orientation = watched.orientation_shown = {0, 0, 1};
    watched.tool_time = -10;
    watched.use_time = -10;
    camera.camera_mode = CAMERA_FOLLOW;
    camera.follow_player = SLOT;
    camera.follow_eyes = true;
    int box[4];
    std::vector<uint8_t> gun = frame(fx, "player_watched_eyes.png");
    CHECK(figure(gun, box) > 100);
    // The rifle sits right of centre and low; no body hides the view.
    CHECK(box[0] > W / 2 - 10);
    CHECK(box[1] < H / 2);
    camera.follow_eyes = false;
}
