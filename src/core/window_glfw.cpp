/*
 * Turns GLFW's callbacks into queued input events and carries the program's own requests back to
 * GLFW. Callbacks run mostly during window_poll; they fill an InputEvent and push it for the frame
 * to handle later. Some state changes at once instead: the pointer position, the held mouse
 * buttons and, on a resize, the viewport, settings and swap interval. Requests act on
 * window_handle, while the callbacks ignore the window they are given.
 */
#include "core/window.h"

#include "core/config.h"
#include "core/main_loop.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

// While this is null, the title, size, mode, capture and clipboard calls do nothing or return a
// default; closing and swapping pass it straight to GLFW and need a window.
GLFWwindow* window_handle = nullptr;

namespace {
// The pointer as the cursor events left it; a button event carries it.
double cursor_x = 0, cursor_y = 0;
} // namespace

int window_event_code(int glfw_action) {
    switch(glfw_action) {
        case GLFW_RELEASE: return WINDOW_RELEASE;
        case GLFW_PRESS: return WINDOW_PRESS;
        case GLFW_REPEAT: return WINDOW_REPEAT;
        default: return -1;
    }
}

// GLFW numbers right 1 and middle 2, so those two swap. The result also indexes input_mouse_held,
// which is why -1 must be caught first.
int window_mouse_button(int glfw_button) {
    switch(glfw_button) {
        case GLFW_MOUSE_BUTTON_LEFT: return 0;
        case GLFW_MOUSE_BUTTON_MIDDLE: return 1;
        case GLFW_MOUSE_BUTTON_RIGHT: return 2;
        default: return -1; // extra buttons have no meaning here
    }
}

static int control_flag(int mods) {
    // Gives the mask bit rather than 1, so test the result against zero.
    return mods & GLFW_MOD_CONTROL;
}

void window_on_framebuffer_size(GLFWwindow*, int width, int height) {
    // A minimised window reports 0 x 0; keep the last real size rather than divide by it later.
    if(width <= 0 || height <= 0)
        return;
    glViewport(0, 0, width, height);
    settings.xres = width;
    settings.yres = height;
    window_apply_swap_interval();
    InputEvent e;
    e.type = INPUT_EVENT_RESIZE;
    e.x = width;
    e.y = height;
    input_event_push(e);
}

void window_on_cursor(GLFWwindow*, double x, double y) {
    cursor_x = x;
    cursor_y = y;
    InputEvent e;
    e.type = INPUT_EVENT_CURSOR;
    e.x = x;
    e.y = y;
    input_event_push(e);
}

void window_on_key(GLFWwindow*, int key, int scancode, int action, int mods) {
    InputEvent e;
    e.type = INPUT_EVENT_KEY;
    e.key = key;
    e.scancode = scancode;
    // Key events carry GLFW's raw action (press 1, release 0), whereas button events below use 0
    // for press.
    e.event = action;
    e.control = control_flag(mods);
    input_event_push(e);
}

void window_on_mouse_button(GLFWwindow*, int button, int action, int mods) {
    if(action != GLFW_PRESS && action != GLFW_RELEASE)
        return;
    int program_button = window_mouse_button(button);
    if(program_button < 0)
        return;
    // Changes as the event arrives, so it can run ahead of queued events the frame has yet to
    // handle.
    input_mouse_held[program_button] = action == GLFW_PRESS;
    InputEvent e;
    e.type = INPUT_EVENT_BUTTON;
    e.button = program_button;
    e.event = action == GLFW_PRESS ? 0 : 1;
    e.control = control_flag(mods);
    // Where the pointer was when the button went, in event order.
    e.x = cursor_x;
    e.y = cursor_y;
    input_event_push(e);
}

void window_on_scroll(GLFWwindow*, double xoffset, double yoffset) {
    InputEvent e;
    e.type = INPUT_EVENT_SCROLL;
    e.x = xoffset;
    e.y = yoffset;
    input_event_push(e);
}

void window_on_char(GLFWwindow*, unsigned int codepoint) {
    InputEvent e;
    e.type = INPUT_EVENT_CHAR;
    e.codepoint = codepoint;
    input_event_push(e);
}

void window_install_callbacks(GLFWwindow* window) {
    // Seeds the pointer, so a click before the first cursor event carries the real position
    // instead of 0, 0.
    glfwGetCursorPos(window, &cursor_x, &cursor_y);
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
    // GLFW owns the string and may replace it at the next clipboard call, so copy it to keep it.
    // It returns null when the clipboard holds no text.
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

void window_swap() {
    glfwSwapBuffers(window_handle);
}

void window_poll() {
    glfwPollEvents();
}

bool window_monitor_size(int* width, int* height) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if(!mode)
        return false;
    *width = mode->width;
    *height = mode->height;
    return true;
}

void window_set_mode(bool fullscreen, int width, int height) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if(!mode || !window_handle || width <= 0 || height <= 0)
        return;
    // Windowed, half the leftover space goes on either side: 800 x 600 on a 1920 x 1080 monitor
    // opens at 560, 240.
    if(fullscreen)
        glfwSetWindowMonitor(window_handle, monitor, 0, 0, width, height, mode->refreshRate);
    else
        glfwSetWindowMonitor(window_handle, nullptr, (mode->width - width) / 2, (mode->height - height) / 2, width,
                             height, GLFW_DONT_CARE);
}

void window_set_size(int width, int height) {
    if(window_handle && width > 0 && height > 0)
        glfwSetWindowSize(window_handle, width, height);
}

void window_hint_samples(int samples) {
    // GLFW reads -1 as no preference, so negative values are turned into 0.
    glfwWindowHint(GLFW_SAMPLES, samples > 0 ? samples : 0);
}
