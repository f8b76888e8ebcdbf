/*
 * Keeps formatted lines in memory and, while a file is open, writes them there too; one mutex
 * guards both, so threads can share a record.
 */
#include "practice_record.h"

#include "core/log.h"

#include <cstdarg>

bool practice_record_open(PracticeRecord& record, const char* path) {
    std::lock_guard lock(record.mutex);
    record.file = fopen(path, "w");
    if(!record.file) {
        log_error("cannot write the record '%s'", path);
        return false;
    }
    return true;
}

void practice_record_close(PracticeRecord& record) {
    std::lock_guard lock(record.mutex);
    if(record.file)
        fclose(record.file);
    record.file = nullptr;
}

void practice_record_add(PracticeRecord& record, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    // Longer lines are cut to 511 characters.
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    std::lock_guard lock(record.mutex);
    record.lines.emplace_back(line);
    if(record.file) {
        fprintf(record.file, "%s\n", line);
        // Flushed per line so the file is current while the server still runs.
        fflush(record.file);
    }
    log_debug("record: %s", line);
}

std::vector<std::string> practice_record_lines(const PracticeRecord& record) {
    std::lock_guard lock(record.mutex);
    return record.lines;
}

// Keeps an entry on one line: "a\nb" becomes "a?b". The cast keeps bytes from 0x80 up, as in
// UTF-8, from counting as negative.
std::string practice_record_text(const char* text) {
    std::string out;
    for(const char* p = text; *p; p++)
        out += (unsigned char)*p < 0x20 || *p == 0x7f ? '?' : *p;
    return out;
}
