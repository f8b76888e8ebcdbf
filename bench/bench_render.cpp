// Frame time and quads per frame of the world pass from three fixed camera positions, for plain
// and greedy chunk meshes and for vertex buffers and display lists. Opens its own hidden window,
// so it needs a display (Xvfb is enough); without one it reports itself skipped.
// The map comes from GLINTMOOR_BENCH_MAP (a 512 x 512 x 64 VXL file) or else from the generator.
#ifdef GM_BENCH_CLIENT
#include "mapgen.h"

#include "core/config.h"
#include "core/file.h"
#include "game/camera.h"
#include "net/game_state.h"
#include "render/camera_view.h"
#include "render/gpu_mesh.h"
#include "render/render.h"
#include "render/texture.h"
#include "world/chunk.h"
#include "world/world.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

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
    int greedy = -1, lists = -1; // what the uploaded meshes were made with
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
        texture_create(&texture_gradient, TEXTURE_FOG_SIZE, TEXTURE_FOG_SIZE, texture_fog_pixels());
        texture_create(&texture_minimap, TEXTURE_MINIMAP_SIZE, TEXTURE_MINIMAP_SIZE, {});
        gamestate.gamemode = 255;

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
void prepare(RenderBench& b, int greedy, int lists) {
    if(b.greedy == greedy && b.lists == lists)
        return;
    settings.greedy_meshing = greedy;
    settings.force_displaylist = lists;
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
}

void BM_render_frame(benchmark::State& state) {
    RenderBench& b = bench();
    if(!b.ok) {
        state.SkipWithError(getenv("DISPLAY") ? "no window or map" : "no DISPLAY");
        return;
    }
    int greedy = (int)state.range(1), lists = (int)state.range(2);
    if(!lists && !render_gl2) {
        state.SkipWithError("no vertex buffers on this driver");
        return;
    }
    prepare(b, greedy, lists);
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

} // namespace

BENCHMARK(BM_render_frame)
    ->Name("render_frame")
    ->ArgNames({"view", "greedy", "lists"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif
