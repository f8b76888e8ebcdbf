#include "online/serverlist.h"

#include "core/log.h"
#include "online/ping.h"

#include <lodepng.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

ServerList serverlist;
NewsState news;

namespace {

using json = nlohmann::json;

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

json parse_document(const char* body, size_t length) {
    if(!body)
        return json();
    if(length >= 3 && memcmp(body, "\xEF\xBB\xBF", 3) == 0) {
        body += 3;
        length -= 3;
    }
    return json::parse(body, body + length, nullptr, false);
}

// Truncated toward zero, then held to what an int32 can hold; NaN and absent are 0.
double member_number(const json& obj, const char* key) {
    auto it = obj.find(key);
    if(it == obj.end() || !it->is_number())
        return 0;
    double d = it->get<double>();
    return std::isfinite(d) ? std::trunc(d) : 0;
}

int32_t member_int(const json& obj, const char* key) {
    double d = member_number(obj, key);
    return (int32_t)std::clamp(d, (double)INT32_MIN, (double)INT32_MAX);
}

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
    std::stable_sort(entries.begin(), entries.end(), server_before);
}

// Only discovery here finds local-network servers; a listed entry cannot claim to be one.
bool is_lan(const ServerEntry& e) {
    return e.discovered;
}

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
    if(a.ping != b.ping)
        return a.ping < b.ping ? -1 : 1;
    return strcmp(a.name, b.name);
}

bool server_before(const ServerEntry& a, const ServerEntry& b) {
    return server_compare(a, b) < 0;
}

std::optional<PingAddress> server_ping_address(const char* identifier) {
    if(!identifier)
        return std::nullopt;
    const char* r = strstr(identifier, "qbl://");
    if(!r)
        return std::nullopt;
    r += 6;
    std::string rest(r);
    PingAddress out;
    out.port = 32887;
    std::string host = rest;
    size_t colon = rest.find(':');
    if(colon != std::string::npos) {
        host = rest.substr(0, colon);
        std::string port = rest.substr(colon + 1);
        // The port ends at the first non-digit (a path or a trailing slash may follow).
        size_t digits = 0;
        unsigned long value = 0;
        while(digits < port.size() && port[digits] >= '0' && port[digits] <= '9' && digits < 6)
            value = value * 10 + (unsigned long)(port[digits++] - '0');
        if(digits == 0 || value < 1 || value > 65535 || (digits < port.size() && isdigit((unsigned char)port[digits])))
            return std::nullopt;
        out.port = (uint16_t)value;
    }
    if(host.empty())
        return std::nullopt;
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
        if(n > 0xFFFFFFFFull)
            return std::nullopt;
    }
    char text[16];
    snprintf(text, sizeof(text), "%u.%u.%u.%u", (unsigned)(n & 255), (unsigned)((n >> 8) & 255),
             (unsigned)((n >> 16) & 255), (unsigned)((n >> 24) & 255));
    out.host = text;
    return out;
}

bool server_matches(const ServerEntry& e, const char* filter) {
    if(!filter || !filter[0])
        return true;
    return strstr(e.name, filter) || strstr(e.identifier, filter) || strstr(e.map, filter) ||
           strstr(e.game_mode, filter);
}

void serverlist_reset() {
    std::lock_guard guard(serverlist.lock);
    serverlist.entries.clear();
    serverlist.players = 0;
}

bool serverlist_parse(const char* body, size_t length) {
    json root = parse_document(body, length);
    size_t n = root.is_array() ? root.size() : 0;
    ping_result_callback.store(serverlist_ping_result);

    std::lock_guard guard(serverlist.lock);
    std::vector<ServerEntry> next;
    for(const ServerEntry& e : serverlist.entries)
        if(e.discovered)
            next.push_back(e);
    next.reserve(next.size() + n);
    ping_clear();
    serverlist.players = 0;
    size_t listed = 0;
    for(size_t i = 0; i < n && listed < SERVERLIST_ENTRIES_MAX; i++) {
        const json& element = root[i];
        // Anything but an object describes no server.
        if(!element.is_object())
            continue;
        ServerEntry e;
        // A server holds at most a byte's worth of players, whatever the list says.
        e.players_current = std::clamp(member_int(element, "players_current"), 0, SERVERLIST_PLAYERS_MAX);
        e.players_max = std::clamp(member_int(element, "players_max"), 0, SERVERLIST_PLAYERS_MAX);
        member_text(element, "name", e.name, SERVERLIST_NAME_MAX);
        member_text(element, "map", e.map, SERVERLIST_MAP_MAX);
        member_text(element, "game_mode", e.game_mode, SERVERLIST_MODE_MAX);
        member_text(element, "identifier", e.identifier, SERVERLIST_IDENTIFIER_MAX);
        member_text(element, "country", e.country, SERVERLIST_COUNTRY_MAX);
        if(strcmp(e.country, "LAN") == 0)
            e.country[0] = 0;
        if(auto address = server_ping_address(e.identifier))
            ping_send(address->host.c_str(), address->port, e.identifier);
        serverlist.players += e.players_current;
        next.push_back(e);
        listed++;
    }
    sort_entries(next);
    serverlist.entries.swap(next);
    return root.is_array();
}

void serverlist_ping_result(const ServerEntry* entry, float elapsed, const char* identifier) {
    std::lock_guard guard(serverlist.lock);
    std::vector<ServerEntry>& list = serverlist.entries;
    if(entry) {
        auto same = std::find_if(list.begin(), list.end(), [&](const ServerEntry& e) {
            return e.discovered && strcmp(e.identifier, entry->identifier) == 0;
        });
        if(same != list.end()) {
            *same = *entry;
            same->discovered = true;
        } else {
            size_t lan = (size_t)std::count_if(list.begin(), list.end(), [](const ServerEntry& e) { return e.discovered; });
            if(lan >= SERVERLIST_LAN_MAX)
                return;
            list.push_back(*entry);
            list.back().discovered = true;
            log_info("Found %s on the local network (%s)", entry->identifier,
                     printable(entry->name, strnlen(entry->name, sizeof(entry->name)), SERVERLIST_NAME_MAX).c_str());
        }
    } else if(identifier) {
        for(ServerEntry& e : list) {
            if(strcmp(e.identifier, identifier) == 0) {
                double ms = std::ceil((double)elapsed * 1000.0);
                e.ping = (int32_t)std::clamp(std::isfinite(ms) ? ms : 0.0, 0.0, 999999.0);
                break;
            }
        }
    }
    sort_entries(list);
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
    uint32_t n = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    snprintf(out.identifier, sizeof(out.identifier), "qbl://%u:%u", n, (unsigned)port);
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
    if(count == 1) {
        out.clear();
        return false;
    }
    if(count == 2) {
        out.push_back((uint8_t)(bits >> 4));
    } else if(count == 3) {
        out.push_back((uint8_t)(bits >> 10));
        out.push_back((uint8_t)(bits >> 2));
    }
    return true;
}

bool news_decode_png(const uint8_t* data, size_t length, std::vector<uint8_t>& out, int* width, int* height) {
    out.clear();
    *width = *height = 0;
    if(!data || length == 0 || length > NEWS_IMAGE_BYTES_MAX)
        return false;
    unsigned w = 0, h = 0;
    LodePNGState state;
    lodepng_state_init(&state);
    unsigned error = lodepng_inspect(&w, &h, &state, data, length);
    lodepng_state_cleanup(&state);
    if(error || w == 0 || h == 0 || w > NEWS_IMAGE_SIDE_MAX || h > NEWS_IMAGE_SIDE_MAX)
        return false;
    unsigned char* pixels = nullptr;
    error = lodepng_decode32(&pixels, &w, &h, data, length);
    if(error || !pixels) {
        free(pixels);
        return false;
    }
    out.assign(pixels, pixels + (size_t)w * h * 4);
    free(pixels);
    *width = (int)w;
    *height = (int)h;
    return true;
}

void news_parse(const char* body, size_t length) {
    json root = parse_document(body, length);
    news.items.clear();
    if(!root.is_array() || root.empty()) {
        news.items.emplace_back();
        news.loaded = true;
        return;
    }
    size_t n = std::min(root.size(), NEWS_ITEMS_MAX);
    for(size_t i = 0; i < n; i++) {
        NewsItem item;
        const json& element = root[i];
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
            item.color = (uint32_t)std::clamp(member_number(element, "color"), 0.0, 4294967295.0);
            auto image = element.find("image");
            if(image != element.end() && image->is_string() && !image->get_ref<const std::string&>().empty()) {
                const std::string& b64 = image->get_ref<const std::string&>();
                std::vector<uint8_t> png;
                // Base64 grows bytes by 4/3: a longer text cannot decode within the cap.
                if(b64.size() <= NEWS_IMAGE_BYTES_MAX / 3 * 4 + 4 && base64_decode(b64.data(), b64.size(), png))
                    news_decode_png(png.data(), png.size(), item.pixels, &item.width, &item.height);
            }
        }
        news.items.push_back(std::move(item));
    }
    news.loaded = true;
}

void version_check(const char* body, size_t length) {
    size_t own = strlen(GAME_VERSION);
    // The own version and its NUL: a trailing newline or any extra byte differs.
    news.client_outdated = !(body && length == own && memcmp(body, GAME_VERSION, own) == 0);
    log_info("newest game version: %s", printable(body ? body : "", body ? length : 0, 64).c_str());
    log_info("current game version: %s", GAME_VERSION);
}
