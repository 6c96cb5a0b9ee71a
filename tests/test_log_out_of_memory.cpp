// The data methods when memory runs out: each allocation of a call fails in turn. The
// method shows its message and then raises error 7 (Out of memory): a host is never told
// that a call succeeded when it did not. Every other error keeps to message and success.
#include "failing_allocation.h"
#include "log/log.h"
#include "log_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace jotwick {
namespace {

using testing::FailingAllocation;
using testing::ReadBytes;
using testing::RecordingLog;
using testing::ScratchDirectory;
using testing::U8;
using testing::WriteBytes;
using Boxes = std::vector<std::string>;

constexpr std::uint8_t kStoredBytes[] = {'a', 'b', 'c'};

// A log with a text, a nested text and a binary entry, and the files the calls read and write.
struct Filled {
    std::u16string input;
    std::u16string output;
    RecordingLog r;

    explicit Filled(const ScratchDirectory& scratch)
        : input(scratch.File16("in.bin")), output(scratch.File16("out.bin")) {
        std::filesystem::remove(scratch.File("out.bin"));
        r.log.SetTextData(u"kept", u"old");
        r.log.SetTextData(u"place", u"before");
        r.log.SetTextData(u"a/b", u"deep");
        r.log.SetBinaryBytes(u"img", kStoredBytes, true);
        EXPECT_TRUE(r.boxes.empty());
    }
    // The entries that were there before the call, as they were (the one replaced in place
    // is the old or the new one).
    void ExpectEarlierEntriesWhole(const std::string& where) {
        EXPECT_EQ(U8(r.log.GetTextData(u"kept")), "old") << where;
        const std::string place = U8(r.log.GetTextData(u"place"));
        EXPECT_TRUE(place == "before" || place == "after") << where << ": " << place;
        EXPECT_EQ(U8(r.log.GetTextData(u"a/b")), "deep") << where;
        const std::vector<std::uint8_t> bytes = r.log.GetBinaryBytes(u"img");
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abc") << where;
        EXPECT_EQ(r.TakeBoxes(), Boxes{}) << where;
    }
};

struct DataCall {
    const char* name;
    // The prefix of the method's own message.
    const char* prefix;
    std::function<std::u16string(Filled&)> call;
    // What the call answers when no allocation fails, and the messages it shows then.
    std::u16string answer = {};
    Boxes boxes = {};
    // Whether the call's work is done, where work that tidies up after it may run out of
    // memory without failing the call (leftover temporary files, which a later save removes).
    std::function<bool(Filled&)> done = nullptr;
};

std::u16string None() { return {}; }

const std::vector<DataCall>& DataCalls() {
    static const std::vector<DataCall> calls{
        {"SetTextDataEx, unique", "ERROR: SetTextDataEx: ",
         [](Filled& f) { return f.r.log.SetTextDataEx(u"new/entry", u"value", true), None(); }},
        {"SetTextDataEx, in place", "ERROR: SetTextDataEx: ",
         [](Filled& f) { return f.r.log.SetTextDataEx(u"place", u"after", false), None(); }},
        {"SetTextData of an invalid name",
         "ERROR: SetTextDataEx: ",
         [](Filled& f) { return f.r.log.SetTextData(u"a b", u"value"), None(); },
         u"",
         {"ERROR: SetTextDataEx: *"}},
        {"GetTextDataEx", "ERROR: GetTextDataEx: ",
         [](Filled& f) { return f.r.log.GetTextDataEx(u"a/b", true); }, u"deep"},
        {"GetTextData of an unknown tag",
         "ERROR: GetTextDataEx: ",
         [](Filled& f) { return f.r.log.GetTextData(u"no/such"); },
         u"",
         {"ERROR: GetTextDataEx: Unknown tag: no/such"}},
        {"GetFirstTextTag", "ERROR: ", [](Filled& f) { return f.r.log.GetFirstTextTag(); },
         u"kept"},
        {"GetNextTextTag", "ERROR: ", [](Filled& f) { return f.r.log.GetNextTextTag(); }, u"kept"},
        {"SetBinaryDataEx", "ERROR: SetBinaryDataEx: ",
         [](Filled& f) { return f.r.log.SetBinaryDataEx(u"files/raw", f.input, true), None(); }},
        {"GetBinaryData",
         "ERROR: GetBinaryData: ",
         [](Filled& f) { return f.r.log.GetBinaryData(u"img", f.output), None(); },
         u"",
         {},
         [](Filled& f) { return ReadBytes(U8(f.output)) == "abc"; }},
        {"GetFirstBinaryTag", "ERROR: ", [](Filled& f) { return f.r.log.GetFirstBinaryTag(); },
         u"img"},
        {"GetNextBinaryTag", "ERROR: ", [](Filled& f) { return f.r.log.GetNextBinaryTag(); },
         u"img"},
        {"SetBinaryBytes", "ERROR: SetBinaryBytes: ",
         [](Filled& f) { return f.r.log.SetBinaryBytes(u"img", kStoredBytes, false), None(); }},
        {"GetBinaryBytes", "ERROR: GetBinaryBytes: ",
         [](Filled& f) {
             const std::vector<std::uint8_t> bytes = f.r.log.GetBinaryBytes(u"img");
             return std::u16string(bytes.begin(), bytes.end());
         },
         u"abc"},
        {"ReadBinaryBytes", "ERROR: GetBinaryBytes: ",
         [](Filled& f) {
             std::u16string read;
             f.r.log.ReadBinaryBytes(u"img", [&read](std::span<const std::uint8_t> bytes) {
                 read.assign(bytes.begin(), bytes.end());
             });
             return read;
         },
         u"abc"},
    };
    return calls;
}

// A message matches an expected one exactly, or its start when that ends in "*".
bool Matches(const std::string& box, const std::string& expected) {
    if (!expected.empty() && expected.back() == '*')
        return box.starts_with(std::string_view(expected).substr(0, expected.size() - 1));
    return box == expected;
}

// The sections' own messages, which come first when their lookup is what ran out of memory.
bool IsSectionMessage(const std::string& box) {
    return box == "ERROR: cannot find Root element" ||
           box == "ERROR: cannot find Text Section element" ||
           box == "ERROR: cannot find Binary Section element";
}

TEST(OutOfMemory, EveryAllocationOfADataMethodThatFailsReachesTheCallerAfterItsMessage) {
    ScratchDirectory scratch;
    WriteBytes(scratch.File("in.bin"), "file bytes");
    for (const DataCall& data : DataCalls()) {
        for (std::size_t n = 1;; ++n) {
            const std::string where = std::string(data.name) + ", allocation " + std::to_string(n);
            Filled f(scratch);
            std::optional<std::u16string> answer;
            std::optional<Error> raised;
            bool refused = false;
            {
                FailingAllocation failing(n);
                try {
                    answer = data.call(f);
                } catch (const Error& error) {
                    raised = error;
                } catch (const std::exception& other) {
                    ADD_FAILURE() << where << ": raised " << other.what();
                }
                refused = failing.Refused();
            }
            const Boxes boxes = f.r.TakeBoxes();
            if (!refused || (answer && data.done && data.done(f))) {
                // The call did its work.
                ASSERT_TRUE(answer) << where;
                EXPECT_EQ(U8(*answer), U8(data.answer)) << where;
                ASSERT_EQ(boxes.size(), data.boxes.size()) << where;
                for (std::size_t i = 0; i < boxes.size(); ++i)
                    EXPECT_TRUE(Matches(boxes[i], data.boxes[i])) << where << ": " << boxes[i];
                if (!refused) break;
                continue;
            }
            ASSERT_TRUE(raised) << where << ": reported success, answering '"
                                << (answer ? U8(*answer) : "") << "'"
                                << (boxes.empty() ? "" : ", after the message " + boxes.back());
            EXPECT_EQ(raised->Number(), errors::kOutOfMemory) << where;
            EXPECT_EQ(U8(raised->Source()), "Jotwick") << where;
            EXPECT_EQ(U8(raised->Description()), "Out of memory") << where;
            ASSERT_FALSE(boxes.empty()) << where << ": no message";
            EXPECT_EQ(boxes.back(), std::string(data.prefix) + "Out of memory") << where;
            for (std::size_t i = 0; i + 1 < boxes.size(); ++i)
                EXPECT_TRUE(IsSectionMessage(boxes[i])) << where << ": " << boxes[i];
            f.ExpectEarlierEntriesWhole(where);
        }
    }
}

// The UTF-8 face raises the same error; a later call on the same log works.
TEST(OutOfMemory, TheUtf8FaceRaisesErrorSevenAndTheLogGoesOn) {
    bool shownMessage = false;
    for (std::size_t n = 1;; ++n) {
        const std::string where = "allocation " + std::to_string(n);
        Log log;
        log.set("kept", "old");
        bool refused = false;
        std::optional<std::int32_t> number;
        std::u16string description;
        {
            FailingAllocation failing(n);
            try {
                log.set("scan/front", "first page");
            } catch (const Error& error) {
                number = error.Number();
                description = error.Description();
            }
            refused = failing.Refused();
        }
        if (!refused) {
            EXPECT_FALSE(number) << where;
            EXPECT_EQ(log.get("scan/front"), "first page");
            break;
        }
        EXPECT_EQ(number, errors::kOutOfMemory) << where;
        // The description is the message the log showed, where it showed one.
        if (description.starts_with(u"ERROR: "))
            shownMessage = true;
        else
            EXPECT_EQ(description, u"Out of memory") << where;
        EXPECT_EQ(log.get("kept"), "old") << where;
    }
    EXPECT_TRUE(shownMessage);
}

} // namespace
} // namespace jotwick
