// Map exports: the file decodes to the map that was live, also while other threads edit blocks.
// The demo key tells in chat where the recording goes, as the screenshot and map keys do.
#include "net/demo_session.h"
#include "net/game_state.h"
#include "net/packets.h"
#include "net/session.h"
#include "support/scratch_dir.h"
#include "ui/hud_demo.h"
#include "ui/keys.h"
#include "world/world.h"

#include "mapgen.h"
#include "support/temp_config.h"

#include <doctest/doctest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A file that cannot be opened gives an empty vector, which is how the first test notices that the
// shared map is absent.
std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// world_map_replaced runs with the lock still held, so code that takes world_map_lock cannot get
// in between the swap and that call.
void set_live_map(VoxelMap map) {
    std::unique_lock lock(world_map_lock);
    world_map = std::move(map);
    world_map_replaced();
}

} // namespace

TEST_CASE("a map export decodes to the live map, and two in one second are two files") {
    TempConfig cfg;
    REQUIRE(std::filesystem::create_directory("vxl"));
    VoxelMap map;
    std::string shared = std::string(GM_SHARED_DIR) + "/maps/hallway.vxl";
    std::vector<uint8_t> hallway = read_bytes(shared);
    // The test needs a map with some content, not this one in particular; a generated map goes
    // through the same checks.
    if(!hallway.empty()) {
        REQUIRE(vxl_create(map, 512, 512, 64, hallway.data(), hallway.size()));
        MESSAGE("on the shared map");
    } else {
        REQUIRE(mapgen_generate(map, 7));
        MESSAGE("hallway.vxl not present: on a generated map");
    }
    // Passed by value, so `map` stays intact as the reference that the exported files are compared
    // with.
    set_live_map(map);

    std::string first, second;
    REQUIRE(map_export(&first));
    REQUIRE(map_export(&second));
    CHECK(first != second);
    // Index 1 is the newest chat line, so the second export is found there and the first has moved
    // on to index 2.
    CHECK(std::string(network_session.chat_log.lines[1].text) == "Saved map as " + second);
    CHECK(std::string(network_session.chat_log.lines[2].text) == "Saved map as " + first);
    // The first keeps the plain time form "vxl/<seconds>.vxl".
    CHECK(first.rfind("vxl/", 0) == 0);
    CHECK(first.find('-') == std::string::npos);
    for(const std::string& path : {first, second}) {
        std::vector<uint8_t> bytes = read_bytes(path);
        VoxelMap back;
        REQUIRE(vxl_create(back, 512, 512, 64, bytes.data(), bytes.size()));
        CHECK(back.geometry == map.geometry);
        // Encoding both maps again compares what the file format stores beyond the geometry.
        CHECK(vxl_encode(back) == vxl_encode(map));
    }
    set_live_map(VoxelMap{});
    CHECK_FALSE(map_export(nullptr));
    CHECK(std::string(network_session.chat_log.lines[1].text) == "Could not save map: no map is loaded");
}

TEST_CASE("a map export while another thread edits blocks holds one moment of the map (concurrent)") {
    TempConfig cfg;
    REQUIRE(std::filesystem::create_directory("vxl"));
    VoxelMap flat;
    REQUIRE(vxl_create(flat, 512, 512, 64));
    set_live_map(flat);
    // The editor builds and clears whole rows of 64 blocks, each row under one write lock: a file
    // written from one moment of the map has every row whole or empty.
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        for(int round = 0; !stop.load(); round++) {
            // y runs fastest, then z: round 64 is y 0, z 21. Rounds 0 to 1279 (64 x 20) build the
            // rows of z 20 to 39, rounds 1280 to 2559 clear them, and so on.
            int y = round % 64, z = 20 + (round / 64) % 20;
            bool build = (round / (64 * 20)) % 2 == 0;
            std::unique_lock lock(world_map_lock);
            for(int x = 0; x < 64; x++) {
                if(build)
                    vxl_set_block(world_map, x, y, z, 0x00FF00);
                else
                    vxl_remove_block(world_map, x, y, z);
            }
        }
    });
    std::vector<std::string> paths;
    for(int i = 0; i < 4; i++) {
        std::string path;
        // CHECK rather than REQUIRE: a throw here would skip the join below, and destroying a
        // thread that is still joinable terminates the program.
        CHECK(map_export(&path));
        paths.push_back(path);
    }
    stop = true;
    editor.join();
    for(const std::string& path : paths) {
        std::vector<uint8_t> bytes = read_bytes(path);
        VoxelMap back;
        REQUIRE(vxl_create(back, 512, 512, 64, bytes.data(), bytes.size()));
        int torn = 0;
        for(int z = 20; z < 40; z++)
            for(int y = 0; y < 64; y++) {
                int solid = 0;
                for(int x = 0; x < 64; x++)
                    solid += vxl_is_solid(back, x, y, z);
                // A row with 1 to 63 solid blocks was caught in the middle of an edit; 0 and 64
                // are the two finished states.
                torn += solid != 0 && solid != 64;
            }
        CHECK(torn == 0);
    }
    set_live_map(VoxelMap{});
}

TEST_CASE("the demo key says in chat where the recording goes, that it stopped, and why it could not start") {
    ScratchWorkDir scratch;
    network_session = NetworkSession{};
    demo_record_connection("qbl://127.0.0.1:32887", 3);
    hud_demo_toggle_recording();
    // The connection is known by now but no map start has been seen, so the toggle is refused with
    // a reason.
    CHECK(std::string(network_session.chat_log.lines[1].text) == "Could not record: no game to record yet");
    // This packet is what makes recording possible: the toggle that was refused above succeeds
    // after it.
    const uint8_t map_start[] = {PACKET_MAP_START, 0x00, 0x10, 0x00, 0x00};
    demo_record_packet(map_start, sizeof(map_start), 10.0);
    hud_demo_toggle_recording();
    REQUIRE(demo_recording());
    // Copied while the recording runs, because the stop message further down has to name the same
    // file.
    const std::string path = demo_record_path();
    CHECK(path.rfind("demos/", 0) == 0);
    CHECK(std::string(network_session.chat_log.lines[1].text) == "Recording demo to " + path);
    hud_demo_toggle_recording();
    CHECK_FALSE(demo_recording());
    CHECK(std::string(network_session.chat_log.lines[1].text) == "Stopped recording " + path);
    demo_record_disconnect();
    // The session is global, so the chat lines of this test are cleared for the next one.
    network_session = NetworkSession{};
}
