#pragma once
// The server browser's data: the listed game servers, the news tiles and the outdated-client
// flag, read from the three documents the browser fetches, and the servers' default order.
#include "core/version.h"
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct ServerEntry {
    int32_t players_current = 0; // negative: unknown
    int32_t players_max = 0;
    char name[32] = {};
    char map[21] = {};
    char game_mode[11] = {}; // at most 7 characters are taken
    int32_t ping = -1;       // ms; -1 until measured
    char identifier[32] = {};
    char country[4] = {}; // "LAN" for servers found on the local network
    bool discovered = false; // found by local-network discovery here, not listed by the server list
};

constexpr size_t SERVERLIST_NAME_MAX = 31;
constexpr size_t SERVERLIST_MAP_MAX = 20;
constexpr size_t SERVERLIST_MODE_MAX = 7;
constexpr size_t SERVERLIST_IDENTIFIER_MAX = 31;
constexpr size_t SERVERLIST_COUNTRY_MAX = 3;
// Local-network servers kept at once; more replies are dropped.
constexpr size_t SERVERLIST_LAN_MAX = 64;
// Rows taken from one server-list reply (a real list has a few hundred), and the most players a
// row may claim.
constexpr size_t SERVERLIST_ENTRIES_MAX = 2048;
constexpr int32_t SERVERLIST_PLAYERS_MAX = 255;

// Bytes of one element of a server-list reply (a real one has a few hundred); a longer one is
// skipped unparsed.
constexpr size_t SERVERLIST_ELEMENT_BYTES_MAX = 64u << 10;

// The listed servers; `lock` guards every field against the ping thread.
struct ServerList {
    std::mutex lock;
    std::vector<ServerEntry> entries;
    int64_t players = 0;   // sum of players_current over the listed rows
    bool unsorted = false; // a ping result changed a row since the last sort
};
extern ServerList serverlist;

// A server-list reply read without touching the list, so any thread may read it.
struct ServerListReply {
    bool ok = false;                  // the reply is one closed array
    std::vector<ServerEntry> entries; // its objects, at most SERVERLIST_ENTRIES_MAX
};
// Elements that are not objects, do not parse or are too long are skipped: one bad value costs
// its own element only. Not one closed array: not ok, and no entries.
ServerListReply serverlist_read(const char* body, size_t length);
// Replaces the listed servers with the reply's (local-network servers stay, and a listed server
// of the same address as one of them is left out), queues one ping for each "qbl://"
// identifier and sorts. Returns reply.ok.
bool serverlist_apply(ServerListReply reply);
// Both of the above at once.
bool serverlist_parse(const char* body, size_t length);
// The ping thread's report: a local-network server (entry set; one with the same identifier is
// updated in place, and a listed row of its address gives way to it) or a measured ping for
// `identifier`. Marks the list unsorted when a row changed; it never sorts.
void serverlist_ping_result(const ServerEntry* entry, float elapsed, const char* identifier);
// Sorts the list in the default order if a ping result left it unsorted (the frame, once).
void serverlist_sort_pending();
// Empties the list (the browser's refresh).
void serverlist_reset();
// Default order: local-network servers, more players, lower ping (unmeasured first), name.
// strcmp-style result.
int server_compare(const ServerEntry& a, const ServerEntry& b);
bool server_before(const ServerEntry& a, const ServerEntry& b);

struct PingAddress {
    std::string host; // dotted IPv4 or a host name as written
    uint16_t port = 0;
};
// Where to ping the server of `identifier`; nothing when it holds no "qbl://" or a bad port.
std::optional<PingAddress> server_ping_address(const char* identifier);

// The row filter: whether name, identifier, map or mode contains `filter` (empty matches all).
bool server_matches(const ServerEntry& e, const char* filter);

// Position of `country` in the flag table, or -1 (exact, case-sensitive).
int server_flag_index(const char* country);
constexpr int SERVER_FLAG_COUNT = 251;

// One news tile. Pixels are decoded here; the browser turns them into a texture.
struct NewsItem {
    std::vector<uint8_t> pixels; // RGBA, empty when the item has no usable image
    int width = 0, height = 0;
    char caption[65] = {};
    char url[131] = {}; // at most 128 characters
    float tilesize = 0; // width over height, kept within 0..NEWS_TILESIZE_MAX
    uint32_t color = 0; // red in bits 0-7, green 8-15, blue 16-23
};
constexpr size_t NEWS_CAPTION_MAX = 64;
constexpr size_t NEWS_URL_MAX = 128;
constexpr float NEWS_TILESIZE_MAX = 8.0f;
// A news image is refused above these before it is decoded, and its image data may inflate to
// no more than its header's size.
constexpr size_t NEWS_IMAGE_BYTES_MAX = 1u << 20;
constexpr unsigned NEWS_IMAGE_SIDE_MAX = 1024;
// Tiles beyond this have no icon ids left.
constexpr size_t NEWS_ITEMS_MAX = 31;

struct NewsState {
    std::vector<NewsItem> items; // at least one (the first is empty when there is no news)
    bool loaded = false;
    bool client_outdated = false;
};
extern NewsState news;

// Bytes of one news element: its image and a little more.
constexpr size_t NEWS_ELEMENT_BYTES_MAX = NEWS_IMAGE_BYTES_MAX / 3 * 4 + (64u << 10);
// The tiles of a news reply, images decoded (any thread; at least one tile).
std::vector<NewsItem> news_read(const char* body, size_t length);
// news_read into news.items, and sets news.loaded.
void news_parse(const char* body, size_t length);
// Sets news.client_outdated unless the body is exactly the own version and its NUL.
void version_check(const char* body, size_t length);

// Standard Base64, "=" skipped; false on any other byte or a dangling bit group.
bool base64_decode(const char* text, size_t length, std::vector<uint8_t>& out);
// A PNG within the caps above into 8-bit RGBA; false (out empty) otherwise.
bool news_decode_png(const uint8_t* data, size_t length, std::vector<uint8_t>& out, int* width, int* height);

// A LAN discovery reply (raw datagram bytes, NUL added here) as an entry; false when the bytes
// are not a JSON object. `host` is the sender's IPv4 address in network byte order.
bool serverlist_lan_entry(const uint8_t* data, size_t length, uint32_t host, uint16_t port, float elapsed,
                          ServerEntry& out);
