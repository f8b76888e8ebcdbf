// The browser's documents: server list, news and version replies, the default order, ping
// addresses and local-network replies.
#include "glintmoor_version.h"
#include "online/ping.h"
#include "online/serverlist.h"
#include "support/png_fixtures.h"

#include <doctest/doctest.h>
#include <lodepng.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Feeds hand-written replies to the browser's parsers and checks the rows, news items and
// addresses they give. Most list tests work on the global serverlist: serverlist_parse replaces
// the listed rows, serverlist_ping_result sets a ping or merges a local-network answer, and
// serverlist_sort_pending later puts the rows in order. That state outlives a test, so parse()
// resets it first and returns a copy of the rows taken under the lock. The news and version tests
// likewise read the global news after each call, while the remaining tests check functions through
// their return values and output arguments.
std::vector<ServerEntry> parse(const std::string& body) {
    ping_clear();
    // Needed because local-network rows survive a parse and would leak in from an earlier test.
    serverlist_reset();
    (void)serverlist_parse(body.data(), body.size());
    std::lock_guard guard(serverlist.lock);
    return serverlist.entries;
}

// Builds a row for the ordering and merging tests. A ping of -1 means not measured yet, and a
// country of "LAN" also sets discovered, which the parser never does for a listed row.
ServerEntry entry(const char* name, int players, int ping, const char* country = "GB") {
    ServerEntry e;
    snprintf(e.name, sizeof(e.name), "%s", name);
    snprintf(e.country, sizeof(e.country), "%s", country);
    // Local-network rows are the ones discovery found.
    e.discovered = strcmp(country, "LAN") == 0;
    e.players_current = players;
    e.ping = ping;
    return e;
}

std::vector<uint8_t> png_of(unsigned w, unsigned h) {
    std::vector<uint8_t> png = png_plain(w, h);
    REQUIRE(!png.empty());
    return png;
}

} // namespace

TEST_CASE("server-list fields are cut to their sizes and wrong types read as absent") {
    std::string name40(40, 'n');
    auto list = parse(R"([{"name":")" + name40 +
                      R"(","map":"a-map-name-much-longer-than-twenty","game_mode":"capture-the-flag",
        "identifier":"qbl://a-very-long-identifier-that-goes-on:32887","country":"GBRX",
        "players_current":12.9,"players_max":"32"}, 7, {"players_current":-3.7,"name":5}])");
    // Three elements give two rows, because the bare 7 is skipped.
    REQUIRE(list.size() == 2);
    const ServerEntry& a = list[0];
    // Each text keeps one byte for its terminator, so 40 letters are cut to 31; the map keeps 20
    // characters, the mode 7 and the country 3.
    CHECK(std::string(a.name) == name40.substr(0, 31));
    CHECK(std::string(a.map) == "a-map-name-much-long");
    CHECK(std::string(a.game_mode) == "capture");
    CHECK(strlen(a.identifier) == 31);
    CHECK(std::string(a.country) == "GBR");
    CHECK(a.players_current == 12);
    // The count was sent as the string "32", and a string is not converted to a number.
    CHECK(a.players_max == 0);
    CHECK(a.ping == -1);
    // The element that is not an object is no row; -3.7 truncates toward zero and no count is negative.
    CHECK(list[1].players_current == 0);
    CHECK(list[1].name[0] == 0);
    // The total is summed from the cleaned counts: 12 from the first row and 0 from the second.
    CHECK(serverlist.players == 12);
}

TEST_CASE("player counts are held to what a server can hold") {
    // Converting a double outside int's range is undefined in C++, so the limits have to be
    // applied before the cast.
    auto list = parse(R"([{"players_current":1e300,"players_max":-1e300},{"players_current":3}])");
    REQUIRE(list.size() == 2);
    CHECK(list[0].players_current == SERVERLIST_PLAYERS_MAX);
    CHECK(list[0].players_max == 0);
    CHECK(serverlist.players == SERVERLIST_PLAYERS_MAX + 3);
}

TEST_CASE("replies that are not an array give no servers") {
    for(const char* body : {"[]", "{}", "not json", "", "\"x\"", "[1,2", "\xEF\xBB\xBF"}) {
        CAPTURE(body);
        CHECK(parse(body).empty());
    }
    std::string bom = "\xEF\xBB\xBF[{\"name\":\"b\"}]";
    // A leading byte order mark is skipped; the loop above shows that the mark alone is still no
    // list.
    CHECK(parse(bom).size() == 1);
    // An empty array is a valid reply with no servers, and the return value is what tells it apart
    // from a reply that is not a list.
    CHECK(serverlist_parse("[]", 2));
    CHECK_FALSE(serverlist_parse("{}", 2));
}

TEST_CASE("a hostile list: only objects become rows, at most the cap, players held to a byte, no claimed LAN") {
    std::string body = "[0, \"x\", [], null, {\"name\":\"real\",\"players_current\":2147483647,"
                       "\"players_max\":-5,\"country\":\"LAN\"}";
    // With the named object this makes 3001 objects, more than the cap; the four leading elements
    // that are not objects give no rows.
    for(int i = 0; i < 3000; i++)
        body += ",{}";
    body += "]";
    std::vector<ServerEntry> rows = parse(body);
    REQUIRE(rows.size() == SERVERLIST_ENTRIES_MAX);
    // Looked up by name because rows are kept in the default order and not in the reply's.
    const ServerEntry& real =
        *std::find_if(rows.begin(), rows.end(), [](const ServerEntry& e) { return strcmp(e.name, "real") == 0; });
    CHECK(real.players_current == 255);
    CHECK(real.players_max == 0);
    // Only discovery may mark a row as local. A listed row claiming "LAN" loses the country, so it
    // cannot sort to the top as a local server.
    CHECK_FALSE(real.discovered);
    CHECK(real.country[0] == 0);
    std::lock_guard guard(serverlist.lock);
    CHECK(serverlist.players == 255);
}

TEST_CASE("local-network servers survive a server-list reply") {
    ServerEntry lan = entry("lan", 1, 3, "LAN");
    snprintf(lan.identifier, sizeof(lan.identifier), "qbl://16777343:32887");
    serverlist_reset();
    // A non-null entry is a discovery answer and adds a row of its own; the identifier argument is
    // not needed then.
    serverlist_ping_result(&lan, 0.003f, nullptr);
    std::string body = R"([{"name":"far","players_current":20}])";
    (void)serverlist_parse(body.data(), body.size());
    {
        std::lock_guard guard(serverlist.lock);
        REQUIRE(serverlist.entries.size() == 2);
        // The local row comes first although the other has 20 players against its 1.
        CHECK(std::string(serverlist.entries[0].name) == "lan");
    }
    // A listed server that calls itself "LAN" is the server list's, replaced with each reply.
    std::string listed = R"([{"name":"fake","country":"LAN","identifier":"qbl://1.2.3.4:5"}])";
    for(int i = 0; i < 3; i++)
        (void)serverlist_parse(listed.data(), listed.size());
    std::lock_guard guard(serverlist.lock);
    // One discovered row and one listed row, however often the reply comes. If the "LAN" label
    // decided what is kept, the fake row would outlive its reply.
    CHECK(serverlist.entries.size() == 2);
}

TEST_CASE("default order: local network, players, ping with unmeasured first, name") {
    std::vector<ServerEntry> v = {entry("b", 5, 50), entry("a", 5, 50), entry("c", 5, -1), entry("d", 9, 300),
                                  entry("lan2", 0, 5, "LAN"), entry("lan1", 0, 5, "LAN"), entry("e", 5, 20)};
    std::stable_sort(v.begin(), v.end(), server_before);
    std::vector<std::string> names;
    for(auto& e : v)
        names.push_back(e.name);
    // The two local rows lead by name, then d with 9 players. The other four have 5 players each:
    // c is unmeasured, e has 20 ms, and a and b tie at 50 ms and fall back to the name.
    CHECK(names == std::vector<std::string>{"lan1", "lan2", "d", "c", "e", "a", "b"});
    // A strict order: an entry never sorts before itself, two LAN entries not both ways.
    CHECK_FALSE(server_before(v[0], v[0]));
    // std::stable_sort needs a strict weak ordering; a comparison that is true both ways round is
    // undefined behaviour.
    CHECK(server_before(v[0], v[1]) != server_before(v[1], v[0]));
}

TEST_CASE("ping results set the ping, the frame re-sorts, and LAN replies are merged and capped") {
    (void)parse(R"([{"name":"x","identifier":"qbl://10.0.0.1:1"},{"name":"y","identifier":"qbl://10.0.0.2:1"}])");
    // A null entry is a pong, matched to its row by identifier. The next call names no listed
    // server and must add nothing.
    serverlist_ping_result(nullptr, 0.0991f, "qbl://10.0.0.2:1");
    serverlist_ping_result(nullptr, 0.01f, "qbl://not-listed");
    serverlist_sort_pending();
    {
        std::lock_guard guard(serverlist.lock);
        REQUIRE(serverlist.entries.size() == 2);
        CHECK(std::string(serverlist.entries[0].name) == "x"); // unmeasured -1 first
        CHECK(serverlist.entries[1].ping == 100);              // ceil(99.1)
    }
    ServerEntry lan = entry("lan", 2, 1, "LAN");
    snprintf(lan.identifier, sizeof(lan.identifier), "qbl://16777343:32887");
    // Five equal answers merge into one row. The loop after it offers 200 more addresses, ports
    // 40000 to 40199, to run into the cap on local rows.
    for(int i = 0; i < 5; i++)
        serverlist_ping_result(&lan, 0.001f, nullptr);
    for(int i = 0; i < 200; i++) {
        snprintf(lan.identifier, sizeof(lan.identifier), "qbl://16777343:%d", 40000 + i);
        serverlist_ping_result(&lan, 0.001f, nullptr);
    }
    std::lock_guard guard(serverlist.lock);
    CHECK(serverlist.entries.size() == 2 + SERVERLIST_LAN_MAX);
}

TEST_CASE("the ping thread's results never sort, and a repeated LAN answer changes nothing") {
    (void)parse(R"([{"name":"b","identifier":"qbl://10.0.0.1:1"},{"name":"a","identifier":"qbl://10.0.0.2:1"}])");
    serverlist_ping_result(nullptr, 0.2f, "qbl://10.0.0.2:1"); // "a" now sorts after "b"
    // Takes the lock itself, so it must be called without holding it.
    auto names = [] {
        std::lock_guard guard(serverlist.lock);
        std::string out;
        for(const ServerEntry& e : serverlist.entries)
            out += e.name;
        return out;
    };
    // Both rows were unmeasured when parsed, so the name decided. The 200 ms now stored for "a"
    // moves nothing until serverlist_sort_pending runs.
    CHECK(names() == "ab"); // left for the frame
    serverlist_sort_pending();
    CHECK(names() == "ba");
    ServerEntry lan = entry("lan", 2, 5, "LAN");
    snprintf(lan.identifier, sizeof(lan.identifier), "qbl://127.0.0.1:40000");
    serverlist_ping_result(&lan, 0.005f, nullptr);
    serverlist_sort_pending();
    // The same answer again, later: nothing to sort, and the first answer's ping stays.
    lan.ping = 900;
    serverlist_ping_result(&lan, 0.9f, nullptr);
    {
        std::lock_guard guard(serverlist.lock);
        // The unsorted flag is how a result asks the frame for a sort, so an unchanged answer must
        // leave it clear.
        CHECK_FALSE(serverlist.unsorted);
        CHECK(serverlist.entries[0].ping == 5);
    }
    lan.players_current = 3;
    serverlist_ping_result(&lan, 0.9f, nullptr);
    std::lock_guard guard(serverlist.lock);
    // A changed player count does update the row and ask for a sort, yet the ping stays at the
    // first answer's 5 ms even though this one took 0.9 s.
    CHECK(serverlist.unsorted);
    CHECK(serverlist.entries[0].players_current == 3);
    CHECK(serverlist.entries[0].ping == 5);
}

TEST_CASE("threads: a LAN flood on the ping thread and the frame's sort share the list") {
    (void)parse(R"([{"name":"x","identifier":"qbl://10.0.0.1:1"},{"name":"y","identifier":"qbl://10.0.0.2:1"}])");
    std::atomic<bool> done{false};
    std::thread flood([&] {
        ServerEntry lan = entry("lan", 1, 1, "LAN");
        // The 100 ports repeat, and since 100 % 3 is 1 the player count differs each time a port
        // comes round again, so known rows keep changing while new ones arrive.
        for(int i = 0; i < 20000; i++) {
            snprintf(lan.identifier, sizeof(lan.identifier), "qbl://127.0.0.1:%d", 40000 + i % 100);
            lan.players_current = i % 3;
            serverlist_ping_result(&lan, 0.001f, nullptr);
            serverlist_ping_result(nullptr, 0.001f * (float)(i % 50), "qbl://10.0.0.1:1");
        }
        done = true;
    });
    size_t most = 0;
    while(!done) {
        // Called before the guard is taken, because the sort does its own locking; the guard then
        // lasts only to the end of this pass, leaving the flood room to run.
        serverlist_sort_pending();
        std::lock_guard guard(serverlist.lock);
        // Tracks the largest size seen along the way, so a cap that is exceeded for a moment is
        // caught as well.
        most = std::max(most, serverlist.entries.size());
    }
    flood.join();
    CHECK(most <= 2 + SERVERLIST_LAN_MAX);
    // Results may have landed after the loop's last sort, so one more is needed before the order
    // is checked.
    serverlist_sort_pending();
    std::lock_guard guard(serverlist.lock);
    CHECK(serverlist.entries.size() == 2 + SERVERLIST_LAN_MAX);
    CHECK(std::is_sorted(serverlist.entries.begin(), serverlist.entries.end(), server_before));
}

TEST_CASE("one row per server: a LAN answer replaces the listed row of its address, either way round") {
    const char* body = R"([{"name":"listed","identifier":"qbl://16777343:32887","players_current":7},
                           {"name":"other","identifier":"qbl://127.0.0.1:32888","players_current":1}])";
    ServerEntry lan = entry("found", 2, 3, "LAN");
    snprintf(lan.identifier, sizeof(lan.identifier), "qbl://127.0.0.1:32887");
    auto rows = [] {
        std::lock_guard guard(serverlist.lock);
        std::vector<std::string> out;
        for(const ServerEntry& e : serverlist.entries)
            out.push_back(e.name);
        std::sort(out.begin(), out.end());
        // Names are sorted to leave row order out of the comparison. The total is 1, from "other"
        // alone: the replaced row's 7 players are gone and the local row's 2 are not counted.
        return std::make_pair(out, serverlist.players);
    };
    // The list first, then the answer.
    (void)parse(body);
    serverlist_ping_result(&lan, 0.003f, nullptr);
    CHECK(rows() == std::make_pair(std::vector<std::string>{"found", "other"}, (int64_t)1));
    // The answer first, then the list (and its next reply).
    for(int i = 0; i < 2; i++) {
        (void)serverlist_parse(body, strlen(body));
        // serverlist_parse is called directly here, since parse() would reset the list and lose
        // the local row that must survive.
        CHECK(rows() == std::make_pair(std::vector<std::string>{"found", "other"}, (int64_t)1));
    }
}

TEST_CASE("one bad value costs its own entry, not the list") {
    struct Case {
        const char* body;
        bool ok;
        std::vector<std::string> names;
    } cases[] = {
        {R"([{"name":"a"},{"name":"\ud800"},{"name":"b"}])", true, {"a", "b"}},
        {R"([{"name":"a"},{"name":"big","players_max":1e999999},{"name":"b"}])", true, {"a", "b"}},
        {R"([{"name":"a"},{"name":"b", "x":"],}"}] )", true, {"a", "b"}},
        // Not one closed array: nothing, as before.
        {R"([{"name":"a"},{"name":"b"})", false, {}},
        {R"([{"name":"a"},])", false, {}},
        {R"([{"name":"a"}] x)", false, {}},
        {R"([{"name":"a"}}])", false, {}},
    };
    for(const Case& c : cases) {
        CAPTURE(std::string(c.body));
        ServerListReply reply = serverlist_read(c.body, strlen(c.body));
        // When the array is not properly closed or has something after it, even the elements
        // already read are dropped.
        CHECK(reply.ok == c.ok);
        std::vector<std::string> names;
        for(const ServerEntry& e : reply.entries)
            names.push_back(e.name);
        CHECK(names == c.names);
    }
    // An element longer than any server's is skipped unread.
    std::string body = R"([{"name":"a"},{"name":")" + std::string(SERVERLIST_ELEMENT_BYTES_MAX, 'x') + R"("}])";
    // The name alone fills the limit, so with its key and braces the element is over it, and only
    // "a" remains.
    CHECK(serverlist_read(body.data(), body.size()).entries.size() == 1);
}

TEST_CASE("a 4 MB unclosed list is refused whole, without building the document") {
    std::string body = "[";
    // About 1.4 million empty objects, with no closing bracket to follow.
    while(body.size() < (4u << 20))
        body += "{},";
    // Taken after the body is built, so its 4 MB are not counted. The value is a peak, so the
    // difference shows only growth beyond what the process had already reached.
    long before = max_rss_kb();
    ServerListReply reply = serverlist_read(body.data(), body.size());
    CHECK_FALSE(reply.ok);
    CHECK(reply.entries.empty());
    CHECK(max_rss_kb() - before < 64 * 1024);
}

TEST_CASE("ping addresses") {
    // A host written as one number holds its first part in the lowest byte: 16777343 is 127 + 1 *
    // 16777216, so 127.0.0.1. Without a port 32887 is used, text before the scheme and a trailing
    // slash are ignored, and a host name is passed on as it is.
    struct Case {
        const char* identifier;
        const char* host;
        int port;
    } cases[] = {
        {"qbl://16777343:32887", "127.0.0.1", 32887},
        {"qbl://16777343", "127.0.0.1", 32887},
        {"qbl://10.0.0.5:40000", "10.0.0.5", 40000},
        {"qbl://3355551936", "192.168.1.200", 32887},
        {"qbl://4294967295", "255.255.255.255", 32887},
        {"qbl://127.0.0.1:32887/", "127.0.0.1", 32887},
        {"join qbl://example.invalid:1234", "example.invalid", 1234},
    };
    for(const Case& c : cases) {
        CAPTURE(c.identifier);
        auto a = server_ping_address(c.identifier);
        REQUIRE(a);
        CHECK(a->host == c.host);
        CHECK(a->port == c.port);
    }
    // 4294967296 is one more than 32 bits hold, and ports 0 and 65536 lie just outside the valid
    // range. A colon with no digits is an error and does not fall back to the default port.
    for(const char* bad : {"no-scheme", "qbl://", "qbl://4294967296", "qbl://1.2.3.4:0", "qbl://1.2.3.4:65536",
                           "qbl://1.2.3.4:", "qbl://1.2.3.4:99999999999", "qbl://-1", "qbl://12ab"}) {
        CAPTURE(bad);
        CHECK_FALSE(server_ping_address(bad));
    }
}

TEST_CASE("flags: exact, case-sensitive codes") {
    CHECK(server_flag_index("AD") == 0);
    // The result is a position in the flag list, so a code added or removed before this one shifts
    // it; "LAN" has its own place among the country codes.
    CHECK(server_flag_index("LAN") == 126);
    CHECK(server_flag_index("ZW") == SERVER_FLAG_COUNT - 1);
    CHECK(server_flag_index("XX") == -1);
    CHECK(server_flag_index("us") == -1);
    CHECK(server_flag_index("") == -1);
}

TEST_CASE("filter matches name, identifier, map or mode") {
    ServerEntry e = entry("Alpha", 1, 1);
    snprintf(e.map, sizeof(e.map), "hallway");
    snprintf(e.game_mode, sizeof(e.game_mode), "ctf");
    snprintf(e.identifier, sizeof(e.identifier), "qbl://1.2.3.4:5");
    // An empty filter lets every row through. The others are case-sensitive substrings, each found
    // in a different field: name, map, mode and identifier.
    for(const char* yes : {"", "Alph", "hall", "ctf", "1.2.3"})
        CHECK(server_matches(e, yes));
    for(const char* no : {"alpha", "tdm", "zzz"})
        CHECK_FALSE(server_matches(e, no));
}

TEST_CASE("version reply") {
    // The body must equal "v" plus the version byte for byte, so a trailing newline or NUL already
    // counts as outdated. In the last case sizeof covers the version and its terminator, and the 1
    // added is for the "v".
    struct Case {
        std::string body;
        bool outdated;
    } cases[] = {{"v" GLINTMOOR_VERSION, false},
                 {"v" GLINTMOOR_VERSION "\n", true},
                 {"v9.9.9", true},
                 {"", true},
                 {std::string("v" GLINTMOOR_VERSION "\0", sizeof(GLINTMOOR_VERSION) + 1), true}};
    for(const Case& c : cases) {
        CAPTURE(c.body);
        version_check(c.body.data(), c.body.size());
        CHECK(news.client_outdated == c.outdated);
    }
}

TEST_CASE("news items: fields, colour, tile size and images") {
    std::string png = base64_text(png_of(8, 4));
    std::string body = R"([{"caption":"Red","url":"qbl://127.0.0.1:1","tilesize":2,"color":255,"image":")" + png +
                       R"("},{"caption":5,"tilesize":1e9,"image":"!!notbase64"},"x",{"tilesize":-3,"image":"iVBORw0KGgo="}])";
    news_parse(body.data(), body.size());
    CHECK(news.loaded);
    // Unlike the server list, an element that is not an object still takes a place: the "x"
    // becomes a blank third item.
    REQUIRE(news.items.size() == 4);
    CHECK(std::string(news.items[0].caption) == "Red");
    CHECK(news.items[0].color == 255);
    CHECK(news.items[0].tilesize == 2);
    CHECK(news.items[0].width == 8);
    CHECK(news.items[0].height == 4);
    // Decoded images are RGBA with 4 bytes per pixel, here 128 bytes.
    CHECK(news.items[0].pixels.size() == 8 * 4 * 4);
    CHECK(news.items[1].caption[0] == 0);
    // Tile sizes are clamped at both ends: 1e9 comes down to the maximum, and the last item's -3
    // goes up to 0.
    CHECK(news.items[1].tilesize == NEWS_TILESIZE_MAX);
    CHECK(news.items[1].pixels.empty());
    CHECK(news.items[2].pixels.empty());
    CHECK(news.items[3].tilesize == 0);
    CHECK(news.items[3].pixels.empty()); // a PNG signature alone does not decode

    news_parse("{}", 2);
    // A reply that is not an array replaces the four old items with a single blank one.
    REQUIRE(news.items.size() == 1);
    CHECK(news.items[0].caption[0] == 0);
}

TEST_CASE("news images above the caps are refused before decoding") {
    std::vector<uint8_t> out;
    int w, h;
    // One pixel over the side limit is refused; the exact limit below is accepted.
    std::vector<uint8_t> wide = png_of(NEWS_IMAGE_SIDE_MAX + 1, 1);
    CHECK_FALSE(news_decode_png(wide.data(), wide.size(), out, &w, &h));
    std::vector<uint8_t> ok = png_of(NEWS_IMAGE_SIDE_MAX, 2);
    CHECK(news_decode_png(ok.data(), ok.size(), out, &w, &h));
    // A header claiming a giant image: lodepng would allocate for it; the cap stops it first.
    std::vector<uint8_t> lie = png_of(1, 1);
    // The width starts at byte 16, after the 8-byte signature and the length and type of the first
    // chunk, highest byte first. The header now claims 0x7F000001 pixels, about 2.1 billion.
    lie[16] = 0x7F; // width's top byte
    CHECK_FALSE(news_decode_png(lie.data(), lie.size(), out, &w, &h));
    // out held the accepted image before this call, so finding it empty shows that a refusal also
    // clears the old pixels.
    CHECK(out.empty());
    // More news items than icon ids are cut.
    std::string many = "[";
    for(int i = 0; i < 40; i++)
        many += std::string(i ? "," : "") + "{\"caption\":\"n\"}";
    many += "]";
    news_parse(many.data(), many.size());
    CHECK(news.items.size() == NEWS_ITEMS_MAX);
}

TEST_CASE("a news PNG bomb inflates no further than its header's size") {
    // 1 MiB of file, a 1024 x 1024 header, about 1,000 MB of image data.
    std::vector<uint8_t> bomb = png_bomb(1024, 1024, NEWS_IMAGE_BYTES_MAX - 200);
    REQUIRE(bomb.size() <= NEWS_IMAGE_BYTES_MAX);
    std::vector<uint8_t> out;
    int w, h;
    long before = max_rss_kb();
    CHECK_FALSE(news_decode_png(bomb.data(), bomb.size(), out, &w, &h));
    // The header's size needs about 4 MB as RGBA, while inflating everything would go far past
    // these 100 MB.
    CHECK(max_rss_kb() - before < 100 * 1024);
    CHECK(out.empty());
    // The bound leaves every honest image alone, interlaced and of every colour type.
    for(LodePNGColorType type : {LCT_GREY, LCT_RGB, LCT_GREY_ALPHA, LCT_RGBA}) {
        for(unsigned interlace : {0u, 1u}) {
            CAPTURE(type);
            CAPTURE(interlace);
            // lodepng takes its input as 8-bit RGBA unless told otherwise, so 4 bytes per pixel
            // are right for every type written. A size of 37 x 5 is no multiple of 8, so the
            // interlacing passes get uneven sizes.
            std::vector<uint8_t> pixels(37 * 5 * 4);
            for(size_t i = 0; i < pixels.size(); i++)
                pixels[i] = (uint8_t)(i * 7);
            LodePNGState state;
            lodepng_state_init(&state);
            state.info_png.color.colortype = type;
            state.info_png.color.bitdepth = 8;
            state.info_png.interlace_method = interlace;
            // Otherwise the encoder may choose a smaller colour type and the type under test would
            // not be written.
            state.encoder.auto_convert = 0;
            unsigned char* png = nullptr;
            size_t size = 0;
            unsigned error = lodepng_encode(&png, &size, pixels.data(), 37, 5, &state);
            lodepng_state_cleanup(&state);
            REQUIRE(error == 0);
            CHECK(news_decode_png(png, size, out, &w, &h));
            // Whatever the stored type, the decoder returns RGBA: 740 bytes.
            CHECK(out.size() == 37 * 5 * 4);
            // lodepng_encode allocates the buffer and leaves it to the caller to free.
            free(png);
        }
    }
}

TEST_CASE("base64") {
    // The three good inputs cover no, one and two padding characters, giving 3, 2 and 1 bytes. A
    // lone character carries 6 bits, too few for a byte, and a space inside the text is refused,
    // not skipped.
    std::vector<uint8_t> out;
    CHECK(base64_decode("TWFu", 4, out));
    CHECK(std::string(out.begin(), out.end()) == "Man");
    CHECK(base64_decode("TWE=", 4, out));
    CHECK(std::string(out.begin(), out.end()) == "Ma");
    CHECK(base64_decode("TQ==", 4, out));
    CHECK(std::string(out.begin(), out.end()) == "M");
    CHECK_FALSE(base64_decode("T", 1, out));
    CHECK_FALSE(base64_decode("TW u", 4, out));
}

TEST_CASE("local-network replies") {
    uint32_t host;
    // inet_pton stores the address in network byte order, which is the form serverlist_lan_entry
    // is given here.
    inet_pton(AF_INET, "127.0.0.1", &host);
    ServerEntry e;
    std::string reply = "\xEF\xBB\xBF{\"name\":\"Home\",\"game_mode\":\"ctf\",\"map\":\"m\",\"players_current\":3,\"players_max\":1e99}";
    REQUIRE(serverlist_lan_entry((const uint8_t*)reply.data(), reply.size(), host, 32887, 0.0042f, e));
    CHECK(std::string(e.identifier) == "qbl://127.0.0.1:32887"); // as people write it
    CHECK(std::string(e.country) == "LAN");
    CHECK(std::string(e.name) == "Home");
    CHECK(e.players_current == 3);
    // A huge count is held to the int range in this function, whereas the server list holds it to
    // a byte.
    CHECK(e.players_max == INT32_MAX);
    // 4.2 ms is rounded up to whole milliseconds.
    CHECK(e.ping == 5);
    // "HI" is what a pinged server answers, so a pong must not be mistaken for a local-network
    // reply.
    for(const char* bad : {"[1]", "HI", "", "{\"name\":"}) {
        CAPTURE(bad);
        CHECK_FALSE(serverlist_lan_entry((const uint8_t*)bad, strlen(bad), host, 1, 0, e));
    }
    // No terminator in the datagram: the bytes after it are never read.
    uint8_t raw[2] = {'{', '}'};
    CHECK(serverlist_lan_entry(raw, 2, host, 1, 0, e));
}

TEST_CASE("pong datagrams") {
    // Reading stops at a NUL or at the end of the datagram, and what was read must be the start of
    // "HI", so "H" and an empty datagram also pass. The length 4 is given explicitly because a
    // plain literal would end at its NUL.
    struct Case {
        std::string bytes;
        bool pong;
    } cases[] = {{"HI", true}, {std::string("HI\0x", 4), true}, {"H", true}, {"", true},
                 {"HIX", false}, {"hi", false}, {"HELLO", false}};
    for(const Case& c : cases) {
        CAPTURE(c.bytes);
        CHECK(ping_is_pong((const uint8_t*)c.bytes.data(), c.bytes.size()) == c.pong);
    }
}
