// Logs on different threads at once share nothing: each thread's log sees
// only its own entries and files.
#include "log_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace jotwick {
namespace {

using testing::ReadBytes;
using testing::RecordingLog;
using testing::ScratchDirectory;
using testing::WriteBytes;

TEST(LogThreads, ManyLogsWorkAtOnce) {
    ScratchDirectory scratch;
    constexpr int kThreads = 8;
    // One slot per thread, sized before any thread starts and never resized, so each thread can
    // write its own slot without a lock. The slots are checked on the main thread after the joins.
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it while threads run; scratch and failures can be
        // references because the threads are joined before they go away.
        threads.emplace_back([&scratch, &failures, t] {
            const std::string name = "t" + std::to_string(t);
            const std::u16string me = FromUtf8(name);
            WriteBytes(scratch.File(name + ".bin"), name + " bytes");
            RecordingLog r;
            // The 200 stores share one tag, so each thread builds its own chain of entry, entry.1,
            // entry.1.2 and so on; the third name is read back after the load.
            for (int i = 0; i < 200; ++i)
                r.log.SetTextData(me + u"/entry", me);
            r.log.SetBinaryData(u"file", scratch.File16(name + ".bin"));
            r.log.GetTextData(u"missing"); // one message box each
            r.log.Save(scratch.File16(name + ".xml"));

            RecordingLog loaded;
            loaded.log.Load(scratch.File16(name + ".xml"));
            loaded.log.GetBinaryData(u"file", scratch.File16(name + ".out"));
            std::string& failure = failures[static_cast<std::size_t>(t)];
            if (loaded.log.GetTextData(me + u"/entry.1.2") != me) failure += "text lost; ";
            // All 200 entries lie under one element, so a second top-level tag would have to come
            // from another log.
            if (loaded.log.GetFirstTextTag() != me || !loaded.log.GetNextTextTag().empty()) {
                failure += "foreign tags; ";
            }
            if (ReadBytes(scratch.File(name + ".out")) != name + " bytes")
                failure += "bytes lost; ";
            if (r.boxes !=
                    std::vector<std::u16string>{u"ERROR: GetTextDataEx: Unknown tag: missing"} ||
                !loaded.boxes.empty()) {
                failure += "foreign boxes; ";
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[static_cast<std::size_t>(t)], "") << t;
}

// Saves of one file from many logs on many threads at once: each save
// succeeds, and the file is always one of the saved logs, whole.
TEST(LogThreads, ManyLogsSaveOneFileAtOnce) {
    ScratchDirectory scratch;
    // A separate directory, so that the listing of scratch at the end shows only what the shared
    // saves left there.
    ScratchDirectory apart; // each log's content, saved alone
    const std::u16string path = scratch.File16("shared.xml");
    constexpr int kThreads = 8;
    constexpr int kSaves = 40;
    std::vector<std::string> contents(kThreads);
    std::vector<int> failed(kThreads, 0);
    std::vector<std::string> firstFailure(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        const std::u16string me = u"t" + FromUtf8(std::to_string(t));
        threads.emplace_back([&, t, me] {
            ILog log;
            log.SetTextData(u"writer", me);
            // The filler runs from 2,000 to 4,100 characters, so the logs differ in length as well
            // as in writer, and a file mixed from two saves would match none of them.
            log.SetTextData(u"filler", std::u16string(2000 + 300 * t, u'x'));
            const std::string own = apart.File("t" + std::to_string(t) + ".xml");
            log.Save(FromUtf8(own));
            contents[static_cast<std::size_t>(t)] = ReadBytes(own);
            for (int i = 0; i < kSaves; ++i) {
                // An exception that left the thread function would end the whole process, so
                // failures are counted here and checked after the joins.
                try {
                    log.Save(path);
                } catch (const Error& error) {
                    // The count before the increment is compared, so only the first failure's text
                    // is kept.
                    if (failed[static_cast<std::size_t>(t)]++ == 0)
                        firstFailure[static_cast<std::size_t>(t)] =
                            testing::U8(error.Description());
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failed[static_cast<std::size_t>(t)], 0)
            << "thread " << t << ": " << firstFailure[static_cast<std::size_t>(t)];
    }
    const std::string saved = ReadBytes(scratch.File("shared.xml"));
    EXPECT_NE(std::find(contents.begin(), contents.end(), saved), contents.end())
        << "a file of " << saved.size() << " bytes";
    // An extra file left behind by any of the 320 saves would show up here.
    EXPECT_EQ(scratch.Entries(), std::vector<std::string>{"shared.xml"});
}

} // namespace
} // namespace jotwick
