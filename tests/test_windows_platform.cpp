// The Windows platform layer: which files count as existing and how files are replaced.
#ifdef _WIN32
#include "log_fixture.h"
#include "support/file_system.h"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

namespace jotwick {
namespace {

using testing::ReadBytes;
using testing::ScratchDirectory;
using testing::U8;
using testing::WriteBytes;
using Names = std::vector<std::string>;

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
    SetAttributes(scratch.File16("readonly"), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsFiles, ReplacementKeepsAttributesAndLeavesNoTemporaryFile) {
    ScratchDirectory scratch;
    WriteBytes(scratch.File("target"), "old content");
    SetAttributes(scratch.File16("target"), FILE_ATTRIBUTE_HIDDEN);
    const std::uint8_t bytes[] = {'n', 'e', 'w'};
    fs::ReplaceFileContents(scratch.File16("target"), bytes);
    EXPECT_EQ(ReadBytes(scratch.File("target")), "new");
    const DWORD attributes =
        GetFileAttributesW(reinterpret_cast<const wchar_t*>(scratch.File16("target").c_str()));
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(scratch.Entries(), (Names{"target"}));
}

TEST(WindowsFiles, RefusedReplacementsChangeNothing) {
    ScratchDirectory scratch;
    WriteBytes(scratch.File("readonly"), "kept");
    SetAttributes(scratch.File16("readonly"), FILE_ATTRIBUTE_READONLY);
    std::filesystem::create_directory(scratch.Path() / "folder");
    const std::uint8_t bytes[] = {'x'};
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
    EXPECT_EQ(scratch.Entries(), (Names{"folder", "readonly"}));
    SetAttributes(scratch.File16("readonly"), FILE_ATTRIBUTE_NORMAL);
}

} // namespace
} // namespace jotwick
#endif
