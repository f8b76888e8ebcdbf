#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A whole file's bytes followed by one zero byte, so text can be read as a C string.
struct FileBuffer {
    std::vector<uint8_t> storage;

    const uint8_t* data() const { return storage.data(); }
    size_t size() const { return storage.empty() ? 0 : storage.size() - 1; }
    const char* text() const { return reinterpret_cast<const char*>(storage.data()); }
};

// Reads a file the program cannot run without: failure logs
// "ERROR: failed to open '%s', exiting" and ends the process with status 1.
FileBuffer file_load(const char* path);
// Same read, but failure is returned to the caller.
std::optional<FileBuffer> file_try_load(const char* path);

int file_dir_exists(const char* path);
// The folder the running program's file is in (symbolic links resolved); empty when unknown.
std::string file_program_dir();
// Creates a directory when it is missing; failures are silent.
void file_mkdir(const char* path);
// Writes a new file beside `path` and renames it over, so `path` is never left truncated. A
// read-only `path` is left alone. On failure errno says why.
[[nodiscard]] bool file_write_atomic(const char* path, const void* bytes, size_t length);
