// Recording: a demo started by a map start names the client that made it.
#include "support/scratch_dir.h"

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
