#pragma once
// The settings and controls pages of the menus.
struct UiContext;
struct ConfigSetting;
struct KeyBinding;

// The widget a settings row gets, by its type, bounds and presets.
enum SettingsWidget {
    SETTINGS_CHECKBOX,     // integer 0 or 1
    SETTINGS_SLIDER,       // min..max, integers rounded
    SETTINGS_PRESETS,      // a slider over the presets, labelled
    SETTINGS_NUMBER,       // unbounded: dragged, or typed after Shift + click
    SETTINGS_TEXT,         // up to max characters
};
SettingsWidget settings_widget(const ConfigSetting& row);
// Where a preset slider starts for `value`: the largest index whose preset does not exceed it,
// 0 when it is below all of them.
int settings_preset_index(const ConfigSetting& row, int value);
// The row's widget in the next layout cell, editing what row.value points to; UI_RES_* bits.
int settings_row_widget(UiContext* ctx, ConfigSetting& row);

// "Apply changes": the edited copy becomes the live settings, the window, swap interval, volume
// and the rest follow, and config.ini is rewritten. Returns whether the file was saved; the
// page's status line says what happened either way.
bool settings_apply();

// The line the pages show under their controls after a save: empty, a confirmation, or
// "Could not save config.ini: <reason>" (then `error` is set).
const char* pages_status(bool* error);
void pages_status_clear();
// Rewrites config.ini after a change on either page and sets the status line. Returns whether
// the file was written.
bool pages_save(const char* success);

// A "?" button in the next cell opening a popup with `text` (one popup per id scope).
void pages_help(UiContext* ctx, const char* text);
// A full-width row of wrapped text in `r`, `g`, `b`.
void pages_text_row(UiContext* ctx, const char* text, unsigned char r, unsigned char g, unsigned char b);

// Controls page actions: a click on a binding's key button (arms it for the next key, or disarms
// it when it already was), and "Reset" (back to the default key, saved at once).
void controls_click(KeyBinding& binding);
void controls_reset(KeyBinding& binding);
// The next key event while a binding is armed becomes its key.
void controls_keyboard(int binding_action, int event, int mods, int keycode);

// The pages' content, drawn inside the menu's main window (the tab row already drawn).
void settings_page(UiContext* ctx);
void controls_page(UiContext* ctx);
// The screens' render_2D slots: the shared menu frame with the page.
void settings_render(UiContext* ctx, float scalex, float scaley);
void controls_render(UiContext* ctx, float scalex, float scaley);
