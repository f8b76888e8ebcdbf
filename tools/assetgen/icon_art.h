#pragma once
#include <string>

// Draws the application icon, a grass block with a glint, at `size` pixels square.
[[nodiscard]] bool write_icon(const std::string& path, int size);
