#include "ui/keys.h"

#include "core/config.h"
#include "core/input.h"
#include "core/log.h"
#include "core/window.h"
#include "ui/hud.h"
#include "ui/ui_kit.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <lodepng.h>

#include <cstdio>
#include <ctime>
#include <vector>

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

static void toggle_fullscreen() {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if(!mode || !window_handle)
        return;
    if(settings.fullscreen) {
        glfwSetWindowMonitor(window_handle, nullptr, (mode->width - 800) / 2, (mode->height - 600) / 2, 800, 600,
                             GLFW_DONT_CARE);
        settings.fullscreen = 0;
    } else {
        glfwSetWindowMonitor(window_handle, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
        settings.fullscreen = 1;
    }
}

const char* screenshot_save() {
    static char name[64];
    long t = (long)(int)time(nullptr);
    snprintf(name, sizeof(name), "screenshots/%ld.png", t);
    int w = 0, h = 0;
    if(window_handle)
        glfwGetFramebufferSize(window_handle, &w, &h);
    const char* written = "";
    if(w > 0 && h > 0) {
        std::vector<unsigned char> pixels((size_t)w * h * 4), image((size_t)w * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        for(int r = 0; r < h; r++) {
            const unsigned char* src = &pixels[(size_t)(h - 1 - r) * w * 4];
            unsigned char* dst = &image[(size_t)r * w * 4];
            for(int i = 0; i < w; i++) {
                dst[i * 4 + 0] = src[i * 4 + 0];
                dst[i * 4 + 1] = src[i * 4 + 1];
                dst[i * 4 + 2] = src[i * 4 + 2];
                dst[i * 4 + 3] = 255;
            }
        }
        unsigned char* png = nullptr;
        size_t png_size = 0;
        if(lodepng_encode32(&png, &png_size, image.data(), (unsigned)w, (unsigned)h) == 0) {
            if(FILE* f = fopen(name, "wb")) {
                if(fwrite(png, 1, png_size, f) == png_size)
                    written = name;
                fclose(f);
            }
        }
        free(png);
    }
    log_info("Saved screenshot as %s", name);
    return written;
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

    if(event != WINDOW_PRESS)
        return;
    switch(action) {
        case ACTION_FULLSCREEN: toggle_fullscreen(); break;
        case ACTION_SCREENSHOT: screenshot_save(); break;
        default: break;
    }
}
