#pragma once
// Input side of the menus' immediate-mode UI kit: what the window layer hands to a screen's context.

constexpr int UI_TEXT_MAX = 32;
enum { UI_MOUSE_LEFT = 1, UI_MOUSE_RIGHT = 2, UI_MOUSE_MIDDLE = 4 };
enum { UI_KEY_SHIFT = 1, UI_KEY_CTRL = 2, UI_KEY_ALT = 4, UI_KEY_BACKSPACE = 8, UI_KEY_RETURN = 16 };

struct UiContext {
    int mouse_x = 0, mouse_y = 0;
    int mouse_down = 0, mouse_pressed = 0;
    int scroll_x = 0, scroll_y = 0;
    int key_down = 0, key_pressed = 0;
    // Text typed since the last frame; bytes past the buffer are dropped.
    char input_text[UI_TEXT_MAX];
    int input_length = 0;
};

void ui_input_mousemove(UiContext* ctx, int x, int y);
void ui_input_mousedown(UiContext* ctx, int x, int y, int button);
void ui_input_mouseup(UiContext* ctx, int x, int y, int button);
void ui_input_scroll(UiContext* ctx, int x, int y);
void ui_input_keydown(UiContext* ctx, int key);
void ui_input_keyup(UiContext* ctx, int key);
void ui_input_text(UiContext* ctx, const char* text);
