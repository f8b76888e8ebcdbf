/*
 * Turns fetched documents and ping answers into the server browser's rows, news tiles and outdated
 * flag. Reply bytes are read into separate values first, which needs no lock; applying a server
 * list then swaps the rows in under serverlist.lock and queues their pings. Answers come back on
 * the ping thread, change rows under the same lock and only mark the list unsorted, leaving the
 * sort to a later serverlist_sort_pending. The news state has no lock of its own.
 */
#include "online/serverlist.h"

#include "core/log.h"
#include "core/png.h"
#include "online/ping.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

ServerList serverlist;
NewsState news;

namespace {

using json = nlohmann::json;

// Kept in strcmp order, which the binary search in server_flag_index needs. The position is the
// result ("AD" is 0, "BB" is 18), so inserting a code shifts all the later ones.
const char* const FLAG_CODES[SERVER_FLAG_COUNT] = {
    "AD", "AE", "AF", "AG", "AI", "AL", "AM", "AN", "AO", "AQ", "AR", "AS", "AT", "AU", "AW", "AX", "AZ", "BA",
    "BB", "BD", "BE", "BF", "BG", "BH", "BI", "BJ", "BL", "BM", "BN", "BO", "BR", "BS", "BT", "BV", "BW", "BY",
    "BZ", "CA", "CC", "CD", "CF", "CG", "CH", "CI", "CK", "CL", "CM", "CN", "CO", "CR", "CS", "CU", "CV", "CX",
    "CY", "CZ", "DE", "DJ", "DK", "DM", "DO", "DZ", "EC", "EE", "EG", "EH", "ER", "ES", "ET", "FI", "FJ", "FK",
    "FM", "FO", "FR", "FX", "GA", "GB", "GD", "GE", "GF", "GG", "GH", "GI", "GL", "GM", "GN", "GP", "GQ", "GR",
    "GS", "GT", "GU", "GW", "GY", "HK", "HM", "HN", "HR", "HT", "HU", "ID", "IE", "IL", "IN", "IO", "IQ", "IR",
    "IS", "IT", "JE", "JM", "JO", "JP", "KE", "KG", "KH", "KI", "KM", "KN", "KP", "KR", "KW", "KY", "KZ", "LA",
    "LAN", "LB", "LC", "LI", "LK", "LR", "LS", "LT", "LU", "LV", "LY", "MA", "MC", "MD", "ME", "MF", "MG", "MH",
    "MK", "ML", "MM", "MN", "MO", "MP", "MQ", "MR", "MS", "MT", "MU", "MV", "MW", "MX", "MY", "MZ", "NA", "NC",
    "NE", "NF", "NG", "NI", "NL", "NO", "NP", "NR", "NU", "NZ", "OM", "PA", "PE", "PF", "PG", "PH", "PK", "PL",
    "PM", "PN", "PR", "PS", "PT", "PW", "PY", "QA", "RE", "RO", "RS", "RU", "RW", "SA", "SB", "SC", "SD", "SE",
    "SG", "SH", "SI", "SJ", "SK", "SL", "SM", "SN", "SO", "SR", "ST", "SV", "SY", "SZ", "TC", "TD", "TF", "TG",
    "TH", "TJ", "TK", "TL", "TM", "TN", "TO", "TP", "TR", "TT", "TV", "TW", "TZ", "UA", "UG", "UM", "US", "UY",
    "UZ", "VA", "VC", "VE", "VG", "VI", "VN", "VU", "WF", "WS", "XT", "YE", "YT", "YU", "ZA", "ZM", "ZW",
};

// Malformed text gives a discarded value instead of an exception, and a null body gives a JSON
// null; callers need only test is_object().
json parse_document(const char* body, size_t length) {
    if(!body)
        return json();
    if(length >= 3 && memcmp(body, "\xEF\xBB\xBF", 3) == 0) {
        body += 3;
        length -= 3;
    }
    return json::parse(body, body + length, nullptr, false);
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Walks a top-level array element by element, so that one bad value costs only its element
// and no document is ever held whole: `visit` gets each element parsed (discarded when it does
// not parse or is longer than `element_max`) and returns false once it wants no more. False
// when the bytes are not one closed array; the elements seen so far were visited then.
template <class Visit>
bool for_each_element(const char* body, size_t length, size_t element_max, Visit visit) {
    if(!body)
        return false;
    if(length >= 3 && memcmp(body, "\xEF\xBB\xBF", 3) == 0) {
        body += 3;
        length -= 3;
    }
    size_t i = 0;
    auto skip_space = [&] {
        while(i < length && is_space(body[i]))
            i++;
    };
    skip_space();
    if(i == length || body[i] != '[')
        return false;
    i++;
    skip_space();
    bool wanted = true, closed = false;
    if(i < length && body[i] == ']') {
        i++;
        closed = true;
    }
    while(!closed) {
        // Finds the end of one element without parsing it. In [{"a":[1,2]},7] the inner comma is
        // met at depth 2 and ignored, while the one after the closing brace is met at depth 0 and
        // ends the element.
        size_t start = i;
        int depth = 0;
        bool in_string = false;
        for(; i < length; i++) {
            char c = body[i];
            if(in_string) {
                // Steps over the escaped character, so that \" does not end the string. This can
                // push i past length, which the check after the loop covers.
                if(c == '\\')
                    i++;
                else if(c == '"')
                    in_string = false;
            } else if(c == '"') {
                in_string = true;
            } else if(c == '[' || c == '{') {
                // Both bracket kinds share one counter. A mismatched pair such as "{]" still
                // balances here and is left for the JSON parser to discard.
                depth++;
            } else if(c == ']' || c == '}') {
                if(depth == 0)
                    break;
                depth--;
            } else if(c == ',' && depth == 0) {
                break;
            }
        }
        // Either the bytes ran out before the array closed, or a brace stands where only a comma
        // or "]" may end an element.
        if(i >= length || (body[i] == '}'))
            return false;
        size_t end = i;
        while(end > start && is_space(body[end - 1]))
            end--;
        if(end == start)
            return false; // "[1,]" and "[,": no element
        // Once the visitor has had enough, the scan goes on without parsing, because the result
        // still depends on the array being closed properly.
        if(wanted) {
            // An element over the limit is passed on as discarded, the same value a parse failure
            // gives, so visitors handle both cases alike.
            json element = end - start <= element_max ? json::parse(body + start, body + end, nullptr, false)
                                                      : json(json::value_t::discarded);
            wanted = visit(element);
        }
        closed = body[i] == ']';
        i++;
        if(!closed)
            skip_space();
    }
    // Only whitespace may follow the closing bracket; any other byte, a NUL included, makes the
    // whole document fail.
    skip_space();
    return i == length;
}

// Truncated toward zero, then held to what an int32 can hold; NaN and absent are 0.
double member_number(const json& obj, const char* key) {
    auto it = obj.find(key);
    if(it == obj.end() || !it->is_number())
        return 0;
    double d = it->get<double>();
    return std::isfinite(d) ? std::trunc(d) : 0;
}

// The clamp comes before the cast because converting an out-of-range double to an integer is
// undefined: 3000000000 becomes 2147483647.
int32_t member_int(const json& obj, const char* key) {
    double d = member_number(obj, key);
    return (int32_t)std::clamp(d, (double)INT32_MIN, (double)INT32_MAX);
}

// `out` needs room for max_chars + 1 bytes. A missing or non-string member leaves an empty text.
// The cut counts bytes, so it can fall inside a multi-byte character.
void member_text(const json& obj, const char* key, char* out, size_t max_chars) {
    out[0] = 0;
    auto it = obj.find(key);
    if(it == obj.end() || !it->is_string())
        return;
    const std::string& s = it->get_ref<const std::string&>();
    size_t n = std::min(s.size(), max_chars);
    memcpy(out, s.data(), n);
    out[n] = 0;
    // A NUL inside the string ends the text there, as it would on screen.
}

void sort_entries(std::vector<ServerEntry>& entries) {
    // Stable, so rows that compare equal keep their places from one sort to the next.
    std::stable_sort(entries.begin(), entries.end(), server_before);
}

// Only discovery here finds local-network servers; a listed entry cannot claim to be one.
bool is_lan(const ServerEntry& e) {
    return e.discovered;
}

// Everything an answer shows but its ping.
bool same_fields(const ServerEntry& a, const ServerEntry& b) {
    return a.players_current == b.players_current && a.players_max == b.players_max && strcmp(a.name, b.name) == 0 &&
           strcmp(a.map, b.map) == 0 && strcmp(a.game_mode, b.game_mode) == 0 && strcmp(a.country, b.country) == 0;
}

// Whether `e` is the server at `address` (an entry without one is nobody's).
bool same_address(const ServerEntry& e, const std::optional<PingAddress>& address) {
    if(!address)
        return false;
    auto own = server_ping_address(e.identifier);
    return own && own->port == address->port && own->host == address->host;
}

// `size` is the whole array with its NUL and must be at least 1. A null text gives an empty
// string.
void copy_text(char* out, size_t size, const char* text) {
    size_t n = text ? strnlen(text, size - 1) : 0;
    if(n)
        memcpy(out, text, n);
    out[n] = 0;
}

// Control bytes from a document would break the log line.
std::string printable(const char* text, size_t length, size_t max) {
    std::string s;
    for(size_t i = 0; i < length && i < max; i++)
        s += (unsigned char)text[i] < 32 ? '?' : text[i];
    return s;
}

} // namespace

// The search gives the first code not less than `country`, so equality still has to be tested:
// "AB" lands on "AD" and gives -1.
int server_flag_index(const char* country) {
    if(!country)
        return -1;
    auto end = FLAG_CODES + SERVER_FLAG_COUNT;
    auto it = std::lower_bound(FLAG_CODES, end, country,
                               [](const char* a, const char* b) { return strcmp(a, b) < 0; });
    return it != end && strcmp(*it, country) == 0 ? (int)(it - FLAG_CODES) : -1;
}

int server_compare(const ServerEntry& a, const ServerEntry& b) {
    bool la = is_lan(a), lb = is_lan(b);
    // Two local-network servers fall through to the other keys, so the order stays strict.
    if(la != lb)
        return la ? -1 : 1;
    if(a.players_current != b.players_current)
        return a.players_current > b.players_current ? -1 : 1;
    // An unmeasured ping is -1 and so sorts ahead of all measured ones with the same player count.
    if(a.ping != b.ping)
        return a.ping < b.ping ? -1 : 1;
    return strcmp(a.name, b.name);
}

// Strict ordering for the sort: equal entries give false both ways, as std::stable_sort requires.
bool server_before(const ServerEntry& a, const ServerEntry& b) {
    return server_compare(a, b) < 0;
}

std::optional<PingAddress> server_ping_address(const char* identifier) {
    if(!identifier)
        return std::nullopt;
    // The scheme may stand anywhere in the text; what comes before it is ignored.
    const char* r = strstr(identifier, "qbl://");
    if(!r)
        return std::nullopt;
    r += 6;
    std::string rest(r);
    PingAddress out;
    // Used when the identifier names no port.
    out.port = 32887;
    std::string host = rest;
    size_t colon = rest.find(':');
    if(colon != std::string::npos) {
        host = rest.substr(0, colon);
        std::string port = rest.substr(colon + 1);
        // The port ends at the first non-digit (a path or a trailing slash may follow).
        size_t digits = 0;
        unsigned long value = 0;
        // Stops after six digits, so the value cannot overflow. A seventh digit is caught by the
        // last test below, and "32887/" passes with the slash ignored.
        while(digits < port.size() && port[digits] >= '0' && port[digits] <= '9' && digits < 6)
            value = value * 10 + (unsigned long)(port[digits++] - '0');
        if(digits == 0 || value < 1 || value > 65535 || (digits < port.size() && isdigit((unsigned char)port[digits])))
            return std::nullopt;
        out.port = (uint16_t)value;
    }
    if(host.empty())
        return std::nullopt;
    // A host with a dot is taken as written, without checking that it is a valid address. One
    // without a dot has to be the decimal form below, so a bare name such as "localhost" is
    // refused.
    if(host.find('.') != std::string::npos) {
        out.host = host;
        return out;
    }
    // A decimal 32-bit number, first octet in the lowest byte.
    uint64_t n = 0;
    for(char c : host) {
        if(c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (uint64_t)(c - '0');
        // Tested after each digit, so n never grows far enough to wrap around 64 bits.
        if(n > 0xFFFFFFFFull)
            return std::nullopt;
    }
    char text[16];
    snprintf(text, sizeof(text), "%u.%u.%u.%u", (unsigned)(n & 255), (unsigned)((n >> 8) & 255),
             (unsigned)((n >> 16) & 255), (unsigned)((n >> 24) & 255));
    out.host = text;
    return out;
}

// Plain substring search in four fields, case-sensitive. Country, ping and player counts are not
// searched.
bool server_matches(const ServerEntry& e, const char* filter) {
    if(!filter || !filter[0])
        return true;
    return strstr(e.name, filter) || strstr(e.identifier, filter) || strstr(e.map, filter) ||
           strstr(e.game_mode, filter);
}

// Drops the local-network rows as well, unlike serverlist_apply, which carries them over.
void serverlist_reset() {
    std::lock_guard guard(serverlist.lock);
    serverlist.entries.clear();
    serverlist.players = 0;
}

ServerListReply serverlist_read(const char* body, size_t length) {
    ServerListReply reply;
    reply.ok = for_each_element(body, length, SERVERLIST_ELEMENT_BYTES_MAX, [&](const json& element) {
        // Anything but an object describes no server.
        if(!element.is_object())
            return true;
        ServerEntry e;
        // A server holds at most a byte's worth of players, whatever the list says.
        e.players_current = std::clamp(member_int(element, "players_current"), 0, SERVERLIST_PLAYERS_MAX);
        e.players_max = std::clamp(member_int(element, "players_max"), 0, SERVERLIST_PLAYERS_MAX);
        member_text(element, "name", e.name, SERVERLIST_NAME_MAX);
        member_text(element, "map", e.map, SERVERLIST_MAP_MAX);
        member_text(element, "game_mode", e.game_mode, SERVERLIST_MODE_MAX);
        member_text(element, "identifier", e.identifier, SERVERLIST_IDENTIFIER_MAX);
        member_text(element, "country", e.country, SERVERLIST_COUNTRY_MAX);
        // "LAN" is the mark that serverlist_lan_entry gives to discovered servers; a listed one
        // may not show it.
        if(strcmp(e.country, "LAN") == 0)
            e.country[0] = 0;
        reply.entries.push_back(e);
        // False at the cap ends the parsing, but the rest of the reply must still be well formed
        // for `ok`.
        return reply.entries.size() < SERVERLIST_ENTRIES_MAX;
    });
    // Rows read before the break in a malformed reply are dropped too, so a truncated download
    // does not pass for a short list.
    if(!reply.ok)
        reply.entries.clear();
    return reply;
}

// A reply that is not ok still takes effect: having no entries, it removes the listed servers and
// leaves the local-network ones.
bool serverlist_apply(ServerListReply reply) {
    ping_result_callback.store(serverlist_ping_result);

    // Held until the new rows are in place. An early answer to a ping queued below waits in
    // serverlist_ping_result and then finds its row, instead of searching the old list.
    std::lock_guard guard(serverlist.lock);
    std::vector<ServerEntry> next;
    for(const ServerEntry& e : serverlist.entries)
        if(e.discovered)
            next.push_back(e);
    // The first `lan` elements of `next` are the discovered servers. Listed rows are compared with
    // this prefix only, not with each other.
    size_t lan = next.size();
    next.reserve(lan + reply.entries.size());
    // Drops pings still queued for the previous list; it has to come before the loop, which queues
    // the new ones.
    ping_clear();
    serverlist.players = 0;
    for(const ServerEntry& e : reply.entries) {
        auto address = server_ping_address(e.identifier);
        // A server found here is shown once, as the fresher local-network answer.
        if(std::any_of(next.begin(), next.begin() + (ptrdiff_t)lan,
                       [&](const ServerEntry& l) { return same_address(l, address); }))
            continue;
        // A row whose identifier gives no address is still listed and counted, but is not pinged
        // and keeps ping -1.
        if(address)
            ping_send(address->host.c_str(), address->port, e.identifier);
        serverlist.players += e.players_current;
        next.push_back(e);
    }
    sort_entries(next);
    serverlist.entries.swap(next);
    serverlist.unsorted = false;
    return reply.ok;
}

bool serverlist_parse(const char* body, size_t length) {
    return serverlist_apply(serverlist_read(body, length));
}

void serverlist_sort_pending() {
    std::lock_guard guard(serverlist.lock);
    if(serverlist.unsorted)
        sort_entries(serverlist.entries);
    serverlist.unsorted = false;
}

// Runs on the ping thread for every answer, LAN floods included: no sort here (the frame sorts
// once, serverlist_sort_pending), and a repeated answer that changes nothing changes nothing.
void serverlist_ping_result(const ServerEntry* entry, float elapsed, const char* identifier) {
    std::lock_guard guard(serverlist.lock);
    std::vector<ServerEntry>& list = serverlist.entries;
    if(entry) {
        // Only discovered rows are matched here. A listed row with the same identifier is handled
        // below, where the new entry replaces it.
        auto same = std::find_if(list.begin(), list.end(), [&](const ServerEntry& e) {
            return e.discovered && strcmp(e.identifier, entry->identifier) == 0;
        });
        if(same != list.end()) {
            if(same_fields(*same, *entry))
                return;
            // The ping stays that of the first answer to the discovery.
            int32_t ping = same->ping;
            *same = *entry;
            same->ping = ping;
            same->discovered = true;
        } else {
            size_t lan = (size_t)std::count_if(list.begin(), list.end(), [](const ServerEntry& e) { return e.discovered; });
            // The limit applies to new servers only; those already in the list are still updated
            // above.
            if(lan >= SERVERLIST_LAN_MAX)
                return;
            auto address = server_ping_address(entry->identifier);
            // remove_if calls the predicate exactly once per row, so each dropped row is
            // subtracted from the total once. Discovered rows are not part of that total, and the
            // new one adds nothing to it.
            auto listed = std::remove_if(list.begin(), list.end(), [&](const ServerEntry& e) {
                bool drop = !e.discovered && same_address(e, address);
                if(drop)
                    serverlist.players -= e.players_current;
                return drop;
            });
            list.erase(listed, list.end());
            list.push_back(*entry);
            list.back().discovered = true;
            log_info("Found %s on the local network (%s)", entry->identifier,
                     printable(entry->name, strnlen(entry->name, sizeof(entry->name)), SERVERLIST_NAME_MAX).c_str());
        }
    } else if(identifier) {
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const ServerEntry& e) { return strcmp(e.identifier, identifier) == 0; });
        if(it == list.end())
            return;
        // Rounded up to whole milliseconds: 0.0123 s becomes 13. A non-finite time becomes 0, and
        // the upper bound keeps the cast within range.
        double ms = std::ceil((double)elapsed * 1000.0);
        int32_t ping = (int32_t)std::clamp(std::isfinite(ms) ? ms : 0.0, 0.0, 999999.0);
        if(it->ping == ping)
            return;
        it->ping = ping;
    } else {
        return;
    }
    // Reached only when a row was added or changed; the early returns above spare the frame a
    // needless sort.
    serverlist.unsorted = true;
}

bool serverlist_lan_entry(const uint8_t* data, size_t length, uint32_t host, uint16_t port, float elapsed,
                          ServerEntry& out) {
    if(!data)
        return false;
    // The copy carries the NUL the datagram may lack.
    std::string text((const char*)data, length);
    json root = parse_document(text.c_str(), text.size());
    if(!root.is_object())
        return false;
    out = ServerEntry{};
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&host);
    snprintf(out.identifier, sizeof(out.identifier), "qbl://%u.%u.%u.%u:%u", b[0], b[1], b[2], b[3], (unsigned)port);
    member_text(root, "name", out.name, SERVERLIST_NAME_MAX);
    member_text(root, "game_mode", out.game_mode, SERVERLIST_MODE_MAX);
    member_text(root, "map", out.map, SERVERLIST_MAP_MAX);
    out.players_current = member_int(root, "players_current");
    out.players_max = member_int(root, "players_max");
    double ms = std::ceil((double)elapsed * 1000.0);
    out.ping = (int32_t)std::clamp(std::isfinite(ms) ? ms : 0.0, 0.0, 999999.0);
    copy_text(out.country, sizeof(out.country), "LAN");
    out.discovered = true;
    return true;
}

// Collects 6 bits per character and writes 3 bytes for every 4 characters. On failure `out` is
// left empty, not partly filled.
bool base64_decode(const char* text, size_t length, std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(length / 4 * 3 + 3);
    uint32_t bits = 0;
    int count = 0;
    for(size_t i = 0; i < length; i++) {
        char c = text[i];
        int v;
        if(c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if(c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if(c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if(c == '+')
            v = 62;
        else if(c == '/')
            v = 63;
        else if(c == '=')
            continue;
        else {
            out.clear();
            return false;
        }
        bits = (bits << 6) | (uint32_t)v;
        if(++count == 4) {
            out.push_back((uint8_t)(bits >> 16));
            out.push_back((uint8_t)(bits >> 8));
            out.push_back((uint8_t)bits);
            bits = 0;
            count = 0;
        }
    }
    // One leftover character holds 6 bits, too few for a byte.
    if(count == 1) {
        out.clear();
        return false;
    }
    // Two characters hold 12 bits, of which the low 4 are padding: "TQ" is 19 and 16, so 1232, and
    // 1232 >> 4 is 77, the letter M.
    if(count == 2) {
        out.push_back((uint8_t)(bits >> 4));
    } else if(count == 3) {
        // Three characters hold 18 bits: two bytes and 2 bits of padding, hence the shifts by 10
        // and 2. "TWE" gives "Ma".
        out.push_back((uint8_t)(bits >> 10));
        out.push_back((uint8_t)(bits >> 2));
    }
    return true;
}

// `width` and `height` must not be null: the size check writes through them directly.
bool news_decode_png(const uint8_t* data, size_t length, std::vector<uint8_t>& out, int* width, int* height) {
    if(length > NEWS_IMAGE_BYTES_MAX) {
        out.clear();
        *width = *height = 0;
        return false;
    }
    return png_decode_rgba(data, length, NEWS_IMAGE_SIDE_MAX, out, width, height) == 0;
}

std::vector<NewsItem> news_read(const char* body, size_t length) {
    std::vector<NewsItem> items;
    bool ok = for_each_element(body, length, NEWS_ELEMENT_BYTES_MAX, [&](const json& element) {
        // The tile is added before the element is examined, so a value that is not an object still
        // takes a place as an empty tile and counts toward NEWS_ITEMS_MAX.
        NewsItem& item = items.emplace_back();
        if(element.is_object()) {
            member_text(element, "caption", item.caption, NEWS_CAPTION_MAX);
            member_text(element, "url", item.url, NEWS_URL_MAX);
            float tile = 0;
            auto it = element.find("tilesize");
            if(it != element.end() && it->is_number()) {
                double d = it->get<double>();
                tile = std::isfinite(d) ? (float)std::clamp(d, 0.0, (double)NEWS_TILESIZE_MAX) : 0.0f;
            }
            item.tilesize = tile;
            // Read as a double rather than through member_int, which would cut a color above
            // 2147483647 and lose the top bit.
            item.color = (uint32_t)std::clamp(member_number(element, "color"), 0.0, 4294967295.0);
            auto image = element.find("image");
            if(image != element.end() && image->is_string() && !image->get_ref<const std::string&>().empty()) {
                const std::string& b64 = image->get_ref<const std::string&>();
                std::vector<uint8_t> png;
                // Base64 grows bytes by 4/3: a longer text cannot decode within the cap.
                if(b64.size() <= NEWS_IMAGE_BYTES_MAX / 3 * 4 + 4 && base64_decode(b64.data(), b64.size(), png))
                    (void)news_decode_png(png.data(), png.size(), item.pixels, &item.width, &item.height);
            }
        }
        return items.size() < NEWS_ITEMS_MAX;
    });
    // A malformed reply loses the tiles read so far too. One empty tile takes their place, so
    // readers can rely on a first item.
    if(!ok || items.empty())
        items.assign(1, NewsItem{});
    return items;
}

// Sets `loaded` even when the body was null or malformed, so it means that a reply was handled,
// not that there is news.
void news_parse(const char* body, size_t length) {
    news.items = news_read(body, length);
    news.loaded = true;
}

// A null body also marks the client as outdated and is logged as an empty version.
void version_check(const char* body, size_t length) {
    size_t own = strlen(GAME_VERSION);
    // The own version and its NUL: a trailing newline or any extra byte differs.
    news.client_outdated = !(body && length == own && memcmp(body, GAME_VERSION, own) == 0);
    log_info("newest game version: %s", printable(body ? body : "", body ? length : 0, 64).c_str());
    log_info("current game version: %s", GAME_VERSION);
}
