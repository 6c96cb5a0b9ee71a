/*
 * Drains a stream in pieces of up to 64 KiB; a read of zero bytes ends the loop, and ferror then
 * tells failure from end.
 */
#include "console.h"

#include <cerrno>
#include <system_error>

namespace jotwick::tool::console {

bool ReadStream(std::FILE* stream, std::string& bytes, std::string& problem) {
    char buffer[65536];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        bytes.append(buffer, count);
    if (std::ferror(stream) == 0) return true;
    problem = std::generic_category().message(errno);
    return false;
}

} // namespace jotwick::tool::console
