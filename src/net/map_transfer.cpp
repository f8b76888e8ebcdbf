// The map download, the map cache and local map files.
#include "net/map_transfer.h"

#include "core/file.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/version.h"
#include "game/camera.h"
#include "game/game.h"
#include "game/game_map.h"
#include "game/player.h"
#include "net/handlers.h"
#include "net/network.h"
#include "net/session.h"
#include "world/chunk.h"
#include "world/world.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

void (*network_on_title)(const char*) = nullptr;

namespace {


void release_buffer() {
    std::vector<uint8_t>().swap(network_session.map_transfer.buffer);
}

// The inflated image of the last map, whose storage the next map reuses (so that a map change does
// not fault in fresh pages for it) unless it is larger than usual maps need.
constexpr size_t IMAGE_KEPT_MAX = (size_t)16 << 20;
std::vector<uint8_t> image;

// A regular file of at most `limit` bytes; anything else (missing, a directory, a device, a pipe)
// is not a map file.
bool regular_file(const char* path, size_t limit) {
    uint64_t size = 0;
    return platform_regular_file(path, &size) && size <= limit;
}

void set_title(const char* detail) {
    if(!network_on_title)
        return;
    char title[512];
    if(detail && detail[0])
        snprintf(title, sizeof(title), "%s - %s", GAME_TITLE, detail);
    else
        snprintf(title, sizeof(title), "%s", GAME_TITLE);
    network_on_title(title);
}

// A start with a CRC must carry a whole name: at least one byte after the CRC, a terminator in it.
bool map_start_well_formed(const uint8_t* data, size_t length) {
    if(length == 4)
        return true;
    return length > 8 && memchr(data + 8, 0, length - 8) != nullptr;
}

} // namespace

float map_transfer_progress() {
    if(network_session.map_transfer.expected == 0)
        return 0;
    float f = (float)network_session.map_transfer.received / (float)network_session.map_transfer.expected;
    return f < 1 ? f : 1;
}

std::string map_cache_name(uint32_t crc32) {
    char name[16];
    snprintf(name, sizeof(name), "%02X%02X%02X%02X.vxl", crc32 & 255, crc32 >> 8 & 255, crc32 >> 16 & 255,
             crc32 >> 24 & 255);
    return folders_path(folders.cache, name);
}

bool map_inflate(const uint8_t* data, size_t length, size_t limit, std::vector<uint8_t>& out) {
    out.clear();
    // Header and trailer alone take six bytes.
    if(!data || length < 6)
        return false;
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if(!d)
        log_fatal_alloc(__func__, __LINE__);
    // Map images inflate to several times their stream; a short stream (or a broken one, which
    // fails within its first bytes) starts small, unless `out` already has room.
    size_t capacity = std::max(MAP_TRANSFER_FIRST_BUFFER, std::min(length, MAP_TRANSFER_STEP) * 4);
    capacity = std::min(limit, std::max(capacity, out.capacity()));
    for(;;) {
        try {
            // A retry starts from the beginning of the stream: nothing of the last try is copied.
            out.clear();
            out.resize(capacity);
        } catch(const std::bad_alloc&) {
            log_fatal_alloc(__func__, __LINE__);
        }
        size_t actual = 0;
        libdeflate_result r = libdeflate_zlib_decompress(d.get(), data, length, out.data(), out.size(), &actual);
        if(r == LIBDEFLATE_SUCCESS) {
            out.resize(actual);
            return true;
        }
        if(r != LIBDEFLATE_INSUFFICIENT_SPACE || capacity >= limit) {
            if(r == LIBDEFLATE_INSUFFICIENT_SPACE)
                log_warn_limited("Map data inflates beyond %zu bytes, refused", limit);
            out.clear();
            return false;
        }
        // Doubling keeps the retries from the start few even for the largest maps.
        capacity = capacity > limit / 2 ? limit : capacity * 2;
    }
}

bool map_replace_from_vxl(const uint8_t* data, size_t length) {
    // Decoded aside, so that the lock is held only for the swap and a broken image changes nothing.
    VoxelMap fresh;
    if(!vxl_create(fresh, WORLD_SIZE_X, WORLD_SIZE_Y, WORLD_SIZE_Z, data, length)) {
        log_warn_limited("Map data of %zu bytes is not a whole map, kept the old one", length);
        return false;
    }
    {
        std::unique_lock lock(world_map_lock);
        std::swap(world_map, fresh);
        world_map_replaced();
    }
    chunk_rebuild_all();
    return true; // the old map is freed here, outside the lock
}

bool map_cache_load(uint32_t crc32) {
    std::string name = map_cache_name(crc32);
    if(!regular_file(name.c_str(), MAP_TRANSFER_MAX_VXL))
        return false;
    std::optional<FileBuffer> file = file_try_load(name.c_str());
    if(!file) {
        log_warn("Could not read %s", name.c_str());
        return false;
    }
    return map_replace_from_vxl(file->data(), file->size());
}

void handle_PacketMapStart(const PacketMapStart& p, std::span<const uint8_t> payload) {
    if(!map_start_well_formed(payload.data(), payload.size())) {
        log_warn_limited("Dropped MapStart packet of %zu bytes: its name is not whole", payload.size());
        return;
    }
    // A start before the last transfer ended replaces it.
    release_buffer();
    network_session.map_transfer.active = true;
    network_session.map_transfer.overflowed = false;
    network_session.map_transfer.received = 0;
    network_session.map_transfer.expected = p.map_size;
    network_session.map_transfer.from_cache = false;
    network_session.map_transfer.loading = true;
    network_session.logged_in = false;

    network_session.map_transfer.map_name[0] = 0;
    if(p.has_crc) {
        log_info("map name: %s", p.map_name);
        size_t n = 0;
        for(const char* c = p.map_name; *c && n + 1 < sizeof(network_session.map_transfer.map_name); c++)
            network_session.map_transfer.map_name[n++] = (*c >= 32 && *c < 127) ? *c : '?';
        network_session.map_transfer.map_name[n] = 0;
        log_info("map crc32: 0x%08X", p.crc32);
        log_info("%s", map_cache_name(p.crc32).c_str());
        network_session.map_transfer.from_cache = map_cache_load(p.crc32);
        // The server sends the map only when we answer that we do not have it.
        network_send_packet(PacketMapCached{(uint8_t)(network_session.map_transfer.from_cache ? 1 : 0)});
    }

    game_map_reset();
    camera.camera_mode = CAMERA_OVERVIEW;
}

void handle_PacketMapChunk(const PacketMapChunk& p) {
    if(network_session.map_transfer.overflowed)
        return;
    if(p.data.size() > MAP_TRANSFER_MAX_VXL - network_session.map_transfer.received) {
        log_warn_limited("Map transfer beyond %zu bytes, dropped", MAP_TRANSFER_MAX_VXL);
        network_session.map_transfer.overflowed = true;
        release_buffer();
        return;
    }
    network_session.map_transfer.received += (uint32_t)p.data.size();
    // A cached map is already in place: the bytes are only counted.
    if(network_session.map_transfer.from_cache)
        return;
    std::vector<uint8_t>& b = network_session.map_transfer.buffer;
    if(b.size() + p.data.size() > b.capacity()) {
        // Doubling, so that a transfer near the limit is copied a few times, not once per step.
        size_t need = b.size() + p.data.size();
        size_t want = b.capacity() ? b.capacity() : MAP_TRANSFER_FIRST_BUFFER;
        while(want < need)
            want = want > MAP_TRANSFER_MAX_VXL / 2 ? MAP_TRANSFER_MAX_VXL : want * 2;
        try {
            b.reserve(want);
        } catch(const std::bad_alloc&) {
            log_fatal_alloc(__func__, __LINE__);
        }
    }
    b.insert(b.end(), p.data.begin(), p.data.end());
}

void map_transfer_finish() {
    if(!network_session.map_transfer.active) {
        log_debug("State data outside a map transfer: no map to put in place");
        return;
    }
    network_session.map_transfer.active = false;
    network_session.map_transfer.loading = false;
    log_info("map data was %i bytes", (int)network_session.map_transfer.received);
    if(network_session.map_transfer.from_cache || network_session.map_transfer.overflowed) {
        release_buffer();
        return;
    }
    bool ok = map_inflate(network_session.map_transfer.buffer.data(), network_session.map_transfer.buffer.size(), MAP_TRANSFER_MAX_VXL, image);
    release_buffer();
    if(ok)
        (void)map_replace_from_vxl(image.data(), image.size());
    else
        log_warn_limited("Map data is not a whole zlib stream, kept the old map");
    if(image.capacity() > IMAGE_KEPT_MAX)
        std::vector<uint8_t>().swap(image);
    else
        image.clear();
}

MapJoinResult map_join(const char* text, MapJoinSource source, const char* display_name) {
    if(!text)
        return MAP_JOIN_FAILED;
    if(source == MAP_JOIN_FROM_USER && regular_file(text, MAP_TRANSFER_MAX_VXL)) {
        std::optional<FileBuffer> file = file_try_load(text);
        if(!file || !map_replace_from_vxl(file->data(), file->size())) {
            log_error("Could not open the map %s", text);
            return MAP_JOIN_FAILED;
        }
        (void)player_set_position_checked(game_map.players[local_player.id], 256, 63, 256);
        camera.camera_mode = CAMERA_FIRST_PERSON;
        set_title(text);
        return MAP_JOIN_LOCAL_MAP;
    }
    set_title(display_name);
    return network_connect(text) ? MAP_JOIN_SERVER : MAP_JOIN_FAILED;
}
