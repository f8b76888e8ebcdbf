// The platform layer's files and folders, on paths a player's system may give: letters beyond
// ASCII (a user name in the profile folder), replacing a file that exists, folders in the way.
#include "core/file.h"
#include "core/platform.h"
#include "support/scratch_dir.h"

#include <doctest/doctest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

// u8string() gives UTF-8 on each platform but in char8_t, so the bytes are copied into a plain
// string that the char-based calls accept. On Windows path::string() would go through the active
// code page and lose letters that page lacks.
std::string utf8(const std::filesystem::path& p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

std::string read_text(const std::string& path) {
    auto data = file_try_load(path.c_str());
    return data ? std::string(data->text(), data->size()) : std::string("(unreadable)");
}

// Folder names as UTF-8: Latin letters with marks, Cyrillic, Greek and CJK, and plain ASCII.
const char* const FOLDER_NAMES[] = {"J\xc3\xbcrgen \xc3\x85str\xc3\xb6m", "\xd0\x90\xd0\xbd\xd0\xbd\xd0\xb0",
                                    "\xce\xa3\xce\xbf\xcf\x86\xce\xaf\xce\xb1", "\xe7\x94\xb0\xe4\xb8\xad", "plain"};

} // namespace

TEST_CASE("files and folders whose names are not ASCII are made, written, replaced and read") {
    const ScratchDir scratch;
    for(const char* name : FOLDER_NAMES) {
        // A std::string prints as text in a failure message, whatever doctest's setting for char
        // pointers.
        const std::string shown = name;
        CAPTURE(shown);
        const std::string dir = utf8(scratch.path) + "/" + name;
        // The name must be free beforehand, or the check after file_mkdir would prove nothing.
        CHECK_FALSE(file_dir_exists(dir.c_str()));
        file_mkdir(dir.c_str());
        REQUIRE(file_dir_exists(dir.c_str()));
        // The name reached the system as the same letters, not as bytes of another code page.
        CHECK(std::filesystem::is_directory(
            scratch.path / std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(name)))));

        const std::string path = dir + "/config.ini";
        // Lengths are passed without the terminating zero: "first" is 5 bytes, "second one" is 10.
        REQUIRE(file_write_atomic(path.c_str(), "first", 5));
        CHECK(read_text(path) == "first");
        // This write meets an existing file, the case a plain rename() refuses on Windows. The new
        // length differs from the old, so the size check below also catches a stale file.
        REQUIRE(file_write_atomic(path.c_str(), "second one", 10));
        CHECK(read_text(path) == "second one");
        uint64_t size = 0;
        CHECK(platform_regular_file(path.c_str(), &size));
        CHECK(size == 10);
        // A folder exists but is no regular file; a caller that does not want the size passes
        // null.
        CHECK_FALSE(platform_regular_file(dir.c_str(), nullptr));
        CHECK(platform_access(path.c_str(), PLATFORM_EXISTS));
        CHECK_FALSE(platform_access((path + ".tmp").c_str(), PLATFORM_EXISTS)); // no temporary left

        // Append mode creates the missing file, and binary mode keeps the newline a single byte on
        // Windows, so the text read back matches exactly.
        FILE* f = platform_fopen((dir + "/log.txt").c_str(), "ab");
        REQUIRE(f);
        fputs("line\n", f);
        // Closing flushes the buffered line; read_text would otherwise find an empty file.
        fclose(f);
        CHECK(read_text(dir + "/log.txt") == "line\n");
    }
}

TEST_CASE("an atomic write fails cleanly where a folder stands in the way, and leaves it") {
    const ScratchDir scratch;
    const std::string path = utf8(scratch.path) + "/taken";
    std::filesystem::create_directory(scratch.path / "taken");
    CHECK_FALSE(file_write_atomic(path.c_str(), "x", 1));
    CHECK(file_dir_exists(path.c_str()));
    // The failed write must remove its temporary as well, which is named after the target with
    // .tmp added.
    CHECK_FALSE(platform_access((path + ".tmp").c_str(), PLATFORM_EXISTS));
}

TEST_CASE("a read-only file is left as the user made it") {
    const ScratchDir scratch;
    const std::string path = utf8(scratch.path) + "/config.ini";
    REQUIRE(file_write_atomic(path.c_str(), "mine", 4));
    // Without an option argument permissions() replaces the whole set, so these read bits also
    // take every write bit away.
    std::filesystem::permissions(scratch.path / "config.ini", std::filesystem::perms::owner_read |
                                                                  std::filesystem::perms::group_read |
                                                                  std::filesystem::perms::others_read);
    // Root passes permission checks regardless of the bits, so the test asks what this user can
    // really do.
    if(platform_access(path.c_str(), PLATFORM_WRITE)) {
        MESSAGE("this user may write read-only files (root); nothing to check");
    } else {
        CHECK_FALSE(file_write_atomic(path.c_str(), "theirs", 6));
        CHECK(read_text(path) == "mine");
    }
    // Windows will not delete a read-only file, so the write bit returns before the scratch
    // folder's lifetime ends.
    std::filesystem::permissions(scratch.path / "config.ini", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

TEST_CASE("the program's folder and the working folder are found and can be changed to") {
    const std::string program = file_program_dir();
    REQUIRE_FALSE(program.empty());
    CHECK(file_dir_exists(program.c_str()));
    // The working folder belongs to the whole process, so it is kept here and restored below for
    // the tests that follow.
    const std::string before = platform_current_dir();
    REQUIRE_FALSE(before.empty());

    const ScratchDir scratch;
    const std::string dir = utf8(scratch.path) + "/" + FOLDER_NAMES[0];
    file_mkdir(dir.c_str());
    REQUIRE(platform_change_dir(dir.c_str()));
    // equivalent() compares the folders themselves, not their spelling, so links or separators in
    // the scratch path do not matter.
    CHECK(std::filesystem::equivalent(
        std::filesystem::current_path(),
        scratch.path / std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(FOLDER_NAMES[0])))));
    CHECK(platform_current_dir().find(FOLDER_NAMES[0]) != std::string::npos);
    // Leaving comes before the scratch folder goes out of scope, since Windows cannot remove a
    // process's working folder.
    REQUIRE(platform_change_dir(before.c_str()));
    CHECK_FALSE(platform_change_dir((dir + "/missing").c_str()));
}

TEST_CASE("the high-resolution clock moves forward in small steps") {
    double start = platform_seconds();
    double next = start;
    // Busy-wait for the next reading that differs: it comes well within a millisecond.
    for(int i = 0; i < 10000000 && next == start; i++)
        next = platform_seconds();
    // The loop is bounded, so a clock that stands still fails here instead of hanging the run.
    CHECK(next > start);
    CHECK(next - start < 0.001);
}

TEST_CASE("the local calendar time is filled in") {
    struct tm local;
    // Every int field starts as -1, so a field left unwritten fails its lower bound.
    memset(&local, 0xff, sizeof(local));
    // 86400 * 365 seconds is midnight UTC on 1 January 1971. Zones west of Greenwich still have 31
    // December 1970, hence year 70 or 71 and month 0 or 11.
    platform_localtime((time_t)86400 * 365, &local);
    CHECK(local.tm_year >= 70);
    CHECK(local.tm_year <= 71);
    CHECK(local.tm_mon >= 0);
    CHECK(local.tm_mon <= 11);
}
