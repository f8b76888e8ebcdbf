#pragma once
// The record of what the server received: one plain-text line per event, kept in memory for
// in-process tests and, when a file is given, appended to it and flushed line by line so that a
// test reading the file sees every event as it happens.
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

struct PracticeRecord {
    mutable std::mutex mutex;
    FILE* file = nullptr;
    std::vector<std::string> lines;
};

[[nodiscard]] bool practice_record_open(PracticeRecord& record, const char* path);
void practice_record_close(PracticeRecord& record);
void practice_record_add(PracticeRecord& record, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::vector<std::string> practice_record_lines(const PracticeRecord& record);

// Free text (names, chat) made safe for one line: control characters become '?'.
std::string practice_record_text(const char* text);
