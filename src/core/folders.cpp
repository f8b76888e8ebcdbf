#include "core/folders.h"

#include "core/platform.h"

#include <cerrno>
#include <filesystem>

Folders folders;

namespace {

// The folder holding `path` ("/usr/bin" gives "/usr"); the program's folder has its links
// resolved, so this is its real parent.
std::string parent(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if(slash == std::string::npos)
        return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string join(const std::string& dir, const std::string& name) {
    if(dir.empty())
        return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Everything in one folder, the layout the build's run folder has.
Folders portable_in(const std::string& root) {
    Folders f;
    f.mode = FOLDERS_PORTABLE;
    f.config = root;
    f.art = root;
    f.logs = join(root, "logs");
    f.cache = join(root, "cache");
    f.screenshots = join(root, "screenshots");
    f.maps = join(root, "vxl");
    f.demos = join(root, "demos");
    f.practice = join(root, "practice");
    return f;
}

// mkdir -p; the folders above one that exists are left as they are.
void make_dirs(const std::string& path, bool private_to_user) {
    if(path.empty())
        return;
    if(platform_access(path.c_str(), PLATFORM_EXISTS))
        return;
    std::string up = parent(path);
    if(!up.empty() && up != path)
        make_dirs(up, private_to_user);
    (void)platform_mkdir(path.c_str(), private_to_user);
}

std::string absolute(const std::string& dir, const std::string& working_dir) {
    if(dir.empty())
        return working_dir;
    return std::filesystem::path(dir).is_absolute() ? dir : join(working_dir, dir);
}

} // namespace

Folders folders_resolve(const FoldersPlatform& p, bool portable) {
    const std::string& cwd = p.working_dir;
    if(portable || p.exists(join(cwd, "config.ini")) || p.exists(join(cwd, "fonts")))
        return portable_in("");
    if(!p.program_dir.empty() && p.exists(join(p.program_dir, "config.ini")))
        return portable_in(p.program_dir);
    // The build lays out bin/ and run/ side by side; started from elsewhere (the source tree, a
    // launcher) its program still finds that folder and writes nothing where it was started.
    std::string prefix = p.program_dir.empty() ? "" : parent(p.program_dir);
    if(!prefix.empty() && p.exists(join(prefix, "run/fonts/Fixedsys.ttf")))
        return portable_in(join(prefix, "run"));
    FoldersUser user = folders_user(p);
    if(user.config.empty() || user.cache.empty() || user.data.empty())
        return portable_in("");
    Folders f;
    f.mode = FOLDERS_INSTALLED;
    f.config = user.config;
    f.art = folders_installed_art(p);
    f.cache = user.cache;
    f.logs = join(user.data, "logs");
    f.screenshots = join(user.data, "screenshots");
    f.maps = join(user.data, "vxl");
    f.demos = join(user.data, "demos");
    f.practice = join(user.data, "practice");
    return f;
}

std::string folders_path(const std::string& dir, const char* name) {
    return join(dir, name);
}

std::string folders_art(const char* name) {
    return join(folders.art, name);
}

std::string folders_config_file() {
    return join(folders.config, "config.ini");
}

void folders_create(const Folders& f) {
    // Per-user folders hold the player's settings and logs: others have no business there.
    for(const std::string* d : {&f.config, &f.logs, &f.cache, &f.screenshots, &f.maps})
        make_dirs(*d, f.mode == FOLDERS_INSTALLED);
}

std::vector<std::string> folders_describe(const Folders& f, const std::string& working_dir) {
    auto at = [&](const std::string& dir) { return absolute(dir, working_dir); };
    return {
        f.mode == FOLDERS_INSTALLED ? "installed mode" : "portable mode",
        "config.ini: " + join(at(f.config), "config.ini"),
        "art: " + at(f.art),
        "logs: " + at(f.logs),
        "map cache: " + at(f.cache),
        "screenshots: " + at(f.screenshots),
        "exported maps: " + at(f.maps),
        "demos: " + at(f.demos),
        "practice maps: " + at(f.practice),
    };
}
