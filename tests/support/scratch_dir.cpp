#include "support/scratch_dir.h"

#include <doctest/doctest.h>

#include <stdlib.h>

ScratchDir::ScratchDir() {
    char name[] = "/tmp/gm-test-XXXXXX";
    REQUIRE(mkdtemp(name));
    path = name;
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
