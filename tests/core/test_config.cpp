/*
 * Checks how config.ini is read into the global settings and key bindings and written back. Most
 * cases write a file into a scratch directory, load it over fresh defaults, look at settings,
 * config_keys, config_value or the captured log, then save and compare the bytes on disk. Those
 * globals are shared between cases, so a case calls load before it relies on them. The two tables
 * of default entries give the text a save is expected to add, so a new setting or binding has to
 * be entered there in the order in which it is saved.
 */
#include "core/config.h"
#include "core/log.h"
#include "sound_recorder.h"
#include "support/lines_kept.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR LF, LF and NUL bytes exactly as given on every platform. The old content is
// replaced, and the stream closes on return, so the file can be loaded straight away.
void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Binary mode again, so that line ends can be compared byte for byte. A file that cannot be opened
// reads as an empty string.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh start as the program makes it: defaults, then the file.
void load(const std::string& path) {
    // An absent or refused entry leaves its setting alone, so without this step a value from an
    // earlier load would show through.
    settings_defaults();
    config_reload(path.c_str());
}

// Builds an entry as a save adds it, with the key padded to 31 columns: "vsync" has 5 characters
// and gets 26 spaces. The key must not be longer than 31, since the unsigned subtraction would
// wrap to a huge count.
std::string line(const std::string& key, const std::string& value) {
    return key + std::string(31 - key.size(), ' ') + "= " + value + "\r\n";
}

// Finds a binding by its exact, case-sensitive name; the first one wins if a name is registered
// twice. The pointer leads into config_keys itself, so do not keep it across a reload or a
// registration.
const KeyBinding* binding(const char* name) {
    for(const KeyBinding& b : config_keys)
        if(strcmp(b.name, name) == 0)
            return &b;
    // Callers use REQUIRE where the name might be absent, before they follow the pointer.
    return nullptr;
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for(size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// clang-format off
const Pairs DEFAULT_CLIENT = {
    {"name", "DEV_CLIENT"}, {"xres", "800"}, {"yres", "600"}, {"windowed", "1"}, {"multisamples", "0"},
    {"greedy_meshing", "0"}, {"vsync", "0"}, {"mouse_sensitivity", "5.000000"}, {"show_news", "1"},
    {"vol", "10"}, {"show_fps", "0"}, {"voxlap_models", "0"}, {"force_displaylist", "0"}, {"inverty", "0"},
    {"smooth_fog", "0"}, {"ambient_occlusion", "0"}, {"camera_fov", "70.000000"}, {"hold_down_sights", "0"},
    {"chat_shadow", "0"}, {"show_player_arms", "0"}, {"record_demos", "0"}, {"practice_team_size", "4"},
    {"practice_level", "normal"},
};
// Named bindings in sorted list order: Block, Game, Information, Movement, Tools & Weapons.
const Pairs DEFAULT_CONTROLS = {
    {"cube_color_down", "264"}, {"cube_color_left", "263"}, {"cube_color_right", "262"},
    {"cube_color_up", "265"}, {"cube_color_sample", "69"},
    {"chat_global", "84"}, {"chat_command", "47"}, {"fullscreen", "300"}, {"hide_hud", "295"},
    {"quit_game", "256"}, {"record_demo", "297"}, {"save_map", "298"}, {"screenshot", "294"},
    {"change_team", "44"},
    {"volume_down", "333"}, {"volume_up", "334"},
    {"view_map", "77"}, {"network_stats", "301"}, {"view_score", "258"},
    {"move_backward", "83"}, {"crouch", "341"}, {"move_forward", "87"}, {"jump", "32"}, {"move_left", "65"},
    {"move_right", "68"}, {"sneak", "86"}, {"sprint", "340"},
    {"change_weapon", "46"}, {"last_tool", "81"}, {"reload", "82"}, {"tool_block", "50"},
    {"tool_grenade", "52"}, {"tool_gun", "51"}, {"tool_spade", "49"},
};
// clang-format on

// The lines saving adds for the keys of `pairs` that `present` does not name.
std::string default_lines(const Pairs& pairs, const std::string& eol = "\r\n",
                          const std::vector<std::string>& present = {}) {
    // The order of `pairs` is kept because the result is compared with the file as one string.
    // DEFAULT_CLIENT with {"name"} present, for example, starts at xres.
    std::string out;
    for(auto& [k, v] : pairs)
        if(std::find(present.begin(), present.end(), k) == present.end())
            out += k + std::string(31 - k.size(), ' ') + "= " + v + eol;
    return out;
}

} // namespace

// Starts from an empty file rather than a missing one, so the save under test has to add both
// sections and every entry by itself.
TEST_CASE("config save of the defaults writes the exact layout") {
    ScratchDir dir;
    std::string path = dir / "config.ini";
    write_text(path, "");
    load(path);
    REQUIRE(config_save(path.c_str()));

    // A blank line leads each added section, even the first one at the top of the file. CR LF is
    // expected here because an empty file has no line end of its own to follow.
    std::string expected =
        "\r\n[client]\r\n" + default_lines(DEFAULT_CLIENT) + "\r\n[controls]\r\n" + default_lines(DEFAULT_CONTROLS);
    std::string text = read_text(path);
    // rfind from position 0 can match only at the start, so it serves as a prefix test. The
    // literal spells out the padding, which keeps a mistake in default_lines from hiding in the
    // full comparison below.
    CHECK(text.rfind("\r\n[client]\r\nname                           = DEV_CLIENT\r\n", 0) == 0);
    CHECK(text == expected);
}

TEST_CASE("config load clamps or rejects values out of range") {
    ScratchDir dir;
    std::string path = dir / "config.ini";
    // One of the two member pointers is set and the other is null; that choice decides how the
    // result is compared. `expected` is a double so that one column serves both types.
    struct Case {
        const char* client;
        int Settings::*int_field;
        float Settings::*float_field;
        double expected;
    };
    // Where a refusal must be told from a return to the default, a first line sets another value:
    // after camera_fov = 85, a nan has to leave 85 and not 70. An unusable xres is refused, so
    // 99999999999 leaves 800, while vol is pulled to its nearest bound. windowed is stored
    // inverted as fullscreen, and practice_level takes words only, so "2" leaves 1.
    const Case cases[] = {
        {"windowed = 0", &Settings::fullscreen, nullptr, 1},
        {"windowed = 1", &Settings::fullscreen, nullptr, 0},
        {"vol = 15", &Settings::volume, nullptr, 10},
        {"vol = -3", &Settings::volume, nullptr, 0},
        {"vol = 99999999999999999999", &Settings::volume, nullptr, 10},
        {"camera_fov = 120", nullptr, &Settings::camera_fov, 100},
        {"camera_fov = 10", nullptr, &Settings::camera_fov, 70},
        {"camera_fov = 85\ncamera_fov = nan", nullptr, &Settings::camera_fov, 85},
        {"camera_fov = 85\ncamera_fov = -inf", nullptr, &Settings::camera_fov, 85},
        {"camera_fov = 85\ncamera_fov = 1e999", nullptr, &Settings::camera_fov, 85},
        {"mouse_sensitivity = 1e30", nullptr, &Settings::mouse_sensitivity, (float)CONFIG_SENSITIVITY_MAX},
        {"mouse_sensitivity = -1", nullptr, &Settings::mouse_sensitivity, 0},
        {"mouse_sensitivity = 0.5\nmouse_sensitivity = NaN", nullptr, &Settings::mouse_sensitivity, 0.5},
        {"xres = -5", &Settings::xres, nullptr, 800},
        {"xres = 0", &Settings::xres, nullptr, 800},
        {"xres = 99999999999", &Settings::xres, nullptr, 800},
        {"yres = 1080", &Settings::yres, nullptr, 1080},
        {"vsync = -1", &Settings::vsync, nullptr, 0},
        {"vsync = 144", &Settings::vsync, nullptr, 144},
        {"multisamples = 64", &Settings::multisamples, nullptr, 16},
        {"multisamples = -2", &Settings::multisamples, nullptr, 0},
        {"show_fps = 99999999999", &Settings::show_fps, nullptr, INT_MAX},
        {"show_fps = -99999999999", &Settings::show_fps, nullptr, INT_MIN},
        {"inverty = 1", &Settings::invert_y, nullptr, 1},
        {"Vol = 3", &Settings::volume, nullptr, 10},
        {"[Client]\nvol = 3", &Settings::volume, nullptr, 10},
        {"practice_team_size = 0", &Settings::practice_team_size, nullptr, 1},
        {"practice_team_size = 40", &Settings::practice_team_size, nullptr, CONFIG_PRACTICE_TEAM_MAX},
        {"practice_team_size = 6", &Settings::practice_team_size, nullptr, 6},
        {"practice_level = hard", &Settings::practice_level, nullptr, 2},
        {"practice_level = easy", &Settings::practice_level, nullptr, 0},
        {"practice_level = 2", &Settings::practice_level, nullptr, 1},
    };
    for(const Case& c : cases) {
        CAPTURE(c.client);
        // The text always starts inside [client]; the case with "[Client]" then opens a different
        // section, because section names are case-sensitive, and its vol is not applied.
        write_text(path, std::string("[client]\n") + c.client + "\n");
        load(path);
        // Integers are compared exactly. INT_MAX and INT_MIN survive the trip through double
        // without loss, so the cast back is exact.
        if(c.int_field)
            CHECK(settings.*c.int_field == (int)c.expected);
        else
            CHECK(settings.*c.float_field == doctest::Approx(c.expected));
    }
}

TEST_CASE("config load warns once per value it rejects or clamps, naming the key and the value used") {
    ScratchDir dir;
    std::string path = dir / "config.ini";
    struct Case {
        const char* client;
        const char* warning; // empty: no warning at all
    };
    // Two wordings are told apart. "keeping" follows a refused text and shows the value already in
    // force; "using" follows a value that was clamped or cut. The value is shown as the file would
    // write it: windowed reports 1 although fullscreen is 0, and practice_level reports "normal"
    // rather than its number.
    const Case cases[] = {
        {"windowed = maybe", "windowed = \"maybe\" is not a usable value; keeping 1"},
        {"windowed = 0", ""},
        {"multisamples = 999", "multisamples = \"999\" is out of range; using 16"},
        {"multisamples = 4", ""},
        {"xres = 0", "xres = \"0\" is not a usable value; keeping 800"},
        {"yres = huge", "yres = \"huge\" is not a usable value; keeping 600"},
        {"vsync = 60fps", "vsync = \"60fps\" is not a usable value; keeping 0"},
        {"vsync = -1", "vsync = \"-1\" is out of range; using 0"},
        {"vol = 15", "vol = \"15\" is out of range; using 10"},
        {"camera_fov = 10", "camera_fov = \"10\" is out of range; using 70.000000"},
        {"camera_fov = wide", "camera_fov = \"wide\" is not a usable value; keeping 70.000000"},
        {"camera_fov = nan", "camera_fov = \"nan\" is not a usable value; keeping 70.000000"},
        {"mouse_sensitivity = 2.5", ""},
        {"show_fps = yes", "show_fps = \"yes\" is not a usable value; keeping 0"},
        {"practice_level = brutal", "practice_level = \"brutal\" is not a usable value; keeping normal"},
        {"practice_team_size = 99", "practice_team_size = \"99\" is out of range; using 15"},
        {"name = ABCDEFGHIJKLMNOPQRST", "name = \"ABCDEFGHIJKLMNOPQRST\" is out of range; using ABCDEFGHIJKLMNO"},
    };
    for(const Case& c : cases) {
        CAPTURE(c.client);
        write_text(path, std::string("[client]\n") + c.client + "\n");
        // A fresh capture for each case, started just before the load, so the count below covers
        // exactly one load.
        LogCapture log;
        load(path);
        std::string text = log.text();
        // An empty text marks an acceptable value, which must produce no warning of any kind.
        if(!*c.warning) {
            CHECK(text.find("WARN") == std::string::npos);
            continue;
        }
        // Exactly one warning: the same value must not be reported twice on its way into the
        // settings.
        CHECK(count_of(text, "WARN") == 1);
        // The path in front tells the user which file to correct.
        CHECK(text.find(path + ": " + c.warning) != std::string::npos);
    }
    // A rejected value leaves the setting as it was: windowed stays windowed.
    write_text(path, "[client]\nwindowed = maybe\nvsync = 60fps\n");
    load(path);
    CHECK(settings.fullscreen == 0);
    CHECK(settings.vsync == 0);
}

// Nothing is written before the load here, so the load itself has to create the file.
TEST_CASE("config a missing file is created with the built-in defaults") {
    ScratchDir dir;
    std::string path = dir / "config.ini";
    LogCapture log;
    load(path);
    CHECK(log.contains("not found; wrote the built-in defaults"));
    // A first start without a file is normal and must not be reported as fatal.
    CHECK(log.text().find("FATAL") == std::string::npos);
    std::string written = read_text(path);
    // The created file has the same layout as a save of the defaults; one entry from each section
    // stands for the rest.
    CHECK(written.rfind("\r\n[client]\r\nname                           = DEV_CLIENT\r\n", 0) == 0);
    CHECK(written.find(line("vsync", "0")) != std::string::npos);
    CHECK(written.find(line("jump", "32")) != std::string::npos);
    // And it reads back as the same settings.
    load(path);
    CHECK(std::string(settings.name) == "DEV_CLIENT");
    CHECK(settings.xres == 800);
    // Two loads have run by now, so the count also shows that the rows are not listed twice.
    CHECK(config_settings.count() == 20);
}

TEST_CASE("config name is case-sensitive and held to 15 characters; the file keeps it whole") {
    ScratchDir dir;
    std::string path = dir / "config.ini";
    write_text(path, "[client]\nName = Other\n");
    load(path);
    CHECK(std::string(settings.name) == "DEV_CLIENT");

    // The value has 40 characters. The setting takes the first 15, ending at O, while config_value
    // returns the entry's full text.
    const std::string name_line = "name = ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd\n";
    write_text(path, "[client]\n" + name_line);
    load(path);
    CHECK(std::string(settings.name) == "ABCDEFGHIJKLMNO");
    CHECK(std::string(config_value("client", "name")) == "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd");
    // Changes another setting so that the save has something to write. The cut name in memory
    // still matches the entry it came from, so the long text must not be replaced by its first 15
    // characters.
    settings.volume = 3;
    REQUIRE(config_save(path.c_str()));
    CHECK(read_text(path).rfind("[client]\n" + name_line, 0) == 0);

    // A name the user sets replaces it.
    strcpy(settings.name, "Short");
    REQUIRE(config_save(path.c_str()));
    CHECK(read_text(path).rfind("[client]\nname = Short\n", 0) == 0);
}

TEST_CASE("config controls values take any base") {
    ScratchDir dir;
    std::string path = dir / "config.ini";
    {
        struct Bind {
            const char* text;
            const char* name;
            int expected;
        };
        // Numbers follow the C prefixes: 0x20 is 32 and 010 is octal, giving 8. A number too large
        // stops at INT_MAX. Unlike a refused client value, a word gives 0 and does not keep the
        // default. Names are case-sensitive, so JUMP leaves jump at 32.
        const Bind binds[] = {
            {"jump = 0x20", "jump", 32},
            {"jump = 010", "jump", 8},
            {"jump = 70", "jump", 70},
            {"jump = 99999999999", "jump", INT_MAX},
            {"jump = none", "jump", 0},
            {"JUMP = 70", "jump", 32},
        };
        for(const Bind& b : binds) {
            CAPTURE(b.text);
            write_text(path, std::string("[controls]\n") + b.text + "\n");
            load(path);
            // Stops the case before a null pointer is followed.
            REQUIRE(binding(b.name));
            CHECK(binding(b.name)->key == b.expected);
        }
    }

    {
        // An empty key name must not rebind the fixed bindings.
        write_text(path, "[controls]\n= 5\n");
        // Fixed bindings have an empty name, so a plain name comparison would match the empty key
        // with all of them.
        load(path);
        for(const KeyBinding& b : config_keys)
            CHECK(b.key == b.default_key);
    }
}

TEST_CASE("config save writes back every line it did not change, byte for byte") {
    ScratchDir dir;
    std::string path = dir / "config.ini";
    // Every key present, so saving adds nothing; around them a byte-order mark, comments, blank
    // lines, an inline comment, odd spacing, unknown entries and sections, lines the reader cannot
    // use, CR LF and LF endings and a last line without one.
    std::string client, controls;
    // Only vol gets the odd spacing and the inline comment. These entries end in CR LF and use
    // "=", while the controls below end in LF and use ":", so both styles must survive in one
    // file.
    for(auto& [k, v] : DEFAULT_CLIENT)
        client += k == "vol" ? "vol\t=  10   ; quiet please\r\n" : k + " = " + v + "\r\n";
    for(auto& [k, v] : DEFAULT_CONTROLS)
        controls += k + ":" + v + "\n";
    // The text after [controls] holds an unknown key, a line without a separator, an unclosed
    // section header and a last line without an end. None of them is usable as a setting, and all
    // of them have to come back.
    const std::string original = "\xEF\xBB\xBF; my settings\r\n\r\n[client]\r\n" + client +
                                 "future_key = yes\r\n  ; indented comment\n\n[online]\n"
                                 "master_host = 127.0.0.1:32880   ; local\n[controls]\n" +
                                 controls + "unknown_action = 5\nno separator here\n[broken\nlast = no end";
    write_text(path, original);
    load(path);
    CHECK(settings.volume == 10);
    REQUIRE(config_save(path.c_str()));
    // With nothing changed the save must reproduce the file exactly, without even adding the
    // missing end of the last line.
    CHECK(read_text(path) == original);

    // Two changes touch only their two values.
    settings.volume = 7;
    // binding returns a pointer to const, so changing a key takes a loop over the list itself.
    for(KeyBinding& b : config_keys)
        if(strcmp(b.name, "jump") == 0)
            b.key = 71;
    REQUIRE(config_save(path.c_str()));
    std::string expected = original;
    // Only the digits are replaced: "10" becomes "7" and the spaces before the inline comment
    // stay, so the comment moves one column to the left. The newlines around jump:32 tie the match
    // to that whole line.
    for(auto [from, to] : {std::pair{"vol\t=  10 ", "vol\t=  7 "}, std::pair{"\njump:32\n", "\njump:71\n"}})
        expected.replace(expected.find(from), strlen(from), to);
    CHECK(read_text(path) == expected);

    // Reading the result back shows that inline comments and odd spacing stay out of the values:
    // master_host comes without "; local", and the unknown future_key can still be looked up.
    load(path);
    CHECK(settings.volume == 7);
    CHECK(binding("jump")->key == 71);
    CHECK(std::string(config_value("online", "master_host")) == "127.0.0.1:32880");
    CHECK(std::string(config_value("client", "future_key")) == "yes");
    // A second save without changes must add nothing and move nothing.
    REQUIRE(config_save(path.c_str()));
    CHECK(read_text(path) == expected);
}

TEST_CASE("config load, save and load keep every setting and binding") {
    ScratchDir dir;
    std::string path = dir / "config.ini";
    // The file holds a single entry, so the save has to update that one in place and add all the
    // others.
    write_text(path, "[client]\nname = Somebody\n");
    load(path);

    // Each value assigned from here on differs from its default. A setting that the save or the
    // load skipped would therefore come back as the default and fail its check.
    strcpy(settings.name, "Player_One");
    settings.xres = 1920;
    settings.yres = 1080;
    settings.multisamples = 4;
    settings.show_player_arms = 1;
    settings.fullscreen = 1;
    settings.greedy_meshing = 1;
    settings.vsync = 144;
    // Needs no more than the six decimals a save writes: it is stored as 0.003500 and reads back
    // as the same float, which the exact comparison further down depends on.
    settings.mouse_sensitivity = 0.0035f;
    settings.show_news = 0;
    settings.show_fps = 1;
    settings.volume = 3;
    settings.voxlap_models = 1;
    settings.force_displaylist = 1;
    settings.invert_y = 1;
    settings.smooth_fog = 1;
    settings.camera_fov = 90.5f;
    settings.hold_down_sights = 1;
    settings.chat_shadow = 1;
    settings.ambient_occlusion = 1;
    // Fixed bindings have no name and so no entry in the file. A changed key could not come back
    // through a load, so they are left at their defaults.
    for(KeyBinding& b : config_keys)
        if(b.name[0])
            b.key = b.default_key + 1000;
    // Copies are needed because the load below overwrites the settings and builds the binding list
    // again.
    const Settings saved = settings;
    const std::vector<KeyBinding> keys = config_keys.items;
    REQUIRE(config_save(path.c_str()));

    load(path);
    CHECK(std::string(settings.name) == saved.name);
    CHECK(settings.render_distance == saved.render_distance);
    CHECK(settings.xres == saved.xres);
    CHECK(settings.yres == saved.yres);
    CHECK(settings.multisamples == saved.multisamples);
    CHECK(settings.show_player_arms == saved.show_player_arms);
    CHECK(settings.fullscreen == saved.fullscreen);
    CHECK(settings.greedy_meshing == saved.greedy_meshing);
    CHECK(settings.vsync == saved.vsync);
    CHECK(settings.mouse_sensitivity == saved.mouse_sensitivity);
    CHECK(settings.show_news == saved.show_news);
    CHECK(settings.show_fps == saved.show_fps);
    CHECK(settings.volume == saved.volume);
    CHECK(settings.voxlap_models == saved.voxlap_models);
    CHECK(settings.force_displaylist == saved.force_displaylist);
    CHECK(settings.invert_y == saved.invert_y);
    CHECK(settings.smooth_fog == saved.smooth_fog);
    CHECK(settings.camera_fov == saved.camera_fov);
    CHECK(settings.hold_down_sights == saved.hold_down_sights);
    CHECK(settings.chat_shadow == saved.chat_shadow);
    CHECK(settings.ambient_occlusion == saved.ambient_occlusion);
    // The loop below indexes config_keys by the size of the copy, so a different count has to stop
    // the case here.
    REQUIRE(config_keys.count() == keys.size());
    for(size_t i = 0; i < keys.size(); i++) {
        CAPTURE(keys[i].name);
        // Comparing by position also holds the order fixed: a changed key must not move its
        // binding in the list.
        CHECK(config_keys[i].action == keys[i].action);
        CHECK(config_keys[i].key == keys[i].key);
    }
    // The entry the file had was updated in place, not added again.
    CHECK(read_text(path).rfind("[client]\nname = Player_One\nxres ", 0) == 0);
    CHECK(count_of(read_text(path), "\nname ") == 1);
}

TEST_CASE("config a NUL byte costs only its own line, which saving keeps") {
    ScratchDir dir;
    std::string path = dir / "config.ini";
    using namespace std::string_literals;
    // Entries in three sections that follow the NUL byte in most cases. They must all still apply,
    // which shows that reading does not stop at the NUL.
    const std::string rest = "show_fps = 1\n[controls]\njump = 70\n[online]\nmaster_host = 127.0.0.9:1\n";
    struct Case {
        std::string text;
        int line; // the line named in the warning
    };
    const Case cases[] = {
        {"[client]\n; a note\0 with a NUL\n"s + rest, 2},
        {"[client]\nname = A\0B\n"s + rest, 2},
        {"\0\n[client]\n"s + rest, 1},
        {"[client]\n"s + rest + "\0"s, 7},
    };
    for(const Case& c : cases) {
        CAPTURE(c.line);
        write_text(path, c.text);
        LogCapture log;
        load(path);
        CHECK(count_of(log.text(), "WARN") == 1);
        CHECK(log.contains("1 line could not be read (the first, line " + std::to_string(c.line) +
                           ", holds a NUL byte)"));
        // Ends the capture here, as the warning count concerns the first load only.
        log.restore();
        CHECK(std::string(settings.name) == "DEV_CLIENT");
        CHECK(settings.show_fps == 1);
        CHECK(binding("jump")->key == 70);
        // A std::string must not be built from a null pointer, so a missing value ends the case
        // first.
        REQUIRE(config_value("online", "master_host"));
        CHECK(std::string(config_value("online", "master_host")) == "127.0.0.9:1");

        // None of the texts has a vol entry, so this change can reach the file only as an added
        // line.
        settings.volume = 4;
        REQUIRE(config_save(path.c_str()));
        std::string saved = read_text(path);
        // Plain equality would not do, because the save also adds the entries the text lacks.
        CHECK(keeps_every_line(c.text, saved));
        load(path);
        CHECK(settings.volume == 4);
        CHECK(settings.show_fps == 1);
        CHECK(binding("jump")->key == 70);
        CHECK(std::string(config_value("online", "master_host")) == "127.0.0.9:1");
    }
}

TEST_CASE("config long lines, keys, values and section names are read and kept whole") {
    ScratchDir dir;
    std::string path = dir / "config.ini";
    // Key and section name are longer than the 31 columns used to pad added entries, and the value
    // is far longer than a setting's text.
    const std::string long_key(40, 'k'), long_value(300, 'v'), long_section(40, 's');
    // The first comment runs for 198 characters before "name=INJECTED". A reader that took long
    // lines in pieces could take the tail for an entry of its own and change the name.
    const std::string text = "[client]\n;" + std::string(197, 'x') + "name=INJECTED\n;" + std::string(250, 'y') +
                             "\nvol = 3\n" + long_key + " = " + long_value + "\n[" + long_section +
                             "]\nkey = " + long_value + "\n";
    write_text(path, text);
    load(path);
    CHECK(std::string(settings.name) == "DEV_CLIENT");
    CHECK(settings.volume == 3);
    REQUIRE(config_value("client", long_key.c_str()));
    CHECK(std::string(config_value("client", long_key.c_str())) == long_value);
    REQUIRE(config_value(long_section.c_str(), "key"));
    CHECK(std::string(config_value(long_section.c_str(), "key")) == long_value);
    settings.volume = 5;
    REQUIRE(config_save(path.c_str()));
    std::string saved = read_text(path);
    // The vol line is meant to change, so the text before and after it is checked separately. The
    // 8 skipped below is the length of "vol = 3\n".
    CHECK(keeps_every_line(text.substr(0, text.find("vol = 3")), saved));
    CHECK(keeps_every_line(text.substr(text.find("vol = 3") + 8), saved));
    CHECK(saved.find("\nvol = 5\n") != std::string::npos);
}

TEST_CASE("config an [online] value over its limit is refused with one warning and kept in the file") {
    ScratchDir dir;
    std::string path = dir / "config.ini";
    const std::string long_host = "https://version.example.invalid:8443/x"; // 38 characters
    struct Case {
        std::string online;
        const char* used; // null: none
    };
    const Case cases[] = {
        {"version_host = " + long_host + "\n", nullptr},
        {"version_host = 127.0.0.1:1\nversion_host = " + long_host + "\n", "127.0.0.1:1"},
        {"version_host = " + std::string(31, 'a') + "\n", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
    };
    for(const Case& c : cases) {
        CAPTURE(c.online);
        const std::string text = "[online]\n" + c.online;
        write_text(path, text);
        LogCapture log;
        load(path);
        std::string warnings = log.text();
        log.restore();
        // The case's own text decides whether a warning is due: each case with the long host
        // expects exactly one, the other none.
        if(c.online.find(long_host) != std::string::npos) {
            CHECK(count_of(warnings, "WARN") == 1);
            CHECK(warnings.find(path + ": version_host = \"" + long_host +
                                "\" is longer than 31 characters; not used") != std::string::npos);
        } else {
            CHECK(warnings.find("WARN") == std::string::npos);
        }
        const char* used = config_value("online", "version_host");
        // Turns null into "(none)" on both sides, so that no null pointer reaches a string
        // comparison.
        CHECK((used ? std::string(used) : "(none)") == (c.used ? c.used : "(none)"));
        REQUIRE(config_save(path.c_str()));
        // Checks only the start of the file, because the save adds the missing [client] and
        // [controls] sections after it.
        CHECK(read_text(path).rfind(text, 0) == 0);
    }
}

TEST_CASE("config an indented line is read as what it is, never as a continuation") {
    ScratchDir dir;
    std::string path = dir / "config.ini";
    // Both the indented section headers and the indented entries must count. [client] is opened
    // twice, and the entries under each header apply.
    write_text(path, "[client]\nvol = 3\n  [online]\n  master_host = 127.0.0.5:1\n\t[client]\n\tshow_fps = 1\n");
    load(path);
    CHECK(settings.volume == 3);
    CHECK(settings.show_fps == 1);
    // The raw text is checked because the number alone could mislead: a value of "3" with the next
    // line joined to it might still be read as 3.
    CHECK(std::string(config_value("client", "vol")) == "3");
    REQUIRE(config_value("online", "master_host"));
    CHECK(std::string(config_value("online", "master_host")) == "127.0.0.5:1");
}

TEST_CASE("config a key the file lacks is added after the last entry of its own section") {
    ScratchDir dir;
    std::string path = dir / "config.ini";
    write_text(path, "[client]\nname = Somebody\n; end of client\n\n[controls]\njump = 70\n# end\n");
    load(path);
    REQUIRE(config_save(path.c_str()));
    std::string text = read_text(path);
    // The added lines go directly after the last entry of each section. The trailing comments and
    // the blank line stay behind them, and the new lines use the LF of the file.
    CHECK(text == "[client]\nname = Somebody\n" + default_lines(DEFAULT_CLIENT, "\n", {"name"}) +
                      "; end of client\n\n[controls]\njump = 70\n" + default_lines(DEFAULT_CONTROLS, "\n", {"jump"}) +
                      "# end\n");
    CHECK(count_of(text, "[client]") == 1);
    CHECK(count_of(text, "[controls]") == 1);

    // A section the file lacks is added at its end, after a blank line; a last line without an
    // end gets the file's.
    write_text(path, "[online]\r\nmaster_host = 127.0.0.1:1");
    load(path);
    REQUIRE(config_save(path.c_str()));
    // The file's only line end is CR LF, so every added line uses it, as does the last line, which
    // had none.
    CHECK(read_text(path) == "[online]\r\nmaster_host = 127.0.0.1:1\r\n\r\n[client]\r\n" +
                                 default_lines(DEFAULT_CLIENT) + "\r\n[controls]\r\n" +
                                 default_lines(DEFAULT_CONTROLS));
}

TEST_CASE("config save updates the entry the loader applies") {
    ScratchDir dir;
    std::string path = dir / "config.ini";
    // Both sections hold a key twice, and [online] holds the same names as decoys before and after
    // them, so an update that looked for the name alone would hit the wrong line.
    write_text(path, "[online]\nvol = 3\n[client]\nvol = 4\nvol = 5\n"
                     "[controls]\njump = 70\njump = 71\n[online]\njump = 1\n");
    load(path);
    CHECK(settings.volume == 5); // the last one applies; the one in [online] never does
    CHECK(binding("jump")->key == 71);

    settings.volume = 7;
    for(KeyBinding& b : config_keys)
        if(strcmp(b.name, "jump") == 0)
            b.key = 72;
    // A later binding with a taken name never receives the file's value, so it must not write it.
    config_register_key(8, 99, "jump", 0, "Jump again", "Movement");
    REQUIRE(config_save(path.c_str()));

    // Only the entry that took effect changes: vol = 5 becomes 7 and jump = 71 becomes 72, while
    // the overridden vol = 4 and jump = 70 stay. Key 99 of the second jump binding must not
    // appear. The missing controls go in before the second [online].
    CHECK(read_text(path) == "[online]\nvol = 3\n[client]\nvol = 4\nvol = 7\n" +
                                 default_lines(DEFAULT_CLIENT, "\n", {"vol"}) + "[controls]\njump = 70\njump = 72\n" +
                                 default_lines(DEFAULT_CONTROLS, "\n", {"jump"}) + "[online]\njump = 1\n");

    load(path);
    CHECK(settings.volume == 7);
    CHECK(binding("jump")->key == 72);
}

TEST_CASE("config save never leaves a truncated file") {
    ScratchDir dir;
    std::string path = dir / "config.ini";
    const std::string old = "[client]\nvol = 4\n";
    write_text(path, old);
    load(path);
    // A change not yet saved, so that the old and the new content of the file can be told apart.
    settings.volume = 9;

    // doctest runs the whole case again for each subcase, so each one starts with its own
    // directory, the old file and volume 9.
    SUBCASE("missing directory") {
        CHECK_FALSE(config_save((dir / "missing/config.ini").c_str()));
    }
    SUBCASE("the file cannot be replaced") {
        fs::create_directory(path + ".tmp"); // the temporary file cannot be created
        // The failure must be reported and must leave the old file whole. The new volume stays in
        // memory, so a later save can still write it.
        CHECK_FALSE(config_save(path.c_str()));
        CHECK(read_text(path) == old);
        CHECK(settings.volume == 9);
        fs::remove(path + ".tmp");
    }
    SUBCASE("a good save leaves only the file") {
        // The directory listing shows that the temporary file is gone after a successful save.
        REQUIRE(config_save(path.c_str()));
        std::vector<std::string> names;
        for(const auto& e : fs::directory_iterator(dir.path))
            names.push_back(e.path().filename().string());
        CHECK(names == std::vector<std::string>{"config.ini"});
        CHECK(read_text(path) == "[client]\nvol = 9\n" + default_lines(DEFAULT_CLIENT, "\n", {"vol"}) +
                                     "\n[controls]\n" + default_lines(DEFAULT_CONTROLS, "\n"));
    }
}

TEST_CASE("config save bounds values no entry can hold") {
    ScratchDir dir;
    std::string path = dir / "config.ini";
    write_text(path, "");
    load(path);
    settings.mouse_sensitivity = 3e38f; // "%0.6f" would be 46 characters
    // NaN fails every ordered comparison, so clamping with < and > alone would let it through. The
    // default 70 is expected in its place.
    settings.camera_fov = std::numeric_limits<float>::quiet_NaN();
    // Fills the array to its last byte. A save that read it as a C string would run past its end;
    // 15 characters are expected in the file.
    memset(settings.name, 'x', sizeof(settings.name)); // no terminator
    REQUIRE(config_save(path.c_str()));
    std::string text = read_text(path);
    // The digits end in 7, which a float cannot hold, as it would round to 2147483648. The bound
    // therefore has to be applied in a wider type.
    CHECK(text.find(line("mouse_sensitivity", "2147483647.000000")) != std::string::npos);
    CHECK(text.find(line("camera_fov", "70.000000")) != std::string::npos);
    CHECK(text.find(line("name", "xxxxxxxxxxxxxxx")) != std::string::npos);
}

TEST_CASE("config label functions") {
    struct Case {
        ConfigLabel label;
        int value;
        int index;
        const char* expected;
    };
    // The labels differ in what they go by. Pixels treats index 1 as a default and index 3 as an
    // ordinary size; vsync follows the value; MSAA follows the index, since a value of 16 with
    // index 0 still gives "No MSAA".
    const Case cases[] = {
        {config_label_pixels, 800, 1, "default: 800px"}, {config_label_pixels, 600, 1, "default: 600px"},
        {config_label_pixels, 1024, 3, "1024px"},        {config_label_vsync, 0, 0, "disabled"},
        {config_label_vsync, 1, 1, "enabled"},           {config_label_vsync, 144, 4, "max 144 fps"},
        {config_label_msaa, 0, 0, "No MSAA"},            {config_label_msaa, 4, 2, "4x MSAA"},
        {config_label_msaa, 16, 0, "No MSAA"},
    };
    for(const Case& c : cases) {
        char buffer[CONFIG_LABEL_SIZE];
        // The filler makes a missing terminator visible as stray # characters after the label.
        memset(buffer, '#', sizeof(buffer));
        c.label(buffer, sizeof(buffer), c.value, c.index);
        CHECK(std::string(buffer) == c.expected);
    }
    // Far too small for the full label: the text must be cut to three characters and still be
    // terminated.
    char tiny[4];
    config_label_vsync(tiny, sizeof(tiny), INT_MIN, 0);
    CHECK(std::string(tiny) == "max");
}

TEST_CASE("config bindings are sorted with the fixed ones first") {
    ScratchDir dir;
    std::string path = dir / "config.ini";
    write_text(path, "");
    load(path);
    // 48 is the 14 fixed bindings plus the 34 entries of DEFAULT_CONTROLS. REQUIRE guards the
    // indexing up to 47 below.
    REQUIRE(config_keys.count() == 48);

    // Fixed bindings in registration order.
    const int fixed[] = {42, 31, 30, 24, 25, 26, 27, 15, 15, 16, 35, 44, 45, 46};
    for(size_t i = 0; i < std::size(fixed); i++) {
        CAPTURE(i);
        CHECK(config_keys[i].action == fixed[i]);
        CHECK(config_keys[i].name[0] == 0);
    }
    // The named bindings start right after the fixed ones, so index 14 is the first of the Block
    // group and index 47 the last of all.
    CHECK(std::string(config_keys[std::size(fixed)].display) == "Color down");
    CHECK(std::string(config_keys[47].display) == "Select spade");

    // Collects the actions in list order, so the result also shows which binding comes first when
    // two share a key.
    auto actions_of = [](int key) {
        std::vector<int> out;
        for(const KeyBinding& b : config_keys)
            if(b.key == key)
                out.push_back(b.action);
        return out;
    };
    CHECK(actions_of(86) == std::vector<int>{35, 5});  // V: paste, then sneak
    CHECK(actions_of(340) == std::vector<int>{42, 7}); // Left Shift: text shift, then sprint
    // 49 is the default key of tool_spade, whose action 18 has to come after the fixed action 44.
    CHECK(actions_of(49) == std::vector<int>{44, 18});
    CHECK(binding("view_map")->toggle == 1);
    CHECK(binding("hide_hud")->toggle == 1);
    CHECK(binding("network_stats")->toggle == 1);
    CHECK(binding("jump")->toggle == 0);
}

TEST_CASE("config_register_key cuts strings and reads null as empty") {
    ScratchDir dir;
    std::string path = dir / "config.ini";
    write_text(path, "");
    load(path);
    config_register_key(3, 65, "a_name_that_is_far_too_long", 1, nullptr, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // A binding registered after the load goes to the end of the list and is not sorted in.
    const KeyBinding& b = config_keys[config_keys.count() - 1];
    // Name and group are both cut to 23 characters. The null display text must read as empty, so
    // code that shows it needs no null check.
    CHECK(std::string(b.name) == "a_name_that_is_far_too_");
    CHECK(std::string(b.display).empty());
    CHECK(std::string(b.group) == "ABCDEFGHIJKLMNOPQRSTUVW");
    CHECK(b.key == 65);
    // The key given at registration also becomes the default.
    CHECK(b.default_key == 65);
}

TEST_CASE("config settings rows point into the edited copy") {
    ScratchDir dir;
    std::string path = dir / "config.ini";
    write_text(path, "");
    load(path);
    // The rows must point into settings_edit and not into settings, so that an edit does not touch
    // the values in force.
    Settings& s = settings_edit;
    // The order is that of the list, and the checks by number further down rely on it. The
    // addresses are held as void* because the fields have different types.
    const std::pair<const char*, void*> rows[] = {
        {"Name", s.name},
        {"Mouse sensitivity", &s.mouse_sensitivity},
        {"Camera FOV", &s.camera_fov},
        {"Volume", &s.volume},
        {"Game width", &s.xres},
        {"Game height", &s.yres},
        {"V-Sync", &s.vsync},
        {"Fullscreen", &s.fullscreen},
        {"Multisamples", &s.multisamples},
        {"Chat shadow", &s.chat_shadow},
        {"Voxlap models", &s.voxlap_models},
        {"Hold down sights", &s.hold_down_sights},
        {"Greedy meshing", &s.greedy_meshing},
        {"Force Displaylist", &s.force_displaylist},
        {"Smooth fog", &s.smooth_fog},
        {"Ambient occlusion", &s.ambient_occlusion},
        {"Show fps", &s.show_fps},
        {"Invert y", &s.invert_y},
        {"Show news", &s.show_news},
        {"Record demos", &s.record_demos},
    };
    // Both lists are indexed together below, so their sizes must agree first.
    REQUIRE(config_settings.count() == std::size(rows));
    for(size_t i = 0; i < std::size(rows); i++) {
        CAPTURE(rows[i].first);
        CHECK(std::string(config_settings[i].name) == rows[i].first);
        CHECK(config_settings[i].value == rows[i].second);
    }
    // The indices follow the table above: 16 is Show fps, 0 is Name, 6 is V-Sync, 8 is
    // Multisamples and 1 is Mouse sensitivity.
    CHECK(std::string(config_settings[16].help) == "Show current fps and ping ingame");
    CHECK(config_settings[0].type == CONFIG_TYPE_TEXT);
    // For a text row max is a number of characters, the same 15 to which a loaded name is held.
    CHECK(config_settings[0].max == 15);
    CHECK(config_settings[6].suggestion_count == 6);
    CHECK(config_settings[6].suggestions[5] == 240);
    // The extra parentheses hand doctest a plain bool, so it does not take the comparison of
    // function pointers apart to print it.
    CHECK((config_settings[6].label == config_label_vsync));
    CHECK((config_settings[8].label == config_label_msaa));
    CHECK(config_settings[1].suggestion_count == 0);

    // A second reload builds the rows afresh rather than adding to them.
    config_reload(path.c_str());
    CHECK(config_settings.count() == std::size(rows));
    CHECK(config_keys.count() == 48);
}

namespace {
// At namespace scope so that the hook, a lambda without captures, can count into it.
int saves_seen = 0;
} // namespace

TEST_CASE("config hooks: volume from the file reaches the sound player; release before saving") {
    ScratchDir dir;
    std::string path = dir / "config.ini";
    write_text(path, "[client]\nvol = 15\n");

    load(path); // no sound player installed: silent, and nothing breaks
    CHECK(settings.volume == 10);

    SoundRecorder sounds;
    config_before_save = [] { saves_seen++; };
    load(path);
    // The player is told once, and with the clamped 10 rather than the 15 in the file.
    CHECK(SoundRecorder::volumes == std::vector<int>{10});
    // Set back to zero after the load, so that only the save below is counted.
    saves_seen = 0;
    // CHECK rather than REQUIRE, so that a failure still reaches the line that clears the hook.
    CHECK(config_save(path.c_str()));
    CHECK(saves_seen == 1);
    // The hook is global: left in place, it would run on the saves of later cases.
    config_before_save = nullptr;
}

TEST_CASE("config override line is logged at DEBUG only") {
    ScratchDir dir;
    std::string path = dir / "config.ini";
    write_text(path, "[controls]\njump = 0x20\n");
    LogCapture log;

    // The level is global and is set before each load. The same file is loaded at both levels, so
    // any difference in the log comes from the level alone.
    log_level = LOG_INFO;
    load(path);
    // Taken before the second load adds to the same capture; it must be 0, so at INFO this load
    // logs nothing at all.
    size_t at_info = log.text().size();

    log_level = LOG_DEBUG;
    load(path);
    log.restore();

    CHECK(at_info == 0);
    std::string text = log.text();
    // The override is reported even when the file repeats the default: 0x20 is 32, hence "from 32
    // to 32".
    CHECK(text.find("found override for jump, from 32 to 32") != std::string::npos);
}
