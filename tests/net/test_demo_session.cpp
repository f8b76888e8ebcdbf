// Recording: a demo started by a map start names the client that made it. Playback: a flood of
// packets at one time stamp is spread over frames.
#include "flood.h"
#include "support/scratch_dir.h"
#include "test_handlers_fixture.h"

#include "core/file.h"
#include "core/version.h"
#include "net/demo_session.h"
#include "net/packets.h"

#include <doctest/doctest.h>

#include <optional>
#include <string>
#include <vector>

TEST_CASE("a recorded demo's header carries the client's version from the build") {
    ScratchWorkDir scratch;
    demo_record_connection("qbl://127.0.0.1:32887", 3);
    demo_record_armed = true;
    // A map start of an older server: the map size only.
    const uint8_t map_start[] = {PACKET_MAP_START, 0x00, 0x10, 0x00, 0x00};
    demo_record_packet(map_start, sizeof(map_start), 10.0);
    REQUIRE(demo_recording());
    const std::string path = demo_record_path();
    demo_record_disconnect();
    demo_record_armed = false;

    std::optional<FileBuffer> file = file_try_load(path.c_str());
    REQUIRE(file);
    DemoFile demo = demo_parse(std::vector<uint8_t>(file->data(), file->data() + file->size()));
    REQUIRE(demo.playable());
    const std::string numbers = std::to_string(GLINTMOOR_VERSION_MAJOR) + "." +
                                std::to_string(GLINTMOOR_VERSION_MINOR) + "." + std::to_string(GLINTMOOR_VERSION_PATCH);
    CHECK(demo.header.client_version == numbers);
    CHECK(demo.header.client_version == GLINTMOOR_VERSION);
    CHECK(std::string(GAME_VERSION) == "v" + numbers);
    CHECK(demo.header.server_address == "qbl://127.0.0.1:32887");
    CHECK(demo.records.size() == 1);
}

TEST_CASE("a demo's flood at one time stamp plays over frames, in order, a bounded part each frame") {
    ScratchWorkDir scratch;
    GameFixture fixture;
    constexpr int FLOOD = 3000;
    std::vector<uint8_t> file;
    demo_write_header(file, DemoHeader{});
    for(int i = 0; i < FLOOD; i++) {
        std::vector<uint8_t> p = flood_build(i);
        demo_write_record(file, 1000, p.data(), p.size());
    }
    FILE* f = fopen("flood.gmdemo", "wb");
    REQUIRE(f);
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
    std::string error, warning;
    REQUIRE(demo_play_open("flood.gmdemo", error, warning));
    ClockSource saved = clock_set_source(flood_clock);
    int standing = 0, frames = 0;
    demo_play_update(2.0);
    while(standing < FLOOD && frames < FLOOD) {
        int now_standing = flood_builds_standing(FLOOD);
        REQUIRE(now_standing > standing);
        CHECK(now_standing - standing <= FLOOD_SHARE);
        standing = now_standing;
        frames++;
        demo_play_update(1.0 / 60);
    }
    clock_set_source(saved);
    CHECK(standing == FLOOD);
    CHECK(frames >= FLOOD / FLOOD_SHARE);
    CHECK(demo_playback.next == demo_playback.file.records.size());
    demo_play_close();
}
