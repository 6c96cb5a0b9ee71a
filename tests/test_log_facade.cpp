// jotwick::Log: UTF-8 in and out, every failure raised, binary values in memory.
#include "log/log.h"
#include "log_fixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace jotwick::testing {
namespace {

// Exercises jotwick::Log, where a failure arrives as an Error and not as a message box.
// ExpectError runs a call, compares the number, source and description of what it raised, and
// checks that standard error stayed empty. ExpectRoundTrip stores texts and reads them back twice,
// from the same log and from a second one loaded from the saved file. The remaining tests cover
// absent tags, refused input, a log without ROOT, binary values, the walk over the entries, and
// moving a log.
class LogFacade : public ::testing::Test {
protected:
    Log log;
    ScratchDirectory scratch;

    // Asserts that `call` raised `number` from `source` with `description`,
    // and that nothing was shown on standard error.
    template <class Call>
    void ExpectError(Call&& call, std::int32_t number, std::string_view source,
                     std::string_view description) {
        ::testing::internal::CaptureStderr();
        const Error error = CaughtError(std::forward<Call>(call));
        // Reading the captured output also ends the capture. GoogleTest allows one capture of
        // standard error at a time, so this must happen before the next ExpectError starts its
        // own.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(error.Number(), number) << description;
        EXPECT_EQ(U8(error.Source()), source) << description;
        EXPECT_EQ(U8(error.Description()), description);
    }
};

// Covers zero bytes and bytes above 0x7F. 256 is 85 groups of three plus one, so the base64 in a
// saved log also needs padding.
std::vector<std::byte> AllByteValues() {
    std::vector<std::byte> bytes(256);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::byte>(i);
    return bytes;
}

// Round-trips `cases` through `log`, in memory and through a saved file.
void ExpectRoundTrip(Log& log, const std::filesystem::path& file,
                     const std::vector<std::pair<std::string, std::string>>& cases) {
    // Everything is stored before anything is read, so the tags must be distinct and new to `log`:
    // a repeated tag would add a numbered entry, and get would return the earlier text.
    for (const auto& [tag, text] : cases)
        log.set(tag, text);
    log.save(file);
    // Loading into a separate log makes sure that the second set of answers comes from the file
    // and not from memory.
    Log loaded;
    loaded.load(file);
    for (const auto& [tag, text] : cases) {
        EXPECT_EQ(log.get(tag), text) << tag;
        EXPECT_EQ(loaded.get(tag), text) << tag;
    }
}

// An XML parser turns a literal carriage return, alone or before a line feed, into a line feed.
// The saved file therefore has to carry it in another form for "a\rb\r\nc\n" to return unchanged.
// A text made only of blanks must not be dropped as indentation.
TEST_F(LogFacade, LineBreaksAndTabsRoundTripExactlyInMemoryAndThroughAFile) {
    ExpectRoundTrip(log, scratch.Path() / "log.xml",
                    {{"breaks", "a\rb\r\nc\n"}, {"cr", "\r"}, {"blanks", "  \t "}});
}

TEST_F(LogFacade, TextsRoundTripExactlyInMemoryAndThroughAFile) {
    // The wide text includes characters beyond U+FFFF, which take four bytes in UTF-8 and a
    // surrogate pair in UTF-16. The markup text ends in "]]>", which may not stand literally in
    // XML character data.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "first page"},
        {"empty", ""},
        {"wide", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E \xF0\x9F\x98\x80"}, // é € 𝄞 😀
        {"markup", "<a href=\"x\">&amp;</a>]]>"},
        {"deep/er/tag", "nested"},
    };
    ExpectRoundTrip(log, scratch.Path() / "log.xml", cases);
    Log loaded;
    loaded.load(scratch.Path() / "log.xml");
    // The list follows the order of storing and gives top-level names only, so deep/er/tag appears
    // as deep.
    EXPECT_EQ(loaded.text_tags(),
              (std::vector<std::string>{"plain", "empty", "wide", "markup", "deep"}));
}

TEST_F(LogFacade, AnAbsentTagIsNulloptAndUniqueDecidesBetweenAddingAndReplacing) {
    EXPECT_EQ(log.get("missing"), std::nullopt);
    EXPECT_EQ(log.get("a/b/c"), std::nullopt);
    ExpectError([&] { (void)log.get_required("a/b/c"); }, errors::kTrapError, "TRAP",
                "ERROR: GetTextDataEx: Unknown tag: a/b/c");
    log.set("note", "one");
    log.set("note", "two");
    // With unique false this replaces the first entry, "one", and leaves the second one, "two",
    // where it is.
    log.set("note", "three", false);
    EXPECT_EQ(log.get("note"), "three");
    const std::vector<std::string> tags = log.text_tags();
    ASSERT_EQ(tags.size(), 2u);
    // The tag is taken from the list, so the test does not depend on how the second entry is
    // numbered.
    EXPECT_EQ(log.get(tags[1]), "two");
    // An empty text is present, not absent.
    log.set("blank", "");
    EXPECT_EQ(log.get("blank"), "");
    EXPECT_EQ(log.get_required("blank"), "");
}

TEST_F(LogFacade, InvalidUtf8IsRefusedWithTypeMismatchAndChangesNothing) {
    // In order: a byte that UTF-8 never uses, an overlong form of the slash, the surrogate U+D800,
    // a three-byte character cut after two bytes, and U+110000, one past the last code point.
    const std::vector<std::string> invalid = {"\xFF", "\xC0\xAF", "\xED\xA0\x80", "a\xE2\x82",
                                              "\xF4\x90\x80\x80"};
    for (const std::string& bad : invalid) {
        const Error asTag = CaughtError([&] { log.set(bad, "x"); });
        EXPECT_EQ(asTag.Number(), errors::kTypeMismatch);
        const Error asText = CaughtError([&] { log.set("tag", bad); });
        EXPECT_EQ(asText.Number(), errors::kTypeMismatch);
        EXPECT_EQ(CaughtError([&] { (void)log.get(bad); }).Number(), errors::kTypeMismatch);
        // Paths are UTF-8 on POSIX only; Windows' are UTF-16 already.
        if constexpr (std::is_same_v<std::filesystem::path::value_type, char>) {
            EXPECT_EQ(CaughtError([&] { log.save(scratch.Path() / bad); }).Number(),
                      errors::kTypeMismatch);
        }
    }
    // The valid name "tag" was used with each bad text, so an empty list shows that a refused text
    // leaves no entry behind.
    EXPECT_TRUE(log.text_tags().empty());
    EXPECT_TRUE(scratch.Entries().empty());
}

TEST_F(LogFacade, DataMethodFailuresRaiseWhatTheMessageBoxWouldHaveShown) {
    const std::string missing = scratch.File("missing.bin");
    ExpectError([&] { (void)log.get_bytes("nothing"); }, errors::kTrapError, "TRAP",
                "ERROR: GetBinaryBytes: Unknown tag: nothing");
    ExpectError([&] { log.put_bytes("empty", {}); }, errors::kTrapError, "TRAP",
                "ERROR: SetBinaryBytes: The value is empty: empty");
    ExpectError([&] { log.put_file("scan", missing); }, errors::kTrapError, "TRAP",
                "ERROR: SetBinaryDataEx: File does not exist: " + missing);
    ExpectError([&] { log.extract("nothing", scratch.File("out.bin")); }, errors::kTrapError,
                "TRAP", "ERROR: GetBinaryData: Unknown tag: nothing");
    ExpectError([&] { log.set("a b", "x"); }, errors::kXmlFailure, "Jotwick",
                "ERROR: SetTextDataEx: Invalid element name: 'a b'");
    ExpectError([&] { log.set("bell", "\x07"); }, errors::kXmlFailure, "Jotwick",
                "ERROR: SetTextDataEx: The text holds the character U+0007 at position 1, which "
                "XML cannot store");
    // None of the refused names has a slash, so there was no parent element to create and both
    // sections stay empty.
    EXPECT_TRUE(log.text_tags().empty());
    EXPECT_TRUE(log.binary_tags().empty());
    // The log keeps working after a failure.
    log.set("after", "fine");
    EXPECT_EQ(log.get("after"), "fine");
}

// The file loads without error because it is well-formed XML; the calls that need a section fail
// later. Reading a tag raises here instead of answering nullopt, while walk just returns an empty
// list.
TEST_F(LogFacade, ALogWithoutRootRaisesTheFirstMessageOfEachCall) {
    WriteBytes(scratch.File("other.xml"), "<other/>");
    log.load(scratch.Path() / "other.xml");
    ExpectError([&] { log.set("a", "x"); }, errors::kObjectNotSet, "Jotwick",
                "ERROR: cannot find Text Section element");
    ExpectError([&] { (void)log.get("a"); }, errors::kObjectNotSet, "Jotwick",
                "ERROR: cannot find Text Section element");
    ExpectError([&] { (void)log.binary_tags(); }, errors::kObjectNotSet, "Jotwick",
                "ERROR: cannot find Binary Section element");
    EXPECT_TRUE(log.walk().empty());
}

TEST_F(LogFacade, LoadAndSaveRaiseTheirErrorsAndKeepTheLogOnFailure) {
    log.set("kept", "yes");
    const std::string missing = scratch.File("missing.xml");
    ExpectError([&] { log.load(missing); }, errors::kTrapError, "TRAP",
                "File does not exist: " + missing);
    // The file ends with both elements still open, so parsing fails after some content has already
    // been read. The entry "kept" must survive that.
    WriteBytes(scratch.File("broken.xml"), "<ROOT><TEXT_SECTION>");
    ExpectError([&] { log.load(scratch.Path() / "broken.xml"); }, errors::kTrapError, "TRAP",
                "Failed loading file: " + scratch.File("broken.xml"));
    const Error unwritable = CaughtError([&] { log.save(scratch.Path() / "no" / "log.xml"); });
    // Only a nonzero number is required, since the exact error for a missing directory is left to
    // the platform.
    EXPECT_NE(unwritable.Number(), 0);
    EXPECT_EQ(log.get("kept"), "yes");
}

TEST_F(LogFacade, BytesRoundTripThroughMemoryFilesAndSavedLogs) {
    const std::vector<std::byte> all = AllByteValues();
    log.put_bytes("scan/all", all);
    // This adds a second entry beside the first, so reading scan/all below must still give the 256
    // bytes and not this single one.
    log.put_bytes("scan/all", std::vector<std::byte>{std::byte{1}});
    // With nothing to replace, unique false simply adds the entry; the next call then overwrites
    // it, and 0xFF is what remains.
    log.put_bytes("one", std::vector<std::byte>{std::byte{0}}, false);
    log.put_bytes("one", std::vector<std::byte>{std::byte{0xFF}}, false);
    EXPECT_EQ(log.get_bytes("scan/all"), all);
    EXPECT_EQ(log.get_bytes("one"), std::vector<std::byte>{std::byte{0xFF}});

    // In place, with the reader's own exceptions left alone.
    std::size_t seen = 0;
    // `seen` is assigned, not added up, so 256 is reached only if the last call receives the whole
    // value at once.
    log.read_bytes("scan/all", [&](std::span<const std::byte> bytes) { seen = bytes.size(); });
    EXPECT_EQ(seen, 256u);
    // The exception must arrive with its own type, not translated into an Error.
    EXPECT_THROW(log.read_bytes("one", [](auto) { throw std::runtime_error("mine"); }),
                 std::runtime_error);
    ExpectError([&] { log.read_bytes("none", [](auto) {}); }, errors::kTrapError, "TRAP",
                "ERROR: GetBinaryBytes: Unknown tag: none");

    log.extract("scan/all", scratch.Path() / "all.bin");
    EXPECT_EQ(ReadBytes(scratch.File("all.bin")).size(), 256u);
    log.put_file("copy", scratch.Path() / "all.bin");
    EXPECT_EQ(log.get_bytes("copy"), all);

    log.save(scratch.Path() / "log.xml");
    Log loaded;
    loaded.load(scratch.Path() / "log.xml");
    EXPECT_EQ(loaded.get_bytes("scan/all"), all);
    EXPECT_EQ(loaded.binary_tags(), (std::vector<std::string>{"scan", "one", "copy"}));
}

// A parent comes before its children, and the text section before the binary one. Depth counts the
// names in the path, so scan/front has depth 2. A text entry has size 0, since size is filled in
// for binary entries only.
TEST_F(LogFacade, WalkListsEveryEntryWithItsSectionPathAndValue) {
    log.set("scan/front", "first page");
    log.set("empty", "");
    log.put_bytes("scan/image", AllByteValues());
    const std::vector<LogEntry> entries = log.walk();
    struct Expected {
        std::string section, path;
        std::size_t depth;
        LogEntry::Kind kind;
        std::string text;
        std::size_t size;
    };
    const std::vector<Expected> expected = {
        {"TEXT_SECTION", "scan", 1, LogEntry::Kind::Element, "", 0},
        {"TEXT_SECTION", "scan/front", 2, LogEntry::Kind::Text, "first page", 0},
        {"TEXT_SECTION", "empty", 1, LogEntry::Kind::Text, "", 0},
        {"BINARY_SECTION", "scan", 1, LogEntry::Kind::Element, "", 0},
        {"BINARY_SECTION", "scan/image", 2, LogEntry::Kind::Binary, "", 256},
    };
    // Stops the test when the counts differ, because the loop indexes both lists with the same i.
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].section, expected[i].section) << i;
        EXPECT_EQ(entries[i].path, expected[i].path) << i;
        EXPECT_EQ(entries[i].depth, expected[i].depth) << i;
        EXPECT_EQ(entries[i].kind, expected[i].kind) << i;
        EXPECT_EQ(entries[i].text, expected[i].text) << i;
        EXPECT_EQ(entries[i].size, expected[i].size) << i;
    }
}

TEST_F(LogFacade, AMovedLogKeepsItsEntriesAndItsErrors) {
    log.set("a", "1");
    Log moved = std::move(log);
    EXPECT_EQ(moved.get("a"), "1");
    // The tag exists only as a text, so asking for bytes fails. The full message must still be
    // raised through the new object after the move.
    ExpectError([&] { (void)moved.get_bytes("a"); }, errors::kTrapError, "TRAP",
                "ERROR: GetBinaryBytes: Unknown tag: a");
}

} // namespace
} // namespace jotwick::testing
