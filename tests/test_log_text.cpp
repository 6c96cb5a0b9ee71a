// Text entries of the log: storing, replacing, reading and listing, with the
// message boxes their errors show.
#include "log_fixture.h"
#include "xml/document.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

namespace jotwick {
namespace {

using testing::RecordingLog;
using testing::ScratchDirectory;
using testing::U8;
using Boxes = std::vector<std::string>;
using Names = std::vector<std::string>;

// SetTextData adds and does not replace: a taken name gets a counter appended to the last name
// tried, not to the original one. The second note becomes note.1, and the third, finding note and
// note.1 taken, becomes note.1.2.
TEST(TextEntries, RepeatedTagsGetAccumulatingUniqueNames) {
    RecordingLog r;
    r.log.SetTextData(u"note", u"a");
    r.log.SetTextData(u"note", u"b");
    r.log.SetTextData(u"note", u"c");
    EXPECT_EQ(r.TextTags(), (Names{"note", "note.1", "note.1.2"}));
    EXPECT_EQ(r.log.GetTextData(u"note"), u"a");
    EXPECT_EQ(r.log.GetTextData(u"note.1"), u"b");
    EXPECT_EQ(r.log.GetTextData(u"note.1.2"), u"c");
    EXPECT_TRUE(r.boxes.empty());
}

TEST(TextEntries, LongChainsOfOneTagStayCorrectAcrossReplacementAndLoad) {
    ScratchDirectory scratch;
    RecordingLog r;
    std::u16string name = u"x";
    for (int i = 1; i <= 12; ++i) {
        r.log.SetTextData(u"a/x", ToDecimal(i));
        EXPECT_EQ(r.log.GetTextData(u"a/" + name), ToDecimal(i));
        // Keeps the name that the next store must receive: x for i = 1, x.1 for i = 2, x.1.2 for i
        // = 3. After the loop it ends in .12, the name of a thirteenth entry, which the check
        // after the load relies on.
        name += u"." + ToDecimal(i);
    }
    // Saved before a is replaced, so the file still holds all twelve entries.
    r.log.Save(scratch.File16("log.xml"));
    // Replacing a drops its chain; the next x is x again.
    r.log.SetTextDataEx(u"a", u"", false);
    r.log.SetTextData(u"a/x", u"new");
    EXPECT_EQ(r.log.GetTextData(u"a/x"), u"new");
    EXPECT_EQ(r.log.GetTextDataEx(u"a/x.1", false), u"");
    // A loaded log continues its own chain.
    r.log.Load(scratch.File16("log.xml"));
    r.log.SetTextData(u"a/x", u"13");
    EXPECT_EQ(r.log.GetTextData(u"a/" + name), u"13");
    EXPECT_TRUE(r.boxes.empty());
}

TEST(TextEntries, ChainsStartAfreshWhereTheirElementsWereDropped) {
    // Elements that leave the log may hand their place in memory to new ones.
    ScratchDirectory scratch;
    RecordingLog r;
    r.log.SetTextData(u"keep", u"");
    // The file holds only keep, so the load in each round drops every a and x.
    r.log.Save(scratch.File16("plain.xml"));
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 6; ++i)
            r.log.SetTextData(u"a/x", u"v");
        // From the second round on, x is already there from the round before, so these stores
        // begin at x.1; the load below still clears them.
        for (int i = 0; i < 6; ++i)
            r.log.SetTextData(u"x", u"v");
        r.log.SetTextDataEx(u"a", u"", false);
        r.log.SetTextData(u"a/x", u"first");
        EXPECT_EQ(r.log.GetTextData(u"a/x"), u"first") << round;
        r.log.Load(scratch.File16("plain.xml"));
        r.log.SetTextData(u"x", u"first");
        EXPECT_EQ(r.log.GetTextData(u"x"), u"first") << round;
    }
    EXPECT_TRUE(r.boxes.empty());
}

TEST(TextEntries, ReplacingTakesTheFirstElementsPlace) {
    RecordingLog r;
    r.log.SetTextData(u"note", u"a");
    r.log.SetTextData(u"note", u"b");
    r.log.SetTextData(u"other", u"o");
    r.log.SetTextDataEx(u"note", u"c", false);
    EXPECT_EQ(r.log.GetTextData(u"note"), u"c");
    EXPECT_EQ(r.log.GetTextData(u"note.1"), u"b");
    EXPECT_EQ(r.TextTags(), (Names{"note", "note.1", "other"}));
    // Replacing a missing name appends it.
    r.log.SetTextDataEx(u"fresh", u"f", false);
    EXPECT_EQ(r.TextTags(), (Names{"note", "note.1", "other", "fresh"}));
    EXPECT_TRUE(r.boxes.empty());
}

TEST(TextEntries, PathsAreBuiltAndReadAsTheTextOfDescendants) {
    RecordingLog r;
    r.log.SetTextDataEx(u"a/b", u"x", true);
    // Only the last piece of a path is made unique. The existing a is reused, so c lands beside b,
    // no a.1 appears, and a reads as x followed by y.
    r.log.SetTextData(u"a/c", u"y");
    EXPECT_EQ(r.log.GetTextData(u"a/b"), u"x");
    EXPECT_EQ(r.log.GetTextData(u"a"), u"xy");
    EXPECT_EQ(r.TextTags(), (Names{"a"}));
    // Replacing a drops everything that was inside it.
    r.log.SetTextDataEx(u"a", u"z", false);
    EXPECT_EQ(r.log.GetTextData(u"a"), u"z");
    EXPECT_EQ(r.log.GetTextDataEx(u"a/b", false), u"");
    EXPECT_TRUE(r.boxes.empty());
}

TEST(TextEntries, MissingTagsAreReportedOnlyWhenRequired) {
    RecordingLog r;
    r.log.SetTextData(u"empty", u"");
    r.log.SetTextData(u"a/b", u"x");
    // An empty entry and a missing one both read as an empty text; only the message box tells them
    // apart.
    EXPECT_EQ(r.log.GetTextData(u"empty"), u"");
    EXPECT_EQ(r.log.GetTextDataEx(u"missing", false), u"");
    EXPECT_EQ(r.log.GetTextDataEx(u"a/missing/b", false), u"");
    EXPECT_TRUE(r.boxes.empty());

    // GetTextData reports a missing tag as GetTextDataEx does with true, and under that method's
    // name.
    EXPECT_EQ(r.log.GetTextData(u"missing"), u"");
    EXPECT_EQ(r.log.GetTextDataEx(u"a/zz", true), u"");
    EXPECT_EQ(r.TakeBoxes(), (Boxes{"ERROR: GetTextDataEx: Unknown tag: missing",
                                    "ERROR: GetTextDataEx: Unknown tag: a/zz"}));
    // A lookup creates no path elements.
    EXPECT_EQ(r.TextTags(), (Names{"empty", "a"}));
}

TEST(TextEntries, EnumerationListsDirectChildrenThenStaysEmpty) {
    ScratchDirectory scratch;
    RecordingLog r;
    EXPECT_EQ(r.log.GetFirstTextTag(), u"");
    const std::string saved = testing::SavedText(r.log, scratch);
    EXPECT_NE(saved.find("TEXT_SECTION"), std::string::npos); // the lookup created it
    EXPECT_EQ(saved.find("BINARY_SECTION"), std::string::npos);

    r.log.SetTextData(u"a/b", u"1");
    r.log.SetTextData(u"c", u"2");
    EXPECT_EQ(r.log.GetFirstTextTag(), u"a");
    EXPECT_EQ(r.log.GetNextTextTag(), u"c");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(r.log.GetNextTextTag(), u"");
    // An entry added after the end is reached by the position, which kept counting.
    r.log.SetTextData(u"d", u"3");
    // a was at position 0 and c at 1, and the three empty answers used up 2, 3 and 4. d, e and f
    // fill those places and are passed over; g at 5 is the next answer.
    r.log.SetTextData(u"e", u"4");
    r.log.SetTextData(u"f", u"5");
    r.log.SetTextData(u"g", u"6");
    EXPECT_EQ(r.log.GetNextTextTag(), u"g");
    EXPECT_EQ(r.log.GetFirstTextTag(), u"a");
    EXPECT_TRUE(r.boxes.empty());
}

TEST(TextEntries, UnacceptableNamesShowTheDocumentLayersError) {
    // Each stores nothing; pieces created before the bad one stay.
    struct Case {
        std::u16string_view tag;
        // The piece on which element creation fails, which for a path is not the whole tag. In
        // q//r/s it is the empty piece after q, so q stays and r is never reached.
        std::u16string_view badName;
        Names tagsAfter;
    };
    const Case cases[] = {
        {u"a b", u"a b", {}}, {u"1a", u"1a", {}},          {u"", u"", {}},
        {u"p/", u"", {"p"}},  {u"q//r/s", u"", {"q"}},     {u"/s/t", u"", {}},
        {u"x:y", u"x:y", {}}, {u"t/u v/w", u"u v", {"t"}},
    };
    for (const Case& c : cases) {
        RecordingLog r;
        r.log.SetTextData(c.tag, u"value");
        xml::Document probe;
        // The expected wording comes from creating the same bad name directly on a separate
        // document, so the test does not fix that layer's message.
        const std::u16string description =
            testing::CaughtError([&] { probe.CreateElement(c.badName); }).Description();
        EXPECT_EQ(r.TakeBoxes(), (Boxes{"ERROR: SetTextDataEx: " + U8(description)})) << U8(c.tag);
        EXPECT_EQ(r.TextTags(), c.tagsAfter) << U8(c.tag);
    }
}

TEST(TextEntries, TextsThatXmlCannotCarryAreRefused) {
    struct Case {
        // A string that carries its own length, since one case ends in a NUL that must count as
        // data. The positions in the boxes count from 1: the bell after four letters is at
        // position 5.
        std::u16string data;
        std::string box;
    };
    const Case cases[] = {
        {u"bell\u0007", "U+0007 at position 5"},
        {std::u16string(u"nul") + u'\0', "U+0000 at position 4"},
        {u"ok\xD800", "U+D800 at position 3"},
        {u"\xFFFE", "U+FFFE at position 1"},
    };
    for (const Case& c : cases) {
        RecordingLog r;
        r.log.SetTextDataEx(u"p/q", c.data, false);
        EXPECT_EQ(r.TakeBoxes(), (Boxes{"ERROR: SetTextDataEx: The text holds the character " +
                                        c.box + ", which XML cannot store"}));
        EXPECT_EQ(r.TextTags(), Names{}); // not even the path was made
    }
}

TEST(TextEntries, ASlashBeyondPosition32767OverflowsInTheHandler) {
    RecordingLog r;
    // The slash follows 32,767 letters, so it is at position 32,768, one more than the 16-bit
    // position can hold. Storing and reading both meet the overflow, and both show it as a box
    // instead of throwing.
    const std::u16string tag = std::u16string(32767, u'a') + u"/b";
    r.log.SetTextData(tag, u"x");
    EXPECT_EQ(r.log.GetTextDataEx(tag, true), u"");
    EXPECT_EQ(r.TakeBoxes(),
              (Boxes{"ERROR: SetTextDataEx: Overflow", "ERROR: GetTextDataEx: Overflow"}));
    EXPECT_EQ(r.TextTags(), Names{});
}

TEST(TextEntries, ValuesArePreservedUnitForUnit) {
    const std::u16string values[] = {
        u"",
        u"  padded  ",
        u" \t\r\n ",
        u"line\r\nbreak\rcr\nlf",
        u"<&>\"']]>",
        u"\U0001F600 \u00E9",
        std::u16string(100000, u'w'),
    };
    RecordingLog r;
    for (const auto& value : values) {
        // Replacing keeps a single entry v; with true the second value would go to v.1 and the
        // read would return the first.
        r.log.SetTextDataEx(u"v", value, false);
        EXPECT_EQ(U8(r.log.GetTextData(u"v")), U8(value));
    }
    EXPECT_TRUE(r.boxes.empty());
}

TEST(TextEntries, WithoutAHandlerMessagesGoToStandardErrorAsOneLine) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the default handler is MessageBoxW";
#endif
    testing::ScratchDirectory scratch;
    const std::string capture = scratch.File("stderr");
    // Empties what is buffered for the real standard error, so that it cannot end up in the
    // capture file.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    std::FILE* file = std::fopen(capture.c_str(), "w");
    ASSERT_NE(file, nullptr);
    ::dup2(::fileno(file), STDERR_FILENO);
    {
        RecordingLog r;
        r.log.SetMessageHandler({}); // back to the default
        // The CR LF pair becomes one space, the lone CR and the lone LF one space each, and the
        // unpaired surrogate becomes U+FFFD, whose UTF-8 bytes are EF BF BD.
        r.log.GetTextData(u"a\r\nb\rc\nd\xD800");
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::fclose(file);
    EXPECT_EQ(testing::ReadBytes(capture),
              "ERROR: GetTextDataEx: Unknown tag: a b c d\xEF\xBF\xBD\n");
}

} // namespace
} // namespace jotwick
