// Feeds sequences of map starts, map chunks and state data through the client's real handlers.
//
// Input: a list of records, each one selector byte and a 16-bit little-endian length, then that
// many bytes. Selector % 4: 0 a map start, 1 a map chunk, 2 a state data, 3 a map chunk holding
// a slice of a valid zlib stream of a small map (the length field picks the slice), so that whole
// transfers happen as well as broken ones. After every record the transfer state must hold
// together; at the end the live map must be a whole 512 x 512 x 64 map.
#include "core/log.h"
#include "game/player.h"
#include "net/game_state.h"
#include "net/map_transfer.h"
#include "net/network.h"
#include "net/session.h"
#include "world/vxl.h"
#include "world/world.h"

#include <libdeflate.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace {

#define REQUIRE(cond)                                                                              \
    do {                                                                                           \
        if(!(cond)) {                                                                              \
            fprintf(stderr, "fuzz_map_transfer: %s failed at line %d\n", #cond, __LINE__);        \
            abort();                                                                               \
        }                                                                                          \
    } while(0)

std::vector<uint8_t> valid_stream;

void make_valid_stream() {
    VoxelMap m;
    REQUIRE(vxl_create(m, 512, 512, 64));
    for(int i = 0; i < 64; i++)
        vxl_set_block(m, i * 7 % 512, i * 13 % 512, i, 0x102030u * (uint32_t)i);
    std::vector<uint8_t> raw = vxl_encode(m);
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    valid_stream.resize(libdeflate_zlib_compress_bound(c, raw.size()));
    valid_stream.resize(libdeflate_zlib_compress(c, raw.data(), raw.size(), valid_stream.data(), valid_stream.size()));
    libdeflate_free_compressor(c);
    REQUIRE(!valid_stream.empty());
}

void send_to_nowhere(int, const uint8_t*, size_t) {}

void deliver(uint8_t id, const uint8_t* data, size_t length) {
    // An exact-size copy: nothing may read past the packet.
    std::vector<uint8_t> packet(length + 1);
    packet[0] = id;
    if(length)
        memcpy(packet.data() + 1, data, length);
    network_dispatch(packet.data(), packet.size());
}

void check_state() {
    REQUIRE(network_session.map_transfer.received <= MAP_TRANSFER_MAX_VXL);
    REQUIRE(network_session.map_transfer.buffer.size() <= network_session.map_transfer.received);
    if(!network_session.map_transfer.active)
        REQUIRE(network_session.map_transfer.buffer.capacity() == 0);
    float f = map_transfer_progress();
    REQUIRE(f == f);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_set_console(fopen("/dev/null", "w"));
    log_level = LOG_TRACE;
    network_handlers_init();
    world_init();
    make_valid_stream();
    // Answers go nowhere, but the handlers build and count them as when connected.
    network_send_capture = send_to_nowhere;
    network_connected = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    network_session.map_transfer = MapTransfer{};
    size_t at = 0;
    while(at + 3 <= size) {
        uint8_t selector = data[at];
        size_t length = (size_t)data[at + 1] | (size_t)data[at + 2] << 8;
        at += 3;
        if(selector % 4 == 3) {
            // A slice of the valid stream: offset from the length field, the rest of it or 4 KiB.
            size_t from = length * 64 % (valid_stream.size() + 1);
            size_t n = std::min(valid_stream.size() - from, (size_t)4096 << (selector >> 6));
            deliver(PACKET_MAP_CHUNK, valid_stream.data() + from, n);
        } else {
            length = std::min(length, size - at);
            static const uint8_t ids[3] = {PACKET_MAP_START, PACKET_MAP_CHUNK, PACKET_STATE_DATA};
            deliver(ids[selector % 4], data + at, length);
            at += length;
        }
        check_state();
    }
    std::shared_lock lock(world_map_lock);
    REQUIRE(world_map.size_x == 512 && world_map.size_y == 512 && world_map.size_z == 64);
    REQUIRE(world_map.geometry.size() == (size_t)512 * 512);
    return 0;
}
