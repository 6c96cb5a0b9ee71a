// The message box on POSIX systems: a line on standard error.
#include "message_box.h"

#include "base/text.h"

#include <cerrno>
#include <string>

#include <unistd.h>

namespace jotwick {

std::u16string OneLine(std::u16string_view text) {
    std::u16string line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            line += u' ';
        } else {
            line += c;
        }
    }
    return line;
}

void ShowMessageBox(std::u16string_view text) {
    // One write call, so that lines of different threads do not interleave.
    std::string line = ToUtf8Lossy(OneLine(text));
    line += '\n';
    const char* data = line.data();
    std::size_t size = line.size();
    while (size > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return; // nowhere to show it
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

} // namespace jotwick
