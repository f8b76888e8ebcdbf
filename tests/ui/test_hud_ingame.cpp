// The in-game HUD's 2D pass recorded call by call, without a display: what shows in which camera
// mode, the countdown beeps, colours, the loading text, the minimap's edge and line expiry.
#include "core/clock.h"
#include "core/config.h"
#include "core/input.h"
#include "game/game.h"
#include "game/camera.h"
#include "game/game_map.h"
#include "game/player.h"
#include "game/weapon.h"
#include "net/game_state.h"
#include "net/map_transfer.h"
#include "net/network.h"
#include "net/session.h"
#include "render/render.h"
#include "render/texture.h"
#include "sound_recorder.h"
#include "ui/hud.h"
#include "ui/hud_ingame.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Time in seconds, moved by the tests through plain assignment.
double fake_now = 1000;
double fake_clock() {
    return fake_now;
}

// Puts the globals the HUD reads into a known state: time 1000, a fresh session, and player 0
// alive in team 0 with a first-person camera in the middle of the map. A test builds it, changes
// what it needs and calls draw(). The destructor puts back only the clock and the action states;
// other globals keep their last values until the next fixture sets them.
struct HudFixture {
    SoundRecorder sounds;
    HudRecorder rec;
    ClockSource old_clock = nullptr;

    HudFixture() {
        fake_now = 1000;
        // Swapped in before the resets below, so a time taken by them comes from the fake clock.
        // The old source is kept for the destructor.
        old_clock = clock_set_source(fake_clock);
        network_session = NetworkSession{};
        for(Player& p : game_map.players)
            p = Player{};
        players_reset();
        local_player.id = 0;
        local_player.health = 100;
        local_player.blocks = 50;
        local_player.grenades = 3;
        local_player.ammo = 10;
        local_player.ammo_reserve = 50;
        // Hit and death both lie 2000 seconds before the fake time, so nothing tied to a recent
        // one shows until a test sets it.
        local_player.hit_time = -1000;
        local_player.death_time = -1000;
        local_player.respawn_delay = 0;
        camera = Camera{};
        camera.camera_mode = CAMERA_FIRST_PERSON;
        // On this spot the minimap window starts at (192, 192) and the grid cell is E5; the
        // minimap test relies on both.
        camera.x = 256, camera.y = 40, camera.z = 256;
        memset(action_state, 0, sizeof(action_state));
        settings.xres = 800;
        settings.yres = 600;
        settings.show_fps = 1;
        settings.chat_shadow = 0;
        chat_open = 0;
        chat_text[0] = 0;
        selection_menu = SELECTION_NONE;
        exit_prompt = false;
        game_map.aim_target = GameAimTarget{};
        render_map_loading = false;
        snprintf(network_session.gamestate.team_1_name, sizeof(network_session.gamestate.team_1_name), "Blue");
        snprintf(network_session.gamestate.team_2_name, sizeof(network_session.gamestate.team_2_name), "Green");
        // Bytes in the order red, green, blue. The recorder holds fractions, so team 1 is checked
        // as (0, 0, 1) and team 2 as (0, 1, 0).
        const uint8_t blue[3] = {0, 0, 255}, green[3] = {0, 255, 0};
        memcpy(network_session.gamestate.team_1_color, blue, 3);
        memcpy(network_session.gamestate.team_2_color, green, 3);
        network_session.gamestate.ctf.capture_limit = 10;
        join(0, 0, "Me", 256, 256);
    }
    ~HudFixture() {
        clock_set_source(old_clock);
        memset(action_state, 0, sizeof(action_state));
    }

    // Writes straight into the global player table, so a fixture must exist first: its constructor
    // wipes all the slots. The returned reference lets a test set one more field in place, as in
    // join(...).score = 9.
    static Player& join(int id, int team, const char* name, float x, float z) {
        Player& p = game_map.players[id];
        p.connected = 1;
        p.alive = 1;
        p.team = (uint8_t)team;
        p.tool = TOOL_GUN;
        p.pos = {x, 40, z};
        p.orientation = {1, 0, 0};
        snprintf(p.name, sizeof(p.name), "%s", name);
        return p;
    }

    // Returns the same recorder each time, emptied first, so a Call pointer found in one drawing
    // must not be used after the next. The scales are relative to 800 x 600: 1920 x 1080 gives 2.4
    // across and 1.8 down.
    HudRecorder& draw(int w = 800, int h = 600) {
        rec.clear();
        settings.xres = w;
        settings.yres = h;
        hud_ingame_draw_2d(rec, (float)w / 800, (float)h / 600);
        return rec;
    }
};

// Alpha is left out, so a fading line still matches its colour.
bool same_color(const HudRecorder::Call& c, float r, float g, float b) {
    return std::fabs(c.color[0] - r) < 1e-3f && std::fabs(c.color[1] - g) < 1e-3f && std::fabs(c.color[2] - b) < 1e-3f;
}

} // namespace

TEST_CASE("what the HUD shows by camera mode, eye following, hidden HUD and loading") {
    struct Case {
        int mode;
        bool eyes, hide, loading;
        bool loading_screen, counters, lines, help, minimap, follow, fps;
    };
    // The first four values are the state, the rest what must show. Counters need the first person
    // or a player followed through the eyes. The overview trades lines and minimap for the
    // controls help. Loading leaves just its own screen and the frame time, and hiding the HUD
    // removes everything but the loading screen.
    const Case cases[] = {
        {CAMERA_FIRST_PERSON, false, false, false, false, true, true, false, true, false, true},
        {CAMERA_FIRST_PERSON, false, true, false, false, false, false, false, false, false, false},
        {CAMERA_FREE, false, false, false, false, false, true, false, true, false, true},
        {CAMERA_FREE, true, false, false, false, true, true, false, true, true, true},
        {CAMERA_FOLLOW, false, false, false, false, false, true, false, true, true, true},
        {CAMERA_FOLLOW, true, false, false, false, true, true, false, true, true, true},
        {CAMERA_FALLING, false, false, false, false, false, true, false, true, false, true},
        {CAMERA_OVERVIEW, false, false, false, false, false, false, true, false, false, true},
        {CAMERA_OVERVIEW, false, true, false, false, false, false, false, false, false, false},
        {CAMERA_FIRST_PERSON, false, false, true, true, false, false, false, false, false, true},
        {CAMERA_OVERVIEW, false, false, true, true, false, false, false, false, false, true},
        {CAMERA_FIRST_PERSON, false, true, true, true, false, false, false, false, false, false},
    };
    for(const Case& k : cases) {
        CAPTURE(k.mode);
        CAPTURE(k.eyes);
        CAPTURE(k.hide);
        CAPTURE(k.loading);
        HudFixture f;
        // Slot 1 is both the player the camera follows and the name looked for on the scoreboard.
        HudFixture::join(1, 0, "Mate", 250, 250);
        camera.camera_mode = k.mode;
        camera.follow_eyes = k.eyes;
        camera.follow_player = 1;
        action_state[ACTION_HIDE_HUD] = k.hide;
        action_state[ACTION_SCORE] = 1; // the score key held changes nothing while loading
        network_session.map_transfer.loading = k.loading;
        chat_add(network_session.chat_log, GAME_COLOR_WHITE, "hello there");
        chat_add(network_session.kill_feed, GAME_COLOR_RED, "Bot was killed by Mate");
        HudRecorder& r = f.draw();
        CHECK((r.find_text("Loading Map") != nullptr) == k.loading_screen);
        CHECK(!r.images(&textures.health).empty() == k.counters);
        CHECK(!r.images(&textures.ammo_semi).empty() == k.counters);
        CHECK((r.find_text("hello there") != nullptr) == k.lines);
        CHECK((r.find_text("Bot was killed by Mate") != nullptr) == k.lines);
        CHECK((r.find_text("CONTROLS") != nullptr) == k.help);
        CHECK(!r.images(&textures.minimap).empty() == k.minimap);
        CHECK((r.find_text("Click to switch players") != nullptr) == k.follow);
        CHECK((r.find_text("0ms") != nullptr) == k.fps);
        // The scoreboard shows with the key held, never over the loading screen.
        CHECK((r.find_text("Mate") != nullptr) == (!k.hide && !k.loading));
        // The bound on the number of calls catches drawing that none of the checks above asks
        // about. With both flags set the tighter limit of 8 applies.
        if(k.loading || k.hide)
            CHECK(r.calls.size() <= (k.hide ? 8u : 40u)); // nothing but the loading screen and its lines
    }
}

TEST_CASE("the local body is drawn once in a team, unless a menu covers the first-person view") {
    struct Case {
        int team, menu, mode;
        bool drawn;
    };
    // A menu matters only together with the first-person camera: the team menu hides the body
    // there but not in the overview. A spectator has no body to draw even with no menu open.
    const Case cases[] = {
        {0, SELECTION_NONE, CAMERA_FIRST_PERSON, true},   {1, SELECTION_NONE, CAMERA_FREE, true},
        {TEAM_SPECTATOR, SELECTION_NONE, CAMERA_FREE, false}, {0, SELECTION_TEAM, CAMERA_FIRST_PERSON, false},
        {0, SELECTION_WEAPON, CAMERA_FIRST_PERSON, false}, {0, SELECTION_TEAM, CAMERA_OVERVIEW, true},
    };
    for(const Case& k : cases) {
        HudFixture f;
        game_map.players[0].team = (uint8_t)k.team;
        selection_menu = k.menu;
        camera.camera_mode = k.mode;
        f.draw();
        // The 2D pass sets this flag as a side effect, so it is read right after the drawing.
        CHECK(hud_ingame.render_localplayer == k.drawn);
    }
}

TEST_CASE("the respawn countdown beeps once each for 3, 2 and 1, and again after the next death") {
    HudFixture f;
    camera.camera_mode = CAMERA_FOLLOW;
    local_player.respawn_delay = 5;
    local_player.death_time = 1000;
    // Collects the last digit of the countdown text whenever it changes, so a number drawn in
    // several frames is noted once.
    std::string shown;
    for(int k = 0; k <= 24; k++) {
        // Quarter-second steps from 1000 to 1006 draw the same number in several frames, so a beep
        // per frame instead of per number would give more than three sounds. The last second lies
        // past the delay of 5.
        fake_now = 1000 + 0.25 * k; // includes the instant the delay is over (n = 0)
        HudRecorder& r = f.draw();
        if(const HudRecorder::Call* c = r.find_text("INSERT COIN:"))
            if(shown.empty() || shown.back() != c->text.back())
                shown += c->text.back();
    }
    CHECK(shown == "543210");
    REQUIRE(f.sounds.played.size() == 3);
    // Sounds are in the order they were played: 3 and 2 share one effect, 1 has its own.
    CHECK(f.sounds.played[0].effect == SOUND_BEEP2);
    CHECK(f.sounds.played[1].effect == SOUND_BEEP2);
    CHECK(f.sounds.played[2].effect == SOUND_BEEP1);
    for(const PlayedSound& s : f.sounds.played)
        CHECK_FALSE(s.positional());
    // After a finished countdown the memory is left at 0, the state from which the next death has
    // to start over.
    CHECK(hud_countdown_memory() == 0);

    // The next death forgets the last countdown, so 3, 2, 1 beep again.
    local_player.death_time = 2000;
    f.sounds.played.clear();
    for(int k = 0; k <= 20; k++) {
        fake_now = 2000 + 0.25 * k;
        f.draw();
        // The very first frame after the new death has replaced the old 0 by 5; without that, 3, 2
        // and 1 would count as already beeped.
        if(k == 0)
            CHECK(hud_countdown_memory() == 5);
    }
    CHECK(f.sounds.played.size() == 3);
}

TEST_CASE("health is red at 30 and below and an empty magazine turns the ammunition red") {
    struct Case {
        int health, magazine;
        bool health_red, ammo_red;
    };
    // 31 and 30 lie on the two sides of the health limit, 1 and 0 on those of the magazine. The
    // last two rows show that an empty magazine does not depend on the health. Normal health is
    // white, normal ammunition yellow.
    const Case cases[] = {{31, 1, false, false}, {30, 1, true, false}, {0, 0, true, true}, {100, 0, false, true}};
    for(const Case& k : cases) {
        HudFixture f;
        local_player.health = (uint8_t)k.health;
        local_player.ammo = (uint8_t)k.magazine;
        HudRecorder& r = f.draw();
        const HudRecorder::Call* health = r.find_text(std::to_string(k.health));
        REQUIRE(health);
        CHECK(same_color(*health, 1, k.health_red ? 0 : 1, k.health_red ? 0 : 1));
        // Right-aligned at the middle, 53 high.
        CHECK(health->x + r.text_width(HUD_FACE_NORMAL, health->text.c_str(), 53) == doctest::Approx(400));
        CHECK(health->size == doctest::Approx(53));
        // The 50 is the reserve set by the fixture, so the text reads magazine-reserve, such as
        // "1-50".
        const HudRecorder::Call* ammo = r.find_text(std::to_string(k.magazine) + "-50");
        REQUIRE(ammo);
        CHECK(same_color(*ammo, 1, k.ammo_red ? 0 : 1, 0));
    }
    CHECK(hud_health_color(30) == GAME_COLOR_RED);
    CHECK(hud_health_color(31) == GAME_COLOR_WHITE);
}

TEST_CASE("the loading text and bar: nothing expected, half way, and more than announced") {
    struct Case {
        uint32_t received, expected;
        const char* text;
        float done; // width of the filled part at 800 x 600
    };
    // Sizes are cut down to whole KB: 2000 / 1024 shows as 1 and 1000 / 1024 as 0. The filled
    // width is the received share of 440: half gives 220, twice the expected size stops at 440,
    // and 0 of 0 gives 0 instead of a division by zero.
    const Case cases[] = {
        {0, 0, "Loading Map 0KB/0KB", 0},
        {524288, 1048576, "Loading Map 512KB/1024KB", 220},
        {2000, 1000, "Loading Map 1KB/0KB", 440},
    };
    for(const Case& k : cases) {
        HudFixture f;
        network_session.map_transfer.loading = true;
        network_session.map_transfer.received = k.received;
        network_session.map_transfer.expected = k.expected;
        HudRecorder& r = f.draw();
        const HudRecorder::Call* text = r.find_text("Loading Map");
        REQUIRE(text);
        CHECK(text->text == k.text);
        float filled = 0, total = 0;
        // Filled part and remainder use the same white texture and differ by colour. Their widths
        // must add up to the whole bar, however it is split.
        for(const HudRecorder::Call* c : r.images(&textures.white)) {
            total += c->w;
            CHECK(c->y == doctest::Approx(150)); // top at a quarter of the height
            if(same_color(*c, 1, 1, 50 / 255.0f))
                filled += c->w;
        }
        CHECK(total == doctest::Approx(440));
        CHECK(filled == doctest::Approx(k.done));
    }
    char line[64];
    // One byte short of a full KB still counts as 0.
    hud_loading_text(1023, 1024, line, sizeof(line));
    CHECK(std::string(line) == "Loading Map 0KB/1KB");
}

TEST_CASE("the loading bar scales with the window height and stays centred") {
    HudFixture f;
    network_session.map_transfer.loading = true;
    network_session.map_transfer.received = 50;
    network_session.map_transfer.expected = 100;
    HudRecorder& r = f.draw(1920, 1080);
    auto bars = r.images(&textures.white);
    REQUIRE(bars.size() == 2);
    // Both directions use the height's factor 1080 / 600 = 1.8, not the 2.4 of the width: the bar
    // is 792 wide and starts at (1920 - 792) / 2 = 564.
    CHECK(bars[0]->x == doctest::Approx((1920 - 440 * 1.8f) / 2));
    CHECK(bars[0]->w + bars[1]->w == doctest::Approx(440 * 1.8f));
    CHECK(bars[0]->h == doctest::Approx(36));
}

TEST_CASE("a player on the minimap edge is not drawn but an objective outside it sits on the edge") {
    HudFixture f;
    // The window's corner is the view position minus 64: (192, 192).
    HudFixture::join(1, 0, "Edge", 192, 250);
    // One block inside the window, against "Edge", which stands exactly on its first column and is
    // left out.
    HudFixture::join(2, 0, "Inside", 193, 250);
    HudFixture::join(3, 1, "Enemy", 250, 250);   // not on our team: never on our map
    HudFixture::join(4, 0, "Far", 400, 400);     // outside
    network_session.gamestate.gamemode = GAMEMODE_CTF;
    network_session.gamestate.ctf.team_2_intel.position = {10, 300, 30}; // wire x, y (game z), z
    Tracer in, out;
    in.position = {260, 40, 250};
    in.velocity = {0, 0, 1}; // flying toward +z: pointing down the map
    // Left of and above the window's corner, so this one must be missing from the small map.
    out.position = {100, 40, 100};
    {
        auto lock = game_map.tracers.lock();
        game_map.tracers.clear();
    }
    game_map.tracers.add(in);
    game_map.tracers.add(out);
    HudRecorder& r = f.draw();
    auto shots = r.images(&textures.tracer);
    REQUIRE(shots.size() == 1);
    // The window starts 143 pixels from the right side of the screen, and 260 - 192 = 68 blocks
    // are drawn as 68 pixels.
    CHECK(shots[0]->x == doctest::Approx(800 - 143 + 68));
    CHECK(shots[0]->angle == doctest::Approx(-3.1415f).epsilon(0.001));
    auto markers = r.images(&textures.player);
    REQUIRE(markers.size() == 2); // "Inside" and the view itself
    // y grows upward on the screen, so going down the map is subtracted from the top: z 250 lies
    // 250 - 192 = 58 below it.
    float left = 800 - 143, top = 585;
    CHECK(markers[0]->x == doctest::Approx(left + 1));
    CHECK(markers[0]->y == doctest::Approx(top - 58));
    // The marker of the view comes last, in cyan, 64 pixels from the window's left edge.
    CHECK(same_color(*markers[1], 0, 1, 1));
    CHECK(markers[1]->x == doctest::Approx(left + 64));
    auto intel = r.images(&textures.intel);
    REQUIRE(intel.size() == 2); // both intels, clamped into the window
    bool on_edge = false;
    // The intel of team 2 is at x 10, which is held at the left edge; its z of 300 is inside the
    // window and keeps its place, 300 - 192 = 108 below the top.
    for(const HudRecorder::Call* c : intel)
        on_edge |= c->x == doctest::Approx(left) && c->y == doctest::Approx(top - 108) && same_color(*c, 0, 1, 0);
    CHECK(on_edge);
    // The grid cell of the view, in our team's colour.
    const HudRecorder::Call* cell = r.find_text("E5");
    REQUIRE(cell);
    CHECK(same_color(*cell, 0, 0, 1));

    // The full map shows everyone of our team wherever they are.
    action_state[ACTION_MAP] = 1;
    HudRecorder& full = f.draw();
    // "Edge", "Inside", "Far" and the view itself; "Enemy" stays hidden here too.
    CHECK(full.images(&textures.player).size() == 4);
    CHECK(full.images(&textures.tracer).size() == 2);
    {
        auto lock = game_map.tracers.lock();
        // The tracers are global and would show up in later tests. The drawing is already
        // recorded, so the checks below are not affected.
        game_map.tracers.clear();
    }
    CHECK(full.images(&textures.minimap).size() == 1);
    // The last column and the last row label of the grid: 512 blocks at 64 each make A to H and 1
    // to 8.
    CHECK(full.find_text("H") != nullptr);
    CHECK(full.find_text("8") != nullptr);
}

TEST_CASE("chat and kill-feed lines last 10 seconds, fading at the end, and the open chat line shows them all") {
    HudFixture f;
    settings.chat_shadow = 1;
    camera.camera_mode = CAMERA_FIRST_PERSON;
    chat_add(network_session.chat_log, GAME_COLOR_YELLOW, "old line");
    chat_add(network_session.kill_feed, GAME_COLOR_RED, "old kill");
    // Ages are counted from the time stored with the line itself, which the fake clock is then set
    // against.
    double added = network_session.chat_log.lines[1].time;

    // Finds the chat background by its alpha of 0.5, the first such rectangle in the drawing. The
    // pointer goes into the recorder, so it holds until the next draw.
    auto backdrop = [](const HudRecorder& r) {
        for(const HudRecorder::Call& c : r.calls)
            if(c.kind == HudRecorder::RECT && c.color[3] == doctest::Approx(0.5f))
                return &c;
        return (const HudRecorder::Call*)nullptr;
    };
    fake_now = added + 5;
    HudRecorder& r = f.draw();
    const HudRecorder::Call* line = r.find_text("old line");
    REQUIRE(line);
    CHECK(line->color[3] == doctest::Approx(1));
    CHECK(line->y == doctest::Approx(0.15f * 600 + 30));
    CHECK(line->x == doctest::Approx(11));
    CHECK(same_color(*line, 1, 1, 0));
    CHECK(r.find_text("old kill")->y == doctest::Approx(600 - 22));
    CHECK(backdrop(r));

    // Half a second before the end the alpha is 0.5, while at 5 seconds it was still 1.
    fake_now = added + 9.5;
    r = f.draw();
    REQUIRE(r.find_text("old line"));
    CHECK(r.find_text("old line")->color[3] == doctest::Approx(0.5f));

    // At exactly 10 seconds the lines are gone already, so the limit itself does not count as
    // visible.
    fake_now = added + 10;
    r = f.draw();
    CHECK_FALSE(r.find_text("old line"));
    CHECK_FALSE(r.find_text("old kill"));
    CHECK_FALSE(backdrop(r)); // nothing visible and the input closed: no backdrop

    // The value 2 opens the line with the "Team:" prompt. Open chat brings back the expired chat
    // line but not the expired kill, and the typed text ends in an underscore.
    chat_open = 2;
    snprintf(chat_text, sizeof(chat_text), "typing");
    r = f.draw();
    CHECK(r.find_text("old line"));
    CHECK_FALSE(r.find_text("old kill"));
    CHECK(r.find_text("Team:"));
    CHECK(r.find_text("typing_"));
    const HudRecorder::Call* box = backdrop(r);
    REQUIRE(box);
    // The top edge is at 90 + 30 + 26 = 146 and the box is 36 high, so it reaches down to 110.
    CHECK(box->y == doctest::Approx(0.15f * 600 + 30 + 26));
    CHECK(box->h == doctest::Approx(6 + 10 * 3)); // one line and the two of the input
    CHECK(box->w >= 400 + 16);
}

TEST_CASE("the open chat with six lines stays above the health counter at any window size") {
    HudFixture f;
    settings.chat_shadow = 1;
    for(int i = 0; i < 6; i++)
        chat_add(network_session.chat_log, GAME_COLOR_YELLOW,
                 "a line long enough to reach past the middle of the screen, and then some more");
    chat_open = 1;
    for(auto [w, h] : {std::pair{800, 600}, std::pair{1920, 1080}, std::pair{1280, 1024}}) {
        CAPTURE(w);
        HudRecorder& r = f.draw(w, h);
        float sy = h / 600.0f;
        const HudRecorder::Call* health = r.find_text("100");
        REQUIRE(health);
        // y is the upper edge of the text, so the chat has to end above this value.
        float counters_top = health->y;
        int lines = 0;
        for(const HudRecorder::Call& c : r.calls) {
            if(c.kind == HudRecorder::TEXT && c.text.rfind("a line", 0) == 0) {
                lines++;
                CHECK(c.y - 1.5f * c.size > counters_top); // the small face's line box
            }
            if(c.kind == HudRecorder::RECT && c.color[3] == doctest::Approx(0.5f))
                CHECK(c.y - c.h > counters_top);
        }
        CHECK(lines == 6);
        // The counter grows with the height: 53 at 600 becomes 95.4 at 1080. The limit for the
        // chat moves up with it.
        CHECK(counters_top == doctest::Approx(53 * sy));
    }
}

TEST_CASE("the scoreboard lists both teams by score, the spectators in the middle") {
    HudFixture f;
    action_state[ACTION_SCORE] = 1;
    game_map.players[0].score = 3;
    HudFixture::join(1, 0, "Low", 0, 0).score = 1;
    HudFixture::join(2, 0, "High", 0, 0).score = 9;
    HudFixture::join(3, 1, "Red", 0, 0).alive = 0;
    HudFixture::join(4, TEAM_SPECTATOR, "Watcher", 0, 0);
    network_session.gamestate.ctf.team_1_score = 2;
    HudRecorder& r = f.draw();
    struct Row {
        const char* id;
        float x, y;
    };
    // The columns are centred at 200, 600 and 400, and rows are 18 pixels apart from 427 down.
    // Team 1 runs by falling score: #2 with 9, #0 with 3, #1 with 1, although they joined in
    // another order.
    const Row rows[] = {{"#2", 200, 427}, {"#0", 200, 409}, {"#1", 200, 391}, {"#3", 600, 427}, {"#4", 400, 427}};
    for(const Row& row : rows) {
        CAPTURE(row.id);
        const HudRecorder::Call* c = r.find_text(row.id);
        REQUIRE(c);
        // The id is drawn 8.82 to the right of the column's position.
        CHECK(c->x == doctest::Approx(row.x + 8.82f));
        CHECK(c->y == doctest::Approx(row.y));
    }
    CHECK(same_color(*r.find_text("Me"), 1, 1, 0));     // the local player
    CHECK(same_color(*r.find_text("Red"), 0.6f, 0.6f, 0.6f)); // dead
    CHECK(same_color(*r.find_text("High"), 1, 1, 1));
    // The team's score followed by the capture limit of 10 from the fixture.
    CHECK(r.find_text("2-10"));
    CHECK(r.find_text("0-10"));
    CHECK(r.texts("9").size() == 1);
    // Spectators get no score.
    int scores_in_middle = 0;
    // The score stands 44.1 to the right of a column's position, so a spectator's would begin at
    // 444.1.
    for(const HudRecorder::Call& c : r.calls)
        if(c.kind == HudRecorder::TEXT && c.x == doctest::Approx(400 + 44.1f))
            scores_in_middle++;
    CHECK(scores_in_middle == 0);
}

TEST_CASE("the selection prompts name the teams, then the exit prompt and the centred message") {
    HudFixture f;
    selection_menu = SELECTION_TEAM;
    HudRecorder& r = f.draw();
    CHECK(r.find_text("Press 1 to join Blue"));
    CHECK(r.find_text("Press 2 to join Green"));
    CHECK(r.find_text("Press 3 to spectate"));
    // Both prompts are up at once from here: opening the exit prompt must not remove the weapon
    // prompts.
    selection_menu = SELECTION_WEAPON;
    exit_prompt = true;
    // Set before the message, whose 0.4 seconds count from here: it shows at 125.5 and is gone at
    // 126. The time played drops the fraction: 125 = 2 x 60 + 5.
    fake_now = 125.5;
    centred_message_set("RELOAD", GAME_COLOR_RED, 0.4f);
    r = f.draw();
    CHECK(r.texts("Press ").size() == 3);
    CHECK(r.find_text("EXIT GAME? Y/N"));
    CHECK(r.find_text("Playing for 2m5s"));
    CHECK(r.find_text("RELOAD"));
    fake_now += 0.5;
    r = f.draw();
    CHECK_FALSE(r.find_text("RELOAD"));
}

TEST_CASE("each selection prompt and weapon name fits its third, in smaller type or two lines, at any window size") {
    HudFixture f;
    // Team names are 10 bytes on the wire.
    snprintf(network_session.gamestate.team_1_name, sizeof(network_session.gamestate.team_1_name), "Undertaker");
    // As many bytes as the other name but much wider, which forces smaller type or a second line.
    snprintf(network_session.gamestate.team_2_name, sizeof(network_session.gamestate.team_2_name), "WWWWWWWWWW");
    // `words` runs from left to right on the screen, not by key: the prompt for key 3 stands in
    // the middle of the team menu.
    struct Menu {
        int menu;
        const char* words[3];
    } menus[] = {
        {SELECTION_TEAM, {"Press 1 to join Undertaker", "Press 3 to spectate", "Press 2 to join WWWWWWWWWW"}},
        {SELECTION_WEAPON, {"Press 1 to select", "Press 2 to select", "Press 3 to select"}},
    };
    for(const Menu& m : menus) {
        selection_menu = m.menu;
        // The shapes that are taller than wide matter most: type grows with the height while a
        // third grows with the width.
        for(auto [w, h] : {std::pair{800, 600}, std::pair{640, 480}, std::pair{800, 1000}, std::pair{600, 900}}) {
            CAPTURE(w);
            CAPTURE(h);
            HudRecorder& r = f.draw(w, h);
            for(int slot = 0; slot < 3; slot++) {
                CAPTURE(slot);
                float left = slot * w / 3.0f, right = (slot + 1) * w / 3.0f;
                std::string seen;
                for(const HudRecorder::Call& c : r.calls) {
                    // Prompts are the red texts no higher than 61 (scaled) from the bottom; the
                    // 0.01 allows for rounding.
                    if(c.kind != HudRecorder::TEXT || !same_color(c, 1, 0, 0) || c.y > 61 * h / 600.0f + 0.01f)
                        continue;
                    float x1 = c.x + r.text_width(c.face, c.text.c_str(), c.size);
                    // Text that sticks out of this third is not collected, so an overflowing
                    // prompt shows up as missing words in the comparison below.
                    if(c.x < left - 0.01f || x1 > right + 0.01f)
                        continue;
                    // Type may shrink from 18 to no less than half, which is 9 at a height of 600.
                    CHECK(c.size >= 18 * h / 600.0f / 2);
                    // A prompt broken over two lines is joined again by a space. This needs its
                    // pieces to be drawn in reading order.
                    seen += (seen.empty() ? "" : " ") + c.text;
                }
                CHECK(seen == std::string(m.words[slot])); // all of it, in its own third
            }
            if(m.menu == SELECTION_WEAPON)
                for(const char* name : {"Rifle", "SMG", "Shotgun"}) {
                    const HudRecorder::Call* c = r.find_text(name);
                    REQUIRE(c);
                    CHECK(c->y > 61 * h / 600.0f); // above its prompt, under the model
                }
        }
    }
}

TEST_CASE("a centred message fits the width, the time played stays clear of the minimap") {
    HudFixture f;
    exit_prompt = true;
    // 979 seconds are 16 x 60 + 19, the "16m19s" looked for below.
    fake_now = 979;
    const char* messages[] = {
        "Recording demos/2027-01-04_07-19-50.gmdemo", "Saved demo demos/2027-01-04_07-19-50-2.gmdemo",
        "Recording stopped: No space left on device while writing", "demos/2027-01-04_07-19-50.gmdemo"};
    for(const char* text : messages) {
        for(auto [w, h] : {std::pair{800, 600}, std::pair{640, 480}, std::pair{1920, 1080}}) {
            CAPTURE(text);
            CAPTURE(w);
            // The clock stands still in this test, so the 4 seconds do not run out between setting
            // and drawing.
            centred_message_set(text, GAME_COLOR_YELLOW, 4);
            HudRecorder& r = f.draw(w, h);
            std::string seen;
            for(const HudRecorder::Call& c : r.calls) {
                // The ammunition is yellow as well; the band from 0.2 to 0.5 of the height keeps
                // it out, since the counters reach up to only 53 of 600.
                if(c.kind != HudRecorder::TEXT || !same_color(c, 1, 1, 0) || c.y > 0.5f * h + 0.01f || c.y < 0.2f * h)
                    continue;
                CHECK(c.x >= 0);
                CHECK(c.x + r.text_width(c.face, c.text.c_str(), c.size) <= w);
                seen += (seen.empty() ? "" : " ") + c.text;
            }
            CHECK(seen == std::string(text));
            const HudRecorder::Call* played = r.find_text("Playing for 16m19s");
            REQUIRE(played);
            // At 800 x 600 the area to keep clear begins at x 656 and ends at y 436.
            float sy = h / 600.0f, minimap_left = w - 144 * sy, minimap_bottom = 456 * sy - 20 * sy;
            bool beside = played->x + r.text_width(played->face, played->text.c_str(), played->size) < minimap_left;
            bool below = played->y < minimap_bottom;
            // One of the two is enough. The inner parentheses are needed because doctest does not
            // accept || in a bare expression.
            CHECK((beside || below));
        }
    }
}

TEST_CASE("aiming shows the weapon's scope with its side strips instead of the crosshair") {
    HudFixture f;
    // The texture has no size of its own here, and the strips are checked in units of one texel,
    // 1/512. It is set back to 0 at the end because the textures are global.
    textures.zoom_semi.width = 512;
    textures.zoom_semi.height = 512;
    game_map.players[0].weapon_input = PLAYER_WEAPON_SECONDARY;
    // A shot long past, so the scope is drawn at rest.
    game_map.weapon.shot_time = -100;
    HudRecorder& r = f.draw();
    CHECK(r.images(&textures.target).empty());
    auto scope = r.images(&textures.zoom_semi);
    REQUIRE(scope.size() == 3);
    // The scope is a square of the window's height, 600, which leaves (800 - 600) / 2 = 100 on
    // both sides. The strips fill these by stretching the first and the last texel column of the
    // same texture.
    CHECK(scope[0]->w == doctest::Approx(600));
    CHECK(scope[0]->x == doctest::Approx(100));
    CHECK(scope[1]->w == doctest::Approx(100));
    CHECK(scope[1]->du == doctest::Approx(1 / 512.0f));
    CHECK(scope[2]->u == doctest::Approx(511 / 512.0f));
    // Just after a shot the scope kicks up and grows.
    game_map.weapon.shot_time = (float)fake_now;
    r = f.draw();
    // A quarter larger at the moment of the shot: 750 instead of 600.
    CHECK(r.images(&textures.zoom_semi)[0]->h == doctest::Approx(600 * 1.25f));
    game_map.players[0].weapon_input = 0;
    r = f.draw();
    auto cross = r.images(&textures.target);
    REQUIRE(cross.size() == 1);
    // A 16 pixel square around the middle (400, 300): 8 to the left, and its upper edge 8 above.
    CHECK(cross[0]->x == doctest::Approx(392));
    CHECK(cross[0]->y == doctest::Approx(308));
    CHECK(cross[0]->w == 16);
    textures.zoom_semi.width = textures.zoom_semi.height = 0;
}

TEST_CASE("the block tool shows the palette with the held colour blinking") {
    HudFixture f;
    game_map.players[0].tool = TOOL_BLOCK;
    uint32_t c = palette_color(3, 2);
    // Unpacked from the lowest byte up, so the held colour equals the palette entry at (3, 2), the
    // cell where the mark is expected.
    game_map.players[0].color[0] = c & 0xFF, game_map.players[0].color[1] = (c >> 8) & 0xFF,
    game_map.players[0].color[2] = (c >> 16) & 0xFF;
    fake_now = 1000; // trunc(4 now) even: black
    HudRecorder& r = f.draw();
    CHECK(r.images(&textures.color_palette).size() == 1);
    const HudRecorder::Call* mark = nullptr;
    // The mark is recognised by its width of 8, the size of one palette cell.
    for(const HudRecorder::Call& k : r.calls)
        if(k.kind == HudRecorder::RECT && k.w == doctest::Approx(8))
            mark = &k;
    REQUIRE(mark);
    // One cell is 8 pixels, so column 3 gives 800 + 24 - 65 = 759 and row 2 gives 65 - 16 = 49.
    CHECK(mark->x == doctest::Approx(800 + 8 * 3 - 65));
    CHECK(mark->y == doctest::Approx(65 - 8 * 2));
    CHECK(same_color(*mark, 0, 0, 0));
    // The block count ends at 692, to the left of the palette.
    CHECK(r.find_text("50")->x + r.text_width(HUD_FACE_NORMAL, "50", 53) == doctest::Approx(800 - 44 - 64));
}

TEST_CASE("the capture bar shows near a territory being taken, in both teams' colours") {
    HudFixture f;
    network_session.gamestate.gamemode = GAMEMODE_TC;
    network_session.gamestate.tc.territory_count = 1;
    network_session.gamestate.tc.territories[0].position = {256, 256, 23}; // game y = 40
    network_session.gamestate.tc.territories[0].team = 1;
    network_session.progressbar.territory = 0;
    // Team 0 is taking what team 1 holds, so the two colours of the bar can be told apart.
    network_session.progressbar.team = 0;
    network_session.progressbar.progress = 0.5f;
    network_session.progressbar.rate = 2;
    network_session.progressbar.update_time = fake_now - 1; // 0.5 + 1 x 2 x 0.05 = 0.6
    HudRecorder& r = f.draw();
    auto bar = r.images(&textures.white);
    REQUIRE(bar.size() == 2);
    // The part of the team that is taking the territory comes first: 440 x 0.6 = 264 in blue, the
    // other 176 in the holder's green.
    CHECK(bar[0]->w == doctest::Approx(440 * 0.6f));
    CHECK(same_color(*bar[0], 0, 0, 1));
    CHECK(same_color(*bar[1], 0, 1, 0));
    game_map.players[0].pos.x = 236; // 20 blocks away
    CHECK(f.draw().images(&textures.white).empty());
}

TEST_CASE("a free camera off the map names the nearest grid cell, and no countdown shows before the death") {
    HudFixture f;
    camera.camera_mode = CAMERA_FREE;
    struct Case {
        float x, z;
        const char* cell;
    };
    // Positions off the map are held at its border: -30 gives A and 600 gives 8. Inside, 511.9 /
    // 64 is still column 7, H, and 127.9 / 64 row 1, shown as 2. NaN and 1e30 do not fit an int,
    // and converting them is undefined in C++, so they must be limited before the conversion.
    const Case cases[] = {{-30, 600, "A8"}, {511.9f, 0, "H1"}, {64, 127.9f, "B2"}, {NAN, 1e30f, "A8"}};
    for(const Case& k : cases) {
        camera.x = k.x, camera.z = k.z;
        HudRecorder& r = f.draw();
        CHECK(r.find_text(k.cell));
    }
    camera.camera_mode = CAMERA_FOLLOW;
    camera.x = camera.z = 256;
    local_player.respawn_delay = 5;
    local_player.death_time = (float)(fake_now + 2); // a clock that went back
    CHECK_FALSE(f.draw().find_text("INSERT COIN"));
    // A death that lies ahead must not sound a beep either.
    CHECK(f.sounds.played.empty());
}
