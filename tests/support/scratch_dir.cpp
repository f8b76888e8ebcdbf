/*
 * Creates a randomly named folder under the system's temporary folder, lists it and deletes it.
 * The derived class also makes that folder the working directory; its destructor runs first and
 * steps back out, so the folder is no longer in use when the base destructor deletes it.
 */
#include "support/scratch_dir.h"

#include <doctest/doctest.h>

#include <cstdio>

#include <random>

ScratchDir::ScratchDir() {
    // A name nobody has: creating the folder fails when it exists.
    std::random_device random;
    std::filesystem::path base = std::filesystem::temp_directory_path();
    // A name already taken leaves `path` empty and the next round draws another; after 100
    // failures the REQUIRE below ends the test.
    for(int attempt = 0; attempt < 100 && path.empty(); attempt++) {
        char name[32];
        snprintf(name, sizeof(name), "gm-test-%08x", (unsigned)random());
        std::error_code ec;
        if(std::filesystem::create_directory(base / name, ec))
            path = base / name;
    }
    REQUIRE(!path.empty());
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::vector<std::string> ScratchDir::entries() const {
    std::vector<std::string> names;
    for(const auto& e : std::filesystem::directory_iterator(path))
        names.push_back(e.path().filename().string());
    return names;
}

ScratchWorkDir::ScratchWorkDir() {
    std::filesystem::current_path(path);
    std::filesystem::create_directory("cache");
}

ScratchWorkDir::~ScratchWorkDir() {
    std::error_code ec;
    std::filesystem::current_path(old, ec);
}
