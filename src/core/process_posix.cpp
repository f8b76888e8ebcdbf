// Child processes on POSIX systems.
#include "core/process.h"

#include "core/log.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Starts children with posix_spawn and follows them through the ChildProcess record. process_start
// fills in the pid and, when capturing, the read end of a pipe; process_poll then drains that pipe
// and checks for the exit without blocking. A child must be waited for exactly once, so `exited`
// guards the waitpid calls, and a pid of -1 marks a record that is released or was never started.
// process_stop and process_reap are the two ways to release one.
extern char** environ;

namespace {

void note_exit(ChildProcess& c, int status) {
    // An exit code passes through unchanged, while a signal is offset by 128: SIGKILL, number 9,
    // gives 137.
    c.exited = true;
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

void close_output(ChildProcess& c) {
    if(c.output >= 0)
        close(c.output);
    c.output = -1;
}

} // namespace

bool process_start(const std::vector<std::string>& argv, bool capture_output, ChildProcess& out) {
    out = ChildProcess{};
    if(argv.empty())
        return false;
    // posix_spawn wants writable char pointers, so `args` points into these copies, which must
    // stay alive and unchanged until the spawn returns.
    std::vector<std::string> copies = argv;
    std::vector<char*> args;
    for(std::string& a : copies)
        args.push_back(a.data());
    args.push_back(nullptr);
    int pipe_fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if(capture_output) {
        // Close-on-exec keeps both pipe ends out of the new program; the duplicate made on its
        // standard output does not carry the flag and stays open.
        if(pipe2(pipe_fds, O_CLOEXEC) != 0) {
            log_warn("Could not start %s: %s", argv[0].c_str(), strerror(errno));
            posix_spawn_file_actions_destroy(&actions);
            return false;
        }
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    }
    pid_t pid = -1;
    int r = argv[0].find('/') != std::string::npos
                ? posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ)
                : posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its write end, or reading would never report end of file after the
    // child is gone.
    if(capture_output)
        close(pipe_fds[1]);
    if(r != 0) {
        // posix_spawn returns the error number, so `r` is used here and not errno.
        log_warn("Could not start %s: %s", argv[0].c_str(), strerror(r));
        if(capture_output)
            close(pipe_fds[0]);
        return false;
    }
    out.pid = pid;
    if(capture_output) {
        out.output = pipe_fds[0];
        fcntl(out.output, F_SETFL, fcntl(out.output, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

bool process_poll(ChildProcess& c) {
    if(c.pid < 0)
        return false;
    char buffer[4096];
    while(c.output >= 0) {
        ssize_t n = read(c.output, buffer, sizeof(buffer));
        // Past the limit the bytes are still read but dropped, so the child does not block on a
        // full pipe. `received` can reach 65535 + 4096 = 69631 bytes through this loop.
        if(n > 0) {
            // A child that writes without end is not kept in memory without end.
            if(c.received.size() < (1u << 16))
                c.received.append(buffer, (size_t)n);
            continue;
        }
        // Zero means every write end is closed. EAGAIN (nothing there yet) and EINTR leave the
        // pipe open for the next poll.
        if(n == 0 || (errno != EAGAIN && errno != EINTR))
            close_output(c);
        break;
    }
    if(!c.exited) {
        int status = 0;
        // With WNOHANG waitpid returns 0 while the child runs. Once it has returned the pid, the
        // system may reuse that number.
        if(waitpid(c.pid, &status, WNOHANG) == c.pid)
            note_exit(c, status);
    }
    return !c.exited;
}

void process_stop(ChildProcess& c, double seconds) {
    if(c.pid < 0)
        return;
    if(!c.exited) {
        kill(c.pid, SIGTERM);
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        for(;;) {
            if(waitpid(c.pid, &status, WNOHANG) == c.pid) {
                note_exit(c, status);
                break;
            }
            // Checked after the wait, so with `seconds` at 0 a child that has not ended yet is
            // killed in the first round.
            if(std::chrono::steady_clock::now() >= end) {
                kill(c.pid, SIGKILL);
                // This wait may block, since SIGKILL cannot be caught or ignored.
                if(waitpid(c.pid, &status, 0) == c.pid)
                    note_exit(c, status);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    close_output(c);
    c.pid = -1;
}

bool process_reap(ChildProcess& c) {
    if(c.pid < 0)
        return true;
    // Closed first, so that process_poll skips its reading loop and only checks for the exit.
    close_output(c);
    process_poll(c);
    if(!c.exited)
        return false;
    c.pid = -1;
    return true;
}
