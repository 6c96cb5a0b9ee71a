// ILog::Rebuild: a log built node by node, the mirror of Walk.
#include "log_fixture.h"

#include "base/error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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
    // The builder's Leave takes no node, as it closes the innermost open element. The copy is
    // therefore right only if each Enter is matched by one Leave in nested order, which is how a
    // walk reports them.
    void Leave(const LogNode&) override { m_builder.Leave(); }
    void Leaf(const LogNode& node) override { m_builder.Leaf(node); }

private:
    LogBuilder& m_builder;
};

// Shared by the tests below: a log that records its messages, and a directory to save it in.
// Comparing saved files is the way they tell whether two logs are the same.
class LogRebuild : public ::testing::Test {
protected:
    // The file that `log` saves.
    std::string Saved(ILog& log) {
        log.Save(scratch.File16("saved.xml"));
        return ReadBytes(scratch.File("saved.xml"));
    }

    RecordingLog recording;
    // Bound to a member of recording, so it must stay declared after it: members are initialised
    // in the order of declaration.
    ILog& log = recording.log;
    ScratchDirectory scratch;
};

TEST_F(LogRebuild, AWalkFedToABuilderGivesTheSameFile) {
    // Gathers what a copy could easily lose: text next to CDATA, empty comments and CDATA
    // sections, a repeated name, \r\n as character references, an attribute value holding a double
    // quote, a binary entry with an extra attribute, and an instruction after the sections.
    const std::string file =
        "<?xml version='1.0'?>\n<ROOT xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">"
        "<TEXT_SECTION><a>x&amp;<![CDATA[y<]]><b>inner</b><!--note--><!----><![CDATA[]]> "
        "</a><a/><c>&#13;&#10;</c>"
        "<note lang=\"en\" xml:space=\"preserve\" q='a\"b'> x </note>"
        "</TEXT_SECTION><BINARY_SECTION><img dt:dt=\"bin.base64\">AAEC/w==</img><img "
        "dt:dt=\"bin.base64\" source=\"scanner\">YWJj</img></BINARY_SECTION><?keep data?></ROOT>";
    WriteBytes(scratch.File("log.xml"), file);
    ILog source;
    source.Load(scratch.File16("log.xml"));
    // The comparison is with what the source log saves, not with the text above, because saving
    // may spell the same content differently: q='a"b' is written as q="a&quot;b".
    const std::string expected = Saved(source);
    log.Rebuild([&](LogBuilder& builder) {
        Copier copier(builder);
        // A failed ASSERT returns only from this lambda, so the comparison after Rebuild still
        // runs.
        ASSERT_TRUE(source.Walk(copier));
    });
    EXPECT_EQ(Saved(log), expected);
    EXPECT_NE(expected.find("<note lang=\"en\" xml:space=\"preserve\" q=\"a&quot;b\">"),
              std::string::npos);
    EXPECT_EQ(U8(log.GetTextData(u"c")), "\r\n");
    // AAEC/w== decodes to 0, 1, 2, 255. There are two img entries, and the lookup gives the first.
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
            attributes +=
                std::u16string(attribute.name) + u"=" + std::u16string(attribute.value) + u";";
        // A copy of the name and attributes, which stays right whatever happens to the memory
        // behind the views. Leave compares against it.
        m_open.push_back(std::u16string(element.name) + u" " + attributes);
        // Kept as the bare view and read again only in Leave, so a walk that moved or reused its
        // name storage in between would show up there.
        m_entered.push_back(element.name);
        return true;
    }
    void Leave(const LogNode& element) override {
        std::u16string attributes;
        for (const LogAttribute& attribute : element.attributes)
            attributes +=
                std::u16string(attribute.name) + u"=" + std::u16string(attribute.value) + u";";
        // The innermost open element is the last one pushed, so the back of each list is the one
        // now being left.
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
        // A view of one attribute held in a local of this callback. The same node is used again
        // for each Enter with only its name changed, so all the elements carry this attribute.
        node.attributes = {&attribute, 1};
        node.name = u"TEXT_SECTION";
        builder.Enter(node);
        // Nests 300 elements inside the section and never calls Leave, so those still open when
        // the callback returns have to be closed for it. The names alternate in length, so a
        // mix-up between an element and its neighbour is noticed.
        for (int i = 0; i < 300; ++i) {
            node.name = i % 2 == 0 ? u"a" : u"bb";
            builder.Enter(node);
        }
    });
    Matcher matcher;
    ASSERT_TRUE(log.Walk(matcher));
    // The 300 nested elements and the section around them.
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
        // An empty text must add nothing: the value and the saved element below are those of the
        // first text alone.
        builder.TextUtf8("");
        builder.Leave();
    });
    EXPECT_EQ(U8(log.GetTextData(u"note")), "Gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80 &<");
    EXPECT_NE(Saved(log).find("<note>Gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80 &amp;&lt;</note>"),
              std::string::npos);

    // Overrides only the three node calls, so TextUtf8 is the one inherited from LogBuilder, which
    // converts the text and passes it on as a Text leaf.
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
    // 0xE9 opens a three-byte sequence in UTF-8, and here the text ends right after it, so the
    // conversion has to refuse it.
    EXPECT_EQ(CaughtError([&] { leaves.TextUtf8("caf\xE9"); }).Number(), errors::kTypeMismatch);
    EXPECT_TRUE(recording.boxes.empty());
}

TEST_F(LogRebuild, ARefusedNodeLeavesTheLogAsItWas) {
    log.SetTextData(u"kept", u"1");
    const std::string before = Saved(log);
    // Leaves the kind at its default, which Enter takes as a plain element. The node only views
    // the name, so callers must pass text that outlives it, as the literals below do.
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
    // Each entry is the last step of a rebuild and must make it throw: a space in a name, a Leave
    // with nothing open, a double hyphen in a comment, a control character, an element passed as a
    // leaf, the two bad texts in UTF-8, and a text inside a binary entry.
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
            // Valid nodes come first, so a rebuild that changed the log as it went would leave
            // "new" behind. They are closed again before the refused step, which is what makes the
            // lone Leave in the second case one too many.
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

// ---- Random logs: refused, or saved and loaded back as they were ----------

// xorshift32 from a fixed seed: the same logs on every platform and run.
class Random {
public:
    // A state of zero would stay zero through every shift and xor, so the seed is spread over 32
    // bits first. Seed 1 gives 2654435761 + 2654435769, which wraps round to 1013904234. None of
    // the seeds used below lands on zero.
    explicit Random(std::uint32_t seed) : m_state(seed * 2654435761u + 0x9E3779B9u) {}
    // Gives a value from 0 to bound - 1. The bound must not be zero, as it is a divisor, so Pick
    // needs a list that is not empty.
    std::uint32_t Below(std::uint32_t bound) {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state % bound;
    }
    bool OneIn(std::uint32_t n) { return Below(n) == 0; }
    template <class T>
    const T& Pick(const std::vector<T>& items) {
        return items[Below(static_cast<std::uint32_t>(items.size()))];
    }

private:
    std::uint32_t m_state;
};

// XML reserves this namespace for the prefix xml and the next one for xmlns itself. The faulty
// generator binds other prefixes to them to provoke a refusal.
constexpr std::u16string_view kXmlNs = u"http://www.w3.org/XML/1998/namespace";
constexpr std::u16string_view kXmlnsNs = u"http://www.w3.org/2000/xmlns/";
constexpr std::u16string_view kDataTypes = u"urn:schemas-microsoft-com:datatypes";

// Builds random logs through Rebuild and the data methods. A clean generator
// uses only what XML can carry, in the places where it can; the other mixes in
// every kind of fault: bad names, characters XML cannot carry, texts a comment,
// CDATA or instruction cannot hold, namespace declarations and prefixes that
// the reader refuses.
class LogGenerator {
public:
    LogGenerator(std::uint32_t seed, bool clean) : m_random(seed), m_clean(clean) {}

    void Build(LogBuilder& builder) {
        m_declared.clear();
        const std::u16string sections[] = {u"TEXT_SECTION", u"BINARY_SECTION"};
        const bool binaryFirst = m_random.OneIn(2);
        for (int i = 0; i < 2; ++i) {
            if (m_random.OneIn(3)) Leaf(builder);
            // For i = 0 and 1, binaryFirst gives the indexes 1 and 0, so both sections are made
            // once, in either order.
            const std::u16string& section = sections[binaryFirst ? 1 - i : i];
            LogNode node;
            node.name = section;
            builder.Enter(node);
            Children(builder, 1);
            builder.Leave();
        }
    }

    // A few entries through the data methods, which refuse by message. Clean
    // entries have names of their own, and a binary one no path, so that no
    // path runs through a binary entry.
    void Store(ILog& log) {
        for (std::uint32_t i = m_random.Below(4); i > 0; --i) {
            const bool binary = m_random.OneIn(2);
            const std::u16string tag = Tag(binary);
            if (!binary) {
                log.SetTextDataEx(tag, Text(Place::Text), m_random.OneIn(2));
            } else {
                // A stored value holds at least one byte; an empty one is a fault.
                log.SetBinaryBytes(tag, Bytes(m_clean ? 1 : 0), m_random.OneIn(2));
            }
        }
    }

private:
    enum class Place { Text, CData, Comment, Instruction, Attribute };

    void Children(LogBuilder& builder, int depth) {
        // The depth bounds the recursion. Below depth 3 there are up to three children of five
        // kinds, of which 3 and 4 are plain elements. From depth 3 there is at most one child, of
        // kinds 0 to 2, which are leaves and binary entries, so nothing goes deeper.
        for (std::uint32_t i = m_random.Below(depth < 3 ? 4 : 2); i > 0; --i) {
            const std::uint32_t kind = m_random.Below(depth < 3 ? 5 : 3);
            if (kind < 2) {
                Leaf(builder);
                continue;
            }
            const std::u16string name = Name();
            // Owns the strings that the attributes only view, so it has to live until the builder
            // has taken the node.
            std::vector<std::u16string> texts;
            std::vector<LogAttribute> attributes;
            const bool binary = kind == 2;
            // Remembers how many prefixes were in scope before this element. Attributes may add
            // more, which hold for the element and its children. The resize after Leave drops
            // them, so a later sibling does not use a prefix declared here.
            const std::size_t declared = m_declared.size();
            Attributes(texts, attributes, binary);
            const std::vector<std::uint8_t> bytes = Bytes();
            LogNode node;
            node.kind = binary ? LogNode::Kind::Binary : LogNode::Kind::Element;
            node.name = name;
            node.attributes = attributes;
            node.bytes = bytes;
            builder.Enter(node);
            if (!binary) Children(builder, depth + 1);
            builder.Leave();
            m_declared.resize(declared);
        }
    }

    void Leaf(LogBuilder& builder) {
        // Text is listed twice, so it is drawn two times in five and the other kinds once each.
        static const std::vector<LogNode::Kind> kinds = {
            LogNode::Kind::Text, LogNode::Kind::Text, LogNode::Kind::CData, LogNode::Kind::Comment,
            LogNode::Kind::ProcessingInstruction};
        LogNode node;
        node.kind = m_random.Pick(kinds);
        const Place place = node.kind == LogNode::Kind::Text      ? Place::Text
                            : node.kind == LogNode::Kind::CData   ? Place::CData
                            : node.kind == LogNode::Kind::Comment ? Place::Comment
                                                                  : Place::Instruction;
        // The node views both this text and the target below, so they are locals that last until
        // the builder has been called.
        const std::u16string text = Text(place);
        std::u16string target;
        if (place == Place::Instruction) {
            static const std::vector<std::u16string> clean = {u"pi", u"jotwick", u"x-y", u"\u00e9"};
            static const std::vector<std::u16string> faulty = {u"xml", u"XmL", u"a b", u"", u"p:i"};
            // A clean run always takes a good target, any other run in half the cases.
            target = m_clean || m_random.OneIn(2) ? m_random.Pick(clean) : m_random.Pick(faulty);
            node.name = target;
        }
        node.text = text;
        builder.Leaf(node);
    }

    std::u16string Name() {
        static const std::vector<std::u16string> clean = {
            u"a", u"b", u"note", u"x.1", u"_u", u"n-2", u"\u00e9t\u00e9", u"\u4e2d", u"ROOT"};
        static const std::vector<std::u16string> faulty = {
            u"", u"a b", u"1a", u"p:a", u"-", u"a/b", std::u16string(1, u'\xD800')};
        // Only one name in twenty is faulty even in a run with faults. More would make nearly
        // every log fail at its first elements and leave few that get as far as being saved.
        return m_clean || !m_random.OneIn(20) ? m_random.Pick(clean) : m_random.Pick(faulty);
    }

    std::u16string Tag(bool binary) {
        // None of these is in the clean list of Name, so a clean entry stored through the data
        // methods cannot meet an element that Build made under the same name.
        static const std::vector<std::u16string> own = {u"scan", u"page", u"\u00e9"};
        const auto name = [&] { return m_clean ? m_random.Pick(own) : Name(); };
        std::u16string tag = name();
        // Adds up to two further steps, so a tag has one to three names. A clean binary tag stays
        // a single name.
        for (std::uint32_t i = m_clean && binary ? 0 : m_random.Below(3); i > 0; --i)
            tag += u"/" + name();
        return tag;
    }

    // A text from pieces with every character that needs care on the way.
    std::u16string Text(Place place) {
        static const std::vector<std::u16string> pieces = {
            u"a",          u"text",   u" ",      u"\t",     u"\n",         u"\r",     u"\r\n",
            u"&",          u"<",      u">",      u"]]>",    u"]",          u"--",     u"-",
            u"?>",         u"\"",     u"'",      u"\u00e9", u"\U0001F600", u"\uFFFD", u"\uFDD0",
            u"\U0010FFFF", u"\u0085", u"\u2028", u"\u007F", u"&amp;"};
        static const std::vector<std::u16string> faults = {
            std::u16string(1, u'\0'),     u"\u0001", u"\u001F", std::u16string(1, u'\xD800'),
            std::u16string(1, u'\xDC00'), u"\uFFFE", u"\uFFFF"};
        std::u16string text;
        for (std::uint32_t i = m_random.Below(5); i > 0; --i) {
            if (!m_clean && m_random.OneIn(40)) {
                text += m_random.Pick(faults);
                continue;
            }
            std::u16string piece = m_random.Pick(pieces);
            // The whole text so far is tested, since trouble can arise where two pieces meet. The
            // loop may end after any piece, so each stage must be valid as it stands: a hyphen is
            // never added to a clean comment, although one followed by a letter would be fine.
            if (m_clean && !Holds(place, text + piece)) continue;
            text += piece;
        }
        return text;
    }

    // What each place holds as it is, as the reader will give it back.
    static bool Holds(Place place, std::u16string_view text) {
        const bool cr = text.find(u'\r') != std::u16string_view::npos;
        switch (place) {
        // "]]>" is let through, although one section cannot contain it. It has to be split over
        // two sections, and Canonical joins neighbouring sections again before comparing.
        case Place::CData: return !cr;
        case Place::Comment:
            return !cr && text.find(u"--") == std::u16string_view::npos &&
                   (text.empty() || text.back() != u'-');
        case Place::Instruction:
            // White space after the target only separates it from the text, so a reader drops it
            // and a text that starts with it would come back shorter.
            return !cr && text.find(u"?>") == std::u16string_view::npos &&
                   (text.empty() || (text[0] != u' ' && text[0] != u'\t' && text[0] != u'\n'));
        default: return true;
        }
    }

    // Attributes, namespace declarations among them. The clean generator uses
    // a prefix only where it is declared, and binds each prefix to one namespace.
    void Attributes(std::vector<std::u16string>& texts, std::vector<LogAttribute>& attributes,
                    bool binary) {
        static const std::vector<std::u16string> prefixes = {u"p", u"q"};
        static const std::vector<std::u16string> faultyNames = {
            u"p:a",     u"q:a",      u"dt:a",      u"p:dt",  u"xmlns:p",
            u"xmlns:q", u"xmlns:dt", u"xmlns:xml", u"xmlns", u"xmlns:xmlns",
            u"dt:dt",   u"a:b:c",    u"k k",       u":a",    u"xml:lang"};
        static const std::vector<std::u16string> faultyValues = {u"",
                                                                 u"urn:p",
                                                                 u"urn:q",
                                                                 std::u16string(kDataTypes),
                                                                 std::u16string(kXmlNs),
                                                                 std::u16string(kXmlnsNs),
                                                                 u"v"};
        // The attributes hold views into these strings, and growing the vector would move the
        // strings and leave the views dangling. At most three attributes of two strings each are
        // added below, and the fixed case uses exactly eight strings.
        texts.reserve(8);
        if (!m_clean && m_random.OneIn(8)) {
            // Two prefixes and one local name: one attribute when both name one namespace.
            texts = {u"q:a",   u"1",       u"xmlns:p",
                     u"urn:p", u"xmlns:q", m_random.OneIn(2) ? u"urn:p" : u"urn:q",
                     u"p:a",   u"2"};
            for (std::size_t i = 0; i < texts.size(); i += 2)
                attributes.push_back({texts[i], texts[i + 1]});
            return;
        }
        for (std::uint32_t i = m_random.Below(4); i > 0; --i) {
            std::u16string name;
            std::u16string value;
            if (!m_clean && m_random.OneIn(4)) {
                name = m_random.Pick(faultyNames);
                value = m_random.OneIn(2) ? m_random.Pick(faultyValues) : Text(Place::Attribute);
                if (name == u"xmlns:p" || name == u"xmlns:q") {
                    // Now and then both prefixes name one namespace.
                    if (!m_random.OneIn(3)) value = m_random.OneIn(2) ? u"urn:p" : u"urn:q";
                    // Skips the six characters of "xmlns:", so "xmlns:q" adds "q". A prefix may
                    // end up in the list twice, which only makes it likelier to be picked.
                    m_declared.push_back(name.substr(6));
                }
            } else {
                switch (m_random.Below(6)) {
                case 0: name = u"k"; break;
                case 1: name = m_random.OneIn(2) ? u"xml:lang" : u"xml:space"; break;
                case 2: {
                    const std::u16string& prefix = m_random.Pick(prefixes);
                    name = u"xmlns:" + prefix;
                    value = u"urn:" + prefix;
                    m_declared.push_back(prefix);
                    break;
                }
                case 3:
                    // Without a prefix in scope this turn adds no attribute, as a clean log may
                    // not use an undeclared one. The list holds prefixes from the enclosing
                    // elements and those declared earlier on this one.
                    if (m_declared.empty()) continue;
                    name = m_random.Pick(m_declared) + u":" + (m_random.OneIn(2) ? u"a" : u"b");
                    break;
                case 4:
                    name = u"xmlns";
                    value = m_random.OneIn(2) ? u"" : u"urn:default";
                    break;
                default:
                    name = u"xmlns:dt";
                    // A binary entry needs dt for its own data type, so there the prefix must keep
                    // the data-types namespace. A plain element may bind it to something else.
                    value = binary || m_random.OneIn(2) ? std::u16string(kDataTypes) : u"urn:other";
                    break;
                }
                // Fills in the names that were left without a value. An empty xmlns is kept,
                // because it has a meaning of its own: it takes the default namespace away.
                if (value.empty() && name != u"xmlns") value = Text(Place::Attribute);
            }
            if (std::find_if(attributes.begin(), attributes.end(), [&](const LogAttribute& a) {
                    return a.name == name;
                }) != attributes.end()) {
                continue; // a name once: a second would set the first again
            }
            texts.push_back(std::move(name));
            texts.push_back(std::move(value));
            // The views are taken from the vector after both strings have been moved into it.
            // Views of the locals would end with this turn of the loop.
            attributes.push_back({texts[texts.size() - 2], texts.back()});
        }
    }

    std::vector<std::uint8_t> Bytes(std::uint32_t least = 0) {
        // Between least and least + 11 bytes, so 0 to 11 by default and 1 to 12 when one is
        // required.
        std::vector<std::uint8_t> bytes(least + m_random.Below(12));
        for (std::uint8_t& byte : bytes)
            byte = static_cast<std::uint8_t>(m_random.Below(256));
        return bytes;
    }

    Random m_random;
    bool m_clean;
    std::vector<std::u16string> m_declared; // prefixes declared around the element being made
};

// A log as its walk reports it, less what XML does not tell apart: the order
// of attributes (the reader gives namespace declarations first), neighbouring
// texts (and CDATA sections) as one, and the data-types declaration that a
// binary entry carries for its data type.
class Canonical final : public LogVisitor {
public:
    bool Enter(const LogNode& element) override {
        // Writes out any waiting text first, so that it stays in front of the element and is not
        // joined with a text inside it.
        Flush();
        m_out += element.kind == LogNode::Kind::Binary ? "<bin " : "<";
        m_out += U8(element.name);
        std::vector<std::string> attributes;
        for (const LogAttribute& attribute : element.attributes) {
            if (element.kind == LogNode::Kind::Binary && attribute.name == u"xmlns:dt" &&
                attribute.value == kDataTypes) {
                continue;
            }
            attributes.push_back(" " + ToUtf8Lossy(attribute.name) + "=[" +
                                 ToUtf8Lossy(attribute.value) + "]");
        }
        // Sorting makes two elements with the same attributes give the same string in whatever
        // order they were reported.
        std::sort(attributes.begin(), attributes.end());
        for (const std::string& attribute : attributes)
            m_out += attribute;
        m_out += ">";
        // Bytes become decimal numbers, so 0, 255 reads "0,255," and a difference can be seen in
        // the failure message.
        for (const std::uint8_t byte : element.bytes)
            m_out += std::to_string(byte) + ",";
        return true;
    }
    void Leave(const LogNode&) override {
        Flush();
        m_out += "</>";
    }
    void Leaf(const LogNode& node) override {
        const char kind = node.kind == LogNode::Kind::Text      ? 'T'
                          : node.kind == LogNode::Kind::CData   ? 'D'
                          : node.kind == LogNode::Kind::Comment ? 'C'
                                                                : 'P';
        // Only leaves of the same kind are joined. Two texts in a row make one entry, as do two
        // CDATA sections, but a text beside a CDATA section stays separate.
        if (kind != m_pendingKind) Flush();
        m_pendingKind = kind;
        if (kind == 'P') m_pending += ToUtf8Lossy(node.name) + "|";
        m_pending += ToUtf8Lossy(node.text);
        // Comments and instructions are written out at once, so two neighbouring ones remain two
        // and are not run together like texts.
        if (kind == 'C' || kind == 'P') Flush();
    }
    // Flushes first, since a text at the very end has nothing after it to push it out. The result
    // is moved away, so this is for one use at the end of a walk.
    std::string Take() {
        Flush();
        return std::move(m_out);
    }

private:
    void Flush() {
        // A kind of 0 means that nothing is waiting. The kind is written into the entry, so a text
        // and a comment with the same content do not compare equal.
        if (m_pendingKind != 0) m_out += std::string("{") + m_pendingKind + m_pending + "}";
        m_pendingKind = 0;
        m_pending.clear();
    }
    std::string m_out;
    std::string m_pending;
    char m_pendingKind = 0;
};

std::string CanonicalOf(const ILog& log) {
    Canonical canonical;
    EXPECT_TRUE(log.Walk(canonical));
    return canonical.Take();
}

// Each random log is refused with an error where it is built or saved, and
// then leaves the log and the file as they were, or it saves and loads back
// equal. Logs made only of what XML can carry are never refused.
TEST_F(LogRebuild, RandomLogsAreRefusedOrComeBackEqual) {
    const std::u16string file = scratch.File16("random.xml");
    for (const bool clean : {true, false}) {
        int saved = 0;
        int refused = 0;
        // Stops at the first seed that fails, so the report shows one broken log and not a
        // hundred.
        for (std::uint32_t seed = 1; seed <= 100 && !HasFailure(); ++seed) {
            SCOPED_TRACE((clean ? "clean log, seed " : "log with faults, seed ") +
                         std::to_string(seed));
            LogGenerator generator(seed, clean);
            RecordingLog built;
            // What a new log looks like, taken before Rebuild, so that a refused one can be seen
            // to have left nothing behind.
            const std::string empty = CanonicalOf(built.log);
            bool wasRefused = false;
            try {
                built.log.Rebuild([&](LogBuilder& builder) { generator.Build(builder); });
            } catch (const Error& error) {
                EXPECT_FALSE(clean) << U8(error.Description());
                EXPECT_FALSE(error.Description().empty());
                EXPECT_EQ(CanonicalOf(built.log), empty);
                wasRefused = true;
            }
            // Runs after a refused rebuild as well, so the data methods are also tried on a log
            // that is still new.
            generator.Store(built.log);
            if (clean) {
                EXPECT_EQ(built.TakeBoxes(), std::vector<std::string>{});
            }
            // The data methods refuse with a message and the run goes on, so a recorded message
            // counts as a refusal just like an exception.
            wasRefused = wasRefused || !built.boxes.empty();

            // Known content for Save to replace. If Save refuses, finding it intact shows that the
            // old file was not touched.
            WriteBytes(scratch.File("random.xml"), "the previous file");
            try {
                built.log.Save(file);
            } catch (const Error& error) {
                EXPECT_FALSE(clean) << U8(error.Description());
                EXPECT_EQ(ReadBytes(scratch.File("random.xml")), "the previous file");
                ++refused;
                continue;
            }
            RecordingLog loaded;
            try {
                loaded.log.Load(file);
            } catch (const Error& error) {
                // A log that could be saved must load again, even one made with faults, so a
                // refusal here is a failure in either mode. The reason and the file are printed
                // because the seed alone would not explain it.
                ADD_FAILURE() << U8(error.Description()) << ": "
                              << U8(loaded.log.LastLoadFailure().reason) << "\n"
                              << ReadBytes(scratch.File("random.xml"));
                continue;
            }
            EXPECT_EQ(CanonicalOf(loaded.log), CanonicalOf(built.log))
                << ReadBytes(scratch.File("random.xml"));
            // A log that had some part refused still has to come back equal in what it kept, but
            // it is counted as refused.
            ++(wasRefused ? refused : saved);
        }
        // Both outcomes came up: the generator reaches the faults and the logs that hold.
        if (!HasFailure()) {
            // The counts mean something only if all the seeds ran, and a failure ends the loop
            // early. Clean runs are not asked for any refusals.
            EXPECT_GT(saved, 0);
            EXPECT_TRUE(clean || refused > 0);
        }
    }
}

} // namespace
} // namespace jotwick::testing
