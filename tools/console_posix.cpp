// The tool's edge to a POSIX system: arguments and streams are bytes already.
#include "console.h"

#include <unistd.h>

namespace jotwick::tool::console {

void Prepare() noexcept {}

bool Arguments(int argc, const char* const* argv, std::vector<std::string>& arguments,
               std::string& /*problem*/) {
    arguments.assign(argv, argv + argc);
    return true;
}

bool Write(std::FILE* stream, std::string_view utf8) {
    return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size() &&
           std::fflush(stream) == 0;
}

bool ReadAll(std::string& bytes) {
    char buffer[65536];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
        bytes.append(buffer, count);
    return std::ferror(stdin) == 0;
}

bool IsTerminal(std::FILE* stream) noexcept { return ::isatty(::fileno(stream)) == 1; }

} // namespace jotwick::tool::console
