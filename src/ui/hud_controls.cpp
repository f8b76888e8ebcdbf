// The controls page: the key bindings by group, rebinding by click and key press, and Reset.
#include "core/config.h"
#include "core/input.h"
#include "ui/hud.h"
#include "ui/hud_pages.h"
#include "ui/key_names.h"
#include "ui/ui_kit.h"

#include <cstdio>
#include <cstring>

namespace {

// Without a measuring callback in the context each byte counts as 8 pixels, so "Reset" is 40 wide
// and its button cell in controls_page 60.
int text_width(UiContext* ctx, const char* text) {
    return ctx->text_width ? ctx->text_width(text, -1) : 8 * (int)strlen(text);
}

// "Saved: <display> is <key>", or a word that another shown binding uses the same key.
void report_saved(const KeyBinding& binding) {
    char key[KEY_NAME_MAX];
    key_name(binding.key, key, sizeof(key));
    char line[128];
    const KeyBinding* other = nullptr;
    // Looks for the first other listed binding with the same key. Entries with an empty display
    // text are not on the page, so a clash with them is not reported. The key is kept either way:
    // sharing one is allowed.
    for(const KeyBinding& b : config_keys)
        if(&b != &binding && b.display[0] && b.key == binding.key && !other)
            other = &b;
    if(other)
        snprintf(line, sizeof(line), "%.23s is now %s (also used for %.23s).", binding.display, key, other->display);
    else
        snprintf(line, sizeof(line), "%.23s is now %s.", binding.display, key);
    pages_save(line);
}

// Team chat has the exit prompt's fixed Yes key: listed with its key, but not rebound here.
void team_chat_row(UiContext* ctx, int* widths) {
    // The first binding of the action supplies the caption; without one no row is added.
    for(const KeyBinding& b : config_keys) {
        if(b.action != ACTION_YES)
            continue;
        char caption[KEY_NAME_MAX];
        key_name(b.key, caption, sizeof(caption));
        ui_layout_row(ctx, 3, widths, 0);
        ui_label(ctx, "Team chat");
        // Drawn as plain control text in the next layout cell, not as a button, so there is no
        // click to handle.
        ui_draw_control_text(ctx, caption, ui_layout_next(ctx), UI_COLOR_TEXT, UI_OPT_ALIGN_CENTER);
        return;
    }
}

} // namespace

// Acts as a toggle: a second click on the waiting binding cancels it, and a click on another one
// moves the wait there, so at most one binding waits for a key.
void controls_click(KeyBinding& binding) {
    binding_pending = binding_pending == &binding ? nullptr : &binding;
}

void controls_reset(KeyBinding& binding) {
    binding.key = binding.default_key;
    // If this binding was waiting for a key, the wait ends too; otherwise the next key press would
    // overwrite the default just restored. A wait on another binding goes on.
    if(binding_pending == &binding)
        binding_pending = nullptr;
    report_saved(binding);
}

void controls_keyboard(int, int, int, int keycode) {
    // A key the window system cannot identify would bind every such key at once.
    if(!binding_pending || keycode < 0)
        return;
    KeyBinding& binding = *binding_pending;
    binding.key = keycode;
    binding_pending = nullptr;
    report_saved(binding);
}

void controls_page(UiContext* ctx) {
    int full = -1;
    ui_layout_row(ctx, 1, &full, -1);
    ui_begin_panel_ex(ctx, "Content", 0);
    int B = ui_get_current_container(ctx)->body.w;
    // For a body 400 wide the cells come to 260, -20 and -1. The four-cell row has the same first
    // cell and puts the Reset button between the name and the key.
    int three[3] = {(int)(0.65f * (float)B), -(int)(0.05f * (float)B), -1};
    int four[4] = {(int)(0.65f * (float)B), (int)(1.5f * (float)text_width(ctx, "Reset")), -(int)(0.05f * (float)B),
                   -1};

    bool error = false;
    const char* status = pages_status(&error);
    char prompt[96];
    if(binding_pending) {
        // The prompt takes the place of any save message or error while a key is awaited. With the
        // display text cut at 23 characters it is at most 75 long and fits the buffer.
        snprintf(prompt, sizeof(prompt), "Press a key for %.23s (click its button again to cancel).",
                 binding_pending->display);
        status = prompt;
        error = false;
    }
    // One line is always kept for the status, so that its showing up never moves the rows under
    // the pointer.
    UiColor colour = binding_pending ? UiColor{255, 255, 0, 255}
                     : error         ? UiColor{255, 96, 96, 255}
                                     : UiColor{150, 230, 150, 255};
    ui_layout_row(ctx, 1, &full, 0);
    // The label takes its colour from the style, so the text colour is swapped for this one label
    // and put back before the rows are drawn.
    UiColor saved = ctx->style.colors[UI_COLOR_TEXT];
    ctx->style.colors[UI_COLOR_TEXT] = colour;
    ui_label(ctx, status);
    ctx->style.colors[UI_COLOR_TEXT] = saved;

    const char* group = nullptr;
    bool open = false;
    for(KeyBinding& b : config_keys) {
        if(!b.display[0])
            continue;
        // A header is drawn whenever the group differs from the previous listed binding's.
        // Bindings of one group must therefore stand together in config_keys, or the group gets a
        // second header.
        if(!group || strcmp(group, b.group) != 0) {
            group = b.group;
            open = ui_header_ex(ctx, b.group, UI_OPT_EXPANDED) != 0;
        }
        if(!open)
            continue;
        // Several rows can carry a button with the same caption, such as "Reset" or a shared key,
        // so each row's controls get an id scope from its display text. The pop below must be
        // reached for every push.
        ui_push_id(ctx, b.display, (int)sizeof(b.display));
        // Read once before the buttons run: a click on Reset changes b.key, but the row keeps the
        // four cells it was laid out with. The caption below already shows the default.
        bool changed = b.key != b.default_key;
        if(changed)
            ui_layout_row(ctx, 4, four, 0);
        else
            ui_layout_row(ctx, 3, three, 0);
        ui_label(ctx, b.display);
        if(changed && (ui_button_ex(ctx, "Reset", 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT))
            controls_reset(b);
        char caption[KEY_NAME_MAX];
        key_name(b.key, caption, sizeof(caption));
        UiColor text = ctx->style.colors[UI_COLOR_TEXT];
        // The button that waits for a key is shown in red; the style colour is restored before the
        // click is handled.
        if(binding_pending == &b)
            ctx->style.colors[UI_COLOR_TEXT] = {255, 0, 0, 255};
        int res = ui_button_ex(ctx, caption, 0, UI_OPT_ALIGN_CENTER);
        ctx->style.colors[UI_COLOR_TEXT] = text;
        if(res & UI_RES_SUBMIT)
            controls_click(b);
        pages_help(ctx, b.name);
        ui_pop_id(ctx);
        if(b.action == ACTION_CHAT)
            team_chat_row(ctx, three);
    }
    ui_end_panel(ctx);
}

// The window is ended only when the frame reports it as open. Tab 2 is Controls.
void controls_render(UiContext* ctx, float, float) {
    if(hud_menu_frame(ctx, 2, "")) {
        controls_page(ctx);
        ui_end_window(ctx);
    }
}
