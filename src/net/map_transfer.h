#pragma once
// The map download: map start, map chunks and the map step of the state data, the map cache
// looked up by CRC32, and opening a local map file the user named.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The largest VXL image a 512 x 512 x 64 map can encode: per column one 4-byte header for every
// span and a 4-byte colour for every block, spans never outnumbering blocks plus one. A stream
// that inflates beyond it is refused, and so are compressed bytes beyond it.
constexpr size_t MAP_TRANSFER_MAX_VXL = (size_t)512 * 512 * (64 * 8 + 4);
constexpr size_t MAP_TRANSFER_STEP = 1048576;
// The first buffer of a transfer and of its inflated image; both double from there.
constexpr size_t MAP_TRANSFER_FIRST_BUFFER = 65536;

// The session record's transfer (network_session.map_transfer).
struct MapTransfer {
    // Compressed bytes of the transfer in progress; empty outside a transfer.
    std::vector<uint8_t> buffer;
    // Between a map start and the state data that ends it.
    bool active = false;
    // The transfer ran past MAP_TRANSFER_MAX_VXL: its bytes are dropped and the map is kept.
    bool overflowed = false;
    uint32_t received = 0; // bytes of map chunks, for the loading screen
    uint32_t expected = 0; // compressed size the map start announced
    bool from_cache = false;
    // From map start until the state data was handled: the loading screen shows.
    bool loading = false;
    // The name the map start announced (printable characters only), for the loading screen.
    char map_name[64] = {};
    bool operator==(const MapTransfer&) const = default;
};

// Fraction for the loading bar: received / expected within 0 .. 1, 0 while expected is 0 (a
// server may send more than it announced).
[[nodiscard]] float map_transfer_progress();

// "%02X%02X%02X%02X.vxl" with the CRC's bytes lowest first, in the map cache folder.
std::string map_cache_name(uint32_t crc32);
// Decodes the cache file for `crc32` and, when it is a whole map, replaces the live map with it.
// Missing, unreadable, non-regular or truncated files give false and leave the map alone.
[[nodiscard]] bool map_cache_load(uint32_t crc32);

// Inflates one zlib stream, refusing output beyond `limit`. False for corrupt, short or oversized
// streams.
[[nodiscard]] bool map_inflate(const uint8_t* data, size_t length, size_t limit, std::vector<uint8_t>& out);
// Decodes a 512 x 512 x 64 VXL image and, when it decodes whole, swaps it in for the live map
// under the write lock and asks for every chunk to be meshed again. False keeps the old map.
[[nodiscard]] bool map_replace_from_vxl(const uint8_t* data, size_t length);

// The map step of the state data, after its game part: logs "map data was %i bytes" and puts the
// downloaded map in place unless it came from the cache. Ends the transfer either way.
void map_transfer_finish();

// Where a join string came from. Only text the user typed may name a local file.
enum MapJoinSource { MAP_JOIN_FROM_USER, MAP_JOIN_FROM_NETWORK };
enum MapJoinResult { MAP_JOIN_FAILED, MAP_JOIN_SERVER, MAP_JOIN_LOCAL_MAP };
// The join operation: a regular file at `text` given by the user opens that map offline (the local
// player at (256, 63, 256), camera mode 1); anything else is a server address for network_connect.
// The caller switches to the in-game screen unless the result is MAP_JOIN_FAILED.
[[nodiscard]] MapJoinResult map_join(const char* text, MapJoinSource source, const char* display_name);
// Sets the window title ("Glintmoor v0.1.5 - ..."); null leaves it.
extern void (*network_on_title)(const char* title);
