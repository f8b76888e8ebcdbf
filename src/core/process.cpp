// What child processes share on every system; starting, polling and stopping them are each
// system's own (process_posix.cpp, process_win32.cpp).
#include "core/process.h"

#include "core/file.h"

bool process_take_line(ChildProcess& c, std::string& line) {
    size_t end = c.received.find('\n');
    if(end == std::string::npos)
        return false;
    line = c.received.substr(0, end);
    if(!line.empty() && line.back() == '\r')
        line.pop_back();
    c.received.erase(0, end + 1);
    return true;
}

std::string process_sibling_path(const char* name) {
    std::string dir = file_program_dir();
    return dir.empty() ? name : dir + "/" + name;
}
