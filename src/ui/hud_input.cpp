/*
 * Takes the queued window events once per call and hands each to the screen that is current at
 * that moment. Handlers read hud_active afresh, so when one event changes the screen, the rest of
 * the batch goes to the new one. Keys are first looked up in config_keys, while pointer, wheel and
 * text events go to the screen directly and, if it has one, to its UI context. Demo playback takes
 * some keys and the mouse buttons for itself on the in-game screen.
 */
#include "ui/hud_input.h"

#include "core/config.h"
#include "core/input.h"
#include "core/window.h"
#include "net/demo_session.h"
#include "render/font.h"
#include "ui/chat_line.h"
#include "ui/hud.h"
#include "ui/hud_demo.h"
#include "ui/keys.h"
#include "ui/ui_kit.h"

#include <vector>

namespace {

void key_event(const InputEvent& e) {
    int event = window_event_code(e.event);
    // While a demo plays, its viewer's keys come first.
    if(hud_active == &hud_ingame && hud_demo_key(e.key, event))
        return;
    int bound = 0;
    for(const auto& b : config_keys)
        if(b.key == e.key)
            bound++;
    if(bound == 0) {
        // An unbound key still reaches the screen, as ACTION_NONE, so a screen can react to a key
        // that has no binding yet.
        if(hud_active->input_keyboard)
            hud_active->input_keyboard(ACTION_NONE, e.event, e.control, e.key);
        return;
    }
    // Collect first: a handler may change the screen or the bindings while we walk.
    int actions[64];
    // One key may carry several actions; they run in config_keys order, and those past the 64th
    // are dropped.
    int n = 0;
    for(const auto& b : config_keys)
        if(b.key == e.key && n < 64)
            actions[n++] = b.action;
    for(int i = 0; i < n; i++) {
        keys(actions[i], event, e.control != 0);
        // hud_active is read again here because keys() may have just switched screens. The screen
        // gets the raw event value, the global handler the converted one.
        if(hud_active->input_keyboard)
            hud_active->input_keyboard(actions[i], e.event, e.control, e.key);
    }
}

void cursor_event(const InputEvent& e) {
    if(hud_active->input_mouselocation)
        hud_active->input_mouselocation(e.x, e.y);
    if(hud_active->ctx)
        ui_input_mousemove(hud_active->ctx, (int)e.x, (int)e.y);
}

void button_event(const InputEvent& e) {
    // The button indexes ui_buttons below, so values outside the table stop here.
    if(e.button < 0 || e.button >= INPUT_MOUSE_BUTTONS)
        return;
    // During a demo a press changes the followed player, the right button backwards and the others
    // forwards. The release is swallowed too, so the screen sees neither half of the click.
    if(hud_active == &hud_ingame && demo_playback.active) {
        if(e.event == 0)
            hud_demo_follow_step(e.button == INPUT_MOUSE_RIGHT ? -1 : 1);
        return;
    }
    if(hud_active->input_mouseclick)
        hud_active->input_mouseclick(e.x, e.y, e.button, e.event, e.control);
    if(hud_active->ctx) {
        static const int ui_buttons[INPUT_MOUSE_BUTTONS] = {UI_MOUSE_LEFT, UI_MOUSE_MIDDLE, UI_MOUSE_RIGHT};
        if(e.event == 0)
            ui_input_mousedown(hud_active->ctx, (int)e.x, (int)e.y, ui_buttons[e.button]);
        else
            ui_input_mouseup(hud_active->ctx, (int)e.x, (int)e.y, ui_buttons[e.button]);
    }
}

void scroll_event(const InputEvent& e) {
    if(hud_active->input_mousescroll)
        hud_active->input_mousescroll(e.y);
    // One wheel step of 1 becomes -50 pixels, so a step of 2 scrolls by -100.
    if(hud_active->ctx)
        ui_input_scroll(hud_active->ctx, (int)(-50.0 * e.x), (int)(-50.0 * e.y));
}

void char_event(const InputEvent& e) {
    unsigned char byte = (unsigned char)(e.codepoint & 0xFF);
    // A NUL would end the text early wherever it landed.
    if(byte == 0)
        return;
    if(hud_active->ctx) {
        char text[2] = {(char)byte, 0};
        ui_input_text(hud_active->ctx, text);
    }
    // Open chat gets the byte in addition to the UI context, not instead of it.
    if(chat_open)
        chat_line_type((char)byte);
}

} // namespace

void hud_dispatch_input() {
    // A demo's viewer only watches: the team and weapon choice of the recording is not theirs.
    if(demo_playback.active)
        selection_menu = SELECTION_NONE;
    static std::vector<InputEvent> events;
    input_events_take(events);
    for(const InputEvent& e : events) {
        switch(e.type) {
            case INPUT_EVENT_KEY: key_event(e); break;
            case INPUT_EVENT_CHAR: char_event(e); break;
            case INPUT_EVENT_CURSOR: cursor_event(e); break;
            case INPUT_EVENT_BUTTON: button_event(e); break;
            case INPUT_EVENT_SCROLL: scroll_event(e); break;
            // Text sizes follow the window height.
            case INPUT_EVENT_RESIZE: font_cache_clear(); break;
        }
    }
}
