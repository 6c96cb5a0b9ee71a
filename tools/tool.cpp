/*
 * Runs one subcommand per process: commands are registered through AddCommand, Run parses the
 * command line and calls the chosen action, and the action's result becomes the exit status. The
 * free functions around it check arguments, examine paths, move text through the console and take
 * the log's lock; where they refuse something they print the reason themselves, so a caller just
 * stops. LogFile ties them together for one log: LockForWriting first if the command changes it,
 * then Open, then Finish. Two pieces of state link those calls: whether the lock is held, by which
 * Open tells a writer from a reader, and the count of messages, which Finish turns into a failure.
 */
#include "tool.h"

#include "base/error.h"
#include "base/text.h"
#include "console.h"

#include <jotwick/version.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace jotwick::tool {

Tool::Tool() : m_app("Stores texts and files in a Jotwick log, and reads them back.", "jotwick") {
    // Run depends on this: it calls the action of the first parsed subcommand and returns, so a
    // second one on the same line would be ignored.
    m_app.require_subcommand(1);
    // The same command line everywhere: on Windows too, "/x" is a text or a path, not an option.
    m_app.allow_windows_style_options(false);
    m_app.set_version_flag("--version", "jotwick " JOTWICK_VERSION);
    m_app.footer("Exit status: 0 on success, 1 when the log showed a message or a file could not "
                 "be loaded, saved, read or written, 2 for a usage error or text that is not "
                 "valid UTF-8.");
}

CLI::App& Tool::AddCommand(const std::string& name, const std::string& description, Action action) {
    CLI::App* command = m_app.add_subcommand(name, description);
    // CLI11 owns the subcommand, so the stored pointer stays good as long as m_app does. Run looks
    // the action up through it.
    m_commands.emplace_back(command, std::move(action));
    return *command;
}

int Tool::Run(int argc, const char* const* argv) {
    // A save cut short by Ctrl+C, kill or a closed terminal leaves no file behind.
    fs::RemoveTemporaryFilesOnSignals();
    console::Prepare();
    std::vector<std::string> arguments;
    std::string problem;
    if (!console::Arguments(argc, argv, arguments, problem)) {
        ReportError(problem);
        return kUsage;
    }
    // The pointers lead into the strings of `arguments`, which must not change or go away until
    // the parse is over.
    std::vector<const char*> words;
    for (const std::string& argument : arguments)
        words.push_back(argument.c_str());
    try {
        // CLI11 takes the first word as the program's name and parses from the second one on.
        m_app.parse(static_cast<int>(words.size()), words.data());
    } catch (const CLI::Success& done) {
        // --help and --version.
        std::ostringstream out;
        std::ostringstream err;
        // Success derives from ParseError in CLI11, so its handler has to stand before the general
        // one; otherwise --help would end as a usage error. The text is collected in streams so
        // that it leaves through console::Write like other output.
        const int status = m_app.exit(done, out, err);
        console::Write(stdout, out.str());
        console::Write(stderr, err.str());
        return status;
    } catch (const CLI::ParseError& error) {
        console::Write(stderr, "jotwick: " + std::string(error.what()) + "\n\n" + m_app.help());
        return kUsage;
    }
    try {
        for (const auto& [command, action] : m_commands) {
            if (command->parsed()) return action();
        }
        return kUsage; // not reached: a subcommand is required
    } catch (const Error& error) {
        ReportError(error.Description());
    } catch (...) {
        // Not the library's own error (out of memory, say): said as the library says it.
        ReportError(u"jotwick: " + ErrorOf(std::current_exception()).Description());
    }
    // Whatever an action threw has been reported by now and ends as status 1; the parse has its
    // own handlers above, which answer 2.
    return kFailed;
}

CLI::Option* AddTextArgument(CLI::App& command, const std::string& name, std::string& value,
                             const std::string& description) {
    // A CLI11 check accepts the value when it returns an empty string and otherwise shows the
    // string as the reason. TagProblem follows the same convention, so its answer can be passed on
    // as it is.
    static const CLI::Validator utf8(
        [](const std::string& text) {
            return IsValidUtf8(text) ? std::string() : std::string("not valid UTF-8");
        },
        "", "UTF-8");
    return command.add_option(name, value, description)->required()->check(utf8)->type_name("");
}

CLI::Option* AddTagArgument(CLI::App& command, const std::string& name, std::string& value,
                            const std::string& description) {
    static const CLI::Validator tag(
        [](const std::string& text) {
            // Text that is not UTF-8 is refused by the check before this one.
            return IsValidUtf8(text) ? TagProblem(FromUtf8(text)) : std::string();
        },
        "", "TAG");
    return AddTextArgument(command, name, value, description)->check(tag);
}

std::string TagProblem(std::u16string_view tag) {
    // `last` counts from 0 and the limit from 1: a final "/" at index 32766 is character 32767 and
    // passes, one at index 32767 is refused.
    if (const std::size_t last = tag.rfind(u'/');
        last != std::u16string_view::npos && last + 1 > kLastSlashPosition) {
        return "the tag's last \"/\" is its character " + std::to_string(last + 1) +
               " (in UTF-16 code units); the log finds a \"/\" only among the first " +
               std::to_string(kLastSlashPosition) + " characters of a tag";
    }
    std::vector<std::u16string_view> names;
    // Splits at every "/" and keeps empty names: "a//b" gives "a", "", "b", and "" gives one empty
    // name. After the last slash the length computed from npos is huge, and substr cuts it to what
    // is left.
    for (std::size_t from = 0;;) {
        const std::size_t slash = tag.find(u'/', from);
        names.push_back(tag.substr(from, slash - from));
        if (slash == std::u16string_view::npos) break;
        from = slash + 1;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        // An empty name passes only as the last but one. In "a//b" it has index 1 of 3 names, and
        // 1 + 2 is 3; in "a/" it has index 1 of 2, and 3 is not 2, so the tag is refused.
        if (names[i].empty() && i + 2 != names.size()) {
            return "\"" + ToUtf8Lossy(tag) +
                   "\" holds an empty name: names go between single \"/\" (only the last "
                   "\"/\" may be doubled, a//b, or begin the tag, /a)";
        }
    }
    return {};
}

// `seconds` is written only when the option is given, so the caller sets it to the default
// beforehand. The cast makes the help say 10 and not 10.000000.
void AddWaitOption(CLI::App& command, double& seconds) {
    command
        .add_option("--wait", seconds,
                    "Wait at most SECONDS for another writer of the log to finish (default " +
                        std::to_string(static_cast<int>(kDefaultWaitSeconds)) + ")")
        ->type_name("SECONDS")
        ->check(CLI::NonNegativeNumber);
}

FileState ExamineFile(std::u16string_view path) {
    namespace sfs = std::filesystem;
    std::error_code error;
    const sfs::file_status status = sfs::status(sfs::path(path), error);
    std::string reason;
    // The type is asked before the error, because a path that names nothing is an ordinary answer
    // here. The error's text serves only where the type says nothing more exact.
    switch (status.type()) {
    case sfs::file_type::regular: return FileState::Regular;
    case sfs::file_type::not_found: return FileState::Absent;
    case sfs::file_type::directory: reason = "Is a directory"; break;
    case sfs::file_type::fifo: reason = "Not a regular file but a named pipe"; break;
    case sfs::file_type::character:
    case sfs::file_type::block: reason = "Not a regular file but a device"; break;
    case sfs::file_type::socket: reason = "Not a regular file but a socket"; break;
    default: reason = error ? error.message() : "Not a regular file"; break;
    }
    ReportError(reason + ": " + ToUtf8Lossy(path));
    return FileState::Refused;
}

bool WouldDestroy(const std::string& input, const std::string& output) {
    const std::string target = output.empty() ? std::string(console::OutputName()) : output;
    // Where standard output has no name, it can be no file's.
    if (target.empty()) return false;
    // With an error code, equivalent answers false instead of throwing when it cannot compare, for
    // instance because the output does not exist yet. A new output file is thus accepted.
    std::error_code error;
    if (!std::filesystem::equivalent(std::filesystem::path(FromUtf8(input)),
                                     std::filesystem::path(FromUtf8(target)), error)) {
        return false;
    }
    ReportError("jotwick: " + (output.empty() ? std::string("standard output") : output) +
                " is the same file as " + input + ": writing it would destroy " + input);
    return true;
}

bool StandardInputIsOpen() {
    if (!console::InputClosed()) return true;
    ReportError("jotwick: standard input is closed, so \"-\" has nothing to read");
    return false;
}

bool ReadStandardInput(std::string& bytes) {
    std::string problem;
    if (console::ReadAll(bytes, problem)) return true;
    ReportError("jotwick: cannot read standard input: " + problem);
    return false;
}

std::string DescribeLoadFailure(std::u16string_view log, const LoadFailure& failure) {
    std::string text = ToUtf8Lossy(log);
    if (failure.line > 0) {
        text += ':' + std::to_string(failure.line) + ':' + std::to_string(failure.column);
    }
    return text + ": " + ToUtf8Lossy(failure.reason);
}

void ReportError(std::string_view text) {
    // The line break is joined on first, so that the message goes out in a single write.
    std::string line(text);
    line += '\n';
    console::Write(stderr, line);
}

void ReportError(std::u16string_view text) { ReportError(ToUtf8Lossy(text)); }

bool WriteOutput(std::string_view bytes) {
    if (console::Write(stdout, bytes)) return true;
    ReportError("jotwick: cannot write to standard output");
    return false;
}

LogFile::LogFile(const std::string& path) : m_path(FromUtf8(path)) {
    // The handler keeps `this`, so a LogFile has to stay where it was constructed for as long as
    // its log can show messages.
    m_log.SetMessageHandler([this](std::u16string_view text) {
        ++m_messages;
        ReportError(text);
    });
}

bool TakeWriteLock(fs::FileLock& lock, const std::u16string& log, double seconds) {
    // Nothing is made beside what cannot be a log.
    if (ExamineFile(log) == FileState::Refused) return false;
    try {
        const std::u16string lockName = fs::LockFileNameFor(log);
        // Run by `jotwick lock`: share the lock that it holds on the same log.
        if (const char* inherited = std::getenv(kLockVariable.data()); inherited != nullptr) {
            // The whole variable must be a number: an empty value or trailing characters fail the
            // test below. Then, or when Join answers false, the lock is acquired in the ordinary
            // way.
            char* end = nullptr;
            const long handle = std::strtol(inherited, &end, 10);
            if (end != inherited && *end == '\0' && lock.Join(lockName, handle)) return true;
        }
        // The cap of 1e9 seconds, 1e12 milliseconds, keeps the conversion to an integer within
        // range for a huge or infinite --wait. Fractions survive: 0.5 becomes 500 ms.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::duration<double>(std::min(seconds, 1e9)));
        if (lock.Acquire(lockName, wait)) return true;
        char waited[32];
        // %g prints 10 as "10" and 0.5 as "0.5", without trailing zeros.
        std::snprintf(waited, sizeof waited, "%g", seconds);
        ReportError("jotwick: " + ToUtf8Lossy(log) +
                    " is being changed by another process: its lock " + ToUtf8Lossy(lockName) +
                    " is still held after " + waited + (seconds == 1 ? " second" : " seconds") +
                    " (--wait SECONDS to wait longer)");
    } catch (const Error& error) {
        ReportError(error.Description());
    }
    return false;
}

bool LogFile::LockForWriting(double seconds) {
    // The lock comes before both cleanups: until it is held, the files they deal with may belong
    // to a writer that is still at work.
    if (!TakeWriteLock(m_lock, m_path, seconds)) return false;
    fs::RemoveStaleTemporaryFiles(m_path);
    try {
        // A rewrite in place that a killed writer left half done: the log loads again.
        fs::FinishInterruptedRewrite(m_path);
    } catch (const Error& error) {
        ReportError(error.Description());
        return false;
    }
    return true;
}

bool LogFile::Open() {
    // What a reader writes goes to standard output: never to the end of the log itself.
    if (!m_lock.Held() && WouldDestroy(ToUtf8Lossy(m_path), "")) return false;
    switch (ExamineFile(m_path)) {
    case FileState::Refused: return false;
    // A reader of a missing log hears so from Load.
    case FileState::Absent:
        // Load is skipped, so m_log stays empty and Finish(true) creates the file. Without the
        // lock, control goes on to Load, which raises the error.
        if (m_lock.Held()) return true;
        break;
    case FileState::Regular: break;
    }
    try {
        // One command, then the process ends: large stored files are read from
        // the log only if the command uses them.
        m_log.LeaveStoredFilesInLogFile(true);
        m_log.Load(m_path);
    } catch (const Error& error) {
        ReportError(error.Description());
        if (const LoadFailure& failure = m_log.LastLoadFailure(); !failure.reason.empty())
            ReportError(DescribeLoadFailure(m_path, failure));
        return false;
    }
    return true;
}

int LogFile::Finish(bool changed) {
    // Tested before saving: once the log has shown a message, the file is left as it was, even if
    // the command had changes to store.
    if (ShowedMessage()) return kFailed;
    if (changed) {
        try {
            m_log.Save(m_path);
        } catch (const Error& error) {
            ReportError(error.Description());
            return kFailed;
        }
    }
    return kSuccess;
}

} // namespace jotwick::tool
