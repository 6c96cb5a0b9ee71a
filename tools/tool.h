// The frame of the jotwick tool: subcommands, exit statuses, UTF-8 arguments,
// and a log file opened for one operation.
#pragma once

#include "log/ilog.h"
#include "support/file_system.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace jotwick::tool {

// Exit statuses.
inline constexpr int kSuccess = 0;
// A message was shown, or loading, saving or a file failed.
inline constexpr int kFailed = 1;
// The command line or the input text was not acceptable.
inline constexpr int kUsage = 2;

// A subcommand's work, run once the command line is parsed; answers the exit status.
using Action = std::function<int()>;

// The command line: one subcommand a run.
class Tool {
public:
    Tool();

    // Adds a subcommand that runs `action` when chosen; add its arguments to the answer.
    CLI::App& AddCommand(const std::string& name, const std::string& description, Action action);

    // The tool's own command line, for options of every subcommand.
    CLI::App& Root() { return m_app; }

    // Parses the command line and runs the chosen subcommand; answers the exit status.
    int Run(int argc, const char* const* argv);

private:
    CLI::App m_app;
    std::vector<std::pair<CLI::App*, Action>> m_commands;
};

// Adds a required positional argument that must be valid UTF-8.
CLI::Option* AddTextArgument(CLI::App& command, const std::string& name, std::string& value,
                             const std::string& description);

// How long a command that changes a log waits for another writer by default.
inline constexpr double kDefaultWaitSeconds = 10;

// Adds --wait SECONDS, the longest wait for the log's lock, to a command that changes the log.
void AddWaitOption(CLI::App& command, double& seconds);

// The environment variable through which `jotwick lock` hands its lock to
// the commands it runs: the number of the lock's inherited handle.
inline constexpr std::string_view kLockVariable = "JOTWICK_LOCK";

// Takes the write lock of `log` into `lock`, waiting at most `seconds`, or
// shares the one that `jotwick lock` handed down; false, with the reason on
// standard error, when it cannot be had.
bool TakeWriteLock(fs::FileLock& lock, const std::u16string& log, double seconds);

// Where and why `log` did not load: "LOG:LINE:COLUMN: reason" ("LOG: reason"
// when the place is unknown), the line that follows "Failed loading file".
std::string DescribeLoadFailure(std::u16string_view log, const LoadFailure& failure);

// Writes `text` and a line break to standard error.
void ReportError(std::string_view text);
void ReportError(std::u16string_view text);

// Writes `bytes` to standard output; false (with a message) when that failed.
bool WriteOutput(std::string_view bytes);

// A log file opened for one operation. It is loaded when a file of that name
// exists; every message the log shows goes to standard error. A command that
// changes the log takes its lock first, so that writers go one at a time.
class LogFile {
public:
    explicit LogFile(const std::string& path);

    // Takes the log's lock ("LOG.lock" beside it), held until the LogFile
    // ends, waiting at most `seconds` for another writer; then removes the
    // temporary files that killed saves of the log left. False, with the
    // reason on standard error, when the lock cannot be had. Call it before Open.
    bool LockForWriting(double seconds);

    // Loads the file when it exists; false, with the reason on standard error, when that failed.
    bool Open();

    // The log.
    ILog& Log() { return m_log; }

    // True when the log has shown a message since it was made.
    bool ShowedMessage() const { return m_messages > 0; }

    // The exit status of the operation: kFailed after a message; otherwise
    // kSuccess, once the log is saved when `changed` (kFailed when saving failed).
    int Finish(bool changed);

private:
    std::u16string m_path;
    fs::FileLock m_lock; // released after the log is saved
    ILog m_log;
    int m_messages = 0;
};

} // namespace jotwick::tool
