#pragma once
// The client's name and version, as the window title, the start screen and the version check
// show and compare them. The numbers come from the build (glintmoor_version.h).
#include "glintmoor_version.h"

constexpr const char* GAME_VERSION = "v" GLINTMOOR_VERSION;
constexpr const char* GAME_TITLE = "Glintmoor v" GLINTMOOR_VERSION;
