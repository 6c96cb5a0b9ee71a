// ILog::Rebuild: a log built node by node, the mirror of Walk.
#include "log_fixture.h"

#include "support/error.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace jotwick::testing {
namespace {

// Hands every node a walk reports to a builder, as it comes.
class Copier final : public LogVisitor {
public:
    explicit Copier(LogBuilder& builder) : m_builder(builder) {}
    bool Enter(const LogNode& element) override {
        m_builder.Enter(element);
        return true;
    }
    void Leave(const LogNode&) override { m_builder.Leave(); }
    void Leaf(const LogNode& node) override { m_builder.Leaf(node); }

private:
    LogBuilder& m_builder;
};

class LogRebuild : public ::testing::Test {
protected:
    // The file that `log` saves.
    std::string Saved(ILog& log) {
        log.Save(scratch.File16("saved.xml"));
        return ReadBytes(scratch.File("saved.xml"));
    }

    RecordingLog recording;
    ILog& log = recording.log;
    ScratchDirectory scratch;
};

TEST_F(LogRebuild, AWalkFedToABuilderGivesTheSameFile) {
    const std::string file =
        "<?xml version='1.0'?>\n<ROOT xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">"
        "<TEXT_SECTION><a>x&amp;<![CDATA[y<]]><b>inner</b><!--note--><!----><![CDATA[]]> </a><a/><c>&#13;&#10;</c>"
        "</TEXT_SECTION><BINARY_SECTION><img dt:dt=\"bin.base64\">AAEC/w==</img><img "
        "dt:dt=\"bin.base64\">YWJj</img></BINARY_SECTION><?keep data?></ROOT>";
    WriteBytes(scratch.File("log.xml"), file);
    ILog source;
    source.Load(scratch.File16("log.xml"));
    const std::string expected = Saved(source);
    log.Rebuild([&](LogBuilder& builder) {
        Copier copier(builder);
        ASSERT_TRUE(source.Walk(copier));
    });
    EXPECT_EQ(Saved(log), expected);
    EXPECT_EQ(U8(log.GetTextData(u"c")), "\r\n");
    EXPECT_EQ(log.GetBinaryBytes(u"img"), (std::vector<std::uint8_t>{0, 1, 2, 255}));
    EXPECT_TRUE(recording.boxes.empty());
}

TEST_F(LogRebuild, ARefusedNodeLeavesTheLogAsItWas) {
    log.SetTextData(u"kept", u"1");
    const std::string before = Saved(log);
    const auto element = [](std::u16string_view name) {
        LogNode node;
        node.name = name;
        return node;
    };
    const auto leaf = [](LogNode::Kind kind, std::u16string_view text) {
        LogNode node;
        node.kind = kind;
        node.text = text;
        return node;
    };
    const std::vector<std::function<void(LogBuilder&)>> refused = {
        [&](LogBuilder& b) { b.Enter(element(u"a b")); },
        [&](LogBuilder& b) { b.Leave(); },
        [&](LogBuilder& b) { b.Leaf(leaf(LogNode::Kind::Comment, u"a--b")); },
        [&](LogBuilder& b) { b.Leaf(leaf(LogNode::Kind::Text, u"bell\u0007")); },
        [&](LogBuilder& b) { b.Leaf(leaf(LogNode::Kind::Element, u"x")); },
        [&](LogBuilder& b) {
            LogNode binary = element(u"img");
            binary.kind = LogNode::Kind::Binary;
            b.Enter(binary);
            b.Leaf(leaf(LogNode::Kind::Text, u"inside"));
        },
    };
    for (std::size_t i = 0; i < refused.size(); ++i) {
        EXPECT_THROW(log.Rebuild([&](LogBuilder& builder) {
            builder.Enter(element(u"TEXT_SECTION"));
            builder.Enter(element(u"new"));
            builder.Leave();
            builder.Leave();
            refused[i](builder);
        }),
                     Error)
            << "case " << i;
        EXPECT_EQ(Saved(log), before) << "case " << i;
    }
    EXPECT_EQ(U8(log.GetTextData(u"kept")), "1");
}

} // namespace
} // namespace jotwick::testing
