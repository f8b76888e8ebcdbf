#pragma once
// The user's settings and key bindings, "config.ini" and the rows of the settings screen.
#include "core/list.h"

#include <cstddef>
#include <string>

// One record of plain fields; `settings` is live, `settings_edit` is the settings screen's copy.
// The initialisers are the built-in defaults.
// greedy_meshing and ambient_occlusion are also read by the chunk workers while the main thread
// may write them: read them there through std::atomic_ref<int> (they stay plain ints so the
// record stays trivially copyable for the screen's whole-record copies).
struct Settings {
    char name[16] = "DEV_CLIENT"; // at most 15 characters
    float render_distance = 128;  // not stored in the file
    int xres = 800;
    int yres = 600;
    int multisamples = 0;
    int show_player_arms = 0;
    int fullscreen = 0; // the file holds the inverse as "windowed"
    int greedy_meshing = 0;
    int vsync = 0; // 0 off, 1 swap interval 1, above 1 a frame cap in frames per second
    // Mouse look turns sensitivity / 5 x 0.002 rad per pixel, so 5 gives 0.002 rad; a default of
    // 0.002 would turn the view less than a millionth of a radian per pixel.
    float mouse_sensitivity = 5.0f;
    int show_news = 1;
    int show_fps = 0;
    int volume = 10; // 0 to 10
    int voxlap_models = 0;
    int force_displaylist = 0;
    int invert_y = 0;
    int smooth_fog = 0;
    float camera_fov = 70; // 70 to 100 degrees
    int hold_down_sights = 0;
    int chat_shadow = 0;
    int ambient_occlusion = 0;
    int record_demos = 0; // every game is written to demos/ from its map start
    // The server browser's practice match: players a side (the own one counted) and the bots'
    // level (CONFIG_PRACTICE_LEVEL_NAMES).
    int practice_team_size = 4;
    int practice_level = 1;
};

extern Settings settings;
extern Settings settings_edit;

// Puts both records back to the built-in defaults; start-up calls it before config_reload.
void settings_defaults();

// Bounds the loader holds file values to (the settings rows offer the same ranges).
constexpr int CONFIG_NAME_MAX = 15;
constexpr int CONFIG_VOLUME_MAX = 10;
constexpr int CONFIG_MULTISAMPLES_MAX = 16;
constexpr float CONFIG_FOV_MIN = 70;
constexpr float CONFIG_FOV_MAX = 100;
constexpr double CONFIG_SENSITIVITY_MAX = 2147483647.0;
// A window size outside 1..this keeps the previous value: no window can be made that size.
constexpr int CONFIG_RESOLUTION_MAX = 16384;
// The longest [online] host or address the loader uses; a longer one is refused.
constexpr int CONFIG_HOST_MAX = 31;
constexpr int CONFIG_PRACTICE_TEAM_MAX = 15;
constexpr int CONFIG_PRACTICE_LEVELS = 3;
// "easy", "normal", "hard": how the file and the practice server name the levels.
extern const char* const CONFIG_PRACTICE_LEVEL_NAMES[CONFIG_PRACTICE_LEVELS];

struct KeyBinding {
    int action = 0;      // several bindings may carry the same action
    int key = 0;         // the window library's key code currently bound
    int default_key = 0; // never changed by the file
    int toggle = 0;      // 1: a press flips the action state and release does nothing
    char name[24] = {};  // key in [controls]; empty for fixed bindings (neither saved nor shown)
    char display[24] = {};
    char group[24] = {};
};

// Sorted by group, then display (byte-wise, stable): the fixed bindings, whose strings are empty,
// come first in registration order, so a key with two actions yields the fixed one first
// (V gives ACTION_PASTE, then ACTION_SNEAK; Left Shift gives ACTION_SHIFT, then ACTION_SPRINT).
extern List<KeyBinding> config_keys;

// Appends a binding with key = default_key; strings are cut to 23 characters, null is empty.
void config_register_key(int action, int default_key, const char* name, int toggle, const char* display,
                         const char* group);

// One line of the file, kept byte for byte so that saving writes back every line it does not
// change (comments, blank lines, unknown entries, lines it could not read); an assignment also
// holds what the reader made of it.
struct ConfigEntry {
    std::string text;    // the line's bytes, its terminator included
    std::string section; // the section the line is in (for a header, the one it starts)
    std::string key;     // an assignment's key and value, whole
    std::string value;
    size_t value_at = 0; // where `value` lies within `text`
    bool assignment = false;
    bool header = false;
    bool refused = false; // a value over its setting's length limit: kept, never used
};
extern List<ConfigEntry> config_file;

enum { CONFIG_TYPE_TEXT = 0, CONFIG_TYPE_INT = 1, CONFIG_TYPE_FLOAT = 2 };

constexpr size_t CONFIG_LABEL_SIZE = 64;
// Formats preset `value` (at position `index`) for display into `buffer` of `size` bytes.
using ConfigLabel = void (*)(char* buffer, size_t size, int value, int index);

// One row of the settings screen.
struct ConfigSetting {
    void* value;   // field of settings_edit
    int type;      // CONFIG_TYPE_*
    int min;
    int max;       // for text, the maximum length
    char name[32];
    char help[40]; // one hint is 32 characters long
    int suggestions[8];
    int suggestion_count; // 0 = free entry
    ConfigLabel label;    // null when there are no presets
};
extern List<ConfigSetting> config_settings;

void config_label_pixels(char* buffer, size_t size, int value, int index);
void config_label_vsync(char* buffer, size_t size, int value, int index);
void config_label_msaa(char* buffer, size_t size, int value, int index);

// Empties the three lists, registers and sorts the bindings, reads the file into `settings` and
// the bindings, then builds the settings rows. A missing file is created with the built-in
// defaults; one that exists but cannot be read is fatal (file_load). Lines it cannot read (a NUL
// byte, no separator) are kept for saving and named in one warning.
void config_reload(const char* path = "config.ini");

// Writes back the lines read, changing only the values of the settings and bindings that changed
// since the file was read or last saved and adding the keys it lacks to their section (a
// temporary file renamed over it). Returns false, leaving the old file, when it cannot be written;
// errno then says why. Without a path it writes the file config_reload read.
bool config_save(const char* path = nullptr);

// Called first by config_save so that models built with the old settings are released; the model
// module sets it, null does nothing.
extern void (*config_before_save)();

// The value of the last `key` in `section` of the loaded file, or null (sections the settings
// record does not hold, such as [online]); a refused value is skipped. The pointer lasts until
// the next reload or save.
const char* config_value(const char* section, const char* key);
