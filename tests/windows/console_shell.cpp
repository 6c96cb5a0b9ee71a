// A stand-in for a person's shell in a console window, for the tool's console tests.
//
//     console_shell SCREEN COMMAND LINE...
//
// Run inside a console (the tests give it a pseudo console). Starts the command line that follows
// SCREEN with the console as its standard input, output and error, as a shell does, waits for it,
// then writes what the console's screen shows to the file SCREEN: each row up to the cursor as
// UTF-8, trailing blanks dropped, one "\n" after each. Exits with the command's exit status, or
// 250 and up when it could not do its part.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr int kCannotOpenConsole = 250;
constexpr int kCannotStart = 251;
constexpr int kCannotReadScreen = 252;
constexpr int kCannotWriteScreen = 253;

// The command line after its first two arguments. Neither of those holds a quote (they are a
// program's and a file's path), so each ends at its closing quote or at the first blank.
std::wstring Tail(std::wstring_view line) {
    for (int skipped = 0; skipped < 2; ++skipped) {
        line.remove_prefix(std::min(line.find_first_not_of(L" \t"), line.size()));
        if (!line.empty() && line.front() == L'"') {
            line.remove_prefix(std::min(line.find(L'"', 1) + 1, line.size()));
        } else {
            line.remove_prefix(std::min(line.find_first_of(L" \t"), line.size()));
        }
    }
    line.remove_prefix(std::min(line.find_first_not_of(L" \t"), line.size()));
    return std::wstring(line);
}

std::string Utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

HANDLE OpenConsole(const wchar_t* name) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherited, OPEN_EXISTING, 0, nullptr);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return kCannotStart;
    const HANDLE input = OpenConsole(L"CONIN$");
    const HANDLE output = OpenConsole(L"CONOUT$");
    if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE) return kCannotOpenConsole;

    std::wstring command = Tail(GetCommandLineW());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};
    // Under Wine a start in a newly made prefix has been seen to fail once, and a
    // shell asked again starts the command: a few tries, and the last error in
    // SCREEN when none succeeds.
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0) Sleep(200);
        started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 nullptr, &startup, &process) != 0;
    }
    if (!started) {
        const std::string why = "console_shell: cannot start the command (error " +
                                std::to_string(GetLastError()) + ")\n";
        if (std::FILE* file = _wfopen(argv[1], L"wb")) {
            std::fwrite(why.data(), 1, why.size(), file);
            std::fclose(file);
        }
        return kCannotStart;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (!GetConsoleScreenBufferInfo(output, &screen)) return kCannotReadScreen;
    std::string shown;
    for (SHORT row = 0; row <= screen.dwCursorPosition.Y; ++row) {
        std::wstring cells(static_cast<std::size_t>(screen.dwSize.X), L' ');
        DWORD read = 0;
        if (!ReadConsoleOutputCharacterW(output, cells.data(), screen.dwSize.X, COORD{0, row},
                                         &read)) {
            return kCannotReadScreen;
        }
        cells.resize(read);
        cells.erase(cells.find_last_not_of(L' ') + 1);
        shown += Utf8(cells) + '\n';
    }
    std::FILE* file = _wfopen(argv[1], L"wb");
    if (file == nullptr) return kCannotWriteScreen;
    const bool written = std::fwrite(shown.data(), 1, shown.size(), file) == shown.size();
    if (std::fclose(file) != 0 || !written) return kCannotWriteScreen;
    return static_cast<int>(status);
}
