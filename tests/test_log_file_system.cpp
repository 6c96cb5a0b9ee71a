// The file-system layer: ordinary files, whole-file reads, streaming and replacement.
#include "base/file_system.h"
#include "log_fixture.h"
#include "support/utilities.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#ifdef _WIN32
#include <process.h>
#else // symbolic links, permission bits and devices: POSIX only
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace jotwick {
namespace {

using testing::ReadBytes;
using testing::ScratchDirectory;
using testing::U8;
using testing::WriteBytes;
using Names = std::vector<std::string>;

#ifndef _WIN32
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

TEST(FileSystem, OnlyRegularFilesAreOrdinary) {
    ScratchDirectory scratch;
    WriteBytes(scratch.File("file"), "x");
    ASSERT_EQ(::symlink(scratch.File("file").c_str(), scratch.File("link").c_str()), 0);
    ASSERT_EQ(::symlink(scratch.File("gone").c_str(), scratch.File("dangling").c_str()), 0);
    const struct {
        std::u16string path;
        bool ordinary;
    } cases[] = {
        {scratch.File16("file"), true},
        {scratch.File16("link"), true},
        {scratch.File16("dangling"), false},
        {scratch.File16("missing"), false},
        {scratch.Path().u16string(), false},
        {u"/dev/null", false},
        {u"", false},
        {scratch.File16("file") + u'\0' + u"tail", false},
        {scratch.File16("file") + u"\xD800", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fs::IsOrdinaryFile(c.path), c.ordinary) << U8(c.path);
}

#endif

TEST(FileSystem, ReadWholeFileReadsEverythingAndRefusesWhatIsNotAFile) {
    ScratchDirectory scratch;
    std::string bytes(3'000'000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 % 251);
    WriteBytes(scratch.File("big"), bytes);
    const fs::FileBytes read = fs::ReadWholeFile(scratch.File16("big"));
    EXPECT_EQ(std::string(read.begin(), read.end()), bytes);

    const Error missing = testing::CaughtError([&] { fs::ReadWholeFile(scratch.File16("no")); });
    EXPECT_EQ(missing.Number(), errors::kFileNotFound);
    EXPECT_EQ(U8(missing.Description()), "No such file or directory: " + scratch.File("no"));
    const Error directory =
        testing::CaughtError([&] { fs::ReadWholeFile(scratch.Path().u16string()); });
    EXPECT_EQ(U8(directory.Description()), "Is a directory: " + scratch.Path().string());
    EXPECT_EQ(testing::CaughtError([&] { fs::ReadWholeFile(u"/dev/zero"); }).Number(),
              errors::kPathFileAccess);
}

TEST(FileSystem, InputFileStreamsTheFileInPieces) {
    ScratchDirectory scratch;
    WriteBytes(scratch.File("f"), "0123456789");
    fs::InputFile file(scratch.File16("f"));
    EXPECT_EQ(file.Size(), 10u);
    std::string got;
    char buffer[4];
    for (std::size_t n; (n = file.Read(buffer)) > 0;)
        got.append(buffer, n);
    EXPECT_EQ(got, "0123456789");
    EXPECT_EQ(testing::CaughtError([&] { fs::InputFile(scratch.Path().u16string()); }).Number(),
              errors::kPathFileAccess);
}

TEST(FileSystem, ReplacementKeepsTheTargetUntilCommitAndLeavesNoTemporaryFile) {
    ScratchDirectory scratch;
    const std::string target = scratch.File("target");
    WriteBytes(target, "old");
    {
        fs::ReplacementFile file(FromUtf8(target));
        file.Write("new content");
        EXPECT_EQ(ReadBytes(target), "old");
#ifdef __linux__
        EXPECT_EQ(scratch.Entries(), (Names{"target"})); // the temporary file has no name yet
#else
        EXPECT_EQ(scratch.Entries().size(), 2u); // the target and the temporary file
#endif
    } // abandoned
    EXPECT_EQ(ReadBytes(target), "old");
    EXPECT_EQ(scratch.Entries(), (Names{"target"}));

    fs::ReplacementFile file(FromUtf8(target));
    file.Write("new ");
    file.Write(std::string(1 << 20, 'c')); // larger than the buffer
    file.Write(" end");
    file.Commit();
    EXPECT_EQ(ReadBytes(target), "new " + std::string(1 << 20, 'c') + " end");
    EXPECT_EQ(scratch.Entries(), (Names{"target"}));
}

#ifndef _WIN32
TEST(FileSystem, ReplacementKeepsPermissionsAndFollowsLinks) {
    ScratchDirectory scratch;
    const std::string target = scratch.File("target");
    WriteBytes(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
    ASSERT_EQ(::symlink(target.c_str(), scratch.File("link").c_str()), 0);
    const std::uint8_t bytes[] = {'n', 'e', 'w'};
    fs::ReplaceFileContents(scratch.File16("link"), bytes);
    EXPECT_EQ(ReadBytes(target), "new");
    EXPECT_EQ(ModeOf(target) & 07777, 0604u);
    struct stat link {};
    ASSERT_EQ(::lstat(scratch.File("link").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));

    // A new file gets the usual permissions of a created file.
    const mode_t mask = ::umask(022);
    fs::ReplaceFileContents(scratch.File16("fresh"), bytes);
    ::umask(mask);
    EXPECT_EQ(ModeOf(scratch.File("fresh")) & 07777, 0644u);
}

TEST(FileSystem, ADeviceIsWrittenInPlaceNotReplaced) {
    const std::uint8_t bytes[] = {'x'};
    fs::ReplaceFileContents(u"/dev/null", bytes);
    EXPECT_TRUE(S_ISCHR(ModeOf("/dev/null")));
}
#endif

#ifdef _WIN32
// A save removes the temporary files that writers which have ended left
// beside the file, and keeps those of writers that still run, this one's too.
TEST(FileSystem, ASaveRemovesOnlyTheTemporaryFilesOfEndedWriters) {
    ScratchDirectory scratch;
    const std::string running = ".log.xml." + std::to_string(_getpid()) + "-0123456789abcdef.tmp";
    const std::string ended = ".log.xml.4294967292-0123456789abcdef.tmp"; // no process has it
    const std::string other = ".other.xml.4294967292-0123456789abcdef.tmp";
    for (const std::string& name : {running, ended, other})
        WriteBytes(scratch.File(name), "left");
    const std::uint8_t bytes[] = {'n', 'e', 'w'};
    fs::ReplaceFileContents(scratch.File16("log.xml"), bytes);
    EXPECT_EQ(scratch.Entries(), (Names{running, other, "log.xml"}));
}
#endif

// The cleanup finds what a writer of a file with a long name left: the name is
// cut where the writer cuts it, at 200 of the system's units (bytes here,
// UTF-16 units on Windows) and never inside a character.
TEST(FileSystem, TheCleanupFindsTheTemporaryFilesOfALongName) {
    ScratchDirectory scratch;
    std::u8string accents;
    for (int i = 0; i < 10; ++i)
        accents += u8"\u00e9";
    const std::u8string name = accents + std::u8string(196, u8'a') + u8".xml";
#ifdef _WIN32
    const std::u8string cut = accents + std::u8string(190, u8'a');
    const std::u8string ended = u8"4294967292"; // no process has it
    // The names are longer than MAX_PATH allows without the long-path prefix.
    const std::filesystem::path directory = L"\\\\?\\" + scratch.Path().wstring();
#else
    const std::u8string cut = accents + std::u8string(180, u8'a');
    const std::u8string ended = u8"2147483646";
    const std::filesystem::path directory = scratch.Path();
#endif
    const std::filesystem::path target = directory / name;
    const std::filesystem::path stale =
        directory / (u8"." + cut + u8"." + ended + u8"-0123456789abcdef.tmp");
    const std::filesystem::path longer =
        directory / (u8"." + cut + u8"a." + ended + u8"-0123456789abcdef.tmp");
    for (const auto& file : {target, stale, longer})
        std::ofstream(file) << "left";
    ASSERT_TRUE(std::filesystem::exists(stale));
    EXPECT_EQ(fs::RemoveStaleTemporaryFiles(target.u16string()), 1u);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(longer));
    EXPECT_TRUE(std::filesystem::exists(target));
}

// A waiting writer gets the lock as soon as its holder lets go; one that gave
// up waiting does not keep it from the writers after it.
TEST(FileSystem, ALockComesWhenItsHolderLetsGo) {
    ScratchDirectory scratch;
    const std::u16string lockName = fs::LockFileNameFor(scratch.File16("log.xml"));
    fs::FileLock holder, gaveUp, next;
    ASSERT_TRUE(holder.Acquire(lockName, std::chrono::milliseconds(0)));
    EXPECT_FALSE(gaveUp.Acquire(lockName, std::chrono::milliseconds(0)));
    EXPECT_FALSE(gaveUp.Acquire(lockName, std::chrono::milliseconds(50)));
    EXPECT_FALSE(gaveUp.Held());
    std::thread letGo([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        holder.Release();
    });
    EXPECT_TRUE(next.Acquire(lockName, std::chrono::hours(1)));
    letGo.join();
    EXPECT_TRUE(next.Held());
    next.Release();
    EXPECT_TRUE(gaveUp.Acquire(lockName, std::chrono::hours(1)));
}

} // namespace
} // namespace jotwick
