// Reading and saving a config.ini of 100,000 or 200,000 lines (comments and entries the client does
// not know, with its own keys among them): the time grows with the lines, not with their square.
#include "core/config.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string write_config(int lines) {
    char dir[] = "/tmp/gm-bench-config-XXXXXX";
    if(!mkdtemp(dir))
        return "";
    std::string path = std::string(dir) + "/config.ini";
    FILE* f = fopen(path.c_str(), "wb");
    if(!f)
        return "";
    fputs("[client]\nvol = 4\n", f);
    for(int i = 0; i < lines; i++)
        fprintf(f, i % 10 == 0 ? "; note %d\n" : "unknown_key_%d = some value %d\n", i, i);
    fputs("[controls]\njump = 70\n", f);
    fclose(f);
    return path;
}

void remove_config(const std::string& path) {
    unlink(path.c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
}

void BM_config_reload(benchmark::State& state) {
    std::string path = write_config((int)state.range(0));
    for(auto _ : state) {
        settings_defaults();
        config_reload(path.c_str());
        benchmark::DoNotOptimize(config_file.count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    remove_config(path);
}
BENCHMARK(BM_config_reload)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_config_save(benchmark::State& state) {
    std::string path = write_config((int)state.range(0));
    settings_defaults();
    config_reload(path.c_str());
    int volume = 0;
    for(auto _ : state) {
        settings.volume = volume++ % 11; // one changed value each time
        benchmark::DoNotOptimize(config_save(path.c_str()));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    remove_config(path);
}
BENCHMARK(BM_config_save)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

} // namespace
