// Saving replaces the log file whole or not at all: a full disk and a killed
// process leave the earlier file intact.
// Needs tmpfs, fork and signals: POSIX only.
#ifndef _WIN32
#include "log_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace jotwick {
namespace {

using testing::ReadBytes;
using testing::RecordingLog;
using testing::ScratchDirectory;
using testing::WriteBytes;
using Boxes = std::vector<std::string>;
using Names = std::vector<std::string>;

// A log with `count` texts of `size` characters each, all made of `fill`.
void Fill(ILog& log, int count, std::size_t size, char16_t fill) {
    for (int i = 0; i < count; ++i)
        log.SetTextData(u"entry", std::u16string(size, fill));
}

// A 64 KiB tmpfs mounted on a scratch directory for the test's lifetime.
class TinyDisk : public ::testing::Test {
protected:
    void SetUp() override {
        if (::mount("tmpfs", scratch.Path().c_str(), "tmpfs", 0, "size=64k") != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        }
        mounted = true;
    }
    void TearDown() override {
        if (mounted) ::umount(scratch.Path().c_str());
    }

    ScratchDirectory scratch;
    bool mounted = false;
};

TEST_F(TinyDisk, SaveOnAFullDiskKeepsTheEarlierFile) {
    RecordingLog r;
    Fill(r.log, 4, 1000, u's');
    const std::u16string path = scratch.File16("log.xml");
    r.log.Save(path);
    const std::string before = ReadBytes(scratch.File("log.xml"));

    Fill(r.log, 100, 1000, u'b'); // about 100 KB: more than the disk holds
    const Error full = testing::CaughtError([&] { r.log.Save(path); });
    EXPECT_EQ(full.Number(), errors::kDiskFull);
    EXPECT_EQ(testing::U8(full.Description()),
              "No space left on device: " + scratch.File("log.xml"));
    EXPECT_EQ(ReadBytes(scratch.File("log.xml")), before);
    EXPECT_EQ(scratch.Entries(), (Names{"log.xml"}));

    // GetBinaryData writes its file the same way.
    WriteBytes(scratch.File("small"), "tiny");
    r.log.SetBinaryData(u"bin", scratch.File16("small"));
    const std::string big = "/proc/self/exe"; // a file far larger than the disk
    r.log.SetBinaryData(u"big", FromUtf8(big));
    r.log.GetBinaryData(u"big", scratch.File16("small"));
    EXPECT_EQ(r.TakeBoxes(),
              (Boxes{"ERROR: GetBinaryData: No space left on device: " + scratch.File("small")}));
    EXPECT_EQ(ReadBytes(scratch.File("small")), "tiny");
    EXPECT_EQ(scratch.Entries(), (Names{"log.xml", "small"}));
}

// A file of the tiny disk mounted over a file elsewhere, as a single file is
// mounted into a container: it cannot be renamed over, so it is rewritten in
// place. A save that does not fit, and one to a file mounted read-only, fail
// with the system's reason, keep the file and leave nothing anywhere.
TEST_F(TinyDisk, ASingleFileMountThatCannotTakeTheSaveKeepsTheFile) {
    RecordingLog r;
    Fill(r.log, 4, 1000, u's');
    r.log.Save(scratch.File16("log.xml"));
    const std::string before = ReadBytes(scratch.File("log.xml"));
    ScratchDirectory container;
    const std::string inside = container.File("log.xml");
    WriteBytes(inside, "");
    if (::mount(scratch.File("log.xml").c_str(), inside.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount a file here: " << std::strerror(errno);
    struct Unmount {
        std::string where;
        ~Unmount() { ::umount2(where.c_str(), MNT_DETACH); }
    } unmount{inside};

    Fill(r.log, 1, 2000, u'g'); // a little larger: fits
    r.log.Save(FromUtf8(inside));
    const std::string grown = ReadBytes(scratch.File("log.xml"));
    EXPECT_GT(grown.size(), before.size());
    RecordingLog loaded;
    loaded.log.Load(FromUtf8(inside));
    EXPECT_EQ(testing::SavedText(loaded.log, container), grown);
    ASSERT_EQ(::unlink(container.File("saved-for-inspection.xml").c_str()), 0);

    Fill(r.log, 100, 1000, u'b'); // about 100 KB: more than the disk holds
    const Error full = testing::CaughtError([&] { r.log.Save(FromUtf8(inside)); });
    EXPECT_EQ(full.Number(), errors::kDiskFull);
    EXPECT_EQ(testing::U8(full.Description()), "No space left on device: " + inside);
    EXPECT_EQ(ReadBytes(scratch.File("log.xml")), grown);

    ASSERT_EQ(::mount(nullptr, inside.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
              0);
    ILog small;
    const Error readOnly = testing::CaughtError([&] { small.Save(FromUtf8(inside)); });
    EXPECT_EQ(readOnly.Number(), errors::kPermissionDenied);
    EXPECT_EQ(testing::U8(readOnly.Description()), "Read-only file system: " + inside);
    EXPECT_EQ(ReadBytes(scratch.File("log.xml")), grown);
    EXPECT_EQ(scratch.Entries(), (Names{"log.xml"}));
    EXPECT_EQ(container.Entries(), (Names{"log.xml"}));
}

TEST(AtomicSave, AProcessKilledWhileSavingLeavesAWholeFile) {
    ScratchDirectory scratch;
    const std::string path = scratch.File("log.xml");
    // Two versions of a log of a few megabytes; each save writes one of them.
    ILog versions[2];
    Fill(versions[0], 200, 10000, u'a');
    Fill(versions[1], 300, 10000, u'b');
    versions[0].Save(FromUtf8(scratch.File("a.xml")));
    versions[1].Save(FromUtf8(scratch.File("b.xml")));
    const std::string contents[2] = {ReadBytes(scratch.File("a.xml")),
                                     ReadBytes(scratch.File("b.xml"))};
    versions[0].Save(FromUtf8(path));

    for (int round = 0; round < 8; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i)
                versions[i % 2].Save(FromUtf8(path));
        }
        // Let it get into the middle of some save; the moment varies by round.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 7 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        const std::string now = ReadBytes(path);
        EXPECT_TRUE(now == contents[0] || now == contents[1])
            << "round " << round << ": a file of " << now.size() << " bytes";
    }
}

} // namespace
} // namespace jotwick
#endif
