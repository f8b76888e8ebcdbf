// The settings and controls pages without a window: the widget of every settings row, preset
// sliders, Apply and its save errors, rebinding and Reset, key names, and the global key handler.
#include "core/config.h"
#include "core/input.h"
#include "core/window.h"
#include "net/game_state.h"
#include "net/session.h"
#include "ui/hud.h"
#include "ui/hud_pages.h"
#include "ui/key_names.h"
#include "ui/keys.h"
#include "ui/ui_kit.h"
#include "world/world.h"

#include "sound_recorder.h"
#include "support/temp_config.h"

#include <doctest/doctest.h>

#include <GLFW/glfw3.h>

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Returns the live table entry, so a write through the reference reaches the setting itself. Names
// are compared exactly, case included.
ConfigSetting& row_named(const char* name) {
    for(ConfigSetting& r : config_settings)
        if(strcmp(r.name, name) == 0)
            return r;
    FAIL("no settings row " << name);
    // Not reached when the test runs: FAIL ends the test case by throwing. The return satisfies
    // the function's return type.
    return config_settings[0];
}

// Also returns the entry in the shared table, so a test that changes a key through it has to put
// the old key back.
KeyBinding& binding_named(const char* name) {
    for(KeyBinding& b : config_keys)
        if(strcmp(b.name, name) == 0)
            return b;
    FAIL("no binding " << name);
    return config_keys[0];
}

// A kit context without a window: 8 x 16 pixel text cells, frames run by hand.
struct Kit {
    std::unique_ptr<UiContext> ctx = std::make_unique<UiContext>();
    UiRect widget; // where the last single widget went

    // The context has to be initialised before the first frame, so a Kit is ready for input calls
    // as soon as it exists.
    Kit() { ui_init(ctx.get()); }

    // Input fed before this call is what the frame sees. The draw commands stay in the context
    // afterwards, and the lookups below read them until the next frame replaces them. The window
    // is 3000 pixels tall to give a long page room for its rows.
    template <class Body>
    void frame(Body&& body) {
        ui_begin(ctx.get());
        if(ui_begin_window_ex(ctx.get(), "Main", {0, 0, 600, 3000},
                              UI_OPT_NO_TITLE | UI_OPT_NO_RESIZE | UI_OPT_NO_FRAME)) {
            body(ctx.get());
            ui_end_window(ctx.get());
        }
        // Runs even when the window did not open, so that ui_begin has its matching end.
        ui_end(ctx.get());
    }
    // One row's widget alone, 300 pixels wide.
    int widget_frame(ConfigSetting& row) {
        int res = 0;
        frame([&](UiContext* c) {
            int w = 300;
            ui_layout_row(c, 1, &w, 0);
            res = settings_row_widget(c, row);
            // Taken inside the body, right after the widget, while last_rect still belongs to it.
            // Tests aim the mouse with this rectangle.
            widget = c->last_rect;
        });
        return res;
    }
    // These three just queue input. Nothing reacts until the next frame runs, so a test draws a
    // frame after a step whose effect it wants to see.
    void move(int x, int y) { ui_input_mousemove(ctx.get(), x, y); }
    void press(int x, int y) { ui_input_mousedown(ctx.get(), x, y, UI_MOUSE_LEFT); }
    void release(int x, int y) { ui_input_mouseup(ctx.get(), x, y, UI_MOUSE_LEFT); }

    // Copies the strings out in drawing order, so the result stays valid after later frames.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for(const UiCommand& c : ctx->commands)
            if(c.type == UI_COMMAND_TEXT)
                out.push_back(ui_command_text(ctx.get(), c));
        return out;
    }
    // Counts whole-string matches: "F" does not count "F5" or "F11".
    int count_text(const std::string& t) const {
        int n = 0;
        for(const std::string& s : texts())
            n += s == t;
        return n;
    }
    // The drawn rectangle and colour of the first text command equal to `t`.
    const UiCommand* text(const std::string& t) const {
        // The pointer leads into the command list of the last frame. Copy what is needed from it
        // before drawing another frame.
        for(const UiCommand& c : ctx->commands)
            if(c.type == UI_COMMAND_TEXT && ui_command_text(ctx.get(), c) == t)
                return &c;
        return nullptr;
    }
};

// Moves there, presses and releases, a frame after each step.
template <class Body>
void click(Kit& kit, int x, int y, Body&& body) {
    // The pointer rests on the spot for a frame before the button goes down, so the widget is
    // already hovered when the press arrives. The release gets its own frame, which leaves no
    // button held for the next click.
    kit.move(x, y);
    kit.frame(body);
    kit.press(x, y);
    kit.frame(body);
    kit.release(x, y);
    kit.frame(body);
}

// Clicks the middle of the text `t` drawn by `body`.
template <class Body>
void click_text(Kit& kit, const std::string& t, Body&& body) {
    // Draws once to find out where the text is. The coordinates are worked out before click() runs
    // its own frames, which replace the command `c` points to.
    kit.frame(body);
    const UiCommand* c = kit.text(t);
    REQUIRE_MESSAGE(c, "no text " << t);
    click(kit, c->rect.x + c->rect.w / 2, c->rect.y + c->rect.h / 2, body);
}

} // namespace

TEST_CASE("every settings row gets the widget its type, bounds and presets call for") {
    TempConfig cfg;
    struct Case {
        const char* name;
        SettingsWidget widget;
    };
    // Listed in the order of config_settings, because the loop below pairs the two by index.
    const Case cases[] = {
        {"Name", SETTINGS_TEXT},
        {"Mouse sensitivity", SETTINGS_NUMBER},
        {"Camera FOV", SETTINGS_SLIDER},
        {"Volume", SETTINGS_SLIDER},
        {"Game width", SETTINGS_PRESETS},
        {"Game height", SETTINGS_PRESETS},
        {"V-Sync", SETTINGS_PRESETS},
        {"Fullscreen", SETTINGS_CHECKBOX},
        {"Multisamples", SETTINGS_PRESETS},
        {"Chat shadow", SETTINGS_CHECKBOX},
        {"Voxlap models", SETTINGS_CHECKBOX},
        {"Hold down sights", SETTINGS_CHECKBOX},
        {"Greedy meshing", SETTINGS_CHECKBOX},
        {"Force Displaylist", SETTINGS_CHECKBOX},
        {"Smooth fog", SETTINGS_CHECKBOX},
        {"Ambient occlusion", SETTINGS_CHECKBOX},
        {"Show fps", SETTINGS_CHECKBOX},
        {"Invert y", SETTINGS_CHECKBOX},
        {"Show news", SETTINGS_CHECKBOX},
        {"Record demos", SETTINGS_CHECKBOX},
    };
    // Must stop the test on a mismatch, since the loop indexes `cases` by the table's count and
    // would read past its end if a row were added.
    REQUIRE(config_settings.count() == sizeof(cases) / sizeof(cases[0]));
    for(size_t i = 0; i < config_settings.count(); i++) {
        CAPTURE(cases[i].name);
        CHECK(strcmp(config_settings[i].name, cases[i].name) == 0);
        CHECK(settings_widget(config_settings[i]) == cases[i].widget);
    }
    // The rules no shipped row reaches, in the table's order.
    ConfigSetting r{};
    // An integer row with the narrow range -1 to 1 and no presets is a slider. The range holds
    // three values, one more than a checkbox can show.
    r.type = CONFIG_TYPE_INT;
    r.min = -1;
    r.max = 1;
    CHECK(settings_widget(r) == SETTINGS_SLIDER);
    // Presets take precedence over the bounds: the same -1 to 1 range now gives a preset slider.
    r.suggestion_count = 2;
    CHECK(settings_widget(r) == SETTINGS_PRESETS);
    // Starts from a blank row again, so the two presets and the minimum of -1 do not carry over.
    // With INT_MAX as the upper bound the row becomes a number box, and lowering the bound to 50
    // makes it a slider.
    r = ConfigSetting{};
    r.type = CONFIG_TYPE_INT;
    r.max = INT_MAX;
    CHECK(settings_widget(r) == SETTINGS_NUMBER);
    r.max = 50;
    CHECK(settings_widget(r) == SETTINGS_SLIDER);
    // The text type decides by itself, even with the bound of 50 still set.
    r.type = CONFIG_TYPE_TEXT;
    CHECK(settings_widget(r) == SETTINGS_TEXT);
}

// Checks the lookup and the drawn label for each value. A width of 1000 lies between the presets
// 854 and 1024, so it gives index 2 and "854px". A value below the first preset, such as 500,
// falls back to index 0, and one above the last, such as 5000, stays at index 6.
TEST_CASE("a preset slider starts at the largest preset not above the value and shows its label") {
    TempConfig cfg;
    struct Case {
        const char* row;
        int value;
        int index;
        const char* label;
    };
    const Case cases[] = {
        {"Game width", 1000, 2, "854px"},     {"Game width", 500, 0, "640px"},
        {"Game width", 640, 0, "640px"},      {"Game width", 800, 1, "default: 800px"},
        {"Game width", 5000, 6, "3840px"},    {"Game height", 600, 1, "default: 600px"},
        {"Multisamples", 0, 0, "No MSAA"},    {"Multisamples", 6, 2, "4x MSAA"},
        {"V-Sync", 0, 0, "disabled"},         {"V-Sync", 1, 1, "enabled"},
        {"V-Sync", 75, 2, "max 60 fps"},      {"V-Sync", 1000, 5, "max 240 fps"},
    };
    for(const Case& c : cases) {
        CAPTURE(c.row);
        CAPTURE(c.value);
        ConfigSetting& row = row_named(c.row);
        CHECK(settings_preset_index(row, c.value) == c.index);
        *(int*)row.value = c.value;
        // A new context per case, so no hover or focus from the previous row can affect this one.
        Kit kit;
        kit.widget_frame(row);
        CHECK(kit.count_text(c.label) == 1);
        CHECK(*(int*)row.value == c.value); // only a move changes it
    }
}

// The slider runs over preset indexes and not over pixel widths, so the presets are evenly spaced
// along it however far apart their values are.
TEST_CASE("dragging a preset slider picks the preset under the pointer") {
    TempConfig cfg;
    ConfigSetting& row = row_named("Game width");
    // The row's value pointer leads to settings_edit, the copy the page edits. 1000 is not a
    // preset itself, so the changes below must come from the drag.
    settings_edit.xres = 1000;
    Kit kit;
    kit.widget_frame(row);
    UiRect r = kit.widget;
    kit.move(r.x + r.w / 2, r.y + 3);
    kit.widget_frame(row);
    kit.press(r.x + r.w / 2, r.y + 3);
    kit.widget_frame(row);
    // Seven presets have indexes 0 to 6. Half way along is index 3, which holds 1024.
    CHECK(settings_edit.xres == 1024); // the middle of seven presets
    // The button is still down, so moving is enough to change the value. One pixel inside the left
    // edge gives index 0, and one pixel inside the right edge gives index 6.
    kit.move(r.x + 1, r.y + 3);
    kit.widget_frame(row);
    CHECK(settings_edit.xres == 640);
    CHECK(kit.count_text("640px") == 1);
    kit.move(r.x + r.w - 1, r.y + 3);
    kit.widget_frame(row);
    CHECK(settings_edit.xres == 3840);
    kit.release(r.x + r.w - 1, r.y + 3);
    kit.widget_frame(row);
}

// Typing works on the setting's value while dragging works on the preset index, so the field has
// to show 3840 and not the index 6.
TEST_CASE("a preset slider takes a typed value: Shift + click shows the value, the typed one picks its preset") {
    TempConfig cfg;
    ConfigSetting& row = row_named("Game width");
    settings_edit.xres = 3840;
    Kit kit;
    kit.widget_frame(row);
    UiRect r = kit.widget;
    kit.move(r.x + 3, r.y + 3);
    kit.widget_frame(row);
    // Shift must be down before the press is processed, otherwise the click near the left edge
    // would drag the slider to a low preset.
    ui_input_keydown(kit.ctx.get(), UI_KEY_SHIFT);
    kit.press(r.x + 3, r.y + 3);
    kit.widget_frame(row);
    kit.release(r.x + 3, r.y + 3);
    ui_input_keyup(kit.ctx.get(), UI_KEY_SHIFT);
    kit.widget_frame(row);
    CHECK(std::string(kit.ctx->number_edit_buf) == "3840");
    CHECK(kit.count_text("3840px") == 0); // the label does not cover the field
    // The typed digits replace the old text instead of following it, so the field holds 1920 and
    // not 38401920.
    ui_input_text(kit.ctx.get(), "1920");
    kit.widget_frame(row);
    // Return commits the field. After the key is let go, the next frame draws the slider's preset
    // label again.
    ui_input_keydown(kit.ctx.get(), UI_KEY_RETURN);
    kit.widget_frame(row);
    CHECK(settings_edit.xres == 1920);
    ui_input_keyup(kit.ctx.get(), UI_KEY_RETURN);
    kit.widget_frame(row);
    CHECK(kit.count_text("1920px") == 1);
}

// Dragging a number box adds an amount for each pixel moved since the last frame: 0.1 for the
// sensitivity and 1 for an integer.
TEST_CASE("number boxes: sensitivity dragged below 0 stores 0, an integer box never goes negative") {
    TempConfig cfg;
    ConfigSetting& row = row_named("Mouse sensitivity");
    settings_edit.mouse_sensitivity = 0.5f;
    Kit kit;
    kit.widget_frame(row);
    CHECK(kit.count_text("0.50") == 1);
    UiRect r = kit.widget;
    int x = r.x + r.w / 2, y = r.y + 3;
    kit.move(x, y);
    kit.widget_frame(row);
    kit.press(x, y);
    kit.widget_frame(row);
    kit.move(x + 10, y); // 10 pixels right: +1.0
    kit.widget_frame(row);
    CHECK(settings_edit.mouse_sensitivity == doctest::Approx(1.5f));
    // From x + 10 to x - 90 is 100 pixels left, or -10.0. Added to 1.5 that would give -8.5, which
    // is held at 0.
    kit.move(x - 90, y);
    kit.widget_frame(row);
    CHECK(settings_edit.mouse_sensitivity == 0.0f);
    kit.release(x - 90, y);
    kit.widget_frame(row);

    // A row built by hand around a local variable. The upper bound of INT_MAX is what makes it a
    // number box, and the minimum stays at its zero default.
    int count = 3;
    ConfigSetting ints{};
    ints.value = &count;
    ints.type = CONFIG_TYPE_INT;
    ints.max = INT_MAX;
    Kit k2;
    k2.widget_frame(ints);
    r = k2.widget;
    x = r.x + r.w / 2;
    // Reuses `y` from the first box, since a single widget is laid out at the same height in both
    // contexts.
    k2.move(x, y);
    k2.widget_frame(ints);
    k2.press(x, y);
    k2.widget_frame(ints);
    k2.move(x + 4, y);
    k2.widget_frame(ints);
    CHECK(count == 7);
    // From x + 4 to x - 50 is 54 pixels left. 7 - 54 would be -47, so the box stops at 0.
    k2.move(x - 50, y);
    k2.widget_frame(ints);
    CHECK(count == 0);
}

// Clicking gives the box the focus, and typed text is added after the existing name.
TEST_CASE("the name box takes at most 15 characters; a checkbox flips its field") {
    TempConfig cfg;
    ConfigSetting& name = row_named("Name");
    Kit kit;
    kit.widget_frame(name);
    UiRect r = kit.widget;
    kit.move(r.x + 5, r.y + 5);
    kit.widget_frame(name);
    kit.press(r.x + 5, r.y + 5);
    kit.widget_frame(name);
    kit.release(r.x + 5, r.y + 5);
    kit.widget_frame(name);
    ui_input_text(kit.ctx.get(), "ABCDEFGHIJKLMNOPQRST");
    kit.widget_frame(name);
    // DEV_CLIENT has 10 characters, which leaves room for 5 of the 20 typed letters before the
    // limit of 15.
    CHECK(std::string(settings_edit.name) == "DEV_CLIENTABCDE");
    CHECK(strcmp(settings.name, "DEV_CLIENT") == 0); // the live record waits for Apply

    ConfigSetting& full = row_named("Fullscreen");
    Kit k2;
    k2.widget_frame(full);
    r = k2.widget;
    // Repeats the layout of widget_frame, so the rectangle measured there still fits the checkbox
    // being clicked.
    click(k2, r.x + 3, r.y + 3, [&](UiContext* c) {
        int w = 300;
        ui_layout_row(c, 1, &w, 0);
        settings_row_widget(c, full);
    });
    CHECK(settings_edit.fullscreen == 1);
}

TEST_CASE("the settings page lists every row, an Apply button, and a help popup per row") {
    TempConfig cfg;
    // The page draws from the edit copy, so it is filled from the live settings first.
    settings_edit = settings;
    Kit kit;
    kit.frame(settings_page);
    for(const ConfigSetting& row : config_settings)
        CHECK_MESSAGE(kit.count_text(row.name) == 1, row.name);
    CHECK(kit.count_text("Apply changes") == 1);
    int helped = 0;
    // A row with an empty help text gets no "?", so the expected number is counted from the table.
    for(const ConfigSetting& row : config_settings)
        helped += row.help[0] != 0;
    CHECK(kit.count_text("?") == helped);
    CHECK(kit.count_text("Help") == 1);

    // The "?" beside "Camera FOV" opens that row's hint and no other.
    const UiCommand* fov = kit.text("Camera FOV");
    REQUIRE(fov);
    // Stays at -1 if no "?" shares the label's line, and the REQUIRE below then stops the test
    // before it clicks at a wrong place.
    int qx = -1, qy = -1;
    for(const UiCommand& c : kit.ctx->commands)
        if(c.type == UI_COMMAND_TEXT && ui_command_text(kit.ctx.get(), c) == std::string("?") &&
           c.rect.y == fov->rect.y)
            qx = c.rect.x + 2, qy = c.rect.y + 2;
    REQUIRE(qx >= 0);
    click(kit, qx, qy, settings_page);
    // Draws once more after the click, so the opened popup is part of the commands being checked.
    kit.frame(settings_page);
    CHECK(kit.count_text("Field of View in degrees") == 1);
    CHECK(kit.count_text("Ingame player name") == 0);
    // Opened beside the right edge, the hint moves into the window.
    settings.xres = qx + 40;
    kit.frame(settings_page);
    kit.frame(settings_page);
    const UiCommand* hint = kit.text("Field of View in degrees");
    REQUIRE(hint);
    // The hint has 24 characters of 8 pixels, 192 in all, but the window now ends 40 pixels right
    // of qx. To fit, it has to start at least 152 pixels left of qx.
    CHECK(hint->rect.x + hint->rect.w <= settings.xres);
    CHECK(hint->rect.x < qx);
}

TEST_CASE("Apply makes the edits live and saves them, keeping entries the client does not know") {
    TempConfig cfg("[client]\nname = Old\ncamera_fov = 70\n[extra]\nmystery = 42\n");
    // Starting from the live settings means Apply sees a change in the four fields set below and
    // in nothing else.
    settings_edit = settings;
    strcpy(settings_edit.name, "Newname");
    settings_edit.camera_fov = 90;
    settings_edit.volume = 7;
    settings_edit.vsync = 60;
    {
        SoundRecorder sound;
        // Apply copies the edits to the live record, passes the volume to the sound code and
        // writes the file. The recorder has to exist before this call to catch the volume.
        CHECK(settings_apply());
        CHECK(SoundRecorder::volumes == std::vector<int>{7});
    }
    CHECK(std::string(settings.name) == "Newname");
    CHECK(settings.camera_fov == 90);
    CHECK(settings.volume == 7);
    // The lines the file had keep their place and form; the keys it lacked join [client].
    std::string file = cfg.file();
    // rfind with position 0 tests for a prefix. The two known lines come first in their old short
    // form, the float is written with six decimals, and the missing keys begin right after them
    // with xres.
    CHECK(file.rfind("[client]\nname = Newname\ncamera_fov = 90.000000\nxres ", 0) == 0);
    CHECK(file.find("vol                            = 7\n") != std::string::npos);
    // The unknown section is kept as it was. The file had no [controls] section, so that one is
    // added after it.
    CHECK(file.find("\n[extra]\nmystery = 42\n\n[controls]\n") != std::string::npos);
    // Set to true beforehand, so the check below proves that pages_status wrote false into it.
    bool error = true;
    CHECK(std::string(pages_status(&error)).find("saved") != std::string::npos);
    CHECK_FALSE(error);

    // An unchanged copy rewrites the file anyway.
    unlink("config.ini");
    // With the file gone and no field changed, the file can reappear only if Apply saves without
    // looking for differences.
    CHECK(settings_apply());
    CHECK(cfg.file().find("Newname") != std::string::npos);
}

TEST_CASE("Apply with a NUL byte in config.ini keeps every line and the values after it") {
    using namespace std::string_literals;
    // The `s` suffix builds the string by its full length. A plain character pointer would end at
    // the NUL and lose the rest of the text.
    const std::string text = "[client]\nname = Old\n; a note\0 with a NUL\nshow_fps = 1\n[controls]\njump = 70\n"
                             "[online]\nmaster_host = 127.0.0.9:32880\n"s;
    TempConfig cfg(text);
    // This line comes after the NUL, so it loads only if reading goes on past that byte. The same
    // holds for the key and the host checked next.
    CHECK(settings.show_fps == 1);
    CHECK(binding_named("jump").key == GLFW_KEY_F);
    // Must not be null, because the next line builds a std::string from it.
    REQUIRE(config_value("online", "master_host"));
    CHECK(std::string(config_value("online", "master_host")) == "127.0.0.9:32880");

    settings_edit = settings;
    settings_edit.volume = 6;
    CHECK(settings_apply());
    CHECK(std::string(pages_status(nullptr)) == "Settings applied and saved to config.ini.");
    std::string file = cfg.file();
    // The expected prefix has the `s` suffix too, so the comparison runs across the NUL up to
    // show_fps.
    CHECK(file.rfind("[client]\nname = Old\n; a note\0 with a NUL\nshow_fps = 1\n"s, 0) == 0);
    CHECK(file.find("\n[controls]\njump = 70\n") != std::string::npos);
    // Keys the file lacked go into their own sections, so [online] remains the last one with
    // nothing after it.
    CHECK(file.ends_with("\n[online]\nmaster_host = 127.0.0.9:32880\n"));
    // The bindings are a shared table, so the key read from this file is undone for later tests.
    binding_named("jump").key = GLFW_KEY_SPACE;
}

TEST_CASE("a window size of 0 or out of range is never applied") {
    TempConfig cfg;
    // A valid size to fall back on, different from the good halves of the bad pairs below.
    settings.xres = 1024;
    settings.yres = 768;
    // Zero width, zero height, a negative width, and a width one above the limit. One bad side
    // rejects the pair: with {0, 600} the height stays 768 as well.
    const int sizes[][2] = {{0, 600}, {800, 0}, {-5, 600}, {CONFIG_RESOLUTION_MAX + 1, 600}};
    for(const auto& s : sizes) {
        settings_edit = settings;
        settings_edit.xres = s[0];
        settings_edit.yres = s[1];
        settings_edit.volume = 3;
        // Still returns true: a refused size is not a save error, though the status line reports
        // it.
        CHECK(settings_apply());
        CHECK(settings.xres == 1024);
        CHECK(settings.yres == 768);
        // The edit copy gets the live width back, so the page does not go on showing the refused
        // number.
        CHECK(settings_edit.xres == 1024);
        CHECK(settings.volume == 3); // the rest still applies
        CHECK(std::string(pages_status(nullptr)).find("out of range") != std::string::npos);
        CHECK(cfg.file().find("xres                           = 1024\n") != std::string::npos);
    }
}

TEST_CASE("a config.ini that cannot be written is shown on the page, never reported as saved") {
    TempConfig cfg;
    std::string before = cfg.file();
    // The new file is written beside config.ini and renamed over it; a folder in that place
    // stops it even for root.
    REQUIRE(mkdir("config.ini.tmp", 0755) == 0);
    settings_edit = settings;
    settings_edit.volume = 4;
    // False means the save failed. The edits are live all the same, as the volume check below
    // shows.
    CHECK_FALSE(settings_apply());
    bool error = false;
    CHECK(std::string(pages_status(&error)) == "Could not save config.ini: Is a directory");
    CHECK(error);
    CHECK(settings.volume == 4); // applied in memory all the same
    // The failure comes before the rename, so the old config.ini is untouched.
    CHECK(cfg.file() == before);
    Kit kit;
    kit.frame(settings_page);
    const UiCommand* line = kit.text("Could not save config.ini: Is a directory");
    REQUIRE(line);
    // Full red with little green marks the line as an error.
    CHECK(line->color.r == 255);
    CHECK(line->color.g < 128);

    // The controls page says the same when a rebind cannot be saved.
    KeyBinding& jump = binding_named("jump");
    // Arms the binding as a click on its button would, so the next key event is taken as the new
    // key.
    controls_click(jump);
    controls_keyboard(0, GLFW_PRESS, 0, GLFW_KEY_J);
    CHECK(jump.key == GLFW_KEY_J);
    kit.frame(controls_page);
    CHECK(kit.count_text("Could not save config.ini: Is a directory") == 1);
    // Removed so that the next save gets past the temporary file and meets the read-only
    // config.ini instead.
    rmdir("config.ini.tmp");
    // Root ignores the permission bits, so this part would not fail as expected for that user.
    if(getuid() != 0) {
        // A read-only file stays as the user left it.
        chmod("config.ini", 0444);
        // Renaming a new file over config.ini needs write permission on the folder alone. The save
        // has to respect the file's own mode for this to fail.
        CHECK_FALSE(pages_save("saved"));
        CHECK(std::string(pages_status(nullptr)) == "Could not save config.ini: Permission denied");
        chmod("config.ini", 0644);
    }
    jump.key = jump.default_key;
}

TEST_CASE("the Controls status line keeps its place: a prompt or a message never moves the rows") {
    TempConfig cfg;
    // The pending binding and the status text are globals, so what an earlier test left there is
    // cleared first.
    binding_pending = nullptr;
    pages_status_clear();
    Kit kit;
    kit.frame(controls_page);
    const UiCommand* before = kit.text("Space");
    REQUIRE(before);
    // Copied, because the command itself is replaced by the frames that follow.
    UiRect at = before->rect;
    click_text(kit, "Space", controls_page);
    kit.frame(controls_page);
    REQUIRE(kit.count_text("Press a key for Jump (click its button again to cancel).") == 1);
    CHECK(kit.text("Space")->rect.y == at.y);
    // A key release completes a rebind just as a press does. Jump gets Space again, so the caption
    // can still be found by the same text.
    controls_keyboard(0, GLFW_RELEASE, 0, GLFW_KEY_SPACE);
    kit.frame(controls_page);
    CHECK(kit.text("Space")->rect.y == at.y);
    pages_status_clear();
}

// At most one binding is pending at a time, held in binding_pending as a pointer into the table. A
// click on its own button clears it, and a click on another button points it there.
TEST_CASE("clicking a key button twice leaves nothing pending; another button moves the rebind") {
    TempConfig cfg;
    binding_pending = nullptr;
    pages_status_clear();
    KeyBinding& jump = binding_named("jump");
    KeyBinding& forward = binding_named("move_forward");
    Kit kit;
    click_text(kit, "Space", controls_page);
    CHECK(binding_pending == &jump);
    kit.frame(controls_page);
    const UiCommand* caption = kit.text("Space");
    REQUIRE(caption);
    CHECK((caption->color.r == 255 && caption->color.g == 0 && caption->color.b == 0));
    CHECK(kit.count_text("Press a key for Jump (click its button again to cancel).") == 1);
    // The button keeps its key name while it waits, so the same text finds it for the second
    // click.
    click_text(kit, "Space", controls_page);
    CHECK(binding_pending == nullptr);
    kit.frame(controls_page);
    // Back to the normal caption colour, whose green is 230 where the pending red had 0.
    CHECK(kit.text("Space")->color.g == 230);

    click_text(kit, "Space", controls_page);
    click_text(kit, "W", controls_page);
    // Jump was waiting and loses its turn without a key being assigned, which the check on
    // jump.key below confirms.
    CHECK(binding_pending == &forward);
    // A key the window system cannot identify is not taken; the next real one is.
    controls_keyboard(0, GLFW_PRESS, 0, GLFW_KEY_UNKNOWN);
    CHECK(binding_pending == &forward);
    controls_keyboard(0, GLFW_RELEASE, 0, GLFW_KEY_I);
    CHECK(binding_pending == nullptr);
    CHECK(forward.key == GLFW_KEY_I);
    CHECK(jump.key == GLFW_KEY_SPACE);
    // Saved as the GLFW key number: 73 is GLFW_KEY_I.
    CHECK(cfg.file().find("move_forward                   = 73\n") != std::string::npos);
    forward.key = forward.default_key;
}

TEST_CASE("Reset shows only for a changed binding, puts the default key back and saves") {
    // 70 is GLFW_KEY_F, which differs from the default Space, so the page has one binding to offer
    // Reset for.
    TempConfig cfg("[controls]\njump = 70\n");
    KeyBinding& jump = binding_named("jump");
    REQUIRE(jump.key == GLFW_KEY_F);
    binding_pending = nullptr;
    Kit kit;
    kit.frame(controls_page);
    CHECK(kit.count_text("Reset") == 1);
    CHECK(kit.count_text("F") == 1);
    click_text(kit, "Reset", controls_page);
    CHECK(jump.key == GLFW_KEY_SPACE);
    // 32 is GLFW_KEY_SPACE. The default is written out as a value, and the line is not removed.
    CHECK(cfg.file().rfind("[controls]\njump = 32\n", 0) == 0); // the line changed where it was
    kit.frame(controls_page);
    CHECK(kit.count_text("Reset") == 0);
    CHECK(kit.count_text("Space") == 1);
    CHECK(kit.count_text("Jump is now Space.") == 1);
}

TEST_CASE("the controls page shows every named binding under its group, each with a key name") {
    TempConfig cfg;
    binding_pending = nullptr;
    pages_status_clear();
    Kit kit;
    kit.frame(controls_page);
    for(const char* group : {"Block", "Game", "Information", "Movement", "Tools & Weapons"})
        CHECK_MESSAGE(kit.count_text(group) == 1, group);
    int shown = 0;
    // A binding with an empty display name is left off the page, so it is not counted either.
    for(const KeyBinding& b : config_keys)
        if(b.display[0]) {
            shown++;
            CHECK_MESSAGE(kit.count_text(b.display) >= 1, b.display); // "Left" is a key name too
        }
    CHECK(shown == 34);
    CHECK(kit.count_text("?") == shown);
    // At least one match is enough, since a key name may also be the label of an action or be used
    // by several bindings.
    for(const char* key : {"F11", "F5", "F9", "Escape", "Keypad +", "Keypad -", "Left Shift", "Left Ctrl", "Up", "Tab"})
        CHECK_MESSAGE(kit.count_text(key) >= 1, key);
    // Team chat, on the fixed Y, follows the chat key in its group.
    const UiCommand* chat = kit.text("Chat");
    const UiCommand* team_chat = kit.text("Team chat");
    REQUIRE(chat);
    REQUIRE(team_chat);
    // A larger y is further down the page.
    CHECK(team_chat->rect.y > chat->rect.y);
    const UiCommand* y = kit.text("Y");
    REQUIRE(y);
    // The same y puts the fixed key's name on the Team chat row.
    CHECK(y->rect.y == team_chat->rect.y);
}

TEST_CASE("key names: our own for named keys, the layout's for printable ones, never empty") {
    // The layout lookup is a global function pointer. It is kept here and put back at the end, as
    // other tests use the names too.
    auto previous = key_name_layout;
    key_name_layout = nullptr;
    struct Case {
        int key;
        const char* name;
    };
    const Case cases[] = {
        {GLFW_KEY_F1, "F1"},          {GLFW_KEY_F12, "F12"},           {GLFW_KEY_F25, "F25"},
        {GLFW_KEY_ESCAPE, "Escape"},  {GLFW_KEY_KP_0, "Keypad 0"},     {GLFW_KEY_KP_ADD, "Keypad +"},
        {GLFW_KEY_KP_ENTER, "Keypad Enter"}, {GLFW_KEY_UP, "Up"},      {GLFW_KEY_LEFT, "Left"},
        {GLFW_KEY_LEFT_SHIFT, "Left Shift"}, {GLFW_KEY_RIGHT_ALT, "Right Alt"}, {GLFW_KEY_SPACE, "Space"},
        {GLFW_KEY_W, "W"},            {GLFW_KEY_1, "1"},               {GLFW_KEY_COMMA, ","},
        {GLFW_KEY_UNKNOWN, "Unknown key"}, {9999, "Key 9999"},          {GLFW_KEY_MENU, "Menu"},
    };
    char out[KEY_NAME_MAX];
    for(const Case& c : cases) {
        key_name(c.key, out, sizeof(out));
        CHECK_MESSAGE(std::string(out) == c.name, c.key);
    }
    // Runs over the gaps between GLFW's key numbers as well, starting from GLFW_KEY_UNKNOWN, which
    // is -1. Numbers without a name must still give some text.
    for(int key = -1; key <= GLFW_KEY_LAST; key++) {
        key_name(key, out, sizeof(out));
        CHECK_MESSAGE(out[0] != 0, key);
    }

    // The layout's name wins for printable keys: letters upper-cased, anything not plain ASCII
    // (which the menu font cannot draw) falls back to ours. Keypad keys keep our names.
    key_name_layout = [](int key) -> const char* {
        // Stands in for the system's keyboard layout: a letter that differs from the key's own, a
        // name outside ASCII, a keypad digit, an empty name, and null for the rest.
        switch(key) {
            case GLFW_KEY_Q: return "a";
            case GLFW_KEY_SEMICOLON: return "\xc3\xb6";
            case GLFW_KEY_KP_1: return "1";
            case GLFW_KEY_MINUS: return "";
            default: return nullptr;
        }
    };
    key_name(GLFW_KEY_Q, out, sizeof(out));
    CHECK(std::string(out) == "A");
    key_name(GLFW_KEY_SEMICOLON, out, sizeof(out));
    CHECK(std::string(out) == ";");
    key_name(GLFW_KEY_KP_1, out, sizeof(out));
    CHECK(std::string(out) == "Keypad 1");
    key_name(GLFW_KEY_MINUS, out, sizeof(out));
    CHECK(std::string(out) == "-");
    key_name_layout = previous;
}

TEST_CASE("the global key handler keeps the action-state table") {
    TempConfig cfg;
    hud_init();
    binding_pending = nullptr;
    struct Step {
        int event;
        bool chat;
        int state;
    };
    // Jump is held; the map is a toggle.
    const Step held[] = {{WINDOW_PRESS, false, 1}, {WINDOW_REPEAT, false, 1}, {WINDOW_RELEASE, false, 0},
                         {WINDOW_REPEAT, false, 0}, {WINDOW_PRESS, true, 1}, {WINDOW_RELEASE, true, 0}};
    action_state[ACTION_JUMP] = 0;
    for(const Step& s : held) {
        chat_open = s.chat;
        keys(ACTION_JUMP, s.event, false);
        CHECK(action_state[ACTION_JUMP] == s.state);
    }
    // Traced from 0: a press gives 1, release and repeat leave it, the next press gives 0. A press
    // with the chat open changes nothing, so the last press brings it back to 1.
    const Step toggled[] = {{WINDOW_PRESS, false, 1}, {WINDOW_RELEASE, false, 1}, {WINDOW_REPEAT, false, 1},
                            {WINDOW_PRESS, false, 0}, {WINDOW_PRESS, true, 0},    {WINDOW_RELEASE, false, 0},
                            {WINDOW_PRESS, false, 1}};
    action_state[ACTION_MAP] = 0;
    for(const Step& s : toggled) {
        chat_open = s.chat;
        keys(ACTION_MAP, s.event, false);
        CHECK(action_state[ACTION_MAP] == s.state);
    }
    // Chat and action states are global, so they are cleared for the tests that follow.
    chat_open = false;
    action_state[ACTION_MAP] = 0;
    // The two action numbers just outside the table, one on either side. No check follows; the
    // calls have to return normally.
    keys(-1, WINDOW_PRESS, false);
    keys(ACTION_COUNT, WINDOW_PRESS, false);
}

TEST_CASE("the map-export key reports in chat why nothing was saved, and waits while a rebind is pending") {
    TempConfig cfg;
    fclose(fopen("vxl", "w")); // a file where the folder should be
    {
        // The lock is held just for creating the map and is released at the end of the block,
        // before any key is handled.
        std::unique_lock lock(world_map_lock);
        REQUIRE(vxl_create(world_map, 64, 64, 64));
    }
    hud_init();
    hud_change(&hud_controls);
    // A marker: a new chat message lands in lines[1], so as long as "before" stands there nothing
    // has been reported.
    strcpy(network_session.chat_log.lines[1].text, "before");
    KeyBinding& save_map = binding_named("save_map");
    controls_click(save_map);
    keys(ACTION_SAVE_MAP, WINDOW_PRESS, false);
    CHECK(std::string(network_session.chat_log.lines[1].text) == "before");
    // The key event goes to the waiting binding and ends the rebind.
    controls_keyboard(ACTION_SAVE_MAP, WINDOW_PRESS, 0, GLFW_KEY_F9);
    CHECK(binding_pending == nullptr);
    // The key just bound may still be held down, and its repeats must not start an export.
    keys(ACTION_SAVE_MAP, WINDOW_REPEAT, false);
    CHECK(std::string(network_session.chat_log.lines[1].text) == "before");
    // Left armed on another page, the pending binding no longer holds the hotkeys back.
    controls_click(save_map);
    // The binding stays pending after the page change. It blocks hotkeys only while the controls
    // page is open, so the press below does try to save.
    hud_change(&hud_settings);
    keys(ACTION_SAVE_MAP, WINDOW_PRESS, false);
    std::string line = network_session.chat_log.lines[1].text;
    // The file name between the prefix and the system's error text is not compared. That error
    // comes from `vxl` being a plain file, so no path below it can be opened.
    CHECK(line.rfind("Could not save map as vxl/", 0) == 0);
    CHECK(line.find(": Not a directory") != std::string::npos);
    binding_pending = nullptr;
    hud_change(&hud_serverlist);
}

TEST_CASE("capture names: the time first, then a suffix for each capture in the same second") {
    TempConfig cfg;
    REQUIRE(mkdir("shots", 0755) == 0);
    CHECK(capture_path("shots", "png", 1797863162) == "shots/1797863162.png");
    // A name counts as taken when a file with it exists, so the test creates each returned name
    // before asking again.
    fclose(fopen("shots/1797863162.png", "w"));
    CHECK(capture_path("shots", "png", 1797863162) == "shots/1797863162-1.png");
    fclose(fopen("shots/1797863162-1.png", "w"));
    CHECK(capture_path("shots", "png", 1797863162) == "shots/1797863162-2.png");
    // The extension is part of the name, so the .png files of that second do not force a suffix on
    // a .vxl.
    CHECK(capture_path("shots", "vxl", 1797863162) == "shots/1797863162.vxl");
    CHECK(capture_path("shots", "png", -5) == "shots/-5.png");
}
