#pragma once
// A flood of block builds and a clock that spends the dispatch budget after a few packets, for the
// tests of the per-frame packet budget (live and from a demo).
#include "net/network.h"
#include "net/packets.h"
#include "world/map_query.h"

#include <cstdint>
#include <vector>

// Each frame dispatches at most this many packets under flood_clock: every packet reads the clock
// at least once, the budget lasts ten readings, and one more covers rounding.
constexpr int FLOOD_SHARE = 11;

// Moves on by a tenth of the dispatch budget at every reading.
inline double flood_clock_now = 0;
inline double flood_clock() {
    return flood_clock_now += NETWORK_DISPATCH_BUDGET / 10;
}

// The build of wire block (i % 512, i / 512, 40), id byte first, as the server sends it.
inline std::vector<uint8_t> flood_build(int i) {
    ByteWriter w;
    write_packet(w, PacketBlockAction{0, 0, {i % 512, i / 512, 40}});
    std::vector<uint8_t> p = {PACKET_BLOCK_ACTION};
    p.insert(p.end(), w.bytes.begin(), w.bytes.end());
    return p;
}

// How many of the first `n` builds stand; -1 unless exactly a first run of them does.
inline int flood_builds_standing(int n) {
    int standing = 0;
    while(standing < n && map_block_solid(standing % 512, standing / 512, 40))
        standing++;
    for(int i = standing; i < n; i++)
        if(map_block_solid(i % 512, i / 512, 40))
            return -1;
    return standing;
}
