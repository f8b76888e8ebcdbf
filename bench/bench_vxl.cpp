// Map decoding and encoding against the zlib inflate every downloaded map goes through first.
// The map comes from GLINTMOOR_BENCH_MAP (a 512 x 512 x 64 VXL file) or else from the generator.
#include "mapgen.h"

#include "core/file.h"
#include "world/vxl.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct BenchMap {
    std::vector<uint8_t> vxl;
    std::vector<uint8_t> zlib;
    VoxelMap map;
    bool ok = false;
};

const BenchMap& bench_map() {
    static BenchMap m = [] {
        BenchMap out;
        const char* path = getenv("GLINTMOOR_BENCH_MAP");
        if(path && *path) {
            auto file = file_try_load(path);
            if(!file) {
                fprintf(stderr, "bench: cannot read GLINTMOOR_BENCH_MAP '%s'\n", path);
                return out;
            }
            out.vxl.assign(file->data(), file->data() + file->size());
            if(!vxl_create(out.map, 512, 512, 64, out.vxl.data(), out.vxl.size())) {
                fprintf(stderr, "bench: '%s' is not a complete map\n", path);
                return out;
            }
            fprintf(stderr, "bench: map %s\n", path);
        } else {
            if(!mapgen_generate(out.map, MAPGEN_DEFAULT_SEED))
                return out;
            out.vxl = vxl_encode(out.map);
            fprintf(stderr, "bench: generated map (seed %u)\n", MAPGEN_DEFAULT_SEED);
        }
        // Level 6, zlib's usual default, as a server would send it.
        libdeflate_compressor* c = libdeflate_alloc_compressor(6);
        out.zlib.resize(libdeflate_zlib_compress_bound(c, out.vxl.size()));
        out.zlib.resize(libdeflate_zlib_compress(c, out.vxl.data(), out.vxl.size(), out.zlib.data(), out.zlib.size()));
        libdeflate_free_compressor(c);
        fprintf(stderr, "bench: %zu bytes, %zu compressed\n", out.vxl.size(), out.zlib.size());
        out.ok = !out.zlib.empty();
        return out;
    }();
    return m;
}

void bench_decode(benchmark::State& state) {
    const BenchMap& m = bench_map();
    if(!m.ok) {
        state.SkipWithError("no map");
        return;
    }
    // Decoded over the previous map, as the client replaces its map, so that the figure is the
    // decoder's and not the page faults of fresh memory (inflate, too, writes into a kept buffer).
    VoxelMap map;
    for(auto _ : state) {
        bool ok = vxl_create(map, 512, 512, 64, m.vxl.data(), m.vxl.size());
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(map.geometry.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)m.vxl.size());
}

void bench_encode(benchmark::State& state) {
    const BenchMap& m = bench_map();
    if(!m.ok) {
        state.SkipWithError("no map");
        return;
    }
    size_t bytes = 0;
    for(auto _ : state) {
        std::vector<uint8_t> out = vxl_encode(m.map);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes);
}

// Bytes per second count the inflated output, like the two above count the VXL bytes.
void bench_inflate(benchmark::State& state) {
    const BenchMap& m = bench_map();
    if(!m.ok) {
        state.SkipWithError("no map");
        return;
    }
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::vector<uint8_t> out(m.vxl.size());
    for(auto _ : state) {
        size_t got = 0;
        libdeflate_result r = libdeflate_zlib_decompress(d, m.zlib.data(), m.zlib.size(), out.data(), out.size(), &got);
        if(r != LIBDEFLATE_SUCCESS || got != m.vxl.size()) {
            state.SkipWithError("inflate failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)m.vxl.size());
}

} // namespace

BENCHMARK(bench_decode)->Name("vxl_decode")->Unit(benchmark::kMillisecond);
BENCHMARK(bench_encode)->Name("vxl_encode")->Unit(benchmark::kMillisecond);
BENCHMARK(bench_inflate)->Name("map_inflate")->Unit(benchmark::kMillisecond);
