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

// The recording opens on the map start packet, not on the connection: the address is noted and the
// recorder armed first, and `demo_recording` is required to be true once the packet has gone in.
// The file is then read back from disk and parsed, so the header is checked as a later reader
// would get it.
TEST_CASE("a recorded demo's header carries the client's version from the build") {
    ScratchWorkDir scratch;
    demo_record_connection("qbl://127.0.0.1:32887", 3);
    demo_record_armed = true;
    // A map start of an older server: the map size only.
    const uint8_t map_start[] = {PACKET_MAP_START, 0x00, 0x10, 0x00, 0x00};
    demo_record_packet(map_start, sizeof(map_start), 10.0);
    REQUIRE(demo_recording());
    // The path is taken while the recording is still running, because the disconnect on the next
    // line ends it and the file is opened again by this name.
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
    // The display string has a leading "v" that the header's version must not have, so the two are
    // compared against the same bare numbers.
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
    // This one step of 2.0 passes the flood's time stamp, so all 3000 records are due together.
    // From here on, what holds them back is the share per frame and not the time.
    demo_play_update(2.0);
    // Each pass must find more blocks standing than the one before, so the loop cannot stall. The
    // bound on `frames` is a second stop: at one block a frame, 3000 frames would be enough.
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
    // With at most `FLOOD_SHARE` blocks a frame, fewer frames than this quotient could not have
    // placed the whole flood. The final check then shows the read position just past the last
    // record, so no record was left unplayed.
    CHECK(frames >= FLOOD / FLOOD_SHARE);
    CHECK(demo_playback.next == demo_playback.file.records.size());
    demo_play_close();
}

TEST_CASE("the recording player's own shots, tool and reload counts reach its replay") {
    ScratchWorkDir scratch;
    GameFixture fixture;
    constexpr uint8_t RECORDER = 7;
    demo_record_connection("qbl://127.0.0.1:32887", 3);
    demo_record_armed = true;
    // Arriving packets are stamped with the fixture's clock. It moves on by 1 three times below,
    // which puts the records at 0, 1, 2 and 3 after the map start and lets the seeks to 1.5 and
    // 2.5 land between them.
    auto arrive = [](const std::vector<uint8_t>& p) { demo_record_packet(p.data(), p.size(), GameFixture::clock); };
    arrive(hex("12 00 10 00 00"));
    REQUIRE(demo_recording());
    arrive(state_data(RECORDER, 0, ctf_data()));
    // The recorder itself, with the SMG (30 - 120 from the weapon table).
    arrive(hex("09") + std::vector<uint8_t>{RECORDER, 0, 1, 2, 0, 0, 0, 0, 0x30, 0x20, 0x10} + text_z("Rec"));
    GameFixture::clock += 1;
    REQUIRE(network_send_packet(PacketSetTool{RECORDER, TOOL_GUN}));
    REQUIRE(network_send_weapon_input(RECORDER, PLAYER_WEAPON_PRIMARY));
    // Not passed on to anyone: stays out of the demo.
    REQUIRE(network_send_packet(PacketOrientationData{{1, 0, 0}}));
    GameFixture::clock += 1;
    REQUIRE(network_send_weapon_input(RECORDER, 0));
    // The recorder's own reload carries 4 and 90, while the server's answer below carries 30 and
    // 64. The differing counts show which of the two packets a replayed value came from.
    REQUIRE(network_send_packet(PacketWeaponReload{RECORDER, 4, 90}));
    // The server's answer to the reload, to the recorder alone: its counts afterwards.
    GameFixture::clock += 1;
    arrive(hex("1C") + std::vector<uint8_t>{RECORDER, 30, 64});
    const std::string path = demo_record_path();
    demo_record_disconnect();
    demo_record_armed = false;

    std::string error, warning;
    network_connected = false;
    REQUIRE(demo_play_open(path.c_str(), error, warning));
    std::vector<DemoOrigin> origins;
    std::vector<uint8_t> ids;
    // The first byte of a stored packet is its id. Ids and origins are collected in file order, so
    // the two lists below line up entry by entry: the first reload comes from the recorder, the
    // last from the server.
    for(const DemoRecord& r : demo_playback.file.records) {
        origins.push_back(r.origin);
        ids.push_back(demo_playback.file.packet(r)[0]);
    }
    CHECK(ids == std::vector<uint8_t>{PACKET_MAP_START, PACKET_STATE_DATA, PACKET_EXISTING_PLAYER, PACKET_SET_TOOL,
                                      PACKET_WEAPON_INPUT, PACKET_WEAPON_INPUT, PACKET_WEAPON_RELOAD,
                                      PACKET_WEAPON_RELOAD});
    CHECK(origins == std::vector<DemoOrigin>{DEMO_FROM_SERVER, DEMO_FROM_SERVER, DEMO_FROM_SERVER,
                                             DEMO_FROM_RECORDER, DEMO_FROM_RECORDER, DEMO_FROM_RECORDER,
                                             DEMO_FROM_RECORDER, DEMO_FROM_SERVER});
    CHECK(demo_playback.recorder_id == RECORDER);

    const Player& rec = game_map.players[RECORDER];
    demo_play_seek(1.5);
    CHECK(rec.tool == TOOL_GUN);
    CHECK((rec.weapon_input & PLAYER_WEAPON_PRIMARY) != 0);
    CHECK(rec.ammo == 30);
    demo_play_seek(2.5);
    CHECK((rec.weapon_input & PLAYER_WEAPON_PRIMARY) == 0);
    // The server's answer sets the counts and is not heard: the live client played nothing either.
    GameFixture::sounds.clear();
    demo_play_seek(demo_play_duration());
    CHECK(rec.ammo == 30);
    CHECK(rec.ammo_reserve == 64);
    CHECK(GameFixture::sounds.empty());
    // The reload it started is heard where it stands, as the other players heard it.
    demo_play_seek(0);
    // Going back to 0 and then to 1.5 puts the replay just before the reload at 2 again. The
    // sounds are cleared there, so the single one counted after 2.5 belongs to the reload.
    demo_play_seek(1.5);
    GameFixture::sounds.clear();
    demo_play_seek(2.5);
    REQUIRE(GameFixture::sounds.size() == 1);
    CHECK(GameFixture::sounds[0].effect == SOUND_SMGRELOAD);
    CHECK(GameFixture::sounds[0].owner == RECORDER);
    demo_play_close();
}
