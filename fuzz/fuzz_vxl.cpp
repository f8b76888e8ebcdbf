// Feeds arbitrary bytes to the VXL decoder, then checks what was loaded, the encoding of it, the
// decoding of that encoding, and a few edits.
//
// Byte 0 = 0xFF, when GM_FUZZ_WHOLE_MAPS is set: the game's 512 x 512 x 64 map with the data from
// byte 1. Otherwise a small map of (1 + byte1 % 24) x (1 + byte2 % 24) x (1 + byte3 % 72, or % 255
// for the top 16 values) with the data from byte 4. Bit 1 of byte 0 set: decoded without the AVX2
// path.
// The last bytes double as edits on the re-decoded map.
#include "world/vxl.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

#define REQUIRE(cond)                                                                              \
    do {                                                                                           \
        if(!(cond)) {                                                                              \
            fprintf(stderr, "fuzz_vxl: %s failed at line %d\n", #cond, __LINE__);                 \
            abort();                                                                               \
        }                                                                                          \
    } while(0)

// The checks' own loops need no coverage feedback; instrumenting them cost a third of a run.
#define CHECKER __attribute__((no_sanitize("coverage")))

// The exposure rule, written out again from the solidity queries alone.
CHECKER bool exposed(const VoxelMap& m, int x, int y, int z) {
    return z == 0 || !vxl_is_solid(m, x, y, z - 1) || (z + 1 < m.size_z && !vxl_is_solid(m, x, y, z + 1)) ||
           !vxl_is_solid(m, x + 1, y, z) || !vxl_is_solid(m, x - 1, y, z) || !vxl_is_solid(m, x, y + 1, z) ||
           !vxl_is_solid(m, x, y - 1, z);
}

// Entries sorted, in their own chunk, inside the map and on solid blocks; with `strict` also on
// exposed ones and as many as there are solid exposed blocks. Padding bits stay clear.
CHECKER void check(const VoxelMap& m, bool strict) {
    size_t entries = 0;
    for(int cy = 0; cy < m.chunks_y; cy++) {
        for(int cx = 0; cx < m.chunks_x; cx++) {
            const VxlChunk& c = m.chunks[(size_t)cy * m.chunks_x + cx];
            REQUIRE(c.count >= 0 && c.count <= c.capacity);
            for(int i = 0; i < c.count; i++) {
                uint32_t key = c.entries[i].key;
                int x = key >> 8 & 0xFFF, y = key >> 20, z = key & 0xFF;
                REQUIRE(i == 0 || key > c.entries[i - 1].key);
                REQUIRE(x / VXL_CHUNK_SIZE == cx && y / VXL_CHUNK_SIZE == cy);
                REQUIRE(x < m.size_x && y < m.size_y && z < m.size_z);
                REQUIRE(vxl_is_solid(m, x, y, z));
                if(strict)
                    REQUIRE(exposed(m, x, y, z));
            }
            entries += c.count;
        }
    }
    size_t count = 0;
    const int pad = m.column_words * 64 - m.size_z;
    for(int y = 0; y < m.size_y; y++) {
        for(int x = 0; x < m.size_x; x++) {
            const uint64_t* col = vxl_column(m, x, y);
            if(pad)
                REQUIRE((col[m.column_words - 1] >> (64 - pad)) == 0);
            if(!strict)
                continue;
            uint64_t words[VXL_MAX_COLUMN_WORDS];
            vxl_column_exposed(m, x, y, words);
            for(int w = 0; w < m.column_words; w++)
                count += __builtin_popcountll(words[w]);
        }
    }
    if(strict)
        REQUIRE(count == entries);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size < 1)
        return 0;
    // Whole game maps only for the large seeds run once (scripts/fuzz sets the variable then): a
    // 2 MiB map per input would slow the campaign down to a few runs a second.
    static const bool whole_maps = getenv("GM_FUZZ_WHOLE_MAPS") != nullptr;
    int sx = 512, sy = 512, sz = 64;
    size_t skip = 1;
    if(data[0] != 0xFF || !whole_maps) {
        if(size < 4)
            return 0;
        // Up to two chunks a side; heights past the game's 64 only now and then, as each layer
        // adds to every check.
        sx = 1 + data[1] % 24;
        sy = 1 + data[2] % 24;
        sz = 1 + (data[3] >= 0xF0 ? data[3] % 255 : data[3] % 72);
        skip = 4;
    }
    const bool small = sx * sy <= 32 * 32;
    // Both decoding paths: the AVX2 one where the processor has it, and the one every machine has.
    vxl_decode_allow_avx2 = !(data[0] & 2);
    VoxelMap map;
    bool complete = vxl_create(map, sx, sy, sz, data + skip, size - skip);
    (void)complete;
    check(map, false);

    std::vector<uint8_t> bytes = vxl_encode(map);
    VoxelMap again;
    REQUIRE(vxl_create(again, sx, sy, sz, bytes.data(), bytes.size()));
    REQUIRE(again.geometry == map.geometry);
    check(again, true);
    // Every exposed block keeps its colour.
    for(const VxlChunk& c : again.chunks) {
        for(const VxlEntry& e : c.view()) {
            int x = e.key >> 8 & 0xFFF, y = e.key >> 20, z = e.key & 0xFF;
            REQUIRE((e.color & 0xFFFFFF) == (vxl_get_color(map, x, y, z) & 0xFFFFFF));
        }
    }
    REQUIRE(vxl_encode(again) == bytes);

    // Edits from the last bytes, some of them just outside the map.
    if(small) {
        size_t edits = std::min<size_t>(16, (size - skip) / 4);
        const uint8_t* e = data + size - 4 * edits;
        for(size_t i = 0; i < edits; i++, e += 4) {
            int x = e[1] % (sx + 2) - 1, y = e[2] % (sy + 2) - 1, z = e[3] % (sz + 2) - 1;
            if(e[0] & 1)
                vxl_set_block(again, x, y, z, (uint32_t)e[0] * 0x010101u);
            else
                vxl_remove_block(again, x, y, z);
        }
        check(again, true);
        VoxelMap edited;
        std::vector<uint8_t> out = vxl_encode(again);
        REQUIRE(vxl_create(edited, sx, sy, sz, out.data(), out.size()));
        REQUIRE(edited.geometry == again.geometry);
    }
    return 0;
}
