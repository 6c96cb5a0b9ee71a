// The document layer's tree: names, child lists, lookups, text and typed values.
#include "xml/document.h"
#include "xml/store.h"

#include "helpers.h"

#ifdef __GLIBC__
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#endif

#include <cstdio>
#include <string>
#include <vector>

namespace jotwick::xml {
namespace {

using testing::U8;
using namespace std::literals;

// A document shaped like a new log: the declaration and ROOT with xmlns:dt.
struct LogDocument {
    Document document;
    // A Node is a handle: this one is null until the constructor fills it, and the tests edit the
    // tree through const Nodes as well.
    Node root;
    LogDocument() {
        // Appended before ROOT because the declaration has to come first in the document.
        document.Root().AppendChild(document.CreateProcessingInstruction(u"xml", u"version='1.0'"));
        root = document.CreateElement(u"ROOT");
        document.Root().AppendChild(root);
        root.SetAttribute(u"xmlns:dt", kDataTypesNamespace);
    }
    Node Add(Node parent, std::u16string_view name, std::u16string_view text = {}) {
        Node element = document.CreateElement(name);
        // An empty text is skipped, so the element gets no children at all. The text is set before
        // the element is attached, so a refused text leaves the parent as it was.
        if (!text.empty()) element.SetTextContent(text);
        parent.AppendChild(element);
        return element;
    }
};

TEST(XmlNames, ElementNamesMustBeNamesWithoutColon) {
    for (const std::u16string_view good :
         {u"a", u"_x", u"ROOT", u"a.b-c_1", u"note.1.2", u"\u00e9t\u00e9", u"\u4e2d\u6587"}) {
        EXPECT_TRUE(IsValidElementName(good)) << U8(good);
        LogDocument log;
        EXPECT_EQ(log.document.CreateElement(good).TagName(), good);
    }
    // The sv suffix keeps the null character within the view's length. Without it the view would
    // end before the null and hold just "a", a valid name. The last entry starts with a lone high
    // surrogate.
    const std::u16string_view bads[] = {u"",   u"a b", u"1a",  u"-a",        u".a",     u"a:b",
                                        u":a", u"a/b", u"a&b", u"a\u0000"sv, u"\xD800x"};
    for (const std::u16string_view bad : bads) {
        EXPECT_FALSE(IsValidElementName(bad)) << U8(bad);
        LogDocument log;
        const Error error = testing::CaughtError([&] { log.document.CreateElement(bad); });
        EXPECT_EQ(error.Number(), errors::kXmlFailure);
        EXPECT_EQ(U8(error.Source()), "Jotwick");
        if (bad == u"a b") {
            EXPECT_EQ(U8(error.Description()), "Invalid element name: 'a b'");
        }
    }
}

TEST(XmlNames, TextsThatXmlCannotCarry) {
    // Positions count UTF-16 units from zero: the emoji takes units 0 and 1 and the accented
    // letter unit 2, so the control character after them is at 3. With two high surrogates before
    // a low one, the first is the fault, although the other two form a pair.
    const std::pair<std::u16string_view, std::size_t> cases[] = {
        {u"plain \t\r\n text", std::u16string_view::npos},
        {u"\U0001F600 pair", std::u16string_view::npos},
        {u"", std::u16string_view::npos},
        {std::u16string_view(u"a\u0000b", 3), 1},
        {u"\u0001", 0},
        {u"ab\u001F", 2},
        {u"x\xD800", 1},
        {u"\xDC00x", 0},
        {u"\xD800\xD800\xDC00", 0},
        {u"a\uFFFE", 1},
        {u"\uFFFF", 0},
        {u"\U0001F600\u00E9\u0001", 3},
        {u"\uFFFD\uFFFF", 1},
    };
    for (const auto& [value, position] : cases) {
        const std::u16string_view text = value; // a lambda below captures it
        EXPECT_EQ(FindInvalidXmlChar(text), position) << U8(text);
        if (position != std::u16string_view::npos) {
            LogDocument log;
            const Error refused = testing::CaughtError([&] { log.Add(log.root, u"e", text); });
            EXPECT_EQ(refused.Number(), errors::kXmlFailure);
            char words[96];
            // The message counts positions from one: in "ab" followed by U+001F the index is 2,
            // and the text says "U+001F at position 3".
            std::snprintf(
                words, sizeof words,
                "The text holds the character U+%04X at position %zu, which XML cannot store",
                static_cast<unsigned>(text[position]), position + 1);
            EXPECT_EQ(U8(refused.Description()), words);
            EXPECT_EQ(log.root.ChildCount(), 0u);
            // A text node made from UTF-8 (which holds no lone surrogate) is
            // refused in the same words.
            const bool lone = text.find_first_of(u"\xD800\xDC00") != std::u16string_view::npos;
            // ToUtf8 throws on a lone surrogate by itself, so those rows would fail in the
            // conversion before CreateTextNode was reached.
            if (!lone) {
                const Error same =
                    testing::CaughtError([&] { log.document.CreateTextNode(ToUtf8(text)); });
                EXPECT_EQ(U8(same.Description()), U8(refused.Description()));
            }
        } else {
            LogDocument log;
            EXPECT_EQ(U8(log.document.CreateTextNode(ToUtf8(text)).TextContent()), U8(text));
        }
    }
    LogDocument log;
    // Bytes that are not UTF-8 raise a type mismatch, a different error from the one for
    // characters that XML cannot store. Here E9 opens a three-byte sequence that never continues.
    EXPECT_EQ(testing::CaughtError([&] { log.document.CreateTextNode("caf\xE9"sv); }).Number(),
              errors::kTypeMismatch);
}

// Plain characters are checked eight at a time: a fault is found at every
// place in or after such a run, and a pair across two runs is still a pair.
TEST(XmlNames, TextsThatXmlCannotCarryAfterRunsOfPlainCharacters) {
    for (std::size_t at = 0; at < 20; ++at) {
        const std::u16string before(at, u'p');
        for (const char16_t bad : {u'\u0001', u'\u001F', u'\xDC00', u'\uFFFE', u'\uFFFF'}) {
            EXPECT_EQ(FindInvalidXmlChar(before + bad + u"tail of the text"), at) << at;
        }
        // A high surrogate is tested as the very last unit, where there is no next unit to look
        // at.
        EXPECT_EQ(FindInvalidXmlChar(before + u'\xD800'), at) << at;
        // With seven characters before it, the pair takes units 7 and 8 and so lies across two
        // runs of eight.
        EXPECT_EQ(FindInvalidXmlChar(before + u"\U0001F600 and\ttext"), std::u16string_view::npos)
            << at;
        // Both sides of each boundary: U+0020 is the first character after the control range,
        // U+D7FF and U+E000 enclose the surrogates, and U+FFFD is the last one before the two
        // refused values.
        const std::u16string edges = u"\u0020\u007F\u0080\u07FF\u0800\u4E2D\uD7FF\uE000\uFFFD";
        EXPECT_EQ(FindInvalidXmlChar(before + edges), std::u16string_view::npos) << at;
    }
}

TEST(XmlTree, NodeNamesFollowTheDom) {
    LogDocument log;
    ASSERT_TRUE(
        log.document
            .LoadFromBuffer("<?xml version='1.0'?><R>t<!--c--><?pi d?><![CDATA[x]]><e/></R>")
            .ok);
    const Node r = log.document.DocumentElement();
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < r.ChildCount(); ++i)
        names.push_back(U8(r.ChildAt(i).NodeName()));
    EXPECT_EQ(names, (std::vector<std::string>{"#text", "#comment", "pi", "#cdata-section", "e"}));
    EXPECT_EQ(U8(log.document.Root().NodeName()), "#document");
    EXPECT_EQ(U8(log.document.Root().ChildAt(0).NodeName()), "xml");
    // Only elements have a tag name; a text node answers with an empty one.
    EXPECT_EQ(U8(r.ChildAt(0).TagName()), "");
    // The element has five children, so index 5 is past the end and gives a null Node, not an
    // error.
    EXPECT_FALSE(r.ChildAt(5));
    // Queries on a null Node give empty answers, whereas edits through one raise an error, as
    // RefusesBadEdits shows.
    EXPECT_EQ(Node().NodeName(), u"");
    EXPECT_EQ(Node().ChildCount(), 0u);
}

// Small parents are walked, large ones indexed: check both.
class XmlChildren : public ::testing::TestWithParam<int> {};

TEST_P(XmlChildren, AppendFindAndReplaceInPlace) {
    LogDocument log;
    const Node parent = log.Add(log.root, u"TEXT_SECTION");
    const int count = GetParam();
    std::vector<Node> kids;
    for (int i = 0; i < count; ++i) {
        // A blank text node goes in before every third element, so an element's position among all
        // children differs from its number.
        if (i % 3 == 0) parent.AppendChild(log.document.CreateTextNode(u" "));
        // Names repeat after count / 2 elements. With 4 the names run e0, e1, e0, e1, so each has
        // two bearers and a lookup has to choose the first.
        kids.push_back(log.Add(parent, u"e" + ToDecimal(i % (count / 2)), ToDecimal(i)));
    }
    const Node duplicateFirst = kids[0];
    EXPECT_EQ(parent.FindChildElement(u"e0"), duplicateFirst); // the first of two
    EXPECT_FALSE(parent.FindChildElement(u"E0"));              // ordinal
    EXPECT_FALSE(parent.FindChildElement(u"missing"));
    // The added term is the number of blank nodes, count / 3 rounded up: 4 elements have 2 of
    // them, 40 have 14 and 2000 have 667.
    EXPECT_EQ(parent.ChildCount(), static_cast<std::uint32_t>(count + (count + 2) / 3));
    EXPECT_EQ(parent.ChildAt(parent.ChildCount() - 1), kids.back());
    // Index 0 holds the first blank, so the first element is at 1.
    EXPECT_EQ(parent.ChildAt(1), kids[0]);

    // Replace the first e0 in place: the index now answers the new one.
    const std::uint32_t position = 1;
    const Node fresh = log.document.CreateElement(u"e0");
    fresh.SetTextContent(u"new");
    parent.ReplaceChild(fresh, duplicateFirst);
    EXPECT_EQ(parent.ChildAt(position), fresh);
    // The second e0 is still in the list; if the replacement were registered behind it, this
    // lookup would answer the wrong one.
    EXPECT_EQ(parent.FindChildElement(u"e0"), fresh);
    EXPECT_EQ(fresh.Parent(), parent);
    EXPECT_EQ(parent.ChildCount(), static_cast<std::uint32_t>(count + (count + 2) / 3));

    // Replace the last child by an element of another name.
    const Node other = log.document.CreateElement(u"zz");
    parent.ReplaceChild(other, kids.back());
    EXPECT_EQ(parent.ChildAt(parent.ChildCount() - 1), other);
    EXPECT_EQ(parent.FindChildElement(u"zz"), other);
    // An append right after the last child was replaced must land behind its replacement, not
    // behind the node that was taken out.
    const Node appended = log.Add(parent, u"tail", u"t");
    EXPECT_EQ(parent.ChildAt(parent.ChildCount() - 1), appended);
    EXPECT_EQ(parent.FindChildElement(u"tail"), appended);
    // Document order is intact after the edits.
    EXPECT_EQ(U8(parent.ChildAt(2).TextContent()), "1");
    // The first four children are the blank, the replaced e0 with "new", and the elements holding
    // 1 and 2, which joined give these six characters.
    EXPECT_EQ(U8(parent.TextContent()).substr(0, 6), " new12");
}

// Sizes must be even for each name to have exactly two bearers, and at least 2, since the test
// takes a remainder by count / 2.
INSTANTIATE_TEST_SUITE_P(Sizes, XmlChildren, ::testing::Values(4, 40, 2000));

TEST(XmlTree, ManyDistinctChildrenAreFoundByName) {
    LogDocument log;
    const Node parent = log.Add(log.root, u"s");
    constexpr int kCount = 100000;
    for (int i = 0; i < kCount; ++i)
        log.Add(parent, u"t" + ToDecimal(i));
    for (int i = 0; i < kCount; i += 997) {
        // Only elements are added here, so the number in the name is also the child's position.
        // The step of 997 checks 101 names spread over the whole list.
        EXPECT_EQ(parent.FindChildElement(u"t" + ToDecimal(i)), parent.ChildAt(i));
    }
    EXPECT_EQ(parent.ChildAt(kCount - 1).TagName(), u"t99999");
}

TEST(XmlTree, RefusesBadEdits) {
    LogDocument log;
    const Node a = log.Add(log.root, u"a");
    const Node b = log.Add(a, u"b");
    const Node loose = log.document.CreateElement(u"c");
    const auto refused = [](auto call) { return testing::CaughtError(call).Number(); };
    EXPECT_EQ(refused([&] { log.root.AppendChild(a); }), errors::kXmlFailure);  // attached
    EXPECT_EQ(refused([&] { loose.ReplaceChild(a, b); }), errors::kXmlFailure); // not a child
    EXPECT_EQ(refused([&] { Node().AppendChild(loose); }), errors::kObjectNotSet);
    EXPECT_EQ(refused([&] { loose.AppendChild(Node()); }), errors::kObjectNotSet);
    // The document already has ROOT, and there can be only one document element.
    EXPECT_EQ(refused([&] { log.document.Root().AppendChild(loose); }), errors::kXmlFailure);
    const Node inner = log.Add(loose, u"inner");
    // The outer element is not attached anywhere, so the refusal comes from the cycle and not from
    // an existing parent.
    EXPECT_EQ(refused([&] { inner.AppendChild(loose); }), errors::kXmlFailure); // a cycle
    EXPECT_EQ(refused([&] { log.root.SetAttribute(u"a b", u"x"); }), errors::kXmlFailure);
    // The data type cannot be set as an ordinary attribute; SetBinaryValue writes it together with
    // the bytes, which keeps the two consistent.
    EXPECT_EQ(refused([&] { log.root.SetAttribute(u"dt:dt", u"bin.base64"); }),
              errors::kXmlFailure);
    // XML reserves this target in any mix of cases.
    EXPECT_EQ(refused([&] { log.document.CreateProcessingInstruction(u"XML", u""); }),
              errors::kXmlFailure);
    EXPECT_EQ(refused([&] {
                  log.root.AppendChild(log.document.CreateProcessingInstruction(u"xml", u""));
              }),
              errors::kXmlFailure);
    // What the reader would not give back as it was: a carriage return where
    // no reference can keep it, and the blanks before an instruction's data.
    EXPECT_EQ(refused([&] { log.document.CreateComment(u"a\rb"); }), errors::kXmlFailure);
    EXPECT_EQ(refused([&] { log.document.CreateCDataSection(u"a\r"); }), errors::kXmlFailure);
    EXPECT_EQ(refused([&] { log.document.CreateProcessingInstruction(u"pi", u"a\rb"); }),
              errors::kXmlFailure);
    for (const std::u16string_view blank : {u" data", u"\tdata", u"\ndata"}) {
        EXPECT_EQ(refused([&] { log.document.CreateProcessingInstruction(u"pi", blank); }),
                  errors::kXmlFailure);
    }
    // Only leading blanks are refused; those at the end are part of the data and come back
    // unchanged.
    EXPECT_EQ(log.document.CreateProcessingInstruction(u"pi", u"data  ").TextContent(), u"data  ");
}

TEST(XmlTree, TextContentAndSetText) {
    LogDocument log;
    const Node a = log.Add(log.root, u"a", u"1");
    const Node b = log.Add(a, u"b", u"2");
    log.Add(b, u"c", u"3");
    a.AppendChild(log.document.CreateTextNode(u"4"));
    // The text is gathered from all descendants in document order: "1", then "2" and "3" from
    // within b, then "4".
    EXPECT_EQ(a.TextContent(), u"1234");
    EXPECT_EQ(log.root.TextContent(), u"1234");
    // Setting text drops all children, the element c included, and puts a single text node in
    // their place.
    b.SetTextContent(u"x");
    EXPECT_EQ(b.ChildCount(), 1u);
    EXPECT_EQ(a.TextContent(), u"1x4");
    b.SetTextContent(u"");
    // An empty text leaves no text node behind, not an empty one.
    EXPECT_EQ(b.ChildCount(), 0u);
    EXPECT_EQ(log.document.FindFirstElement(u"c"), Node());
    EXPECT_EQ(log.document.FindFirstElement(u"ROOT"), log.root);
}

TEST(XmlTree, FindFirstElementIsInDocumentOrder) {
    LogDocument log;
    const Node a = log.Add(log.root, u"a");
    // This match is nested deeper than the next one but stands earlier in the document, so a
    // search level by level would give the wrong answer.
    const Node deep = log.Add(log.Add(a, u"x"), u"ROOT2");
    log.Add(log.root, u"ROOT2");
    EXPECT_EQ(log.document.FindFirstElement(u"ROOT2"), deep);
    EXPECT_FALSE(log.document.FindFirstElement(u"nothing"));
}

// The store's one walk: enter before the children, leave after them, a node
// gone past is left without its children, and a walk from a node ends with it.
TEST(XmlTree, WalkInOrderEntersAndLeavesInDocumentOrder) {
    DocumentStore store;
    // The store works on record indexes, where 0 is the document itself and serves as the parent
    // for top-level nodes. A new element belongs to no parent until Append.
    const auto element = [&store](std::uint32_t parent, std::string_view name) {
        const std::uint32_t node = store.NewElement(store.NameId(name, true));
        store.Append(parent, node);
        return node;
    };
    // <a>1<b/><c>2</c></a><!--z-->
    const std::uint32_t a = element(0, "a");
    store.Append(a, store.NewLeaf(NodeType::Text, "1"));
    const std::uint32_t b = element(a, "b");
    const std::uint32_t c = element(a, "c");
    store.Append(c, store.NewLeaf(NodeType::Text, "2"));
    store.Append(0, store.NewLeaf(NodeType::Comment, "z"));

    // The word field has two meanings: for an element it is the id of its name, for a text or
    // comment it is the length of the text.
    const auto label = [&store](const NodeRecord& record) {
        if (record.Kind() == NodeType::Document) return std::string("#");
        if (record.Kind() == NodeType::Element) return std::string(store.Name(record.word));
        return std::string(record.text, record.word);
    };
    struct Case {
        std::uint32_t start;
        std::uint32_t past; // gone past instead of inside
        std::uint32_t stop; // stops the walk when entered
        const char* order;
        bool whole;
    };
    // The fourth row goes past c, so c is still left but its text "2" never appears. The last row
    // stops on entering b: no leave calls follow, not even for the open a and the document, and
    // the walk returns false.
    const Case cases[] = {
        {0, kNone, kNone, "+# +a +1 -1 +b -b +c +2 -2 -c -a +z -z -#", true},
        {c, kNone, kNone, "+c +2 -2 -c", true},
        {b, kNone, kNone, "+b -b", true},
        {0, c, kNone, "+# +a +1 -1 +b -b +c -c -a +z -z -#", true},
        {0, kNone, b, "+# +a +1 -1 +b", false},
    };
    for (const Case& test : cases) {
        std::string order;
        const bool whole = WalkInOrder(
            store, test.start,
            [&](std::uint32_t node, const NodeRecord& record) {
                // The first entry takes no leading blank. Leaving always writes one, because a
                // node is entered before it is left.
                order += (order.empty() ? "+" : " +") + label(record);
                if (node == test.stop) return WalkStep::Stop;
                return node == test.past ? WalkStep::Past : WalkStep::Inside;
            },
            [&](std::uint32_t, const NodeRecord& record) { order += " -" + label(record); });
        EXPECT_EQ(order, test.order);
        EXPECT_EQ(whole, test.whole) << test.order;
    }
}

TEST(XmlBinary, TypedValueSetsTheDataTypeAndKeepsTheBytes) {
    LogDocument log;
    const Node e = log.Add(log.root, u"img", u"old text");
    const std::vector<std::uint8_t> bytes{'a', 'b', 'c'};
    e.SetBinaryValue(bytes);
    EXPECT_TRUE(e.IsBinary());
    std::u16string type;
    ASSERT_TRUE(e.GetAttribute(u"dt:dt", type));
    EXPECT_EQ(type, kBinBase64);
    EXPECT_EQ(std::vector<std::uint8_t>(e.BinaryValue().begin(), e.BinaryValue().end()), bytes);
    // The three bytes of "abc" give exactly four base64 characters without padding.
    EXPECT_EQ(e.TextContent(), u"YWJj");
    // The value is held apart from the child list: the old text node is gone, and the base64 text
    // does not appear as a child.
    EXPECT_EQ(e.ChildCount(), 0u);
    EXPECT_NE(log.document.SaveToString().find("<img dt:dt=\"bin.base64\">YWJj</img>"),
              std::string::npos);
    e.SetTextContent(u"Zm9v"); // the text of a typed element is its base64 form
    EXPECT_EQ(e.BinaryValue().size(), 3u);

    // The text is valid base64, but without the data type the element still counts as untyped: the
    // type decides, not the look of the text.
    const Node plain = log.Add(log.root, u"plain", u"YWJj");
    const Error error = testing::CaughtError([&] { plain.BinaryValue(); });
    EXPECT_EQ(error.Number(), errors::kTypeMismatch);
    EXPECT_EQ(U8(error.Description()), "The element 'plain' holds no bin.base64 value");
}

#ifdef __GLIBC__ // measured with glibc's mallinfo2
TEST(XmlBinary, ReplacedValuesGiveTheirMemoryBack) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "measures the heap through glibc's mallinfo2";
#else
    LogDocument log;
    const Node section = log.Add(log.root, u"BINARY_SECTION");
    log.Add(section, u"keep", u"kept");
    const std::vector<std::uint8_t> bytes(std::size_t{64} * 1024, 0x5A);
    const std::u16string text(4096, u'x');
    const auto replaceBoth = [&] {
        Node fresh = log.document.CreateElement(u"img");
        fresh.SetBinaryValue(bytes);
        // The first call appends both elements and later calls replace them in place, so the
        // section stays at three children: keep, img and note.
        if (Node old = section.FindChildElement(u"img")) {
            section.ReplaceChild(fresh, old);
        } else {
            section.AppendChild(fresh);
        }
        Node note = log.document.CreateElement(u"note");
        note.SetTextContent(text);
        if (Node old = section.FindChildElement(u"note")) {
            section.ReplaceChild(note, old);
        } else {
            section.AppendChild(note);
        }
    };
    // Fifty rounds first let buffers and tables reach their working size, so that the baseline
    // does not count one-time growth as lost memory.
    for (int i = 0; i < 50; ++i)
        replaceBoth();
    const std::size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 2000; ++i)
        replaceBoth(); // 128 MB of values and 16 MB of text in all
    const std::size_t after = mallinfo2().uordblks;
    // The allowance is about 2 KB for each of the 2000 rounds. Keeping only the old notes, at
    // least 4096 bytes each, would already pass 8 million bytes and fail.
    EXPECT_LT(after, before + std::size_t{4} * 1024 * 1024);
    EXPECT_EQ(section.ChildCount(), 3u);
    // The element that was never replaced must survive the reuse of memory around it.
    EXPECT_EQ(section.FindChildElement(u"keep").TextContent(), u"kept");
    EXPECT_EQ(section.FindChildElement(u"note").TextContent(), text);
#endif
}
#endif

} // namespace
} // namespace jotwick::xml
