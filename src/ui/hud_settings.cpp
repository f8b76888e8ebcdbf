// The settings page: a widget per settings row, "Apply changes", and the status line both menu
// pages share for saving config.ini.
#include "core/config.h"
#include "core/log.h"
#include "core/sound_effects.h"
#include "core/window.h"
#include "ui/hud.h"
#include "ui/hud_pages.h"
#include "ui/ui_kit.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Shared by the settings and controls pages: pages_save writes both values, pages_status hands
// them out.
std::string status_text;
bool status_error = false;

const char* const HELP_TEXT =
    "To edit a value directly, [SHIFT]+LMB on its container to change it using the keyboard. You can also drag on "
    "a container to modify its value relative to its current one.\n\nWhen finished click [Apply changes] so that "
    "your settings are not lost.";

// Accepts 1 to CONFIG_RESOLUTION_MAX.
bool size_usable(int v) {
    return v > 0 && v <= CONFIG_RESOLUTION_MAX;
}

// A float's nearest int, held to the int range.
int to_int(float v) {
    // NaN and both infinities become 0, as no int is near them.
    if(!std::isfinite(v))
        return 0;
    // INT_MAX has no exact float: the constant becomes 2147483648, one too many for an int. The
    // comparison therefore includes equality, and lround below sees only values that fit. Halves
    // round away from zero, so 2.5 gives 3.
    if(v >= 2147483647.0f)
        return INT_MAX;
    if(v <= -2147483648.0f)
        return INT_MIN;
    return (int)std::lround(v);
}

} // namespace

SettingsWidget settings_widget(const ConfigSetting& row) {
    switch(row.type) {
        case CONFIG_TYPE_INT:
            // Tested first, so a 0..1 row is a checkbox even if it has presets. Further down a
            // maximum of INT_MAX stands for no upper bound.
            if(row.max == 1 && row.min == 0)
                return SETTINGS_CHECKBOX;
            if(row.max == 1 && row.suggestion_count == 0)
                return SETTINGS_SLIDER;
            if(row.suggestion_count > 0)
                return SETTINGS_PRESETS;
            return row.max == INT_MAX ? SETTINGS_NUMBER : SETTINGS_SLIDER;
        case CONFIG_TYPE_FLOAT: return row.max == INT_MAX ? SETTINGS_NUMBER : SETTINGS_SLIDER;
        default: return SETTINGS_TEXT;
    }
}

// Relies on the presets being in ascending order and looks at no more than eight. With 0, 30, 60
// and 120 a value of 100 gives index 2, and -5 gives 0.
int settings_preset_index(const ConfigSetting& row, int value) {
    int index = 0;
    int count = row.suggestion_count < 8 ? row.suggestion_count : 8;
    for(int i = 1; i < count; i++)
        if(row.suggestions[i] <= value)
            index = i;
    return index;
}

// row.value is untyped, so row.type must match what it points to: an int, a float, or a character
// array with room for row.max characters and the terminator.
int settings_row_widget(UiContext* ctx, ConfigSetting& row) {
    int res = 0;
    switch(settings_widget(row)) {
        case SETTINGS_CHECKBOX: {
            int* v = (int*)row.value;
            res = ui_checkbox(ctx, "", v);
            break;
        }
        case SETTINGS_TEXT: res = ui_textbox_ex(ctx, (char*)row.value, row.max + 1, 0); break;
        case SETTINGS_PRESETS: {
            int* v = (int*)row.value;
            int count = row.suggestion_count < 8 ? row.suggestion_count : 8;
            // The slider moves over preset positions, not values, so unevenly spaced presets still
            // lie the same distance apart.
            float index = (float)settings_preset_index(row, *v);
            res = ui_slider_ex(ctx, &index, 0, (float)(count - 1), 0, nullptr, 0);
            UiId id = ctx->last_id;
            bool editing = ctx->number_edit == id;
            // Typing edits the value itself, not the slider's position among the presets.
            if(editing && ctx->number_edit_fresh)
                snprintf(ctx->number_edit_buf, sizeof(ctx->number_edit_buf), "%i", *v);
            // A slider position is rounded to the nearest preset, so 1.6 selects index 2, and is
            // then held within the list.
            int k = to_int(index);
            k = k < 0 ? 0 : k >= count ? count - 1 : k;
            // This change came from the keyboard, so the number is a value and not a position.
            // Typing 100 with presets 30, 60 and 120 selects 60. The clamp comes before the cast,
            // as converting a double outside the int range is undefined.
            if((res & UI_RES_CHANGE) && ctx->number_edit_taken == id) {
                double typed = std::clamp(ctx->number_edit_typed, (double)INT_MIN, (double)INT_MAX);
                k = settings_preset_index(row, (int)typed);
            }
            // Written only on a change, so a value from config.ini that lies between two presets
            // survives being displayed.
            if(res & UI_RES_CHANGE)
                *v = row.suggestions[k];
            // The label is drawn over the slider, and left out during typing so that it does not
            // cover the digits.
            if(row.label && !editing) {
                char label[CONFIG_LABEL_SIZE];
                label[0] = 0;
                row.label(label, sizeof(label), row.suggestions[k], k);
                ui_draw_control_text(ctx, label, ctx->last_rect, UI_COLOR_TEXT, UI_OPT_ALIGN_CENTER);
            }
            break;
        }
        case SETTINGS_SLIDER:
            if(row.type == CONFIG_TYPE_FLOAT) {
                res = ui_slider_ex(ctx, (float*)row.value, (float)row.min, (float)row.max, 0, "%.2f", 0);
            } else {
                int* v = (int*)row.value;
                float f = (float)*v;
                res = ui_slider_ex(ctx, &f, (float)row.min, (float)row.max, 0, "%.0f", 0);
                *v = to_int(f);
            }
            break;
        case SETTINGS_NUMBER:
            if(row.type == CONFIG_TYPE_FLOAT) {
                float* v = (float*)row.value;
                res = ui_number_ex(ctx, v, 0.1f, "%.2f", 0);
                // An unbounded float still has a lower limit, and a NaN or infinity also falls
                // back to it.
                if(!std::isfinite(*v) || *v < (float)row.min)
                    *v = (float)row.min;
            } else {
                int* v = (int*)row.value;
                float f = (float)*v;
                res = ui_number_ex(ctx, &f, 1, "%.0f", 0);
                int n = to_int(f);
                *v = n < 0 ? 0 : n;
            }
            break;
    }
    return res;
}

// The popup's name is the same everywhere, so callers open an id scope around each call;
// settings_page does so for every row. The text is shown on one line as wide as it needs.
void pages_help(UiContext* ctx, const char* text) {
    if(ui_button_ex(ctx, "?", 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT)
        ui_open_popup(ctx, "Help");
    if(ui_begin_popup(ctx, "Help")) {
        // The label is drawn inset by the padding on both sides.
        int width = (ctx->text_width ? ctx->text_width(text, -1) : 8 * (int)strlen(text)) + 2 * ctx->style.padding;
        ui_layout_row(ctx, 1, &width, 0);
        ui_label(ctx, text);
        ui_end_popup(ctx);
        // Opened at the pointer, a hint beside the right edge would run out of the window; from the
        // next frame on it sits inside.
        if(UiContainer* popup = ui_get_container(ctx, "Help")) {
            UiRect& r = popup->rect;
            // The right edge is applied first and 0 last, so a popup wider than the window starts
            // at its left edge. At 800 pixels a popup 300 wide opened at 700 moves to 500.
            r.x = std::max(0, std::min(r.x, settings.xres - r.w));
            r.y = std::max(0, std::min(r.y, settings.yres - r.h));
        }
    }
}

void pages_text_row(UiContext* ctx, const char* text, unsigned char r, unsigned char g, unsigned char b) {
    int full = -1;
    ui_layout_row(ctx, 1, &full, 0);
    // The colour belongs to the shared style, so it is put back for the widgets that follow.
    UiColor saved = ctx->style.colors[UI_COLOR_TEXT];
    ctx->style.colors[UI_COLOR_TEXT] = {r, g, b, 255};
    ui_text(ctx, text);
    ctx->style.colors[UI_COLOR_TEXT] = saved;
}

// The text belongs to this module, and the pointer holds only until the status next changes.
// `error` may be null.
const char* pages_status(bool* error) {
    if(error)
        *error = status_error;
    return status_text.c_str();
}

void pages_status_clear() {
    status_text.clear();
    status_error = false;
}

bool pages_save(const char* success) {
    if(config_save()) {
        status_text = success ? success : "";
        status_error = false;
        return true;
    }
    // errno is read for the reason before log_warn runs, since logging may overwrite it.
    status_text = std::string("Could not save config.ini: ") + strerror(errno);
    status_error = true;
    log_warn("%s", status_text.c_str());
    return false;
}

bool settings_apply() {
    // Kept so that an unusable window size can be undone after the edited copy has replaced
    // everything.
    const Settings before = settings;
    settings = settings_edit;
    // No window can be made 0 pixels wide: such a size keeps the window as it is.
    std::string kept;
    if(!size_usable(settings.xres) || !size_usable(settings.yres)) {
        char line[96];
        // Formatted before the sizes are put back, while settings still holds the refused ones.
        snprintf(line, sizeof(line), "Window size %i x %i is out of range, kept %i x %i. ", settings.xres,
                 settings.yres, before.xres, before.yres);
        kept = line;
        // Both axes go back even if one was fine: 0 x 900 after 800 x 600 gives 800 x 600. The
        // edited copy is corrected too, so the page shows the size in use.
        settings.xres = settings_edit.xres = before.xres;
        settings.yres = settings_edit.yres = before.yres;
    }
    window_hint_samples(settings.multisamples);
    window_set_size(settings.xres, settings.yres);
    window_apply_swap_interval();
    window_set_mode(settings.fullscreen != 0, settings.xres, settings.yres);
    sound_set_volume(settings.volume); // silent without an audio device
    // The note about a kept size stands before the confirmation. When saving fails, the error text
    // takes the place of both.
    return pages_save((kept + "Settings applied and saved to config.ini.").c_str());
}

void settings_page(UiContext* ctx) {
    int full = -1;
    ui_layout_row(ctx, 1, &full, -1);
    ui_begin_panel_ex(ctx, "Content", 0);
    int B = ui_get_current_container(ctx)->body.w;
    // Name, widget and help button. In a panel 1000 wide the name takes 650, the widget reaches to
    // 50 before the right edge, and the button gets the rest.
    int widths[3] = {(int)(0.65f * (float)B), -(int)(0.05f * (float)B), -1};

    if(ui_header_ex(ctx, "All settings", UI_OPT_EXPANDED)) {
        for(ConfigSetting& row : config_settings) {
            // The address of the setting is the id. It keeps the checkboxes, which have no label,
            // and the help popups of different rows apart.
            ui_push_id(ctx, &row.value, (int)sizeof(row.value));
            ui_layout_row(ctx, 3, widths, 0);
            ui_label(ctx, row.name);
            settings_row_widget(ctx, row);
            if(row.help[0])
                pages_help(ctx, row.help);
            else
                ui_label(ctx, "");
            ui_pop_id(ctx);
        }
        ui_layout_row(ctx, 3, widths, 0);
        // Fills the name column so that the button lines up with the widgets.
        ui_label(ctx, "");
        if(ui_button_ex(ctx, "Apply changes", 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT)
            settings_apply();
    }
    bool error = false;
    // Read after the button was handled, so the outcome of a save appears in the same frame.
    const char* status = pages_status(&error);
    if(status[0]) {
        if(error)
            pages_text_row(ctx, status, 255, 96, 96);
        else
            pages_text_row(ctx, status, 150, 230, 150);
    }
    if(ui_header_ex(ctx, "Help", UI_OPT_EXPANDED)) {
        ui_layout_row(ctx, 1, &full, -1);
        ui_text(ctx, HELP_TEXT);
    }
    ui_end_panel(ctx);
}

void settings_render(UiContext* ctx, float, float) {
    // The frame's window is closed here, and only if it was opened.
    if(hud_menu_frame(ctx, 1, "")) {
        settings_page(ctx);
        ui_end_window(ctx);
    }
}
