// The jotwick tool at a Windows console, as a person sees it: the tool runs from a stand-in
// shell in a pseudo console, and the test reads back what the console's screen shows.
#include <gtest/gtest.h>

#if defined(_WIN32) && defined(JOTWICK_TOOL) && defined(JOTWICK_CONSOLE_SHELL)

#include "tool_runner.h"

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using jotwick::testing::BesideTestProgram;
using jotwick::testing::CommandLine;
using jotwick::testing::ReadFile;

// What a run at the console left: the exit status and the screen's rows, "\n" after each.
struct Screen {
    int status = -1;
    std::string rows;
};

class ConsoleTest : public jotwick::testing::ToolRunner {
protected:
    // Runs `jotwick arguments...` at a console of 160 columns; `typed` is what a person types.
    Screen AtConsole(const std::vector<std::string>& arguments, const std::string& typed = "") {
        Screen screen;
        HANDLE keys = nullptr, keysRead = nullptr, shown = nullptr, shownWrite = nullptr;
        if (!CreatePipe(&keysRead, &keys, nullptr, 0) ||
            !CreatePipe(&shown, &shownWrite, nullptr, 0)) {
            ADD_FAILURE() << "cannot make pipes (error " << GetLastError() << ")";
            return screen;
        }
        HPCON console = nullptr;
        const HRESULT made = CreatePseudoConsole(COORD{160, 50}, keysRead, shownWrite, 0, &console);
        CloseHandle(keysRead);
        CloseHandle(shownWrite);
        // The console's own output (terminal sequences) must be drained, or it stops.
        std::thread drain([shown] {
            char buffer[4096];
            DWORD count = 0;
            while (::ReadFile(shown, buffer, sizeof buffer, &count, nullptr) && count > 0) {
            }
        });
        if (FAILED(made)) {
            ADD_FAILURE() << "cannot make a pseudo console (" << std::hex << made << ")";
        } else {
            screen = RunShell(console, arguments, keys, typed);
            ClosePseudoConsole(console);
        }
        CloseHandle(keys);
        drain.join();
        CloseHandle(shown);
        return screen;
    }

private:
    Screen RunShell(HPCON console, const std::vector<std::string>& arguments, HANDLE keys,
                    const std::string& typed) {
        Screen screen;
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        std::vector<char> storage(size);
        auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
        if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
            !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, console,
                                       sizeof console, nullptr, nullptr)) {
            ADD_FAILURE() << "cannot attach the pseudo console (error " << GetLastError() << ")";
            return screen;
        }
        const fs::path rows = m_dir / ".screen";
        std::wstring line = CommandLine(BesideTestProgram(JOTWICK_CONSOLE_SHELL), {});
        line += L' ';
        line += CommandLine(rows, {});
        line += L' ';
        line += CommandLine(jotwick::testing::ToolPath(), arguments);
        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof startup;
        startup.lpAttributeList = attributes;
        // No standard handles of this process: the shell finds the console's own.
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        PROCESS_INFORMATION process{};
        const bool started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                                            EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                            &startup.StartupInfo, &process) != 0;
        DeleteProcThreadAttributeList(attributes);
        if (!started) {
            ADD_FAILURE() << "cannot start the shell (error " << GetLastError() << ")";
            return screen;
        }
        DWORD written = 0;
        if (!typed.empty() &&
            !::WriteFile(keys, typed.data(), static_cast<DWORD>(typed.size()), &written, nullptr)) {
            ADD_FAILURE() << "cannot type (error " << GetLastError() << ")";
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD status = 0;
        GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        screen.status = static_cast<int>(status);
        screen.rows = ReadFile(rows);
        return screen;
    }
};

const std::string kTag = "caf\xC3\xA9/stra\xC3\x9F"
                         "e";                                               // café/straße
const std::string kValue = "Gr\xC3\xBC\xC3\x9F Gott \xE2\x9C\x93 \xCE\xA9"; // Grüß Gott ✓ Ω

// Tags and texts beyond ASCII arrive from the command line as typed and show on the
// screen as themselves, from standard output and from standard error alike.
TEST_F(ConsoleTest, NonAsciiArgumentsAndOutputShowAsThemselves) {
    const std::string log = Path("Notizbuch-\xC3\xA9.xml");
    const Screen set = AtConsole({"set", log, kTag, kValue});
    EXPECT_EQ(set.status, 0) << set.rows;
    EXPECT_EQ(set.rows, "\n");

    const Screen got = AtConsole({"get", log, kTag});
    EXPECT_EQ(got.status, 0) << got.rows;
    EXPECT_EQ(got.rows, kValue + "\n");

    const Screen shown = AtConsole({"show", log});
    EXPECT_EQ(shown.status, 0) << shown.rows;
    EXPECT_EQ(shown.rows, "TEXT_SECTION\n"
                          "  caf\xC3\xA9\n"
                          "    stra\xC3\x9F"
                          "e: \"" +
                              kValue + "\"\n\n");

    const Screen missing = AtConsole({"get", log, "nichts/\xC3\xA4"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.rows, "ERROR: GetTextDataEx: Unknown tag: nichts/\xC3\xA4\n\n");

    // A pipe still gets the UTF-8 bytes.
    EXPECT_EQ(Ok({"get", log, kTag}), kValue);
}

// What would reorder the screen or drive the console reaches it escaped: the text shows in
// the order it was stored.
TEST_F(ConsoleTest, ShowEscapesWhatWouldReorderTheScreen) {
    const std::string log = Path("log.xml");
    Ok({"set", log, "name",
        "invoice\xE2\x80\xAEtxt.exe \xC2\x9B"
        "2J \xE2\x81\xA7x"});
    const Screen shown = AtConsole({"show", log});
    EXPECT_EQ(shown.status, 0) << shown.rows;
    EXPECT_EQ(shown.rows, "TEXT_SECTION\n"
                          "  name: \"invoice\\u202etxt.exe \\u009b2J \\u2067x\"\n\n");
}

// Text typed at the console ends at Ctrl+Z and is stored as typed, with the console's line
// breaks (CR LF).
TEST_F(ConsoleTest, TypedTextIsStoredAsTyped) {
    const std::string log = Path("log.xml");
    const Screen typed = AtConsole({"set", log, kTag, "-"}, kValue + "\r" + kValue + "\x1A\r");
    EXPECT_EQ(typed.status, 0) << typed.rows;
    EXPECT_EQ(typed.rows, kValue + "\n" + kValue + "^Z\n\n"); // the console echoes the keys
    EXPECT_EQ(Ok({"get", log, kTag}), kValue + "\r\n" + kValue);
}

} // namespace

#endif
