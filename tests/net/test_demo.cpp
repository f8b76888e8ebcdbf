// Demo files: the writer's bytes read back, cut files, damaged files and failing disks.
#include "net/demo.h"
#include "support/scratch_dir.h"

#include <doctest/doctest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Shared by the tests here that write a demo. The checks repeat its values, so changing a field
// such as map_name means changing those comparisons too.
DemoHeader sample_header() {
    DemoHeader h;
    h.protocol_version = 4;
    h.start_time = 1798000000;
    h.client_version = "0.1.5";
    h.server_address = "qbl://127.0.0.1:32887";
    h.map_name = "river";
    return h;
}

// Packets of growing sizes so that cuts land inside headers, inside payloads and on boundaries.
std::vector<uint8_t> sample_demo(std::vector<std::vector<uint8_t>>& packets) {
    std::vector<uint8_t> out;
    demo_write_header(out, sample_header());
    for(int i = 0; i < 60; i++) {
        // The product is reduced before the 1 is added, so a packet is never empty and never
        // longer than 900 bytes. Packet 24 has 889 bytes, while packet 25 wraps round to 26.
        std::vector<uint8_t> p((size_t)(1 + i * 37 % 900));
        for(size_t k = 0; k < p.size(); k++)
            p[k] = (uint8_t)(i * 31 + k);
        // Times step by 50 ms, and records 0, 3, 6 and so on come from the recorder, the rest from
        // the server. The read-back test recomputes both from the index.
        demo_write_record(out, (uint32_t)(i * 50), p.data(), p.size(), i % 3 ? DEMO_FROM_SERVER : DEMO_FROM_RECORDER);
        // Kept in writing order, so packets[i] is the payload expected in record i.
        packets.push_back(p);
    }
    return out;
}

// Reads until fread gives 0 and appends only the n bytes it got, so a short last block adds no
// stale buffer bytes. A file that can't be opened ends the test at once.
std::vector<uint8_t> read_all(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = fopen(path.c_str(), "rb");
    REQUIRE(f);
    uint8_t buf[4096];
    size_t n;
    while((n = fread(buf, 1, sizeof(buf), f)) > 0)
        out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
}

// Overwrites four bytes in place, lowest byte first, the order in which the format keeps its
// numbers. The caller must make sure at + 4 lies within the vector, as nothing here grows it.
void put_u32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for(int i = 0; i < 4; i++)
        out[at + i] = (uint8_t)(v >> (8 * i));
}

} // namespace

TEST_CASE("a written demo reads back header and packets") {
    std::vector<std::vector<uint8_t>> packets;
    DemoFile f = demo_parse(sample_demo(packets));
    CHECK(f.status == DEMO_OK);
    CHECK(f.header.protocol_version == 4);
    CHECK(f.header.start_time == 1798000000);
    CHECK(f.header.client_version == "0.1.5");
    CHECK(f.header.server_address == "qbl://127.0.0.1:32887");
    CHECK(f.header.map_name == "river");
    // Must stop the test on a mismatch, because the loop below indexes both lists with the same i.
    REQUIRE(f.records.size() == packets.size());
    for(size_t i = 0; i < packets.size(); i++) {
        CHECK(f.records[i].time_ms == i * 50);
        CHECK(f.records[i].origin == (i % 3 ? DEMO_FROM_SERVER : DEMO_FROM_RECORDER));
        // The length is settled first, since the next check builds a vector from that many bytes.
        REQUIRE(f.records[i].length == packets[i].size());
        CHECK(std::vector<uint8_t>(f.packet(f.records[i]), f.packet(f.records[i]) + f.records[i].length) ==
              packets[i]);
    }
    // The duration is the time of the last record, 59 * 50 = 2950 ms.
    CHECK(f.duration_ms() == 59 * 50);
}

TEST_CASE("a demo cut anywhere plays up to its last whole packet") {
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> whole = sample_demo(packets);
    // Where each record ends, to know how many a cut keeps.
    DemoFile full = demo_parse(whole);
    REQUIRE(full.status == DEMO_OK);
    // A record's offset points at its payload, so stepping back over the record header gives the
    // place where the file header ends.
    size_t header_end = full.records[0].offset - DEMO_RECORD_HEADER_SIZE;
    // A step of 97 keeps the run short, yet starts at an empty file and lands at varied places
    // within records.
    for(size_t cut = 0; cut < whole.size(); cut += 97) {
        std::vector<uint8_t> part(whole.begin(), whole.begin() + (ptrdiff_t)cut);
        DemoFile f = demo_parse(part);
        size_t expect = 0;
        // Counts the records whose last payload byte lies before the cut. Records follow one
        // another in the file, so the first that doesn't fit ends the count.
        while(expect < full.records.size() && full.records[expect].offset + full.records[expect].length <= cut)
            expect++;
        CAPTURE(cut);
        // Without its whole header a file can't be played at all, unlike one that merely lost
        // records.
        if(cut < header_end) {
            CHECK_FALSE(f.playable());
            CHECK(f.records.empty());
            continue;
        }
        CHECK(f.playable());
        CHECK(f.records.size() == expect);
        // A cut exactly after the header or after a whole record leaves nothing half read, so it
        // can't be told from a shorter recording and reads as DEMO_OK. The test for expect > 0
        // keeps the index from wrapping below zero.
        bool on_boundary = cut == header_end || (expect > 0 && full.records[expect - 1].offset +
                                                                      full.records[expect - 1].length ==
                                                                  cut);
        CHECK(f.status == (on_boundary ? DEMO_OK : DEMO_TRUNCATED));
    }
}

TEST_CASE("damaged demos are refused or stop at the damage") {
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> good = sample_demo(packets);
    DemoFile ref = demo_parse(good);
    size_t first = ref.records[0].offset - DEMO_RECORD_HEADER_SIZE; // first record's time field
    size_t third = ref.records[2].offset - DEMO_RECORD_HEADER_SIZE;

    // A case damages a good demo and names the status and the number of records that must survive.
    // Byte 8 holds the format version, bytes 9 to 12 the header's length, and its fields start at
    // 13. In a record the time is at 0, the length at 4 and the origin at 8. Damage to the third
    // record leaves 2. A late first record leaves 1: its own time of 100000 is accepted, and the
    // second, at 50, then runs backwards.
    struct Case {
        const char* name;
        void (*damage)(std::vector<uint8_t>&, size_t first, size_t third);
        DemoReadStatus status;
        size_t records;
    } cases[] = {
        {"wrong magic", [](std::vector<uint8_t>& b, size_t, size_t) { b[0] = 'X'; }, DEMO_BAD_MAGIC, 0},
        {"newer format", [](std::vector<uint8_t>& b, size_t, size_t) { b[8] = DEMO_FORMAT_VERSION + 1; }, DEMO_TOO_NEW,
         0},
        {"format zero", [](std::vector<uint8_t>& b, size_t, size_t) { b[8] = 0; }, DEMO_BAD_HEADER, 0},
        {"header past the file", [](std::vector<uint8_t>& b, size_t, size_t) { put_u32(b, 9, 0xFFFFFFF0u); },
         DEMO_BAD_HEADER, 0},
        {"text past its header", [](std::vector<uint8_t>& b, size_t, size_t) { b[13 + 9] = 200; }, DEMO_BAD_HEADER, 0},
        {"third record empty", [](std::vector<uint8_t>& b, size_t, size_t t) { put_u32(b, t + 4, 0); }, DEMO_CORRUPT,
         2},
        {"third record beyond the file", [](std::vector<uint8_t>& b, size_t, size_t t) { put_u32(b, t + 4, 1u << 23); },
         DEMO_TRUNCATED, 2},
        {"third record beyond any packet", [](std::vector<uint8_t>& b, size_t, size_t t) { put_u32(b, t + 4, 0xFFFFFFFFu); },
         DEMO_CORRUPT, 2},
        {"third record of an unknown origin", [](std::vector<uint8_t>& b, size_t, size_t t) { b[t + 8] = 2; },
         DEMO_CORRUPT, 2},
        {"time runs backwards", [](std::vector<uint8_t>& b, size_t, size_t t) { put_u32(b, t, 1); }, DEMO_CORRUPT, 2},
        {"first record at a late time", [](std::vector<uint8_t>& b, size_t f, size_t) { put_u32(b, f, 100000); },
         DEMO_CORRUPT, 1},
    };
    for(const Case& c : cases) {
        CAPTURE(c.name);
        // A fresh copy for each case, so that damage doesn't add up and the offsets taken from the
        // good file still hold.
        std::vector<uint8_t> b = good;
        c.damage(b, first, third);
        DemoFile f = demo_parse(b);
        CHECK(f.status == c.status);
        CHECK(f.records.size() == c.records);
        CHECK_FALSE(f.message.empty());
    }
    // An empty file has no magic to match, so it is refused as a wrong one rather than as
    // truncated.
    CHECK(demo_parse({}).status == DEMO_BAD_MAGIC);
}

TEST_CASE("header fields a later version appends are skipped") {
    std::vector<uint8_t> b;
    demo_write_header(b, sample_header());
    // The header's length field, lowest byte first, counts the bytes that follow it.
    uint32_t len = (uint32_t)(b[9] | b[10] << 8 | b[11] << 16 | b[12] << 24);
    // Has to happen while the buffer holds only the header, so that the extra bytes land at its
    // end and ahead of the record.
    b.insert(b.end(), {0xAA, 0xBB, 0xCC});
    // The raised length tells the reader where records begin. With the old one, the three extra
    // bytes would be taken for the start of a record's time.
    put_u32(b, 9, len + 3);
    uint8_t packet[] = {15, 1, 2, 3};
    demo_write_record(b, 7, packet, sizeof(packet));
    DemoFile f = demo_parse(b);
    CHECK(f.status == DEMO_OK);
    CHECK(f.header.map_name == "river");
    REQUIRE(f.records.size() == 1);
    CHECK(f.records[0].time_ms == 7);
    CHECK(f.packet(f.records[0])[0] == 15);
}

TEST_CASE("a file of the first format, without origins, reads as the server's packets") {
    std::vector<uint8_t> b;
    demo_write_header(b, sample_header());
    // Only the version byte changes, as the header is otherwise read the same way in both formats.
    b[8] = 1;
    const uint8_t packets[][3] = {{4, 7, 1}, {28, 7, 5}};
    for(int i = 0; i < 2; i++) {
        // Records are built by hand because demo_write_record would add an origin byte. The second
        // one becomes 20 0 0 0, 3 0 0 0, then its payload 28 7 5.
        for(uint32_t v : {(uint32_t)(i * 20), 3u})
            for(int k = 0; k < 4; k++)
                b.push_back((uint8_t)(v >> (8 * k)));
        b.insert(b.end(), packets[i], packets[i] + 3);
    }
    DemoFile f = demo_parse(b);
    CHECK(f.status == DEMO_OK);
    REQUIRE(f.records.size() == 2);
    for(int i = 0; i < 2; i++) {
        CHECK(f.records[i].origin == DEMO_FROM_SERVER);
        CHECK(f.records[i].time_ms == (uint32_t)(i * 20));
        CHECK(std::vector<uint8_t>(f.packet(f.records[i]), f.packet(f.records[i]) + 3) ==
              std::vector<uint8_t>(packets[i], packets[i] + 3));
    }
}

TEST_CASE("the writer's file holds what was added, in order, after close") {
    ScratchDir dir;
    std::string path = dir / "gm-demo";
    DemoWriter w;
    REQUIRE(w.open(path.c_str(), sample_header()));
    std::vector<uint8_t> packet(3000);
    for(uint32_t i = 0; i < 200; i++) { // several blocks
        // The same buffer is reused for all packets, so the writer has to take its own copy in
        // add. If it kept the pointer, the check on the first byte below would find later numbers
        // in earlier records.
        packet[0] = (uint8_t)i;
        w.add(i * 10, packet.data(), packet.size());
    }
    // Closing comes before reading the file back, since added packets may still be waiting to be
    // written.
    w.close();
    CHECK_FALSE(w.failed());
    DemoFile f = demo_parse(read_all(path));
    CHECK(f.status == DEMO_OK);
    REQUIRE(f.records.size() == 200);
    for(uint32_t i = 0; i < 200; i++) {
        CHECK(f.records[i].time_ms == i * 10);
        CHECK(f.packet(f.records[i])[0] == (uint8_t)i);
    }
    // The count covers the whole file, header and record headers included, not just the payloads.
    CHECK(w.bytes_written() == f.bytes.size());
}

TEST_CASE("a full disk or a missing folder ends the recording with a reason") {
    DemoWriter missing;
    CHECK_FALSE(missing.open("/nonexistent-folder/x.gmdemo", sample_header()));
    CHECK(missing.failed());
    CHECK_FALSE(missing.error().empty());

    // On Linux /dev/full opens normally but fails writes with "No space left on device". Where it
    // doesn't exist, this half of the test is skipped.
    if(FILE* probe = fopen("/dev/full", "wb")) {
        fclose(probe);
        DemoWriter full;
        REQUIRE(full.open("/dev/full", sample_header()));
        std::vector<uint8_t> packet(1000, 7);
        // The failure may show only some packets after the first, so the loop goes on until it
        // does, up to 200,000 bytes of payload.
        for(int i = 0; i < 200 && !full.failed(); i++)
            full.add((uint32_t)i, packet.data(), packet.size());
        // Anything still held back is written at the latest here, so the failure is checked only
        // afterwards.
        full.close();
        CHECK(full.failed());
        CHECK(full.error().find("space") != std::string::npos);
        // Later packets are ignored, not queued without end.
        full.add(1000, packet.data(), packet.size());
        CHECK_FALSE(full.is_open());
    }
}
