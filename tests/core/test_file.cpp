/*
 * Checks the file functions and the fatal log paths against real files in scratch directories.
 * Test files are prepared with plain stdio, not with the functions under test, so a mistake in one
 * cannot mask a mistake in the other. Atomic writes are judged by the content read back and by the
 * names left in the directory. Calls that end the process run in a forked child, whose stderr and
 * exit status are then examined.
 */
#include "core/file.h"
#include "core/log.h"
#include "support/scratch_dir.h"

#include <doctest/doctest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

void write_raw(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    REQUIRE(f);
    REQUIRE(fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    fclose(f);
}

std::string contents(const FileBuffer& b) { return std::string(b.text(), b.size()); }

struct ChildResult {
    int exit_status = -1;
    std::string stderr_text;
};

// Runs `body` in a forked child with stderr captured; the body is expected to end the process.
ChildResult run_in_child(const std::function<void()>& body) {
    int pipefd[2];
    REQUIRE(pipe(pipefd) == 0);
    // Output still buffered at the fork would be copied into the child and could come out twice.
    fflush(nullptr);
    pid_t pid = fork();
    REQUIRE(pid >= 0);
    if(pid == 0) {
        close(pipefd[0]);
        dup2(pipefd[1], STDERR_FILENO);
        body();
        _exit(99); // the body returned: not what it should do
    }
    // The parent has to drop its own write end, or read would not see the end of the stream when
    // the child exits.
    close(pipefd[1]);
    ChildResult r;
    char buf[512];
    // Drained before waitpid: a child that fills the pipe blocks until someone reads, so waiting
    // for it first could hang both.
    for(ssize_t n; (n = read(pipefd[0], buf, sizeof(buf))) > 0;)
        r.stderr_text.append(buf, (size_t)n);
    close(pipefd[0]);
    int status = 0;
    REQUIRE(waitpid(pid, &status, 0) == pid);
    // A child killed by a signal, as in a crash, fails here instead of yielding a status.
    REQUIRE(WIFEXITED(status));
    r.exit_status = WEXITSTATUS(status);
    return r;
}

} // namespace

TEST_CASE("file_try_load returns the exact bytes followed by one zero byte") {
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string big(200000, '\0');
    // i * 7 alone repeats every 256 bytes. Adding i / 256 shifts each block by one, so byte 256 is
    // 1 where byte 0 is 0, and a block read twice or out of place shows.
    for(size_t i = 0; i < big.size(); i++)
        big[i] = (char)(i * 7 + i / 256);
    // The string with inner zeros is given its length of 6, because construction from a bare
    // literal would stop at the first zero byte.
    const Case cases[] = {
        {"empty", ""},
        {"text", "hello\nworld"},
        {"zeros inside and at the end", std::string("\0a\0\0b\0", 6)},
        {"every byte value", [] {
             std::string s;
             for(int i = 0; i < 256; i++)
                 s += (char)i;
             return s;
         }()},
        {"larger than one read", big},
    };
    ScratchDir dir;
    for(const Case& c : cases) {
        CAPTURE(c.what);
        std::string path = dir / "data.bin";
        write_raw(path, c.bytes);
        auto loaded = file_try_load(path.c_str());
        REQUIRE(loaded);
        CHECK(loaded->size() == c.bytes.size());
        CHECK(contents(*loaded) == c.bytes);
        CHECK(loaded->text()[c.bytes.size()] == 0);

        FileBuffer fatal_kind = file_load(path.c_str());
        CHECK(contents(fatal_kind) == c.bytes);
        CHECK(fatal_kind.text()[fatal_kind.size()] == 0);
    }
}

TEST_CASE("file_try_load of an empty file gives one zero byte") {
    ScratchDir dir;
    write_raw(dir / "empty", "");
    auto loaded = file_try_load((dir / "empty").c_str());
    REQUIRE(loaded);
    CHECK(loaded->size() == 0);
    REQUIRE(loaded->text() != nullptr);
    CHECK(loaded->text()[0] == 0);
}

TEST_CASE("file_try_load reports what cannot be read") {
    ScratchDir dir;
    CHECK_FALSE(file_try_load((dir / "missing").c_str()));
    CHECK_FALSE(file_try_load((dir / "missing_dir/x").c_str()));
    CHECK_FALSE(file_try_load(dir.path.c_str())); // a directory opens but does not read
}

TEST_CASE("file_load of a missing file logs the fatal line and exits with status 1") {
    ScratchDir dir;
    std::string path = dir / "nope.bin";
    ChildResult r = run_in_child([&] {
        log_set_console(nullptr);
        log_set_console_colour(false);
        (void)file_load(path.c_str());
    });
    CHECK(r.exit_status == 1);
    // The dots in the path are escaped, as nope.bin would otherwise also match nopeXbin.
    // regex_match covers the whole of stderr, so extra output fails too.
    std::string quoted = std::regex_replace(path, std::regex(R"([.])"), R"(\.)");
    CHECK_MESSAGE(std::regex_match(r.stderr_text, std::regex(R"(\d\d:\d\d:\d\d FATAL [\w.]+:\d+: ERROR: failed to open ')" +
                                                             quoted + R"(', exiting\n)")),
                  r.stderr_text);
}

TEST_CASE("log_fatal_alloc names the function and line and exits with status 1") {
    ChildResult r = run_in_child([] {
        log_set_console(nullptr);
        log_set_console_colour(false);
        log_fatal_alloc("list_add", 42);
    });
    CHECK(r.exit_status == 1);
    CHECK_MESSAGE(std::regex_match(r.stderr_text,
                                   std::regex(R"(\d\d:\d\d:\d\d FATAL [\w.]+:\d+: Critical error: memory allocation )"
                                              R"(failed \(list_add:42\)\n)")),
                  r.stderr_text);
}

TEST_CASE("file_write_atomic replaces the content and leaves no temporary file") {
    ScratchDir dir;
    std::string path = dir / "config.ini";
    struct Case {
        std::string bytes;
    };
    // New file, longer, shorter (no old tail left), binary, empty.
    const Case cases[] = {{"first"}, {"a much longer second version"}, {"x"}, {std::string("\0\1\2", 3)}, {""}};
    // The cases share one path and build on each other: one byte written in place over 28 would
    // leave 27 old ones behind.
    for(const Case& c : cases) {
        CAPTURE(c.bytes);
        REQUIRE(file_write_atomic(path.c_str(), c.bytes.data(), c.bytes.size()));
        auto loaded = file_try_load(path.c_str());
        REQUIRE(loaded);
        CHECK(contents(*loaded) == c.bytes);
        CHECK(dir.entries() == std::vector<std::string>{"config.ini"});
    }
}

TEST_CASE("file_write_atomic leaves a reader of the old file undisturbed") {
    // The new content goes to a separate file that replaces the old one, so the old bytes are
    // never truncated or overwritten.
    ScratchDir dir;
    std::string path = dir / "config.ini";
    write_raw(path, "old content");
    // Opened before the write, so this stream stays tied to the old file after the name has passed
    // to the new one. The last check opens the path afresh and must see the new content.
    FILE* reader = fopen(path.c_str(), "rb");
    REQUIRE(reader);
    REQUIRE(file_write_atomic(path.c_str(), "new", 3));
    char buf[32] = {};
    size_t n = fread(buf, 1, sizeof(buf), reader);
    fclose(reader);
    CHECK(std::string(buf, n) == "old content");
    CHECK(contents(*file_try_load(path.c_str())) == "new");
}

TEST_CASE("file_write_atomic overwrites a temporary file left by an earlier crash") {
    ScratchDir dir;
    std::string path = dir / "config.ini";
    write_raw(path, "old");
    // The junk is longer than the new content, so writing over it without truncating would leave a
    // tail in the result.
    write_raw(path + ".tmp", "stale half-written junk");
    REQUIRE(file_write_atomic(path.c_str(), "new", 3));
    CHECK(contents(*file_try_load(path.c_str())) == "new");
    CHECK(dir.entries() == std::vector<std::string>{"config.ini"});
}

TEST_CASE("file_write_atomic fails cleanly") {
    ScratchDir dir;
    std::string path = dir / "keep.ini";
    write_raw(path, "original");

    // doctest runs the test case again for the other subcase, with a new ScratchDir, so the checks
    // after the subcases apply to both failures.
    SUBCASE("directory missing") {
        std::string inside = dir / "no_such_dir/keep.ini";
        CHECK_FALSE(file_write_atomic(inside.c_str(), "new", 3));
        CHECK_FALSE(file_dir_exists((dir / "no_such_dir").c_str()));
    }
    SUBCASE("target is a directory") {
        // A file cannot replace a directory, so the write must fail and also clean up after
        // itself; the loop at the end looks for a leftover temporary file.
        mkdir((dir / "sub").c_str(), 0755);
        CHECK_FALSE(file_write_atomic((dir / "sub").c_str(), "new", 3));
        CHECK(file_dir_exists((dir / "sub").c_str()));
    }
    auto loaded = file_try_load(path.c_str());
    REQUIRE(loaded);
    CHECK(contents(*loaded) == "original");
    for(const std::string& name : dir.entries())
        CHECK_MESSAGE(!name.ends_with(".tmp"), name);
}

TEST_CASE("file_dir_exists and file_mkdir") {
    ScratchDir dir;
    write_raw(dir / "plain", "x");
    struct Case {
        std::string path;
        int exists;
    };
    // A plain file does not count as a directory, and the empty path gives 0 like a missing one.
    const Case cases[] = {{dir.path, 1}, {dir / "plain", 0}, {dir / "missing", 0}, {"", 0}};
    for(const Case& c : cases)
        CHECK_MESSAGE(file_dir_exists(c.path.c_str()) == c.exists, c.path);

    std::string made = dir / "logs";
    file_mkdir(made.c_str());
    CHECK(file_dir_exists(made.c_str()) == 1);
    file_mkdir(made.c_str()); // already there: no effect, no failure
    CHECK(file_dir_exists(made.c_str()) == 1);
    file_mkdir((dir / "plain").c_str()); // a file in the way stays a file
    CHECK(file_dir_exists((dir / "plain").c_str()) == 0);
}
