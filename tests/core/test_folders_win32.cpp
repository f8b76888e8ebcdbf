// Where the Windows client keeps its files: beside the program when a config.ini is there (an
// unzipped package), else in the profile's application folders, whatever letters the user's
// name has.
#include "core/folders.h"
#include "core/platform.h"
#include "support/scratch_dir.h"

#include <doctest/doctest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace {

// "Jürgen Åström" and "Анна" in UTF-8.
const std::string JURGEN = "J\xc3\xbcrgen \xc3\x85str\xc3\xb6m";
// These letters lie outside Latin-1, whereas those of JURGEN lie inside it, so the two names test
// different conversions.
const std::string ANNA = "\xd0\x90\xd0\xbd\xd0\xbd\xd0\xb0";

struct FakeWindows {
    std::string user = JURGEN;
    std::string cwd = "C:/Users/" + JURGEN + "/Desktop";
    std::string program = "C:/Games/glintmoor-0.1.5-windows-x64";
    std::map<std::string, std::string> env = {
        {"APPDATA", "C:\\Users\\" + JURGEN + "\\AppData\\Roaming"},
        {"LOCALAPPDATA", "C:\\Users\\" + JURGEN + "\\AppData\\Local"},
    };
    std::string home = "C:/Users/" + JURGEN;
    // Empty by default: no config.ini is found beside the program or in the working folder, which
    // leads to installed mode as long as the profile is known.
    std::set<std::string> present;

    // The lambdas read env and present through this, so the object must stay alive while the
    // platform is used. Lookups compare exact strings, which means a path has to be asked for with
    // the forward slashes used in present.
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

// generic_u8string yields UTF-8 with forward slashes, the form the expected strings use. Its
// characters are char8_t, so they are copied one by one into a plain std::string.
std::string utf8(const std::filesystem::path& p) {
    std::u8string s = p.generic_u8string();
    return std::string(s.begin(), s.end());
}

// The way back from utf8. The u8string tells the path that the bytes are UTF-8; built from a plain
// std::string on Windows, they would be read in the active code page and the name would be
// garbled.
std::filesystem::path native(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

} // namespace

TEST_CASE("an unzipped package keeps everything in its own folder, wherever it was started from") {
    FakeWindows sys;
    sys.present = {sys.program + "/config.ini"};
    Folders f = folders_resolve(sys.platform(), false);
    CHECK(f.mode == FOLDERS_PORTABLE);
    CHECK(f.config == sys.program);
    CHECK(f.art == sys.program);
    CHECK(f.logs == sys.program + "/logs");
    CHECK(f.cache == sys.program + "/cache");
    CHECK(f.screenshots == sys.program + "/screenshots");
    CHECK(f.demos == sys.program + "/demos");
    // A config.ini in the working folder wins, as on every system.
    sys.present.insert(sys.cwd + "/config.ini");
    Folders here = folders_resolve(sys.platform(), false);
    // An empty string stands for the working folder, so the config.ini there has taken over from
    // the one beside the program, which is still present.
    CHECK(here.config == "");
    CHECK(here.art == "");
}

TEST_CASE("installed, settings roam in %APPDATA% and the rest stays in %LOCALAPPDATA%") {
    struct Case {
        const char* name;
        std::string user;
        // Laid over the defaults of FakeWindows: the first row's empty map keeps the backslashed
        // variables, which must come out with forward slashes.
        std::map<std::string, std::string> env;
        std::string roaming, local;
    } cases[] = {
        {"the variables, in backslashes",
         JURGEN,
         {},
         "C:/Users/" + JURGEN + "/AppData/Roaming",
         "C:/Users/" + JURGEN + "/AppData/Local"},
        {"a trailing separator",
         ANNA,
         {{"APPDATA", "D:\\Profiles\\" + ANNA + "\\Roaming\\"}, {"LOCALAPPDATA", "D:/Profiles/" + ANNA + "/Local/"}},
         "D:/Profiles/" + ANNA + "/Roaming",
         "D:/Profiles/" + ANNA + "/Local"},
        {"unset or relative variables: the profile's defaults",
         ANNA,
         {{"APPDATA", ""}, {"LOCALAPPDATA", "AppData\\Local"}},
         "C:/Users/" + ANNA + "/AppData/Roaming",
         "C:/Users/" + ANNA + "/AppData/Local"},
    };
    for(const Case& c : cases) {
        CAPTURE(c.name);
        FakeWindows sys;
        // The third row depends on this. Its variables are unusable, so the expected AppData
        // folders can only be derived from the home folder.
        sys.home = "C:/Users/" + c.user;
        // A key in the row replaces the default value. Setting "" serves as unset here, since the
        // env lambda answers "" for a missing name too.
        for(const auto& [k, v] : c.env)
            sys.env[k] = v;
        Folders f = folders_resolve(sys.platform(), false);
        CHECK(f.mode == FOLDERS_INSTALLED);
        CHECK(f.config == c.roaming + "/Glintmoor");
        CHECK(f.cache == c.local + "/Glintmoor/cache");
        CHECK(f.logs == c.local + "/Glintmoor/logs");
        CHECK(f.screenshots == c.local + "/Glintmoor/screenshots");
        CHECK(f.maps == c.local + "/Glintmoor/vxl");
        CHECK(f.demos == c.local + "/Glintmoor/demos");
        // An installed program keeps its art beside it.
        CHECK(f.art == sys.program);
    }
    // Both have to go: without the variables alone, the home folder would still supply the
    // defaults, as in the third row above.
    FakeWindows nobody;
    nobody.env.clear();
    nobody.home.clear();
    CHECK(folders_resolve(nobody.platform(), false).mode == FOLDERS_PORTABLE);
}

TEST_CASE("the real system: a profile named in other letters is found and its folders made") {
    const ScratchDir scratch;
    const std::string profile = utf8(scratch.path) + "/" + JURGEN;
    // Wide strings, because _wputenv_s takes UTF-16 and so keeps letters that the active code page
    // may not have.
    const std::wstring roaming = native(profile + "/AppData/Roaming").wstring();
    const std::wstring local = native(profile + "/AppData/Local").wstring();
    // Copied into a string of its own, as the pointer from _wgetenv may no longer hold once the
    // environment changes. A variable that was not set is remembered as "".
    std::wstring old_roaming = _wgetenv(L"APPDATA") ? _wgetenv(L"APPDATA") : L"";
    std::wstring old_local = _wgetenv(L"LOCALAPPDATA") ? _wgetenv(L"LOCALAPPDATA") : L"";
    REQUIRE(_wputenv_s(L"APPDATA", roaming.c_str()) == 0);
    REQUIRE(_wputenv_s(L"LOCALAPPDATA", local.c_str()) == 0);
    FoldersPlatform p = folders_platform();
    FoldersUser u = folders_user(p);
    // Put back before the first check on the results, so a failed one leaves the environment as it
    // was. An empty value makes _wputenv_s remove the variable, which restores one that was unset.
    _wputenv_s(L"APPDATA", old_roaming.c_str());
    _wputenv_s(L"LOCALAPPDATA", old_local.c_str());

    CHECK(u.config == profile + "/AppData/Roaming/Glintmoor");
    CHECK(u.data == profile + "/AppData/Local/Glintmoor");
    CHECK_FALSE(p.working_dir.empty());
    CHECK(p.exists(p.working_dir));
    CHECK_FALSE(p.program_dir.empty());
    CHECK(p.exists(p.program_dir));

    // Filled in by hand from folders_user, so that the mode does not hang on a config.ini that
    // happens to lie beside the test program or in its working folder.
    Folders f;
    f.mode = FOLDERS_INSTALLED;
    f.config = u.config;
    f.cache = u.cache;
    f.logs = u.data + "/logs";
    f.screenshots = u.data + "/screenshots";
    f.maps = u.data + "/vxl";
    folders_create(f);
    for(const std::string* d : {&f.config, &f.cache, &f.logs, &f.screenshots, &f.maps}) {
        CAPTURE(*d);
        CHECK(std::filesystem::is_directory(native(*d)));
    }
    // Reaches the cache folder from scratch.path itself, without the detour through utf8 that the
    // paths in the loop have taken.
    CHECK(std::filesystem::is_directory(scratch.path / native(JURGEN) / "AppData" / "Local" / "Glintmoor" / "cache"));
}
