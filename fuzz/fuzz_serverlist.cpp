// Feeds arbitrary bytes to the server-list reader. Every row must hold NUL-terminated fields of
// their sizes, the list must be in the default order, and ping addresses must parse or not.
#include "online/serverlist.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Aborting makes the fuzzer keep the input that broke the check; the condition's text and line go
// to stderr first.
#define REQUIRE(cond)                                                                              \
    do {                                                                                           \
        if(!(cond)) {                                                                              \
            fprintf(stderr, "fuzz_serverlist: %s failed at line %d\n", #cond, __LINE__);          \
            abort();                                                                               \
        }                                                                                          \
    } while(0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Read alone: only a closed array has rows, never more than the cap.
    ServerListReply reply = serverlist_read((const char*)data, size);
    REQUIRE(reply.ok || reply.entries.empty());
    REQUIRE(reply.entries.size() <= SERVERLIST_ENTRIES_MAX);
    serverlist_reset();
    (void)serverlist_parse((const char*)data, size);
    std::lock_guard guard(serverlist.lock);
    const auto& v = serverlist.entries;
    REQUIRE(v.size() <= SERVERLIST_ENTRIES_MAX + SERVERLIST_LAN_MAX);
    for(size_t i = 0; i < v.size(); i++) {
        const ServerEntry& e = v[i];
        REQUIRE(e.players_current >= 0 && e.players_current <= SERVERLIST_PLAYERS_MAX);
        REQUIRE(!e.discovered);
        REQUIRE(strnlen(e.name, sizeof(e.name)) <= SERVERLIST_NAME_MAX);
        REQUIRE(strnlen(e.map, sizeof(e.map)) <= SERVERLIST_MAP_MAX);
        REQUIRE(strnlen(e.game_mode, sizeof(e.game_mode)) <= SERVERLIST_MODE_MAX);
        REQUIRE(strnlen(e.identifier, sizeof(e.identifier)) <= SERVERLIST_IDENTIFIER_MAX);
        REQUIRE(strnlen(e.country, sizeof(e.country)) <= SERVERLIST_COUNTRY_MAX);
        REQUIRE(e.ping == -1);
        if(auto a = server_ping_address(e.identifier))
            REQUIRE(a->port >= 1);
        (void)server_matches(e, "a");
        (void)server_flag_index(e.country);
        if(i > 0)
            REQUIRE(!server_before(v[i], v[i - 1]));
    }
    return 0;
}
