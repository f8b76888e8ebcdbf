// Map decoding and encoding against the zlib inflate every downloaded map goes through first.
// Each runs on the maps of bench_maps.h; the figure that matters is decode / inflate per map.
#include "bench_maps.h"

#include "core/file.h"
#include "world/vxl.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct BenchMap {
    const BenchMapData* data = nullptr;
    std::vector<uint8_t> zlib;
    bool ok = false;
};

const BenchMap& bench_map(int kind) {
    return bench_map_derived<BenchMap>(kind, [](const BenchMapData& data, BenchMap& out) {
        out.data = &data;
        const std::vector<uint8_t>& vxl = out.data->vxl;
        // Level 6, zlib's usual default, as a server would send it.
        libdeflate_compressor* c = libdeflate_alloc_compressor(6);
        out.zlib.resize(libdeflate_zlib_compress_bound(c, vxl.size()));
        out.zlib.resize(libdeflate_zlib_compress(c, vxl.data(), vxl.size(), out.zlib.data(), out.zlib.size()));
        libdeflate_free_compressor(c);
        fprintf(stderr, "bench: %s map, %zu bytes, %zu compressed\n", out.data->name, vxl.size(), out.zlib.size());
        out.ok = !out.zlib.empty();
    });
}

void bench_decode(benchmark::State& state, int kind) {
    const BenchMap& m = bench_map(kind);
    if(!m.ok) {
        state.SkipWithError("map not available");
        return;
    }
    // Decoded over the previous map, as the client replaces its map, so that the figure is the
    // decoder's and not the page faults of fresh memory (inflate, too, writes into a kept buffer).
    VoxelMap map;
    for(auto _ : state) {
        bool ok = vxl_create(map, 512, 512, 64, m.data->vxl.data(), m.data->vxl.size());
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(map.geometry.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)m.data->vxl.size());
}

void bench_encode(benchmark::State& state, int kind) {
    const BenchMap& m = bench_map(kind);
    if(!m.ok) {
        state.SkipWithError("map not available");
        return;
    }
    size_t bytes = 0;
    for(auto _ : state) {
        std::vector<uint8_t> out = vxl_encode(m.data->map);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes);
}

// Bytes per second count the inflated output, like the two above count the VXL bytes.
void bench_inflate(benchmark::State& state, int kind) {
    const BenchMap& m = bench_map(kind);
    if(!m.ok) {
        state.SkipWithError("map not available");
        return;
    }
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::vector<uint8_t> out(m.data->vxl.size());
    for(auto _ : state) {
        size_t got = 0;
        libdeflate_result r = libdeflate_zlib_decompress(d, m.zlib.data(), m.zlib.size(), out.data(), out.size(), &got);
        if(r != LIBDEFLATE_SUCCESS || got != m.data->vxl.size()) {
            state.SkipWithError("inflate failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)m.data->vxl.size());
}

} // namespace

static void register_all() {
    for(int kind = 0; kind < BENCH_MAP_COUNT; kind++) {
        std::string map = BENCH_MAP_NAMES[kind];
        benchmark::RegisterBenchmark(("vxl_decode/" + map).c_str(), bench_decode, kind)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("vxl_encode/" + map).c_str(), bench_encode, kind)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("map_inflate/" + map).c_str(), bench_inflate, kind)
            ->Unit(benchmark::kMillisecond);
    }
}
[[maybe_unused]] const int registered = (register_all(), 0);
