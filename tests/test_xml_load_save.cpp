// Saving and loading documents: exact round trips and refused input.
#include "xml/document.h"

#include "helpers.h"
#include "scratch.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace jotwick::xml {
namespace {

using testing::U8;
using namespace std::literals;

// Starting point for the tests that build a document by hand. Root() is the document node, holding
// the declaration and ROOT as siblings, while DocumentElement() answers ROOT, so callers append
// their own elements there. The order of the two appends is the order in the saved text.
Document NewLog() {
    Document document;
    // The declaration is an ordinary child node, an instruction named xml. Its data is written as
    // given, which is why the expected output keeps the single quotes around 1.0.
    document.Root().AppendChild(document.CreateProcessingInstruction(u"xml", u"version='1.0'"));
    const Node root = document.CreateElement(u"ROOT");
    document.Root().AppendChild(root);
    // With dt declared on ROOT, a binary element further in can name its data type without a
    // declaration of its own. Tests that bind dt to something else have to shadow this one.
    root.SetAttribute(u"xmlns:dt", kDataTypesNamespace);
    return document;
}

// A scratch directory removed after each test.
class XmlFiles : public ::testing::Test {
protected:
    // The framework makes a new fixture object for each test, so no file of one test is visible to
    // another.
    void SetUp() override {
        m_scratch = std::make_unique<jotwick::testing::ScratchDirectory>("jotwick-xml");
        m_dir = m_scratch->Path();
    }
    void TearDown() override { m_scratch.reset(); }

    // Puts the bytes under the scratch directory and answers the path in the UTF-16 form that Load
    // takes. The stream is a temporary, destroyed at the end of its statement, so the file is
    // flushed and closed before the path is handed out. Binary mode keeps line breaks as given.
    std::u16string Write(const std::string& name, std::string_view bytes) const {
        const std::filesystem::path path = m_dir / name;
        std::ofstream(path, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return FromUtf8(path.string());
    }
    // Only forms the path and creates nothing, so it also serves to name a file that must be
    // missing.
    std::u16string PathOf(const std::string& name) const {
        return FromUtf8((m_dir / name).string());
    }

    std::unique_ptr<jotwick::testing::ScratchDirectory> m_scratch;
    std::filesystem::path m_dir; // m_scratch's path
};

TEST(XmlSave, WritesTheDeclarationAndTheTreeUnindented) {
    Document log = NewLog();
    log.DocumentElement().AppendChild(log.CreateElement(u"TEXT_SECTION"));
    // Line breaks stand after the declaration and after the document element only. One inside ROOT
    // would come back as a text node and change the tree. An element without children is written
    // in the short form.
    EXPECT_EQ(log.SaveToString(), "<?xml version='1.0'?>\n<ROOT "
                                  "xmlns:dt=\"urn:schemas-microsoft-com:datatypes\"><TEXT_SECTION/>"
                                  "</ROOT>\n");
}

// What Save writes loads again. A document whose namespaces the reader would
// refuse is refused before a byte reaches the sink; a declaration that no
// place can make good is refused when it is set.
TEST(XmlSave, NamespacesHoldWhereTheyStandOrNothingIsWritten) {
    // The stage at which an Error is thrown tells the outcomes apart: while the tree is built,
    // during Save, or not at all.
    enum class Outcome { Saves, RefusedWhenSet, RefusedWhenSaved };
    using Attributes = std::vector<std::pair<std::u16string, std::u16string>>;
    // Appends an element named `name` with `attributes` to `parent`.
    const auto add = [](Document& document, Node parent, std::u16string_view name,
                        const Attributes& attributes) {
        // The element joins its parent before it gets any attribute, so each SetAttribute runs on
        // a node that already has its ancestors. Attributes are set in the order listed,
        // declarations first where a case needs them.
        const Node element = document.CreateElement(name);
        parent.AppendChild(element);
        for (const auto& [key, value] : attributes)
            element.SetAttribute(key, value);
        return element;
    };
    // Namespaces in XML reserves both names: the first may be bound to the prefix xml alone, the
    // second may not be declared at all, not even as the default namespace.
    const std::u16string xml(u"http://www.w3.org/XML/1998/namespace");
    const std::u16string xmlns(u"http://www.w3.org/2000/xmlns/");
    // Three bytes make one full base64 group, YWJj, without padding. The build functions capture
    // the array by reference, so it has to outlive the loop over the cases.
    const std::uint8_t abc[] = {'a', 'b', 'c'};
    const std::u16string dataTypes(kDataTypesNamespace);
    // Most cases are one element "a" with attributes; the others build more.
    const struct {
        const char* what;
        Outcome outcome;
        Attributes attributes;
        // Runs after "a" exists with its attributes; null when those attributes are the whole
        // case. A throw from here counts as refused when set, just like one from the attributes.
        std::function<void(Document&, Node root)> build = nullptr;
    } cases[] = {
        {"a prefix declared on the element",
         Outcome::Saves,
         {{u"xmlns:p", u"urn:p"}, {u"p:x", u"1"}}},
        {"the xml prefix, and its declaration as it must be",
         Outcome::Saves,
         {{u"xml:lang", u"en"}, {u"xmlns:xml", xml}}},
        {"two prefixes of one namespace with other local names",
         Outcome::Saves,
         {{u"xmlns:p", u"urn:u"}, {u"xmlns:q", u"urn:u"}, {u"p:x", u"1"}, {u"q:y", u"2"}}},
        {"one local name in two namespaces and in none",
         Outcome::Saves,
         {{u"xmlns:p", u"urn:u"},
          {u"xmlns:q", u"urn:v"},
          {u"p:x", u"1"},
          {u"q:x", u"2"},
          {u"x", u"3"}}},
        {"xmlns:xmlns", Outcome::RefusedWhenSet, {{u"xmlns:xmlns", u"urn:x"}}},
        {"xml bound elsewhere", Outcome::RefusedWhenSet, {{u"xmlns:xml", u"urn:x"}}},
        {"a prefix undeclared", Outcome::RefusedWhenSet, {{u"xmlns:p", u""}}},
        {"a prefix bound to the xml namespace", Outcome::RefusedWhenSet, {{u"xmlns:p", xml}}},
        {"the default namespace bound to the xmlns namespace",
         Outcome::RefusedWhenSet,
         {{u"xmlns", xmlns}}},
        {"an unbound prefix", Outcome::RefusedWhenSaved, {{u"p:x", u"1"}}},
        {"two prefixes of one namespace with one local name",
         Outcome::RefusedWhenSaved,
         {{u"xmlns:p", u"urn:u"}, {u"xmlns:q", u"urn:u"}, {u"p:x", u"1"}, {u"q:x", u"2"}}},
        {"a prefix declared further out, after the element using it was added",
         Outcome::Saves,
         {},
         [&](Document& d, Node a) {
             // The inner call puts b into a, the outer one puts c into b, using p while nothing
             // declares it. The declaration follows on a, two levels up, so a missing prefix can't
             // be judged before Save.
             add(d, add(d, a, u"b", {}), u"c", {{u"p:x", u"1"}});
             a.SetAttribute(u"xmlns:p", u"urn:p");
         }},
        {"the default namespace declared and undeclared",
         Outcome::Saves,
         {{u"xmlns", u"urn:d"}},
         [&](Document& d, Node a) {
             // An empty value is allowed for the default namespace, where it takes b out of urn:d.
             // The same empty value for a named prefix is refused in an earlier case.
             add(d, a, u"b", {{u"xmlns", u""}});
         }},
        {"a binary value where dt names another namespace",
         Outcome::Saves,
         {{u"xmlns:dt", u"urn:other"}, {u"dt:x", u"1"}},
         [&](Document& d, Node a) {
             // The value is set while e is detached, and only the append puts it where dt means
             // urn:other. The name e matters too: the loop below looks for it after loading and
             // expects it to be binary still.
             const Node e = d.CreateElement(u"e");
             e.SetBinaryValue(abc);
             a.AppendChild(e);
         }},
        {"xmlns:dt bound elsewhere on a binary element",
         Outcome::RefusedWhenSet,
         {},
         [&](Document&, Node a) {
             // The binary value comes first, so the refusal has to come from SetAttribute. The
             // next case has the two steps the other way round, and there SetBinaryValue has to
             // refuse.
             a.SetBinaryValue(abc);
             a.SetAttribute(u"xmlns:dt", u"urn:other");
         }},
        {"a binary value on an element that binds xmlns:dt elsewhere",
         Outcome::RefusedWhenSet,
         {{u"xmlns:dt", u"urn:other"}},
         [&](Document&, Node a) { a.SetBinaryValue(abc); }},
        {"a prefix declared on a sibling only",
         Outcome::RefusedWhenSaved,
         {{u"xmlns:p", u"urn:p"}},
         [&](Document& d, Node a) {
             // a.Parent() is ROOT, so b stands beside a, outside the scope of its declaration of
             // p.
             add(d, a.Parent(), u"b", {{u"p:x", u"1"}});
         }},
        {"a prefix declared inside the element that uses it",
         Outcome::RefusedWhenSaved,
         {{u"p:x", u"1"}},
         [&](Document& d, Node a) {
             // A declaration reaches its own element and what is inside it, never outward, so p on
             // a stays unbound.
             add(d, a, u"b", {{u"xmlns:p", u"urn:p"}});
         }},
        {"a declaration further out that makes two attributes one",
         Outcome::RefusedWhenSaved,
         {{u"xmlns:p", u"urn:u"}, {u"xmlns:q", u"urn:v"}},
         [&](Document& d, Node a) {
             // When they are set, p:x and q:x lie in urn:u and urn:v and are two attributes.
             // Binding q to urn:u on the parent afterwards makes both of them x in urn:u, a
             // duplicate that no call on b itself could have noticed.
             add(d, a, u"b", {{u"p:x", u"1"}, {u"q:x", u"2"}});
             a.SetAttribute(u"xmlns:q", u"urn:u");
         }},
        {"a second data type under another prefix",
         Outcome::RefusedWhenSaved,
         {{u"xmlns:p", dataTypes}},
         [&](Document&, Node a) {
             // The binary value already gives the element the type bin.base64. Since p is bound to
             // the data-types namespace, p:dt is the same attribute under another prefix, and
             // "string" contradicts it.
             a.SetBinaryValue(abc);
             a.SetAttribute(u"p:dt", u"string");
         }},
        {"the data type under another prefix as well",
         Outcome::Saves,
         {{u"xmlns:p", dataTypes}},
         [&](Document& d, Node a) {
             // Here both statements of the type agree. The file can still carry only one of them,
             // because two attributes with the same namespace and local name would be refused on
             // loading.
             const Node e = d.CreateElement(u"e");
             e.SetBinaryValue(abc);
             e.SetAttribute(u"p:dt", u"bin.base64");
             a.AppendChild(e);
         }},
    };
    for (const auto& c : cases) {
        Document document = NewLog();
        try {
            // The whole construction is inside the try, as a refusal may come from the listed
            // attributes or from the build step.
            const Node a = add(document, document.DocumentElement(), u"a", c.attributes);
            if (c.build) c.build(document, a);
        } catch (const Error& error) {
            EXPECT_EQ(c.outcome, Outcome::RefusedWhenSet)
                << c.what << ": " << U8(error.Description());
            EXPECT_EQ(error.Number(), errors::kXmlFailure) << c.what;
            // The tree is only half built after a refusal, so there is nothing meaningful to save.
            continue;
        }
        // Getting this far means that no call threw, which fails the cases that had to be refused
        // while being set.
        EXPECT_NE(c.outcome, Outcome::RefusedWhenSet) << c.what;
        std::string written;
        try {
            // The sink gathers the pieces in `written`, so a refusal that came after some output
            // would show in the check for an empty string below.
            document.Save([&](std::string_view piece) { written.append(piece); });
        } catch (const Error& error) {
            EXPECT_EQ(c.outcome, Outcome::RefusedWhenSaved)
                << c.what << ": " << U8(error.Description());
            EXPECT_EQ(error.Number(), errors::kXmlFailure) << c.what;
            EXPECT_EQ(written, "") << c.what;
            continue;
        }
        EXPECT_EQ(c.outcome, Outcome::Saves) << c.what << "\n" << written;
        Document loaded;
        const LoadResult result = loaded.LoadFromBuffer(written);
        EXPECT_TRUE(result) << c.what << ": " << U8(result.description) << "\n" << written;
        Document again; // the reader gives declarations first: the order may change once
        // Compares the second and third generation, not the first: from the loaded document
        // onward, saving and loading must change nothing. Loading is asserted because the
        // comparison means nothing without it.
        ASSERT_TRUE(again.LoadFromBuffer(loaded.SaveToString())) << c.what;
        EXPECT_EQ(again.SaveToString(), loaded.SaveToString()) << c.what;
        // A search that finds nothing answers a node that tests false, so this applies only to the
        // cases that built an e.
        if (const Node e = loaded.FindFirstElement(u"e")) {
            EXPECT_TRUE(e.IsBinary()) << c.what << "\n" << written;
        }
    }

    // A document without an element is no document the reader loads.
    for (const bool declaration : {false, true}) {
        Document document;
        // The two rounds are a document with no nodes at all and one holding just the declaration.
        // Both must be refused without output.
        if (declaration) {
            document.Root().AppendChild(
                document.CreateProcessingInstruction(u"xml", u"version='1.0'"));
        }
        std::string written;
        EXPECT_EQ(testing::CaughtError([&] {
                      document.Save([&](std::string_view piece) { written.append(piece); });
                  }).Number(),
                  errors::kXmlFailure);
        EXPECT_EQ(written, "");
    }
}

// Every text that XML 1.0 can carry comes back code unit for code unit, in
// element content and in attribute values.
TEST(XmlRoundTrip, AwkwardTextsComeBackExactly) {
    // A parser turns "\r" and "\r\n" in its input into "\n", and in attribute values turns tabs
    // and line breaks into spaces. These texts survive only if the writer escapes such characters.
    // "]]>" may not stand bare in content, and texts that look like references or markup must not
    // be read as such.
    const std::u16string_view texts[] = {
        u"",
        u" ",
        u"   ",
        u"  lead",
        u"trail  ",
        u"\r",
        u"\r\n",
        u"\n",
        u"\n\n",
        u"\t",
        u"a\rb\r\nc\n",
        u" \t\r\n ",
        u"&<>\"'",
        u"&amp; &#13;",
        u"]]>",
        u"<![CDATA[x]]>",
        u"\u00e9\u4e2d",
        u"\U0001F600",
        u"\uFFFD",
        u"a\u0085b",
        u"-->",
        u"?>",
    };
    Document log = NewLog();
    const Node root = log.DocumentElement();
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        // The index goes into the name, e0 to e21, and the same text is stored both as content and
        // as attribute v, since the two need different escaping.
        const Node e = log.CreateElement(u"e" + ToDecimal(static_cast<std::int64_t>(i)));
        e.SetTextContent(texts[i]);
        e.SetAttribute(u"v", texts[i]);
        root.AppendChild(e);
    }
    const std::string saved = log.SaveToString();
    Document loaded;
    const LoadResult result = loaded.LoadFromBuffer(saved);
    ASSERT_TRUE(result) << U8(result.description);
    const Node again = loaded.DocumentElement();
    // Asserted before the loop indexes the children. An equal count also shows that no blank text
    // node slipped in between the elements.
    ASSERT_EQ(again.ChildCount(), std::size(texts));
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        const Node e = again.ChildAt(static_cast<std::uint32_t>(i));
        EXPECT_EQ(U8(e.TextContent()), U8(texts[i])) << i;
        std::u16string value;
        // The return value tells an attribute with an empty value, as in e0, from one that is
        // absent.
        ASSERT_TRUE(e.GetAttribute(u"v", value));
        EXPECT_EQ(U8(value), U8(texts[i])) << i;
    }
    EXPECT_EQ(loaded.SaveToString(), saved); // and a second save is identical
}

// A text of many megabytes comes in thousands of pieces (the reader stops at
// every line break) and grows in its own block of the arena; the texts before
// and after it keep theirs.
TEST(XmlLoad, LargeTextsGrowWholeBesideSmallOnes) {
    std::string large;    // as written
    std::string expected; // as read
    for (int line = 0; large.size() < (std::size_t{5} << 20); ++line) {
        large += "line " + std::to_string(line) + " caf\xC3\xA9 &amp; more\n";
        expected += "line " + std::to_string(line) + " caf\xC3\xA9 & more\n";
    }
    const std::string input = "<ROOT><a>before</a><big>" + large + "</big><b>after</b><c>" +
                              std::string(3000, 'x') + "</c></ROOT>";
    Document document;
    ASSERT_TRUE(document.LoadFromBuffer(input));
    const Node root = document.DocumentElement();
    std::string read;
    // ReadText hands out the text as UTF-8 in pieces, so they are joined before comparing; a
    // character or line may be split between two of them.
    root.ChildAt(1).ReadText([&read](std::string_view piece) { read += piece; });
    EXPECT_EQ(read.size(), expected.size());
    // Compared as a bool so that a failure doesn't print megabytes of text. The size check above
    // gives the first hint instead.
    EXPECT_TRUE(read == expected);
    EXPECT_EQ(U8(root.ChildAt(0).TextContent()), "before");
    EXPECT_EQ(U8(root.ChildAt(2).TextContent()), "after");
    EXPECT_EQ(U8(root.ChildAt(3).TextContent()), std::string(3000, 'x'));
}

TEST(XmlRoundTrip, KeepsCommentsInstructionsCDataAndBlankTextNodes) {
    const std::string input =
        "<?xml version='1.0'?>\n<!--top--><R a='1'>\n  <x><![CDATA[a]]]]><![CDATA[>b]]></x>"
        "\n  <!-- note --><?pi some data?><y/>\n</R>";
    Document document;
    ASSERT_TRUE(document.LoadFromBuffer(input));
    // The seven are blank text, x, blank text, the comment, the instruction, y and the final line
    // break.
    EXPECT_EQ(document.DocumentElement().ChildCount(), 7u);
    // "]]>" can't occur inside one CDATA section, so it is split over two: the first holds "a]]",
    // the second ">b". The text joins them, while the saved form below keeps both sections.
    EXPECT_EQ(U8(document.FindFirstElement(u"x").TextContent()), "a]]>b");
    const std::string saved = document.SaveToString();
    // Saving changes two things: the comment before the document element gets a line of its own,
    // and attribute values get double quotes. Saving once more must then change nothing.
    EXPECT_EQ(saved,
              "<?xml version='1.0'?>\n<!--top-->\n<R a=\"1\">\n  <x><![CDATA[a]]]]><![CDATA[>b]]>"
              "</x>\n  <!-- note --><?pi some data?><y/>\n</R>\n");
    Document again;
    ASSERT_TRUE(again.LoadFromBuffer(saved));
    EXPECT_EQ(again.SaveToString(), saved);
}

TEST(XmlRoundTrip, EmptyCommentsCDataAndInstructionsSave) {
    // Empty pieces once reached the writer as views without a pointer.
    Document document;
    ASSERT_TRUE(document.LoadFromBuffer("<R><!----><![CDATA[]]><?pi?><e></e></R>"));
    const std::string saved = document.SaveToString();
    // An empty comment is easily lost without making the file unreadable, so loading alone
    // wouldn't show it.
    EXPECT_NE(saved.find("<!---->"), std::string::npos) << saved;
    Document again;
    EXPECT_TRUE(again.LoadFromBuffer(saved)) << saved;
}

TEST(XmlRoundTrip, BinaryValuesComeBackByteForByte) {
    Document log = NewLog();
    const Node section = log.CreateElement(u"BINARY_SECTION");
    log.DocumentElement().AppendChild(section);
    std::vector<std::vector<std::uint8_t>> values;
    // Sizes 1 to 5 go through the base64 endings: 1 byte leaves two padding signs, 2 leave one, 3
    // leave none. 255 to 257 lie around the point where a byte counter wraps, and the last one is
    // a large value.
    for (const std::size_t size : {1, 2, 3, 4, 5, 255, 256, 257, 100000}) {
        std::vector<std::uint8_t> bytes(size);
        // The first byte is the size modulo 256, so 256 starts at 0 and 100000 at 160, and
        // counting wraps after 255. Values of different sizes start differently, and from 256
        // bytes up every byte value occurs.
        std::iota(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(size));
        const Node e = log.CreateElement(u"b" + ToDecimal(static_cast<std::int64_t>(size)));
        e.SetBinaryValue(bytes);
        section.AppendChild(e);
        values.push_back(std::move(bytes));
    }
    Document loaded;
    ASSERT_TRUE(loaded.LoadFromBuffer(log.SaveToString()));
    const Node again = loaded.FindFirstElement(u"BINARY_SECTION");
    ASSERT_EQ(again.ChildCount(), values.size());
    for (std::uint32_t i = 0; i < values.size(); ++i) {
        const Node e = again.ChildAt(i);
        // Asserted first, so that BinaryValue is asked only of an element that was recognised as
        // binary.
        ASSERT_TRUE(e.IsBinary());
        const auto bytes = e.BinaryValue();
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), values[i]) << i;
    }
}

TEST(XmlRoundTrip, BinaryFromOtherWritersAndUnusualPrefixes) {
    // Wrapped at 76 with CR LF, and the data-types namespace under another prefix.
    const std::string wrapped =
        "<R xmlns:t='urn:schemas-microsoft-com:datatypes'><b t:dt='bin.base64'>\r\n"
        "Zm9v\r\nYmFy\r\n</b><c dt='bin.base64'>not base64!</c></R>";
    Document document;
    ASSERT_TRUE(document.LoadFromBuffer(wrapped));
    const auto bytes = document.FindFirstElement(u"b").BinaryValue();
    // The groups Zm9v and YmFy are "foo" and "bar". The line breaks before, between and after them
    // are skipped, and the type is found by its namespace even though the prefix is t.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "foobar");
    EXPECT_FALSE(document.FindFirstElement(u"c").IsBinary()); // no namespace: plain text
    EXPECT_EQ(U8(document.FindFirstElement(u"c").TextContent()), "not base64!");

    // A typed value stored where dt is not declared still saves to a loadable file.
    Document bare;
    const Node r = bare.CreateElement(u"R");
    bare.Root().AppendChild(r);
    const Node e = bare.CreateElement(u"e");
    const std::uint8_t abc[] = {'a', 'b', 'c'};
    // The element is typed before it is appended, and neither it nor R declares dt. The file loads
    // as binary only if Save supplies the declaration.
    e.SetBinaryValue(abc);
    r.AppendChild(e);
    Document reloaded;
    ASSERT_TRUE(reloaded.LoadFromBuffer(bare.SaveToString())) << bare.SaveToString();
    EXPECT_EQ(reloaded.FindFirstElement(u"e").BinaryValue().size(), 3u);

    // Files whose data type goes by another prefix, beside a dt of another
    // namespace, save as they came: the data type needs no declaration of dt.
    for (const std::string input :
         {"<R xmlns:t='urn:schemas-microsoft-com:datatypes'><b t:dt='bin.base64' "
          "xmlns:dt='urn:other'>YWJj</b></R>",
          "<R xmlns:dt='urn:other' xmlns:t='urn:schemas-microsoft-com:datatypes'><b "
          "t:dt='bin.base64' dt:dt='bin.base64'>YWJj</b></R>"}) {
        // In the second input dt:dt belongs to urn:other, so it is a plain attribute beside the
        // real type in t:dt, and both have to survive.
        Document other;
        ASSERT_TRUE(other.LoadFromBuffer(input)) << input;
        const std::string saved = other.SaveToString();
        Document again;
        const LoadResult result = again.LoadFromBuffer(saved);
        ASSERT_TRUE(result) << U8(result.description) << "\n" << saved;
        EXPECT_EQ(again.FindFirstElement(u"b").BinaryValue().size(), 3u) << saved;
        // The dt prefix is already taken here. A declaration added by the writer would rebind it,
        // or clash with the one standing on the same element.
        EXPECT_EQ(saved.find("xmlns:dt=\"urn:schemas"), std::string::npos) << saved;
    }
}

// Little-endian UTF-16 with its byte-order mark. Each input byte becomes the low half of a code
// unit with a zero high half, so bytes above ASCII work as well: \xe9 becomes U+00E9, which the
// caller relies on.
std::string Utf16WithBom(std::string_view ascii) {
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

TEST(XmlLoad, AcceptsWellFormedFilesOfAnyShape) {
    const std::pair<std::string_view, std::string> cases[] = {
        {"no ROOT", "<other><x>1</x></other>"},
        {"no declaration", "<ROOT/>"},
        {"UTF-16 with a byte-order mark",
         Utf16WithBom("<?xml version='1.0' encoding='UTF-16'?><ROOT><a>\xe9</a></ROOT>")},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF<ROOT/>"},
        {"character references", "<R>&#x1F600;&#13;&lt;</R>"},
    };
    for (const auto& [what, input] : cases) {
        Document document;
        const LoadResult result = document.LoadFromBuffer(input);
        EXPECT_TRUE(result) << what << ": " << U8(result.description);
        EXPECT_TRUE(document.DocumentElement()) << what;
    }
    Document utf16;
    // Index 2 is the UTF-16 case, so a case added before it would shift this.
    ASSERT_TRUE(utf16.LoadFromBuffer(cases[2].second));
    EXPECT_EQ(utf16.FindFirstElement(u"a").TextContent(), u"\u00e9");
    EXPECT_EQ(utf16.Root().ChildAt(0).NodeName(), u"xml"); // the declaration is kept
}

TEST(XmlLoad, RefusesBadInputAndKeepsThePreviousDocument) {
    // Each entity repeats the one before it ten times: a is 10 characters, b 100, c 1,000 and d
    // 10,000, so r would expand to 100,000. The check on the description below shows that the
    // DOCTYPE itself is refused, before any expansion matters.
    const std::string bomb =
        "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;"
        "&a;&a;&a;&a;&a;'><!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'><!ENTITY d '&c;&c;&c;&c;"
        "&c;&c;&c;&c;&c;&c;'>]><r>&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;</r>";
    const std::pair<std::string_view, std::string> cases[] = {
        {"not well-formed", "<ROOT><a></b></ROOT>"},
        {"truncated", "<?xml version='1.0'?><ROOT><TEXT_SECTION><a>text"},
        {"empty", ""},
        {"invalid UTF-8", "<ROOT>\xC3\x28</ROOT>"},
        {"overlong UTF-8", "<ROOT>\xC0\xAF</ROOT>"},
        {"DOCTYPE entity bomb", bomb},
        {"external entity", "<!DOCTYPE r [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><r>&x;</r>"},
        {"external DTD", "<!DOCTYPE r SYSTEM 'http://example.invalid/r.dtd'><r/>"},
        {"undefined entity", "<r>&x;</r>"},
        {"undeclared prefix", "<r><p:x/></r>"},
        {"control character", "<r>&#1;</r>"},
        {"two document elements", "<a/><b/>"},
        {"bad base64",
         "<r xmlns:dt='urn:schemas-microsoft-com:datatypes'><b dt:dt='bin.base64'>Zm9v!</b></r>"},
        {"markup in base64",
         "<r xmlns:dt='urn:schemas-microsoft-com:datatypes'><b dt:dt='bin.base64'><x/></b></r>"},
    };
    for (const auto& [what, input] : cases) {
        // Each input meets a fresh document with known content, and the saved text before and
        // after is compared. A load that cleared or partly filled the tree before failing would
        // show there.
        Document document = NewLog();
        document.DocumentElement().SetTextContent(u"kept");
        const std::string before = document.SaveToString();
        const LoadResult result = document.LoadFromBuffer(input);
        EXPECT_FALSE(result) << what;
        EXPECT_FALSE(result.description.empty()) << what;
        EXPECT_EQ(document.SaveToString(), before) << what;
    }
    Document document;
    EXPECT_EQ(U8(document.LoadFromBuffer(bomb).description),
              "A document type declaration (DOCTYPE) is not allowed");
    // A bad binary value is named by the element's path.
    EXPECT_EQ(U8(document.LoadFromBuffer(cases[12].second).description),
              "r/b: Invalid base64 text: character '!' at offset 4");
}

TEST(XmlLoad, RefusesWhatIsNotWellFormedInAnyPieceAndLoadsTheRest) {
    // Large enough that the parser takes the input in several pieces, so that sequences of
    // several bytes are split between them.
    std::string many;
    // One round is 2 + 3 + 4 + 1 = 10 bytes, so the text comes to 400,000 bytes.
    for (int i = 0; i < 40000; ++i)
        many += "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80 ";
    const struct {
        const char* what;
        std::string input;
        bool loads;
    } cases[] = {
        {"letters of 2, 3 and 4 bytes across pieces", "<r>" + many + "</r>", true},
        {"a byte that is not UTF-8 after many pieces", "<r>" + many + "\xFF</r>", false},
        {"a sequence cut short at the end", "<r>" + many + "\xC3", false},
        {"an overlong sequence", "<r>\xC0\xAF</r>", false},
        {"a first name beyond ASCII, no declaration", "<\xC3\xA9t\xC3\xA9/>", true},
        {"a UTF-8 signature", "\xEF\xBB\xBF<r>\xC3\xA9</r>", true},
        {"nothing but a signature", "\xEF\xBB\xBF", false},
        {"nothing", "", false},
        {"nothing but a declaration", "<?xml version='1.0'?>", false},
        {"an unbound prefix on an element", "<r><p:x/></r>", false},
        {"an unbound prefix on an attribute", "<r p:a='1'/>", false},
        {"a bound prefix", "<r xmlns:p='urn:p' p:a='1'><p:x/></r>", true},
        {"the xml prefix", "<r xml:lang='en'/>", true},
        {"two CDATA sections in a row", "<r><![CDATA[a]]><![CDATA[b]]></r>", true},
        {"text cut short", "<r>text", false},
        {"a comment cut short", "<r><!-- x", false},
        {"a CDATA section cut short", "<r><![CDATA[x", false},
        {"an instruction cut short", "<r><?pi x", false},
        {"a reference cut short", "<r>&am", false},
        {"blanks after an open tag", "<r>   ", false},
    };
    for (const auto& c : cases) {
        Document document;
        const LoadResult result = document.LoadFromBuffer(c.input);
        EXPECT_EQ(static_cast<bool>(result), c.loads) << c.what << ": " << U8(result.description);
        // The description is filled exactly when loading fails; callers may take an empty one as
        // success.
        EXPECT_EQ(result.description.empty(), c.loads) << c.what;
    }
    Document document;
    ASSERT_TRUE(document.LoadFromBuffer("<r>" + many + "</r>"));
    // Loading without an error isn't enough: a sequence put together wrongly across two pieces
    // would show only in the text itself.
    const std::string text = ToUtf8(document.DocumentElement().TextContent());
    EXPECT_EQ(text.size(), many.size());
    EXPECT_TRUE(text == many) << "the text differs from the stored one";
}

TEST_F(XmlFiles, SavedFilesLoadBackAndMissingFilesFail) {
    Document log = NewLog();
    const Node note = log.CreateElement(u"note");
    note.SetTextContent(u" a\r\nb ");
    log.DocumentElement().AppendChild(note);
    const std::u16string path = PathOf("log.xml");
    {
        // The inner block closes the stream before the file is loaded. Without it the last bytes
        // might still be in the stream's buffer.
        std::ofstream out(std::filesystem::path(ToUtf8(path)), std::ios::binary);
        log.Save([&](std::string_view piece) {
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        });
    }
    Document loaded;
    ASSERT_TRUE(loaded.Load(path));
    EXPECT_EQ(loaded.FindFirstElement(u"note").TextContent(), u" a\r\nb ");

    // Three ways to fail: no file, a directory in place of a file, and a file that opens but isn't
    // well-formed.
    for (const std::u16string& bad :
         {PathOf("missing.xml"), FromUtf8(m_dir.string()), Write("bad.xml", "<ROOT>")}) {
        // The same document takes all three failures in turn and has to keep the content it loaded
        // from log.xml.
        const std::string before = loaded.SaveToString();
        const LoadResult result = loaded.Load(bad);
        EXPECT_FALSE(result) << U8(bad);
        EXPECT_FALSE(result.description.empty());
        EXPECT_EQ(loaded.SaveToString(), before);
    }
}

// A million levels: built, searched, read, saved, loaded and freed without recursion.
TEST(XmlDepth, AMillionLevelsOfNesting) {
    constexpr int kDepth = 1000000;
    std::string input;
    // Each level costs seven bytes, three for the open tag and four for the close tag; the 16
    // leave room for the text in the middle.
    input.reserve(kDepth * 7 + 16);
    for (int i = 0; i < kDepth; ++i)
        input += "<a>";
    input += "deep";
    for (int i = 0; i < kDepth; ++i)
        input += "</a>";
    {
        Document document;
        const LoadResult result = document.LoadFromBuffer(input);
        ASSERT_TRUE(result) << U8(result.description);
        // No element is named b, so the search has to visit the whole depth before giving up.
        EXPECT_FALSE(document.FindFirstElement(u"b"));
        EXPECT_EQ(document.DocumentElement().TextContent(), u"deep");
        EXPECT_EQ(document.SaveToString(), input + "\n");
        // Replacing the top of the tree frees all of it.
        const Node top = document.DocumentElement();
        // The second level, with everything but the top beneath it. ReplaceChild takes the new
        // node first and the old one second, and `inner` must not be used after it.
        const Node inner = top.ChildAt(0);
        top.ReplaceChild(document.CreateElement(u"b"), inner);
        EXPECT_EQ(document.SaveToString(), "<a><b/></a>\n");
    }
    {
        Document built;
        Node at = built.CreateElement(u"a");
        built.Root().AppendChild(at);
        // Builds downward by keeping only the deepest element in `at`. With the element made
        // before the loop, this gives one level more than kDepth.
        for (int i = 0; i < kDepth; ++i) {
            const Node child = built.CreateElement(u"a");
            at.AppendChild(child);
            at = child;
        }
        at.SetTextContent(u"x");
        // The text sits at the very bottom, so reading it from the document element goes through
        // every level.
        EXPECT_EQ(built.DocumentElement().TextContent(), u"x");
        Document reloaded;
        EXPECT_TRUE(reloaded.LoadFromBuffer(built.SaveToString()));
    } // both destroyed here
}

} // namespace
} // namespace jotwick::xml
