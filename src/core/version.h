#pragma once
// The client's name and version, as the window title, the start screen and the version check
// show and compare them.

constexpr const char* GAME_VERSION = "v0.1.5";
constexpr const char* GAME_TITLE = "Glintmoor v0.1.5";
