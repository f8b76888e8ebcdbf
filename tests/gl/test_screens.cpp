// The screen passes: the UI kit's commands drawn, clicked through the window layer's callbacks,
// and a screen switch asked for in the middle of a frame.
#include "gl_fixture.h"

#include "core/window.h"
#include "render/render.h"
#include "ui/hud.h"
#include "ui/hud_input.h"
#include "ui/ui_kit.h"

#include <lodepng.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

int clicks = 0;
int checked = 0;
UiRect button_rect, box_rect;

void probe_render(UiContext* ctx, float, float) {
    if(!ui_begin_window_ex(ctx, "Probe", {0, 0, settings.xres, settings.yres}, UI_OPT_NO_TITLE | UI_OPT_NO_RESIZE))
        return;
    int widths[1] = {120};
    ui_layout_row(ctx, 1, widths, 30);
    if(ui_button(ctx, "Press") & UI_RES_SUBMIT)
        clicks++;
    button_rect = ctx->last_rect;
    ui_checkbox(ctx, "Check", &checked);
    box_rect = ctx->last_rect;
    ui_end_window(ctx);
}

Texture* probe_images(int id, bool* resize) {
    *resize = false;
    return id == UI_ICON_CHECK ? &textures.ui_box_check : nullptr;
}

// GL row of a kit y coordinate (the kit counts down from the top).
int gl_y(int ui_y, int height) {
    return height - 1 - ui_y;
}

bool same_rgb(const uint8_t* p, int r, int g, int b) {
    return p[0] == r && p[1] == g && p[2] == b;
}

} // namespace

TEST_CASE("a kit rectangle lands where the kit put it, flipped to GL rows") {
    GlFixture fx(true, 800, 600);
    GL_FIXTURE_OR_SKIP(fx);
    UiContext ctx;
    ui_init(&ctx);
    ui_begin(&ctx);
    REQUIRE(ui_begin_window_ex(&ctx, "R", {0, 0, 800, 600}, UI_OPT_NO_FRAME | UI_OPT_NO_TITLE | UI_OPT_NO_RESIZE));
    ui_draw_rect(&ctx, {10, 20, 30, 40}, {200, 100, 50, 255});
    ui_end_window(&ctx);
    ui_end(&ctx);
    fx.clear();
    hud_draw_commands(&ctx, nullptr, 600);
    std::vector<uint8_t> fb = fx.read();
    CHECK(same_rgb(fx.at(fb, 25, 560), 200, 100, 50));
    CHECK(same_rgb(fx.at(fb, 10, 579), 200, 100, 50));  // top-left pixel of the rectangle
    CHECK(same_rgb(fx.at(fb, 39, 540), 200, 100, 50));  // bottom-right
    CHECK(same_rgb(fx.at(fb, 40, 560), 0, 0, 0));
    CHECK(same_rgb(fx.at(fb, 25, 580), 0, 0, 0));
    CHECK_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

TEST_CASE("a kit button and checkbox drawn, then clicked through the window callbacks") {
    GlFixture fx(true, 400, 300);
    GL_FIXTURE_OR_SKIP(fx);
    auto ctx = std::make_unique<UiContext>();
    Screen probe;
    probe.render_2D = probe_render;
    probe.ui_images = probe_images;
    probe.ctx = ctx.get();
    Screen* previous = hud_active;
    hud_change(&probe);
    clicks = 0;
    checked = 0;

    auto frame = [&] {
        hud_dispatch_input();
        hud_render_frame();
        return fx.read();
    };
    window_on_cursor(fx.window, 390, 290); // away from both widgets
    std::vector<uint8_t> fb = frame();
    fb = frame();
    // The button in its colour, the box in the base colour, no tick yet.
    CHECK(same_rgb(fx.at(fb, button_rect.x + 3, gl_y(button_rect.y + 3, 300)), 75, 75, 75));
    int bx = box_rect.x + box_rect.h / 2, by = box_rect.y + box_rect.h / 2;
    bool tick = false;
    for(int y = box_rect.y; y < box_rect.y + box_rect.h; y++)
        for(int x = box_rect.x; x < box_rect.x + box_rect.h; x++)
            tick |= fx.at(fb, x, gl_y(y, 300))[0] > 150;
    CHECK_FALSE(tick);
    CHECK(same_rgb(fx.at(fb, box_rect.x + 1, gl_y(box_rect.y + 1, 300)), 30, 30, 30));

    // The pointer is warped for real so that the button callback reads it back.
    glfwShowWindow(fx.window);
    glfwPollEvents();
    auto click_at = [&](int x, int y) {
        glfwSetCursorPos(fx.window, x, y);
        window_on_cursor(fx.window, x, y);
        frame();
        frame();
        window_on_mouse_button(fx.window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
        frame();
        window_on_mouse_button(fx.window, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
        return frame();
    };
    int px = button_rect.x + 10, py = button_rect.y + 10;
    glfwSetCursorPos(fx.window, px, py);
    double cx = 0, cy = 0;
    glfwGetCursorPos(fx.window, &cx, &cy);
    REQUIRE_MESSAGE((int)cx == px, "the X server moved the pointer");

    // Hovering shows the hover colour of the menus.
    window_on_cursor(fx.window, px, py);
    frame();
    fb = frame();
    CHECK(same_rgb(fx.at(fb, button_rect.x + 3, gl_y(button_rect.y + 3, 300)), 95, 95, 70));

    click_at(px, py);
    CHECK(clicks == 1);
    CHECK(checked == 0);
    fb = click_at(bx, by);
    CHECK(clicks == 1);
    CHECK(checked == 1);
    // Move away so the box shows its plain colour, then look for the tick.
    window_on_cursor(fx.window, 390, 290);
    frame();
    fb = frame();
    tick = false;
    for(int y = box_rect.y; y < box_rect.y + box_rect.h; y++)
        for(int x = box_rect.x; x < box_rect.x + box_rect.h; x++)
            tick |= fx.at(fb, x, gl_y(y, 300))[0] > 150;
    CHECK(tick);
    // A press outside both changes nothing.
    click_at(390, 290);
    CHECK(clicks == 1);
    CHECK(checked == 1);
    hud_active = previous;
}

namespace {

Screen screen_a, screen_b;
std::unique_ptr<UiContext> ctx_a, ctx_b;
int a_frames = 0, b_frames = 0, b_inits = 0;
bool a_switches = false;
size_t a_stack_after_switch = 0;

void a_render(UiContext* ctx, float, float) {
    a_frames++;
    if(!ui_begin_window_ex(ctx, "A", {0, 0, 200, 200}, UI_OPT_NO_TITLE))
        return;
    ui_label(ctx, "before");
    if(a_switches) {
        hud_change(&screen_b);
        a_stack_after_switch = ctx->container_stack.size();
    }
    // The context must still be this frame's: keep drawing into it.
    ui_button(ctx, "after");
    ui_end_window(ctx);
}

void b_render(UiContext* ctx, float, float) {
    b_frames++;
    if(ui_begin_window_ex(ctx, "B", {0, 0, 200, 200}, UI_OPT_NO_TITLE)) {
        ui_label(ctx, "screen b");
        ui_end_window(ctx);
    }
}

} // namespace

TEST_CASE("a switch asked for inside a screen's frame takes effect at the next frame") {
    GlFixture fx(true, 320, 240);
    GL_FIXTURE_OR_SKIP(fx);
    ctx_a = std::make_unique<UiContext>();
    ctx_b = std::make_unique<UiContext>();
    screen_a = Screen{};
    screen_a.render_2D = a_render;
    screen_a.ctx = ctx_a.get();
    screen_b = Screen{};
    screen_b.init = [] { b_inits++; };
    screen_b.render_2D = b_render;
    screen_b.ctx = ctx_b.get();
    Screen* previous = hud_active;
    a_frames = b_frames = b_inits = 0;
    a_switches = false;

    hud_change(&screen_a);
    hud_render_frame();
    a_switches = true;
    hud_render_frame();
    // The frame that asked finished on its own screen and context.
    CHECK(hud_active == &screen_a);
    CHECK(a_frames == 2);
    CHECK(b_inits == 0);
    CHECK(a_stack_after_switch == 1);
    bool after_drawn = false;
    for(const UiCommand& c : ctx_a->commands)
        after_drawn |= c.type == UI_COMMAND_TEXT && std::string(ui_command_text(ctx_a.get(), c)) == "after";
    CHECK(after_drawn);
    CHECK_FALSE(ctx_a->unbalanced_logged);

    a_switches = false;
    hud_render_frame();
    CHECK(hud_active == &screen_b);
    CHECK(b_inits == 1);
    CHECK(b_frames == 1);
    CHECK(a_frames == 2);
    hud_active = previous;
}

TEST_CASE("the start screen draws the menu background and the tab row") {
    GlFixture fx(true, 800, 600);
    GL_FIXTURE_OR_SKIP(fx);
    Screen* previous = hud_active;
    hud_init();
    REQUIRE(hud_active == &hud_serverlist);
    for(int i = 0; i < 3; i++)
        hud_render_frame();
    std::vector<uint8_t> p = fx.read();

    // Kept for people to look at: rows flipped to top-down.
    std::vector<uint8_t> image(p.size());
    for(int y = 0; y < fx.height; y++)
        memcpy(&image[(size_t)y * fx.width * 4], &p[(size_t)(fx.height - 1 - y) * fx.width * 4], (size_t)fx.width * 4);
    std::string dir = std::string(GM_BIN_DIR) + "/../test-artefacts";
    (void)!system(("mkdir -p '" + dir + "'").c_str());
    CHECK(lodepng_encode32_file((dir + "/start_screen_gl.png").c_str(), image.data(), fx.width, fx.height) == 0);

    // The tab row along the top holds the kit's grey buttons and the current tab's yellow label.
    int grey = 0, yellow = 0;
    for(int y = fx.height - 30; y < fx.height; y++)
        for(int x = 100; x < 700; x++) {
            const uint8_t* c = fx.at(p, x, y);
            grey += c[0] == 75 && c[1] == 75 && c[2] == 75;
            yellow += c[0] > 200 && c[1] > 200 && c[2] < 80;
        }
    CHECK(grey > 1000);
    CHECK(yellow > 20);
    // Below it the background is a grid of blocks in several tones, not one flat colour.
    int tones = 0;
    uint32_t seen[64];
    for(int y = 0; y < 500 && tones < 64; y += 7)
        for(int x = 0; x < 800 && tones < 64; x += 13) {
            const uint8_t* c = fx.at(p, x, y);
            uint32_t v = (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
            bool known = false;
            for(int i = 0; i < tones; i++)
                known |= seen[i] == v;
            if(!known)
                seen[tones++] = v;
        }
    CHECK(tones >= 8);
    hud_active = previous;
}
