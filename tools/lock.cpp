// jotwick lock LOG COMMAND [ARGUMENTS...]: runs a command while holding the log's lock.
//
// The jotwick commands that the command runs share the lock, and every other
// writer waits: a read, a change and a write back are one step, as in
//   jotwick lock log.xml -- sh -c 'n=$(jotwick get log.xml count); jotwick set log.xml count
//   $((n+1)) --replace'
#include "commands.h"

#include "base/text.h"

#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ; // NOLINT(readability-redundant-declaration)
#endif

namespace jotwick::tool {
namespace {

struct LockArguments {
    std::string log;
    std::vector<std::string> command;
    double wait = kDefaultWaitSeconds;
};

// The exit status that a shell gives for a command that cannot be run.
constexpr int kCannotRun = 127;

int RunLock(const LockArguments& arguments) {
    fs::FileLock lock;
    if (!TakeWriteLock(lock, FromUtf8(arguments.log), arguments.wait)) return kFailed;
#ifdef _WIN32
    ReportError("jotwick: lock cannot hand its lock to other programs on Windows");
    return kFailed;
#else
    const std::intptr_t handle = lock.Share();
    if (handle < 0 || ::setenv(kLockVariable.data(), std::to_string(handle).c_str(), 1) != 0) {
        ReportError("jotwick: cannot hand the lock of " + arguments.log + " to " +
                    arguments.command.front());
        return kFailed;
    }
    std::vector<std::string> words = arguments.command;
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int err = ::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    if (err != 0) {
        ReportError("jotwick: cannot run " + arguments.command.front() + ": " + std::strerror(err));
        return kCannotRun;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return kFailed;
    }
    // The lock ends with this process, after its command.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
}

} // namespace

void AddLockCommand(Tool& tool) {
    auto arguments = std::make_shared<LockArguments>();
    CLI::App& command = tool.AddCommand(
        "lock",
        "Run a command while holding the log's lock; the jotwick commands it runs share the "
        "lock, other writers wait. Exits with the command's status",
        [arguments] { return RunLock(*arguments); });
    AddTextArgument(command, "LOG", arguments->log, "The log file");
    command.add_option("COMMAND", arguments->command, "The command and its arguments (after --)")
        ->required()
        ->type_name("");
    AddWaitOption(command, arguments->wait);
}

} // namespace jotwick::tool
