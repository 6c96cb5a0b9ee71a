// The Windows platform layer: which files count as existing and how files are replaced.
#ifdef _WIN32
#include "base/file_system.h"
#include "log_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <windows.h>

namespace jotwick {
namespace {

using testing::ReadBytes;
using testing::ScratchDirectory;
using testing::U8;
using testing::WriteBytes;
using Names = std::vector<std::string>;

// Checks which paths count as ordinary files, and what replacing a file leaves behind when it
// succeeds, is refused or is cut off by a kill. Each test works on real files in its own scratch
// directory, and this helper sets their attributes and clears read-only again at the end. The last
// two tests form a pair: the parent starts this same executable to run the disabled test, passes
// the log's path through an environment variable, kills the child mid-work and compares the file
// with two reference saves.
void SetAttributes(const std::u16string& path, DWORD attributes) {
    ASSERT_TRUE(SetFileAttributesW(reinterpret_cast<const wchar_t*>(path.c_str()), attributes))
        << U8(path);
}

TEST(WindowsFiles, OnlyVisibleOrdinaryFilesExist) {
    ScratchDirectory scratch;
    for (const char* name : {"plain", "hidden", "system", "readonly"})
        WriteBytes(scratch.File(name), "x");
    SetAttributes(scratch.File16("hidden"), FILE_ATTRIBUTE_HIDDEN);
    SetAttributes(scratch.File16("system"), FILE_ATTRIBUTE_SYSTEM);
    SetAttributes(scratch.File16("readonly"), FILE_ATTRIBUTE_READONLY);
    std::filesystem::create_directory(scratch.Path() / "folder");
    const struct {
        std::u16string path;
        bool exists;
    } cases[] = {
        {scratch.File16("plain"), true},
        {scratch.File16("readonly"), true},
        {scratch.File16("hidden"), false},
        {scratch.File16("system"), false},
        {scratch.File16("folder"), false},
        {scratch.File16("missing"), false},
        // Wildcards would match "plain", but name no file.
        {scratch.File16("pla*"), false},
        {scratch.File16("pl?in"), false},
        {scratch.File16("*"), false},
        {u"\\\\?\\" + scratch.File16("plain"), true},
        {u"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fs::IsOrdinaryFile(c.path), c.exists) << U8(c.path);
    // Windows does not delete a file while it is read-only, so the attribute is cleared before the
    // scratch directory goes out of scope.
    SetAttributes(scratch.File16("readonly"), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsFiles, ReplacementKeepsAttributesAndLeavesNoTemporaryFile) {
    ScratchDirectory scratch;
    WriteBytes(scratch.File("target"), "old content");
    SetAttributes(scratch.File16("target"), FILE_ATTRIBUTE_HIDDEN);
    const std::uint8_t bytes[] = {'n', 'e', 'w'};
    // The new content is shorter than the old, 3 bytes against 11, so a tail left from the old
    // file would show in the comparison.
    fs::ReplaceFileContents(scratch.File16("target"), bytes);
    EXPECT_EQ(ReadBytes(scratch.File("target")), "new");
    const DWORD attributes =
        GetFileAttributesW(reinterpret_cast<const wchar_t*>(scratch.File16("target").c_str()));
    // Only the hidden bit is tested, because the file system may set others, such as the archive
    // bit.
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(scratch.Entries(), (Names{"target"}));
}

TEST(WindowsFiles, RefusedReplacementsChangeNothing) {
    ScratchDirectory scratch;
    WriteBytes(scratch.File("readonly"), "kept");
    SetAttributes(scratch.File16("readonly"), FILE_ATTRIBUTE_READONLY);
    std::filesystem::create_directory(scratch.Path() / "folder");
    const std::uint8_t bytes[] = {'x'};
    // Each refusal has its own error number: read-only is a denied permission, a directory is a
    // path access error and a missing parent folder is a file not found.
    const Error readOnly =
        testing::CaughtError([&] { fs::ReplaceFileContents(scratch.File16("readonly"), bytes); });
    EXPECT_EQ(readOnly.Number(), errors::kPermissionDenied);
    EXPECT_EQ(U8(readOnly.Description()), "Permission denied: " + scratch.File("readonly"));
    const Error folder =
        testing::CaughtError([&] { fs::ReplaceFileContents(scratch.File16("folder"), bytes); });
    EXPECT_EQ(folder.Number(), errors::kPathFileAccess);
    EXPECT_EQ(U8(folder.Description()), "Is a directory: " + scratch.File("folder"));
    const Error missing = testing::CaughtError(
        [&] { fs::ReplaceFileContents(scratch.File16("no-such-folder\\file"), bytes); });
    EXPECT_EQ(missing.Number(), errors::kFileNotFound);
    EXPECT_EQ(ReadBytes(scratch.File("readonly")), "kept");
    // The listing also proves that no temporary file stayed behind and that the missing folder was
    // not created.
    EXPECT_EQ(scratch.Entries(), (Names{"folder", "readonly"}));
    SetAttributes(scratch.File16("readonly"), FILE_ATTRIBUTE_NORMAL);
}

// A log of `count` texts of 10,000 characters made of `fill`.
void Fill(ILog& log, int count, char16_t fill) {
    for (int i = 0; i < count; ++i)
        log.SetTextData(u"entry", std::u16string(10000, fill));
}

// Run as a child process by the test below (the environment names the log):
// saves two versions of a log in turn until it is killed.
TEST(WindowsFiles, DISABLED_SaveUntilKilled) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"JOTWICK_SAVE_UNTIL_KILLED", path, MAX_PATH);
    // The call returns 0 when the variable is not set and the needed size when the buffer is too
    // small; otherwise it returns the length without the terminator, which the next line uses.
    if (length == 0 || length >= MAX_PATH) GTEST_SKIP() << "run by the test that kills it";
    const std::u16string target(reinterpret_cast<const char16_t*>(path), length);
    ILog versions[2];
    // These two logs must be filled exactly as in the parent test, which compares the child's file
    // byte for byte with its own saves.
    Fill(versions[0], 200, u'a');
    Fill(versions[1], 300, u'b');
    for (int i = 0;; ++i)
        versions[i % 2].Save(target);
}

// A process killed at any moment of a save leaves the old or the new file,
// and the next save removes the temporary file that the kill left.
TEST(WindowsFiles, AProcessKilledWhileSavingLeavesAWholeFile) {
    ScratchDirectory scratch;
    ILog versions[2];
    // The versions differ in letter and in size, 2 million characters against 3 million, so a
    // mixed or cut file equals neither.
    Fill(versions[0], 200, u'a');
    Fill(versions[1], 300, u'b');
    versions[0].Save(scratch.File16("a.xml"));
    versions[1].Save(scratch.File16("b.xml"));
    const std::string contents[2] = {ReadBytes(scratch.File("a.xml")),
                                     ReadBytes(scratch.File("b.xml"))};
    const std::u16string log = scratch.File16("log.xml");
    // The log must exist before the first round; a kill before the child's first save finished
    // would otherwise leave no file to compare.
    versions[0].Save(log);
    // CreateProcessW gets a null environment below, so the child inherits this variable.
    ASSERT_TRUE(SetEnvironmentVariableW(L"JOTWICK_SAVE_UNTIL_KILLED",
                                        reinterpret_cast<const wchar_t*>(log.c_str())));
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    // The quotes keep a path with blanks in one argument. The string must stay writable, because
    // CreateProcessW may modify the command line it is given.
    std::wstring command = std::wstring(L"\"") + self +
                           L"\" --gtest_also_run_disabled_tests "
                           L"--gtest_filter=WindowsFiles.DISABLED_SaveUntilKilled";
    int leftBehind = 0;
    // The waits grow from 300 ms in round 0 to 633 ms in round 9, so the kills fall at different
    // points of a save.
    for (int round = 0; round < 10; ++round) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        // Without a console: a child given a console of its own has, under Wine, a console
        // host that can outlive the kill.
        ASSERT_TRUE(CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                                   nullptr, nullptr, &startup, &child));
        // Let it get into the middle of some save; the moment varies by round.
        Sleep(static_cast<DWORD>(300 + 37 * round));
        TerminateProcess(child.hProcess, 9);
        // TerminateProcess only starts the termination; waiting makes sure the child has ended
        // before the file is read and the next round begins.
        WaitForSingleObject(child.hProcess, INFINITE);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
        const std::string now = ReadBytes(scratch.File("log.xml"));
        EXPECT_TRUE(now == contents[0] || now == contents[1])
            << "round " << round << ": a file of " << now.size() << " bytes";
        // Three entries are expected: a.xml, b.xml and log.xml. A fourth is a temporary file,
        // which is counted and not treated as a failure, since a kill may or may not leave one.
        leftBehind += scratch.Entries().size() > 3 ? 1 : 0;
    }
    // A null value removes the variable, so the disabled test skips itself again if it runs later
    // in this process.
    SetEnvironmentVariableW(L"JOTWICK_SAVE_UNTIL_KILLED", nullptr);
    std::printf("of 10 kills, %d left a temporary file until the next save\n", leftBehind);
    // This save runs to its end, so both the content and the directory must now be clean of
    // whatever the last kill left.
    versions[1].Save(log);
    EXPECT_EQ(ReadBytes(scratch.File("log.xml")), contents[1]);
    EXPECT_EQ(scratch.Entries(), (Names{"a.xml", "b.xml", "log.xml"}));
}

} // namespace
} // namespace jotwick
#endif
