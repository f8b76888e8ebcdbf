// Windows' part of the folders: the system's answers and the per-user application folders
// (settings roam with the profile in %APPDATA%; the map cache, logs, screenshots, map exports and
// demos stay on this machine in %LOCALAPPDATA%). Every path is UTF-8 with forward slashes, which
// Windows takes as it takes its own.
#include "core/folders.h"

#include "core/file.h"
#include "core/platform.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

std::string generic(const std::filesystem::path& p) {
    std::u8string s = p.generic_u8string();
    return std::string(s.begin(), s.end());
}

// A folder from a variable: absolute ("C:/Users/..."), with its slashes forward and no trailing
// one; a relative or empty value counts as unset.
std::string folder_from(const FoldersPlatform& p, const char* variable) {
    std::string value = p.env(variable);
    std::filesystem::path path(std::u8string_view(reinterpret_cast<const char8_t*>(value.data()), value.size()));
    if(value.empty() || !path.is_absolute())
        return "";
    std::string out = generic(path);
    while(out.size() > 3 && out.back() == '/')
        out.pop_back();
    return out;
}

} // namespace

FoldersPlatform folders_platform() {
    FoldersPlatform p;
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    p.working_dir = ec ? "" : generic(cwd);
    std::string program = file_program_dir();
    p.program_dir = program.empty() ? ""
                                    : generic(std::filesystem::path(std::u8string_view(
                                          reinterpret_cast<const char8_t*>(program.data()), program.size())));
    // The environment as UTF-16, so that a user name in any letters comes through.
    p.env = [](const char* name) {
        std::filesystem::path wide_name(std::u8string_view(reinterpret_cast<const char8_t*>(name)));
        const wchar_t* v = _wgetenv(wide_name.wstring().c_str());
        if(!v)
            return std::string();
        std::u8string s = std::filesystem::path(v).u8string();
        return std::string(s.begin(), s.end());
    };
    p.home = folder_from(p, "USERPROFILE");
    p.exists = [](const std::string& path) { return platform_access(path.c_str(), PLATFORM_EXISTS); };
    return p;
}

FoldersUser folders_user(const FoldersPlatform& p) {
    FoldersUser u;
    std::string roaming = folder_from(p, "APPDATA");
    std::string local = folder_from(p, "LOCALAPPDATA");
    if(roaming.empty() && !p.home.empty())
        roaming = p.home + "/AppData/Roaming";
    if(local.empty() && !p.home.empty())
        local = p.home + "/AppData/Local";
    if(roaming.empty() || local.empty())
        return u;
    u.config = roaming + "/Glintmoor";
    u.cache = local + "/Glintmoor/cache";
    u.data = local + "/Glintmoor";
    return u;
}

std::string folders_installed_art(const FoldersPlatform& p) {
    // An installed Windows program keeps its art beside it.
    return p.program_dir;
}
