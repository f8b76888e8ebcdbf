#pragma once
// Child processes: started from an argument list (never a shell string), optionally with their
// standard output readable without blocking, polled, and stopped. The one place the client starts
// programs; each system has its own file (process_posix.cpp, process_win32.cpp).
#include <string>
#include <vector>

struct ChildProcess {
    int pid = -1;
    int output = -1;      // the read end of the child's standard output, or -1
    std::string received; // what has been read of it and not yet taken
    bool exited = false;
    int status = 0;       // the exit status once exited (128 + signal for a signal)
};

// Starts argv[0] (a path, or a name looked up on PATH) with the arguments; `capture_output`
// connects its standard output to `out.output`. False (logged) when it cannot be started.
[[nodiscard]] bool process_start(const std::vector<std::string>& argv, bool capture_output, ChildProcess& out);
// Reads what the child has written so far into `received`, without waiting; true while it runs.
bool process_poll(ChildProcess& child);
// Takes the first whole line of `received` (without its terminator); false when there is none.
bool process_take_line(ChildProcess& child, std::string& line);
// Asks the child to end (SIGTERM), waits up to `seconds`, then kills it; releases its pipe.
void process_stop(ChildProcess& child, double seconds = 2);
// Releases a child that was started only to be left running, reaping it once it has ended: true
// when it has (and `child` is then released).
bool process_reap(ChildProcess& child);
// The path of a program in the folder of the running program, or just `name` when that folder is
// unknown.
std::string process_sibling_path(const char* name);
