// The platform layer on Linux and the other POSIX systems.
#include "core/platform.h"

#include "core/log.h"
#include "core/process.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#if defined(__APPLE__)
// Wraps POSIX and C library calls behind the platform functions, so that a call such as mkdir or
// rename becomes a bool and leaves its reason in errno. Two things last between calls: the start
// of the clock and the list of URL openers. platform_open_url adds a child process to that list,
// and platform_reap_openers has to run now and then to collect those that ended, which would
// otherwise stay as zombies.
const char* const PLATFORM_NAME = "macOS";
#elif defined(__linux__)
const char* const PLATFORM_NAME = "Linux";
#elif defined(__FreeBSD__)
const char* const PLATFORM_NAME = "FreeBSD";
#else
const char* const PLATFORM_NAME = "Unknown";
#endif

const char* const PLATFORM_PATH_SEPARATORS = "/";

void platform_init() {}

double platform_seconds() {
    // Set by the first call, which therefore returns a value close to zero; later calls measure
    // from there.
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void platform_localtime(time_t t, struct tm* out) {
    localtime_r(&t, out);
}

FILE* platform_fopen(const char* path, const char* mode) {
    return fopen(path, mode);
}

bool platform_access(const char* path, int mode) {
    // A mode other than the exists and write constants is checked as read.
    return access(path, mode == PLATFORM_EXISTS ? F_OK : mode == PLATFORM_WRITE ? W_OK : R_OK) == 0;
}

bool platform_dir_exists(const char* path) {
    DIR* d = opendir(path);
    if(!d)
        return false;
    closedir(d);
    return true;
}

bool platform_regular_file(const char* path, uint64_t* size) {
    struct stat st;
    // stat follows symbolic links, so a link to a regular file counts as one. On failure `size` is
    // left untouched.
    if(stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if(size)
        *size = (uint64_t)st.st_size;
    return true;
}

bool platform_mkdir(const char* path, bool private_to_user) {
    // The process umask still clears bits from these: 0755 under a umask of 027 gives 0750.
    return mkdir(path, private_to_user ? 0700 : 0755) == 0;
}

bool platform_remove_file(const char* path) {
    return unlink(path) == 0;
}

bool platform_replace_file(const char* from, const char* to) {
    return rename(from, to) == 0;
}

bool platform_sync_file(FILE* f) {
    // The order matters: fsync sees only what the kernel holds, so bytes still in the stdio buffer
    // have to be flushed first.
    return fflush(f) == 0 && fsync(fileno(f)) == 0;
}

std::string platform_program_path() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    // readlink writes no terminating zero, so the string is built from the returned length. Where
    // /proc/self/exe does not exist the call fails and the path is empty.
    return n <= 0 ? "" : std::string(buffer, (size_t)n);
}

std::string platform_current_dir() {
    char buffer[4096];
    return getcwd(buffer, sizeof(buffer)) ? buffer : "";
}

bool platform_change_dir(const char* path) {
    return chdir(path) == 0;
}

void platform_listen_socket_options(intptr_t socket) {
    int yes = 1;
    setsockopt((int)socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

bool platform_console_is_terminal(FILE* out) {
    return isatty(fileno(out));
}

void platform_console_colour(FILE* out, PlatformColour colour) {
    // Indexed by PlatformColour, so the order must match the enum: PLATFORM_COLOUR_DARK_YELLOW is
    // 4 and picks "\033[33m".
    static const char* const codes[] = {"\033[37m", "\033[90m", "\033[92m", "\033[96m",
                                        "\033[33m", "\033[91m", "\033[0m"};
    fputs(codes[colour], out);
}

void platform_on_close_request(void (*handler)(int)) {
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

namespace {

// Guards `openers`, which opening and reaping both change.
std::mutex openers_mutex;
std::vector<ChildProcess> openers;

} // namespace

bool platform_open_url(const char* url) {
    // The desktop's opener, given the URL as its one argument (no shell).
    ChildProcess opener;
    if(!process_start({"xdg-open", url}, false, opener))
        return false;
    std::lock_guard lock(openers_mutex);
    openers.push_back(opener);
    return true;
}

void platform_reap_openers() {
    std::lock_guard lock(openers_mutex);
    // process_reap does not wait, so openers still running stay in the list for a later call.
    openers.erase(std::remove_if(openers.begin(), openers.end(), [](ChildProcess& p) { return process_reap(p); }),
                  openers.end());
}

const bool PLATFORM_KEY_NAMES = false;

const char* platform_key_name(int) {
    return nullptr;
}
