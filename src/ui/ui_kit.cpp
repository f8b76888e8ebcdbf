#include "ui/ui_kit.h"

#include <cstring>

void ui_input_mousemove(UiContext* ctx, int x, int y) {
    ctx->mouse_x = x;
    ctx->mouse_y = y;
}

void ui_input_mousedown(UiContext* ctx, int x, int y, int button) {
    ui_input_mousemove(ctx, x, y);
    ctx->mouse_down |= button;
    ctx->mouse_pressed |= button;
}

void ui_input_mouseup(UiContext* ctx, int x, int y, int button) {
    ui_input_mousemove(ctx, x, y);
    ctx->mouse_down &= ~button;
}

void ui_input_scroll(UiContext* ctx, int x, int y) {
    ctx->scroll_x += x;
    ctx->scroll_y += y;
}

void ui_input_keydown(UiContext* ctx, int key) {
    ctx->key_pressed |= key;
    ctx->key_down |= key;
}

void ui_input_keyup(UiContext* ctx, int key) {
    ctx->key_down &= ~key;
}

void ui_input_text(UiContext* ctx, const char* text) {
    size_t room = UI_TEXT_MAX - 1 - (size_t)ctx->input_length;
    size_t n = strnlen(text, room);
    memcpy(ctx->input_text + ctx->input_length, text, n);
    ctx->input_length += (int)n;
    ctx->input_text[ctx->input_length] = 0;
}
