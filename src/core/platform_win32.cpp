// The platform layer on Windows. Paths arrive as UTF-8 and reach the system as UTF-16 through
// std::filesystem, so folders named in any language (a user's profile among them) work.
#include "core/platform.h"

#include "core/log.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <io.h>
#include <mutex>
#include <string_view>
#include <system_error>

// Before windows.h, which would bring the older socket header otherwise.
#include <winsock2.h>

#include <windows.h>

// After windows.h, which they need.
#include <mmsystem.h>
#include <shellapi.h>

extern "C" int __cxa_thread_atexit(void (*)(void*), void*, void*);

namespace {

// MinGW keeps thread_local objects in storage that a thread-exit hook frees, and runs their
// destructors from another such hook, in the order the hooks were made. Made first, the C++
// runtime's hook runs first, so that a thread_local's destructor never reads freed memory (a
// chunk worker's spare slot, a scratch vector). Registering a destructor that does nothing makes
// the runtime create its hook before any thread_local is touched.
void no_destructor(void*) {}
struct ThreadExitOrder {
    ThreadExitOrder() { __cxa_thread_atexit(no_destructor, nullptr, nullptr); }
};
__attribute__((init_priority(101))) ThreadExitOrder thread_exit_order;

} // namespace

const char* const PLATFORM_NAME = "Windows";
const char* const PLATFORM_PATH_SEPARATORS = "\\/";

namespace {

std::filesystem::path native(const char* utf8) {
    return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8)));
}

std::string utf8(const std::filesystem::path& path) {
    std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

std::wstring wide(const char* utf8) {
    return native(utf8).wstring();
}

// errno for the Windows error of a failed call, as the C library would set it.
void set_errno_from(DWORD error) {
    switch(error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: errno = ENOENT; break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: errno = EACCES; break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
        default: errno = EIO; break;
    }
}

LARGE_INTEGER counter_frequency() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
}

void (*close_handler)(int) = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
    if(event == CTRL_CLOSE_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_LOGOFF_EVENT ||
       event == CTRL_SHUTDOWN_EVENT) {
        if(close_handler)
            close_handler(SIGTERM);
        return TRUE;
    }
    return FALSE; // Ctrl+C goes to the SIGINT handler
}

} // namespace

void platform_init() {
    // A window program has no console of its own; started from one (cmd, PowerShell) it writes
    // its log and --help there, unless its output goes to a file or a pipe already.
    bool no_out = !GetStdHandle(STD_OUTPUT_HANDLE), no_err = !GetStdHandle(STD_ERROR_HANDLE);
    if((no_out || no_err) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        if(no_out)
            (void)freopen("CONOUT$", "w", stdout);
        if(no_err)
            (void)freopen("CONOUT$", "w", stderr);
    }
    // The frame limiter sleeps for a few milliseconds; the default timer ticks every 15.6.
    timeBeginPeriod(1);
    // The log writes UTF-8.
    SetConsoleOutputCP(CP_UTF8);
}

double platform_seconds() {
    static const LARGE_INTEGER frequency = counter_frequency();
    static const LARGE_INTEGER start = [] {
        LARGE_INTEGER c;
        QueryPerformanceCounter(&c);
        return c;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (double)(now.QuadPart - start.QuadPart) / (double)frequency.QuadPart;
}

void platform_localtime(time_t t, struct tm* out) {
    localtime_s(out, &t);
}

FILE* platform_fopen(const char* path, const char* mode) {
    return _wfopen(wide(path).c_str(), wide(mode).c_str());
}

bool platform_access(const char* path, int mode) {
    return _waccess(wide(path).c_str(), mode) == 0;
}

bool platform_dir_exists(const char* path) {
    std::error_code ec;
    return std::filesystem::is_directory(native(path), ec);
}

bool platform_regular_file(const char* path, uint64_t* size) {
    std::error_code ec;
    std::filesystem::path p = native(path);
    if(!std::filesystem::is_regular_file(p, ec))
        return false;
    if(size) {
        uintmax_t n = std::filesystem::file_size(p, ec);
        if(ec)
            return false;
        *size = (uint64_t)n;
    }
    return true;
}

// A folder under the user's profile is the user's alone already.
bool platform_mkdir(const char* path, bool) {
    return _wmkdir(wide(path).c_str()) == 0;
}

bool platform_remove_file(const char* path) {
    return _wunlink(wide(path).c_str()) == 0;
}

bool platform_replace_file(const char* from, const char* to) {
    if(MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    set_errno_from(GetLastError());
    return false;
}

bool platform_sync_file(FILE* f) {
    return fflush(f) == 0 && _commit(_fileno(f)) == 0;
}

std::string platform_program_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for(;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), (DWORD)buffer.size());
        if(n == 0)
            return "";
        if(n < buffer.size()) {
            buffer.resize(n);
            return utf8(std::filesystem::path(buffer));
        }
        if(buffer.size() >= 32768)
            return "";
        buffer.resize(buffer.size() * 2);
    }
}

std::string platform_current_dir() {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::current_path(ec);
    return ec ? "" : utf8(p);
}

bool platform_change_dir(const char* path) {
    std::error_code ec;
    std::filesystem::current_path(native(path), ec);
    return !ec;
}

void platform_listen_socket_options(intptr_t socket) {
    // Windows' SO_REUSEADDR would let a second server take a port in use; this refuses that.
    BOOL yes = TRUE;
    setsockopt((SOCKET)socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, (const char*)&yes, sizeof(yes));
}

namespace {

// The console, when standard error is one (not a file or a pipe).
HANDLE console_of(FILE* out) {
    if(out != stderr)
        return nullptr;
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode;
    return h != INVALID_HANDLE_VALUE && h && GetConsoleMode(h, &mode) ? h : nullptr;
}

// The attributes the console had when the current line began.
bool line_open = false;
WORD line_attributes = 7;

} // namespace

bool platform_console_is_terminal(FILE* out) {
    return console_of(out) != nullptr;
}

void platform_console_colour(FILE* out, PlatformColour colour) {
    static const WORD attributes[] = {7, 8, 10, 11, 6, 12};
    HANDLE console = console_of(out);
    if(!console)
        return;
    fflush(out);
    if(colour == PLATFORM_COLOUR_RESTORE) {
        if(line_open)
            SetConsoleTextAttribute(console, line_attributes);
        line_open = false;
        return;
    }
    if(!line_open) {
        CONSOLE_SCREEN_BUFFER_INFO info;
        line_attributes = GetConsoleScreenBufferInfo(console, &info) ? info.wAttributes : 7;
        line_open = true;
    }
    SetConsoleTextAttribute(console, attributes[colour]);
}

void platform_on_close_request(void (*handler)(int)) {
    close_handler = handler;
    signal(SIGINT, handler);
    signal(SIGTERM, handler);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool platform_open_url(const char* url) {
    HINSTANCE result = ShellExecuteW(nullptr, L"open", wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    if((INT_PTR)result <= 32) {
        log_warn("Could not open %s", url);
        return false;
    }
    return true;
}

void platform_reap_openers() {}

const bool PLATFORM_KEY_NAMES = true;

const char* platform_key_name(int scancode) {
    // The scan code goes in bits 16-23 and its extended-key flag in bit 24, as a key message's
    // lParam carries them.
    thread_local char name[32 * 4];
    wchar_t text[32];
    if(scancode <= 0 || scancode > 0x1ff || GetKeyNameTextW((LONG)scancode << 16, text, 32) <= 0)
        return nullptr;
    if(WideCharToMultiByte(CP_UTF8, 0, text, -1, name, sizeof(name), nullptr, nullptr) <= 0)
        return nullptr;
    return name;
}
