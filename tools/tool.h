// The frame of the jotwick tool: subcommands, exit statuses, UTF-8 arguments,
// and a log file opened for one operation.
#pragma once

#include "base/file_system.h"
#include "log/ilog.h"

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

// Adds a required positional argument that must be a tag the tool takes (valid
// UTF-8, see TagProblem).
CLI::Option* AddTagArgument(CLI::App& command, const std::string& name, std::string& value,
                            const std::string& description);

// Why the tool refuses `tag` before the log is touched, or "" when it takes it.
// Names go between single "/"; the one empty name a tag may hold is the one
// just before its last name, which the log passes over ("/a" is a, "a//b" is
// a/b): any other ("/a/b", "//a", "a///b", "a/", "") could never be stored,
// so that reading it could only say "Unknown tag". The last "/" must also lie
// within the log's 16-bit positions.
std::string TagProblem(std::u16string_view tag);

// The last position, counted from 1 in UTF-16 code units, at which the log finds a "/".
inline constexpr std::size_t kLastSlashPosition = 32767;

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

// What a path names, after symbolic links.
enum class FileState {
    Absent,  // nothing (a missing file, a dangling link, a missing directory on the way)
    Regular, // a regular file
    Refused, // anything else, or nothing that can be told: the reason is on standard error
};

// What `path` names. Refused (with "REASON: PATH" on standard error) for a
// directory, a device, a pipe or a socket, and when the system cannot tell
// (a directory that may not be searched, a loop of links, a name too long).
FileState ExamineFile(std::u16string_view path);

// True, with the reason on standard error, when writing `output` would
// destroy the file `input`: both name one file, through symbolic or hard
// links alike. "" is standard output (compared where it has a name).
bool WouldDestroy(const std::string& input, const std::string& output);

// False, with the reason on standard error, when standard input was closed
// ("-" asks for it).
bool StandardInputIsOpen();

// Appends all of standard input to `bytes`, as the console gives it; false,
// with the reason on standard error, when it cannot be read.
bool ReadStandardInput(std::string& bytes);

// Where and why `log` did not load: "LOG:LINE:COLUMN: reason" ("LOG: reason"
// when the place is unknown), the line that follows "Failed loading file".
std::string DescribeLoadFailure(std::u16string_view log, const LoadFailure& failure);

// Writes `text` and a line break to standard error.
void ReportError(std::string_view text);
void ReportError(std::u16string_view text);

// Writes `bytes` to standard output; false (with a message) when that failed.
bool WriteOutput(std::string_view bytes);

// A log file opened for one operation; every message the log shows goes to
// standard error. A command that changes the log takes its lock first, so that
// writers go one at a time, and only such a command makes a new log: for one
// that reads, a log that does not exist is an error.
class LogFile {
public:
    explicit LogFile(const std::string& path);

    // Takes the log's lock ("LOG.lock" beside it), held until the LogFile
    // ends, waiting at most `seconds` for another writer; then removes the
    // temporary files that killed saves of the log left. False, with the
    // reason on standard error, when LOG is neither a regular file nor absent
    // or the lock cannot be had. Call it before Open.
    bool LockForWriting(double seconds);

    // Loads the log; a missing one is a new, empty log when it is locked for
    // writing. False, with the reason on standard error, when that failed, and
    // for a reader whose standard output is the log (`>> LOG`).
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
