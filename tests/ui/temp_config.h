#pragma once
// A test run in a fresh folder with a small config.ini that the loader has read; config_save
// writes there. The folder goes with it.
#include "core/config.h"

#include <doctest/doctest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

struct TempConfig {
    char dir[32] = "/tmp/gm-hud-XXXXXX";
    char old[4096];
    explicit TempConfig(const char* text = "[client]\nmouse_sensitivity = 5\n") {
        REQUIRE(getcwd(old, sizeof(old)));
        REQUIRE(mkdtemp(dir));
        REQUIRE(chdir(dir) == 0);
        FILE* f = fopen("config.ini", "w");
        REQUIRE(f);
        fputs(text, f);
        fclose(f);
        settings_defaults();
        config_reload("config.ini");
    }
    ~TempConfig() {
        REQUIRE(chdir(old) == 0);
        // Whatever the test left there (exports, a stand-in temporary file) goes too.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string file() {
        std::string s;
        if(FILE* f = fopen("config.ini", "r")) {
            char buf[1024];
            while(size_t n = fread(buf, 1, sizeof(buf), f))
                s.append(buf, n);
            fclose(f);
        }
        return s;
    }
};

