#pragma once
#include <string>

// Writes every image of png/ and png/ui/ under `dir` (the folders must exist).
[[nodiscard]] bool write_png_art(const std::string& dir);
// Countries in the flag atlas, 14 per row.
int country_code_count();
// A preview of every image on one sheet.
[[nodiscard]] bool write_png_sheet(const std::string& path);
