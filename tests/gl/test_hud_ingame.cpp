// The in-game HUD drawn through llvmpipe at 800 x 600 over a generated valley: the loading screen
// half way, the connecting screen, the team selection prompt, the view with its counters and
// crosshair, the scoreboard of two teams, the minimap and the full map, and the rifle scope.
// Each picture is kept in build/test-artefacts/ and pinned by sampled pixels.
#include "gl_fixture.h"

#include "core/clock.h"
#include "core/config.h"
#include "core/input.h"
#include "game/game.h"
#include "game/camera.h"
#include "game/game_map.h"
#include "game/particle.h"
#include "game/player.h"
#include "net/game_state.h"
#include "net/map_transfer.h"
#include "net/network.h"
#include "net/session.h"
#include "render/model.h"
#include "render/render.h"
#include "support/temp_config.h"
#include "ui/hud.h"
#include "ui/hud_ingame.h"
#include "world/chunk.h"
#include "world/world.h"

#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace {

// The picture size of the current test.
int W = 800, H = 600;

double scene_now = 500;
double scene_clock() {
    return scene_now;
}

// Ground height (blocks above the bottom) of a map column: rolling hills with a river along y.
int ground(int x, int y) {
    float h = 14 + 6 * std::sin(x * 0.045f) * std::cos(y * 0.037f) + 3 * std::sin((x + y) * 0.11f);
    float river = std::fabs((float)x - 260 - 30 * std::sin(y * 0.02f));
    if(river < 8)
        return 1;
    if(river < 14)
        h = std::fmin(h, 2 + (river - 8));
    return std::clamp((int)h, 1, 40);
}

uint32_t column_color(int x, int y, int z) {
    int h = ground(x, y);
    int top = 63 - h;
    if(h == 1)
        return 0x2A5AC8;
    if(h <= 4)
        return 0xD8C890;
    uint32_t shade = (uint32_t)((x * 7 + y * 13) % 16);
    if(z == top)
        return (0x40 + shade) << 16 | (0x90 + shade * 2) << 8 | 0x38;
    return 0x7A5A3C;
}

VoxelMap valley() {
    VoxelMap map;
    REQUIRE(vxl_build(
        map, 512, 512, 64,
        [](int x, int y, uint64_t* words) {
            for(int z = 63 - ground(x, y); z < 64; z++)
                words[z >> 6] |= 1ull << (z & 63);
        },
        column_color));
    return map;
}

void mesh_everything() {
    chunk_rebuild_all();
    ChunkJob job;
    while(chunk_try_pop_job(job))
        chunk_post_result(chunk_mesh_job(job));
    std::vector<ChunkResult> results;
    (void)chunk_take_results(results);
    render_apply_chunk_results(results);
}

Player& join(int id, int team, const char* name, float x, float z, int score) {
    Player& p = game_map.players[id];
    p = Player{};
    p.connected = 1;
    p.alive = 1;
    p.team = (uint8_t)team;
    p.tool = TOOL_GUN;
    p.weapon = 0;
    p.score = score;
    float y = 63.0f - (float)(63 - ground((int)x, (int)z)) + 1.5f;
    p.pos = p.eye = {x, y, z};
    p.orientation = p.orientation_shown = {1, 0, 0};
    snprintf(p.name, sizeof(p.name), "%s", name);
    return p;
}

// The valley meshed once for all the pictures; the game state of a small CTF round.
struct Scene {
    SettingsBack settings_back;
    Camera saved_camera = camera;
    Screen* saved_screen = hud_active;
    ClockSource clock_saved = nullptr;

    Scene() {
        settings.render_distance = 96;
        settings.smooth_fog = 0;
        settings.ambient_occlusion = 0;
        settings.greedy_meshing = 1;
        settings.force_displaylist = 0;
        settings.show_fps = 0;
        settings.chat_shadow = 1;
        settings.show_player_arms = 1;
        const char* v = (const char*)glGetString(GL_VERSION);
        render_gl2 = v && atoi(v) > 1;
        scene_now = 500;
        clock_saved = clock_set_source(scene_clock);
        render_map_loading = false;
        network_session = NetworkSession{};
        memset(action_state, 0, sizeof(action_state));
        chat_open = 0;
        chat_text[0] = 0;
        selection_menu = SELECTION_NONE;
        exit_prompt = false;
        game_map.aim_target = GameAimTarget{};
        {
            auto lock = game_map.particles.lock();
            game_map.particles.clear();
        }
        model_init();
        render_chunks_release();
        {
            std::unique_lock lock(world_map_lock);
            world_map = valley();
            world_map_replaced();
        }
        mesh_everything();

        snprintf(network_session.gamestate.team_1_name, sizeof(network_session.gamestate.team_1_name), "Blue");
        snprintf(network_session.gamestate.team_2_name, sizeof(network_session.gamestate.team_2_name), "Green");
        const uint8_t blue[3] = {40, 90, 255}, green[3] = {40, 200, 40};
        memcpy(network_session.gamestate.team_1_color, blue, 3);
        memcpy(network_session.gamestate.team_2_color, green, 3);
        network_session.gamestate.gamemode = GAMEMODE_CTF;
        network_session.gamestate.ctf.capture_limit = 10;
        network_session.gamestate.ctf.team_1_score = 3;
        network_session.gamestate.ctf.team_2_score = 5;
        network_session.gamestate.ctf.team_1_intel.position = {120, 250, 40};
        network_session.gamestate.ctf.team_2_intel.position = {400, 260, 40};
        network_session.gamestate.ctf.team_1_base = {100, 256, 40};
        network_session.gamestate.ctf.team_2_base = {420, 256, 40};

        players_reset();
        for(Player& p : game_map.players)
            p = Player{};
        local_player.id = 0;
        local_player.health = 100;
        local_player.ammo = 8;
        local_player.ammo_reserve = 40;
        local_player.blocks = 50;
        local_player.grenades = 3;
        local_player.hit_time = -100;
        local_player.death_time = -100;
        Player& me = join(0, 0, "Deckard", 200, 300, 4);
        me.orientation = me.orientation_shown = {0.8f, -0.1f, -0.59f};
        join(1, 0, "Rook", 206, 292, 7);
        join(2, 0, "Marlow", 230, 330, 2);
        join(3, 1, "Vesper", 320, 280, 9);
        join(4, 1, "Quill", 330, 300, 1).alive = 0;
        join(5, TEAM_SPECTATOR, "Watcher", 0, 0, 0);
        chat_add(network_session.chat_log, game_color(255, 255, 255), "Rook: cover me on the bridge");
        chat_add(network_session.chat_log, game_color(80, 220, 80), "Vesper: they are coming over the hill");
        chat_add(network_session.kill_feed, game_color(80, 120, 255), "Rook killed Quill (Headshot)");

        camera = Camera{};
        camera.camera_mode = CAMERA_FIRST_PERSON;
        camera.azimuth = std::atan2(0.8f, -0.59f);
        camera.polar = 1.67f;
        // The camera step puts the eye where the player stands and turns the player with it.
        camera_first_person_step(camera, 0);
        hud_active = &hud_ingame;
    }
    ~Scene() {
        render_chunks_release();
        camera = saved_camera;
        hud_active = saved_screen;
        clock_set_source(clock_saved);
        memset(action_state, 0, sizeof(action_state));
        selection_menu = SELECTION_NONE;
        network_session = NetworkSession{};
        players_reset();
        for(Player& p : game_map.players)
            p = Player{};
    }
};

std::vector<uint8_t> frame(GlFixture& fx) {
    glViewport(0, 0, W, H);
    // Twice: the first frame also decides what the world pass of the next one draws.
    hud_render_frame();
    hud_render_frame();
    return fx.read();
}

void keep(const std::vector<uint8_t>& bottom_up, const char* name) {
    std::string dir = std::string(GM_BIN_DIR) + "/../test-artefacts";
    mkdir(dir.c_str(), 0755);
    std::vector<uint8_t> top_down(bottom_up.size());
    for(int y = 0; y < H; y++)
        memcpy(&top_down[(size_t)y * W * 4], &bottom_up[(size_t)(H - 1 - y) * W * 4], (size_t)W * 4);
    CHECK(lodepng_encode32_file((dir + "/" + name).c_str(), top_down.data(), W, H) == 0);
}

// The pixel at (x, y) counted from the top-left, as a picture viewer shows it.
const uint8_t* px(const std::vector<uint8_t>& p, int x, int y) {
    return &p[((size_t)(H - 1 - y) * W + x) * 4];
}

bool near(const uint8_t* p, int r, int g, int b, int tolerance = 24) {
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

// Pixels within the box (top-left based, inclusive) close to the colour.
int count_near(const std::vector<uint8_t>& p, int x0, int y0, int x1, int y1, int r, int g, int b, int tolerance = 30) {
    int n = 0;
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, W - 1), y1 = std::min(y1, H - 1);
    for(int y = y0; y <= y1; y++)
        for(int x = x0; x <= x1; x++)
            n += near(px(p, x, y), r, g, b, tolerance);
    return n;
}

} // namespace

TEST_CASE("HUD pictures: the loading screen half way and the connecting screen") {
    GlFixture fx(true, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    Scene scene;
    network_session.map_transfer.loading = true;
    network_session.map_transfer.received = 400 * 1024;
    network_session.map_transfer.expected = 800 * 1024;
    snprintf(network_session.map_transfer.map_name, sizeof(network_session.map_transfer.map_name), "Hallway");
    std::vector<uint8_t> p = frame(fx);
    keep(p, "hud_loading.png");
    // Black around the splash; the bar's filled half yellow, the rest grey (top at 450 from the top).
    CHECK(near(px(p, 10, 300), 0, 0, 0, 4));
    CHECK(near(px(p, 200, 460), 255, 255, 50, 8));
    CHECK(near(px(p, 380, 460), 255, 255, 50, 8));
    CHECK(near(px(p, 420, 460), 68, 68, 68, 8));
    CHECK(near(px(p, 600, 460), 68, 68, 68, 8));
    // The text below the bar and the map name below it.
    CHECK(count_near(p, 240, 472, 560, 496, 150, 150, 150) > 150);
    CHECK(count_near(p, 340, 504, 460, 520, 204, 204, 204) > 40);
    network_session.map_transfer.loading = false;

    fx.clear();
    hud_connecting_draw(hud_gl_canvas(), "127.0.0.1:32887", nullptr);
    p = fx.read();
    keep(p, "hud_connecting.png");
    CHECK(count_near(p, 150, 470, 650, 500, 255, 255, 255, 20) > 300);
    fx.clear();
    hud_connecting_draw(hud_gl_canvas(), "127.0.0.1:32887", "No response");
    p = fx.read();
    keep(p, "hud_connect_failed.png");
    CHECK(count_near(p, 300, 505, 500, 535, 255, 0, 0, 20) > 100);
}

TEST_CASE("HUD pictures: the team selection prompt with the two team previews, and names of 10 bytes") {
    GlFixture fx(true, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    Scene scene;
    selection_menu = SELECTION_TEAM;
    camera.camera_mode = CAMERA_OVERVIEW;
    camera.x = 256, camera.y = 79, camera.z = 256, camera.polar = 3.14f;
    std::vector<uint8_t> p = frame(fx);
    keep(p, "hud_team_selection.png");
    // Three red prompts along the bottom (tops at 539 from the top).
    CHECK(count_near(p, 100, 540, 300, 556, 255, 0, 0, 40) > 60);
    CHECK(count_near(p, 320, 540, 480, 556, 255, 0, 0, 40) > 60);
    CHECK(count_near(p, 500, 540, 700, 556, 255, 0, 0, 40) > 60);
    // The previews stand left and right of the middle in their team colours.
    CHECK(count_near(p, 100, 300, 380, 600, 40, 90, 255, 50) > 200);
    CHECK(count_near(p, 420, 300, 700, 600, 40, 200, 40, 50) > 200);

    // Team names of the full 10 bytes: each prompt stays in its third.
    snprintf(network_session.gamestate.team_1_name, sizeof(network_session.gamestate.team_1_name), "Undertaker");
    snprintf(network_session.gamestate.team_2_name, sizeof(network_session.gamestate.team_2_name), "Greenhorns");
    p = frame(fx);
    keep(p, "hud_team_selection_long_names.png");
    // Red in each third of the prompt rows, and none where two thirds meet.
    CHECK(count_near(p, 0, 536, 262, 599, 255, 0, 0, 40) > 150);
    CHECK(count_near(p, 271, 536, 528, 599, 255, 0, 0, 40) > 150);
    CHECK(count_near(p, 538, 536, 799, 599, 255, 0, 0, 40) > 150);
    CHECK(count_near(p, 263, 536, 270, 599, 255, 0, 0, 40) == 0);
    CHECK(count_near(p, 529, 536, 537, 599, 255, 0, 0, 40) == 0);
}

TEST_CASE("HUD pictures: a long centred message, the exit prompt and the open chat clear of the counters") {
    GlFixture fx(true, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    Scene scene;
    for(int i = 0; i < 4; i++)
        chat_add(network_session.chat_log, game_color(255, 255, 255),
                 "Rook: a long line about the bridge, the hill and the river beyond them all");
    chat_open = 1;
    snprintf(chat_text, sizeof(chat_text), "on my way");
    exit_prompt = true;
    scene_now = 979;
    centred_message_set("Recording demos/2027-01-04_07-19-50.gmdemo", GAME_COLOR_YELLOW, 4);
    std::vector<uint8_t> p = frame(fx);
    keep(p, "hud_long_message_exit_chat.png");
    // The message in yellow across the middle, with nothing at either edge.
    CHECK(count_near(p, 40, 300, 760, 420, 255, 255, 0, 40) > 400);
    CHECK(count_near(p, 0, 280, 5, 430, 255, 255, 0, 40) == 0);
    CHECK(count_near(p, 794, 280, 799, 430, 255, 255, 0, 40) == 0);
    // "Playing for 16m19s" is not over the minimap, which keeps its black frame and map.
    CHECK(count_near(p, 640, 0, 799, 160, 255, 0, 0, 40) == 0);
    CHECK(count_near(p, 250, 218, 550, 246, 255, 0, 0, 40) > 150);
    // The chat's backdrop ends above the health counter, whose white digits show to their tops.
    CHECK(count_near(p, 300, 547, 399, 562, 255, 255, 255, 40) > 150);
    CHECK(count_near(p, 11, 430, 399, 545, 255, 255, 255, 40) > 300);
}

TEST_CASE("HUD pictures: the first-person view with counters, crosshair, chat and minimap") {
    GlFixture fx(true, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    Scene scene;
    std::vector<uint8_t> p = frame(fx);
    keep(p, "hud_ingame.png");
    // The crosshair's white ticks around the middle.
    CHECK(count_near(p, 392, 292, 407, 307, 255, 255, 255, 40) >= 8);
    // Health: the white "100" left of the middle and the red cross right of it.
    CHECK(count_near(p, 300, 547, 399, 590, 255, 255, 255, 40) > 100);
    CHECK(count_near(p, 402, 558, 430, 585, 220, 40, 46, 40) > 100);
    // Ammunition "8-40" in yellow at the right.
    CHECK(count_near(p, 620, 547, 755, 590, 255, 255, 0, 60) > 100);
    // The minimap's black frame and the map inside it.
    CHECK(near(px(p, 656, 14), 0, 0, 0, 10));
    CHECK(count_near(p, 658, 16, 784, 142, 0, 0, 0, 10) < 2000);
    // The held rifle in the lower right quarter, dark against the grass.
    CHECK(count_near(p, 420, 380, 780, 600, 60, 60, 60, 40) > 300);
}

TEST_CASE("HUD pictures: the scoreboard with players on both teams") {
    GlFixture fx(true, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    Scene scene;
    action_state[ACTION_SCORE] = 1;
    std::vector<uint8_t> p = frame(fx);
    keep(p, "hud_scoreboard.png");
    // The two scores in their team colours.
    CHECK(count_near(p, 150, 113, 250, 160, 40, 90, 255, 40) > 150);
    CHECK(count_near(p, 550, 113, 650, 160, 40, 200, 40, 40) > 150);
    // The local player's row in yellow in the first column (third by score: 7, 4, 2).
    CHECK(count_near(p, 100, 191, 200, 207, 255, 255, 0, 40) > 40);
}

TEST_CASE("HUD pictures: the full map with its grid, markers and the view") {
    GlFixture fx(true, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    Scene scene;
    action_state[ACTION_MAP] = 1;
    std::vector<uint8_t> p = frame(fx);
    keep(p, "hud_full_map.png");
    // The river's blue and the grass across the map square.
    float left = (W - 513) / 2.0f, top = 600 - 556.5f;
    CHECK(count_near(p, (int)left, (int)top, (int)left + 511, (int)top + 511, 0x2A, 0x5A, 0xC8, 20) > 5000);
    CHECK(count_near(p, (int)left, (int)top, (int)left + 511, (int)top + 511, 0x48, 0xA0, 0x38, 40) > 50000);
    // The cyan marker of the view at (200, 300).
    CHECK(count_near(p, (int)left + 192, (int)top + 292, (int)left + 208, (int)top + 308, 0, 255, 255, 60) > 10);
    // Blue base square at (100, 256).
    CHECK(count_near(p, (int)left + 94, (int)top + 250, (int)left + 106, (int)top + 262, 38, 85, 240, 40) > 10);
}

TEST_CASE("HUD pictures at 1920 x 1080: the view, the scoreboard and the loading screen scale with the height") {
    W = 1920, H = 1080;
    GlFixture fx(true, W, H);
    if(!fx.ok()) {
        W = 800, H = 600;
        MESSAGE("no display: skipped");
        return;
    }
    {
        Scene scene;
        action_state[ACTION_SCORE] = 1;
        std::vector<uint8_t> p = frame(fx);
        keep(p, "hud_ingame_1080.png");
        float sy = 1.8f;
        // Health right-aligned at the middle, 53 sy high; the ammunition at the right edge.
        CHECK(count_near(p, 960 - 170, (int)(1080 - 53 * sy), 959, (int)(1080 - 5 * sy), 255, 255, 255, 40) > 400);
        CHECK(count_near(p, 1500, (int)(1080 - 53 * sy), (int)(1920 - 44 * sy), 1079, 255, 255, 0, 60) > 400);
        // The minimap's frame 130 sy wide at the top right.
        CHECK(near(px(p, (int)(1920 - 144 * sy) + 1, (int)(14 * sy) + 1), 0, 0, 0, 10));
        // The scores at a quarter and three quarters of the width.
        CHECK(count_near(p, 380, (int)(113 * sy), 580, (int)(165 * sy), 40, 90, 255, 40) > 400);
        CHECK(count_near(p, 1340, (int)(113 * sy), 1540, (int)(165 * sy), 40, 200, 40, 40) > 400);
        action_state[ACTION_SCORE] = 0;
        network_session.map_transfer.loading = true;
        network_session.map_transfer.received = 300 * 1024;
        network_session.map_transfer.expected = 400 * 1024;
        p = frame(fx);
        keep(p, "hud_loading_1080.png");
        // Three quarters of the 792-pixel bar filled.
        int left = (1920 - 792) / 2, row = 1080 - 270 + 18;
        CHECK(near(px(p, left + 5, row), 255, 255, 50, 8));
        CHECK(near(px(p, left + 580, row), 255, 255, 50, 8));
        CHECK(near(px(p, left + 610, row), 68, 68, 68, 8));
        network_session.map_transfer.loading = false;
    }
    W = 800, H = 600;
}

TEST_CASE("HUD pictures: the network graph, a hit from the left, the tool bar and the weapon previews") {
    GlFixture fx(true, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    Scene scene;
    for(int k = 0; k < NETWORK_STATS_COUNT; k++)
        network_session.stats[k] = NetworkStats{(uint32_t)(400 + 30 * k), (uint32_t)(2000 + 100 * (k % 7)), (uint32_t)(40 + k)};
    action_state[ACTION_NETWORK_STATS] = 1;
    // Hit just now by someone to the player's left (the player faces +x and -z).
    local_player.hit_time = (float)scene_now;
    Player& me = game_map.players[0];
    local_player.hit_source[0] = camera.x + 10 * me.orientation.z;
    local_player.hit_source[1] = camera.z - 10 * me.orientation.x;
    me.switching = 1;
    me.switch_time = me.tool_time = (float)scene_now; // a tool just chosen
    std::vector<uint8_t> p = frame(fx);
    keep(p, "hud_stats_hit_toolbar.png");
    // The graph's bars rise from 220 above the bottom at the left: blue totals over green.
    CHECK(count_near(p, 8, 230, 168, 378, 0, 0, 255, 20) > 500);
    CHECK(count_near(p, 8, 330, 168, 378, 0, 255, 0, 20) > 50);
    // The indicator's red arc somewhere around the middle.
    CHECK(count_near(p, 300, 200, 500, 400, 230, 40, 30, 60) > 100);
    action_state[ACTION_NETWORK_STATS] = 0;
    for(NetworkStats& s : network_session.stats)
        s = NetworkStats{};

    local_player.hit_time = -100;
    me.switching = 0;
    selection_menu = SELECTION_WEAPON;
    // Carrying the enemy's intel: its model turns in the upper left.
    network_session.gamestate.ctf.intel_flags = 2;
    network_session.gamestate.ctf.team_2_intel.carrier = 0;
    p = frame(fx);
    keep(p, "hud_weapon_selection.png");
    CHECK(count_near(p, 100, 540, 700, 556, 255, 0, 0, 40) > 150);
    CHECK(count_near(p, 0, 60, 200, 300, 40, 200, 40, 60) > 30);
}

TEST_CASE("HUD pictures: the rifle scope while aiming") {
    GlFixture fx(true, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    Scene scene;
    game_map.players[0].weapon_input = PLAYER_WEAPON_SECONDARY;
    game_map.weapon.shot_time = -100;
    std::vector<uint8_t> p = frame(fx);
    keep(p, "hud_scope.png");
    // Black outside the lens, the side strips black too, the world seen through the middle.
    CHECK(near(px(p, 5, 5), 0, 0, 0, 6));
    CHECK(near(px(p, 790, 590), 0, 0, 0, 6));
    CHECK(near(px(p, 120, 300), 0, 0, 0, 6));
    CHECK_FALSE(near(px(p, 330, 250), 0, 0, 0, 30));
    // No crosshair over the scope: its reticle line crosses the middle instead.
    CHECK(near(px(p, 400, 200), 0, 0, 0, 40));
}
