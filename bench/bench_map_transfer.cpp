// The map download as the client's handlers do it: a map start, the zlib stream in 8 KiB chunks,
// then the state data that inflates, decodes and swaps the map in. Also the inflate alone, with the
// output growing from 1 MiB. The map is the shared hallway map when present, else a generated one.
#include "mapgen.h"

#include "core/file.h"
#include "core/log.h"
#include "net/map_transfer.h"
#include "net/network.h"
#include "world/vxl.h"
#include "world/world.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::vector<uint8_t>& stream() {
    // Compressed once and shared by both benchmarks, outside their timing loops.
    static std::vector<uint8_t> s = [] {
        // The shared map sits beside the repository: <repo>/../shared/maps.
        std::string path = __FILE__;
        path = path.substr(0, path.rfind('/')) + "/../../shared/maps/hallway.vxl";
        std::vector<uint8_t> vxl;
        if(auto file = file_try_load(path.c_str())) {
            fprintf(stderr, "bench: map download of %s\n", path.c_str());
            vxl.assign(file->data(), file->data() + file->size());
        } else {
            VoxelMap m;
            if(mapgen_generate(m, 3))
                vxl = vxl_encode(m);
        }
        libdeflate_compressor* c = libdeflate_alloc_compressor(6);
        // The buffer starts at the largest size the compressor can need and is then cut to the
        // length it returns.
        std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, vxl.size()));
        out.resize(libdeflate_zlib_compress(c, vxl.data(), vxl.size(), out.data(), out.size()));
        libdeflate_free_compressor(c);
        return out;
    }();
    return s;
}

// A packet is its id byte followed by the payload. With n at 0 the copy is skipped and the packet
// is the id alone.
std::vector<uint8_t> packet(uint8_t id, const uint8_t* data, size_t n) {
    std::vector<uint8_t> p(n + 1);
    p[0] = id;
    if(n)
        memcpy(p.data() + 1, data, n);
    return p;
}

void BM_map_download(benchmark::State& state) {
    log_level = LOG_WARN;
    network_handlers_init();
    world_init();
    const std::vector<uint8_t>& s = stream();
    const uint32_t size = (uint32_t)s.size();
    // The stream's length, lowest byte first: 100,000 is 0x0186A0 and goes out as A0 86 01 00.
    const uint8_t start_payload[4] = {(uint8_t)size, (uint8_t)(size >> 8), (uint8_t)(size >> 16),
                                      (uint8_t)(size >> 24)};
    const std::vector<uint8_t> start = packet(PACKET_MAP_START, start_payload, 4);
    // All zero but for the game mode at byte 30.
    std::vector<uint8_t> state_payload(83, 0);
    state_payload[30] = GAMEMODE_CTF;
    const std::vector<uint8_t> state_data = packet(PACKET_STATE_DATA, state_payload.data(), state_payload.size());
    std::vector<std::vector<uint8_t>> chunks;
    // The last chunk takes what is left: a stream of 20,000 bytes gives chunks of 8192, 8192 and
    // 3616.
    for(size_t at = 0; at < s.size(); at += 8192)
        chunks.push_back(packet(PACKET_MAP_CHUNK, s.data() + at, std::min<size_t>(8192, s.size() - at)));
    // Read after world_init, so that only the downloads below count towards the check after the
    // loop.
    uint64_t generation = world_map_generation.load();
    for(auto _ : state) {
        // The order matters: the start opens the transfer, the chunks fill it, and the state data
        // completes it, so one pass is one whole download.
        network_dispatch(start.data(), start.size());
        for(const std::vector<uint8_t>& c : chunks)
            network_dispatch(c.data(), c.size());
        network_dispatch(state_data.data(), state_data.size());
    }
    // Each pass must raise the generation by exactly one, 10 passes by 10. A download that was
    // refused would otherwise show up as a very fast one.
    if(world_map_generation.load() - generation != (uint64_t)state.iterations())
        state.SkipWithError("the map was not replaced");
    state.counters["stream_bytes"] = (double)s.size();
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)s.size());
    log_level = LOG_INFO;
}
BENCHMARK(BM_map_download)->Unit(benchmark::kMillisecond);

void BM_map_inflate(benchmark::State& state) {
    const std::vector<uint8_t>& s = stream();
    std::vector<uint8_t> out;
    for(auto _ : state) {
        if(!map_inflate(s.data(), s.size(), MAP_TRANSFER_MAX_VXL, out))
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["vxl_bytes"] = (double)out.size();
    // Counts the inflated bytes, while the download above counts the compressed ones, so the two
    // rates can't be compared directly.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)out.size());
}
BENCHMARK(BM_map_inflate)->Unit(benchmark::kMillisecond);

} // namespace
