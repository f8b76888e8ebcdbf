// Packet decoding: the readers alone, and the whole dispatch through the handler table, for the
// packets a busy server sends most (world updates every frame, block edits) and the largest fixed one.
#include "core/log.h"
#include "net/network.h"
#include "net/packets.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Builds the payload without a packet id. Each record is six floats, 24 bytes, or 25 with the id
// byte in front, so 32 players make 768 or 800 bytes.
std::vector<uint8_t> world_update(int players, bool with_ids) {
    ByteWriter w;
    for(int i = 0; i < players; i++) {
        // For 32 players the ids run 0, 7, 14 up to 217, so they are distinct, fit a byte and
        // differ from the record index after the first.
        if(with_ids)
            w.u8((uint8_t)(i * 7));
        for(float f : {256.5f, 100.25f, 40.0f, 0.6f, 0.8f, 0.0f})
            w.f32(f + (float)i);
    }
    return w.bytes;
}

// Lays the bytes out by hand: 1 + 9 + 20 + 1 + 1, then 16 entries of 13 bytes, 240 in all. A
// change to the layout that read_PacketStateData expects must be mirrored here.
std::vector<uint8_t> state_data_tc() {
    ByteWriter w;
    w.u8(3);
    for(int i = 0; i < 9; i++)
        w.u8((uint8_t)i);
    // Two names, zero-padded to 10 bytes each. The length is passed explicitly because the
    // embedded zeros would end a C string after the first name.
    w.raw("Blue\0\0\0\0\0\0Green\0\0\0\0\0", 20);
    w.u8(GAMEMODE_TC);
    // This count must match the loop below; the benchmark looks at entry 15, the last one.
    w.u8(16);
    for(int i = 0; i < 16; i++) {
        w.f32(10.0f * i);
        w.f32(20.0f);
        w.f32(30.0f);
        w.u8((uint8_t)(i % 3));
    }
    return w.bytes;
}

void BM_read_world_update(benchmark::State& state) {
    const std::vector<uint8_t> bytes = world_update((int)state.range(0), state.range(1) != 0);
    PacketWorldUpdate out;
    for(auto _ : state) {
        bool ok = read_PacketWorldUpdate(bytes.data(), bytes.size(), out);
        // The result and one decoded field are marked as used, or the compiler could drop work
        // whose outcome nobody reads.
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.players[0].position.x);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
    state.SetItemsProcessed((int64_t)state.iterations() * state.range(0));
}
BENCHMARK(BM_read_world_update)->Args({32, 0})->Args({32, 1})->Args({256, 0});

void BM_read_block_action(benchmark::State& state) {
    ByteWriter w;
    write_packet(w, PacketBlockAction{5, 1, {256, 300, 40}});
    PacketBlockAction out;
    for(auto _ : state) {
        bool ok = read_PacketBlockAction(w.bytes.data(), w.bytes.size(), out);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.block.z);
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(BM_read_block_action);

void BM_read_state_data_tc(benchmark::State& state) {
    const std::vector<uint8_t> bytes = state_data_tc();
    PacketStateData out;
    for(auto _ : state) {
        bool ok = read_PacketStateData(bytes.data(), bytes.size(), out);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.tc.territories[15].team);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
}
BENCHMARK(BM_read_state_data_tc);

// The id byte, the table lookup and the handler, with the log below its threshold as in play.
void BM_dispatch_world_update(benchmark::State& state) {
    network_handlers_init();
    std::vector<uint8_t> packet{PACKET_WORLD_UPDATE};
    const std::vector<uint8_t> payload = world_update(32, false);
    packet.insert(packet.end(), payload.begin(), payload.end());
    // The level is a global shared with the rest of the process, so it is put back after the loop.
    int level = log_level;
    log_level = LOG_INFO;
    for(auto _ : state)
        network_dispatch(packet.data(), packet.size());
    log_level = level;
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)packet.size());
}
BENCHMARK(BM_dispatch_world_update);

} // namespace
