/*
 * Keeps the settings and key bindings in step with an ini-style text file. config_reload registers
 * the default bindings, reads the file line by line into config_file, applies the assignments to
 * settings and config_keys, and builds the rows that edit settings_edit. A snapshot of the values
 * is taken after reading; config_save compares the live values with it and rewrites just the value
 * text that differs, adding keys the file lacks. Lines are stored whole, so comments, spacing and
 * unreadable lines survive a save. The snapshot of the keys goes by position, so config_keys must
 * keep its order between loading and saving.
 */
#include "core/config.h"

#include "core/byte_cursor.h"
#include "core/file.h"
#include "core/input.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/sound_effects.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Loading and saving work on settings; the rows from build_rows point into settings_edit, so
// editing a row does not touch the live values by itself.
Settings settings;
Settings settings_edit;
List<KeyBinding> config_keys;
List<ConfigEntry> config_file;
List<ConfigSetting> config_settings;
// Run by config_save before anything is compared. The file written on a first start goes through
// write_file directly and skips it.
void (*config_before_save)() = nullptr;

namespace {

// Copies at most capacity - 1 bytes of `src` (null reads as empty) and terminates.
void copy_cut(char* dst, size_t capacity, const char* src) {
    // Looks at no more than capacity - 1 bytes, so `src` may lack a terminator within that range.
    // A capacity of 8 keeps 7 bytes and the zero; capacity must be at least 1, or the subtraction
    // wraps.
    size_t n = src ? strnlen(src, capacity - 1) : 0;
    memcpy(dst, src ? src : "", n);
    dst[n] = 0;
}

// The leading number of `text` (0 if none), held to the int range instead of overflowing.
int parse_int(const char* text, int base) {
    // Trailing text is ignored, so "12abc" gives 12. With base 0, as the key bindings use it,
    // "0x41" gives 65 and "010" is octal 8.
    char* end;
    long long v = strtoll(text, &end, base); // saturates on overflow
    if(v > INT_MAX)
        return INT_MAX;
    if(v < INT_MIN)
        return INT_MIN;
    return (int)v;
}

// What became of one value from the file.
enum Outcome { VALUE_USED, VALUE_CLAMPED, VALUE_REJECTED };

// True when only blanks follow `end`.
bool only_blanks(const char* end) {
    while(*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')
        end++;
    return *end == 0;
}

// A whole number and nothing else, held to the int range (VALUE_CLAMPED when it had to be).
Outcome parse_int_strict(const char* text, int* out) {
    // errno is cleared because strtoll sets it on overflow but does not reset it on success. "12 "
    // gives 12, "12px" and an empty text are rejected, and "3000000000" becomes 2147483647 and is
    // reported as clamped.
    char* end;
    errno = 0;
    long long v = strtoll(text, &end, 10);
    if(end == text || !only_blanks(end))
        return VALUE_REJECTED;
    *out = (int)std::clamp(v, (long long)INT_MIN, (long long)INT_MAX);
    return (errno == ERANGE || v != *out) ? VALUE_CLAMPED : VALUE_USED;
}

// A finite number and nothing else, held to [lo, hi]; nan and infinities are rejected, since
// their clamp would be meaningless.
Outcome parse_float(const char* text, double lo, double hi, float* out) {
    // A number too large for a double, such as "1e999", reads as infinity and is therefore
    // rejected, not clamped to hi.
    char* end;
    double v = strtod(text, &end);
    if(end == text || !only_blanks(end) || !std::isfinite(v))
        return VALUE_REJECTED;
    *out = (float)std::clamp(v, lo, hi);
    return (v < lo || v > hi) ? VALUE_CLAMPED : VALUE_USED;
}

// Holds an int that was read to [lo, hi].
Outcome clamp_into(Outcome read, int v, int lo, int hi, int* out) {
    // A rejected value leaves *out alone, which is how a setting keeps its old value. A value
    // already cut to the int range stays reported as clamped even if it fits [lo, hi]:
    // "3000000000" held to [0, INT_MAX] is stored as INT_MAX and still earns a warning.
    if(read == VALUE_REJECTED)
        return read;
    *out = std::clamp(v, lo, hi);
    return (read == VALUE_CLAMPED || *out != v) ? VALUE_CLAMPED : VALUE_USED;
}

// The file last read, which saving writes unless told otherwise.
std::string config_path = "config.ini";

} // namespace

// The position in this array is the number kept in practice_level, and the file holds the name, so
// reordering the names changes what a stored number means.
const char* const CONFIG_PRACTICE_LEVEL_NAMES[CONFIG_PRACTICE_LEVELS] = {"easy", "normal", "hard"};

namespace {

// Chooses how set_client reads a value and how format_client writes it. The two must stay inverse
// to each other, or a saved file would load as something else.
enum Kind {
    KIND_NAME,
    KIND_INT,
    // The file says "windowed" while the setting says fullscreen, so the value is negated both
    // when read and when written.
    KIND_WINDOWED,
    // Rejected when out of range, where the other whole-number kinds are clamped.
    KIND_SIZE,
    KIND_MSAA,
    KIND_VSYNC,
    KIND_VOLUME,
    KIND_SENSITIVITY,
    KIND_FOV,
    KIND_PRACTICE_TEAM,
    KIND_PRACTICE_LEVEL,
};

// Ties a key of the file to a member of Settings. The name has neither pointer, since its kind
// addresses settings.name directly. format_client falls back to int_field for kinds without a case
// of their own, so such a kind needs it set.
struct ClientKey {
    const char* key;
    Kind kind;
    int Settings::*int_field;
    float Settings::*float_field;
};

// In the order saving writes them.
const ClientKey CLIENT_KEYS[] = {
    {"name", KIND_NAME, nullptr, nullptr},
    {"xres", KIND_SIZE, &Settings::xres, nullptr},
    {"yres", KIND_SIZE, &Settings::yres, nullptr},
    {"windowed", KIND_WINDOWED, &Settings::fullscreen, nullptr},
    {"multisamples", KIND_MSAA, &Settings::multisamples, nullptr},
    {"greedy_meshing", KIND_INT, &Settings::greedy_meshing, nullptr},
    {"vsync", KIND_VSYNC, &Settings::vsync, nullptr},
    {"mouse_sensitivity", KIND_SENSITIVITY, nullptr, &Settings::mouse_sensitivity},
    {"show_news", KIND_INT, &Settings::show_news, nullptr},
    {"vol", KIND_VOLUME, &Settings::volume, nullptr},
    {"show_fps", KIND_INT, &Settings::show_fps, nullptr},
    {"voxlap_models", KIND_INT, &Settings::voxlap_models, nullptr},
    {"force_displaylist", KIND_INT, &Settings::force_displaylist, nullptr},
    {"inverty", KIND_INT, &Settings::invert_y, nullptr},
    {"smooth_fog", KIND_INT, &Settings::smooth_fog, nullptr},
    {"ambient_occlusion", KIND_INT, &Settings::ambient_occlusion, nullptr},
    {"camera_fov", KIND_FOV, nullptr, &Settings::camera_fov},
    {"hold_down_sights", KIND_INT, &Settings::hold_down_sights, nullptr},
    {"chat_shadow", KIND_INT, &Settings::chat_shadow, nullptr},
    {"show_player_arms", KIND_INT, &Settings::show_player_arms, nullptr},
    {"record_demos", KIND_INT, &Settings::record_demos, nullptr},
    {"practice_team_size", KIND_PRACTICE_TEAM, &Settings::practice_team_size, nullptr},
    {"practice_level", KIND_PRACTICE_LEVEL, &Settings::practice_level, nullptr},
};

// Applies one [client] value; a value that is no number of the key's kind leaves the setting as
// it was.
Outcome set_client(const ClientKey& k, const char* value) {
    int v = 0;
    // Kinds that are not whole numbers skip the integer parse; their cases below judge the text
    // themselves and do not look at `read`.
    Outcome read = k.kind == KIND_NAME || k.kind == KIND_SENSITIVITY || k.kind == KIND_FOV ||
                           k.kind == KIND_PRACTICE_LEVEL
                       ? VALUE_USED
                       : parse_int_strict(value, &v);
    switch(k.kind) {
        case KIND_NAME:
            // The capacity is one more than the longest name, to leave room for the terminator. A
            // longer name is cut and reported as clamped.
            copy_cut(settings.name, CONFIG_NAME_MAX + 1, value);
            return strlen(value) > (size_t)CONFIG_NAME_MAX ? VALUE_CLAMPED : VALUE_USED;
        case KIND_INT: return clamp_into(read, v, INT_MIN, INT_MAX, &(settings.*k.int_field));
        case KIND_WINDOWED:
            // "windowed = 0" sets fullscreen to 1 and any other number sets it to 0. Since just
            // zero or not zero matters, a number cut to the int range still counts as used.
            if(read != VALUE_REJECTED)
                settings.fullscreen = v == 0;
            return read == VALUE_REJECTED ? read : VALUE_USED;
        case KIND_SIZE:
            // A size no window can have would make every start fail.
            if(read == VALUE_REJECTED || v <= 0 || v > CONFIG_RESOLUTION_MAX)
                return VALUE_REJECTED;
            settings.*k.int_field = v;
            return read;
        case KIND_MSAA: return clamp_into(read, v, 0, CONFIG_MULTISAMPLES_MAX, &settings.multisamples);
        case KIND_VSYNC: return clamp_into(read, v, 0, INT_MAX, &settings.vsync);
        case KIND_VOLUME: {
            Outcome o = clamp_into(read, v, 0, CONFIG_VOLUME_MAX, &settings.volume);
            // Passed on as soon as it is stored, and already clamped. A device opened later picks
            // up settings.volume itself in sound_open_device.
            if(o != VALUE_REJECTED)
                sound_set_volume(settings.volume);
            return o;
        }
        case KIND_SENSITIVITY: return parse_float(value, 0, CONFIG_SENSITIVITY_MAX, &settings.mouse_sensitivity);
        case KIND_FOV: return parse_float(value, CONFIG_FOV_MIN, CONFIG_FOV_MAX, &settings.camera_fov);
        case KIND_PRACTICE_TEAM:
            return clamp_into(read, v, 1, CONFIG_PRACTICE_TEAM_MAX, &settings.practice_team_size);
        case KIND_PRACTICE_LEVEL:
            // The match is exact and case-sensitive: "hard" stores 2, while "Hard" is rejected and
            // the old level stays.
            for(int l = 0; l < CONFIG_PRACTICE_LEVELS; l++)
                if(strcmp(value, CONFIG_PRACTICE_LEVEL_NAMES[l]) == 0) {
                    settings.practice_level = l;
                    return VALUE_USED;
                }
            return VALUE_REJECTED;
    }
    return VALUE_USED;
}

void format_client(const ClientKey& k, const Settings& from, char* out, size_t size);
// Brings config_file up to date and writes it whole (config_save without its hook).
bool write_file(const char* path);

// One warning per value the file gave that was not used as written.
void apply_client(const ClientKey& k, const char* value) {
    // Formatting comes after set_client, so the warning quotes the value now in force: the old one
    // after a rejection, the limit after a clamp.
    Outcome o = set_client(k, value);
    if(o == VALUE_USED)
        return;
    char used[64];
    format_client(k, settings, used, sizeof(used));
    if(o == VALUE_REJECTED)
        log_warn("%s: %s = \"%s\" is not a usable value; keeping %s", config_path.c_str(), k.key, value, used);
    else
        log_warn("%s: %s = \"%s\" is out of range; using %s", config_path.c_str(), k.key, value, used);
}

// A finite value within [lo, hi] (non-finite becomes `fallback`), so "%0.6f" always fits a value.
double bounded(float v, double lo, double hi, double fallback) {
    // parse_float refuses nan and infinities, so writing one would produce a line that the next
    // load rejects.
    return std::isfinite(v) ? std::clamp((double)v, lo, hi) : fallback;
}

// Writes a setting in the form the file uses. write_file formats both the live and the remembered
// settings this way and compares the texts, so a float change too small to show in six decimals
// does not count as a change.
void format_client(const ClientKey& k, const Settings& from, char* out, size_t size) {
    const Settings defaults;
    switch(k.kind) {
        case KIND_NAME: {
            // The length is measured within the limit and passed as the precision, so the name is
            // not read past CONFIG_NAME_MAX characters even if it is unterminated.
            size_t n = strnlen(from.name, CONFIG_NAME_MAX);
            snprintf(out, size, "%.*s", (int)n, from.name);
            return;
        }
        case KIND_WINDOWED: snprintf(out, size, "%i", !from.fullscreen); return;
        case KIND_PRACTICE_LEVEL:
            // The index is held to the array, since the setting may have been changed elsewhere:
            // -1 would be written as "easy".
            snprintf(out, size, "%s",
                     CONFIG_PRACTICE_LEVEL_NAMES[std::clamp(from.practice_level, 0, CONFIG_PRACTICE_LEVELS - 1)]);
            return;
        case KIND_SENSITIVITY:
            snprintf(out, size, "%0.6f",
                     bounded(from.mouse_sensitivity, 0, CONFIG_SENSITIVITY_MAX, defaults.mouse_sensitivity));
            return;
        case KIND_FOV:
            snprintf(out, size, "%0.6f", bounded(from.camera_fov, CONFIG_FOV_MIN, CONFIG_FOV_MAX, defaults.camera_fov));
            return;
        default: snprintf(out, size, "%i", from.*k.int_field); return;
    }
}

// The [online] values the online services read; each is at most CONFIG_HOST_MAX characters.
const char* const ONLINE_KEYS[] = {"master_host", "version_host", "news_host", "lan_target", "website"};

// What the settings and bindings were when the file was read or last saved: saving changes only
// the lines of what differs from them.
Settings file_settings;
// Valid as long as config_keys keeps its order. write_file treats a binding beyond the end of this
// list as changed.
std::vector<int> file_keys; // by position in config_keys

// Accepts any char, including the negative ones that UTF-8 bytes give where char is signed, and
// does not depend on the locale.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// End of the text that a ';' after a blank starts as a comment, searching [from, end).
size_t comment_start(std::string_view t, size_t from, size_t end) {
    // Starts as false, so a ';' at `from` itself belongs to the text: "key = ;x" has the value
    // ";x". In "a;b ;c" the first ';' follows a letter and is kept, and the result is 4, the one
    // after the blank.
    bool was_blank = false;
    for(size_t i = from; i < end; i++) {
        if(t[i] == ';' && was_blank)
            return i;
        was_blank = is_blank(t[i]);
    }
    return end;
}

// LINE_READ also covers blank lines and comments; the other two are the reasons read_lines
// reports.
enum LineRead { LINE_READ, LINE_NUL, LINE_MALFORMED };

// Reads e.text (one line, terminator included) as a blank line, a comment, a section header or an
// assignment; `section` is the one the line is in and becomes the next one after a header.
LineRead parse_line(ConfigEntry& e, std::string& section, bool first) {
    std::string_view t = e.text;
    e.section = section;
    // Keys and values are later used as C strings, which a NUL would cut short without notice. The
    // section is already recorded at this point, so the entry still knows where it stands.
    if(t.find('\0') != std::string_view::npos)
        return LINE_NUL;
    // Skips a UTF-8 byte order mark, which can stand on the first line alone. It stays in e.text
    // and so is written back.
    size_t b = first && t.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    size_t end = t.size();
    while(b < end && is_blank(t[b]))
        b++;
    // The line terminator counts as blank, so this drops it together with trailing spaces.
    while(end > b && is_blank(t[end - 1]))
        end--;
    if(b == end || t[b] == ';' || t[b] == '#')
        return LINE_READ;
    if(t[b] == '[') {
        // The test against `end` also catches npos, the result when there is no ']'. Text after
        // the bracket is ignored, but blanks inside it are kept: "[ client ]" is a section named "
        // client ", which matches nothing the loader applies.
        size_t close = t.find(']', b + 1);
        if(close >= end)
            return LINE_MALFORMED;
        section = t.substr(b + 1, close - b - 1);
        e.section = section;
        e.header = true;
        return LINE_READ;
    }
    // The first '=' or ':' separates, so "a:b=c" has the key "a" and the value "b=c".
    size_t sep = b;
    while(sep < end && t[sep] != '=' && t[sep] != ':')
        sep++;
    // A separator inside a comment does not count: "foo ;a=b" is malformed.
    if(sep == end || comment_start(t, b, sep) < sep)
        return LINE_MALFORMED;
    size_t key_end = sep;
    while(key_end > b && is_blank(t[key_end - 1]))
        key_end--;
    size_t v = sep + 1;
    while(v < end && is_blank(t[v]))
        v++;
    // In "name = Ann ; hi" the value starts at 7, the comment at 11, and trimming the blank before
    // it leaves "Ann".
    size_t v_end = comment_start(t, v, end);
    while(v_end > v && is_blank(t[v_end - 1]))
        v_end--;
    e.assignment = true;
    e.key = t.substr(b, key_end - b);
    e.value = t.substr(v, v_end - v);
    // An offset into e.text, which lets write_file replace just the value's bytes. For an empty
    // value it marks where one would be inserted.
    e.value_at = v;
    return LINE_READ;
}

// Applies one assignment the file gave to the settings, the bindings or the [online] limits.
void apply_entry(ConfigEntry& e) {
    const char* key = e.key.c_str();
    const char* value = e.value.c_str();
    // Lines are applied in file order, so the last usable one for a key wins. Unknown keys and
    // sections pass without a warning and remain in config_file, where config_value can find them.
    if(e.section == "client") {
        for(const ClientKey& k : CLIENT_KEYS) {
            if(strcmp(k.key, key) == 0) {
                apply_client(k, value);
                break;
            }
        }
    } else if(e.section == "controls" && key[0]) {
        // The test for an empty key above matters because unnamed bindings carry an empty name,
        // which a line such as "= 5" would otherwise match. If two bindings share a name, the
        // first in list order takes the value.
        for(KeyBinding& b : config_keys) {
            if(strcmp(b.name, key) == 0) {
                int next = parse_int(value, 0);
                log_debug("found override for %s, from %i to %i", b.name, b.key, next);
                b.key = next;
                break;
            }
        }
    } else if(e.section == "online" && e.value.size() > (size_t)CONFIG_HOST_MAX) {
        for(const char* k : ONLINE_KEYS) {
            if(e.key == k) {
                // The entry stays in the list and is saved again, but config_value passes over it.
                e.refused = true;
                log_warn("%s: %s = \"%s\" is longer than %d characters; not used", config_path.c_str(), key, value,
                         CONFIG_HOST_MAX);
                break;
            }
        }
    }
}

// Splits the file into lines (each keeps its terminator), reads and applies them in file order.
void read_lines(const FileBuffer& file) {
    ByteCursor in(file.data(), file.size());
    size_t lines = 1;
    // Counts the newlines so that the list is allocated once. Three newlines give room for four
    // lines, the fourth being a last line without a terminator. Null data ends the loop at once.
    for(const uint8_t* p = file.data(); p && (p = (const uint8_t*)memchr(p, '\n', file.data() + file.size() - p)); p++)
        lines++;
    config_file.items.reserve(lines);

    std::string section;
    size_t unread = 0, first_unread = 0;
    LineRead first_reason = LINE_READ;
    while(!in.at_end()) {
        const uint8_t* rest = in.data + in.pos;
        const void* newline = memchr(rest, '\n', in.remaining());
        // The newline belongs to its line; a last line without one takes all that remains.
        size_t n = newline ? (size_t)((const uint8_t*)newline - rest) + 1 : in.remaining();
        const uint8_t* bytes = in.take(n);
        if(!bytes)
            break;
        ConfigEntry e;
        e.text.assign((const char*)bytes, n);
        LineRead read = parse_line(e, section, config_file.count() == 0);
        // The count goes up for unread lines alone, because && skips the increment otherwise. The
        // first one leaves its line number, counted from 1, and its reason, so a badly damaged
        // file gives one warning instead of hundreds.
        if(read != LINE_READ && unread++ == 0) {
            first_unread = config_file.count() + 1;
            first_reason = read;
        }
        // Before the entry is moved into the list, since apply_entry may mark it as refused.
        if(e.assignment)
            apply_entry(e);
        config_file.items.push_back(std::move(e)); // reserved above
    }
    if(unread)
        log_warn("%s: %zu line%s could not be read (the first, line %zu, %s); kept as written, not used",
                 config_path.c_str(), unread, unread == 1 ? "" : "s", first_unread,
                 first_reason == LINE_NUL ? "holds a NUL byte" : "is no section, assignment or comment");
}

// Must run whenever the live values and config_file agree: after loading and at the end of a
// save's edits. A missed call would make the next save compare with stale values.
void remember_file_values() {
    file_settings = settings;
    file_keys.clear();
    for(const KeyBinding& b : config_keys)
        file_keys.push_back(b.key);
}

void register_defaults() {
    // A null name becomes an empty one and keeps the binding out of the file: the loader cannot
    // match it and write_file skips it, so its key stays fixed. One key may serve several actions,
    // as 86 does for sneak and paste, and one action may have several keys, as ACTION_YES does.
    config_register_key(ACTION_FORWARD, 87, "move_forward", 0, "Forward", "Movement");
    config_register_key(ACTION_BACKWARD, 83, "move_backward", 0, "Backward", "Movement");
    config_register_key(ACTION_LEFT, 65, "move_left", 0, "Left", "Movement");
    config_register_key(ACTION_RIGHT, 68, "move_right", 0, "Right", "Movement");
    config_register_key(ACTION_JUMP, 32, "jump", 0, "Jump", "Movement");
    config_register_key(ACTION_SPRINT, 340, "sprint", 0, "Sprint", "Movement");
    config_register_key(ACTION_SHIFT, 340, nullptr, 0, nullptr, nullptr);
    config_register_key(ACTION_COLOR_UP, 265, "cube_color_up", 0, "Color up", "Block");
    config_register_key(ACTION_COLOR_DOWN, 264, "cube_color_down", 0, "Color down", "Block");
    config_register_key(ACTION_COLOR_LEFT, 263, "cube_color_left", 0, "Color left", "Block");
    config_register_key(ACTION_COLOR_RIGHT, 262, "cube_color_right", 0, "Color right", "Block");
    config_register_key(ACTION_BACKSPACE, 259, nullptr, 0, nullptr, nullptr);
    config_register_key(ACTION_TOOL_SPADE, 49, "tool_spade", 0, "Select spade", "Tools & Weapons");
    config_register_key(ACTION_TOOL_BLOCK, 50, "tool_block", 0, "Select block", "Tools & Weapons");
    config_register_key(ACTION_TOOL_GUN, 51, "tool_gun", 0, "Select gun", "Tools & Weapons");
    config_register_key(ACTION_TOOL_GRENADE, 52, "tool_grenade", 0, "Select grenade", "Tools & Weapons");
    config_register_key(ACTION_SCORE, 258, "view_score", 0, "Score", "Information");
    config_register_key(ACTION_QUIT, 256, "quit_game", 0, "Quit", "Game");
    config_register_key(ACTION_MAP, 77, "view_map", 1, "Map", "Information");
    config_register_key(ACTION_CROUCH, 341, "crouch", 0, "Crouch", "Movement");
    config_register_key(ACTION_SNEAK, 86, "sneak", 0, "Sneak", "Movement");
    config_register_key(ACTION_ENTER, 257, nullptr, 0, nullptr, nullptr);
    config_register_key(ACTION_CAMERA_OVERVIEW, 290, nullptr, 0, nullptr, nullptr);
    config_register_key(ACTION_CAMERA_FIRST_PERSON, 291, nullptr, 0, nullptr, nullptr);
    config_register_key(ACTION_CAMERA_FREE, 292, nullptr, 0, nullptr, nullptr);
    config_register_key(ACTION_CAMERA_FOLLOW, 293, nullptr, 0, nullptr, nullptr);
    config_register_key(ACTION_YES, 89, nullptr, 0, nullptr, nullptr);
    config_register_key(ACTION_YES, 90, nullptr, 0, nullptr, nullptr);
    config_register_key(ACTION_NO, 78, nullptr, 0, nullptr, nullptr);
    config_register_key(ACTION_VOLUME_UP, 334, "volume_up", 0, "Volume up", "Game");
    config_register_key(ACTION_VOLUME_DOWN, 333, "volume_down", 0, "Volume down", "Game");
    config_register_key(ACTION_PASTE, 86, nullptr, 0, nullptr, nullptr);
    config_register_key(ACTION_RELOAD, 82, "reload", 0, "Reload", "Tools & Weapons");
    config_register_key(ACTION_CHAT, 84, "chat_global", 0, "Chat", "Game");
    config_register_key(ACTION_FULLSCREEN, 300, "fullscreen", 0, "Fullscreen", "Game");
    config_register_key(ACTION_SCREENSHOT, 294, "screenshot", 0, "Screenshot", "Game");
    config_register_key(ACTION_CHANGE_TEAM, 44, "change_team", 0, "Team select", "Game");
    config_register_key(ACTION_CHANGE_WEAPON, 46, "change_weapon", 0, "Gun select", "Tools & Weapons");
    config_register_key(ACTION_PICK_COLOR, 69, "cube_color_sample", 0, "Pick color", "Block");
    config_register_key(ACTION_COMMAND, 47, "chat_command", 0, "Command", "Game");
    config_register_key(ACTION_HIDE_HUD, 295, "hide_hud", 1, "Hide HUD", "Game");
    config_register_key(ACTION_LAST_TOOL, 81, "last_tool", 0, "Last tool", "Tools & Weapons");
    config_register_key(ACTION_NETWORK_STATS, 301, "network_stats", 1, "Network stats", "Information");
    config_register_key(ACTION_SAVE_MAP, 298, "save_map", 0, "Save map", "Game");
    config_register_key(ACTION_RECORD_DEMO, 297, "record_demo", 0, "Record demo", "Game");
    config_register_key(ACTION_MENU_1, 49, nullptr, 0, nullptr, nullptr);
    config_register_key(ACTION_MENU_2, 50, nullptr, 0, nullptr, nullptr);
    config_register_key(ACTION_MENU_3, 51, nullptr, 0, nullptr, nullptr);
}

void add_row(void* value, int type, int min, int max, const char* name, const char* help,
             std::initializer_list<int> presets = {}, ConfigLabel label = nullptr) {
    // Zero-filled, so a row without presets has a suggestion count of 0. Presets past the eighth
    // are dropped, and a null help text becomes an empty one.
    ConfigSetting row{};
    row.value = value;
    row.type = type;
    row.min = min;
    row.max = max;
    copy_cut(row.name, sizeof(row.name), name);
    copy_cut(row.help, sizeof(row.help), help);
    for(int p : presets)
        if(row.suggestion_count < 8)
            row.suggestions[row.suggestion_count++] = p;
    row.label = label;
    config_settings.add(row);
}

// The rows hold raw pointers into settings_edit, which is global and therefore outlives them. The
// limits given here belong to the rows; values from the file are checked separately in set_client.
void build_rows() {
    Settings& s = settings_edit;
    add_row(s.name, CONFIG_TYPE_TEXT, 0, CONFIG_NAME_MAX, "Name", "Ingame player name");
    add_row(&s.mouse_sensitivity, CONFIG_TYPE_FLOAT, 0, INT_MAX, "Mouse sensitivity", nullptr);
    add_row(&s.camera_fov, CONFIG_TYPE_FLOAT, (int)CONFIG_FOV_MIN, (int)CONFIG_FOV_MAX, "Camera FOV",
            "Field of View in degrees");
    add_row(&s.volume, CONFIG_TYPE_INT, 0, CONFIG_VOLUME_MAX, "Volume", nullptr);
    add_row(&s.xres, CONFIG_TYPE_INT, 0, INT_MAX, "Game width", "Default: 800", {640, 800, 854, 1024, 1280, 1920, 3840},
            config_label_pixels);
    add_row(&s.yres, CONFIG_TYPE_INT, 0, INT_MAX, "Game height", "Default: 600", {480, 600, 720, 768, 1024, 1080, 2160},
            config_label_pixels);
    add_row(&s.vsync, CONFIG_TYPE_INT, 0, INT_MAX, "V-Sync", "Limits your game's fps", {0, 1, 60, 120, 144, 240},
            config_label_vsync);
    add_row(&s.fullscreen, CONFIG_TYPE_INT, 0, 1, "Fullscreen", nullptr);
    add_row(&s.multisamples, CONFIG_TYPE_INT, 0, CONFIG_MULTISAMPLES_MAX, "Multisamples", "Smooth out block edges",
            {0, 2, 4, 8, 16}, config_label_msaa);
    add_row(&s.chat_shadow, CONFIG_TYPE_INT, 0, 1, "Chat shadow", "Dark chat background");
    add_row(&s.voxlap_models, CONFIG_TYPE_INT, 0, 1, "Voxlap models", "Render models like in voxlap");
    add_row(&s.hold_down_sights, CONFIG_TYPE_INT, 0, 1, "Hold down sights", "Only aim while pressing RMB");
    add_row(&s.greedy_meshing, CONFIG_TYPE_INT, 0, 1, "Greedy meshing", "Join similar mesh faces");
    add_row(&s.force_displaylist, CONFIG_TYPE_INT, 0, 1, "Force Displaylist", "Enable this on buggy drivers");
    add_row(&s.smooth_fog, CONFIG_TYPE_INT, 0, 1, "Smooth fog", "Enable this on buggy drivers");
    add_row(&s.ambient_occlusion, CONFIG_TYPE_INT, 0, 1, "Ambient occlusion", "(won't work with greedy mesh)");
    add_row(&s.show_fps, CONFIG_TYPE_INT, 0, 1, "Show fps", "Show current fps and ping ingame");
    add_row(&s.invert_y, CONFIG_TYPE_INT, 0, 1, "Invert y", "Invert vertical mouse movement");
    add_row(&s.show_news, CONFIG_TYPE_INT, 0, 1, "Show news", "Show news on server list");
    add_row(&s.record_demos, CONFIG_TYPE_INT, 0, 1, "Record demos", "Keep every game in demos/");
}

} // namespace

void settings_defaults() {
    // The snapshot of the file's values is left alone, so a following save still notices what now
    // differs from the file.
    settings = Settings{};
    settings_edit = Settings{};
}

void config_register_key(int action, int default_key, const char* name, int toggle, const char* display,
                         const char* group) {
    KeyBinding b; // zero-filled strings: the controls screen keys widgets by all 24 bytes
    b.action = action;
    b.key = default_key;
    b.default_key = default_key;
    b.toggle = toggle;
    copy_cut(b.name, sizeof(b.name), name);
    copy_cut(b.display, sizeof(b.display), display);
    copy_cut(b.group, sizeof(b.group), group);
    config_keys.add(b);
}

// Serves both the width and the height row, so either default gets the mark: 800 reads "default:
// 800px" and 640 reads "640px".
void config_label_pixels(char* buffer, size_t size, int value, int) {
    if(!buffer || !size)
        return;
    snprintf(buffer, size, (value == 800 || value == 600) ? "default: %ipx" : "%ipx", value);
}

// 0 and 1 are off and on; a larger value is shown as a frame limit, so 60 reads "max 60 fps".
void config_label_vsync(char* buffer, size_t size, int value, int) {
    if(!buffer || !size)
        return;
    if(value == 0)
        snprintf(buffer, size, "disabled");
    else if(value == 1)
        snprintf(buffer, size, "enabled");
    else
        snprintf(buffer, size, "max %i fps", value);
}

void config_label_msaa(char* buffer, size_t size, int value, int index) {
    if(!buffer || !size)
        return;
    // Decided by the position in the presets, not by the value, so 0 has to stay the first preset.
    // The third preset, 4, reads "4x MSAA".
    if(index == 0)
        snprintf(buffer, size, "No MSAA");
    else
        snprintf(buffer, size, "%ix MSAA", value);
}

void config_reload(const char* path) {
    // The lists are rebuilt from nothing, but settings is not reset: a key missing from the file
    // keeps the value it had before the call.
    config_keys.clear();
    config_file.clear();
    config_settings.clear();

    register_defaults();
    // Stable, so bindings that compare equal keep registration order (the window layer
    // dispatches a key's actions in list order).
    std::stable_sort(config_keys.begin(), config_keys.end(), [](const KeyBinding& a, const KeyBinding& b) {
        // By group, then by display text. Unnamed bindings have both empty and come first. The
        // sort has to precede remember_file_values and any save, which rely on positions in this
        // list.
        int g = strcmp(a.group, b.group);
        return g != 0 ? g < 0 : strcmp(a.display, b.display) < 0;
    });

    // Set before reading, because the warnings quote it.
    config_path = path;
    remember_file_values();
    // Just a missing file is created. One that exists but cannot be reached for another reason
    // takes the other branch and is not replaced by defaults.
    if(!platform_access(path, PLATFORM_EXISTS) && errno == ENOENT) {
        // A first start: the settings are the built-in defaults, and the new file says so.
        if(write_file(path))
            log_info("%s not found; wrote the built-in defaults to it", path);
        else
            log_warn("%s not found and could not be written; using the built-in defaults", path);
    } else {
        read_lines(file_load(path));
        // Taken after clamping, so a value that was out of range or rejected keeps its text in the
        // file until the setting itself changes.
        remember_file_values();
    }

    build_rows();
}

bool config_save(const char* path) {
    // First, so that whatever the hook stores in settings or config_keys is part of this save.
    if(config_before_save)
        config_before_save();
    return write_file(path ? path : config_path.c_str());
}

namespace {

// The terminator the file's first line uses; a file without one gets CR LF.
std::string line_end() {
    // An empty list means a new file. A single line without a terminator also ends up with CR LF.
    if(config_file.count() == 0)
        return "\r\n";
    const std::string& t = config_file[0].text;
    if(t.size() >= 2 && t.compare(t.size() - 2, 2, "\r\n") == 0)
        return "\r\n";
    return !t.empty() && t.back() == '\n' ? "\n" : "\r\n";
}

// A line saving adds to `section`, read as the loader would read it.
ConfigEntry new_line(std::string text, std::string section) {
    // Parsing fills in key, value and value_at, so a later save can edit an added line in place
    // just like a loaded one.
    ConfigEntry e;
    e.text = std::move(text);
    (void)parse_line(e, section, false);
    return e;
}

// The form of an added assignment: the key, blanks up to 31 characters, "= " and the value.
std::string assignment_text(const char* key, const char* value, const std::string& eol) {
    // "vol" gets 28 blanks, so '=' stands at offset 31 and the value at 33. A key of 31 characters
    // or more is followed directly by '='.
    std::string t = key;
    if(t.size() < 31)
        t.append(31 - t.size(), ' ');
    return t + "= " + value + eol;
}

// A last line without an end gets one before a line is added after it.
void terminate(ConfigEntry& e, const std::string& eol) {
    // Without this, an added assignment would be glued to the end of the last line and become part
    // of its value or comment.
    if(!e.text.empty() && e.text.back() != '\n')
        e.text += eol;
}

// Keys of one section that saving adds, after the section's last assignment (or its last header),
// or in a new section at the end of the file.
struct Additions {
    const char* section;
    std::vector<ConfigEntry> lines;
    // Index in config_file of the line to insert after; SIZE_MAX means the file has no such
    // section yet.
    size_t after = SIZE_MAX;
};

bool write_file(const char* path) {
    const std::string eol = line_end();
    // The entries the loader applied: the last of each key in its section.
    std::unordered_map<std::string, size_t> client_at, controls_at;
    Additions add[2] = {{"client", {}}, {"controls", {}}};
    for(size_t i = 0; i < config_file.count(); i++) {
        const ConfigEntry& e = config_file[i];
        // Comments and blank lines do not move the mark, so additions go before the remarks that
        // trail a section.
        for(Additions& a : add)
            if((e.header || e.assignment) && e.section == a.section)
                a.after = i;
        if(e.assignment && e.section == "client")
            client_at[e.key] = i;
        else if(e.assignment && e.section == "controls")
            controls_at[e.key] = i;
    }
    // A key the file lacks is added even when its value is unchanged, so a saved file lists all
    // client keys and named bindings. A key that is present is edited only when `changed` is set.
    auto set = [&](std::unordered_map<std::string, size_t>& at, Additions& a, const char* key, const char* value,
                   bool changed) {
        auto found = at.find(key);
        if(found == at.end()) {
            a.lines.push_back(new_line(assignment_text(key, value, eol), a.section));
        } else if(changed) {
            ConfigEntry& e = config_file[found->second];
            // Text around the value survives: in "vol = 8 ; loud" one byte at 6 is replaced and
            // the line becomes "vol = 10 ; loud". Nothing before the value moves, so value_at
            // stays right.
            e.text.replace(e.value_at, e.value.size(), value);
            // Has to follow the text, because its size tells the next save how many bytes to
            // replace and config_value returns it.
            e.value = value;
        }
    };

    char value[64], before[64];
    for(const ClientKey& k : CLIENT_KEYS) {
        format_client(k, settings, value, sizeof(value));
        format_client(k, file_settings, before, sizeof(before));
        set(client_at, add[0], k.key, value, strcmp(value, before) != 0);
    }
    for(size_t i = 0; i < config_keys.count(); i++) {
        const KeyBinding& b = config_keys[i];
        if(!b.name[0])
            continue;
        // The loader gives a name's value to the first binding carrying it; later ones would
        // only overwrite that value.
        bool earlier = false;
        for(size_t j = 0; j < i && !earlier; j++)
            earlier = strcmp(config_keys[j].name, b.name) == 0;
        if(earlier)
            continue;
        // The numbers are compared, not the texts, so a line saying 0x41 stays as it is while the
        // binding is still 65. A changed binding is written in decimal.
        snprintf(value, sizeof(value), "%i", b.key);
        set(controls_at, add[1], b.name, value, i >= file_keys.size() || file_keys[i] != b.key);
    }

    // The indexes gathered above refer to the old positions, so the edits in place are finished
    // before the list is rebuilt. Without additions the list is left as it is.
    if(!add[0].lines.empty() || !add[1].lines.empty()) {
        std::vector<ConfigEntry> lines;
        // The 4 is room for a blank line and a header for each of the two sections.
        lines.reserve(config_file.count() + add[0].lines.size() + add[1].lines.size() + 4);
        auto append = [&](Additions& a) {
            if(!lines.empty())
                terminate(lines.back(), eol);
            for(ConfigEntry& e : a.lines)
                lines.push_back(std::move(e));
            // An emptied list marks the section as done, so the loop below handles just the
            // sections that the file did not have.
            a.lines.clear();
        };
        for(size_t i = 0; i < config_file.count(); i++) {
            // Lines are moved over one by one and additions slipped in right after their mark,
            // which keeps the file's order.
            lines.push_back(std::move(config_file[i]));
            for(Additions& a : add)
                if(a.after == i && !a.lines.empty())
                    append(a);
        }
        for(Additions& a : add) {
            if(a.lines.empty())
                continue;
            if(!lines.empty())
                terminate(lines.back(), eol);
            // A blank line sets the new section apart; in a new file it is also the first line.
            lines.push_back(new_line(eol, ""));
            lines.push_back(new_line("[" + std::string(a.section) + "]" + eol, ""));
            append(a);
        }
        config_file.items = std::move(lines);
    }
    // Done even if the write below fails. config_file already holds the new text and is written
    // whole, so a later save still carries these changes.
    remember_file_values();

    std::string text;
    size_t size = 0;
    for(const ConfigEntry& e : config_file)
        size += e.text.size();
    text.reserve(size);
    for(const ConfigEntry& e : config_file)
        text += e.text;
    return file_write_atomic(path, text.data(), text.size());
}

} // namespace

const char* config_value(const char* section, const char* key) {
    // From the end, so the last assignment of a key wins, as it does in the loader. A refused line
    // is passed over and an earlier usable one can answer. The pointer refers into config_file and
    // must not be kept across a reload or a save. A key with an empty value gives an empty text,
    // not null.
    for(size_t i = config_file.count(); i-- > 0;) {
        const ConfigEntry& e = config_file[i];
        if(e.assignment && !e.refused && e.section == section && e.key == key)
            return e.value.c_str();
    }
    return nullptr;
}
