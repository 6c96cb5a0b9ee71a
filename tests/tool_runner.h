// Runs the built jotwick tool in a scratch directory and collects what it printed.
//
// Arguments are UTF-8. On Windows they reach the tool as a UTF-16 command line,
// quoted the way the system splits it again; the three-byte form of a lone
// surrogate ("\xED\xA0\x80") becomes that surrogate, so that tests can pass
// text that UTF-8 cannot carry.
#pragma once

#include "scratch.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ; // NOLINT(readability-redundant-declaration)
#endif

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace jotwick::testing {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string ReadFile(const fs::path& path) {
    // Read in bulk, not a character at a time: the tests read files of tens of MB.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A path as UTF-8, whatever the platform's own form of paths.
inline std::string Utf8Path(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// A UTF-8 path as a path of the platform.
inline fs::path PathFromUtf8(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

#ifdef _WIN32

// UTF-8 as UTF-16, taking the three-byte forms of surrogates as they are.
inline std::wstring WideArgument(const std::string& utf8) {
    std::wstring wide;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(utf8[i + k]); };
        char32_t c = byte(0);
        std::size_t length = 1;
        if (c >= 0xF0 && i + 3 < utf8.size()) {
            c = ((c & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
                (byte(3) & 0x3F);
            length = 4;
        } else if (c >= 0xE0 && i + 2 < utf8.size()) {
            c = ((c & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
            length = 3;
        } else if (c >= 0xC0 && i + 1 < utf8.size()) {
            c = ((c & 0x1F) << 6) | (byte(1) & 0x3F);
            length = 2;
        }
        if (c >= 0x10000) {
            wide += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            wide += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            wide += static_cast<wchar_t>(c);
        }
        i += length;
    }
    return wide;
}

// One argument of a command line, quoted so that the system splits it back out
// unchanged: backslashes are doubled only where a quote follows them.
inline void AppendQuoted(std::wstring& line, const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        line += c;
        backslashes = 0;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

// The command line that runs `program` with `arguments` (UTF-8, see above).
inline std::wstring CommandLine(const fs::path& program,
                                const std::vector<std::string>& arguments) {
    std::wstring line;
    AppendQuoted(line, program.wstring());
    for (const std::string& argument : arguments) {
        line += L' ';
        AppendQuoted(line, WideArgument(argument));
    }
    return line;
}

// `relative` taken from the test program's directory.
inline fs::path BesideTestProgram(const fs::path& relative) {
    std::wstring self(MAX_PATH, L'\0');
    DWORD size = 0;
    while ((size = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()))) ==
           self.size()) {
        self.resize(2 * self.size());
    }
    self.resize(size);
    return (fs::path(self).parent_path() / relative).lexically_normal();
}

// The tool's path (JOTWICK_TOOL is relative to the test program).
inline fs::path ToolPath() { return BesideTestProgram(JOTWICK_TOOL); }

// `path` opened to be handed to the tool as a standard stream.
inline HANDLE OpenForChild(const fs::path& path, bool write) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ,
                       &inherited, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

#endif

// A scratch directory per test, and the jotwick tool run inside it.
class ToolRunner : public ::testing::Test {
protected:
    void SetUp() override {
        m_scratch = std::make_unique<ScratchDirectory>("jotwick-tool");
        m_dir = m_scratch->Path();
    }
    void TearDown() override { m_scratch.reset(); }

    // A path inside the scratch directory, in UTF-8.
    std::string Path(const std::string& name) const { return Utf8Path(m_dir / name); }

    // Runs `jotwick arguments...` with `input` on standard input.
    Outcome Run(const std::vector<std::string>& arguments, const std::string& input = "") const {
        const fs::path in = m_dir / ".stdin", out = m_dir / ".stdout", err = m_dir / ".stderr";
        WriteFile(in, input);
        Outcome outcome;
        if (!Spawn(arguments, in, out, err, outcome.status)) return outcome;
        outcome.out = ReadFile(out);
        outcome.err = ReadFile(err);
        return outcome;
    }

    // Runs the tool and expects success with nothing on standard error; answers standard output.
    std::string Ok(const std::vector<std::string>& arguments, const std::string& input = "") const {
        const Outcome outcome = Run(arguments, input);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        return outcome.out;
    }

#ifndef _WIN32
    // Runs `jotwick arguments...` with standard error (`stream` 2) or standard
    // output (1) on a pseudo-terminal, the other in a file, standard input
    // empty; that stream's member of the answer gets what the terminal
    // showed (with its line breaks as "\r\n").
    Outcome RunOnTerminal(const std::vector<std::string>& arguments, int stream = 2) const {
        Outcome outcome;
        int master = -1;
        int slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return outcome;
        }
        const std::string file = Path(".stdfile");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 3 - stream, file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, slave, stream);
        posix_spawn_file_actions_addclose(&actions, master);
        posix_spawn_file_actions_addclose(&actions, slave);
        pid_t child = 0;
        const int spawned = SpawnTool(arguments, actions, child);
        ::close(slave);
        if (spawned != 0) {
            ::close(master);
            ADD_FAILURE() << "cannot start " << JOTWICK_TOOL;
            return outcome;
        }
        // Read until the child's end closes the terminal (EIO).
        std::string& shown = stream == 1 ? outcome.out : outcome.err;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got > 0) {
                shown.append(buffer, static_cast<std::size_t>(got));
            } else if (got < 0 && errno == EINTR) {
                continue;
            } else {
                break;
            }
        }
        ::close(master);
        int status = 0;
        waitpid(child, &status, 0);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        (stream == 1 ? outcome.err : outcome.out) = ReadFile(file);
        return outcome;
    }
#endif

    std::unique_ptr<ScratchDirectory> m_scratch;
    fs::path m_dir; // m_scratch's path

#ifndef _WIN32
    // `jotwick arguments...` as posix_spawn takes it; Argv() is valid while this lives.
    class ToolCommandLine {
    public:
        explicit ToolCommandLine(const std::vector<std::string>& arguments)
            : m_words{JOTWICK_TOOL} {
            m_words.insert(m_words.end(), arguments.begin(), arguments.end());
            for (std::string& word : m_words)
                m_argv.push_back(word.data());
            m_argv.push_back(nullptr);
        }
        char** Argv() noexcept { return m_argv.data(); }

    private:
        std::vector<std::string> m_words;
        std::vector<char*> m_argv;
    };
#endif

private:
#ifndef _WIN32
    // Starts the tool with `arguments` and the file actions `actions`, which
    // it then destroys; answers posix_spawn's result.
    static int SpawnTool(const std::vector<std::string>& arguments,
                         posix_spawn_file_actions_t& actions, pid_t& child) {
        ToolCommandLine line(arguments);
        const int spawned =
            posix_spawn(&child, JOTWICK_TOOL, &actions, nullptr, line.Argv(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return spawned;
    }
#endif

    // Runs the tool with its standard streams on the three files and waits for
    // it; false, with a failure, when it could not be started.
    static bool Spawn(const std::vector<std::string>& arguments, const fs::path& in,
                      const fs::path& out, const fs::path& err, int& status) {
#ifdef _WIN32
        const fs::path tool = ToolPath();
        std::wstring line = CommandLine(tool, arguments);
        const HANDLE streams[] = {OpenForChild(in, false), OpenForChild(out, true),
                                  OpenForChild(err, true)};
        for (const HANDLE stream : streams) {
            if (stream == INVALID_HANDLE_VALUE) {
                ADD_FAILURE() << "cannot open the tool's standard streams (error " << GetLastError()
                              << ")";
                for (const HANDLE opened : streams)
                    if (opened != INVALID_HANDLE_VALUE) CloseHandle(opened);
                return false;
            }
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = streams[0];
        startup.hStdOutput = streams[1];
        startup.hStdError = streams[2];
        PROCESS_INFORMATION process{};
        // Without a console of its own the tool sees only the files, and nothing else
        // (a console host) holds them once it has ended. Wine, busy starting many programs
        // at once, now and then fails a start with an internal error that a second attempt
        // does not meet.
        bool started = false;
        DWORD error = 0;
        for (int attempt = 0; attempt < 3 && !started; ++attempt) {
            started = CreateProcessW(tool.c_str(), line.data(), nullptr, nullptr, TRUE,
                                     DETACHED_PROCESS, nullptr, nullptr, &startup, &process) != 0;
            error = started ? 0 : GetLastError();
            if (error != ERROR_INTERNAL_ERROR) break;
        }
        for (const HANDLE stream : streams)
            CloseHandle(stream);
        if (!started) {
            ADD_FAILURE() << "cannot start " << Utf8Path(tool) << " (error " << error << ")";
            return false;
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        status = static_cast<int>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return true;
#else
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t child = 0;
        const int spawned = SpawnTool(arguments, actions, child);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << JOTWICK_TOOL;
            return false;
        }
        int wait = 0;
        waitpid(child, &wait, 0);
        status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
        return true;
#endif
    }
};

} // namespace jotwick::testing
