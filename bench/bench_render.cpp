// Frame time and quads per frame of the world pass from three fixed camera positions, for plain
// and greedy chunk meshes, for vertex buffers and display lists and for packed quads (OpenGL 3.3);
// chunk_upload and chunk_frame time the chunk upload and the world pass on the four maps of
// bench_maps.h, expanded and packed. Opens its own hidden window,
// so it needs a display (Xvfb is enough); without one it reports itself skipped.
// The map comes from GLINTMOOR_BENCH_MAP (a 512 x 512 x 64 VXL file) or else from the generator.
// hud_frame adds the in-game HUD (its 3D and 2D passes) over the first-person view with 32
// players on the scoreboard, full chat and kill feed, the minimap and the frame-rate line; it
// needs the art of the runtime folder (GLINTMOOR_RUN_DIR, else ../run beside the binary).
#ifdef GM_BENCH_CLIENT
#include "bench_maps.h"
#include "mapgen.h"

#include "core/clock.h"
#include "core/config.h"
#include "core/file.h"
#include "core/input.h"
#include "game/camera.h"
#include "game/game_map.h"
#include "game/player.h"
#include "net/game_state.h"
#include "net/network.h"
#include "net/session.h"
#include "render/camera_view.h"
#include "render/font.h"
#include "render/gpu_mesh.h"
#include "render/model.h"
#include "render/render.h"
#include "render/texture.h"
#include "ui/hud.h"
#include "ui/hud_ingame.h"
#include "world/chunk.h"
#include "world/world.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

struct View {
    float x, y, z, azimuth, polar;
};
// The map centre looking along the river, a base at the west looking inland, and the corner
// where the map wraps in both directions.
constexpr View VIEWS[3] = {
    {256, 45, 256, 0.3f, 1.75f},
    {100, 50, 400, 2.3f, 1.65f},
    {5, 40, 5, 3.9f, 1.7f},
};

struct RenderBench {
    GLFWwindow* window = nullptr;
    bool ok = false;
    int greedy = -1, lists = -1, packed = -1; // what the uploaded meshes were made with
};

RenderBench& bench() {
    static RenderBench b = [] {
        RenderBench out;
        if(!getenv("DISPLAY") || !glfwInit())
            return out;
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
        out.window = glfwCreateWindow(800, 600, "glintmoor-bench", nullptr, nullptr);
        if(!out.window)
            return out;
        glfwMakeContextCurrent(out.window);
        glewExperimental = GL_TRUE;
        (void)glewInit();
        glfwSwapInterval(0);
        const char* version = (const char*)glGetString(GL_VERSION);
        render_gl2 = version && atoi(version) > 1;
        settings.xres = 800, settings.yres = 600;
        glViewport(0, 0, 800, 600);
        render_init_state();
        texture_create(&textures.gradient, TEXTURE_FOG_SIZE, TEXTURE_FOG_SIZE, texture_fog_pixels());
        texture_create(&textures.minimap, TEXTURE_MINIMAP_SIZE, TEXTURE_MINIMAP_SIZE, {});
        network_session.gamestate.gamemode = 255;

        VoxelMap map;
        const char* path = getenv("GLINTMOOR_BENCH_MAP");
        if(path && *path) {
            auto file = file_try_load(path);
            if(!file || !vxl_create(map, 512, 512, 64, file->data(), file->size())) {
                fprintf(stderr, "bench: cannot load GLINTMOOR_BENCH_MAP '%s'\n", path);
                return out;
            }
            fprintf(stderr, "bench: rendering map %s\n", path);
        } else {
            if(!mapgen_generate(map, MAPGEN_DEFAULT_SEED))
                return out;
            fprintf(stderr, "bench: rendering the generated map (seed %u)\n", MAPGEN_DEFAULT_SEED);
        }
        std::unique_lock lock(world_map_lock);
        world_map = std::move(map);
        world_map_replaced();
        out.ok = true;
        return out;
    }();
    return b;
}

// Meshes all chunks on this thread with the chosen mesher and uploads them in the chosen mode.
void prepare(RenderBench& b, int greedy, int lists, int packed = 1) {
    if(b.greedy == greedy && b.lists == lists && b.packed == packed)
        return;
    settings.greedy_meshing = greedy;
    settings.force_displaylist = lists;
    gpumesh_packed_allowed = packed;
    render_chunks_release();
    chunk_rebuild_all();
    ChunkJob job;
    while(chunk_try_pop_job(job))
        chunk_post_result(chunk_mesh_job(job));
    std::vector<ChunkResult> results;
    (void)chunk_take_results(results);
    render_apply_chunk_results(results);
    glFinish();
    b.greedy = greedy;
    b.lists = lists;
    b.packed = packed;
}

// Bytes the chunk meshes take in GPU buffers (their allocations).
double chunk_gpu_bytes() {
    double bytes = 0;
    for(int y = 0; y < CHUNK_GRID; y++)
        for(int x = 0; x < CHUNK_GRID; x++) {
            const GpuMesh* m = render_chunk_mesh(x, y);
            if(m->packed)
                bytes += (double)m->capacity / 4 * sizeof(MeshQuad);
            else if(m->in_vbo)
                bytes += (double)m->capacity * (gpumesh_vertex_bytes(GPUMESH_SHORT_QUADS) + 4);
        }
    return bytes;
}

// Meshes every chunk of the map in the world on this thread, for the chunk benchmarks below.
std::vector<ChunkResult> mesh_all(int greedy) {
    settings.greedy_meshing = greedy;
    chunk_rebuild_all();
    ChunkJob job;
    std::vector<ChunkResult> made;
    while(chunk_try_pop_job(job))
        made.push_back(chunk_mesh_job(job));
    return made;
}

// The chunk benchmarks run on the four maps of bench_maps.h, copied into the world map (they
// come after render_frame and hud_frame, which draw the map loaded above).
bool use_map(benchmark::State& state, int kind, int packed) {
    RenderBench& b = bench();
    if(!b.ok) {
        state.SkipWithError(getenv("DISPLAY") ? "no window or map" : "no DISPLAY");
        return false;
    }
    gpumesh_packed_allowed = true;
    if(!render_gl2 || (packed && !gpumesh_packed_in_use())) {
        state.SkipWithError("no vertex buffers or no OpenGL 3.3 on this driver");
        return false;
    }
    if(!bench_map_use(kind)) {
        state.SkipWithError("map not available");
        return false;
    }
    b.greedy = b.lists = b.packed = -1;
    settings.force_displaylist = 0;
    gpumesh_packed_allowed = packed;
    return true;
}

// Uploading the results of a whole rebuild (1024 chunks): expanded into 16-bit vertices and
// colours or handed over packed, then finished on the GPU. The meshes are made once; each
// iteration uploads copies of the same results into freshly released meshes. `gpu_bytes` is
// what the chunk meshes' buffers hold.
void BM_chunk_upload(benchmark::State& state) {
    const int kind = (int)state.range(0), greedy = (int)state.range(1), packed = (int)state.range(2);
    if(!use_map(state, kind, packed))
        return;
    std::vector<ChunkResult> made = mesh_all(greedy), results;
    size_t quads = 0;
    for(const ChunkResult& r : made)
        quads += r.quads.size();
    for(auto _ : state) {
        state.PauseTiming();
        render_chunks_release();
        results = made;
        state.ResumeTiming();
        render_apply_chunk_results(results);
        glFinish();
    }
    state.counters["quads"] = (double)quads;
    state.counters["gpu_bytes"] = chunk_gpu_bytes();
    state.counters["per_chunk"] = benchmark::Counter((double)state.iterations() * (double)made.size(),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One world pass from each of the three cameras per iteration (the time is their sum), with the
// chunks uploaded expanded or packed.
void BM_chunk_frame(benchmark::State& state) {
    const int kind = (int)state.range(0), greedy = (int)state.range(1), packed = (int)state.range(2);
    if(!use_map(state, kind, packed))
        return;
    render_chunks_release();
    std::vector<ChunkResult> results = mesh_all(greedy);
    render_apply_chunk_results(results);
    glFinish();
    settings.render_distance = 128;
    long quads = 0;
    for(auto _ : state) {
        quads = 0;
        for(const View& v : VIEWS) {
            camera = Camera{};
            camera.camera_mode = CAMERA_FREE;
            camera.x = v.x, camera.y = v.y, camera.z = v.z;
            camera.azimuth = v.azimuth, camera.polar = v.polar;
            glClearColor(0.5f, 0.9098039f, 1, 1);
            render_world(false);
            glFinish();
            quads += render_quads_drawn;
        }
    }
    state.counters["quads"] = (double)quads;
}

void BM_render_frame(benchmark::State& state) {
    RenderBench& b = bench();
    if(!b.ok) {
        state.SkipWithError(getenv("DISPLAY") ? "no window or map" : "no DISPLAY");
        return;
    }
    int greedy = (int)state.range(1), lists = (int)state.range(2), packed = (int)state.range(3);
    if(!lists && !render_gl2) {
        state.SkipWithError("no vertex buffers on this driver");
        return;
    }
    gpumesh_packed_allowed = true;
    if(packed && (lists || !gpumesh_packed_in_use())) {
        state.SkipWithError(lists ? "packed quads need vertex buffers" : "no OpenGL 3.3 on this driver");
        return;
    }
    prepare(b, greedy, lists, packed);
    const View& v = VIEWS[state.range(0)];
    camera = Camera{};
    camera.camera_mode = CAMERA_FREE;
    camera.x = v.x, camera.y = v.y, camera.z = v.z;
    camera.azimuth = v.azimuth, camera.polar = v.polar;
    settings.render_distance = 128;
    for(auto _ : state) {
        glClearColor(0.5f, 0.9098039f, 1, 1);
        render_world(false);
        glFinish();
    }
    state.counters["quads"] = (double)render_quads_drawn;
    state.counters["chunks"] = (double)render_chunks_drawn;
}

double bench_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Loads the fonts, textures and models of the runtime folder once; false when it is not found.
bool hud_art(RenderBench& b) {
    static int loaded = -1;
    if(loaded >= 0)
        return loaded == 1;
    loaded = 0;
    std::string dir;
    if(const char* d = getenv("GLINTMOOR_RUN_DIR"); d && *d) {
        dir = d;
    } else {
        char self[PATH_MAX] = {};
        ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
        if(n <= 0)
            return false;
        dir = std::string(self, (size_t)n);
        dir = dir.substr(0, dir.rfind('/')) + "/../run";
    }
    if(access((dir + "/png/splash.png").c_str(), R_OK) != 0 || chdir(dir.c_str()) != 0)
        return false;
    font_init();
    texture_init();
    model_init();
    b.greedy = b.lists = b.packed = -1; // the minimap texture is new: upload the chunks again
    loaded = 1;
    return true;
}

// A full 16 against 16 game seen through the local player's eyes, scoreboard held.
void hud_scene(const View& v) {
    clock_set_source(bench_seconds);
    players_reset();
    for(Player& p : game_map.players)
        p = Player{};
    snprintf(network_session.gamestate.team_1_name, sizeof(network_session.gamestate.team_1_name), "Blue");
    snprintf(network_session.gamestate.team_2_name, sizeof(network_session.gamestate.team_2_name), "Green");
    const uint8_t blue[3] = {40, 90, 255}, green[3] = {40, 200, 40};
    memcpy(network_session.gamestate.team_1_color, blue, 3);
    memcpy(network_session.gamestate.team_2_color, green, 3);
    network_session.gamestate.gamemode = GAMEMODE_CTF;
    network_session.gamestate.ctf.capture_limit = 10;
    network_session.gamestate.ctf.team_1_intel.position = {200, 250, 40};
    network_session.gamestate.ctf.team_2_intel.position = {300, 260, 40};
    network_session.gamestate.ctf.team_1_base = {180, 256, 40};
    network_session.gamestate.ctf.team_2_base = {330, 256, 40};
    for(int i = 0; i < 32; i++) {
        Player& p = game_map.players[i];
        p.connected = 1;
        p.alive = i % 7 != 3;
        p.team = (uint8_t)(i % 2);
        p.tool = TOOL_GUN;
        p.score = (i * 37) % 23;
        p.pos = p.eye = {v.x - 40 + (float)((i * 13) % 80), v.y, v.z - 40 + (float)((i * 29) % 80)};
        p.orientation = p.orientation_shown = {1, 0, 0};
        snprintf(p.name, sizeof(p.name), "Player%02d", i);
    }
    local_player = LocalPlayer{};
    local_player.id = 0;
    local_player.ammo = 8;
    local_player.ammo_reserve = 40;
    game_map.players[0].alive = 1;
    game_map.players[0].pos = game_map.players[0].eye = {v.x, v.y, v.z};
    for(int i = 0; i < 9; i++) {
        chat_add(network_session.chat_log, GAME_COLOR_WHITE, "Player05: cover the bridge, they are coming over the hill");
        chat_add(network_session.kill_feed, GAME_COLOR_RED, "Player07 killed Player12 (Headshot)");
    }
    memset(action_state, 0, sizeof(action_state));
    action_state[ACTION_SCORE] = 1;
    settings.show_fps = 1;
    settings.chat_shadow = 1;
    selection_menu = SELECTION_NONE;
    camera = Camera{};
    camera.camera_mode = CAMERA_FIRST_PERSON;
    camera.azimuth = v.azimuth, camera.polar = v.polar;
    camera_first_person_step(camera, 0);
    hud_active = &hud_ingame;
}

// The HUD's cost per frame at 800 x 600: frames with and without its 3D and 2D passes alternate,
// each finished on the GPU once as a real frame is, and the difference of their mean times is
// the HUD's share. (Timing the passes alone behind a glFinish of their own would add the
// rasteriser's wake-up latency, a few ms on a loaded llvmpipe, to a pass that costs less.)
void BM_hud_frame(benchmark::State& state) {
    RenderBench& b = bench();
    if(!b.ok || !hud_art(b)) {
        state.SkipWithError(!b.ok ? "no window or map" : "no runtime folder with the art");
        return;
    }
    prepare(b, 1, 0);
    const View& v = VIEWS[state.range(0)];
    hud_scene(v);
    settings.render_distance = 128;
    double with = 0, without = 0;
    long frames_with = 0, frames_without = 0;
    bool draw_hud = false;
    for(auto _ : state) {
        double t0 = bench_seconds();
        render_frame_begin();
        render_world(true);
        if(draw_hud) {
            hud_render_3d();
            render_begin_2d();
            hud_render_2d();
            render_end_2d();
        }
        glFinish();
        double t = bench_seconds() - t0;
        if(draw_hud)
            with += t, frames_with++;
        else
            without += t, frames_without++;
        draw_hud = !draw_hud;
    }
    if(frames_with > 0 && frames_without > 0) {
        double w = with / (double)frames_with, wo = without / (double)frames_without;
        state.counters["frame_ms"] = w * 1000;
        state.counters["world_ms"] = wo * 1000;
        state.counters["hud_ms"] = (w - wo) * 1000;
        state.counters["hud_share"] = (w - wo) / w;
    }
    memset(action_state, 0, sizeof(action_state));
}

} // namespace

BENCHMARK(BM_hud_frame)->Name("hud_frame")->ArgNames({"view"})->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_render_frame)
    ->Name("render_frame")
    ->ArgNames({"view", "greedy", "lists", "packed"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_chunk_upload)
    ->Name("chunk_upload")
    ->ArgNames({"map", "greedy", "packed"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, BENCH_MAP_COUNT - 1, 1), {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_chunk_frame)
    ->Name("chunk_frame")
    ->ArgNames({"map", "greedy", "packed"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, BENCH_MAP_COUNT - 1, 1), {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif
