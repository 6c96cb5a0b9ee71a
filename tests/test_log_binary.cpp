// Binary entries of the log: files stored under tags and written out again.
#include "log_fixture.h"
#include "xml/document.h"
#include "xml/file_values.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace jotwick {
namespace {

using testing::ReadBytes;
using testing::RecordingLog;
using testing::ScratchDirectory;
using testing::U8;
using testing::WriteBytes;
using Boxes = std::vector<std::string>;
using Names = std::vector<std::string>;

// Stores files and bytes in a log, then checks what comes back, which tags are listed and which
// message boxes appear. RecordingLog keeps the boxes a call would show, and TakeBoxes hands them
// over, so the tests can compare them as a list, in order. Setters puts the three ways of storing
// a value behind one signature, so that the same steps run against each. The last test covers
// values that stay in the log's own file and are read from there on demand.
class BinaryEntries : public ::testing::Test {
protected:
    ScratchDirectory scratch;
    RecordingLog r;
};

// The target starts out longer than the three bytes written, so a write that did not shorten it
// would leave old text after "abc". Its permission bits must survive as well.
TEST_F(BinaryEntries, StoredBytesComeBackExactlyOverALongerFile) {
    WriteBytes(scratch.File("abc"), "abc");
    r.log.SetBinaryData(u"abc", scratch.File16("abc"));
    const std::string out = scratch.File("out.bin");
    WriteBytes(out, "a much longer file that was there before");
#ifndef _WIN32 // permission bits
    ::chmod(out.c_str(), 0640);
#endif
    r.log.GetBinaryData(u"abc", FromUtf8(out));
    EXPECT_EQ(ReadBytes(out), "abc");
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and keeps the permission, set-id and sticky
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
#endif
    EXPECT_TRUE(r.boxes.empty());
}

TEST_F(BinaryEntries, SavedLogCarriesTheDataTypeAndBase64) {
    WriteBytes(scratch.File("abc"), "abc");
    r.log.SetBinaryData(u"scans/front", scratch.File16("abc"));
    const std::string saved = testing::SavedText(r.log, scratch);
    // YWJj is the base64 of the three bytes of "abc": three bytes fill one group of four
    // characters, so there is no padding.
    EXPECT_NE(saved.find(R"(<front dt:dt="bin.base64">YWJj</front>)"), std::string::npos) << saved;
    // Storing a binary value alone must not create the text section.
    EXPECT_EQ(saved.find("TEXT_SECTION"), std::string::npos);
}

TEST_F(BinaryEntries, RepeatedTagsAndReplacement) {
    WriteBytes(scratch.File("one"), "1");
    WriteBytes(scratch.File("two"), "22");
    r.log.SetBinaryData(u"img", scratch.File16("one"));
    // The tag is taken, so this adds a second entry, listed as img.1, and leaves the first alone.
    r.log.SetBinaryData(u"img", scratch.File16("two"));
    EXPECT_EQ(r.BinaryTags(), (Names{"img", "img.1"}));
    // With unique false the first img is overwritten in place: its value goes from "1" to "22" and
    // the list still has two names.
    r.log.SetBinaryDataEx(u"img", scratch.File16("two"), false);
    EXPECT_EQ(r.BinaryTags(), (Names{"img", "img.1"}));
    r.log.GetBinaryData(u"img", scratch.File16("out"));
    EXPECT_EQ(ReadBytes(scratch.File("out")), "22");
    EXPECT_TRUE(r.boxes.empty());
}

TEST_F(BinaryEntries, FilesThatCannotBeStoredStoreNothing) {
    WriteBytes(scratch.File("empty"), "");
    // A file of 2 GiB, sparse, so that it costs no disk space.
    const std::string huge = scratch.File("huge");
    WriteBytes(huge, "");
    // 1 << 31 is 2147483648 bytes, one more than a signed 32-bit integer can hold. The shift is
    // done in uintmax_t because an int is too narrow for it.
    std::filesystem::resize_file(huge, std::uintmax_t{1} << 31);
    struct Case {
        std::string file;
        std::string message;
    };
    const Case cases[] = {
        {scratch.File("empty"), "File is empty: "},
        {scratch.File("missing"), "File does not exist: "},
        {scratch.Path().string(), "File does not exist: "}, // a directory
        {huge, "File is too large: "},
    };
    // Each case gets its own log, so the tags left by one refusal cannot show up in the next. The
    // box names SetBinaryDataEx although SetBinaryData was called.
    for (const Case& c : cases) {
        RecordingLog fresh;
        fresh.log.SetBinaryData(u"dir/img", FromUtf8(c.file));
        EXPECT_EQ(fresh.TakeBoxes(), (Boxes{"ERROR: SetBinaryDataEx: " + c.message + c.file}));
        // The path was made before the file was read; the entry was not.
        fresh.log.GetBinaryData(u"dir/img", scratch.File16("never"));
        EXPECT_EQ(fresh.TakeBoxes(), (Boxes{"ERROR: GetBinaryData: Unknown tag: dir/img"}));
        // Only the parent remains: dir/img was refused after dir had been created.
        EXPECT_EQ(fresh.BinaryTags(), (Names{"dir"}));
    }
    EXPECT_FALSE(std::filesystem::exists(scratch.File("never")));
}

// The three setters, each with a value it stores and one it refuses.
struct Setter {
    const char* name;
    // Tells which tag list the stored entry must show up in; the other list must not change.
    bool binary;
    // Stores under `tag` and returns the setter's answer. With `refused` true it passes a value
    // that this setter rejects.
    std::function<std::u16string(ILog&, std::u16string_view tag, bool unique, bool refused)> set;
};

// The order of the result matters: EverySetterRefusesInItsOwnOrder pairs it by index with its
// expected boxes and tags. The file "value" is written here, so `scratch` must outlive the use of
// the setters.
std::vector<Setter> Setters(const ScratchDirectory& scratch) {
    WriteBytes(scratch.File("value"), "v");
    const std::u16string file = scratch.File16("value");
    const std::u16string missing = scratch.File16("missing");
    return {
        {"SetTextDataEx", false,
         [](ILog& log, std::u16string_view tag, bool unique, bool refused) {
             // U+0007 is a control character that XML 1.0 does not allow, not even as a character
             // reference.
             return log.SetTextDataEx(tag, refused ? u"\u0007" : u"v", unique);
         }},
        {"SetBinaryDataEx", true,
         [file, missing](ILog& log, std::u16string_view tag, bool unique, bool refused) {
             return log.SetBinaryDataEx(tag, refused ? missing : file, unique);
         }},
        {"SetBinaryBytes", true,
         [](ILog& log, std::u16string_view tag, bool unique, bool refused) {
             const std::uint8_t byte = 'v';
             return log.SetBinaryBytes(
                 tag, refused ? std::span<const std::uint8_t>() : std::span(&byte, 1), unique);
         }},
    };
}

// In turn: a new entry, a second one numbered .1, a replacement that answers the plain tag again,
// and the same name at the top level, which is numbered apart from dir/x. The refused value
// answers an empty tag and shows exactly one box.
TEST_F(BinaryEntries, EverySetterAnswersTheTagThatReachesWhatItStored) {
    for (const Setter& setter : Setters(scratch)) {
        RecordingLog fresh;
        EXPECT_EQ(U8(setter.set(fresh.log, u"dir/x", true, false)), "dir/x") << setter.name;
        EXPECT_EQ(U8(setter.set(fresh.log, u"dir/x", true, false)), "dir/x.1") << setter.name;
        EXPECT_EQ(U8(setter.set(fresh.log, u"dir/x", false, false)), "dir/x") << setter.name;
        EXPECT_EQ(U8(setter.set(fresh.log, u"x", true, false)), "x") << setter.name;
        EXPECT_EQ(U8(setter.set(fresh.log, u"dir/x", true, true)), "") << setter.name;
        EXPECT_EQ(fresh.TakeBoxes().size(), 1u) << setter.name;
        EXPECT_EQ(setter.binary ? fresh.BinaryTags() : fresh.TextTags(), (Names{"dir", "x"}))
            << setter.name;
    }
}

// A refused value under a bad name: which is shown, and what of the path stays.
TEST_F(BinaryEntries, EverySetterRefusesInItsOwnOrder) {
    const std::vector<Setter> setters = Setters(scratch);
    const std::pair<Boxes, Names> expected[] = {
        // The text is checked before anything is made.
        {{"ERROR: SetTextDataEx: The text holds the character U+0007 at position 1, which XML "
          "cannot store"},
         {}},
        // The name is checked before the file is read, after the path was made.
        {{"ERROR: SetBinaryDataEx: Invalid element name: 'a b'"}, {"dir"}},
        // Empty bytes are refused once the path is made, before the name is checked.
        {{"ERROR: SetBinaryBytes: The value is empty: dir/a b"}, {"dir"}},
    };
    for (std::size_t i = 0; i < setters.size(); ++i) {
        RecordingLog fresh;
        EXPECT_EQ(U8(setters[i].set(fresh.log, u"dir/a b", true, true)), "") << setters[i].name;
        EXPECT_EQ(fresh.TakeBoxes(), expected[i].first) << setters[i].name;
        // Whatever the refusal leaves may appear only in the setter's own section, so the other
        // list is checked to be empty.
        EXPECT_EQ(fresh.BinaryTags(), setters[i].binary ? expected[i].second : Names{});
        EXPECT_EQ(fresh.TextTags(), setters[i].binary ? Names{} : expected[i].second);
    }
}

TEST_F(BinaryEntries, SectionsAreKeptApart) {
    WriteBytes(scratch.File("f"), "bytes");
    r.log.SetTextData(u"t", u"text");
    r.log.SetBinaryData(u"b", scratch.File16("f"));
    EXPECT_EQ(r.BinaryTags(), (Names{"b"}));
    EXPECT_EQ(r.TextTags(), (Names{"t"}));
    r.log.GetBinaryData(u"t", scratch.File16("out"));
    // With false as its second argument, GetTextDataEx answers an unknown tag with an empty text
    // and no box, which is why only the binary read appears below.
    EXPECT_EQ(r.log.GetTextDataEx(u"b", false), u"");
    EXPECT_EQ(r.TakeBoxes(), (Boxes{"ERROR: GetBinaryData: Unknown tag: t"}));
}

// YWJj would decode to "abc", but without the dt:dt attribute the element is not taken as binary,
// and nothing may be written.
TEST_F(BinaryEntries, AnElementWithoutTheDataTypeHoldsNoBytes) {
    WriteBytes(scratch.File("edited.xml"),
               "<ROOT><BINARY_SECTION><plain>YWJj</plain></BINARY_SECTION></ROOT>");
    r.log.Load(scratch.File16("edited.xml"));
    r.log.GetBinaryData(u"plain", scratch.File16("out"));
    // The expected wording comes from the XML layer itself: a bare element with the same name is
    // asked for its binary value, and the error it raises supplies the text.
    xml::Document probe;
    xml::Node plain = probe.CreateElement(u"plain");
    probe.Root().AppendChild(plain);
    const Error expected = testing::CaughtError([&] { plain.BinaryValue(); });
    EXPECT_EQ(r.TakeBoxes(),
              (Boxes{"ERROR: GetBinaryData: " + testing::U8(expected.Description())}));
    EXPECT_FALSE(std::filesystem::exists(scratch.File("out")));
}

// One target lies in a directory that does not exist and the other is itself a directory. Each box
// gives the system's reason followed by the path.
TEST_F(BinaryEntries, WriteFailuresShowTheFileSystemsDescription) {
    WriteBytes(scratch.File("f"), "bytes");
    r.log.SetBinaryData(u"b", scratch.File16("f"));
    const std::string intoMissing = scratch.File("no-such-dir/out");
    r.log.GetBinaryData(u"b", FromUtf8(intoMissing));
    r.log.GetBinaryData(u"b", scratch.Path().u16string());
    EXPECT_EQ(r.TakeBoxes(),
              (Boxes{"ERROR: GetBinaryData: No such file or directory: " + intoMissing,
                     "ERROR: GetBinaryData: Is a directory: " + scratch.Path().string()}));
    EXPECT_EQ(scratch.Entries(), (Names{"f"})); // no temporary file left behind
}

// The section lookup shows its own box first. The tag listing then adds nothing, the setter
// reports the unset object, and the getter reports an unknown tag, so three calls give five boxes.
TEST_F(BinaryEntries, AMissingRootShowsTheSectionsBoxThenTheMethods) {
    // A log without ROOT has no place for a section.
    WriteBytes(scratch.File("noroot.xml"), "<?xml version='1.0'?><OTHER/>");
    r.log.Load(scratch.File16("noroot.xml"));
    EXPECT_EQ(r.log.GetFirstBinaryTag(), u"");
    WriteBytes(scratch.File("f"), "x");
    r.log.SetBinaryData(u"b", scratch.File16("f"));
    r.log.GetBinaryData(u"b", scratch.File16("out"));
    const std::string section = "ERROR: cannot find Binary Section element";
    EXPECT_EQ(r.TakeBoxes(),
              (Boxes{section, "ERROR: Object variable or With block variable not set", section,
                     "ERROR: SetBinaryDataEx: Object variable or With block variable not set",
                     section, "ERROR: GetBinaryData: Unknown tag: b"}));
}

// A log that leaves its large stored files in the log's file serves them
// from there: written out, and saved over that same file (which the save
// replaces), as though it held them. When the log's file was changed in place
// meanwhile, GetBinaryData shows that as it shows a file it cannot read, and a
// save fails before it touches its target; what the log holds itself is unharmed.
TEST_F(BinaryEntries, LargeFilesAndTextsLeftInTheLogFileComeFromThere) {
    if (!xml::detail::CanLeaveValues()) GTEST_SKIP() << "nothing is left in a file here";
    std::string scan(1'000'000, '\0');
    // i * 7 alone repeats every 256 bytes. The XOR with i >> 11 changes the pattern every 2048
    // bytes, so neighbouring blocks differ and a block that is lost or swapped with its neighbour
    // shows up.
    for (std::size_t i = 0; i < scan.size(); ++i)
        scan[i] = static_cast<char>(i * 7 ^ (i >> 11));
    WriteBytes(scratch.File("scan"), scan);
    WriteBytes(scratch.File("small"), "abc");
    r.log.SetBinaryData(u"scan", scratch.File16("scan"));
    r.log.SetBinaryData(u"small", scratch.File16("small"));
    const std::u16string note = u"A note long enough to stay in the log's file as well.";
    r.log.SetTextData(u"long", note);
    const std::string path = scratch.File("log.xml");
    r.log.Save(FromUtf8(path));

    RecordingLog reader;
    reader.log.LeaveStoredFilesInLogFile(true);
    reader.log.Load(FromUtf8(path));
    reader.log.SetTextData(u"note", u"added");
    reader.log.Save(FromUtf8(path)); // copies the scan from the file it replaces
    // The save has just replaced the file that the scan was loaded from, and the scan must still
    // come out whole.
    reader.log.GetBinaryData(u"scan", scratch.File16("out"));
    EXPECT_EQ(ReadBytes(scratch.File("out")), scan);
    std::string pieces; // handed on as they are read
    // The callback may run more than once for one value, so it appends each piece instead of
    // keeping the last.
    EXPECT_TRUE(reader.log.ReadBinaryBytes(u"scan", [&pieces](std::span<const std::uint8_t> bytes) {
        pieces.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }));
    EXPECT_TRUE(pieces == scan);
    // A second log reads the saved file by itself, which shows that the scan and the new note
    // really reached the disk.
    RecordingLog check;
    check.log.Load(FromUtf8(path));
    check.log.GetBinaryData(u"scan", scratch.File16("again"));
    EXPECT_EQ(ReadBytes(scratch.File("again")), scan);
    EXPECT_EQ(U8(check.log.GetTextData(u"note")), "added");
    EXPECT_EQ(reader.log.GetTextData(u"long"), note);

    RecordingLog changed;
    changed.log.LeaveStoredFilesInLogFile(true);
    changed.log.Load(FromUtf8(path));
    std::filesystem::resize_file(path, 1000); // cut in place, inside the scan
    changed.log.GetBinaryData(u"scan", scratch.File16("lost"));
    // The small value is held in memory, so it is still written out and adds no box between those
    // of the values left in the file.
    changed.log.GetBinaryData(u"small", scratch.File16("small-out"));
    // A failed read returns false, and its box carries the name GetBinaryBytes. Likewise
    // GetTextData returns an empty text and its box says GetTextDataEx.
    EXPECT_FALSE(changed.log.ReadBinaryBytes(u"scan", [](std::span<const std::uint8_t>) {}));
    EXPECT_EQ(changed.log.GetTextData(u"long"), u"");
    const std::string refused = "File changed since it was loaded: " + path;
    EXPECT_EQ(changed.TakeBoxes(),
              (Boxes{"ERROR: GetBinaryData: " + refused, "ERROR: GetBinaryBytes: " + refused,
                     "ERROR: GetTextDataEx: " + refused}));
    EXPECT_FALSE(std::filesystem::exists(scratch.File("lost")));
    EXPECT_EQ(ReadBytes(scratch.File("small-out")), "abc");
    // Save raises its failure instead of showing a box, so the error is caught here; reaching the
    // line after it fails the test.
    try {
        changed.log.Save(FromUtf8(path));
        ADD_FAILURE() << "saved";
    } catch (const Error& error) {
        EXPECT_EQ(error.Number(), errors::kPathFileAccess);
        EXPECT_EQ(U8(error.Description()), refused);
    }
    // Still the 1000 bytes it was cut to: the refused save wrote nothing to its target.
    EXPECT_EQ(std::filesystem::file_size(path), 1000u);
    EXPECT_TRUE(reader.boxes.empty());
    EXPECT_TRUE(check.boxes.empty());
}

} // namespace
} // namespace jotwick
