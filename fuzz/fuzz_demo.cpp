// Arbitrary bytes as a demo file: the reader never reads outside them, and what it accepts writes
// back to a file that reads the same.
#include "net/demo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Unlike assert, this stays active under NDEBUG, and abort() is what makes the fuzzer keep the
// input. The do/while lets it stand as one statement, as in the unbraced loop at the end.
#define REQUIRE(cond)                                                                              \
    do {                                                                                           \
        if(!(cond)) {                                                                              \
            fprintf(stderr, "fuzz_demo: %s failed at line %d\n", #cond, __LINE__);                \
            abort();                                                                               \
        }                                                                                          \
    } while(0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DemoFile f = demo_parse(std::vector<uint8_t>(data, data + size));
    if(!f.playable()) {
        REQUIRE(f.records.empty());
        REQUIRE(!f.message.empty());
        return 0;
    }
    std::vector<uint8_t> again;
    demo_write_header(again, f.header);
    // Starting at 0 lets the first record have any time; equal times pass too, so 0, 5, 5 holds
    // and 5, 4 aborts.
    uint32_t last = 0;
    for(const DemoRecord& r : f.records) {
        REQUIRE(r.length > 0 && r.length <= DEMO_RECORD_MAX);
        // Checked before packet(r) is handed to the writer below, which needs the whole range to
        // lie in the input.
        REQUIRE(r.offset + r.length <= size);
        REQUIRE(r.time_ms >= last);
        last = r.time_ms;
        REQUIRE(r.origin == DEMO_FROM_SERVER || r.origin == DEMO_FROM_RECORDER);
        demo_write_record(again, r.time_ms, f.packet(r), r.length, r.origin);
    }
    // The first parse only had to be playable(), but the rewritten bytes must give DEMO_OK.
    DemoFile g = demo_parse(again);
    REQUIRE(g.status == DEMO_OK);
    // Must precede the loop below, which uses g's indices on f.records.
    REQUIRE(g.records.size() == f.records.size());
    REQUIRE(g.header.map_name == f.header.map_name);
    REQUIRE(g.header.server_address == f.header.server_address);
    REQUIRE(g.header.start_time == f.header.start_time);
    // Lengths are compared first, so memcmp runs only when both packets have that many bytes.
    for(size_t i = 0; i < g.records.size(); i++)
        REQUIRE(g.records[i].length == f.records[i].length && g.records[i].origin == f.records[i].origin &&
                memcmp(g.packet(g.records[i]), f.packet(f.records[i]), f.records[i].length) == 0);
    return 0;
}
