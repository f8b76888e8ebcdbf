// What a map export and a screenshot cost the frame. The export holds the map's read lock only for
// the copy (against the encoding it used to hold it for); the screenshot encodes on the main thread.
// Maps: those of bench_maps.h (the benchmark argument: 0 real, 1 generated, 2 flat, 3 dense).
#include "bench_maps.h"

#include "world/vxl.h"

#ifdef GM_BENCH_CLIENT
#include "ui/keys.h"
#endif

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const VoxelMap* capture_map(int which) {
    const BenchMapData& data = bench_map_data(which);
    return data.ok ? &data.map : nullptr;
}

void bench_export_copy(benchmark::State& state) {
    const VoxelMap* map = capture_map((int)state.range(0));
    if(!map) {
        state.SkipWithError("map not available");
        return;
    }
    state.SetLabel(BENCH_MAP_NAMES[state.range(0)]);
    for(auto _ : state) {
        VoxelMap copy = *map;
        benchmark::DoNotOptimize(copy.geometry.data());
    }
}
BENCHMARK(bench_export_copy)->DenseRange(0, BENCH_MAP_COUNT - 1)->Unit(benchmark::kMillisecond);

void bench_export_encode(benchmark::State& state) {
    const VoxelMap* map = capture_map((int)state.range(0));
    if(!map) {
        state.SkipWithError("map not available");
        return;
    }
    state.SetLabel(BENCH_MAP_NAMES[state.range(0)]);
    for(auto _ : state) {
        std::vector<uint8_t> bytes = vxl_encode(*map);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(bench_export_encode)->DenseRange(0, BENCH_MAP_COUNT - 1)->Unit(benchmark::kMillisecond);

#ifdef GM_BENCH_CLIENT
// A frame like the menus: blocks of a few tones with text-like noise, bottom-up RGBA.
std::vector<unsigned char> picture(int w, int h) {
    std::vector<unsigned char> p((size_t)w * h * 4);
    uint32_t seed = 1;
    for(int y = 0; y < h; y++)
        for(int x = 0; x < w; x++) {
            unsigned char* c = &p[((size_t)y * w + x) * 4];
            int tone = ((x / 32) * 7 + (y / 32) * 3) % 5;
            seed = seed * 1103515245u + 12345u;
            bool ink = (x / 8 + y / 16) % 3 == 0 && (seed >> 28) < 6;
            c[0] = (unsigned char)(ink ? 230 : 20 + tone * 9);
            c[1] = (unsigned char)(ink ? 230 : 30 + tone * 7);
            c[2] = (unsigned char)(ink ? 230 : 40 + tone * 11);
            c[3] = 0;
        }
    return p;
}

void bench_screenshot_write(benchmark::State& state) {
    int w = (int)state.range(0), h = (int)state.range(1);
    std::vector<unsigned char> p = picture(w, h);
    char path[] = "/tmp/gm-bench-shot-XXXXXX";
    int fd = mkstemp(path);
    if(fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    for(auto _ : state) {
        std::string error;
        if(!screenshot_write(path, p.data(), w, h, &error))
            state.SkipWithError(error.c_str());
    }
    unlink(path);
}
BENCHMARK(bench_screenshot_write)->Args({800, 600})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
#endif

} // namespace
