// File names of screenshots and map exports, and the map export itself.
#include "core/file.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/platform.h"
#include "net/game_state.h"
#include "net/session.h"
#include "ui/keys.h"
#include "world/world.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

std::string capture_path(const char* dir, const char* ext, long long t) {
    // Made at start-up; one removed since comes back rather than failing every capture.
    file_mkdir(dir);
    std::string path = std::string(dir) + "/" + std::to_string(t) + "." + ext;
    for(int n = 1; platform_access(path.c_str(), PLATFORM_EXISTS) && n < 1000; n++)
        path = std::string(dir) + "/" + std::to_string(t) + "-" + std::to_string(n) + "." + ext;
    return path;
}

bool map_export(std::string* path) {
    std::string name = capture_path(folders.maps.c_str(), "vxl", (long long)time(nullptr));
    if(path)
        *path = name;
    // Encoding and writing take a while; the chunk workers and the collapse thread only wait for
    // the copy.
    VoxelMap copy;
    {
        std::shared_lock lock(world_map_lock);
        copy = world_map;
    }
    char line[160];
    bool ok = false;
    if(copy.size_x <= 0) {
        snprintf(line, sizeof(line), "Could not save map: no map is loaded");
    } else if(vxl_write_file(copy, name.c_str()) == 0) {
        snprintf(line, sizeof(line), "Could not save map as %s: %s", name.c_str(), strerror(errno));
    } else {
        snprintf(line, sizeof(line), "Saved map as %s", name.c_str());
        ok = true;
    }
    chat_add(network_session.chat_log, GAME_COLOR_RED, line);
    return ok;
}
