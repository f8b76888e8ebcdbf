#pragma once
#include <string>

// Writes the news tile images (practice.png, update.png, maps.png) into `dir` (it must exist).
[[nodiscard]] bool write_news_art(const std::string& dir);
