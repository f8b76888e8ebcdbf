#pragma once
// The global key handler: runs for every key event of a bound key before the current screen.

// event is the window layer's code (press 0, release 1, repeat 2).
void keys(int action, int event, bool control);

// Reads the window back and writes "screenshots/<time>.png"; returns the path written, or "".
const char* screenshot_save();
