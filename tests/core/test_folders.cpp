/*
 * Checks how the folder choice follows from the state of a system. FakeSystem offers its fields as
 * a FoldersPlatform, folders_resolve turns that into a Folders, and the checks compare the
 * resulting path strings, so most cases need no real file. Two cases do reach the real system: one
 * lets folders_create make directories below a ScratchDir, the other asks folders_platform for the
 * process's own environment and working directory.
 */
#include "core/folders.h"
#include "support/scratch_dir.h"

#include <doctest/doctest.h>

#include <map>
#include <set>
#include <string>
#include <sys/stat.h>

namespace {

// A made-up system: its working folder, program, environment, home and the paths that exist.
struct FakeSystem {
    std::string cwd = "/home/ann/games";
    std::string program = "/usr/bin";
    std::map<std::string, std::string> env;
    std::string home = "/home/ann";
    // Paths are matched as whole strings: listing the font does not make its parent folders exist.
    std::set<std::string> present = {"/usr/share/glintmoor/fonts/Fixedsys.ttf"};

    // Both lambdas capture this, so the FakeSystem has to outlive the FoldersPlatform it returns.
    // The strings are copied at the call, while env and present are looked up later, when the
    // lambdas run. A variable missing from the map comes back as "", the same as one set to
    // nothing.
    FoldersPlatform platform() const {
        FoldersPlatform p;
        p.working_dir = cwd;
        p.program_dir = program;
        p.env = [this](const char* name) {
            auto it = env.find(name);
            return it == env.end() ? std::string() : it->second;
        };
        p.home = home;
        p.exists = [this](const std::string& path) { return present.count(path) > 0; };
        return p;
    }
};

// False for a missing path as well as for one that is not a directory, because a failed stat ends
// the test first.
bool is_dir(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

TEST_CASE("installed mode keeps the player's files in the XDG folders, the variables first") {
    // data is the common parent that logs, screenshots, vxl and demos are expected under; Folders
    // is not checked for such a field itself. In the second row "/data/" has to become
    // "/data/glintmoor", without a doubled slash.
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        const char *config, *cache, *data;
    } cases[] = {
        {"the defaults under the home folder",
         {},
         "/home/ann/.config/glintmoor",
         "/home/ann/.cache/glintmoor",
         "/home/ann/.local/share/glintmoor"},
        {"every variable set",
         {{"XDG_CONFIG_HOME", "/cfg"}, {"XDG_CACHE_HOME", "/var/tmp/c"}, {"XDG_DATA_HOME", "/data/"}},
         "/cfg/glintmoor",
         "/var/tmp/c/glintmoor",
         "/data/glintmoor"},
        {"empty and relative values count as unset",
         {{"XDG_CONFIG_HOME", ""}, {"XDG_CACHE_HOME", "cache"}, {"XDG_DATA_HOME", "./d"}},
         "/home/ann/.config/glintmoor",
         "/home/ann/.cache/glintmoor",
         "/home/ann/.local/share/glintmoor"},
    };
    for(const Case& c : cases) {
        CAPTURE(c.name);
        FakeSystem sys;
        sys.env = c.env;
        Folders f = folders_resolve(sys.platform(), false);
        CHECK(f.mode == FOLDERS_INSTALLED);
        CHECK(f.config == c.config);
        CHECK(f.cache == c.cache);
        CHECK(f.logs == std::string(c.data) + "/logs");
        CHECK(f.screenshots == std::string(c.data) + "/screenshots");
        CHECK(f.maps == std::string(c.data) + "/vxl");
        CHECK(f.demos == std::string(c.data) + "/demos");
        // The art comes from the installation the program belongs to, wherever it was installed.
        CHECK(f.art == "/usr/share/glintmoor");
    }
    // The fake still lists only the font under /usr/share, so this answer comes from the program
    // folder alone: /opt/gm/bin gives /opt/gm and then share/glintmoor.
    FakeSystem opt;
    opt.program = "/opt/gm/bin";
    CHECK(folders_resolve(opt.platform(), false).art == "/opt/gm/share/glintmoor");
}

TEST_CASE("portable mode keeps everything in one folder, as the run folder always had it") {
    struct Case {
        const char* name;
        // Handed to folders_resolve as its second argument. It is true in the first row only; the
        // others must arrive at portable mode through the paths that exist, or through a missing
        // home.
        bool flag;
        std::set<std::string> present;
        std::string program;
        std::string home;
        const char* root; // "" for the working directory, named relatively
    } cases[] = {
        {"--portable", true, {}, "/usr/bin", "/home/ann", ""},
        {"a config.ini in the working folder", false, {"/home/ann/games/config.ini"}, "/usr/bin", "/home/ann", ""},
        {"the art in the working folder", false, {"/home/ann/games/fonts"}, "/usr/bin", "/home/ann", ""},
        {"the build's run folder beside bin/",
         false,
         {"/src/build/run/fonts/Fixedsys.ttf"},
         "/src/build/bin",
         "/home/ann",
         "/src/build/run"},
        {"the working folder wins over the run folder",
         false,
         {"/home/ann/games/config.ini", "/src/build/run/fonts/Fixedsys.ttf"},
         "/src/build/bin",
         "/home/ann",
         ""},
        {"no home folder to keep files in", false, {}, "/usr/bin", "", ""},
        {"no known program folder and no home", false, {}, "", "", ""},
    };
    for(const Case& c : cases) {
        CAPTURE(c.name);
        FakeSystem sys;
        // Replaces the default set, so the font under /usr/share is gone too and only the row's
        // own paths exist.
        sys.present = c.present;
        sys.program = c.program;
        sys.home = c.home;
        Folders f = folders_resolve(sys.platform(), c.flag);
        std::string root = c.root;
        // An empty root must give "logs", not "/logs", which would be an absolute path at the top
        // of the file system.
        auto in = [&](const char* name) { return root.empty() ? std::string(name) : root + "/" + name; };
        CHECK(f.mode == FOLDERS_PORTABLE);
        CHECK(f.config == root);
        CHECK(f.art == root);
        CHECK(f.logs == in("logs"));
        CHECK(f.cache == in("cache"));
        CHECK(f.screenshots == in("screenshots"));
        CHECK(f.maps == in("vxl"));
        CHECK(f.demos == in("demos"));
    }
}

TEST_CASE("the description names the mode and every folder in full") {
    FakeSystem sys;
    // The working folder is passed along because a portable Folders holds relative names. Its
    // config is "", and only with sys.cwd can the line below read /home/ann/games/config.ini.
    std::vector<std::string> installed = folders_describe(folders_resolve(sys.platform(), false), sys.cwd);
    CHECK(installed == std::vector<std::string>{
                           "installed mode",
                           "config.ini: /home/ann/.config/glintmoor/config.ini",
                           "art: /usr/share/glintmoor",
                           "logs: /home/ann/.local/share/glintmoor/logs",
                           "map cache: /home/ann/.cache/glintmoor",
                           "screenshots: /home/ann/.local/share/glintmoor/screenshots",
                           "exported maps: /home/ann/.local/share/glintmoor/vxl",
                           "demos: /home/ann/.local/share/glintmoor/demos",
                       });
    std::vector<std::string> portable = folders_describe(folders_resolve(sys.platform(), true), sys.cwd);
    // Stops here on a shorter list, since the checks below index into it.
    REQUIRE(portable.size() == installed.size());
    CHECK(portable[0] == "portable mode");
    CHECK(portable[1] == "config.ini: /home/ann/games/config.ini");
    CHECK(portable[2] == "art: /home/ann/games");
    CHECK(portable[4] == "map cache: /home/ann/games/cache");
}

TEST_CASE("a first installed start creates the folders it writes to, parents and all") {
    ScratchDir dir;
    FakeSystem sys;
    sys.home = dir.path.string() + "/new-home"; // not there yet, as for a new user
    Folders f = folders_resolve(sys.platform(), false);
    // Portable folders would be relative names outside the scratch folder, so nothing may be
    // created before the mode is certain.
    REQUIRE(f.mode == FOLDERS_INSTALLED);
    folders_create(f);
    // demos is missing from this list on purpose: the last check of the case expects that
    // folders_create does not make it.
    for(const std::string* d : {&f.config, &f.cache, &f.logs, &f.screenshots, &f.maps}) {
        CAPTURE(*d);
        CHECK(is_dir(*d));
    }
    struct stat st {};
    REQUIRE(stat(f.config.c_str(), &st) == 0);
    // The mask drops the file type bits. 0700 leaves the settings folder to its owner, with no
    // access for group or others.
    CHECK((st.st_mode & 0777) == 0700);
    // Nothing of the installation is touched.
    CHECK_FALSE(is_dir(dir.path.string() + "/new-home/.local/share/glintmoor/demos"));
}

// An empty folder adds no slash, which keeps the name relative, and a folder that already ends in
// one, "/", must not give "//x".
TEST_CASE("paths in a folder: the working directory's stay relative") {
    CHECK(folders_path("", "config.ini") == "config.ini");
    CHECK(folders_path("/a/b", "config.ini") == "/a/b/config.ini");
    CHECK(folders_path("/", "x") == "/x");
}

TEST_CASE("the real system: the XDG variables of the environment are read") {
    ScratchDir dir;
    std::string home = dir.path.string();
    setenv("XDG_CONFIG_HOME", (home + "/c").c_str(), 1);
    // Both calls stand between setenv and unsetenv, so the variable is set whichever of them reads
    // it.
    FoldersPlatform p = folders_platform();
    std::string config = folders_user(p).config;
    unsetenv("XDG_CONFIG_HOME");
    CHECK(config == home + "/c/glintmoor");
    CHECK_FALSE(p.working_dir.empty());
    CHECK(p.exists(p.working_dir));
    CHECK_FALSE(p.exists(home + "/nothing-here"));
}
