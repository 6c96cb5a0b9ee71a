// A log file that does not load: its error as every host sees it, the reason
// beside it, and what Recover reads of it.
#include "log_fixture.h"

#include <gtest/gtest.h>

namespace jotwick {
namespace {

using testing::RecordingLog;
using testing::ScratchDirectory;
using testing::U8;
using testing::WriteBytes;

TEST(DamagedLog, LoadKeepsItsErrorAndGivesTheReasonBeside) {
    ScratchDirectory scratch;
    WriteBytes(scratch.File("bad.xml"), "<ROOT><TEXT_SECTION><a>1</a>\n<b>2</c></TEXT_SECTION></ROOT>");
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

} // namespace
} // namespace jotwick
