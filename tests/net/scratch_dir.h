#pragma once
// A fresh working directory (with the cache folder) for a test's lifetime, left again at the end.
#include <doctest/doctest.h>
#include <stdlib.h>

#include <filesystem>

struct ScratchDir {
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::path dir;
    ScratchDir() {
        char name[] = "/tmp/gm-test-XXXXXX";
        REQUIRE(mkdtemp(name));
        dir = name;
        std::filesystem::current_path(dir);
        std::filesystem::create_directory("cache");
    }
    ~ScratchDir() {
        std::filesystem::current_path(old);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};
