// The server browser's list: a reply of 100 or 1,000 servers parsed, sorted by a header and
// filtered as the address box does; and, with a display, the browser's whole frame with that
// list on screen (UI layout, command list and drawing).
#include "online/ping.h"
#include "online/serverlist.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Returns a JSON array of n made-up servers, the same for the same n; n = 0 gives an empty array,
// which the frame benchmark uses.
std::string server_list_json(int n) {
    static const char* const MAPS[] = {"hallway", "island", "canyon", "fortress", "river", "bridges"};
    static const char* const MODES[] = {"ctf", "tc", "babel"};
    static const char* const COUNTRIES[] = {"GB", "US", "DE", "FR", "XX", "LAN", "NL", "PL"};
    std::string s = "[";
    for(int i = 0; i < n; i++) {
        char row[320];
        // For n = 100 or 1000, multiplying by 7919 modulo n gives each server number once in
        // scattered order: with 1000 servers, row 1 is number 0919. The map word in the name
        // changes every row but the map field only every six, so "hall" is in the name of rows 0,
        // 6, 12 and in the map of rows 0 to 5.
        snprintf(row, sizeof(row),
                 "%s{\"name\":\"Server %04d of the bench %s\",\"identifier\":\"qbl://%u:%d\",\"map\":\"%s\","
                 "\"game_mode\":\"%s\",\"players_current\":%d,\"players_max\":32,\"country\":\"%s\"}",
                 i ? "," : "", (i * 7919) % n, MAPS[i % 6], 16777343u + (unsigned)i * 256u, 32887 + i % 5,
                 MAPS[(i / 6) % 6], MODES[i % 3], (i * 13) % 33, COUNTRIES[i % 8]);
        s += row;
    }
    return s + "]";
}

void BM_serverlist_parse_sort_filter(benchmark::State& state) {
    std::string body = server_list_json((int)state.range(0));
    size_t shown = 0;
    for(auto _ : state) {
        (void)serverlist_parse(body.data(), body.size());
        ping_clear(); // no ping thread here: the queued pings are dropped
        // Taken after the parse and held to the end of the pass, so the sort and the filter both
        // run under one hold of the lock.
        std::lock_guard guard(serverlist.lock);
        auto& v = serverlist.entries;
        // Only six map names occur, so about 167 of 1,000 servers tie on each; the stable sort
        // keeps tied servers in their previous order.
        std::stable_sort(v.begin(), v.end(),
                         [](const ServerEntry& a, const ServerEntry& b) { return strcmp(a.map, b.map) < 0; });
        shown = (size_t)std::count_if(v.begin(), v.end(), [](const ServerEntry& e) { return server_matches(e, "hall"); });
        benchmark::DoNotOptimize(shown);
    }
    state.counters["shown"] = (double)shown;
    state.SetItemsProcessed(state.iterations() * state.range(0));
    serverlist_reset();
}
BENCHMARK(BM_serverlist_parse_sort_filter)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The list is filled once before the loop; each iteration then delivers one ping result to a list
// of 1,000, going round all servers in turn. Formatting the identifier is part of the measured
// time.
void BM_serverlist_ping_result(benchmark::State& state) {
    std::string body = server_list_json(1000);
    (void)serverlist_parse(body.data(), body.size());
    ping_clear();
    char id[32];
    int i = 0;
    for(auto _ : state) {
        // Must repeat the identifier formula of server_list_json, or the result would name no
        // listed server. The port may use i without the modulo because 1000 is a multiple of 5: i
        // = 1000 gives server 0 and its port again.
        snprintf(id, sizeof(id), "qbl://%u:%d", 16777343u + (unsigned)(i % 1000) * 256u, 32887 + i % 5);
        // The value cycles through 0.050 to 0.139. As 90 does not divide 1000, a server gets a new
        // value on the next round: server 0 has 0.050 first, then 0.060.
        serverlist_ping_result(nullptr, 0.05f + (float)(i % 90) / 1000.0f, id);
        i++;
    }
    serverlist_reset();
}
BENCHMARK(BM_serverlist_ping_result)->Unit(benchmark::kMicrosecond);

} // namespace

#ifdef GM_BENCH_CLIENT
#include "core/config.h"
#include "render/font.h"
#include "render/render.h"
#include "ui/hud.h"
#include "ui/hud_serverlist.h"
#include "ui/ui_kit.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <unistd.h>

namespace {

// Set up once on the first call; a failure is remembered as null too, so later calls do not try
// again.
GLFWwindow* browser_window() {
    static GLFWwindow* window = [] () -> GLFWwindow* {
        // The fonts are read from the runtime folder.
        const char* run = getenv("GLINTMOOR_RUN_DIR");
        if(!getenv("DISPLAY") || !run || chdir(run) != 0 || !glfwInit())
            return nullptr;
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
        GLFWwindow* w = glfwCreateWindow(800, 600, "glintmoor-bench", nullptr, nullptr);
        if(!w)
            return nullptr;
        // The context must be current before GLEW and the GL calls below can work.
        glfwMakeContextCurrent(w);
        glewExperimental = GL_TRUE;
        (void)glewInit();
        // No waiting for the display's refresh, which would otherwise hide the cost of a frame.
        glfwSwapInterval(0);
        settings.xres = 800, settings.yres = 600;
        glViewport(0, 0, 800, 600);
        render_init_state();
        font_init();
        return w;
    }();
    return window;
}

void BM_serverlist_frame(benchmark::State& state) {
    if(!browser_window()) {
        state.SkipWithError("needs DISPLAY and GLINTMOOR_RUN_DIR (the runtime folder, for the fonts)");
        return;
    }
    // Static because hud_serverlist keeps a pointer to it after this function returns.
    static UiContext ctx;
    hud_serverlist.ctx = &ctx;
    hud_active = &hud_serverlist;
    ui_init(&ctx);
    ctx.text_width = hud_text_width;
    ctx.text_height = hud_text_height;
    std::string body = server_list_json((int)state.range(0));
    (void)serverlist_parse(body.data(), body.size());
    ping_clear();
    bool draw = state.range(1) != 0;
    for(auto _ : state) {
        if(draw) {
            // The whole 2D pass, rasterised (by llvmpipe under Xvfb).
            hud_render_2d();
            // Waits until the drawing is done; without it the time could cover just the queuing of
            // GL commands.
            glFinish();
        } else {
            // The browser's own work: layout, filter, rows and the command list.
            hud_style_scale(&ctx.style, 1.0f);
            ui_begin(&ctx);
            hud_serverlist_render(&ctx, 1.0f, 1.0f);
            ui_end(&ctx);
        }
    }
    state.counters["commands"] = (double)ctx.commands.size();
    serverlist_reset();
}
// The runs with 0 servers give the cost of the empty browser, to be subtracted from the others to
// get the share of the rows.
BENCHMARK(BM_serverlist_frame)
    ->ArgNames({"servers", "draw"})
    ->ArgsProduct({{0, 100, 1000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
#endif
