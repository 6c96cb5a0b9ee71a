// A log file that does not load: its error as every host sees it, the reason
// beside it, and what Recover reads of it.
#include "log_fixture.h"

#include <gtest/gtest.h>

namespace jotwick {
namespace {

using testing::RecordingLog;
using testing::SavedText;
using testing::ScratchDirectory;
using testing::U8;
using testing::WriteBytes;

TEST(DamagedLog, LoadKeepsItsErrorAndGivesTheReasonBeside) {
    ScratchDirectory scratch;
    WriteBytes(scratch.File("bad.xml"),
               "<ROOT><TEXT_SECTION><a>1</a>\n<b>2</c></TEXT_SECTION></ROOT>");
    RecordingLog r;
    r.log.SetTextData(u"kept", u"x");
    EXPECT_TRAP(r.log.Load(scratch.File16("bad.xml")),
                u"Failed loading file: " + scratch.File16("bad.xml"));
    const LoadFailure& failure = r.log.LastLoadFailure();
    EXPECT_EQ(failure.line, 2u);
    EXPECT_GT(failure.column, 0u);
    EXPECT_FALSE(failure.reason.empty());
    EXPECT_EQ(U8(r.log.GetTextData(u"kept")), "x"); // the log is unchanged

    WriteBytes(scratch.File("good.xml"), "<ROOT><TEXT_SECTION><a>1</a></TEXT_SECTION></ROOT>");
    r.log.Load(scratch.File16("good.xml"));
    EXPECT_TRUE(r.log.LastLoadFailure().reason.empty());
}

TEST(DamagedLog, RecoverReadsEveryWholeEntryBeforeTheDamage) {
    ScratchDirectory scratch;
    WriteBytes(scratch.File("bad.xml"),
               "<ROOT xmlns:dt=\"urn:schemas-microsoft-com:datatypes\"><TEXT_SECTION><a>1</a>"
               "<b><c>2</c></b></TEXT_SECTION><BINARY_SECTION>"
               "<bad dt:dt=\"bin.base64\">eH!6</bad><good dt:dt=\"bin.base64\">eHl6</good>"
               "<cut>part");
    RecordingLog r;
    const Recovery recovery = r.log.Recover(scratch.File16("bad.xml"));
    EXPECT_FALSE(recovery.complete);
    EXPECT_EQ(recovery.failure.line, 1u);
    ASSERT_EQ(recovery.dropped.size(), 2u);
    EXPECT_EQ(U8(recovery.dropped[0]).substr(0, 25), "ROOT/BINARY_SECTION/bad: ");
    EXPECT_EQ(U8(recovery.dropped[1]), "ROOT/BINARY_SECTION/cut: cut off by the damage");
    EXPECT_EQ(U8(r.log.GetTextData(u"a")), "1");
    EXPECT_EQ(U8(r.log.GetTextData(u"b/c")), "2");
    EXPECT_EQ(r.log.GetBinaryBytes(u"good"), (std::vector<std::uint8_t>{'x', 'y', 'z'}));
    EXPECT_EQ(U8(r.log.GetFirstBinaryTag()), "good");
    EXPECT_EQ(U8(r.log.GetNextBinaryTag()), "");
    EXPECT_TRUE(r.TakeBoxes().empty());

    // Nothing readable at all: an empty log.
    WriteBytes(scratch.File("junk.xml"), "not xml");
    const Recovery none = r.log.Recover(scratch.File16("junk.xml"));
    EXPECT_FALSE(none.complete);
    EXPECT_EQ(U8(r.log.GetFirstTextTag()), "");
}

// The elements that were open when the damage came are no entries once what
// they led to is cut off: they go with it, while what was read whole stays.
TEST(DamagedLog, RecoverLeavesNoEmptyPathToWhatWasCutOff) {
    const std::string head =
        "<ROOT xmlns:dt=\"urn:schemas-microsoft-com:datatypes\"><TEXT_SECTION><a>1</a>";
    const struct {
        std::string tail;
        std::vector<std::string> dropped;
        std::string kept; // the saved log's ROOT
    } cases[] = {
        {"<b><c>2",
         {"ROOT/TEXT_SECTION/b/c: cut off by the damage"},
         "<TEXT_SECTION><a>1</a></TEXT_SECTION>"},
        {"<p><q><r>x",
         {"ROOT/TEXT_SECTION/p/q/r: cut off by the damage"},
         "<TEXT_SECTION><a>1</a></TEXT_SECTION>"},
        // Cut in a start tag: the element around it held only the indentation.
        {"<b>\n  <c",
         {"ROOT/TEXT_SECTION/b: cut off by the damage"},
         "<TEXT_SECTION><a>1</a></TEXT_SECTION>"},
        {"</TEXT_SECTION><BINARY_SECTION><scans><front dt:dt=\"bin.base64\">eHl",
         {"ROOT/BINARY_SECTION/scans/front: cut off by the damage"},
         "<TEXT_SECTION><a>1</a></TEXT_SECTION><BINARY_SECTION/>"},
        {"</TEXT_SECTION><BINARY_SECTION><scans><fro",
         {"ROOT/BINARY_SECTION/scans: cut off by the damage"},
         "<TEXT_SECTION><a>1</a></TEXT_SECTION><BINARY_SECTION/>"},
        // A path that holds a whole entry stays, and so does an empty entry read whole.
        {"<b><c>2</c><d>3",
         {"ROOT/TEXT_SECTION/b/d: cut off by the damage"},
         "<TEXT_SECTION><a>1</a><b><c>2</c></b></TEXT_SECTION>"},
        {"<e></e><f>",
         {"ROOT/TEXT_SECTION/f: cut off by the damage"},
         "<TEXT_SECTION><a>1</a><e/></TEXT_SECTION>"},
        // A section stays, even when it is left empty.
        {"</TEXT_SECTION><BINARY_SECTION>",
         {},
         "<TEXT_SECTION><a>1</a></TEXT_SECTION><BINARY_SECTION/>"},
    };
    ScratchDirectory scratch;
    for (const auto& c : cases) {
        WriteBytes(scratch.File("cut.xml"), head + c.tail);
        RecordingLog r;
        const Recovery recovery = r.log.Recover(scratch.File16("cut.xml"));
        EXPECT_FALSE(recovery.complete) << c.tail;
        std::vector<std::string> dropped;
        for (const std::u16string& entry : recovery.dropped)
            dropped.push_back(U8(entry));
        EXPECT_EQ(dropped, c.dropped) << c.tail;
        const std::string saved = SavedText(r.log, scratch);
        const std::size_t root = saved.find('>', saved.find("<ROOT")) + 1;
        EXPECT_EQ(saved.substr(root, saved.rfind("</ROOT>") - root), c.kept) << c.tail;
    }
}

} // namespace
} // namespace jotwick
