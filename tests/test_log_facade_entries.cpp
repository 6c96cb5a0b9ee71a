// jotwick::Log beyond ILog's methods: the tags stored, queries and removal of
// entries, the lazy range of entries, logs in memory, and failures by kind.
#include "log/log.h"
#include "log_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace jotwick::testing {
namespace {

// Every read of a Log is a const call.
std::vector<std::string> ReadEverything(const Log& log) {
    // The results land in call order in one vector, so a single comparison in the caller checks
    // every value and where it came from.
    std::vector<std::string> seen;
    for (const LogEntry& entry : log.entries())
        seen.push_back(entry.path);
    // A missing tag would show here as "-", while get_required on the next line would throw
    // TagNotFound instead.
    seen.push_back(log.get("a").value_or("-"));
    seen.push_back(log.get_required("a"));
    seen.push_back(std::to_string(log.get_bytes("b").size()));
    log.read_bytes("b", [&](std::span<const std::byte> bytes) {
        seen.push_back(std::to_string(bytes.size()));
    });
    for (const std::string& name : log.text_tags())
        seen.push_back(name);
    for (const std::string& name : log.binary_tags())
        seen.push_back(name);
    // Without a section argument, children looks in the text section, so the binary entry "b" does
    // not appear in this part of the result.
    for (const std::string& name : log.children(""))
        seen.push_back(name);
    seen.push_back(log.contains("a") ? "yes" : "no");
    seen.push_back(std::to_string(log.walk().size()));
    seen.push_back(log.save().empty() ? "empty" : "saved");
    return seen;
}

// Three different values, so a lost or reordered byte shows wherever contents are compared rather
// than sizes.
const std::vector<std::byte> kThree = {std::byte{1}, std::byte{2}, std::byte{3}};

TEST(LogFacadeEntries, ReadsAreConstCalls) {
    Log log;
    log.set("a", "x");
    log.put_bytes("b", kThree);
    // In order: entries gives a and b, the two text reads x and x, the two byte reads 3 and 3,
    // text_tags a, binary_tags b, children a, then yes, 2 entries walked, and saved.
    EXPECT_EQ(ReadEverything(log), (std::vector<std::string>{"a", "b", "x", "x", "3", "3", "a", "b",
                                                             "a", "yes", "2", "saved"}));
}

// Callers must keep the returned tag, because a taken name is changed on the way in and the entry
// cannot be found under the requested one.
TEST(LogFacadeEntries, StoringAnswersTheTagActuallyStored) {
    ScratchDirectory scratch;
    WriteBytes(scratch.File("in.bin"), "abc");
    Log log;
    EXPECT_EQ(log.set("e", "1"), "e");
    EXPECT_EQ(log.set("e", "2"), "e.1");
    // Each further try appends the next number to the name tried last, so the third "e" becomes
    // e.1.2 and not e.2.
    EXPECT_EQ(log.set("e", "3"), "e.1.2");
    EXPECT_EQ(log.get("e.1.2"), "3");
    EXPECT_EQ(log.set("scan/e", "1"), "scan/e");
    EXPECT_EQ(log.set("scan/e", "2"), "scan/e.1");
    // With false as the last argument the existing entry is overwritten, so its tag comes back
    // without a suffix.
    EXPECT_EQ(log.set("scan/e", "replaced", false), "scan/e");
    // Names are unique within a section only: scan/e is still free here although the text section
    // already holds it.
    EXPECT_EQ(log.put_bytes("scan/e", kThree), "scan/e");
    EXPECT_EQ(log.put_bytes("scan/e", kThree), "scan/e.1");
    // put_file draws on the same names as put_bytes, so scan/e and scan/e.1 are both taken by now.
    EXPECT_EQ(log.put_file("scan/e", scratch.Path() / "in.bin"), "scan/e.1.2");
    EXPECT_EQ(log.put_file("scan/e", scratch.Path() / "in.bin", false), "scan/e");
    EXPECT_EQ(log.get_bytes("scan/e.1.2").size(), 3u);
}

TEST(LogFacadeEntries, ContainsAndChildrenLookInBothSectionsWithoutCreatingThem) {
    Log log;
    EXPECT_FALSE(log.contains("a"));
    EXPECT_TRUE(log.children("").empty());
    EXPECT_TRUE(log.children("", Section::Binary).empty());
    // Equal sizes with an untouched log show that the three queries above left the document alone;
    // get differs here, as it adds the text section.
    EXPECT_EQ(log.save().size(), Log().save().size()); // no section was made
    log.set("scan/front", "1");
    log.set("scan/back", "2");
    // The name is taken, so this is stored as scan/front.1, and it comes after scan/back in the
    // order of children.
    log.set("scan/front", "3");
    log.put_bytes("img/raw", kThree);
    for (const char* tag : {"scan", "scan/front", "scan/front.1", "img", "img/raw"})
        EXPECT_TRUE(log.contains(tag)) << tag;
    // Absent, incomplete and malformed tags all answer false instead of throwing: the empty tag,
    // "front" without its parent, a step below an entry, a space in a name, and a trailing slash.
    for (const char* tag : {"", "scan/side", "front", "scan/front/x", "img/raw/x", "a b", "scan/"})
        EXPECT_FALSE(log.contains(tag)) << tag;
    EXPECT_EQ(log.children("scan"), (std::vector<std::string>{"front", "back", "front.1"}));
    EXPECT_EQ(log.children(""), log.text_tags());
    EXPECT_EQ(log.children("img", Section::Binary), std::vector<std::string>{"raw"});
    // An entry that exists but has nothing under it gives an empty list; only a tag that is not
    // there throws.
    EXPECT_TRUE(log.children("scan/front").empty());
    // "img" exists, but in the binary section, and the default here is the text section.
    EXPECT_THROW((void)log.children("img"), TagNotFound);
    EXPECT_THROW((void)log.children("nothing", Section::Binary), TagNotFound);
}

TEST(LogFacadeEntries, RemoveTakesTheFirstEntryOfTheTagWithEverythingUnderIt) {
    Log log;
    // Storing the nested tag also creates scan and scan/front, which is why the next set finds
    // scan/front taken.
    log.set("scan/front/page", "1");
    log.set("scan/front", "2"); // scan/front.1
    log.set("keep", "3");
    log.put_bytes("scan/front", kThree);
    // One call clears the tag from both sections: the text scan/front together with its page, and
    // the binary scan/front.
    EXPECT_TRUE(log.remove("scan/front"));
    // front.1 is a sibling whose name merely begins the same way, not a child, so it survives.
    EXPECT_EQ(log.children("scan"), std::vector<std::string>{"front.1"});
    EXPECT_FALSE(log.contains("scan/front/page"));
    EXPECT_FALSE(log.contains("scan/front")); // from the binary section too
    EXPECT_EQ(log.get("scan/front.1"), "2");
    EXPECT_FALSE(log.remove("scan/front"));
    // The empty tag names no entry, so it removes nothing rather than the whole log.
    EXPECT_FALSE(log.remove(""));
    EXPECT_TRUE(log.remove("scan"));
    EXPECT_EQ(log.text_tags(), std::vector<std::string>{"keep"});

    // Saved and loaded, the log holds what is left.
    Log loaded;
    loaded.load(log.save());
    // walk covers both sections, so a count of 1 also shows that no binary "scan" stayed behind as
    // an empty parent.
    EXPECT_EQ(loaded.walk().size(), 1u); // keep
}

TEST(LogFacadeEntries, RemovingAmongManySiblingsKeepsLookupsAndUniqueNamesRight) {
    // Enough entries of one name for the element's child index and the hints
    // of unique names to be in use.
    Log log;
    std::vector<std::string> stored;
    // The returned names are kept because they grow with each step: stored[0] is "e", stored[1] is
    // "e.1", stored[2] is "e.1.2", and stored[i] holds the text of i.
    for (int i = 0; i < 40; ++i)
        stored.push_back(log.set("e", std::to_string(i)));
    log.set("other", "x");
    EXPECT_TRUE(log.remove(stored[5]));
    EXPECT_TRUE(log.remove("e")); // the first
    EXPECT_FALSE(log.contains(stored[5]));
    // The entry right after a removed one must still be found under its own name, with its own
    // text.
    EXPECT_EQ(log.get(stored[6]), "6");
    EXPECT_EQ(log.get("other"), "x");
    // 40 entries of "e" plus "other", less the two removed, leaves 39.
    EXPECT_EQ(log.text_tags().size(), 39u);
    // The freed names come back first, shortest first.
    EXPECT_EQ(log.set("e", "again"), "e");
    // "e" is taken again and stored[1] to stored[4] never left, so the search stops at the gap
    // left by stored[5].
    EXPECT_EQ(log.set("e", "again"), stored[5]);
    // No gap is left now, so the search runs past stored[39] and appends the next number, 40.
    EXPECT_EQ(log.set("e", "again"), stored[40 - 1] + ".40");
    // Down to a few children, the element still finds them.
    for (int i = 6; i < 40; ++i)
        EXPECT_TRUE(log.remove(stored[static_cast<std::size_t>(i)])) << i;
    // New entries go to the end even when they reuse a freed name, so "e" and stored[5] follow
    // "other" instead of returning to their old places. The count fits too: 39 + 3 - 34 = 8.
    EXPECT_EQ(log.children(""),
              (std::vector<std::string>{stored[1], stored[2], stored[3], stored[4], "other", "e",
                                        stored[5], stored[39] + ".40"}));
    EXPECT_EQ(log.get(stored[3]), "3");
}

TEST(LogFacadeEntries, EntriesGiveWhatWalkGivesOneAtATime) {
    Log log;
    log.set("scan/front", "first page");
    log.set("empty", "");
    log.set("scan", "own text", true); // scan.1
    log.put_bytes("scan/image", kThree);
    // Two-byte and four-byte UTF-8 sequences, so the comparison of text and size below also covers
    // characters outside ASCII.
    log.set("wide", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80");
    std::vector<LogEntry> lazy;
    for (const LogEntry& entry : log.entries())
        lazy.push_back(entry);
    const std::vector<LogEntry> walked = log.walk();
    // This has to stop the test on a mismatch, since the loop below indexes both vectors by the
    // length of walked.
    ASSERT_EQ(lazy.size(), walked.size());
    for (std::size_t i = 0; i < walked.size(); ++i) {
        EXPECT_EQ(lazy[i].section, walked[i].section) << i;
        EXPECT_EQ(lazy[i].path, walked[i].path) << i;
        EXPECT_EQ(lazy[i].depth, walked[i].depth) << i;
        EXPECT_EQ(lazy[i].kind, walked[i].kind) << i;
        EXPECT_EQ(lazy[i].text, walked[i].text) << i;
        EXPECT_EQ(lazy[i].size, walked[i].size) << i;
        // The bytes are compared by content, so it does not matter whether both entries refer to
        // the same storage.
        EXPECT_TRUE(std::ranges::equal(lazy[i].bytes, walked[i].bytes)) << i;
    }
    // Parents count as entries and text comes before binary: scan, scan/front, empty, scan.1,
    // wide, then the binary scan at 5 and scan/image at 6.
    ASSERT_EQ(walked[6].path, "scan/image");
    EXPECT_TRUE(std::ranges::equal(walked[6].bytes, kThree));
    // A log with no entries gives an iterator that is already at the end, so a loop over it never
    // runs its body.
    EXPECT_EQ(Log().entries().begin(), std::default_sentinel);
}

TEST(LogFacadeEntries, EntriesOfAHandEditedLogJoinTheirTextsAndSkipWhatIsNoElement) {
    Log log;
    const std::string xml =
        "<?xml version='1.0'?><ROOT><!-- c --><TEXT_SECTION> <a>x<![CDATA[<y>]]><!-- z -->w</a>"
        "<?pi d?><b><c/>t</b></TEXT_SECTION><OTHER><d>1</d></OTHER></ROOT>";
    log.load(std::as_bytes(std::span(xml)));
    std::vector<std::string> seen;
    for (const LogEntry& entry : log.entries())
        seen.push_back(entry.section + " " + entry.path + " " + std::to_string(entry.depth) + " " +
                       entry.text);
    // The text of a joins x, the CDATA content and w across the comment. The blank before a, the
    // comments and the processing instruction yield no entries. Depth counts from the section, so
    // b/c is at 2, and the children of OTHER are listed like those of the known section.
    EXPECT_EQ(seen, (std::vector<std::string>{"TEXT_SECTION a 1 x<y>w", "TEXT_SECTION b 1 t",
                                              "TEXT_SECTION b/c 2 ", "OTHER d 1 1"}));
}

TEST(LogFacadeEntries, AChangeDuringAPassOverTheEntriesRaisesAtTheNextStep) {
    Log log;
    log.set("a", "1");
    log.set("b", "2");
    // The range can outlive a change to the log, but an iterator taken from it cannot; the loop at
    // the end reuses this same object.
    const LogEntries entries = log.entries();
    LogEntries::iterator at = entries.begin();
    EXPECT_EQ(at->path, "a");
    // A remove that finds nothing and a plain read leave the iterator valid, so the step after
    // them must succeed.
    EXPECT_FALSE(log.remove("none")); // no change
    (void)log.get("b");
    ++at;
    EXPECT_EQ(at->path, "b");
    // This removes the entry the iterator stands on, so from here it is only advanced, never
    // dereferenced.
    EXPECT_TRUE(log.remove("b"));
    EXPECT_TRAP(++at, u"The log changed while its entries were being read");
    // A new pass sees the log as it is.
    std::size_t count = 0;
    for (const LogEntry& entry : entries) {
        EXPECT_EQ(entry.path, "a");
        ++count;
    }
    EXPECT_EQ(count, 1u);
}

TEST(LogFacadeEntries, ALogRoundTripsThroughMemoryAndAFailedLoadSaysWhereAndWhy) {
    ScratchDirectory scratch;
    Log log;
    // XML parsers turn a literal carriage return and line feed into a single line feed, so this
    // text comes back whole only if saving protects the carriage return.
    log.set("note", "a\r\nb");
    log.put_bytes("all", kThree);
    const std::vector<std::byte> bytes = log.save();
    log.save(scratch.Path() / "log.xml");
    const std::string file = ReadBytes(scratch.File("log.xml"));
    // Both forms of save must give the same bytes, so a log kept in memory can be written out
    // later and match a saved file.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), file);

    Log loaded;
    loaded.load(bytes);
    EXPECT_EQ(loaded.get("note"), "a\r\nb");
    EXPECT_EQ(loaded.get_bytes("all"), kThree);

    // On the second line <TEXT_SECTION> fills columns 1 to 14, <a> 15 to 17 and x 18, so "</" is
    // at 19 and 20 and the b at 21.
    const std::string broken = "<ROOT>\n<TEXT_SECTION><a>x</b>";
    try {
        loaded.load(std::as_bytes(std::span(broken)));
        ADD_FAILURE() << "loaded";
    } catch (const LoadError& error) {
        EXPECT_EQ(error.Number(), errors::kTrapError);
        EXPECT_EQ(U8(error.Description()), "Failed loading bytes");
        // A load from memory has no file to name: the path stays empty and the message says
        // "bytes" where a file's name would be.
        EXPECT_EQ(error.path(), std::filesystem::path());
        EXPECT_EQ(error.line(), 2u);
        EXPECT_EQ(error.column(), 21u); // the name in "</b>"
        EXPECT_EQ(error.reason(), "mismatched tag");
        EXPECT_EQ(error.message(), "Failed loading bytes\nbytes:2:21: mismatched tag");
    }
    // A failed load leaves the earlier contents in place, so the caller can go on using the log.
    EXPECT_EQ(loaded.get("note"), "a\r\nb"); // kept

    WriteBytes(scratch.File("broken.xml"), broken);
    try {
        loaded.load(scratch.Path() / "broken.xml");
        ADD_FAILURE() << "loaded";
    } catch (const LoadError& error) {
        // The same broken text read from a file reports the same line and column, but with the
        // file's path in the error and in both lines of what().
        EXPECT_EQ(error.path(), scratch.Path() / "broken.xml");
        EXPECT_STREQ(error.what(), ("Failed loading file: " + scratch.File("broken.xml") + "\n" +
                                    scratch.File("broken.xml") + ":2:21: mismatched tag")
                                       .c_str());
    }
}

// Asserts that `call` raises FileError about `file` with `condition`.
template <class Call>
void ExpectFileError(Call&& call, const std::filesystem::path& file, std::errc condition,
                     const std::string& description) {
    // Only FileError is caught here; an exception of another kind leaves the helper and makes the
    // test fail.
    try {
        call();
        ADD_FAILURE() << "no error: " << description;
    } catch (const FileError& error) {
        EXPECT_EQ(error.path(), file) << description;
        EXPECT_EQ(error.condition(), condition) << description;
        EXPECT_EQ(error.message(), description);
    }
}

TEST(LogFacadeEntries, FailuresAreRaisedAsTheirKindWithTheNumberSourceAndDescriptionOfTheLog) {
    ScratchDirectory scratch;
    Log log;
    const std::filesystem::path missing = scratch.Path() / "missing.xml";
    // The directory "no" is never created, so writing to this path fails on the missing parent.
    const std::filesystem::path nowhere = scratch.Path() / "no" / "log.xml";
    ExpectFileError([&] { log.load(missing); }, missing, std::errc::no_such_file_or_directory,
                    "File does not exist: " + missing.string());
    ExpectFileError([&] { log.put_file("f", missing); }, missing,
                    std::errc::no_such_file_or_directory,
                    "ERROR: SetBinaryDataEx: File does not exist: " + missing.string());
    try {
        log.save(nowhere);
        ADD_FAILURE() << "saved";
    } catch (const FileError& error) {
        EXPECT_EQ(error.Number(), errors::kFileNotFound);
        EXPECT_EQ(error.condition(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(error.path(), nowhere);
    }
    log.put_bytes("b", kThree);
    // The expected text comes from making the same failing call a second time, so this checks that
    // the message is repeatable, while the path and condition are checked against fixed values.
    ExpectFileError([&] { log.extract("b", nowhere); }, nowhere,
                    std::errc::no_such_file_or_directory,
                    CaughtError([&] { log.extract("b", nowhere); }).message());

    EXPECT_THROW((void)log.get_required("a/b"), TagNotFound);
    EXPECT_THROW((void)log.get_bytes("none"), TagNotFound);
    // The target path could be written, so the unknown tag alone causes the failure, and it is
    // reported as TagNotFound and not as a FileError.
    EXPECT_THROW(log.extract("none", scratch.Path() / "x"), TagNotFound);
    const Error notFound = CaughtError([&] { (void)log.get_bytes("none"); });
    EXPECT_EQ(notFound.message(), "ERROR: GetBinaryBytes: Unknown tag: none");
    // Storing is strict about names: a space, an empty tag, a leading digit, and empty steps at
    // the end or the start are all refused, in both sections.
    for (const char* bad : {"a b", "", "1st", "scan/", "//a"}) {
        EXPECT_THROW(log.set(bad, "x"), InvalidTag) << bad;
        EXPECT_THROW(log.put_bytes(bad, kThree), InvalidTag) << bad;
    }
    const Error invalid = CaughtError([&] { log.set("a b", "x"); });
    EXPECT_EQ(invalid.Number(), errors::kXmlFailure);
    EXPECT_EQ(invalid.message(), "ERROR: SetTextDataEx: Invalid element name: 'a b'");
    // What is of no kind stays a plain Error.
    try {
        // Handlers are tried in order, so the specific kinds stand before Error; otherwise the
        // general handler would take them and hide a wrong kind.
        log.put_bytes("empty", {});
        ADD_FAILURE() << "stored";
    } catch (const TagNotFound&) {
        ADD_FAILURE() << "a TagNotFound";
    } catch (const InvalidTag&) {
        ADD_FAILURE() << "an InvalidTag";
    } catch (const FileError&) {
        ADD_FAILURE() << "a FileError";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), "ERROR: SetBinaryBytes: The value is empty: empty");
    }
}

} // namespace
} // namespace jotwick::testing

namespace jotwick::testing {
namespace {

TEST(LogFacadeEntries, GetAnswersWhatILogAnswersForEveryKindOfTag) {
    const std::string xml =
        "<?xml version='1.0'?><ROOT><TEXT_SECTION><a>x<b>y</b>z<c/></a><a>second</a>"
        "<caf\xC3\xA9>\xE2\x82\xAC</caf\xC3\xA9><bin dt:dt='bin.base64' "
        "xmlns:dt='urn:schemas-microsoft-com:datatypes'>YWJj</bin>"
        "<n><e></e></n></TEXT_SECTION></ROOT>";
    Log log;
    log.load(std::as_bytes(std::span(xml)));
    ILog reference;
    // Both logs are loaded from the same bytes, so any difference in the loop comes from the
    // lookup and not from the data.
    reference.LoadFromMemory({reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()});
    const std::string far = std::string(40'000, 'x');
    // The list mixes nested and repeated tags, doubled, leading and trailing slashes, a non-ASCII
    // name, missing and empty tags, and names 40,000 characters long.
    for (const std::string& tag : std::vector<std::string>{
             "a", "a/b", "a/c", "a/b/none", "a//b", "a/", "/a", "//a", "caf\xC3\xA9", "bin", "n/e",
             "n/e/", "none", "", "a/b/" + far, far}) {
        const std::u16string tag16 = FromUtf8(tag);
        const std::optional<std::string> got = log.get(tag);
        EXPECT_EQ(got.has_value(), reference.Contains(tag16, false)) << tag.substr(0, 20);
        // A missing tag is compared as empty text; the line above is what tells it apart from an
        // entry that is present but empty, such as n/e.
        EXPECT_EQ(got.value_or(""), U8(reference.GetTextDataEx(tag16, false))) << tag.substr(0, 20);
    }
    // The text of nested elements is joined in document order, x then y then z, and the second "a"
    // is not read.
    EXPECT_EQ(log.get("a"), "xyz");
    EXPECT_EQ(log.get("a//b"), "y");
    // The text of an element typed as base64 is returned as written, without decoding.
    EXPECT_EQ(log.get("bin"), "YWJj");
    EXPECT_EQ(log.get_required("caf\xC3\xA9"), "\xE2\x82\xAC");
    // A tag too long for the 16-bit positions of tags fails as ILog's does.
    EXPECT_EQ(CaughtError([&] { (void)log.get(far + "/a"); }).Number(), errors::kOverflow);
    // A log without its text section still gets one from a read, as ILog's does.
    Log fresh;
    EXPECT_EQ(fresh.get("a"), std::nullopt);
    const std::vector<std::byte> saved = fresh.save();
    // The section name must appear in the saved bytes although the only call before saving was a
    // read that found nothing.
    EXPECT_NE(
        std::string(reinterpret_cast<const char*>(saved.data()), saved.size()).find("TEXT_SECTION"),
        std::string::npos);
}

} // namespace
} // namespace jotwick::testing
