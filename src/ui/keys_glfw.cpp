#include "ui/keys.h"

#include "core/config.h"
#include "core/input.h"
#include "core/platform.h"
#include "core/window.h"
#include "ui/hud.h"
#include "ui/hud_demo.h"
#include "ui/ui_kit.h"

#include <GLFW/glfw3.h>

static void ui_editing_keys(UiContext* ctx, int action, int event, bool control) {
    bool down = event == WINDOW_PRESS || event == WINDOW_REPEAT;
    int key = 0;
    switch(action) {
        case ACTION_ENTER: key = UI_KEY_RETURN; break;
        case ACTION_BACKSPACE: key = UI_KEY_BACKSPACE; break;
        case ACTION_SHIFT: key = UI_KEY_SHIFT; break;
        case ACTION_PASTE:
            if(control && down)
                ui_input_text(ctx, window_clipboard());
            return;
        default: return;
    }
    if(down)
        ui_input_keydown(ctx, key);
    else if(event == WINDOW_RELEASE)
        ui_input_keyup(ctx, key);
}

// The full-screen key leaves xres, yres and config.ini alone: back in a window it is 800 x 600.
static void toggle_fullscreen() {
    int w = 0, h = 0;
    if(!window_handle || !window_monitor_size(&w, &h))
        return;
    if(settings.fullscreen) {
        window_set_mode(false, 800, 600);
        settings.fullscreen = 0;
    } else {
        window_set_mode(true, w, h);
        settings.fullscreen = 1;
    }
}

const char* keys_layout_name(int key) {
    // Asked only for keys in the library's printable range with a scancode: for anything else
    // the library reports an error, which the program treats as fatal.
    if(key < GLFW_KEY_SPACE || key > GLFW_KEY_LAST)
        return nullptr;
    int scancode = glfwGetKeyScancode(key);
    if(scancode <= 0 || scancode > 255)
        return nullptr;
    return glfwGetKeyName(GLFW_KEY_UNKNOWN, scancode);
}

const char* keys_system_name(int key) {
    if(!PLATFORM_KEY_NAMES || key < GLFW_KEY_SPACE || key > GLFW_KEY_LAST)
        return nullptr;
    int scancode = glfwGetKeyScancode(key);
    return scancode > 0 ? platform_key_name(scancode) : nullptr;
}

void keys(int action, int event, bool control) {
    if(action < 0 || action >= ACTION_COUNT)
        return;
    if(hud_active->ctx)
        ui_editing_keys(hud_active->ctx, action, event, control);

    const KeyBinding* binding = nullptr;
    for(const auto& b : config_keys) {
        if(b.action == action) {
            binding = &b;
            break;
        }
    }
    if(binding) {
        if(event == WINDOW_RELEASE) {
            if(!binding->toggle)
                action_state[action] = 0;
        } else if(event == WINDOW_PRESS) {
            if(binding->toggle) {
                if(!chat_open)
                    action_state[action] = !action_state[action];
            } else {
                action_state[action] = 1;
            }
        }
    }

    // A key pressed for a pending rebind on the controls page is the new key, not a command.
    if(event != WINDOW_PRESS || (binding_pending && hud_active == &hud_controls))
        return;
    switch(action) {
        case ACTION_FULLSCREEN: toggle_fullscreen(); break;
        case ACTION_SCREENSHOT: screenshot_request(); break;
        case ACTION_SAVE_MAP: map_export(); break;
        case ACTION_RECORD_DEMO: hud_demo_toggle_recording(); break;
        default: break;
    }
}
