// Saving and loading the whole log, and what a failed load leaves behind.
#include "log_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

namespace jotwick {
namespace {

using testing::ReadBytes;
using testing::RecordingLog;
using testing::ScratchDirectory;
using testing::U8;
using testing::WriteBytes;
using Boxes = std::vector<std::string>;
using Names = std::vector<std::string>;

TEST(LogPersistence, ANewLogIsTheDeclarationAndAnEmptyRoot) {
    ScratchDirectory scratch;
    RecordingLog r;
    const std::string saved = testing::SavedText(r.log, scratch);
    // With a start position of 0, rfind can match only at the very beginning, so this checks a
    // prefix. A plain find would also accept the declaration further into the text.
    EXPECT_EQ(saved.rfind("<?xml version='1.0'?>", 0), 0u) << saved;
    EXPECT_NE(saved.find(R"(<ROOT xmlns:dt="urn:schemas-microsoft-com:datatypes"/>)"),
              std::string::npos)
        << saved;
}

TEST(LogPersistence, SectionsAppearInTheOrderOfFirstUse) {
    ScratchDirectory scratch;
    WriteBytes(scratch.File("f"), "x");
    RecordingLog r;
    // The binary entry goes in first, so a writer that put the text section first regardless of
    // use would fail here.
    r.log.SetBinaryData(u"b", scratch.File16("f"));
    r.log.SetTextData(u"t", u"v");
    const std::string saved = testing::SavedText(r.log, scratch);
    // find gives npos, the largest value, for a missing section, so the comparison below would
    // hold even if no text section had been written. This check has to stop the test before that.
    ASSERT_NE(saved.find("<TEXT_SECTION>"), std::string::npos);
    EXPECT_LT(saved.find("<BINARY_SECTION>"), saved.find("<TEXT_SECTION>"));
}

TEST(LogPersistence, SaveThenLoadGivesBackEveryTextAndByte) {
    ScratchDirectory scratch;
    std::string allBytes;
    // 1024 bytes, each value four times. 1024 is 3 * 341 + 1, so the base64 form ends in a padded
    // group as well as covering every byte value.
    for (int i = 0; i < 256 * 4; ++i)
        allBytes += static_cast<char>(i % 256);
    WriteBytes(scratch.File("bytes"), allBytes);
    // Values that a plain XML round trip would alter. A reader turns a bare \r or \r\n into \n
    // unless it was written as a character reference, and u"&amp;" has to come back as those five
    // characters, not as a single ampersand.
    const std::u16string texts[] = {
        u"",    u" lead and trail ", u"\r",      u"a\r\nb", u"\r\n\r\n", u" \t ", u"<&>'\"",
        u"]]>", u"\U0001F600",       u"\u00A0x", u"&amp;",
    };
    RecordingLog r;
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        r.log.SetTextData(u"sec/t" + ToDecimal(static_cast<std::int64_t>(i)), texts[i]);
    }
    r.log.SetBinaryData(u"bin/all", scratch.File16("bytes"));
    r.log.Save(scratch.File16("log.xml"));

    RecordingLog loaded;
    loaded.log.Load(scratch.File16("log.xml"));
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        EXPECT_EQ(U8(loaded.log.GetTextData(u"sec/t" + ToDecimal(static_cast<std::int64_t>(i)))),
                  U8(texts[i]));
    }
    loaded.log.GetBinaryData(u"bin/all", scratch.File16("back"));
    EXPECT_EQ(ReadBytes(scratch.File("back")), allBytes);
    // The data methods report trouble as recorded messages, not as exceptions, so the list has to
    // be checked separately to know that the reads raised none.
    EXPECT_TRUE(loaded.boxes.empty());
    // Saving the loaded log again writes the same file.
    loaded.log.Save(scratch.File16("again.xml"));
    EXPECT_EQ(ReadBytes(scratch.File("again.xml")), ReadBytes(scratch.File("log.xml")));
}

// A log with one entry, enumerated once, so that a failed load can be seen to keep both.
class FailedLoad : public ::testing::Test {
protected:
    void SetUp() override {
        r.log.SetTextData(u"kept", u"value");
        r.log.SetTextData(u"second", u"2");
        // Leaves the enumeration on "kept", the state that ExpectUnchanged relies on when it asks
        // for the next tag.
        ASSERT_EQ(r.log.GetFirstTextTag(), u"kept");
    }
    // Can be used once in a test, because GetNextTextTag itself moves the position on. It must
    // also run before any step that is expected to record a message, since it wants the list
    // empty.
    void ExpectUnchanged() {
        EXPECT_EQ(r.log.GetNextTextTag(), u"second"); // the position survived too
        EXPECT_EQ(r.log.GetTextData(u"kept"), u"value");
        EXPECT_TRUE(r.boxes.empty());
    }

    ScratchDirectory scratch;
    RecordingLog r;
};

TEST_F(FailedLoad, MissingFilesAndDirectoriesDoNotExist) {
    // The second name is the scratch directory itself: it is there, but it is not a file, and it
    // gets the same message as a missing one.
    for (const std::string& name : {scratch.File("missing.xml"), scratch.Path().string()}) {
        EXPECT_TRAP(r.log.Load(FromUtf8(name)), u"File does not exist: " + FromUtf8(name));
    }
    ExpectUnchanged();
}

// No file's name holds a NUL: a name with one is refused whole, never cut short
// to the file before it, by every call that names a file.
TEST_F(FailedLoad, ANameWithANulIsInvalidNotCutShort) {
    const std::string exists = scratch.File("exists.xml");
    // Puts a real file at the part of the name before the NUL. A call that cut the name short
    // would then succeed on this file and not fail by chance.
    ILog().Save(FromUtf8(exists));
    const std::string before = ReadBytes(exists);
    // The NUL is appended as a single character, because a string literal holding one would be
    // taken to end there.
    const std::u16string name = FromUtf8(exists) + u'\0' + u"zzz";
    // The message shows the NUL as the visible symbol U+2400, so the rest of the name can still be
    // read after it.
    const std::string shown = "Invalid file name: " + exists + "\u2400zzz";
    // Load and Save refuse by throwing, whereas the binary data calls further down refuse with a
    // recorded message, so the two groups are checked in different ways.
    for (const auto& call : std::initializer_list<std::function<void()>>{
             [&] { r.log.Load(name); }, [&] { r.log.Save(name); }}) {
        const Error invalid = testing::CaughtError(call);
        EXPECT_EQ(invalid.Number(), errors::kPathFileAccess);
        EXPECT_EQ(U8(invalid.Description()), shown);
    }
    ExpectUnchanged();
    r.log.SetBinaryData(u"bin", name);
    // Stores an entry under a good name, so that the GetBinaryData below fails for its file name
    // and not for an unknown tag. This call adds no message, which is why just two are expected.
    r.log.SetBinaryData(u"bin", FromUtf8(exists));
    r.log.GetBinaryData(u"bin", name);
    EXPECT_EQ(r.TakeBoxes(),
              (Boxes{"ERROR: SetBinaryDataEx: " + shown, "ERROR: GetBinaryData: " + shown}));
    // Neither Save nor GetBinaryData wrote to the shortened name, and the directory listing shows
    // that no other file was created.
    EXPECT_EQ(ReadBytes(exists), before);
    EXPECT_EQ(scratch.Entries(), (Names{"exists.xml"}));
}

TEST_F(FailedLoad, DocumentsThatAreNotWellFormedOrUnsafeAreRefused) {
    const std::string deep = [] {
        std::string text = "<ROOT>";
        for (int i = 0; i < 1000000; ++i)
            text += "<a>";
        return text;
    }();
    const struct {
        const char* name;
        // The entity case expands to only 10 * 10 * 8 = 800 characters, so its refusal cannot
        // depend on a huge result. In the UTF-8 case, 0xC3 needs a continuation byte but is
        // followed by an opening parenthesis. The base64 case is well-formed XML with a character
        // outside the alphabet, so it shows that loading checks the binary data too.
        std::string content;
    } cases[] = {
        {"not-xml", "this is not XML"},
        {"empty", ""},
        {"truncated", "<?xml version='1.0'?><ROOT><TEXT_SECTION><a>x</a></TEXT_"},
        {"two-roots", "<ROOT/><ROOT/>"},
        {"invalid-utf8", "<ROOT><TEXT_SECTION><a>\xC3\x28</a></TEXT_SECTION></ROOT>"},
        {"bomb",
         "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY a 'aaaaaaaaaa'>"
         "<!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'><!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;'>"
         "]><ROOT><TEXT_SECTION><x>&c;</x></TEXT_SECTION></ROOT>"},
        {"external-entity", "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY e SYSTEM "
                            "'/etc/passwd'>]><ROOT><TEXT_SECTION><x>&e;</x></TEXT_SECTION></ROOT>"},
        {"deep-unclosed", deep},
        {"bad-base64", "<ROOT xmlns:dt='urn:schemas-microsoft-com:datatypes'><BINARY_SECTION>"
                       "<b dt:dt='bin.base64'>Y*Jj</b></BINARY_SECTION></ROOT>"},
    };
    for (const auto& c : cases) {
        const std::string path = scratch.File(c.name);
        WriteBytes(path, c.content);
        EXPECT_TRAP(r.log.Load(FromUtf8(path)), u"Failed loading file: " + FromUtf8(path));
    }
    // One log takes all the failed loads in turn, so a single check at the end covers them
    // together.
    ExpectUnchanged();
}

TEST(LogPersistence, DeepNestingLoadsOrIsRefusedWithoutACrash) {
    ScratchDirectory scratch;
    std::string text = "<ROOT><TEXT_SECTION>";
    for (int i = 0; i < 1000000; ++i)
        text += "<a>";
    text += "deep";
    for (int i = 0; i < 1000000; ++i)
        text += "</a>";
    text += "</TEXT_SECTION></ROOT>";
    WriteBytes(scratch.File("deep.xml"), text);
    RecordingLog r;
    // Both outcomes are accepted, since a reader may limit the depth. The handler still requires
    // the message to name deep.xml, so an error from the save or from the second load fails the
    // test.
    try {
        r.log.Load(scratch.File16("deep.xml"));
        EXPECT_EQ(r.log.GetTextData(u"a"), u"deep");
        r.log.Save(scratch.File16("saved.xml"));
        RecordingLog again;
        again.log.Load(scratch.File16("saved.xml"));
        EXPECT_EQ(again.log.GetTextData(u"a"), u"deep");
        EXPECT_TRUE(again.boxes.empty());
    } catch (const Error& error) {
        EXPECT_EQ(U8(error.Description()), "Failed loading file: " + scratch.File("deep.xml"));
    }
}

TEST(LogPersistence, AUtf16LogWithAByteOrderMarkLoads) {
    ScratchDirectory scratch;
    const std::u16string xml = u"\uFEFF<?xml version='1.0'?><ROOT><TEXT_SECTION><a>\u00E9t\u00E9"
                               u"</a></TEXT_SECTION></ROOT>";
    // The code units are written in the machine's own byte order, two bytes each, and the leading
    // mark tells the reader which order that is.
    WriteBytes(scratch.File("utf16.xml"),
               std::string_view(reinterpret_cast<const char*>(xml.data()), xml.size() * 2));
    RecordingLog r;
    r.log.Load(scratch.File16("utf16.xml"));
    EXPECT_EQ(r.log.GetTextData(u"a"), u"\u00E9t\u00E9");
}

TEST(LogPersistence, AWellFormedLogWithoutRootLoadsButHoldsNoSection) {
    ScratchDirectory scratch;
    // The text section under OTHER is there on purpose: a section counts only below ROOT, so the
    // calls that follow must not find this one.
    WriteBytes(scratch.File("other.xml"), "<?xml version='1.0'?><OTHER><TEXT_SECTION/></OTHER>");
    RecordingLog r;
    r.log.Load(scratch.File16("other.xml"));
    EXPECT_TRUE(r.boxes.empty());

    const std::string section = "ERROR: cannot find Text Section element";
    r.log.SetTextData(u"a", u"x");
    EXPECT_EQ(
        r.TakeBoxes(),
        (Boxes{section, "ERROR: SetTextDataEx: Object variable or With block variable not set"}));
    // With false, the unknown tag adds no message of its own and only the missing section is
    // reported. GetTextData below gets both messages.
    EXPECT_EQ(r.log.GetTextDataEx(u"a", false), u"");
    EXPECT_EQ(r.TakeBoxes(), (Boxes{section}));
    EXPECT_EQ(r.log.GetTextData(u"a"), u"");
    EXPECT_EQ(r.TakeBoxes(), (Boxes{section, "ERROR: GetTextDataEx: Unknown tag: a"}));
    EXPECT_EQ(r.log.GetNextTextTag(), u"");
    EXPECT_EQ(r.TakeBoxes(),
              (Boxes{section, "ERROR: Object variable or With block variable not set"}));
    // Nothing was stored: the file saves back as it was read.
    r.log.Save(scratch.File16("saved.xml"));
    const std::string saved = ReadBytes(scratch.File("saved.xml"));
    EXPECT_NE(saved.find("<OTHER><TEXT_SECTION/></OTHER>"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("ROOT"), std::string::npos) << saved;
}

TEST(LogPersistence, LoadReplacesTheDocumentButNotThePositions) {
    ScratchDirectory scratch;
    RecordingLog other;
    for (const char16_t* tag : {u"x", u"y", u"z"})
        other.log.SetTextData(tag, u"v");
    other.log.Save(scratch.File16("other.xml"));

    RecordingLog r;
    r.log.SetTextData(u"a", u"1");
    r.log.SetTextData(u"b", u"2");
    EXPECT_EQ(r.log.GetFirstTextTag(), u"a");
    EXPECT_EQ(r.log.GetNextTextTag(), u"b");
    r.log.Load(scratch.File16("other.xml"));
    // The position is kept as a place in the order, not as a tag. It stood on the second entry,
    // "b", so after the load the next one is the third entry of the new document, "z".
    EXPECT_EQ(r.log.GetNextTextTag(), u"z");
    EXPECT_EQ(r.log.GetTextDataEx(u"a", false), u"");
    EXPECT_TRUE(r.boxes.empty());
}

TEST(LogPersistence, SaveFailuresAreTheFileSystemsErrors) {
    ScratchDirectory scratch;
    RecordingLog r;
    const std::string intoMissing = scratch.File("missing/log.xml");
    const Error missing = testing::CaughtError([&] { r.log.Save(FromUtf8(intoMissing)); });
    EXPECT_EQ(missing.Number(), errors::kFileNotFound);
    EXPECT_EQ(U8(missing.Description()), "No such file or directory: " + intoMissing);
    const Error directory = testing::CaughtError([&] { r.log.Save(scratch.Path().u16string()); });
    EXPECT_EQ(U8(directory.Description()), "Is a directory: " + scratch.Path().string());
    // A lone surrogate has no UTF-8 form, so the name is refused with the same error number as a
    // name holding a NUL.
    const Error invalid = testing::CaughtError([&] { r.log.Save(u"bad\xD800name"); });
    EXPECT_EQ(invalid.Number(), errors::kPathFileAccess);
    // None of the three failures may leave a partial or temporary file behind.
    EXPECT_TRUE(scratch.Entries().empty());
}

} // namespace
} // namespace jotwick
