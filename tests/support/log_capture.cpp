/*
 * Points the logger's console at a temporary file, and on request its file output at a log in a
 * scratch directory, and reads both back as text. The constructor sets this up and restore()
 * undoes it, called directly, by finish() or by the destructor. The temporary file stays open
 * until destruction, so its text can still be read after restoring.
 */
#include "support/log_capture.h"

#include "core/log.h"

#include <doctest/doctest.h>

namespace {
std::string read_all(FILE* f) {
    std::string s;
    char buf[4096];
    size_t n;
    while((n = fread(buf, 1, sizeof(buf), f)) > 0)
        s.append(buf, n);
    return s;
}
} // namespace

LogCapture::LogCapture(LogCaptureOptions options) : saved_level_(log_level) {
    console_ = tmpfile();
    REQUIRE(console_);
    if(options.file) {
        REQUIRE(log_get_file() == nullptr); // the logger would close a file we cannot restore
        dir_ = std::make_unique<ScratchDir>();
        file_path_ = *dir_ / "file.log";
        FILE* f = fopen(file_path_.c_str(), "a");
        REQUIRE(f);
        log_set_file(f);
    }
    log_limits_reset();
    log_set_console(console_);
    log_set_console_colour(options.colour);
}

LogCapture::~LogCapture() {
    restore();
    fclose(console_);
}

void LogCapture::restore() {
    // Makes a second call do nothing, so the destructor does not undo logger settings made after
    // finish().
    if(!capturing_)
        return;
    capturing_ = false;
    if(dir_)
        log_set_file(nullptr); // closes ours
    log_set_console(nullptr);
    log_set_console_colour(false);
    log_level = saved_level_;
}

std::string LogCapture::text() {
    fflush(console_);
    rewind(console_);
    std::string s = read_all(console_);
    // Reading moved the shared position; back at the end, later log lines are appended.
    fseek(console_, 0, SEEK_END);
    return s;
}

bool LogCapture::contains(const std::string& part) {
    return text().find(part) != std::string::npos;
}

std::string LogCapture::file_so_far() const {
    REQUIRE(dir_);
    FILE* f = fopen(file_path_.c_str(), "rb");
    REQUIRE(f);
    std::string s = read_all(f);
    fclose(f);
    return s;
}

std::pair<std::string, std::string> LogCapture::finish() {
    restore();
    return {text(), dir_ ? file_so_far() : std::string()};
}
