// Screenshots from the frame just drawn: the same pixels, top row first, opaque, one file per
// capture; and the full-screen key's way back to an 800 x 600 window.
#include "gl_fixture.h"

#include "core/input.h"
#include "core/window.h"
#include "net/game_state.h"
#include "net/session.h"
#include "render/render.h"
#include "ui/hud.h"
#include "ui/keys.h"

#include "support/temp_config.h"

#include <lodepng.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

// A picture no two rows or columns of which are alike, with alpha well below opaque.
void draw_known_picture(int w, int h) {
    glDisable(GL_BLEND);
    glClearColor(0, 0, 1, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_POINTS);
    for(int y = 0; y < h; y += 3)
        for(int x = 0; x < w; x += 2) {
            glColor4ub((GLubyte)(x * 255 / w), (GLubyte)(y * 255 / h), (GLubyte)((x + y) & 255), (GLubyte)(x & 63));
            glVertex2f(x + 0.5f, y + 0.5f);
        }
    glEnd();
    // The top-left corner red, so a flipped image shows at once.
    glColor4ub(255, 0, 0, 0);
    glRectf(0, (float)h - 4, 4, (float)h);
    glColor4ub(255, 255, 255, 255);
}

struct Png {
    std::vector<unsigned char> rgba;
    unsigned w = 0, h = 0;
};

Png decode(const std::string& path) {
    Png png;
    unsigned char* out = nullptr;
    REQUIRE(lodepng_decode32_file(&out, &png.w, &png.h, path.c_str()) == 0);
    png.rgba.assign(out, out + (size_t)png.w * png.h * 4);
    free(out);
    return png;
}

// The framebuffer (rows bottom-up) against the file (rows top-down), alpha forced opaque.
void check_same_picture(const GlFixture& fx, const std::vector<uint8_t>& fb, const Png& png) {
    REQUIRE(png.w == (unsigned)fx.width);
    REQUIRE(png.h == (unsigned)fx.height);
    int wrong = 0, translucent = 0, low_alpha_in_fb = 0;
    for(int r = 0; r < fx.height; r++)
        for(int x = 0; x < fx.width; x++) {
            const uint8_t* a = fx.at(fb, x, fx.height - 1 - r);
            const unsigned char* b = &png.rgba[((size_t)r * fx.width + x) * 4];
            wrong += a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
            translucent += b[3] != 255;
            low_alpha_in_fb += a[3] != 255;
        }
    CHECK(wrong == 0);
    CHECK(translucent == 0);
    CHECK(low_alpha_in_fb > 0); // the framebuffer itself was not opaque
    CHECK(png.rgba[0] == 255);
    CHECK(png.rgba[1] == 0);
}

Screen picture_screen;

// A fresh folder with "screenshots/" in it, the window layer pointed at the test's window.
struct ShotFolder {
    TempConfig cfg;
    GLFWwindow* previous_window = window_handle;
    explicit ShotFolder(const GlFixture& fx) {
        settings.xres = fx.width;
        settings.yres = fx.height;
        REQUIRE(mkdir("screenshots", 0755) == 0);
        window_handle = fx.window;
    }
    ~ShotFolder() { window_handle = previous_window; }
};

} // namespace

TEST_CASE("a screenshot holds the drawn pixels top row first, opaque, and two in a second are two files") {
    GlFixture fx(false, 320, 240);
    GL_FIXTURE_OR_SKIP(fx);
    ShotFolder folder(fx);

    draw_known_picture(fx.width, fx.height);
    std::vector<uint8_t> fb = fx.read();
    std::string first, second;
    REQUIRE(screenshot_save(&first));
    REQUIRE(screenshot_save(&second));
    CHECK(first != second);
    CHECK(first.rfind("screenshots/", 0) == 0);
    CHECK(first.find('-') == std::string::npos); // the first keeps the plain time name
    CHECK(std::string(network_session.chat_log.lines[1].text) == "Saved screenshot as " + second);
    CHECK(std::string(network_session.chat_log.lines[2].text) == "Saved screenshot as " + first);
    check_same_picture(fx, fb, decode(first));
    check_same_picture(fx, fb, decode(second));

    // A folder removed while the game runs comes back.
    std::filesystem::remove_all("screenshots");
    std::string again;
    CHECK(screenshot_save(&again));
    check_same_picture(fx, fb, decode(again));
    // A file where the folder should be: the chat line says why, nothing claims success.
    std::filesystem::remove_all("screenshots");
    fclose(fopen("screenshots", "w"));
    std::string failed;
    CHECK_FALSE(screenshot_save(&failed));
    CHECK(std::string(network_session.chat_log.lines[1].text) == "Could not save screenshot as " + failed + ": Not a directory");
}

TEST_CASE("the screenshot key captures the frame being drawn, before the buffers are swapped") {
    GlFixture fx(false, 320, 240);
    GL_FIXTURE_OR_SKIP(fx);
    ShotFolder folder(fx);
    Screen* previous = hud_active;
    picture_screen = Screen{};
    picture_screen.render_2D = [](UiContext*, float, float) { draw_known_picture(settings.xres, settings.yres); };
    hud_change(&picture_screen);

    // Nothing asked: nothing taken.
    strcpy(network_session.chat_log.lines[1].text, "before");
    hud_render_frame();
    CHECK(std::string(network_session.chat_log.lines[1].text) == "before");

    keys(ACTION_SCREENSHOT, WINDOW_PRESS, false); // F5 while events are dispatched: only asks
    keys(ACTION_SCREENSHOT, WINDOW_REPEAT, false);
    keys(ACTION_SCREENSHOT, WINDOW_RELEASE, false);
    CHECK(std::string(network_session.chat_log.lines[1].text) == "before");
    hud_render_frame(); // composes the frame, then takes it
    std::vector<uint8_t> fb = fx.read();
    std::string line = network_session.chat_log.lines[1].text;
    REQUIRE(line.rfind("Saved screenshot as ", 0) == 0);
    check_same_picture(fx, fb, decode(line.substr(strlen("Saved screenshot as "))));
    // Held down, the key took one picture.
    strcpy(network_session.chat_log.lines[1].text, "after");
    hud_render_frame();
    CHECK(std::string(network_session.chat_log.lines[1].text) == "after");

    hud_active = previous;
}

TEST_CASE("the full-screen key twice comes back to an 800 x 600 window, leaving xres and yres") {
    GlFixture fx(false, 640, 480);
    GL_FIXTURE_OR_SKIP(fx);
    TempConfig cfg;
    GLFWwindow* previous_window = window_handle;
    window_handle = fx.window;
    settings.fullscreen = 0;
    settings.xres = 1024;
    settings.yres = 768;
    std::string file = cfg.file();
    int mw = 0, mh = 0;
    REQUIRE(window_monitor_size(&mw, &mh));
    keys(ACTION_FULLSCREEN, WINDOW_PRESS, false);
    CHECK(settings.fullscreen == 1);
    CHECK(glfwGetWindowMonitor(fx.window) != nullptr);
    keys(ACTION_FULLSCREEN, WINDOW_RELEASE, false);
    keys(ACTION_FULLSCREEN, WINDOW_PRESS, false);
    CHECK(settings.fullscreen == 0);
    CHECK(glfwGetWindowMonitor(fx.window) == nullptr);
    int w = 0, h = 0;
    for(int i = 0; i < 50 && (w != 800 || h != 600); i++) {
        glfwPollEvents();
        glfwGetWindowSize(fx.window, &w, &h);
    }
    CHECK(w == 800);
    CHECK(h == 600);
    CHECK(settings.xres == 1024);
    CHECK(cfg.file() == file);
    window_handle = previous_window;
}
