#include "core/file.h"

#include "core/log.h"
#include "core/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

std::optional<FileBuffer> file_try_load(const char* path) {
    FILE* f = platform_fopen(path, "rb");
    if(!f)
        return std::nullopt;
    FileBuffer out;
    // Read until end of file rather than trusting a length from ftell: that also covers pipes and
    // files that change size while being read.
    size_t used = 0;
    out.storage.resize(64 * 1024);
    for(;;) {
        if(used == out.storage.size())
            out.storage.resize(out.storage.size() * 2);
        size_t got = fread(out.storage.data() + used, 1, out.storage.size() - used, f);
        used += got;
        if(got == 0)
            break;
    }
    bool failed = ferror(f);
    fclose(f);
    if(failed)
        return std::nullopt;
    out.storage.resize(used + 1);
    out.storage[used] = 0;
    out.storage.shrink_to_fit();
    return out;
}

FileBuffer file_load(const char* path) {
    auto data = file_try_load(path);
    if(!data) {
        log_fatal("ERROR: failed to open '%s', exiting", path);
        fflush(nullptr);
        _exit(1);
    }
    return std::move(*data);
}

int file_dir_exists(const char* path) {
    return platform_dir_exists(path) ? 1 : 0;
}

std::string file_program_dir() {
    std::string path = platform_program_path();
    size_t slash = path.find_last_of(PLATFORM_PATH_SEPARATORS);
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

void file_mkdir(const char* path) {
    if(!file_dir_exists(path))
        (void)platform_mkdir(path);
}

bool file_write_atomic(const char* path, const void* bytes, size_t length) {
    // Renaming over a file the user made read-only would defeat the point of making it so.
    if(platform_access(path, PLATFORM_EXISTS) && !platform_access(path, PLATFORM_WRITE))
        return false;
    std::string temp = std::string(path) + ".tmp";
    FILE* f = platform_fopen(temp.c_str(), "wb");
    if(!f)
        return false;
    bool ok = fwrite(bytes, 1, length, f) == length;
    ok = platform_sync_file(f) && ok;
    int error = ok ? 0 : errno;
    if(fclose(f) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if(ok && !platform_replace_file(temp.c_str(), path)) {
        ok = false;
        error = errno;
    }
    if(!ok) {
        platform_remove_file(temp.c_str());
        errno = error; // the caller reports why
    }
    return ok;
}
