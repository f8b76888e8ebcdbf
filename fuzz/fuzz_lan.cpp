// Feeds arbitrary datagrams as local-network replies and merges them into the list: fields stay
// within their sizes, the identifier names the sender, and the list never exceeds its cap.
#include "online/ping.h"
#include "online/serverlist.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#define REQUIRE(cond)                                                                              \
    do {                                                                                           \
        if(!(cond)) {                                                                              \
            fprintf(stderr, "fuzz_lan: %s failed at line %d\n", #cond, __LINE__);                 \
            abort();                                                                               \
        }                                                                                          \
    } while(0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first two bytes pick the sender's port, so merges of many senders are explored.
    if(size < 2)
        return 0;
    uint16_t port = (uint16_t)(data[0] | data[1] << 8);
    uint32_t host = 0x0100007F; // 127.0.0.1 as stored
    ServerEntry e;
    (void)ping_is_pong(data + 2, size - 2);
    if(!serverlist_lan_entry(data + 2, size - 2, host, port, 0.5f, e))
        return 0;
    char expect[32];
    snprintf(expect, sizeof(expect), "qbl://127.0.0.1:%u", (unsigned)port);
    REQUIRE(strcmp(e.identifier, expect) == 0);
    REQUIRE(strcmp(e.country, "LAN") == 0);
    REQUIRE(strnlen(e.name, sizeof(e.name)) <= SERVERLIST_NAME_MAX);
    REQUIRE(strnlen(e.map, sizeof(e.map)) <= SERVERLIST_MAP_MAX);
    REQUIRE(strnlen(e.game_mode, sizeof(e.game_mode)) <= SERVERLIST_MODE_MAX);
    serverlist_ping_result(&e, 0.5f, nullptr);
    // The same answer again changes nothing the frame would have to sort.
    serverlist_sort_pending();
    serverlist_ping_result(&e, 0.9f, nullptr);
    std::lock_guard guard(serverlist.lock);
    REQUIRE(!serverlist.unsorted);
    REQUIRE(serverlist.entries.size() <= SERVERLIST_LAN_MAX);
    return 0;
}
