#include "core/file.h"

#include "core/log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<FileBuffer> file_try_load(const char* path) {
    FILE* f = fopen(path, "rb");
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
    DIR* d = opendir(path);
    if(!d)
        return 0;
    closedir(d);
    return 1;
}

std::string file_program_dir() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if(n <= 0)
        return "";
    std::string path(buffer, (size_t)n);
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

void file_mkdir(const char* path) {
    if(!file_dir_exists(path))
        (void)mkdir(path, 0755);
}

bool file_write_atomic(const char* path, const void* bytes, size_t length) {
    // Renaming over a file the user made read-only would defeat the point of making it so.
    if(access(path, F_OK) == 0 && access(path, W_OK) != 0)
        return false;
    std::string temp = std::string(path) + ".tmp";
    FILE* f = fopen(temp.c_str(), "wb");
    if(!f)
        return false;
    bool ok = fwrite(bytes, 1, length, f) == length;
    ok = (fflush(f) == 0) && ok;
    ok = (fsync(fileno(f)) == 0) && ok;
    int error = ok ? 0 : errno;
    if(fclose(f) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if(ok && rename(temp.c_str(), path) != 0) {
        ok = false;
        error = errno;
    }
    if(!ok) {
        unlink(temp.c_str());
        errno = error; // the caller reports why
    }
    return ok;
}
