#pragma once
// Collects what the log writes while it lives, then puts the logger back as it was.
#include "support/scratch_dir.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

struct LogCaptureOptions {
    bool colour = false;
    bool file = false; // also a log file (the logger must have none open)
};

struct LogCapture {
    explicit LogCapture(LogCaptureOptions options = {});
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The console side so far.
    std::string text();
    bool contains(const std::string& part);
    // The log file as it is now, while the logger still holds it.
    std::string file_so_far() const;
    // Stops capturing; both outputs stay readable.
    void restore();
    // Stops capturing and returns the console and the file side.
    std::pair<std::string, std::string> finish();

private:
    FILE* console_ = nullptr;
    std::unique_ptr<ScratchDir> dir_; // holds the log file
    std::string file_path_;
    int saved_level_;
    bool capturing_ = true;
};
