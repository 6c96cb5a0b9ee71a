// `jotwick lock` on POSIX: the lock's descriptor is inherited, its number in the environment.
#include "lock_command.h"
#include "tool.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ; // NOLINT(readability-redundant-declaration)

namespace jotwick::tool {

int RunSharingLock(fs::FileLock& lock, const std::string& log,
                   const std::vector<std::string>& command) {
    // The exit status that a shell gives for a command that cannot be run.
    constexpr int kCannotRun = 127;
    const std::intptr_t handle = lock.Share();
    if (handle < 0 || ::setenv(kLockVariable.data(), std::to_string(handle).c_str(), 1) != 0) {
        ReportError("jotwick: cannot hand the lock of " + log + " to " + command.front());
        return kFailed;
    }
    std::vector<std::string> words = command;
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int err = ::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    if (err != 0) {
        ReportError("jotwick: cannot run " + command.front() + ": " + std::strerror(err));
        return kCannotRun;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return kFailed;
    }
    // The lock ends with this process, after its command.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace jotwick::tool
