#pragma once
// A hidden window with a current GL context, the runtime folder's textures and fonts loaded, and
// helpers to read pixels back. One per test case; the context goes with it.
#include "core/config.h"
#include "render/font.h"
#include "render/gpu_mesh.h"
#include "render/texture.h"

#include <doctest/doctest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <lodepng.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

struct GlFixture {
    GLFWwindow* window = nullptr;
    int width = 320, height = 240;
    char old_dir[4096] = {};

    explicit GlFixture(bool load_art = true, int w = 320, int h = 240) : width(w), height(h) {
        if(!getenv("DISPLAY"))
            return;
        glfwSetErrorCallback([](int code, const char* text) { fprintf(stderr, "GLFW error %d: %s\n", code, text); });
        if(!glfwInit())
            return;
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
        window = glfwCreateWindow(width, height, "Glintmoor gl test", nullptr, nullptr);
        if(!window)
            return;
        glfwMakeContextCurrent(window);
        glewExperimental = GL_TRUE;
        glewInit();
        glViewport(0, 0, width, height);
        settings.xres = width;
        settings.yres = height;
        settings.multisamples = 0;
        if(load_art) {
            REQUIRE(getcwd(old_dir, sizeof(old_dir)));
            REQUIRE_MESSAGE(access(GM_RUN_DIR "/png/ui/flags.png", R_OK) == 0, "the art is built into " GM_RUN_DIR);
            REQUIRE(chdir(GM_RUN_DIR) == 0);
            font_init();
            texture_init();
        }
        ortho();
    }

    ~GlFixture() {
        if(!window)
            return;
        font_cache_clear();
        for(const TextureFile& f : texture_files)
            f.texture->gl_name = 0;
        for(Texture* t : {&textures.color_palette, &textures.minimap, &textures.gradient, &textures.zero})
            t->gl_name = 0;
        font_type = FONT_NORMAL;
        gpumesh_context_lost();
        // GLFW stays initialised: opening the display again for every test wears the X server out.
        glfwDestroyWindow(window);
        if(old_dir[0])
            (void)!chdir(old_dir);
    }

    bool ok() const { return window != nullptr; }

    // Window pixels, origin lower left.
    void ortho() {
        glDisable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, width, 0, height, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    void clear(float r = 0, float g = 0, float b = 0) {
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // RGBA of the whole back buffer, rows from the bottom.
    std::vector<uint8_t> read() const {
        std::vector<uint8_t> p((size_t)width * height * 4);
        glFinish();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    }

    static const uint8_t* at(const std::vector<uint8_t>& p, int w, int x, int y) {
        return &p[((size_t)y * w + x) * 4];
    }
    const uint8_t* at(const std::vector<uint8_t>& p, int x, int y) const { return at(p, width, x, y); }

    // The pixel at (x, y) counted from the top-left, as a picture viewer shows it.
    const uint8_t* at_top(const std::vector<uint8_t>& p, int x, int y) const { return at(p, x, height - 1 - y); }

    // Keeps the picture (rows from the bottom, as read) as build/test-artefacts/<name>.
    void keep(const std::vector<uint8_t>& p, const char* name) const {
        std::string dir = std::string(GM_BIN_DIR) + "/../test-artefacts";
        mkdir(dir.c_str(), 0755);
        std::vector<uint8_t> top_down(p.size());
        for(int y = 0; y < height; y++)
            memcpy(&top_down[(size_t)y * width * 4], &p[(size_t)(height - 1 - y) * width * 4], (size_t)width * 4);
        CHECK(lodepng_encode32_file((dir + "/" + name).c_str(), top_down.data(), width, height) == 0);
    }

    // Bounding box of pixels brighter than `threshold` in red: x0, y0, x1, y1 inclusive; x0 = -1 if none.
    void lit_box(const std::vector<uint8_t>& p, int box[4], int threshold = 128) const {
        box[0] = box[1] = -1;
        box[2] = box[3] = -1;
        for(int y = 0; y < height; y++)
            for(int x = 0; x < width; x++)
                if(at(p, x, y)[0] > threshold) {
                    if(box[0] < 0 || x < box[0]) box[0] = x;
                    if(box[1] < 0 || y < box[1]) box[1] = y;
                    if(x > box[2]) box[2] = x;
                    if(y > box[3]) box[3] = y;
                }
    }
};

#define GL_FIXTURE_OR_SKIP(fx)                                                                     \
    if(!(fx).ok()) {                                                                               \
        MESSAGE("no display: skipped");                                                            \
        return;                                                                                    \
    }
