// The screen table without a window: style scaling, flags, mouse look, switching and the small
// handlers of the screens.
#include "core/config.h"
#include "core/window.h"
#include "game/camera.h"
#include "ui/hud.h"
#include "ui/ui_kit.h"

#include "support/temp_config.h"

#include <doctest/doctest.h>

#include <GLFW/glfw3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

} // namespace

TEST_CASE("the menu style and text height follow the window height") {
    struct Case {
        int height;
        int padding, spacing, title, scrollbar, thumb, text;
    };
    // Scrollbar, thumb and text follow the height in proportion (12, 8 and 16 at 600 become 24, 16
    // and 32 at 1200), while padding, spacing and title grow faster: padding goes from 5 to 15. At
    // 400 the fractions show: a thumb of 8 x 2/3 = 5.33 becomes 5 and text of 16 x 2/3 = 10.67
    // becomes 11.
    const Case cases[] = {
        {600, 5, 4, 24, 12, 8, 16},
        {1200, 15, 12, 72, 24, 16, 32},
        {400, 1, 1, 8, 8, 5, 11},
    };
    for(const Case& c : cases) {
        CAPTURE(c.height);
        UiStyle style;
        hud_style_scale(&style, c.height / 600.0f);
        CHECK(style.padding == c.padding);
        CHECK(style.spacing == c.spacing);
        CHECK(style.title_height == c.title);
        CHECK(style.scrollbar_size == c.scrollbar);
        CHECK(style.thumb_size == c.thumb);
        CHECK(hud_text_height_for(c.height) == c.text);
    }
}

TEST_CASE("flag icons pick their atlas cell") {
    struct Case {
        int id;
        float u, v;
    };
    // The atlas has 14 cells in a row, each 0.0703125 wide and 0.046875 high. Flag 15 = 14 + 1 is
    // therefore column 1 of row 1, and flag 250 = 17 x 14 + 12 is column 12 of row 17. The unknown
    // flag sits at the start of row 20 (20 x 0.046875 = 0.9375).
    const Case cases[] = {
        {UI_ICON_FLAG_BASE, 0, 0},
        {UI_ICON_FLAG_BASE + 15, 0.0703125f, 0.046875f},
        {UI_ICON_FLAG_BASE + 13, 13 * 0.0703125f, 0},
        {UI_ICON_FLAG_BASE + 250, 12 * 0.0703125f, 17 * 0.046875f},
        {UI_ICON_FLAG_UNKNOWN, 0, 0.9375f},
    };
    for(const Case& c : cases) {
        CAPTURE(c.id);
        float u = -1, v = -1;
        hud_flag_origin(c.id, &u, &v);
        CHECK(u == doctest::Approx(c.u));
        CHECK(v == doctest::Approx(c.v));
    }
}

TEST_CASE("mouse look turns the camera by the sensitivity, halved while aiming") {
    TempConfig cfg;
    // The angles expected below are worked out for sensitivity 5, which comes from the default
    // text of TempConfig.
    REQUIRE(settings.mouse_sensitivity == doctest::Approx(5));
    exit_prompt = false;
    struct Case {
        double dx, dy;
        bool aiming, invert;
        float azimuth, polar;
    };
    // 100 pixels at sensitivity 5 turn 0.2 radians (0.1 aiming); y looks down unless inverted.
    const Case cases[] = {
        {100, 0, false, false, 1.0f - 0.2f, 1.5f},
        {100, 0, true, false, 1.0f - 0.1f, 1.5f},
        {0, 50, false, false, 1.0f, 1.6f},
        {0, 50, false, true, 1.0f, 1.4f},
        {-5000, 0, false, false, std::fmod(1.0f + 10.0f, 6.283f), 1.5f}, // wraps more than once
        {600, 0, false, false, 1.0f - 1.2f + 6.283f, 1.5f},
        {0, 10000, false, false, 1.0f, 3.14f},
        {0, -10000, false, false, 1.0f, 0.005f},
    };
    // The azimuth wraps at 6.283: 600 pixels turn 1.2, and 1 - 1.2 = -0.2 comes back as 6.083;
    // -5000 pixels give 11, which wraps to 4.717. The polar angle does not wrap but stops at 0.005
    // and 3.14.
    for(const Case& c : cases) {
        CAPTURE(c.dx);
        CAPTURE(c.dy);
        settings.invert_y = c.invert;
        camera.azimuth = 1.0f;
        camera.polar = 1.5f;
        // This call puts the remembered cursor at (300, 300). Whatever it turns is undone by
        // setting the angles again, so the next call turns by exactly dx and dy.
        hud_mouselook(300, 300, false);
        camera.azimuth = 1.0f;
        camera.polar = 1.5f;
        hud_mouselook(300 + c.dx, 300 + c.dy, c.aiming);
        CHECK(camera.azimuth == doctest::Approx(c.azimuth).epsilon(1e-4));
        CHECK(camera.polar == doctest::Approx(c.polar).epsilon(1e-4));
        CHECK(camera.azimuth >= 0);
        CHECK(camera.azimuth < 6.283f);
    }
    // With the exit prompt shown the cursor is only remembered.
    camera.azimuth = 1.0f;
    exit_prompt = true;
    hud_mouselook(900, 300, false);
    exit_prompt = false;
    // The same position again means no movement. Had the call under the prompt not stored 900,
    // this one would see a jump of 600 pixels and turn the camera by 1.2.
    hud_mouselook(900, 300, false);
    CHECK(camera.azimuth == doctest::Approx(1.0f));
    settings.invert_y = 0;
}

TEST_CASE("a switch resets toggled actions and leaves held ones") {
    TempConfig cfg;
    hud_init();
    int toggle = -1, held = -1;
    // Takes the first action of either kind from the key table; -1 means none was found. Action 0
    // is passed over for the held one.
    for(const auto& b : config_keys) {
        if(b.toggle && toggle < 0)
            toggle = b.action;
        if(!b.toggle && held < 0 && b.action > 0)
            held = b.action;
    }
    REQUIRE(toggle >= 0);
    REQUIRE(held >= 0);
    action_state[toggle] = 1;
    action_state[held] = 1;
    hud_change(&hud_settings);
    CHECK(hud_active == &hud_settings);
    CHECK(action_state[toggle] == 0);
    CHECK(action_state[held] == 1);
    // action_state is global, so the held key is released for the tests that follow.
    action_state[held] = 0;
}

TEST_CASE("entering the settings screen refreshes the working copy each time") {
    TempConfig cfg;
    hud_init();
    // Changed after hud_init, so the new value can reach settings_edit only by entering the
    // screen.
    settings.volume = 7;
    hud_change(&hud_settings);
    CHECK(settings_edit.volume == 7);
    settings_edit.volume = 2; // an edit that is never applied
    hud_change(&hud_serverlist);
    hud_change(&hud_settings);
    CHECK(settings_edit.volume == 7);
}

TEST_CASE("a menu screen gets a fresh context with the menu colours on every switch") {
    TempConfig cfg;
    hud_init();
    // The pointer is taken once and read again after the switches, so the screen has to keep this
    // context and reset it in place.
    UiContext* ctx = hud_settings.ctx;
    REQUIRE(ctx);
    hud_change(&hud_settings);
    ctx->focus = 1234;
    ctx->mouse_down = UI_MOUSE_LEFT;
    hud_change(&hud_controls);
    hud_change(&hud_settings);
    CHECK(ctx->focus == 0);
    CHECK(ctx->mouse_down == 0);
    UiColor panel = ctx->style.colors[UI_COLOR_PANEL_BG];
    CHECK(panel.r == 10);
    CHECK(panel.a == 192);
    CHECK(ctx->style.colors[UI_COLOR_BUTTON_HOVER].b == 70);
    CHECK(ctx->style.colors[UI_COLOR_SCROLL_THUMB].g == 128);
    CHECK(ctx->style.colors[UI_COLOR_TEXT].r == 230);
    // The inner parentheses hand doctest a plain bool, so it does not have to take apart and print
    // function pointers.
    CHECK((ctx->text_height == &hud_text_height));
    CHECK(hud_ingame.ctx == nullptr);
}

TEST_CASE("the controls page takes the first key event of any kind while a binding is pending") {
    TempConfig cfg;
    hud_init();
    hud_change(&hud_controls);
    KeyBinding* b = nullptr;
    for(auto& k : config_keys)
        if(k.name[0] && !b)
            b = &k;
    REQUIRE(b);
    // Nothing pending: keys are ignored.
    int before = b->key;
    hud_controls.input_keyboard(0, GLFW_PRESS, 0, GLFW_KEY_K);
    CHECK(b->key == before);
    // Pending: a release of Escape binds Escape and saves.
    binding_pending = b;
    // A release instead of a press, and Escape instead of a letter: neither the kind of event nor
    // the key is exempt.
    hud_controls.input_keyboard(0, GLFW_RELEASE, 0, GLFW_KEY_ESCAPE);
    CHECK(b->key == GLFW_KEY_ESCAPE);
    CHECK(binding_pending == nullptr);
    CHECK(cfg.file().find(std::string(b->name)) != std::string::npos);
    // GLFW_KEY_ESCAPE is 256, and the file holds the key as that number.
    CHECK(cfg.file().find("256") != std::string::npos);
    // Entering the page again clears a pending binding.
    binding_pending = b;
    hud_change(&hud_controls);
    CHECK(binding_pending == nullptr);
    // The key table is separate from the settings that TempConfig puts back, so the binding is
    // restored by hand.
    b->key = b->default_key;
}

TEST_CASE("a switch asked for while drawing waits for the next frame") {
    TempConfig cfg;
    hud_init();
    // Static, so the lambda below can count without a capture.
    static int settings_inits = 0;
    Screen probe;
    probe.init = [] { settings_inits++; };
    settings_inits = 0;
    hud_set_drawing(true);
    hud_change(&probe);
    CHECK(hud_active == &hud_serverlist);
    CHECK(settings_inits == 0);
    hud_set_drawing(false);
    hud_frame_begin();
    CHECK(hud_active == &probe);
    CHECK(settings_inits == 1);
    // The waiting switch is used up by the first frame; a second frame must not run init again.
    hud_frame_begin();
    CHECK(settings_inits == 1);
    // `probe` is a local, so another screen has to become active before it goes out of scope.
    hud_change(&hud_serverlist);
}

TEST_CASE("icon lookups: the close icon draws nothing, menu screens know only their icons") {
    // Starts true so that the CHECK_FALSE below proves something: a lookup has to have written
    // false.
    bool resize = true;
    CHECK(hud_settings.ui_images(UI_ICON_CLOSE, &resize) == nullptr);
    CHECK(hud_serverlist.ui_images(UI_ICON_CLOSE, &resize) == nullptr);
    CHECK(hud_settings.ui_images(UI_ICON_CHECK, &resize) != nullptr);
    CHECK_FALSE(resize);
    CHECK(hud_controls.ui_images(UI_ICON_JOIN, &resize) == nullptr);
    CHECK(hud_serverlist.ui_images(UI_ICON_JOIN, &resize) != nullptr);
    CHECK(resize);
    CHECK(hud_serverlist.ui_images(UI_ICON_NEWS_BASE, &resize) == nullptr);
    CHECK((hud_ingame.ui_images == nullptr));
    CHECK(hud_ingame.render_world);
    CHECK_FALSE(hud_serverlist.render_world);
}
