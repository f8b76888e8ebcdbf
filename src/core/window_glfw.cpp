#include "core/window.h"

#include "core/config.h"
#include "core/main_loop.h"
#include "render/font.h"
#include "ui/hud.h"
#include "ui/keys.h"
#include "ui/ui_kit.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

GLFWwindow* window_handle = nullptr;

int window_event_code(int glfw_action) {
    switch(glfw_action) {
        case GLFW_RELEASE: return WINDOW_RELEASE;
        case GLFW_PRESS: return WINDOW_PRESS;
        case GLFW_REPEAT: return WINDOW_REPEAT;
        default: return -1;
    }
}

int window_mouse_button(int glfw_button) {
    switch(glfw_button) {
        case GLFW_MOUSE_BUTTON_LEFT: return 0;
        case GLFW_MOUSE_BUTTON_MIDDLE: return 1;
        case GLFW_MOUSE_BUTTON_RIGHT: return 2;
        default: return -1; // extra buttons have no meaning here
    }
}

static int control_flag(int mods) {
    return mods & GLFW_MOD_CONTROL;
}

void window_on_framebuffer_size(GLFWwindow*, int width, int height) {
    // A minimised window reports 0 x 0; keep the last real size rather than divide by it later.
    if(width <= 0 || height <= 0)
        return;
    font_cache_clear();
    glViewport(0, 0, width, height);
    settings.xres = width;
    settings.yres = height;
    window_apply_swap_interval();
}

void window_on_cursor(GLFWwindow*, double x, double y) {
    if(hud_active->input_mouselocation)
        hud_active->input_mouselocation(x, y);
    if(hud_active->ctx)
        ui_input_mousemove(hud_active->ctx, (int)x, (int)y);
}

void window_on_key(GLFWwindow*, int key, int, int action, int mods) {
    int event = window_event_code(action);
    int control = control_flag(mods);
    int bound = 0;
    for(const auto& b : config_keys)
        if(b.key == key)
            bound++;
    if(bound == 0) {
        if(hud_active->input_keyboard)
            hud_active->input_keyboard(0, action, control, key);
        return;
    }
    // Collect first: a handler may change the screen or the bindings while we walk.
    int actions[64];
    int n = 0;
    for(const auto& b : config_keys)
        if(b.key == key && n < 64)
            actions[n++] = b.action;
    for(int i = 0; i < n; i++) {
        keys(actions[i], event, control != 0);
        if(hud_active->input_keyboard)
            hud_active->input_keyboard(actions[i], action, control, key);
    }
}

void window_on_mouse_button(GLFWwindow* window, int button, int action, int mods) {
    if(action != GLFW_PRESS && action != GLFW_RELEASE)
        return;
    int program_button = window_mouse_button(button);
    if(program_button < 0)
        return;
    double x = 0, y = 0;
    if(window)
        glfwGetCursorPos(window, &x, &y);
    int event = action == GLFW_PRESS ? 0 : 1;
    input_mouse_held[program_button] = event == 0;
    if(hud_active->input_mouseclick)
        hud_active->input_mouseclick(x, y, program_button, event, control_flag(mods));
    if(hud_active->ctx) {
        static const int ui_buttons[3] = {UI_MOUSE_LEFT, UI_MOUSE_MIDDLE, UI_MOUSE_RIGHT};
        if(event == 0)
            ui_input_mousedown(hud_active->ctx, (int)x, (int)y, ui_buttons[program_button]);
        else
            ui_input_mouseup(hud_active->ctx, (int)x, (int)y, ui_buttons[program_button]);
    }
}

void window_on_scroll(GLFWwindow*, double xoffset, double yoffset) {
    if(hud_active->input_mousescroll)
        hud_active->input_mousescroll(yoffset);
    if(hud_active->ctx)
        ui_input_scroll(hud_active->ctx, (int)(-50.0 * xoffset), (int)(-50.0 * yoffset));
}

void window_on_char(GLFWwindow*, unsigned int codepoint) {
    unsigned char byte = (unsigned char)(codepoint & 0xFF);
    // A NUL would end the text early wherever it landed.
    if(byte == 0)
        return;
    if(hud_active->ctx) {
        char text[2] = {(char)byte, 0};
        ui_input_text(hud_active->ctx, text);
    }
    if(chat_open && chat_length < CHAT_MAX) {
        chat_text[chat_length++] = (char)byte;
        chat_text[chat_length] = 0;
    }
}

void window_install_callbacks(GLFWwindow* window) {
    glfwSetFramebufferSizeCallback(window, window_on_framebuffer_size);
    glfwSetCursorPosCallback(window, window_on_cursor);
    glfwSetKeyCallback(window, window_on_key);
    glfwSetMouseButtonCallback(window, window_on_mouse_button);
    glfwSetScrollCallback(window, window_on_scroll);
    glfwSetCharCallback(window, window_on_char);
}

double window_time() {
    return glfwGetTime();
}

void window_mouse_capture(bool captured) {
    if(window_handle)
        glfwSetInputMode(window_handle, GLFW_CURSOR, captured ? GLFW_CURSOR_DISABLED : GLFW_CURSOR_NORMAL);
}

bool window_mouse_captured() {
    return window_handle && glfwGetInputMode(window_handle, GLFW_CURSOR) == GLFW_CURSOR_DISABLED;
}

void window_set_title(const char* title) {
    if(window_handle)
        glfwSetWindowTitle(window_handle, title);
}

const char* window_clipboard() {
    const char* text = window_handle ? glfwGetClipboardString(window_handle) : nullptr;
    return text ? text : "";
}

void window_apply_swap_interval() {
    glfwSwapInterval(frame_swap_interval(settings.vsync));
}

bool window_should_close() {
    return glfwWindowShouldClose(window_handle);
}

void window_request_close() {
    glfwSetWindowShouldClose(window_handle, GLFW_TRUE);
}

void window_swap_and_poll() {
    glfwSwapBuffers(window_handle);
    glfwPollEvents();
}
