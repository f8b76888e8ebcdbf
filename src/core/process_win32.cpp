// Child processes on Windows: CreateProcessW with a command line quoted the way the C runtime
// splits it, the child's standard output through a pipe that is the only handle it inherits, and
// no console window of its own.
#include "core/process.h"

#include "core/log.h"

#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <map>
#include <mutex>
#include <string_view>

#include <windows.h>

namespace {

// The process handles, by the ids ChildProcess keeps.
std::mutex handles_mutex;
std::map<int, HANDLE> handles;

HANDLE handle_of(int pid) {
    std::lock_guard lock(handles_mutex);
    auto it = handles.find(pid);
    return it == handles.end() ? nullptr : it->second;
}

void release_handle(int pid) {
    std::lock_guard lock(handles_mutex);
    auto it = handles.find(pid);
    if(it != handles.end()) {
        CloseHandle(it->second);
        handles.erase(it);
    }
}

std::wstring wide(const std::string& utf8) {
    return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()))
        .wstring();
}

// One argument as the C runtime's parser reads it back: quoted when it holds blanks or quotes
// (or is empty), backslashes doubled where a quote follows them.
void append_argument(std::wstring& line, const std::wstring& arg) {
    if(!line.empty())
        line += L' ';
    if(!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for(wchar_t c : arg) {
        if(c == L'\\') {
            backslashes++;
            continue;
        }
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

void note_exit(ChildProcess& c, HANDLE h) {
    DWORD code = 1;
    GetExitCodeProcess(h, &code);
    c.exited = true;
    c.status = (int)code;
}

void close_output(ChildProcess& c) {
    if(c.output >= 0)
        _close(c.output);
    c.output = -1;
}

} // namespace

bool process_start(const std::vector<std::string>& argv, bool capture_output, ChildProcess& out) {
    out = ChildProcess{};
    if(argv.empty())
        return false;
    std::wstring line;
    for(const std::string& a : argv)
        append_argument(line, wide(a));

    HANDLE read_end = nullptr, write_end = nullptr;
    if(capture_output) {
        SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
        if(!CreatePipe(&read_end, &write_end, &sa, 0)) {
            log_warn("Could not start %s: no pipe (error %lu)", argv[0].c_str(), GetLastError());
            return false;
        }
        SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    }

    STARTUPINFOEXW si = {};
    si.StartupInfo.cb = sizeof(si);
    std::vector<char> attributes;
    if(capture_output) {
        // The pipe is the only handle the child inherits, not every inheritable one of ours.
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributes.resize(size);
        si.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
        InitializeProcThreadAttributeList(si.lpAttributeList, 1, 0, &size);
        UpdateProcThreadAttribute(si.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &write_end,
                                  sizeof(write_end), nullptr, nullptr);
        si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        si.StartupInfo.hStdOutput = write_end;
    }
    PROCESS_INFORMATION pi = {};
    BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, capture_output,
                                  CREATE_NO_WINDOW | (capture_output ? EXTENDED_STARTUPINFO_PRESENT : 0), nullptr,
                                  nullptr, &si.StartupInfo, &pi);
    DWORD error = GetLastError();
    if(capture_output) {
        DeleteProcThreadAttributeList(si.lpAttributeList);
        CloseHandle(write_end);
    }
    if(!started) {
        log_warn("Could not start %s: error %lu", argv[0].c_str(), error);
        if(read_end)
            CloseHandle(read_end);
        return false;
    }
    CloseHandle(pi.hThread);
    out.pid = (int)pi.dwProcessId;
    {
        std::lock_guard lock(handles_mutex);
        handles[out.pid] = pi.hProcess;
    }
    if(capture_output)
        out.output = _open_osfhandle((intptr_t)read_end, _O_RDONLY | _O_BINARY);
    return true;
}

bool process_poll(ChildProcess& c) {
    if(c.pid < 0)
        return false;
    char buffer[4096];
    while(c.output >= 0) {
        // A pipe has no non-blocking read: only what is there already is read.
        HANDLE pipe = (HANDLE)_get_osfhandle(c.output);
        DWORD available = 0, n = 0;
        if(!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
            close_output(c); // the child closed its end
            break;
        }
        if(available == 0)
            break;
        if(!ReadFile(pipe, buffer, available < sizeof(buffer) ? available : sizeof(buffer), &n, nullptr) || n == 0) {
            close_output(c);
            break;
        }
        // A child that writes without end is not kept in memory without end.
        if(c.received.size() < (1u << 16))
            c.received.append(buffer, n);
    }
    if(!c.exited) {
        HANDLE h = handle_of(c.pid);
        if(!h || WaitForSingleObject(h, 0) == WAIT_OBJECT_0) {
            if(h)
                note_exit(c, h);
            else
                c.exited = true;
        }
    }
    return !c.exited;
}

void process_stop(ChildProcess& c, double seconds) {
    if(c.pid < 0)
        return;
    if(!c.exited) {
        // Windows has no polite request a console program without a console could take: the
        // child ends at once, with the status a terminating signal would give.
        if(HANDLE h = handle_of(c.pid)) {
            TerminateProcess(h, 128 + 15);
            WaitForSingleObject(h, (DWORD)(seconds * 1000));
            note_exit(c, h);
        }
    }
    close_output(c);
    release_handle(c.pid);
    c.pid = -1;
}

bool process_reap(ChildProcess& c) {
    if(c.pid < 0)
        return true;
    close_output(c);
    process_poll(c);
    if(!c.exited)
        return false;
    release_handle(c.pid);
    c.pid = -1;
    return true;
}
