// The tool's edge to a POSIX system: arguments and streams are bytes already.
#include "console.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace jotwick::tool::console {
namespace {

bool g_inputClosed = false;

} // namespace

void Prepare() noexcept {
    // The lowest free number is the closed stream's own, as the lower ones are open.
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
        if (stream == STDIN_FILENO) g_inputClosed = true;
        // Open the wrong way round, so that the stream still cannot be used.
        [[maybe_unused]] const int reserved =
            ::open("/dev/null", (stream == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    }
}

bool InputClosed() noexcept { return g_inputClosed; }

bool Arguments(int argc, const char* const* argv, std::vector<std::string>& arguments,
               std::string& /*problem*/) {
    arguments.assign(argv, argv + argc);
    return true;
}

bool Write(std::FILE* stream, std::string_view utf8) {
    return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size() &&
           std::fflush(stream) == 0;
}

bool ReadAll(std::string& bytes, std::string& problem) { return ReadStream(stdin, bytes, problem); }

bool IsTerminal(std::FILE* stream) noexcept { return ::isatty(::fileno(stream)) == 1; }

std::string_view OutputName() noexcept { return "/dev/stdout"; }

} // namespace jotwick::tool::console
