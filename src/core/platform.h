#pragma once
// Everything that differs between the operating systems the programs run on. Each system has one
// source file, platform_posix.cpp (Linux and the other POSIX systems) or platform_win32.cpp
// (Windows), and the build compiles the one for its target; no other file asks which system it is
// built for. Paths are UTF-8 text on every system; failures leave errno set as the C library does.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

// The system's name as the version answer gives it ("Linux", "Windows").
extern const char* const PLATFORM_NAME;
// The characters that end a folder's name in a path ("/"; "\\/" on Windows).
extern const char* const PLATFORM_PATH_SEPARATORS;

// Once at program start: what the system needs before anything else runs (the timer resolution
// and the console's text encoding on Windows).
void platform_init();

// Seconds of a monotonic high-resolution clock, from an arbitrary start.
double platform_seconds();
// The local calendar time of `t`.
void platform_localtime(time_t t, struct tm* out);

// Files and folders.
FILE* platform_fopen(const char* path, const char* mode);
constexpr int PLATFORM_EXISTS = 0;
constexpr int PLATFORM_WRITE = 2;
constexpr int PLATFORM_READ = 4;
// Whether `path` exists (PLATFORM_EXISTS) or may be read or written by this program.
bool platform_access(const char* path, int mode);
bool platform_dir_exists(const char* path);
// A regular file (not a folder, device or pipe); its size in `size`.
bool platform_regular_file(const char* path, uint64_t* size);
// Creates one folder (its parent must exist); false when it could not (or exists already). A
// private one is for the user alone where the system's default would let others read it.
bool platform_mkdir(const char* path, bool private_to_user = false);
bool platform_remove_file(const char* path);
// Puts `from` in the place of `to` in one step: a reader sees the old file or the new one.
bool platform_replace_file(const char* from, const char* to);
// Flushes the C library's buffer and asks the system to put the file's bytes on the disk.
bool platform_sync_file(FILE* f);
// The full path of the running program's file; empty when unknown.
std::string platform_program_path();
std::string platform_current_dir();
bool platform_change_dir(const char* path);

// Options for a listening TCP socket, so that its port stays one server's: a port left waiting
// by an ended server binds again, one that a live server holds does not.
void platform_listen_socket_options(intptr_t socket);

// The console of the log.
bool platform_console_is_terminal(FILE* out);
// The colours of a log line's parts; RESTORE goes back to the console's colours before the line.
enum PlatformColour {
    PLATFORM_COLOUR_WHITE,
    PLATFORM_COLOUR_GREY,
    PLATFORM_COLOUR_BRIGHT_GREEN,
    PLATFORM_COLOUR_BRIGHT_CYAN,
    PLATFORM_COLOUR_DARK_YELLOW,
    PLATFORM_COLOUR_BRIGHT_RED,
    PLATFORM_COLOUR_RESTORE,
};
// Sets the colour of what is written next to `out` (escape sequences on a terminal; console text
// attributes on Windows, where only the real console takes them).
void platform_console_colour(FILE* out, PlatformColour colour);

// Calls `handler` on the system's requests to end the program (a terminal's Ctrl+C, a kill, a
// console window closed).
void platform_on_close_request(void (*handler)(int));

// Opens a web address in the user's browser without a shell; false (logged) when it could not.
// Callers pass only http:// and https:// addresses.
bool platform_open_url(const char* url);
// Collects openers that have ended (POSIX children); call now and then.
void platform_reap_openers();

// Whether the system names keys by their scan codes (Windows); elsewhere the window library's
// layout names serve.
extern const bool PLATFORM_KEY_NAMES;
// The system's name for a key from its scan code, or null.
const char* platform_key_name(int scancode);
