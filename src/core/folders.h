#pragma once
// Where the client keeps its files, decided once at start-up. Portable mode keeps everything in
// one folder (the working directory, or the build's run folder beside the program), as a folder
// copied anywhere runs; installed mode reads the art from the installation's share folder and
// keeps the player's files in the desktop's per-user folders.
#include <functional>
#include <string>
#include <vector>

enum FoldersMode { FOLDERS_PORTABLE, FOLDERS_INSTALLED };

// An empty folder is the working directory, so that names there read as they always did
// ("screenshots/1700000000.png").
struct Folders {
    FoldersMode mode = FOLDERS_PORTABLE;
    std::string config; // holds config.ini
    std::string art;    // png/, kv6/, wav/, fonts/
    std::string logs = "logs";
    std::string cache = "cache"; // maps looked up by their CRC
    std::string screenshots = "screenshots";
    std::string maps = "vxl"; // exported maps
    std::string demos = "demos";
    std::string practice = "practice"; // maps of the practice match's rounds
};

// The folders of this run (start-up sets them; until then the working directory's).
extern Folders folders;

// What the resolution asks of the system; folders_platform() gives the real answers, tests a
// fake environment.
struct FoldersPlatform {
    std::string working_dir; // absolute
    std::string program_dir; // the running program's folder, links resolved; empty when unknown
    std::function<std::string(const char* name)> env; // empty when unset
    std::string home;                                 // empty when unknown
    std::function<bool(const std::string& path)> exists;
};

// The per-user folders of installed mode, each already ending in the program's own folder; all
// empty when the platform gives none (no home folder).
struct FoldersUser {
    std::string config;
    std::string cache;
    std::string data;
};

// The platform's part (folders_xdg.cpp on the free desktops, folders_win32.cpp on Windows): its
// lookups, its convention for per-user folders, and where an installation keeps its art.
FoldersPlatform folders_platform();
FoldersUser folders_user(const FoldersPlatform& platform);
std::string folders_installed_art(const FoldersPlatform& platform);

// Portable when asked (--portable), when the working directory holds a config.ini or the art, when
// a config.ini sits beside the program (an unzipped package: portable in the program's folder), or
// when the build's run folder stands beside the program's folder; installed otherwise (portable
// in the working directory again when there is no home folder to keep files in).
Folders folders_resolve(const FoldersPlatform& platform, bool portable);

// `name` inside `dir` (`name` itself when `dir` is the working directory).
std::string folders_path(const std::string& dir, const char* name);
// An art file by its name in the art folder ("png/splash.png").
std::string folders_art(const char* name);
// The config.ini of this run.
std::string folders_config_file();
// Creates every folder the client writes to, with its parents; failures are silent (each writer
// reports its own).
void folders_create(const Folders& f);

// The mode and each folder, absolute, one per entry: "portable mode" or "installed mode" first,
// then "config.ini: PATH", "art: PATH" and so on.
std::vector<std::string> folders_describe(const Folders& f, const std::string& working_dir);
