// The map download through the real handlers: zlib streams of real VXL images, the map cache in a
// scratch working directory, and local map files.
#include "game/game_map.h"
#include "glintmoor_version.h"
#include "net/session.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"
#include "test_handlers_fixture.h"

#include "core/file.h"
#include "core/folders.h"
#include "world/vxl.h"

#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace {

// The output buffer has libdeflate's worst-case size, so the compressor cannot run out of room. It
// returns 0 when the output does not fit, which the second REQUIRE would catch. The vector is then
// cut to the bytes written, because the tests announce its size as the length of the transfer.
std::vector<uint8_t> zlib(const std::vector<uint8_t>& raw, int level = 6) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    REQUIRE(c);
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, raw.size()));
    size_t n = libdeflate_zlib_compress(c, raw.data(), raw.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    REQUIRE(n > 0);
    out.resize(n);
    return out;
}

// An empty map with one marker block whose place and colour tell maps apart.
VoxelMap marker_map(int marker) {
    VoxelMap m;
    REQUIRE(vxl_create(m, 512, 512, 64));
    // Both the x coordinate and the colour move with the marker: marker 5 puts colour 0x12345B at
    // (15, 20, 30). Maps with different markers thus encode differently, which lets a test tell
    // which one is live.
    vxl_set_block(m, 10 + marker, 20, 30, 0x123456 + (uint32_t)marker);
    return m;
}

// Scrambles an integer with shifts and with multiplications that wrap at 32 bits, so neighbouring
// cells get unrelated heights and colours. There is no seed or state: a cell has the same value in
// every run, and failures can be repeated.
uint32_t mix(uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352d;
    v ^= v >> 15;
    v *= 0x846ca68b;
    v ^= v >> 16;
    return v;
}

// Uneven ground with a colour of its own for every visible block: a stream of several MiB.
const VoxelMap& rough_map() {
    // The lambda runs on the first call and its result is kept, so later calls hand out the same
    // map without building it again.
    static VoxelMap m = [] {
        VoxelMap r;
        bool ok = vxl_build(
            r, 512, 512, 64,
            [](int x, int y, uint64_t* words) {
                // The remainder lies in 0 to 7, so the ground starts at a height of 24 to 31,
                // different from column to column.
                int top = 24 + (int)(mix((uint32_t)(x * 512 + y)) % 8);
                // Sets bits top to 63 and clears those below: a top of 24 leaves 40 of the 64 bits
                // set. The shift count stays under 64, as the language requires.
                words[0] = ~0ull << top;
            },
            [](int x, int y, int z) { return mix((uint32_t)((x * 512 + y) * 64 + z)) & 0xFFFFFF; });
        REQUIRE(ok);
        return r;
    }();
    return m;
}

// Compressed once at level 1, which favours speed over size, and then kept. Callers share this one
// vector by reference.
const std::vector<uint8_t>& rough_stream() {
    static std::vector<uint8_t> s = zlib(vxl_encode(rough_map()), 1);
    return s;
}

std::vector<uint8_t> live_encoding() {
    // The shared lock covers the encoding and ends on return. Callers compare a copy of the bytes,
    // so they need not hold the lock themselves.
    std::shared_lock lock(world_map_lock);
    return vxl_encode(world_map);
}

// Replaces the live map from encoded bytes. The REQUIRE ends a test whose starting map did not
// load, since its later checks that the old map stayed would prove nothing.
void put_live(const VoxelMap& m) {
    std::vector<uint8_t> bytes = vxl_encode(m);
    REQUIRE(map_replace_from_vxl(bytes.data(), bytes.size()));
}

// The short form: the id byte 0x12 and a little-endian size, 5 bytes in all. It carries no CRC, so
// no cache lookup or answer follows from it.
std::vector<uint8_t> map_start(uint32_t size) {
    return hex("12") + le_i32((int32_t)size);
}

// The long form adds a CRC and a zero-terminated name. The casts to int32_t keep the bit pattern,
// so a CRC above 0x7FFFFFFF reaches the packet unchanged.
std::vector<uint8_t> map_start(uint32_t size, uint32_t crc, const std::string& name) {
    return hex("12") + le_i32((int32_t)size) + le_i32((int32_t)crc) + text_z(name);
}

void send_chunks(const std::vector<uint8_t>& stream, size_t chunk) {
    for(size_t at = 0; at < stream.size(); at += chunk) {
        // The last chunk takes what is left: 250 bytes in chunks of 100 go out as 100, 100 and 50.
        // An empty stream sends no packet. The chunk size must not be 0, or the loop would never
        // advance.
        size_t n = std::min(chunk, stream.size() - at);
        std::vector<uint8_t> p(n + 1);
        p[0] = PACKET_MAP_CHUNK;
        memcpy(p.data() + 1, stream.data() + at, n);
        if(n > 64)
            network_dispatch(p.data(), p.size()); // large: no second copy
        else
            GameFixture::receive(p);
    }
}

// State data is what ends a transfer: on this packet the collected chunks are inflated and, if
// they hold a valid map, put in place of the live one.
std::vector<uint8_t> end_of_transfer() {
    return state_data(3, 0, ctf_data());
}

} // namespace

TEST_CASE("Chunks of 1 byte, 1,000 bytes and 2 MiB reach the same map") {
    const std::vector<uint8_t>& stream = rough_stream();
    REQUIRE(stream.size() > 2 * MAP_TRANSFER_STEP); // so that 2 MiB chunks outgrow the first buffer
    const std::vector<uint8_t> expected = vxl_encode(rough_map());
    // The stream is longer than the largest of these sizes, so even the last round needs at least
    // two packets. With size 1, every byte of the stream travels in a packet of its own.
    for(size_t chunk : {(size_t)1, (size_t)1000, 2 * MAP_TRANSFER_STEP}) {
        CAPTURE(chunk);
        GameFixture f;
        LogCapture log;
        GameFixture::receive(map_start((uint32_t)stream.size()));
        CHECK(network_session.map_transfer.loading);
        CHECK(network_session.map_transfer.expected == stream.size());
        send_chunks(stream, chunk);
        CHECK(network_session.map_transfer.received == stream.size());
        // An exact comparison works here because the received and expected counts are equal, as
        // the lines above have checked.
        CHECK(map_transfer_progress() == 1.0f);
        GameFixture::receive(end_of_transfer());
        CHECK_FALSE(network_session.map_transfer.loading);
        CHECK(log.contains("map data was " + std::to_string(stream.size()) + " bytes"));
        CHECK(live_encoding() == expected);
        // Checks capacity and not size: a cleared vector would be empty too, but could still hold
        // several MiB of memory.
        CHECK(network_session.map_transfer.buffer.capacity() == 0); // released
    }
}

TEST_CASE("Loading shows received and expected bytes; map start resets players and logs out") {
    GameFixture f;
    GameFixture::join(4, 0, "Someone");
    // Login state, player 4 and the camera mode are set to values that the map start has to
    // change. Otherwise the checks after it could pass without any reset.
    network_session.logged_in = true;
    camera.camera_mode = CAMERA_FIRST_PERSON;
    const std::vector<uint8_t> stream = zlib(vxl_encode(marker_map(1)));
    // Announces four times the real size, so the whole stream fills just a quarter of the bar.
    GameFixture::receive(map_start(4 * (uint32_t)stream.size()));
    CHECK(network_session.map_transfer.loading);
    CHECK_FALSE(network_session.logged_in);
    CHECK_FALSE(game_map.players[4].connected);
    CHECK(camera.camera_mode == CAMERA_OVERVIEW);
    CHECK(map_transfer_progress() == 0.0f);
    // Half the size plus one makes exactly two packets: a stream of 1,001 bytes would go out as
    // 501 and 500.
    send_chunks(stream, stream.size() / 2 + 1);
    CHECK(network_session.map_transfer.received == stream.size());
    CHECK(map_transfer_progress() == doctest::Approx(0.25f));
    GameFixture::receive(map_start(0));
    CHECK(map_transfer_progress() == 0.0f); // nothing expected: no division
}

TEST_CASE("More bytes than announced fill the bar no further; the map name is kept printable") {
    GameFixture f;
    // A start with a CRC looks into the cache folder, so the test runs in a scratch directory and
    // cannot meet a file left there by something else.
    ScratchWorkDir dir;
    const std::vector<uint8_t> stream = zlib(vxl_encode(marker_map(1)));
    // The announced size is a third of the real one, so the plain ratio would come to about 3 and
    // must be capped at 1. The hex escape in the name ends before the w, which is no hex digit; it
    // and the newline each turn into a question mark.
    GameFixture::receive(map_start((uint32_t)stream.size() / 3, 0x12345678, std::string("Hall\x01way\nTwo")));
    send_chunks(stream, 100);
    CHECK(network_session.map_transfer.received == stream.size());
    CHECK(map_transfer_progress() == 1.0f);
    CHECK(std::string(network_session.map_transfer.map_name) == "Hall?way?Two");
    GameFixture::receive(map_start(10));
    CHECK(network_session.map_transfer.map_name[0] == 0); // a start without a name forgets the old one
}

TEST_CASE("A corrupt, short or oversized stream keeps the old map and the game goes on") {
    const std::vector<uint8_t> good = zlib(vxl_encode(marker_map(2)));
    std::vector<uint8_t> flipped = good;
    flipped[flipped.size() / 2] ^= 0x55;
    std::vector<uint8_t> bad_trailer = good;
    bad_trailer.back() ^= 1; // the Adler-32 no longer matches
    const std::vector<uint8_t> half(good.begin(), good.begin() + good.size() / 2);
    const std::vector<uint8_t> five(good.begin(), good.begin() + 5);
    std::vector<uint8_t> not_a_map = zlib(std::vector<uint8_t>(1000, 0xFF)); // inflates, is no VXL
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
    };
    const Case cases[] = {
        {"a flipped byte", flipped},    {"a wrong checksum", bad_trailer}, {"the first half", half},
        {"five bytes", five},           {"no bytes at all", {}},           {"zlib, but not a map", not_a_map},
    };
    // The streams derive from marker 2 and the live map from marker 7, so a damaged stream that
    // was accepted would show in the encoding.
    const VoxelMap old = marker_map(7);
    const std::vector<uint8_t> old_bytes = vxl_encode(old);
    for(const Case& k : cases) {
        CAPTURE(k.name);
        GameFixture f;
        put_live(old);
        LogCapture log;
        // The announced size matches the bytes sent, even for the empty stream, so a refusal must
        // come from the content and not from a wrong count.
        GameFixture::receive(map_start((uint32_t)k.stream.size()));
        send_chunks(k.stream, 300);
        GameFixture::receive(end_of_transfer());
        CHECK(live_encoding() == old_bytes);
        // The map part of the transfer fails, but the game part of the same state data still has
        // to take effect, once.
        CHECK(GameFixture::team_selections == 1);
        CHECK_FALSE(network_session.map_transfer.loading);
        CHECK(log.contains("map data was " + std::to_string(k.stream.size()) + " bytes"));
    }
}

TEST_CASE("Inflating is bounded by the largest map the world can encode") {
    const std::vector<uint8_t> zeros(3 * MAP_TRANSFER_STEP, 0);
    const std::vector<uint8_t> small = zlib(zeros);
    std::vector<uint8_t> out;
    // The zeros inflate to three steps, one more than this call allows. A refusal must leave the
    // output empty instead of holding the part that did fit.
    CHECK_FALSE(map_inflate(small.data(), small.size(), 2 * MAP_TRANSFER_STEP, out));
    CHECK(out.empty());
    // The limit is inclusive: output of exactly that size is accepted.
    CHECK(map_inflate(small.data(), small.size(), 3 * MAP_TRANSFER_STEP, out));
    CHECK(out == zeros);

    // A few hundred KiB that would inflate past the bound: refused, the old map stays.
    GameFixture f;
    const VoxelMap old = marker_map(3);
    put_live(old);
    // One byte more than the bound once inflated, yet small when compressed. The compressed size
    // therefore raises no alarm, and the limit has to act while inflating.
    const std::vector<uint8_t> bomb = zlib(std::vector<uint8_t>(MAP_TRANSFER_MAX_VXL + 1, 0), 1);
    GameFixture::receive(map_start((uint32_t)bomb.size()));
    send_chunks(bomb, bomb.size());
    // The capture starts after the chunks, so the refusal it finds was written when the transfer
    // ended.
    LogCapture log;
    GameFixture::receive(end_of_transfer());
    CHECK(log.contains("refused"));
    CHECK(live_encoding() == vxl_encode(old));

    // Compressed bytes beyond the bound are dropped at once, whatever follows.
    GameFixture::receive(map_start(0));
    // One id byte plus MAP_TRANSFER_MAX_VXL + 1 bytes of data, which is one byte over the bound.
    std::vector<uint8_t> huge(MAP_TRANSFER_MAX_VXL + 2, 0);
    huge[0] = PACKET_MAP_CHUNK;
    network_dispatch(huge.data(), huge.size());
    CHECK(network_session.map_transfer.overflowed);
    CHECK(network_session.map_transfer.buffer.capacity() == 0);
    const std::vector<uint8_t> good = zlib(vxl_encode(marker_map(4)));
    // A valid stream sent later in the same transfer must not be picked up: once overflowed, the
    // transfer stays refused and the old map stays live.
    send_chunks(good, 1000);
    GameFixture::receive(end_of_transfer());
    CHECK(live_encoding() == vxl_encode(old));
}

TEST_CASE("Map starts: the short form asks nothing, malformed ones are refused") {
    struct Case {
        const char* name;
        std::vector<uint8_t> packet;
        bool accepted;
    };
    const Case cases[] = {
        {"4 bytes", hex("12 00 01 00 00"), true},
        {"5 bytes", hex("12 00 01 00 00 04"), false},
        {"8 bytes: a CRC, no name", hex("12 00 01 00 00 04 03 02 01"), false},
        {"a name without terminator", hex("12 00 01 00 00 04 03 02 01 'map'"), false},
        {"an empty name", hex("12 00 01 00 00 04 03 02 01 00"), true},
        {"3 bytes", hex("12 00 01 00"), false},
    };
    for(const Case& k : cases) {
        CAPTURE(k.name);
        GameFixture f;
        ScratchWorkDir scratch;
        LogCapture log;
        GameFixture::receive(k.packet);
        CHECK(network_session.map_transfer.loading == k.accepted);
        CHECK(network_session.map_transfer.active == k.accepted);
        // The case names count the bytes after the id. The short form is 5 bytes with the id, so
        // anything longer carries more than a size.
        bool long_form = k.packet.size() > 5;
        CHECK(log.contains("map crc32") == (k.accepted && long_form));
        CHECK(log.contains("map name") == (k.accepted && long_form));
        if(k.accepted && long_form) {
            // The CRC bytes 04 03 02 01 are read lowest byte first and give 0x01020304, while the
            // cache file name lists them in packet order: 04030201.
            CHECK(log.contains("map crc32: 0x01020304"));
            CHECK(log.contains("cache/04030201.vxl"));
            REQUIRE(GameFixture::sent.size() == 1);
            CHECK(GameFixture::sent[0].id == 31);
            CHECK(GameFixture::sent[0].payload == hex("00")); // no such file: send it
        } else {
            CHECK(GameFixture::sent.empty());
        }
    }
}

TEST_CASE("A cached map found by CRC is used and answered; a cut one is answered not cached") {
    const VoxelMap cached = marker_map(5);
    const VoxelMap streamed = marker_map(6);
    const std::vector<uint8_t> stream = zlib(vxl_encode(streamed));
    const std::vector<uint8_t> cached_bytes = vxl_encode(cached);
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas capture nothing. Their paths are
        // relative, so they may run only after the scratch directory has become the working
        // directory.
        void (*make)(const std::vector<uint8_t>& vxl);
        bool used;
    };
    const Case cases[] = {
        {"a whole file",
         [](const std::vector<uint8_t>& vxl) {
             FILE* f = fopen("cache/04030201.vxl", "wb");
             REQUIRE(f);
             fwrite(vxl.data(), 1, vxl.size(), f);
             fclose(f);
         },
         true},
        {"a cut file",
         [](const std::vector<uint8_t>& vxl) {
             FILE* f = fopen("cache/04030201.vxl", "wb");
             REQUIRE(f);
             fwrite(vxl.data(), 1, vxl.size() / 2, f);
             fclose(f);
         },
         false},
        {"an empty file",
         [](const std::vector<uint8_t>&) {
             FILE* f = fopen("cache/04030201.vxl", "wb");
             REQUIRE(f);
             fclose(f);
         },
         false},
        {"a directory", [](const std::vector<uint8_t>&) { std::filesystem::create_directory("cache/04030201.vxl"); },
         false},
        {"no file", [](const std::vector<uint8_t>&) {}, false},
        {"a file under another CRC",
         [](const std::vector<uint8_t>& vxl) {
             // This name would belong to CRC 0x04030201. A lookup that spelled the digits in the
             // wrong order would find the file and fail the case.
             FILE* f = fopen("cache/01020304.vxl", "wb");
             REQUIRE(f);
             fwrite(vxl.data(), 1, vxl.size(), f);
             fclose(f);
         },
         false},
    };
    // Live, cached and streamed maps use markers 9, 5 and 6, so each comparison below shows which
    // of the three won.
    const std::vector<uint8_t> before = vxl_encode(marker_map(9));
    for(const Case& k : cases) {
        CAPTURE(k.name);
        GameFixture f;
        ScratchWorkDir scratch;
        put_live(marker_map(9));
        k.make(cached_bytes);
        GameFixture::receive(map_start((uint32_t)stream.size(), 0x01020304, "hallway"));
        REQUIRE(GameFixture::sent.size() == 1);
        CHECK(GameFixture::sent[0].id == 31);
        CHECK(GameFixture::sent[0].payload == std::vector<uint8_t>{(uint8_t)(k.used ? 1 : 0)});
        CHECK(network_session.map_transfer.from_cache == k.used);
        // Replaced at once when cached; untouched until the stream ends otherwise.
        CHECK(live_encoding() == (k.used ? cached_bytes : before));
        send_chunks(stream, 700); // a server may send the map anyway
        CHECK(network_session.map_transfer.received == stream.size());
        LogCapture log;
        GameFixture::receive(end_of_transfer());
        CHECK(log.contains("map data was " + std::to_string(stream.size()) + " bytes"));
        // After a cache hit the streamed bytes are still counted, but they do not displace the
        // cached map.
        CHECK(live_encoding() == (k.used ? cached_bytes : vxl_encode(streamed)));
    }
}

TEST_CASE("The cache is the map cache folder of this run, wherever that is") {
    GameFixture f;
    ScratchWorkDir scratch;
    const Folders saved = folders;
    folders.cache = scratch / "per-user/cache";
    std::filesystem::create_directories(folders.cache);
    CHECK(map_cache_name(0x01020304) == folders.cache + "/04030201.vxl");
    const std::vector<uint8_t> cached = vxl_encode(marker_map(5));
    {
        FILE* out = fopen(map_cache_name(0x01020304).c_str(), "wb");
        REQUIRE(out);
        fwrite(cached.data(), 1, cached.size(), out);
        fclose(out);
    }
    put_live(marker_map(9));
    GameFixture::receive(map_start(100, 0x01020304, "hallway"));
    // The redirected folder has to last until the map start has done its lookup. It is put back
    // before the checks, as the variable is shared by the whole program.
    folders = saved;
    CHECK(network_session.map_transfer.from_cache);
    CHECK(live_encoding() == cached);
}

TEST_CASE("Chunks and state data outside a transfer change no map; a second start begins anew") {
    GameFixture f;
    const VoxelMap a = marker_map(1), b = marker_map(2);
    put_live(a);
    const std::vector<uint8_t> stream_a = zlib(vxl_encode(a)), stream_b = zlib(vxl_encode(b));
    send_chunks(stream_b, 100); // no start before them
    CHECK(network_session.map_transfer.received == 0);
    CHECK(network_session.map_transfer.buffer.empty());
    GameFixture::receive(end_of_transfer());
    CHECK(live_encoding() == vxl_encode(a));
    CHECK(GameFixture::team_selections == 1); // the game part still applies

    // Half of one map, then a new start and all of the other.
    GameFixture::receive(map_start((uint32_t)stream_a.size()));
    // Leaves half a stream in the buffer. If the next start kept it, the second map would follow
    // foreign bytes and fail to inflate.
    send_chunks(std::vector<uint8_t>(stream_a.begin(), stream_a.begin() + stream_a.size() / 2), 100);
    GameFixture::receive(map_start((uint32_t)stream_b.size()));
    CHECK(network_session.map_transfer.received == 0);
    send_chunks(stream_b, 100);
    GameFixture::receive(end_of_transfer());
    CHECK(live_encoding() == vxl_encode(b));
    // A second state data in a row has no transfer left to finish.
    put_live(a);
    GameFixture::receive(end_of_transfer());
    CHECK(live_encoding() == vxl_encode(a));
    send_chunks(stream_b, 100);
    CHECK(network_session.map_transfer.buffer.empty());
}

TEST_CASE("A map file opens only from text the user gave") {
    GameFixture f;
    ScratchWorkDir scratch;
    // Static because the lambda below captures nothing, and such a lambda can reach a variable of
    // this function only if it has static storage.
    static std::string title;
    network_on_title = [](const char* t) { title = t; };
    const VoxelMap m = marker_map(8);
    REQUIRE(vxl_write_file(m, "local.vxl") > 0);
    put_live(marker_map(1));
    const std::vector<uint8_t> before = live_encoding();
    network_connected = false;
    LogCapture log;

    // The file exists and is valid; the origin alone makes the call fail. The window title changes
    // even so.
    CHECK(map_join("local.vxl", MAP_JOIN_FROM_NETWORK, "A server") == MAP_JOIN_FAILED);
    CHECK(live_encoding() == before);
    CHECK(title == "Glintmoor v" GLINTMOOR_VERSION " - A server");
    CHECK(map_join("cache", MAP_JOIN_FROM_USER, nullptr) == MAP_JOIN_FAILED); // a directory is no map
    CHECK(title == "Glintmoor v" GLINTMOOR_VERSION);
    CHECK(live_encoding() == before);

    CHECK(map_join("local.vxl", MAP_JOIN_FROM_USER, nullptr) == MAP_JOIN_LOCAL_MAP);
    CHECK(live_encoding() == vxl_encode(m));
    CHECK(title == "Glintmoor v" GLINTMOOR_VERSION " - local.vxl");
    const Player& me = game_map.players[local_player.id];
    // The middle of the 512 by 512 ground plane at game height 63, which is wire z 0, the top of
    // the world.
    CHECK((me.pos.x == 256 && me.pos.y == 63 && me.pos.z == 256));
    CHECK(camera.camera_mode == CAMERA_FIRST_PERSON);
    network_on_title = nullptr;
}

TEST_CASE("The shared hallway map arrives whole") {
    const char* path = GM_SHARED_DIR "/maps/hallway.vxl";
    struct stat st;
    if(stat(path, &st) != 0) {
        MESSAGE("hallway.vxl is absent; skipped");
        return;
    }
    std::optional<FileBuffer> file = file_try_load(path);
    REQUIRE(file);
    VoxelMap m;
    REQUIRE(vxl_create(m, 512, 512, 64, file->data(), file->size()));
    // Compresses the bytes of the file as they are, not an encoding made by this program, so the
    // loader meets data it did not write.
    const std::vector<uint8_t> stream = zlib(std::vector<uint8_t>(file->data(), file->data() + file->size()));
    GameFixture f;
    GameFixture::receive(map_start((uint32_t)stream.size()));
    send_chunks(stream, 8192);
    GameFixture::receive(end_of_transfer());
    // Both sides are encoded anew from loaded maps, so a file laid out differently from the
    // program's own encoder can still match.
    CHECK(live_encoding() == vxl_encode(m));
}
