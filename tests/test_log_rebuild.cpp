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
        "<note lang=\"en\" xml:space=\"preserve\" q='a\"b'> x </note>"
        "</TEXT_SECTION><BINARY_SECTION><img dt:dt=\"bin.base64\">AAEC/w==</img><img "
        "dt:dt=\"bin.base64\" source=\"scanner\">YWJj</img></BINARY_SECTION><?keep data?></ROOT>";
    WriteBytes(scratch.File("log.xml"), file);
    ILog source;
    source.Load(scratch.File16("log.xml"));
    const std::string expected = Saved(source);
    log.Rebuild([&](LogBuilder& builder) {
        Copier copier(builder);
        ASSERT_TRUE(source.Walk(copier));
    });
    EXPECT_EQ(Saved(log), expected);
    EXPECT_NE(expected.find("<note lang=\"en\" xml:space=\"preserve\" q=\"a&quot;b\">"),
              std::string::npos);
    EXPECT_EQ(U8(log.GetTextData(u"c")), "\r\n");
    EXPECT_EQ(log.GetBinaryBytes(u"img"), (std::vector<std::uint8_t>{0, 1, 2, 255}));
    EXPECT_TRUE(recording.boxes.empty());
}

// Leave reports the element that Enter reported, with its name and
// attributes intact, however many elements are open at once; the views that
// Enter was given stay valid until then.
class Matcher final : public LogVisitor {
public:
    bool Enter(const LogNode& element) override {
        std::u16string attributes;
        for (const LogAttribute& attribute : element.attributes)
            attributes += std::u16string(attribute.name) + u"=" + std::u16string(attribute.value) + u";";
        m_open.push_back(std::u16string(element.name) + u" " + attributes);
        m_entered.push_back(element.name);
        return true;
    }
    void Leave(const LogNode& element) override {
        std::u16string attributes;
        for (const LogAttribute& attribute : element.attributes)
            attributes += std::u16string(attribute.name) + u"=" + std::u16string(attribute.value) + u";";
        EXPECT_EQ(U8(std::u16string(element.name) + u" " + attributes), U8(m_open.back()));
        EXPECT_EQ(U8(m_entered.back()), U8(element.name));
        m_open.pop_back();
        m_entered.pop_back();
        ++left;
    }
    void Leaf(const LogNode&) override {}
    int left = 0;

private:
    std::vector<std::u16string> m_open;
    std::vector<std::u16string_view> m_entered; // as Enter gave them
};

TEST_F(LogRebuild, LeaveReportsWhatEnterReported) {
    log.Rebuild([](LogBuilder& builder) {
        LogNode node;
        const LogAttribute attribute{u"k", u"v"};
        node.attributes = {&attribute, 1};
        node.name = u"TEXT_SECTION";
        builder.Enter(node);
        for (int i = 0; i < 300; ++i) {
            node.name = i % 2 == 0 ? u"a" : u"bb";
            builder.Enter(node);
        }
    });
    Matcher matcher;
    ASSERT_TRUE(log.Walk(matcher));
    EXPECT_EQ(matcher.left, 301);
}

// A text handed over in UTF-8 is stored as it is; a builder of another kind
// gets it through Leaf, in UTF-16.
TEST_F(LogRebuild, TextsInUtf8AreStoredAsGiven) {
    log.Rebuild([](LogBuilder& builder) {
        LogNode node;
        node.name = u"TEXT_SECTION";
        builder.Enter(node);
        node.name = u"note";
        builder.Enter(node);
        builder.TextUtf8("Gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80 &<");
        builder.TextUtf8("");
        builder.Leave();
    });
    EXPECT_EQ(U8(log.GetTextData(u"note")), "Gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80 &<");
    EXPECT_NE(Saved(log).find("<note>Gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80 &amp;&lt;</note>"),
              std::string::npos);

    class Leaves final : public LogBuilder {
    public:
        void Enter(const LogNode&) override {}
        void Leave() override {}
        void Leaf(const LogNode& node) override {
            EXPECT_EQ(node.kind, LogNode::Kind::Text);
            texts.emplace_back(node.text);
        }
        std::vector<std::u16string> texts;
    } leaves;
    leaves.TextUtf8("caf\xC3\xA9");
    EXPECT_EQ(leaves.texts, std::vector<std::u16string>{u"caf\u00e9"});
    EXPECT_EQ(CaughtError([&] { leaves.TextUtf8("caf\xE9"); }).Number(), errors::kTypeMismatch);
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
        [&](LogBuilder& b) { b.TextUtf8("bell\a"); },
        [&](LogBuilder& b) { b.TextUtf8("caf\xE9"); },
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
