// The free desktops' part of the folders: the system's answers and the XDG base directories.
#include "core/folders.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file.h"

namespace {

// A base directory from its variable, or the default under the home folder. A relative value
// is to be ignored, as an empty one is.
std::string base(const FoldersPlatform& p, const char* variable, const char* under_home) {
    std::string value = p.env(variable);
    while(value.size() > 1 && value.back() == '/')
        value.pop_back();
    if(!value.empty() && value[0] == '/')
        return value;
    return p.home.empty() ? "" : p.home + "/" + under_home;
}

} // namespace

FoldersPlatform folders_platform() {
    FoldersPlatform p;
    char buffer[4096];
    p.working_dir = getcwd(buffer, sizeof(buffer)) ? buffer : "";
    p.program_dir = file_program_dir();
    p.env = [](const char* name) {
        const char* v = getenv(name);
        return std::string(v ? v : "");
    };
    const char* home = getenv("HOME");
    if(home && home[0] == '/') {
        p.home = home;
    } else if(const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') {
        p.home = pw->pw_dir;
    }
    p.exists = [](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0;
    };
    return p;
}

std::string folders_installed_art(const FoldersPlatform& p) {
    // The program is in PREFIX/bin; its art in PREFIX/share/glintmoor.
    size_t slash = p.program_dir.find_last_of('/');
    if(p.program_dir.empty() || slash == std::string::npos)
        return "";
    return (slash == 0 ? std::string() : p.program_dir.substr(0, slash)) + "/share/glintmoor";
}

FoldersUser folders_user(const FoldersPlatform& p) {
    FoldersUser u;
    std::string config = base(p, "XDG_CONFIG_HOME", ".config");
    std::string cache = base(p, "XDG_CACHE_HOME", ".cache");
    std::string data = base(p, "XDG_DATA_HOME", ".local/share");
    if(config.empty() || cache.empty() || data.empty())
        return u;
    u.config = config + "/glintmoor";
    u.cache = cache + "/glintmoor";
    u.data = data + "/glintmoor";
    return u;
}
