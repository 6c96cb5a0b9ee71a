// The tool's edge to Windows: the command line comes from the system as UTF-16
// and is converted strictly; a console is read and written through its wide
// interface; pipes and files carry UTF-8 bytes, untranslated.
#include "console.h"

#include "base/error.h"
#include "base/text.h"

#include <fcntl.h>
#include <io.h>

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <system_error>

namespace jotwick::tool::console {
namespace {

std::u16string_view View(const wchar_t* text) {
    return {reinterpret_cast<const char16_t*>(text), std::wcslen(text)};
}

HANDLE HandleOf(std::FILE* stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Writes UTF-16 to a console. One call takes a limited amount, so long texts
// go in pieces that never split a surrogate pair.
bool WriteConsole(HANDLE console, std::wstring_view text) {
    constexpr std::size_t kPiece = 8192;
    while (!text.empty()) {
        std::size_t size = std::min(text.size(), kPiece);
        if (size < text.size() && IsHighSurrogate(text[size - 1])) --size;
        DWORD written = 0;
        if (!WriteConsoleW(console, text.data(), static_cast<DWORD>(size), &written, nullptr) ||
            written == 0) {
            return false;
        }
        text.remove_prefix(std::min<std::size_t>(written, text.size()));
    }
    return true;
}

// The bytes at the end of `utf8` that begin a character the next write completes.
std::size_t UnfinishedTail(std::string_view utf8) {
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, utf8.size()); ++back) {
        const auto byte = static_cast<unsigned char>(utf8[utf8.size() - back]);
        if ((byte & 0xC0) == 0x80) continue; // a continuation byte: look further back
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

// What a stream's last console write left unfinished.
std::string& Unfinished(std::FILE* stream) {
    static std::string out, err;
    return stream == stderr ? err : out;
}

// The reason the last call of the system failed.
std::string LastProblem() {
    return std::system_category().message(static_cast<int>(GetLastError()));
}

} // namespace

void Prepare() noexcept {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool InputClosed() noexcept {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    return input == nullptr || input == INVALID_HANDLE_VALUE;
}

bool Arguments(int /*argc*/, const char* const* /*argv*/, std::vector<std::string>& arguments,
               std::string& problem) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        problem = "jotwick: cannot read the command line";
        return false;
    }
    arguments.clear();
    bool converted = true;
    for (int i = 0; i < count && converted; ++i) {
        try {
            arguments.push_back(ToUtf8(View(wide[i])));
        } catch (const Error&) {
            problem = "jotwick: argument " + std::to_string(i) +
                      " holds a lone surrogate, so it is not text that UTF-8 can carry: " +
                      ToUtf8Lossy(View(wide[i]));
            converted = false;
        }
    }
    LocalFree(wide);
    return converted;
}

bool Write(std::FILE* stream, std::string_view utf8) {
    const HANDLE handle = HandleOf(stream);
    if (!IsConsole(handle)) {
        return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size() &&
               std::fflush(stream) == 0;
    }
    if (std::fflush(stream) != 0) return false;
    // Whole characters only: one cut between two writes waits for its end.
    std::string& unfinished = Unfinished(stream);
    std::string text = unfinished + std::string(utf8);
    const std::size_t tail = UnfinishedTail(text);
    unfinished = text.substr(text.size() - tail);
    text.resize(text.size() - tail);
    if (text.empty()) return true;
    // The tool writes only UTF-8; anything else would show as U+FFFD.
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) return false;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return WriteConsole(handle, wide);
}

bool ReadAll(std::string& bytes, std::string& problem) {
    const HANDLE input = HandleOf(stdin);
    if (!IsConsole(input)) return ReadStream(stdin, bytes, problem);
    // Typed text ends at Ctrl+Z, as it does for the console's own programs.
    std::u16string text;
    wchar_t buffer[4096];
    for (;;) {
        DWORD count = 0;
        if (!ReadConsoleW(input, buffer, static_cast<DWORD>(std::size(buffer)), &count, nullptr)) {
            problem = LastProblem();
            return false;
        }
        const std::u16string_view piece(reinterpret_cast<const char16_t*>(buffer), count);
        const std::size_t end = piece.find(u'\x1A');
        text += piece.substr(0, end);
        if (count == 0 || end != std::u16string_view::npos) break;
    }
    bytes += ToGeneralizedUtf8(text);
    return true;
}

bool IsTerminal(std::FILE* stream) noexcept { return IsConsole(HandleOf(stream)); }

std::string_view OutputName() noexcept { return {}; }

} // namespace jotwick::tool::console
