// ILog's additions for C++ hosts: the read-only walk and binary values held in memory.
#include "base/base64.h"
#include "log_fixture.h"
#include "xml/file_values.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace jotwick::testing {
namespace {

// Every event of a walk as one line: "> depth name [text] (size)", "< name", ". kind text".
// In a walk of UTF-8 texts (`utf8`), the texts are read from LogNode::utf8,
// and LogNode::text must be empty. In a walk of sizes alone, LogNode::bytes must be empty.
class Recorder final : public LogVisitor {
public:
    // An empty skip matches no element name, so by default every element is entered. The utf8 and
    // bytes choices must be the same as those given to Walk, or the recorder's own checks fail.
    explicit Recorder(std::string skip = {}, bool utf8 = false, LogBytes bytes = LogBytes::Whole)
        : m_skip(std::move(skip)), m_utf8(utf8), m_bytes(bytes) {}

    bool Enter(const LogNode& element) override {
        std::string line = "> " + std::to_string(element.depth) + " " + U8(element.name);
        if (element.kind == LogNode::Kind::Binary) {
            // A whole walk must deliver exactly as many bytes as it announces. The size is printed
            // in both modes, so the lines of the two can be compared.
            EXPECT_EQ(element.bytes.size(), m_bytes == LogBytes::Whole ? element.size : 0u);
            line += " (" + std::to_string(element.size) + ")";
        } else {
            line += " [" + Text(element) + "]";
            if (element.hasChildElements) line += " +";
        }
        lines.push_back(line);
        // False tells the walk to leave out what the element holds. Leave still follows for that
        // element, as the skipping test expects.
        return U8(element.name) != m_skip;
    }
    void Leave(const LogNode& element) override { lines.push_back("< " + U8(element.name)); }
    void Leaf(const LogNode& node) override {
        // Indexed by the numeric value of LogNode::Kind, so the order must follow that enum. The
        // first two names keep the later indexes right; elements and binary values are expected
        // through Enter.
        static constexpr const char* kKinds[] = {"element", "binary",  "text",
                                                 "cdata",   "comment", "pi"};
        lines.push_back(". " + std::to_string(node.depth) + " " +
                        kKinds[static_cast<int>(node.kind)] + " " + U8(node.name) +
                        (node.name.empty() ? "" : " ") + Text(node));
    }

    std::vector<std::string> lines;

private:
    // Gives UTF-8 whichever field the walk filled, so lines from a UTF-16 walk and a UTF-8 walk
    // can be compared directly.
    std::string Text(const LogNode& node) const {
        if (!m_utf8) {
            EXPECT_TRUE(node.utf8.empty());
            return U8(node.text);
        }
        EXPECT_TRUE(node.text.empty());
        return std::string(node.utf8);
    }

    std::string m_skip;
    bool m_utf8;
    LogBytes m_bytes;
};

class LogWalk : public ::testing::Test {
protected:
    RecordingLog recording;
    // Refers to the log inside recording, so recording must be declared first.
    ILog& log = recording.log;
    ScratchDirectory scratch;
};

TEST_F(LogWalk, ReportsEveryNodeInDocumentOrderWithDepthsAndValues) {
    WriteBytes(scratch.File("log.xml"),
               "<?xml version='1.0'?><ROOT xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">"
               "<TEXT_SECTION><a>x<![CDATA[y]]><b>inner</b><!--note--></a><c/></TEXT_SECTION>"
               "<BINARY_SECTION><img dt:dt=\"bin.base64\">YWJj</img></BINARY_SECTION>"
               "<?keep data?></ROOT>");
    log.Load(scratch.File16("log.xml"));
    Recorder recorder;
    ASSERT_TRUE(log.Walk(recorder));
    // ROOT itself is not reported, and its children have depth 0. The brackets join only the text
    // and CDATA directly inside an element, so a shows xy without the inner of b, and + marks a
    // child element. YWJj is base64 for abc, hence the size 3 for img.
    const std::vector<std::string> expected = {
        "> 0 TEXT_SECTION [] +",
        "> 1 a [xy] +",
        ". 2 text x",
        ". 2 cdata y",
        "> 2 b [inner]",
        ". 3 text inner",
        "< b",
        ". 2 comment note",
        "< a",
        "> 1 c []",
        "< c",
        "< TEXT_SECTION",
        "> 0 BINARY_SECTION [] +",
        "> 1 img (3)",
        "< img",
        "< BINARY_SECTION",
        ". 0 pi keep data",
    };
    EXPECT_EQ(recorder.lines, expected);
    EXPECT_TRUE(recording.boxes.empty());
}

// The same walk with the texts as the log stores them, in UTF-8: one run where
// it lies, more than one joined, names and the rest as before.
TEST_F(LogWalk, TextsComeInUtf8AsStoredWhenAsked) {
    WriteBytes(
        scratch.File("log.xml"),
        "<?xml version='1.0'?><ROOT xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">"
        "<TEXT_SECTION><a>caf\xC3\xA9<![CDATA[ \xF0\x9F\x98\x80]]><b>&lt;\xE2\x82\xAC&gt;</b>"
        "<!--n\xC3\xB6te--></a><c/><d>\r\n</d></TEXT_SECTION>"
        "<BINARY_SECTION><img dt:dt=\"bin.base64\">YWJj</img></BINARY_SECTION>"
        "<?keep d\xC3\xA4ta?></ROOT>");
    log.Load(scratch.File16("log.xml"));
    Recorder utf16;
    Recorder utf8({}, true);
    ASSERT_TRUE(log.Walk(utf16, LogText::Utf16));
    ASSERT_TRUE(log.Walk(utf8, LogText::Utf8));
    EXPECT_EQ(utf8.lines, utf16.lines);
    // Comparing the two walks would miss an error common to both, so one line is also checked byte
    // for byte: the text run and the CDATA run of a come joined.
    EXPECT_EQ(utf8.lines.at(1), "> 1 a [caf\xC3\xA9 \xF0\x9F\x98\x80] +");
    EXPECT_TRUE(recording.boxes.empty());
}

// ReadTextData gives what GetTextDataEx gives, in UTF-8 and in pieces: the
// text of everything inside the entry, a binary value inside it as base64.
TEST_F(LogWalk, TextsAreReadOutInUtf8Pieces) {
    // 20,000 bytes become 26,668 characters of base64, 6,667 groups of four, so holder has a long
    // value between two short texts.
    std::vector<std::uint8_t> bytes(20000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    std::string encoded;
    base64::Append(encoded, bytes);
    WriteBytes(scratch.File("log.xml"),
               "<?xml version='1.0'?><ROOT xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">"
               "<TEXT_SECTION><plain>Gr\xC3\xBC\xC3\x9F \xE2\x9C\x93</plain>"
               "<mixed>a<![CDATA[<b>]]><x>c<y>d</y></x>e</mixed>"
               "<holder>[<img dt:dt=\"bin.base64\">" +
                   encoded +
                   "</img>]</holder>"
                   "<empty/></TEXT_SECTION></ROOT>");
    log.Load(scratch.File16("log.xml"));
    for (const std::u16string tag : {u"plain", u"mixed", u"holder", u"empty"}) {
        std::string read;
        std::size_t pieces = 0;
        // For empty, the reader is never called, as each piece must hold something, yet the call
        // still returns true; read then stays empty like the answer of GetTextData.
        ASSERT_TRUE(log.ReadTextData(tag, true, [&](std::string_view piece) {
            EXPECT_FALSE(piece.empty());
            read += piece;
            ++pieces;
        }));
        // In mixed, the CDATA content counts as literal text, and the text of x and of the y
        // inside it joins in document order.
        EXPECT_EQ(read, U8(log.GetTextData(tag))) << U8(tag);
        if (tag == u"plain") {
            EXPECT_EQ(pieces, 1u); // the stored text itself
        }
    }
    std::string holder;
    log.ReadTextData(u"holder", true, [&](std::string_view piece) { holder += piece; });
    EXPECT_EQ(holder, "[" + encoded + "]");

    const auto nothing = [](std::string_view) { ADD_FAILURE() << "a piece of nothing"; };
    EXPECT_FALSE(log.ReadTextData(u"none", false, nothing));
    EXPECT_TRUE(recording.boxes.empty());
    // A missing tag gives false either way; passing true only adds the box, which carries the name
    // GetTextDataEx.
    EXPECT_FALSE(log.ReadTextData(u"a/none", true, nothing));
    EXPECT_EQ(recording.TakeBoxes(),
              std::vector<std::string>{"ERROR: GetTextDataEx: Unknown tag: a/none"});
    // An exception from the reader reaches the caller and shows no box, unlike a missing tag.
    EXPECT_THROW(log.ReadTextData(u"plain", true, [](auto) { throw std::runtime_error("reader"); }),
                 std::runtime_error);
    EXPECT_TRUE(recording.boxes.empty());
}

TEST_F(LogWalk, SkipsWhatAnElementHoldsWhenAskedAndReportsNothingWithoutRoot) {
    log.SetTextData(u"a/b", u"1");
    log.SetTextData(u"c", u"2");
    Recorder skipping("a");
    ASSERT_TRUE(log.Walk(skipping));
    // The brackets after a are empty because the 1 lies in b, not directly in a. With a skipped, b
    // is absent, yet a still gets its leave line.
    const std::vector<std::string> expected = {
        "> 0 TEXT_SECTION [] +", "> 1 a [] +", "< a", "> 1 c [2]", ". 2 text 2", "< c",
        "< TEXT_SECTION"};
    EXPECT_EQ(skipping.lines, expected);

    // The file loads, but its root is not named ROOT, so the walk answers false and calls the
    // visitor for nothing.
    WriteBytes(scratch.File("other.xml"), "<other/>");
    log.Load(scratch.File16("other.xml"));
    Recorder nothing;
    EXPECT_FALSE(log.Walk(nothing));
    EXPECT_TRUE(nothing.lines.empty());
}

TEST_F(LogWalk, DeepLogsAreWalkedWithoutRecursion) {
    std::string xml = "<ROOT>";
    // A walk that called itself for each level would need 100,000 nested calls here, enough to
    // risk exhausting the stack.
    constexpr int kDepth = 100000;
    for (int i = 0; i < kDepth; ++i)
        xml += "<e>";
    for (int i = 0; i < kDepth; ++i)
        xml += "</e>";
    xml += "</ROOT>";
    WriteBytes(scratch.File("deep.xml"), xml);
    log.Load(scratch.File16("deep.xml"));
    struct Deepest final : LogVisitor {
        std::size_t depth = 0;
        bool Enter(const LogNode& element) override {
            depth = std::max(depth, element.depth);
            return true;
        }
        void Leaf(const LogNode&) override {}
    } deepest;
    ASSERT_TRUE(log.Walk(deepest));
    // The outermost e has depth 0, so 100,000 nested elements end at depth 99,999.
    EXPECT_EQ(deepest.depth, std::size_t{kDepth - 1});
}

TEST_F(LogWalk, BytesHeldInMemoryAreStoredAndReadBackLikeFiles) {
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    // True adds and false replaces, as for texts. The first value goes to img, the second to img.1
    // because img is taken, and the third replaces img while img.1 keeps its bytes.
    log.SetBinaryBytes(u"scan/img", all, true);
    log.SetBinaryBytes(u"scan/img", std::vector<std::uint8_t>{1, 2}, true);
    log.SetBinaryBytes(u"scan/img", std::vector<std::uint8_t>{3}, false);
    EXPECT_EQ(log.GetBinaryBytes(u"scan/img"), std::vector<std::uint8_t>{3});
    EXPECT_EQ(log.GetBinaryBytes(u"scan/img.1"), (std::vector<std::uint8_t>{1, 2}));

    // The same value through a file and through memory.
    log.GetBinaryData(u"scan/img.1", scratch.File16("out.bin"));
    EXPECT_EQ(ReadBytes(scratch.File("out.bin")), std::string("\x01\x02", 2));
    log.SetBinaryData(u"file", scratch.File16("out.bin"));
    EXPECT_EQ(log.GetBinaryBytes(u"file"), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_TRUE(recording.boxes.empty());

    log.SetBinaryBytes(u"empty", {}, true);
    EXPECT_TRUE(log.GetBinaryBytes(u"missing").empty());
    log.SetBinaryBytes(u"a b", all, true);
    const std::vector<std::string> boxes = recording.TakeBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], "ERROR: SetBinaryBytes: The value is empty: empty");
    EXPECT_EQ(boxes[1], "ERROR: GetBinaryBytes: Unknown tag: missing");
    // Only the beginning is compared; the rest of this message is left open.
    EXPECT_EQ(boxes[2].rfind("ERROR: SetBinaryBytes: Invalid element name", 0), 0u) << boxes[2];
    // The empty value, the missing tag and the bad name left no elements behind, and scan is
    // listed once although it holds two entries.
    EXPECT_EQ(recording.BinaryTags(), (std::vector<std::string>{"scan", "file"}));
}

TEST_F(LogWalk, StoredBytesAreReadInPlaceAndWhatTheReaderRaisesPassesThrough) {
    log.SetBinaryBytes(u"scan/img", std::vector<std::uint8_t>{7, 8, 9}, true);
    const std::uint8_t* first = nullptr;
    std::vector<std::uint8_t> seen;
    const auto reader = [&](std::span<const std::uint8_t> bytes) {
        // The first call notes the address, and the second read of the same entry must hand over
        // the same one.
        if (first == nullptr) first = bytes.data();
        EXPECT_EQ(bytes.data(), first); // the stored bytes themselves, not a copy
        seen.assign(bytes.begin(), bytes.end());
    };
    ASSERT_TRUE(log.ReadBinaryBytes(u"scan/img", reader));
    ASSERT_TRUE(log.ReadBinaryBytes(u"scan/img", reader));
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{7, 8, 9}));

    EXPECT_FALSE(log.ReadBinaryBytes(u"scan/none", reader));
    EXPECT_EQ(recording.TakeBoxes(),
              std::vector<std::string>{"ERROR: GetBinaryBytes: Unknown tag: scan/none"});
    EXPECT_THROW(log.ReadBinaryBytes(u"scan/img", [](auto) { throw std::runtime_error("reader"); }),
                 std::runtime_error);
    EXPECT_TRUE(recording.boxes.empty());
}

// A walk of sizes alone reports the same nodes and sizes as a whole walk and reads no stored
// file: one that a load left in the log's file is not read, so a cut in that file, which a whole
// walk refuses, does not touch it.
TEST_F(LogWalk, SizesAloneReadNoStoredFile) {
    log.SetTextData(u"note", u"text");
    log.SetBinaryBytes(u"scan/small", std::vector<std::uint8_t>{1, 2, 3}, true);
    std::vector<std::uint8_t> large(1'000'000); // left in the log's file on a load that allows it
    // The product alone repeats every 256 bytes; the shifted index changes the pattern every 2,048
    // bytes, so distant parts of the value differ.
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<std::uint8_t>(i * 7 ^ (i >> 11));
    log.SetBinaryBytes(u"scan/large", large, true);
    const std::string path = scratch.File("log.xml");
    log.Save(FromUtf8(path));

    // This whole walk of the log in memory is the reference for both later walks of sizes.
    Recorder whole;
    ASSERT_TRUE(log.Walk(whole));
    EXPECT_EQ(whole.lines,
              (std::vector<std::string>{
                  "> 0 TEXT_SECTION [] +", "> 1 note [text]", ". 2 text text", "< note",
                  "< TEXT_SECTION", "> 0 BINARY_SECTION [] +", "> 1 scan [] +", "> 2 small (3)",
                  "< small", "> 2 large (1000000)", "< large", "< scan", "< BINARY_SECTION"}));
    Recorder sizes({}, false, LogBytes::SizeOnly);
    ASSERT_TRUE(log.Walk(sizes, LogText::Utf16, LogBytes::SizeOnly));
    EXPECT_EQ(sizes.lines, whole.lines);

    if (!xml::detail::CanLeaveValues()) return; // nothing is left in a file here
    RecordingLog left;
    // Set before Load, because it is during the load that the bytes are either read in or left in
    // the file.
    left.log.LeaveStoredFilesInLogFile(true);
    left.log.Load(FromUtf8(path));
    // The large value takes 1,333,336 characters of base64, so a file of 1,000 bytes has lost
    // nearly all of it. The next walk must still report 1000000, which it can do only without
    // going back to the file.
    std::filesystem::resize_file(path, 1000); // cut in place, inside the large file's text
    Recorder cut({}, true, LogBytes::SizeOnly);
    ASSERT_TRUE(left.log.Walk(cut, LogText::Utf8, LogBytes::SizeOnly));
    EXPECT_EQ(cut.lines, whole.lines);
    Recorder refused;
    // This walk needs the bytes themselves, so it meets the cut and throws to its caller; no box
    // is shown.
    EXPECT_THROW(left.log.Walk(refused), Error);
    EXPECT_TRUE(left.boxes.empty());
}

} // namespace
} // namespace jotwick::testing
