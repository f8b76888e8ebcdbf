#pragma once
// Settings that a test changes go back to what they were when it ends.
#include "core/config.h"
#include "support/scratch_dir.h"

#include <string>
#include <string_view>

struct SettingsBack {
    Settings saved = settings;
    ~SettingsBack() { settings = saved; }
};

// A test run in a scratch working folder with a small config.ini that the loader has read over
// the defaults; config_save writes there.
struct TempConfig {
    SettingsBack back;
    ScratchWorkDir dir;
    // `text` is written byte for byte (a std::string may hold NUL bytes).
    explicit TempConfig(std::string_view text = "[client]\nmouse_sensitivity = 5\n");
    // config.ini as it is now.
    std::string file() const;
};
