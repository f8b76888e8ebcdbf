#pragma once
// A fresh folder in the system's temporary folder for one test, removed with whatever it holds at the end.
#include <filesystem>
#include <string>
#include <vector>

struct ScratchDir {
    std::filesystem::path path;
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string operator/(const std::string& name) const { return (path / name).string(); }
    // The names in the folder, in no particular order.
    std::vector<std::string> entries() const;
};

// A scratch folder that is the working directory while it lives, laid out as the run folder is
// (with the cache folder downloaded maps go to).
struct ScratchWorkDir : ScratchDir {
    std::filesystem::path old = std::filesystem::current_path();
    ScratchWorkDir();
    ~ScratchWorkDir();
};
