// ILog's additions for C++ hosts: the read-only walk and binary values held in memory.
#include "log_fixture.h"

#include <gtest/gtest.h>

#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace jotwick::testing {
namespace {

// Every event of a walk as one line: "> depth name [text] (bytes)", "< name", ". kind text".
class Recorder final : public LogVisitor {
public:
    explicit Recorder(std::string skip = {}) : m_skip(std::move(skip)) {}

    bool Enter(const LogNode& element) override {
        std::string line = "> " + std::to_string(element.depth) + " " + U8(element.name);
        if (element.kind == LogNode::Kind::Binary) {
            line += " (" + std::to_string(element.bytes.size()) + ")";
        } else {
            line += " [" + U8(element.text) + "]";
            if (element.hasChildElements) line += " +";
        }
        lines.push_back(line);
        return U8(element.name) != m_skip;
    }
    void Leave(const LogNode& element) override { lines.push_back("< " + U8(element.name)); }
    void Leaf(const LogNode& node) override {
        static constexpr const char* kKinds[] = {"element", "binary", "text",
                                                 "cdata",   "comment", "pi"};
        lines.push_back(". " + std::to_string(node.depth) + " " +
                        kKinds[static_cast<int>(node.kind)] + " " + U8(node.name) +
                        (node.name.empty() ? "" : " ") + U8(node.text));
    }

    std::vector<std::string> lines;

private:
    std::string m_skip;
};

class LogWalk : public ::testing::Test {
protected:
    RecordingLog recording;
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
    const std::vector<std::string> expected = {
        "> 0 TEXT_SECTION [] +", "> 1 a [xy] +",  ". 2 text x",     ". 2 cdata y",
        "> 2 b [inner]",         ". 3 text inner", "< b",           ". 2 comment note",
        "< a",                   "> 1 c []",       "< c",           "< TEXT_SECTION",
        "> 0 BINARY_SECTION [] +", "> 1 img (3)",  "< img",         "< BINARY_SECTION",
        ". 0 pi keep data",
    };
    EXPECT_EQ(recorder.lines, expected);
    EXPECT_TRUE(recording.boxes.empty());
}

TEST_F(LogWalk, SkipsWhatAnElementHoldsWhenAskedAndReportsNothingWithoutRoot) {
    log.SetTextData(u"a/b", u"1");
    log.SetTextData(u"c", u"2");
    Recorder skipping("a");
    ASSERT_TRUE(log.Walk(skipping));
    const std::vector<std::string> expected = {"> 0 TEXT_SECTION [] +", "> 1 a [] +", "< a",
                                               "> 1 c [2]",            ". 2 text 2", "< c",
                                               "< TEXT_SECTION"};
    EXPECT_EQ(skipping.lines, expected);

    WriteBytes(scratch.File("other.xml"), "<other/>");
    log.Load(scratch.File16("other.xml"));
    Recorder nothing;
    EXPECT_FALSE(log.Walk(nothing));
    EXPECT_TRUE(nothing.lines.empty());
}

TEST_F(LogWalk, DeepLogsAreWalkedWithoutRecursion) {
    std::string xml = "<ROOT>";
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
    EXPECT_EQ(deepest.depth, std::size_t{kDepth - 1});
}

TEST_F(LogWalk, BytesHeldInMemoryAreStoredAndReadBackLikeFiles) {
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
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
    EXPECT_EQ(boxes[2].rfind("ERROR: SetBinaryBytes: Invalid element name", 0), 0u) << boxes[2];
    EXPECT_EQ(recording.BinaryTags(), (std::vector<std::string>{"scan", "file"}));
}

TEST_F(LogWalk, StoredBytesAreReadInPlaceAndWhatTheReaderRaisesPassesThrough) {
    log.SetBinaryBytes(u"scan/img", std::vector<std::uint8_t>{7, 8, 9}, true);
    const std::uint8_t* first = nullptr;
    std::vector<std::uint8_t> seen;
    const auto reader = [&](std::span<const std::uint8_t> bytes) {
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

} // namespace
} // namespace jotwick::testing
