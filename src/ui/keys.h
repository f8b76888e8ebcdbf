#pragma once
// The global key handler, which runs for every key event of a bound key before the current
// screen, and the two file actions it starts: screenshots and map exports. Both files are named
// after the calendar time and announced in the chat log once they are written.
#include <string>

// event is the window layer's code (press 0, release 1, repeat 2).
void keys(int action, int event, bool control);

// The window system's layout name of a printable key (GLFW key code), or null.
const char* keys_layout_name(int key);
// The system's name for the key's scan code, or null where the system has none (see key_names.h).
const char* keys_system_name(int key);

// "dir/<t>.ext"; when that file exists already (a second capture within one second), "dir/<t>-1.ext",
// "dir/<t>-2.ext" and so on, so no capture replaces another. Makes `dir` when it is missing.
std::string capture_path(const char* dir, const char* ext, long long t);

// Asks for a screenshot of the frame being drawn; screenshot_take_pending takes it.
void screenshot_request();
// Takes an asked-for screenshot. The frame loop calls it after drawing and before the buffer swap,
// while the back buffer still holds the finished frame.
void screenshot_take_pending();
// Reads the whole back buffer now and writes it as "screenshots/<time>.png", then reports in the
// chat log: "Saved screenshot as <path>" once the file is in place, or why it is not. Returns
// whether it was written; `path` receives the name either way.
bool screenshot_save(std::string* path = nullptr);
// Writes RGBA rows given bottom-up (as OpenGL reads them) as a top-down, fully opaque 8-bit RGBA
// PNG at `path` (a new file renamed into place). False with the reason in `error`.
bool screenshot_write(const char* path, const unsigned char* rgba, int width, int height, std::string* error);

// Writes the current map as "vxl/<time>.vxl" from a copy taken under the map's read lock (the
// file is written after the lock is released) and reports in the chat log as above.
bool map_export(std::string* path = nullptr);
