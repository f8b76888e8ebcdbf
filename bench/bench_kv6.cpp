// KV6 models: reading a file image, and building the cube meshes with and without the greedy
// face merge (quads per model as a counter) and the point meshes, on the generated art.
#include "models.h"

#include "render/kv6.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

struct BenchModel {
    std::string name;
    Kv6Model model;
    std::vector<uint8_t> bytes;
};

const std::vector<BenchModel>& bench_models() {
    // Built once, on the first call, and kept. Each benchmark calls this before its timing loop,
    // so generating and encoding the models stays out of the figures.
    static std::vector<BenchModel> all = [] {
        std::vector<BenchModel> out;
        for(GeneratedModel& g : modelgen_all()) {
            // The DenseRange(0, 3) registrations below index the finished list, so it must hold
            // four models. Their order is that of modelgen_all, not of the names here, and the
            // label tells which model a row measured.
            if(g.name != "cp.kv6" && g.name != "playerdead.kv6" && g.name != "semi.kv6" && g.name != "playertorso.kv6")
                continue;
            // The file image has to be written before the next line moves the model away.
            std::vector<uint8_t> bytes = kv6_write(g.model);
            out.push_back({g.name, std::move(g.model), std::move(bytes)});
        }
        return out;
    }();
    return all;
}

void BM_Kv6Parse(benchmark::State& state) {
    const BenchModel& m = bench_models()[(size_t)state.range(0)];
    state.SetLabel(m.name);
    for(auto _ : state) {
        // A fresh model each pass, so its construction and destruction are timed along with the
        // parse.
        Kv6Model out;
        bool ok = kv6_parse(&out, m.bytes.data(), m.bytes.size(), 0.1f);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)m.bytes.size());
}

void build_cubes(benchmark::State& state, bool greedy) {
    const BenchModel& m = bench_models()[(size_t)state.range(0)];
    state.SetLabel(m.name);
    Kv6Vertices ordinary, team;
    for(auto _ : state) {
        kv6_build_cubes(m.model, greedy, &ordinary, &team);
        benchmark::DoNotOptimize(ordinary.positions.data());
    }
    // Read after the loop, so the figure is that of the last build. Both outputs are added because
    // the quads are split between them.
    state.counters["quads"] = ordinary.quad_count() + team.quad_count();
    state.counters["voxels"] = m.model.voxel_count;
}

void BM_Kv6CubesPlain(benchmark::State& state) {
    build_cubes(state, false);
}
void BM_Kv6CubesGreedy(benchmark::State& state) {
    build_cubes(state, true);
}

void BM_Kv6Points(benchmark::State& state) {
    const BenchModel& m = bench_models()[(size_t)state.range(0)];
    state.SetLabel(m.name);
    Kv6Points ordinary, team;
    for(auto _ : state) {
        kv6_build_points(m.model, &ordinary, &team);
        benchmark::DoNotOptimize(ordinary.positions.data());
    }
}

} // namespace

BENCHMARK(BM_Kv6Parse)->DenseRange(0, 3);
BENCHMARK(BM_Kv6CubesPlain)->DenseRange(0, 3);
BENCHMARK(BM_Kv6CubesGreedy)->DenseRange(0, 3);
BENCHMARK(BM_Kv6Points)->DenseRange(0, 3);
