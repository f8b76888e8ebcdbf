/*
 * Sends the log's console output to a temporary file from construction to destruction, so that a
 * test can search what was logged, and puts the log level back at the end.
 */
#pragma once
// Collects what the log writes to the console while it lives.
#include "core/log.h"

#include <cstdio>
#include <string>

struct LogCapture {
    FILE* file = tmpfile();
    int level = log_level;
    LogCapture() {
        log_limits_reset();
        log_set_console(file);
        log_set_console_colour(false);
    }
    ~LogCapture() {
        // Comes before fclose, or the log would be left holding a closed stream.
        log_set_console(nullptr);
        log_level = level;
        fclose(file);
    }
    std::string text() {
        fflush(file);
        std::string s;
        rewind(file);
        char buf[4096];
        size_t n;
        while((n = fread(buf, 1, sizeof(buf), file)) > 0)
            s.append(buf, n);
        // Reading moved the position, so it goes back to the end for the log's next write.
        fseek(file, 0, SEEK_END);
        return s;
    }
    bool contains(const std::string& part) { return text().find(part) != std::string::npos; }
};
