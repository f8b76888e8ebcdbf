/*
 * Tests the voxel map's solidity bits, per-chunk colour entries, edits, snapshots and VXL decoder
 * and encoder. Maps are built from hand-written span bytes, from callbacks or from generators,
 * then edited, encoded, decoded and compared. Shared checkers walk the map's storage directly: one
 * ties entries to exposed blocks, one compares two maps, and a block-by-block reader serves as the
 * reference for the decoder. Cut and malformed data are tested for what the map holds after the
 * refusal, not just for the refusal. Random input comes from fixed seeds, so a failure repeats.
 * Tests needing the shared map or the built tool skip themselves when it is absent.
 */
#include "world/vxl.h"

#include "core/file.h"

#include "mapgen.h"
#include "support/scratch_dir.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Takes ints so that test data can be written as plain literals; each one is narrowed to its low
// eight bits.
Bytes bytes(std::initializer_list<int> list) {
    Bytes out;
    for(int b : list)
        out.push_back((uint8_t)b);
    return out;
}

// A span header followed by `colors` colour words (each B, G, R, A = 0x10 + z, 0x20, 0x30, 0x7F).
void span(Bytes& out, int n, int s, int e, int a, std::initializer_list<int> color_z = {}) {
    // `n` counts four-byte words including the header, so n = 3 means a header and two colours,
    // and n = 0 marks a column's last span. Nothing here checks `n`, `s` and `e` against the
    // number of colours, so the caller must keep them consistent.
    for(int b : {n, s, e, a})
        out.push_back((uint8_t)b);
    // Read as a little-endian word, the colour for z is 0x7F302010 + z, for instance 0x7F30202E at
    // z = 30. Tests use that sum to tell which block a colour was written for.
    for(int z : color_z)
        for(int b : {0x10 + z, 0x20, 0x30, 0x7F})
            out.push_back((uint8_t)b);
}

// Looks in the stored entries rather than asking for a colour, so it tells a block without an
// entry from one that merely has an unexpected colour. x and y must lie inside the map, because
// they pick the chunk without wrapping.
bool has_entry(const VoxelMap& map, int x, int y, int z) {
    uint32_t key = vxl_key(x, y, z);
    for(const VxlEntry& e : map.chunks[vxl_chunk_index(map, x, y)].view())
        if(e.key == key)
            return true;
    return false;
}

// Every entry sits in its own chunk, in strictly ascending order, on a solid block inside the map
// (and, with `exposed`, on an exposed one). Returns the number of entries.
size_t check_entries(const VoxelMap& map, bool exposed) {
    // Works from the chunk storage alone, so it also finds entries that lookups by coordinate
    // would miss, such as one filed in the wrong chunk.
    size_t entries = 0;
    for(int cy = 0; cy < map.chunks_y; cy++) {
        for(int cx = 0; cx < map.chunks_x; cx++) {
            const VxlChunk& c = map.chunks[(size_t)cy * map.chunks_x + cx];
            REQUIRE(c.count <= c.capacity);
            uint32_t previous = 0;
            for(int i = 0; i < c.count; i++) {
                const VxlEntry& e = c.entries[i];
                // A key holds y from bit 20 up, x in bits 8 to 19 and z in bits 0 to 7. Block (17,
                // 18, 19) has key 0x01201113 and belongs to chunk (1, 1). Ascending keys therefore
                // run by y, then x, then z.
                int x = e.key >> 8 & 0xFFF, y = e.key >> 20, z = e.key & 0xFF;
                INFO("entry at " << x << "," << y << "," << z);
                REQUIRE(x / VXL_CHUNK_SIZE == cx);
                REQUIRE(y / VXL_CHUNK_SIZE == cy);
                REQUIRE(x < map.size_x);
                REQUIRE(y < map.size_y);
                REQUIRE(z < map.size_z);
                // The first entry has no predecessor, and its key may be 0, for block (0, 0, 0),
                // so it cannot be compared with the initial `previous`. The strict comparison also
                // rules out duplicates.
                if(i > 0)
                    REQUIRE(e.key > previous);
                previous = e.key;
                REQUIRE(vxl_is_solid(map, x, y, z));
                // Callers pass false for maps left by refused data. There a column that was read
                // can keep an entry facing a neighbour that was never read and so stayed solid,
                // which leaves the block hidden.
                if(exposed)
                    REQUIRE(vxl_is_exposed(map, x, y, z));
            }
            entries += c.count;
        }
    }
    return entries;
}

// The rule every edit keeps: a solid block has an entry exactly when it is exposed.
void check_invariant(const VoxelMap& map) {
    // This proves that each entry is on an exposed solid block and that no block has two. With
    // that, equal totals at the end are enough to show that no exposed block lacks its entry.
    size_t entries = check_entries(map, true);
    size_t exposed = 0;
    // The comparison block by block is quadratic in patience rather than in need, so larger maps
    // rely on the counts: 33 x 33 x 40 is 43560 blocks and is compared, while 512 x 512 x 64 is
    // over 16 million and is not.
    bool small = (size_t)map.size_x * map.size_y * map.size_z <= 200000;
    for(int y = 0; y < map.size_y; y++) {
        for(int x = 0; x < map.size_x; x++) {
            uint64_t words[VXL_MAX_COLUMN_WORDS];
            vxl_column_exposed(map, x, y, words);
            // Counts whole words, so a bit wrongly set past the bottom of the column would upset
            // the total too.
            for(int w = 0; w < map.column_words; w++)
                exposed += __builtin_popcountll(words[w]);
            if(small) {
                for(int z = 0; z < map.size_z; z++) {
                    // Block z is bit z % 64 of word z / 64, so z = 100 is bit 36 of word 1.
                    bool bit = words[z / 64] >> (z % 64) & 1;
                    REQUIRE(bit == (vxl_is_solid(map, x, y, z) && vxl_is_exposed(map, x, y, z)));
                }
            }
        }
    }
    // Fewer entries than exposed blocks means an edit forgot to uncover something; more cannot
    // pass the checks above.
    REQUIRE(entries == exposed);
}

// Same solid blocks and, for every exposed one, the same RGB.
void check_same_world(const VoxelMap& a, const VoxelMap& b) {
    // The sizes must agree first, because the loops below index `b` with the bounds of `a`.
    REQUIRE(a.size_x == b.size_x);
    REQUIRE(a.size_y == b.size_y);
    REQUIRE(a.size_z == b.size_z);
    REQUIRE(a.geometry == b.geometry);
    for(int y = 0; y < a.size_y; y++) {
        for(int x = 0; x < a.size_x; x++) {
            uint64_t words[VXL_MAX_COLUMN_WORDS];
            // Taking the exposed blocks from `a` alone is enough, since equal geometry gives `b`
            // the same ones.
            vxl_column_exposed(a, x, y, words);
            for(int z = 0; z < a.size_z; z++) {
                if(words[z / 64] >> (z % 64) & 1) {
                    INFO("block " << x << "," << y << "," << z);
                    // The fourth byte is masked off because the encoder writes 0x7F there whatever
                    // the map held. A block set to 0x123456 comes back from the bytes as
                    // 0x7F123456.
                    REQUIRE((vxl_get_color(a, x, y, z) & 0xFFFFFF) == (vxl_get_color(b, x, y, z) & 0xFFFFFF));
                }
            }
        }
    }
}

// With `expect` false the map is still returned, so that a test can look at what a refused load
// left in it.
VoxelMap decode(int sx, int sy, int sz, const Bytes& data, bool expect = true) {
    VoxelMap map;
    bool ok = vxl_create(map, sx, sy, sz, data.data(), data.size());
    REQUIRE(ok == expect);
    return map;
}

// A solid mass from z = top down with every exposed block coloured by its position.
VoxelMap solid_from(int sx, int sy, int sz, int top) {
    VoxelMap map;
    bool ok = vxl_build(
        map, sx, sy, sz,
        [&](int, int, uint64_t* words) {
            // The callback only sets bits, so it counts on receiving cleared words. Blocks above
            // `top` stay air.
            for(int z = top; z < sz; z++)
                words[z / 64] |= 1ull << (z % 64);
        },
        [](int x, int y, int z) { return (uint32_t)(x * 7 + y * 131 + z * 3001) & 0xFFFFFF; });
    REQUIRE(ok);
    return map;
}

} // namespace

// Solidity wraps in x and y but not in z: above the map is air and below it is solid.
TEST_CASE("vxl: solidity and colour at and beyond the map's faces") {
    VoxelMap map;
    REQUIRE(vxl_create(map, 10, 10, 64));
    vxl_set_block(map, 9, 3, 20, 0x123456);
    vxl_set_block(map, 4, 9, 21, 0x654321);
    struct Case {
        int x, y, z;
        bool solid;
    };
    // On a 10 x 10 map, x = -1, -11 and 19 all mean column 9. The -11 matters because adding the
    // width once gives -1, which is still outside. Air has to wrap as well, hence the false cases
    // at (8, 3, 20) and (3, -1, 21).
    const Case cases[] = {
        {5, 5, -1, false}, {5, 5, 64, true}, {-1, 3, -1, false}, {-1, 3, 64, true},
        {-1, 3, 20, true}, {-11, 3, 20, true}, {19, 3, 20, true}, {9, 3, 20, true},
        {8, 3, 20, false}, {4, -1, 21, true}, {4, -21, 21, true}, {4, 29, 21, true},
        {3, -1, 21, false}, {-1, -1, 63, true},
    };
    for(const Case& c : cases) {
        INFO(c.x << "," << c.y << "," << c.z);
        CHECK(vxl_is_solid(map, c.x, c.y, c.z) == c.solid);
    }
    // Colours never wrap.
    CHECK(vxl_get_color(map, 9, 3, 20) == 0x123456);
    // This position counts as solid in the table above, yet it has no colour: the two lookups
    // treat coordinates outside the map differently.
    CHECK(vxl_get_color(map, -1, 3, 20) == 0);
    CHECK(vxl_get_color(map, 4, -1, 21) == 0);
    CHECK(vxl_get_color(map, 10, 3, 20) == 0);
    CHECK(vxl_get_color(map, 5, 5, 64) == 0);
    // This is air just above the ground layer, so 0 also stands for a block that is not there.
    CHECK(vxl_get_color(map, 5, 5, 62) == 0);
    CHECK(vxl_get_color(map, 5, 5, 63) == VXL_DEFAULT_COLOR);
}

TEST_CASE("vxl: a fresh map is one layer of default-coloured ground") {
    // The sizes cover whole chunks, partly filled chunks, a single layer, and a depth that needs
    // several words per column.
    const int sizes[][3] = {{512, 512, 64}, {10, 7, 64}, {17, 33, 1}, {3, 4, 130}};
    for(const auto& s : sizes) {
        INFO(s[0] << "x" << s[1] << "x" << s[2]);
        VoxelMap map;
        REQUIRE(vxl_create(map, s[0], s[1], s[2]));
        CHECK(vxl_solid_count(map) == (size_t)s[0] * s[1]);
        CHECK(vxl_entry_count(map) == (size_t)s[0] * s[1]);
        // Sampling with strides 3 and 5 keeps the 512 x 512 case cheap; the two totals above cover
        // the columns it passes over.
        for(int y = 0; y < s[1]; y += 3)
            for(int x = 0; x < s[0]; x += 5) {
                CHECK(vxl_get_color(map, x, y, s[2] - 1) == VXL_DEFAULT_COLOR);
                // The ground is the column's last bit and the only one set in its word: for depth
                // 130, z = 129 is bit 1 of word 2.
                CHECK(vxl_column(map, x, y)[(s[2] - 1) / 64] == 1ull << ((s[2] - 1) % 64));
            }
        if(s[0] * s[1] < 5000)
            check_invariant(map);
    }
}

TEST_CASE("vxl: unsupported sizes are refused") {
    const int sizes[][3] = {{0, 512, 64}, {512, 0, 64}, {512, 512, 0}, {4096, 16, 64}, {16, 4096, 64}, {16, 16, 256}, {-1, 16, 64}};
    for(const auto& s : sizes) {
        VoxelMap map;
        // One well-formed all-air column, so a refusal can only come from the sizes being tested.
        Bytes data = bytes({0, 64, 63, 0});
        CHECK_FALSE(vxl_create(map, s[0], s[1], s[2]));
        CHECK_FALSE(vxl_create(map, s[0], s[1], s[2], data.data(), data.size()));
        CHECK(map.size_x == 0);
        CHECK(vxl_is_solid(map, 0, 0, 0)); // an empty map answers without dividing by zero
        CHECK(vxl_get_color(map, 0, 0, 0) == 0);
        // Nothing is asserted about these two calls: the map has no columns or chunks, so they
        // pass by returning without touching storage.
        vxl_set_block(map, 0, 0, 0, 1);
        vxl_remove_block(map, 0, 0, 0);
    }
}

TEST_CASE("vxl: removing a buried block uncovers its six neighbours in the default colour") {
    // The mass fills z = 10 to 63 and (5, 5, 30) is well inside it, so neither the block nor its
    // neighbours have entries beforehand.
    VoxelMap map = solid_from(20, 20, 64, 10);
    size_t before = vxl_entry_count(map);
    vxl_remove_block(map, 5, 5, 30);
    CHECK(vxl_get_color(map, 5, 5, 30) == 0);
    const int around[6][3] = {{4, 5, 30}, {6, 5, 30}, {5, 4, 30}, {5, 6, 30}, {5, 5, 29}, {5, 5, 31}};
    for(const auto& b : around) {
        CHECK(has_entry(map, b[0], b[1], b[2]));
        CHECK(vxl_get_color(map, b[0], b[1], b[2]) == VXL_DEFAULT_COLOR);
    }
    // Exactly six more: the removed block was hidden and had no entry to lose.
    CHECK(vxl_entry_count(map) == before + 6);
    check_invariant(map);
}

TEST_CASE("vxl: covering a block drops its colour and uncovering gives the default back") {
    VoxelMap map = solid_from(20, 20, 64, 10);
    uint32_t old = vxl_get_color(map, 5, 5, 10);
    // The position colour here is 5 * 7 + 5 * 131 + 10 * 3001 = 30700. If it equalled the default,
    // the last colour check could not tell a dropped colour from a kept one.
    REQUIRE(old != VXL_DEFAULT_COLOR);
    REQUIRE(has_entry(map, 5, 5, 10));
    // The block at z = 10 had only its top face open, so covering it hides it completely and its
    // entry has to go.
    vxl_set_block(map, 5, 5, 9, 0xABCDEF);
    CHECK_FALSE(has_entry(map, 5, 5, 10));
    CHECK(vxl_get_color(map, 5, 5, 9) == 0xABCDEF);
    vxl_remove_block(map, 5, 5, 9);
    CHECK(vxl_get_color(map, 5, 5, 10) == VXL_DEFAULT_COLOR);
    check_invariant(map);
}

TEST_CASE("vxl: removing a bottom block gives nothing below the map an entry") {
    // Two columns wide so that a stray entry at z = size_z would be visible in the next column.
    VoxelMap map = solid_from(2, 1, 64, 0);
    vxl_remove_block(map, 0, 0, 63);
    check_invariant(map);
    // Block 62 now faces the hole from above, and block 63 of the other column faces it from the
    // side.
    CHECK(has_entry(map, 0, 0, 62));
    CHECK(has_entry(map, 1, 0, 63));
    // The key has eight bits for z, so a stray z = 64 would still read as 64 here instead of
    // spilling into x.
    for(const VxlEntry& e : map.chunks[0].view())
        CHECK((e.key & 0xFF) < 64u);
    Bytes out = vxl_encode(map);
    VoxelMap again = decode(2, 1, 64, out);
    check_same_world(map, again);
}

TEST_CASE("vxl: canonical columns decode and encode to the same bytes") {
    struct Case {
        const char* name;
        int sx, sy, sz;
        Bytes data;
    };
    std::vector<Case> cases;
    {
        Bytes d;
        // An all-air column has its start one past its end, so the run holds 63 - 64 + 1 = 0
        // colours and the span is just its header.
        span(d, 0, 64, 63, 0);
        cases.push_back({"all air", 1, 1, 64, d});
    }
    {
        Bytes d;
        // Only z = 0 is coloured. The map is one column wide, so its sides face itself across the
        // wrap and blocks 1 to 63 stay hidden.
        span(d, 0, 0, 0, 0, {0});
        cases.push_back({"solid from the top", 1, 1, 64, d});
    }
    {
        // air 0-9, solid 10-20, air 21-30, solid 31-63
        Bytes d;
        // Of the two colours, the first belongs to the top run, z = 10. The second is an
        // underside, placed by the next header: its air starts at 21, so the colour lands on z =
        // 20.
        span(d, 3, 10, 10, 0, {10, 20});
        span(d, 0, 31, 31, 21, {31});
        cases.push_back({"underside above an air gap", 1, 1, 64, d});
    }
    {
        // Column 0 solid 5-63 beside column 1 (air 0-9, solid 10-39, air 40-63): column 0's
        // exposed run 40-63 reaches the bottom and becomes the top run of its last span.
        Bytes d;
        span(d, 6, 5, 9, 0, {5, 6, 7, 8, 9});
        // The air start equals the run's start, so this span removes no blocks; it only resumes
        // colouring at z = 40 after the hidden blocks 10 to 39.
        span(d, 0, 40, 63, 40, {40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63});
        span(d, 3, 10, 10, 0, {10, 39});
        span(d, 0, 64, 63, 40);
        cases.push_back({"underside run reaching the bottom", 2, 1, 64, d});
    }
    {
        // Column 0 solid 2-11 beside column 1 solid 0-3 and 8-11: column 0's blocks 4-7 face air,
        // then 8-10 are hidden and 11 is the bottom, hidden too.
        Bytes d;
        // n = 6 is the header, one top colour and four underside colours. The next span's air
        // start of 8 places those four at z = 4 to 7, which leaves block 3 solid and uncoloured.
        span(d, 6, 2, 2, 0, {2, 4, 5, 6, 7});
        span(d, 0, 8, 7, 8);
        // Blocks 0 and 1 stand beside column 0's air and form the top run. Block 2 is hidden, and
        // block 3 is the underside above the air that starts at 4.
        span(d, 4, 0, 1, 0, {0, 1, 3});
        span(d, 0, 8, 8, 4, {8});
        cases.push_back({"underside followed by hidden blocks", 2, 1, 12, d});
    }
    {
        // Two words per column: solid 60-69 over air 70-99, solid 100-129.
        Bytes d;
        // Blocks 60 to 69 straddle the first word boundary at z = 64, so runs and undersides must
        // carry over from one word to the next.
        span(d, 3, 60, 60, 0, {60, 69});
        span(d, 0, 100, 100, 70, {100});
        cases.push_back({"a column across words", 1, 1, 130, d});
    }
    for(const Case& c : cases) {
        INFO(std::string(c.name));
        VoxelMap map = decode(c.sx, c.sy, c.sz, c.data);
        // Equality down to the byte is possible because these inputs colour exactly the exposed
        // blocks and already use 0x7F as the fourth byte.
        CHECK(vxl_encode(map) == c.data);
        check_invariant(map);
    }

    SUBCASE("the fourth colour byte is written as 0x7F") {
        Bytes in = bytes({0, 0, 0, 0, 0x11, 0x22, 0x33, 0xFF});
        VoxelMap map = decode(1, 1, 64, in);
        // Blue is the lowest byte of the colour word, so 11 22 33 FF in the data reads as
        // 0xFF332211; the loader keeps the fourth byte as it found it.
        CHECK(vxl_get_color(map, 0, 0, 0) == 0xFF332211);
        CHECK(vxl_encode(map) == bytes({0, 0, 0, 0, 0x11, 0x22, 0x33, 0x7F}));
    }
}

TEST_CASE("vxl: an edge block seen across the wrap gets the default colour") {
    // Three columns in a row; the file colours only the top of columns 0 and 1 although column 2 is
    // air. Column 0 faces column 2 across the edge, column 1 faces it directly.
    Bytes d;
    span(d, 0, 0, 0, 0, {0});
    span(d, 0, 0, 0, 0, {0});
    span(d, 0, 64, 63, 0);
    VoxelMap map = decode(3, 1, 64, d);
    // Both solid columns have exposed sides the file left uncoloured, but only the one at the
    // map's edge is filled in. Column 1 keeps its gap, so a loaded map need not satisfy
    // check_invariant.
    for(int z = 1; z < 64; z++) {
        CHECK(has_entry(map, 0, 0, z));
        CHECK_FALSE(has_entry(map, 1, 0, z));
    }
    // Filling must not replace the colour that the file did give.
    CHECK(vxl_get_color(map, 0, 0, 0) == 0x7F302010u);

    SUBCASE("not when the data is cut short") {
        // One missing byte leaves column 2's header incomplete, so the load fails and column 0 is
        // not given default colours.
        Bytes cut(d.begin(), d.end() - 1);
        VoxelMap part = decode(3, 1, 64, cut, false);
        CHECK_FALSE(has_entry(part, 0, 0, 1));
    }
}

TEST_CASE("vxl: data cut short keeps the columns read and leaves the rest solid and colourless") {
    // 4 x 2 map, every column air down to z = 30 with a coloured top.
    Bytes d;
    for(int i = 0; i < 8; i++)
        span(d, 0, 30, 30, 0, {30});
    struct Case {
        size_t length;
        int complete_columns;
    };
    // Each column takes eight bytes, a header and one colour. A length of 8 * 3 + 5 = 29 therefore
    // holds three whole columns and ends inside the colour of the fourth.
    const Case cases[] = {{0, 0}, {3, 0}, {4, 0}, {7, 0}, {8, 1}, {8 * 3 + 5, 3}, {d.size() - 1, 7}};
    for(const Case& c : cases) {
        INFO("length " << c.length);
        VoxelMap map;
        CHECK_FALSE(vxl_create(map, 4, 2, 64, d.data(), c.length));
        for(int i = 0; i < 8; i++) {
            int x = i % 4, y = i / 4;
            // The column at index `complete_columns` is the one the cut falls in. Neither branch
            // looks at it, as its blocks may have been partly read.
            if(i < c.complete_columns) {
                CHECK_FALSE(vxl_is_solid(map, x, y, 29));
                CHECK(vxl_get_color(map, x, y, 30) == 0x7F302010u + 30);
            } else if(i > c.complete_columns) {
                CHECK(vxl_column(map, x, y)[0] == ~0ull);
                CHECK_FALSE(has_entry(map, x, y, 0));
            }
        }
        // The total also covers the column that was cut: it must not have added any entry.
        CHECK(vxl_entry_count(map) == (size_t)c.complete_columns);
        // The writer colours what the file left without entries.
        VoxelMap again = decode(4, 2, 64, vxl_encode(map));
        check_invariant(again);
        check_same_world(map, again);
        // Column (3, 1) is the eighth and no length in the table completes it, so its top block is
        // coloured by the writer, with the usual fourth byte.
        CHECK(vxl_get_color(again, 3, 1, 0) == (VXL_DEFAULT_COLOR | 0x7F000000u));
    }
}

namespace {

// Where each column's bytes end in well-formed VXL data, found by walking the spans.
std::vector<size_t> column_ends(const Bytes& data) {
    // Entry c is the offset just past column c, which is also where column c + 1 starts. The walk
    // has no bounds checks, so it must only be given complete data.
    std::vector<size_t> ends;
    for(size_t pos = 0; pos < data.size();) {
        for(;;) {
            int n = data[pos], s = data[pos + 1], e = data[pos + 2];
            if(n == 0) {
                // The last span has n = 0 and its length comes from the run: one header word plus
                // e - s + 1 colours. For all air that is 63 - 64 + 2 = 1 word.
                pos += 4 * (size_t)(e - s + 2);
                break;
            }
            pos += 4 * (size_t)n;
        }
        ends.push_back(pos);
    }
    return ends;
}

} // namespace

TEST_CASE("vxl: a map cut anywhere keeps exactly the columns before the cut") {
    VoxelMap whole = solid_from(48, 40, 64, 30);
    // The seed is fixed, so the edits and the random cuts below are the same on each run.
    std::mt19937 rng(99);
    for(int i = 0; i < 3000; i++) {
        int x = rng() % 48, y = rng() % 40, z = rng() % 64;
        if(rng() % 2)
            vxl_set_block(whole, x, y, z, rng() & 0xFFFFFF);
        else
            vxl_remove_block(whole, x, y, z);
    }
    Bytes data = vxl_encode(whole);
    const std::vector<size_t> ends = column_ends(data);
    REQUIRE(ends.size() == 48u * 40u);
    // The chosen cuts fall inside the first header, exactly on a column end, inside the following
    // header, and inside a column's last word.
    std::vector<size_t> cuts = {1, ends[0], ends[0] + 2, ends[700] - 3, ends[700], data.size() / 2, data.size() - 4};
    for(int i = 0; i < 20; i++)
        cuts.push_back(rng() % data.size());
    for(size_t cut : cuts) {
        INFO("cut at " << cut << " of " << data.size());
        VoxelMap map;
        REQUIRE_FALSE(vxl_create(map, 48, 40, 64, data.data(), cut));
        check_entries(map, false);
        // Counts the ends that are at or before the cut, so a cut exactly on ends[0] makes one
        // column complete.
        size_t complete = std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin();
        for(size_t c = 0; c < ends.size(); c++) {
            int x = (int)(c % 48), y = (int)(c / 48);
            if(c < complete) {
                // The map is 64 deep, so word 0 is the whole column.
                REQUIRE(vxl_column(map, x, y)[0] == vxl_column(whole, x, y)[0]);
                for(int z = 0; z < 64; z++)
                    REQUIRE(has_entry(map, x, y, z) == has_entry(whole, x, y, z));
            } else if(c > complete) {
                REQUIRE(vxl_column(map, x, y)[0] == ~0ull);
                REQUIRE_FALSE(has_entry(map, x, y, 0));
            }
        }
    }
}

TEST_CASE("vxl: malformed spans are refused without touching anything outside the map") {
    struct Case {
        const char* name;
        int sz;
        Bytes data;
        bool cut_short = false;
    };
    // Each inner list is a header of four values followed by one value per colour, which is
    // repeated to fill the colour's four bytes. A list must have at least the four header values.
    auto make = [](std::initializer_list<std::initializer_list<int>> spans) {
        Bytes d;
        for(auto s : spans) {
            auto it = s.begin();
            int n = it[0], st = it[1], e = it[2], a = it[3];
            Bytes colours(it + 4, s.end());
            for(int b : {n, st, e, a})
                d.push_back((uint8_t)b);
            for(uint8_t c : colours)
                for(int k = 0; k < 4; k++)
                    d.push_back(c);
        }
        return d;
    };
    // In the overlap case, n = 5 with a run of 10 to 12 leaves one underside colour; the next air
    // starts at 13, so it would land on z = 12, already in the run. In the case above the column,
    // four underside colours end before z = 3 and would begin at -1.
    const Case cases[] = {
        {"top run starts below the map", 64, make({{0, 255, 254, 0}})},
        {"top run starts just past the column", 64, make({{0, 65, 64, 0}})},
        {"top run ends below the map", 64, make({{0, 62, 64, 0, 1, 2, 3}})},
        {"top run ends above its start", 64, make({{0, 10, 5, 0}})},
        {"one-colour top run below the map", 64, make({{0, 64, 64, 0, 1}})},
        {"span shorter than its top run", 64, make({{2, 10, 12, 0, 1, 2, 3}, {0, 64, 63, 20}})},
        {"next air gap past the column", 64, make({{2, 10, 10, 0, 1}, {0, 64, 63, 65}})},
        {"underside overlapping the top run", 64, make({{5, 10, 12, 0, 1, 2, 3, 4}, {0, 64, 63, 13}})},
        {"underside reaching above the column", 64, make({{6, 0, 0, 0, 1, 2, 3, 4, 5}, {0, 64, 63, 3}})},
        {"top run over the previous underside", 64, make({{3, 10, 10, 0, 1, 2}, {0, 15, 15, 20, 3}})},
        {"underside inside the span's own air gap", 64, make({{4, 20, 19, 10, 1, 2, 3}, {0, 64, 63, 15}})},
        {"next header past the end", 64, make({{3, 10, 10, 0, 1, 2}})},
        {"colours past the end", 64, Bytes{0, 10, 20, 0, 1, 2, 3, 4}, true},
        {"air gap over a wide column", 130, make({{0, 131, 130, 0}})},
        {"underside in the second word past the column", 130, make({{2, 128, 128, 0, 1}, {0, 131, 130, 131}})},
    };
    for(const Case& c : cases) {
        // Long data is read by a faster path than data near its end; both must refuse.
        for(size_t padding : {0, 2048}) {
            // Zeros appended to this case would supply the colours it lacks and make it
            // well-formed, so there would be nothing to refuse.
            if(padding && c.cut_short)
                continue;
            INFO(std::string(c.name) << ", " << padding << " bytes after");
            Bytes data = c.data;
            // For a case that lacks its next header, the padding reads as a header of four zeros.
            // That puts the underside block at z = -1, so the data must still be refused.
            data.resize(data.size() + padding, 0);
            // On a 1 x 1 map any stray write lands outside the arrays, where ASan sees it.
            VoxelMap map;
            CHECK_FALSE(vxl_create(map, 1, 1, c.sz, data.data(), data.size()));
            check_entries(map, false);
            // Whatever was loaded encodes and decodes cleanly.
            VoxelMap again = decode(1, 1, c.sz, vxl_encode(map));
            check_same_world(map, again);
        }
    }
}

TEST_CASE("vxl: random edits keep every exposed block coloured and nothing else") {
    struct Size {
        int x, y, z;
    };
    // On 1 x 1 a column is its own neighbour on all four sides. Depths 70 and 130 need more than
    // one word, and 33 reaches one block past a chunk boundary.
    const Size sizes[] = {{10, 10, 64}, {17, 5, 64}, {1, 1, 8}, {2, 3, 16}, {20, 18, 70}, {3, 2, 130}, {33, 33, 40}};
    std::mt19937 rng(12345);
    for(const Size& s : sizes) {
        INFO(s.x << "x" << s.y << "x" << s.z);
        VoxelMap map = solid_from(s.x, s.y, s.z, s.z / 2);
        // With n = 33 each edge comes up about 15 times in 100 instead of 3, because wrapping and
        // the top and bottom faces are handled there. For n = 1 the result is always 0.
        auto pick = [&](int n) {
            // Edges are picked far more often than their share.
            int r = (int)(rng() % 8);
            if(r == 0)
                return 0;
            if(r == 1)
                return n - 1;
            return (int)(rng() % n);
        };
        for(int round = 0; round < 6; round++) {
            // The invariant is checked once per 400 edits rather than after each one, as it scans
            // the whole map.
            for(int i = 0; i < 400; i++) {
                int x = pick(s.x), y = pick(s.y), z = pick(s.z);
                if(rng() % 2)
                    vxl_set_block(map, x, y, z, rng() & 0xFFFFFF);
                else
                    vxl_remove_block(map, x, y, z);
            }
            // Edits outside are ignored.
            vxl_set_block(map, -1, 0, 0, 1);
            // (0, size_y) wraps to a real column when asking about solidity, but an edit there
            // must not reach that column.
            vxl_set_block(map, 0, s.y, 0, 1);
            vxl_remove_block(map, 0, 0, s.z);
            vxl_remove_block(map, 0, 0, -1);
            check_invariant(map);
            Bytes out = vxl_encode(map);
            VoxelMap again = decode(s.x, s.y, s.z, out);
            check_same_world(map, again);
            // A second trip must give the same bytes, although the decoded map now holds 0x7F in
            // colours that were set without it.
            CHECK(vxl_encode(again) == out);
        }
    }
}

TEST_CASE("vxl: chunks keep room after being emptied") {
    VoxelMap map;
    // At 16 x 16 the map is a single chunk, so chunks[0] holds all the entries.
    REQUIRE(vxl_create(map, 16, 16, 64));
    for(int round = 0; round < 3; round++) {
        // Columns of alternating blocks are all exposed: 16 * 16 * 32 entries in one chunk.
        for(int y = 0; y < 16; y++)
            for(int x = 0; x < 16; x++)
                for(int z = 0; z < 64; z += 2)
                    vxl_set_block(map, x, y, z, 0x010203);
        // That is 8192 in the first round too, when the ground at z = 63 still exists: the blocks
        // at z = 62 cover it and it loses its entries.
        CHECK(map.chunks[0].count == 16 * 16 * 32);
        // Goes over all 64 levels, so it also removes the original ground and asks to remove
        // blocks that are already air.
        for(int y = 0; y < 16; y++)
            for(int x = 0; x < 16; x++)
                for(int z = 0; z < 64; z++)
                    vxl_remove_block(map, x, y, z);
        CHECK(map.chunks[0].count == 0);
        // An emptied chunk must still have a slot for the insertion that follows.
        CHECK(map.chunks[0].capacity >= 1);
        vxl_set_block(map, 3, 3, 3, 0x111111);
        CHECK(vxl_get_color(map, 3, 3, 3) == 0x111111);
        vxl_remove_block(map, 3, 3, 3);
    }
}

TEST_CASE("vxl: a snapshot answers like the map for its chunk") {
    // Columns 16 to 31 in both directions make up chunk (1, 1), which holds both edits below.
    VoxelMap map = solid_from(40, 40, 64, 20);
    vxl_set_block(map, 17, 18, 19, 0xFF00FF);
    vxl_remove_block(map, 20, 20, 25);
    VxlSnapshot snap;
    vxl_snapshot(map, snap, 17, 18);
    CHECK(snap.chunk_x == 1);
    CHECK(snap.chunk_y == 1);
    // Solidity is compared over the whole map and not just the chunk, since the snapshot must
    // answer for neighbouring columns as well.
    for(int y = 0; y < 40; y += 3)
        for(int x = 0; x < 40; x += 3)
            for(int z = 0; z < 64; z++)
                REQUIRE(vxl_snapshot_is_solid(snap, x, y, z) == vxl_is_solid(map, x, y, z));
    // Multiplying by has_entry makes the expected value 0 where the map stores no entry, because
    // the snapshot reports colours only from entries and without the fourth byte.
    for(int y = 16; y < 32; y++)
        for(int x = 16; x < 32; x++)
            for(int z = 0; z < 64; z++)
                REQUIRE(vxl_snapshot_get_color(snap, x, y, z) == (vxl_get_color(map, x, y, z) & 0xFFFFFF) *
                                                                     has_entry(map, x, y, z));
    CHECK(vxl_snapshot_get_color(snap, 17, 18, 19) == 0xFF00FF);
    CHECK(vxl_snapshot_get_color(snap, 20, 20, 26) == VXL_DEFAULT_COLOR);
    // Another chunk's colours are not in the copy.
    CHECK(vxl_snapshot_get_color(snap, 5, 5, 20) == 0);
    CHECK(vxl_snapshot_column(snap, 20, 20)[0] == vxl_column(map, 20, 20)[0]);
}

TEST_CASE("vxl: writing a file") {
    VoxelMap map = solid_from(16, 16, 64, 30);
    ScratchDir scratch;
    const std::string dir = scratch.path;
    std::string path = std::string(dir) + "/out.vxl";
    size_t written = vxl_write_file(map, path.c_str());
    Bytes expected = vxl_encode(map);
    // The return value is the number of bytes. A column takes at least one header, so a written
    // map is never 0 bytes long and 0 can stand for failure, as in the last check.
    CHECK(written == expected.size());
    auto back = file_try_load(path.c_str());
    REQUIRE(back);
    CHECK(Bytes(back->data(), back->data() + back->size()) == expected);
    CHECK(vxl_write_file(map, (std::string(dir) + "/missing/out.vxl").c_str()) == 0);
}

TEST_CASE("vxl: the real map survives decoding and encoding") {
    std::string path = std::string(GM_SHARED_DIR) + "/maps/hallway.vxl";
    auto file = file_try_load(path.c_str());
    if(!file) {
        MESSAGE("skipped: " << path << " is not present");
        return;
    }
    VoxelMap map;
    REQUIRE(vxl_create(map, 512, 512, 64, file->data(), file->size()));
    // This is not compared with the file's own bytes, which may hold other fourth bytes or leave
    // exposed blocks uncoloured. Only the second encoding has to match the first.
    Bytes once = vxl_encode(map);
    VoxelMap again = decode(512, 512, 64, once);
    check_same_world(map, again);
    // Checked on the second map, because the loader keeps colour gaps in inner columns while the
    // writer fills them with the default.
    check_invariant(again);
    CHECK(vxl_encode(again) == once);
    MESSAGE("real map: " << vxl_solid_count(map) << " solid blocks, " << vxl_entry_count(map) << " colours, "
                         << file->size() << " bytes read, " << once.size() << " bytes written");
}

TEST_CASE("vxl: glintmoor-map reports a damaged file") {
    std::string tool = std::string(GM_BIN_DIR) + "/glintmoor-map";
    if(access(tool.c_str(), X_OK) != 0) {
        MESSAGE("skipped: " << tool << " is not built");
        return;
    }
    ScratchDir scratch;
    const std::string dir = scratch.path;
    std::string bad = std::string(dir) + "/bad.vxl", good = std::string(dir) + "/good.vxl";
    FILE* f = fopen(bad.c_str(), "wb");
    REQUIRE(f);
    fputs("not a map", f);
    fclose(f);
    // Returns the exit code, or -1 if the command did not exit normally, so that such an end can
    // never pass for success.
    auto run = [&](const std::string& args) {
        int status = system((tool + " " + args + " >/dev/null 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    CHECK(run("info " + bad) != 0);
    CHECK(run("info " + std::string(dir) + "/absent.vxl") != 0);
    CHECK(run("frobnicate") != 0);
    CHECK(run("") != 0);
    // The order matters from here on: `good` has to be generated before it is inspected, and
    // recoding it then overwrites the damaged file at `bad`.
    CHECK(run("generate " + good + " 7") == 0);
    CHECK(run("info " + good) == 0);
    CHECK(run("recode " + good + " " + bad) == 0);
    auto a = file_try_load(good.c_str()), b = file_try_load(bad.c_str());
    REQUIRE(a);
    REQUIRE(b);
    // Identical bytes show that the generated file was already in the form the encoder writes.
    CHECK(a->storage == b->storage);
}

namespace {

// One column as its bytes say it, read the plain way, block by block, from well-formed data of a
// map up to 64 blocks deep: the solid blocks and the colour entries in order.
struct PlainColumn {
    // A single word, which is what limits this reader to 64 levels.
    uint64_t solid = 0;
    std::vector<VxlEntry> entries;
};

// Serves as the reference for the decoder: it shares only the key layout with it and takes no
// shortcuts. Within a column the entries come out by rising z, so they can be compared with the
// map's in order.
std::vector<PlainColumn> read_plainly(const Bytes& d, int sx, int sy, int sz) {
    std::vector<PlainColumn> out;
    auto color_at = [&](size_t at) {
        REQUIRE(at + 4 <= d.size());
        return (uint32_t)d[at] | (uint32_t)d[at + 1] << 8 | (uint32_t)d[at + 2] << 16 | (uint32_t)d[at + 3] << 24;
    };
    size_t pos = 0;
    for(int y = 0; y < sy; y++) {
        for(int x = 0; x < sx; x++) {
            PlainColumn c;
            // Columns start solid and air is carved out. Setting the bits one at a time avoids
            // shifting by 64 when the map is 64 deep, which would be undefined.
            for(int z = 0; z < sz; z++)
                c.solid |= 1ull << z;
            for(;;) {
                REQUIRE(pos + 4 <= d.size());
                int n = d[pos], s = d[pos + 1], e = d[pos + 2], a = d[pos + 3];
                // Air runs from `a` up to but not including `s`; when the two are equal nothing is
                // removed.
                for(int z = a; z < s; z++)
                    c.solid &= ~(1ull << z);
                for(int z = s; z <= e; z++)
                    c.entries.push_back({vxl_key(x, y, z), color_at(pos + 4 + 4 * (size_t)(z - s))});
                if(n == 0) {
                    pos += 4 * (size_t)(e - s + 2);
                    break;
                }
                // For n = 3 and s = e = 10 there is one top colour and 3 - 1 - 1 = 1 underside
                // colour. With the next air starting at 21, that one belongs to z = 20.
                int top = e - s + 1, under = n - 1 - top;
                REQUIRE(pos + 4 * (size_t)n + 4 <= d.size());
                int next_air = d[pos + 4 * (size_t)n + 3];
                for(int k = 0; k < under; k++)
                    c.entries.push_back({vxl_key(x, y, next_air - under + k), color_at(pos + 4 + 4 * (size_t)(top + k))});
                pos += 4 * (size_t)n;
            }
            out.push_back(std::move(c));
        }
    }
    // Bytes left over would mean that the data describes more columns than the map has.
    CHECK(pos == d.size());
    return out;
}

// The entries of every column (x + size_x * y) in the order the map keeps them.
std::vector<std::vector<VxlEntry>> column_entries(const VoxelMap& map) {
    // A column lies in one chunk and chunks are sorted by key, so plain appending leaves each
    // column's entries sorted by z.
    std::vector<std::vector<VxlEntry>> out((size_t)map.size_x * map.size_y);
    for(const VxlChunk& c : map.chunks)
        for(const VxlEntry& e : c.view())
            out[(e.key >> 8 & 0xFFF) + (size_t)map.size_x * (e.key >> 20)].push_back(e);
    return out;
}

bool same_entries(const std::vector<VxlEntry>& a, const std::vector<VxlEntry>& b) {
    // Giving both end iterators makes lists of different length unequal. Colours are compared with
    // their fourth byte, which is stricter than check_same_world.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const VxlEntry& p, const VxlEntry& q) { return p.key == q.key && p.color == q.color; });
}

// Every column of `map` holds exactly the blocks and colours its bytes give, except for the
// default colour that edge blocks seen across the wrap receive when the file gave them none.
void check_as_read(const VoxelMap& map, const Bytes& data) {
    std::vector<PlainColumn> plain = read_plainly(data, map.size_x, map.size_y, map.size_z);
    std::vector<std::vector<VxlEntry>> entries = column_entries(map);
    auto as_read = [&](int x, int y) {
        const size_t c = (size_t)y * map.size_x + x;
        if(vxl_column(map, x, y)[0] != plain[c].solid)
            return false;
        if(same_entries(entries[c], plain[c].entries))
            return true;
        // Inner columns must match exactly, as only edge columns are given colours that the file
        // lacks.
        if(!(x == 0 || y == 0 || x == map.size_x - 1 || y == map.size_y - 1))
            return false;
        std::vector<VxlEntry> read;
        // Drops the entries the file does not mention, provided they have the default colour. What
        // is left must still be the file's list in full, so a missing or changed colour fails.
        for(const VxlEntry& e : entries[c]) {
            bool in_file = std::any_of(plain[c].entries.begin(), plain[c].entries.end(),
                                       [&](const VxlEntry& f) { return f.key == e.key; });
            if(in_file)
                read.push_back(e);
            else if(e.color != VXL_DEFAULT_COLOR)
                return false;
        }
        return same_entries(read, plain[c].entries);
    };
    for(int y = 0; y < map.size_y; y++) {
        for(int x = 0; x < map.size_x; x++) {
            // The check runs first as a plain condition, so that the message and the assertion are
            // reached only for a bad column; it is then repeated to report the failure.
            if(!as_read(x, y)) {
                INFO("column " << x << "," << y);
                REQUIRE(as_read(x, y));
            }
        }
    }
}

// Columns of every kind the reader treats apart: all air, 64 solid blocks, lone blocks at z 0 and
// at the bottom, the most spans a column can hold, ledges and caves, and rows of level ground
// (runs of one-colour columns) and of decks over level ground (runs of two-span columns with the
// same headers, through chunk edges) broken every few columns at shifting places.
VoxelMap column_kinds(int sx, int sy, int sz) {
    // Unsigned arithmetic wraps by definition, so the same position gives the same value on each
    // run.
    auto hash = [](int x, int y, int z) {
        uint32_t h = (uint32_t)x * 73856093u ^ (uint32_t)y * 19349663u ^ (uint32_t)z * 83492791u;
        h ^= h >> 13;
        return h * 0x5bd1e995u;
    };
    VoxelMap map;
    bool ok = vxl_build(
        map, sx, sy, sz,
        [&](int x, int y, uint64_t* words) {
            // Writes to word 0 only, so `sz` must not exceed 64.
            auto set = [&](int z) { words[0] |= 1ull << z; };
            // Rows go in bands of eight. In row 1 the level ground has period 7 + 1 = 8, so it is
            // interrupted at x = 3, 11, 19 and so on. The second band does the same with decks,
            // and the third picks a kind for each column.
            int kind = (y / 8) % 3 == 0   ? (x % (7 + y % 5) == 3 ? (int)(hash(x, y, 0) % 10) : 10)
                       : (y / 8) % 3 == 1 ? (x % (5 + y % 11) == 2 ? (int)(hash(x, y, 2) % 12) : 11)
                                          : (int)(hash(x, y, 1) % 10);
            for(int z = 0; z < sz; z++) {
                bool solid = false;
                switch(kind) {
                    case 0: break;                                                    // all air
                    case 1: solid = true; break;                                      // solid from z 0
                    case 2: solid = z == sz - 1; break;                               // the bottom block
                    case 3: solid = z == 0; break;                                    // a block at the top
                    case 4: solid = z == 0 || z == sz - 1; break;                     // both ends
                    case 5: solid = z % 2 == 0; break;                                // every other block
                    case 6: solid = z % 2 == 1; break;
                    case 7: solid = z >= (x * 3 + y) % sz; break;                     // slopes
                    // Solid from 10 to 19, from 26 to 29 and from 31 down, which gives three spans
                    // with an air gap only one block high between the last two.
                    case 8: solid = z >= 10 && !(z >= 20 && z < 26) && z != 30; break; // caves
                    case 9: solid = hash(x, y, z) % 2; break;
                    case 10: solid = z >= sz / 2; break;                              // level ground
                    // At depth 64 the deck starts at z = 12 and is one to four blocks thick
                    // depending on the row, well clear of the ground at 32.
                    case 11: solid = z >= sz / 2 || (z >= sz / 5 && z <= sz / 5 + y % 4); break; // a deck above
                }
                if(solid)
                    set(z);
            }
        },
        [&](int x, int y, int z) { return hash(x, y, z + 7) & 0xFFFFFF; });
    REQUIRE(ok);
    return map;
}

} // namespace

TEST_CASE("vxl: every kind of column decodes to what its bytes say, near the end of the data and far from it") {
    // Depth 64 fills the column's word exactly, while 40 leaves unused bits that must stay clear.
    for(int sz : {64, 40}) {
        INFO("depth " << sz);
        // Not a whole number of chunks wide, so that rows end inside a chunk.
        const int sx = 90, sy = 72;
        VoxelMap built = column_kinds(sx, sy, sz);
        Bytes data = vxl_encode(built);
        VoxelMap map = decode(sx, sy, sz, data);
        check_as_read(map, data);
        // The canonical form again, so the same blocks and colours as built.
        CHECK(vxl_encode(map) == data);

        // Over a map of the same size that held other columns, as the client replaces its map.
        VoxelMap reused = decode(sx, sy, sz, vxl_encode(solid_from(sx, sy, sz, sz / 3)));
        REQUIRE(vxl_create(reused, sx, sy, sz, data.data(), data.size()));
        REQUIRE(reused.geometry == map.geometry);
        // Comparing the entries chunk by chunk shows that none from the replaced map remain.
        for(size_t c = 0; c < map.chunks.size(); c++)
            REQUIRE(same_entries({reused.chunks[c].view().begin(), reused.chunks[c].view().end()},
                                 {map.chunks[c].view().begin(), map.chunks[c].view().end()}));

        // Cut at column ends and inside columns, most of them in the last few hundred bytes,
        // where long data stops being read without per-span bounds checks.
        const std::vector<size_t> ends = column_ends(data);
        // Taken from the decoded map and not from `built`, whose colours lack the fourth byte that
        // same_entries compares.
        const std::vector<std::vector<VxlEntry>> whole = column_entries(map);
        std::vector<size_t> cuts;
        // For 15 of the last 16 columns, cuts on the column's end, after the next header, and one
        // byte into the second word after it.
        for(size_t k = ends.size() - 16; k < ends.size() - 1; k++)
            cuts.insert(cuts.end(), {ends[k], ends[k] + 4, ends[k] + 9});
        for(size_t k = 100; k < ends.size(); k += 997)
            cuts.insert(cuts.end(), {ends[k] - 1, ends[k] + 5});
        for(size_t i = 0; i < cuts.size(); i++) {
            const size_t cut = cuts[i];
            // Near the end an offset can reach or pass the size of the data, where the load would
            // be complete and should succeed.
            if(cut >= data.size())
                continue;
            INFO("cut at " << cut << " of " << data.size());
            VoxelMap part;
            REQUIRE_FALSE(vxl_create(part, sx, sy, sz, data.data(), cut));
            if(i % 32 == 0)
                check_entries(part, false);
            size_t complete = std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin();
            std::vector<std::vector<VxlEntry>> got = column_entries(part);
            // The first column that is not as it should be, if any.
            size_t wrong = ends.size();
            for(size_t c = 0; c < ends.size() && wrong == ends.size(); c++) {
                int x = (int)(c % sx), y = (int)(c / sx);
                // Columns before the cut must equal the full load and those after it must be solid
                // without entries. The column that was cut is left out. The solid mask for 64
                // levels is spelled out because a shift by 64 is undefined.
                if(c < complete)
                    wrong = vxl_column(part, x, y)[0] == vxl_column(map, x, y)[0] && same_entries(got[c], whole[c]) ? wrong : c;
                else if(c > complete)
                    wrong = vxl_column(part, x, y)[0] == (sz == 64 ? ~0ull : (1ull << sz) - 1) && got[c].empty() ? wrong : c;
            }
            INFO("complete columns " << complete);
            REQUIRE(wrong == ends.size());
        }
    }
}

TEST_CASE("vxl: the overhang map is mostly two-span columns whose neighbours repeat their headers") {
    // What its benchmark stands for: decks over level ground, one colour per patch.
    VoxelMap map;
    REQUIRE(mapgen_overhang(map, 1, 192, 160));
    const Bytes data = vxl_encode(map);
    const std::vector<size_t> ends = column_ends(data);
    REQUIRE(ends.size() == 192u * 160u);
    // Collects a column's headers without its colours, so that two columns with the same blocks in
    // different colours compare equal. A two-span column gives eight bytes.
    auto headers = [&](size_t c) {
        Bytes h;
        for(size_t pos = c ? ends[c - 1] : 0;; pos += 4 * (size_t)data[pos]) {
            h.insert(h.end(), data.begin() + (ptrdiff_t)pos, data.begin() + (ptrdiff_t)pos + 4);
            if(data[pos] == 0)
                return h;
        }
    };
    size_t two = 0, repeated = 0;
    for(size_t c = 0; c < ends.size(); c++) {
        Bytes h = headers(c);
        if(h.size() != 8)
            continue;
        two++;
        // The first column of a row is left out, because the one before it in the data is the far
        // end of the previous row.
        repeated += c % 192 != 0 && headers(c - 1) == h;
    }
    // Of 30720 columns, more than 13824 and fewer than 21504 must have two spans, so a change to
    // the generator that shifts the mix fails here.
    CHECK(two > ends.size() * 45 / 100);
    CHECK(two < ends.size() * 70 / 100);
    CHECK(repeated > two * 6 / 10);
}

TEST_CASE("vxl: generated, flat, dense and overhang maps decode to what their bytes say and encode back unchanged") {
    struct Made {
        const char* name;
        VoxelMap map;
        bool ok;
    };
    // Smaller than the game's maps, but far longer than any column.
    Made made[4] = {{"generated", {}, false}, {"flat", {}, false}, {"dense", {}, false}, {"overhang", {}, false}};
    // The results are stored and required inside the loop, where the map's name is part of the
    // failure message.
    made[0].ok = mapgen_generate(made[0].map, 1, 144, 160);
    made[1].ok = mapgen_flat(made[1].map, 0x4C9A35, 8, 144, 160);
    made[2].ok = mapgen_dense(made[2].map, 1, 144, 160);
    made[3].ok = mapgen_overhang(made[3].map, 1, 144, 160);
    // With and without the AVX2 path (the second is what machines without it run).
    for(bool avx2 : {true, false}) {
        INFO("AVX2 path allowed: " << avx2);
        // This switch is global to the program. The last pass leaves it false, so it is set back
        // after the loop for whatever decodes next.
        vxl_decode_allow_avx2 = avx2;
        for(Made& m : made) {
            INFO(m.name);
            REQUIRE(m.ok);
            Bytes data = vxl_encode(m.map);
            VoxelMap map = decode(144, 160, 64, data);
            // Three separate views of one load: against the bytes, against the map they came from,
            // and against the rule that ties entries to exposed blocks.
            check_as_read(map, data);
            check_same_world(m.map, map);
            check_invariant(map);
            CHECK(vxl_encode(map) == data);
        }
        // The column kinds, whole.
        for(int sz : {64, 40}) {
            // The generated maps are all 64 deep, so the kinds at depth 40 are what take both
            // decoder paths through columns that do not fill a word.
            VoxelMap built = column_kinds(90, 72, sz);
            Bytes data = vxl_encode(built);
            VoxelMap map = decode(90, 72, sz, data);
            check_as_read(map, data);
            CHECK(vxl_encode(map) == data);
        }
    }
    vxl_decode_allow_avx2 = true;
    std::string path = std::string(GM_SHARED_DIR) + "/maps/hallway.vxl";
    auto file = file_try_load(path.c_str());
    if(!file) {
        MESSAGE("real map skipped: " << path << " is not present");
        return;
    }
    Bytes data(file->data(), file->data() + file->size());
    // Runs with the AVX2 path allowed again, and checks the file's own bytes without encoding them
    // first.
    VoxelMap map = decode(512, 512, 64, data);
    check_as_read(map, data);
}
