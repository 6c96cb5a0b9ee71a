// The fast reader against expat: for each rule, a document that it must read
// with expat's events or give up on, under each way of scanning; and a load
// that gives up late ends as a load by expat alone.
#include "xml/document.h"
#include "xml/fast_reader.h"
#include "xml/file_source.h"
#include "xml/store.h"

#include "helpers.h"
#include "xml_events.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace jotwick::xml {
namespace {

using detail::Scan;
using testing::ExpatReading;
using testing::ReadFast;
using testing::ReadWithExpat;
using namespace std::literals;

// The ways of scanning that this processor has.
std::vector<Scan> Scans() {
    std::vector<Scan> scans;
    // A scanner that the processor lacks is skipped and not reported as a failure, so a run proves
    // agreement only for the scanners of the machine it runs on. Scan::Best is not in the list,
    // though NameOf has a name for it.
    for (const Scan scan : {Scan::Scalar, Scan::Sse2, Scan::Avx2}) {
        if (detail::CanScan(scan)) scans.push_back(scan);
    }
    return scans;
}

// The names appear only in failure messages, where they tell which scanner differed from expat.
const char* NameOf(Scan scan) {
    switch (scan) {
    case Scan::Best: return "best";
    case Scan::Scalar: return "scalar";
    case Scan::Sse2: return "SSE2";
    case Scan::Avx2: return "AVX2";
    }
    // Reached only by a value that is none of the enumerators. The switch has no default label, so
    // a compiler can still warn when a new enumerator is left without a case.
    return "?";
}

// GivesUp says nothing about expat's verdict: expat may read the document, as it does one with a
// DOCTYPE, or refuse it, as it does a mismatched end tag. Only Same makes a claim about both
// readers.
enum class Expect {
    Same,   // the fast reader reads it, with expat's events
    GivesUp // the fast reader leaves it to expat
};

// A plain literal becomes a string_view that ends at its first NUL, so an input that holds one
// needs the sv suffix. "<a>\0</a>"sv is 8 bytes long; without the suffix it would be the 3 bytes
// "<a>", and the row would test an unclosed element instead of a NUL.
struct Case {
    const char* rule;
    std::string_view input;
    Expect expect;
};

// A run of base64 longer than any vector, so that each scanner gets to work.
#define B64                                                                                        \
    "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAxMjM0NTY3ODkrLw=="

// Each row is read once by expat and once by each scanner. When adding rows, mind that a hex
// escape takes in every hex digit that follows it: a byte followed by a letter from a to f or by a
// digit must end its literal, with the rest in a new one.
const Case kCases[] = {
    // Documents and declarations.
    {"an empty element", "<a/>", Expect::Same},
    {"a declaration", "<?xml version=\"1.0\"?><a/>", Expect::Same},
    {"a declaration in single quotes", "<?xml version='1.0'?>\n<a/>\n", Expect::Same},
    {"encoding and standalone", "<?xml version='1.0' encoding='utf-8' standalone='yes'?><a/>",
     Expect::Same},
    {"spaces in the declaration", "<?xml  version = \"1.0\"\tencoding =\"UTF-8\" ?><a/>",
     Expect::Same},
    {"US-ASCII, all ASCII", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><a>x</a>", Expect::Same},
    {"US-ASCII with a byte above 0x7F",
     "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><a>\xC3\xA9</a>", Expect::GivesUp},
    {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", Expect::GivesUp},
    {"UTF-16 declared", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", Expect::GivesUp},
    {"another version", "<?xml version=\"1.1\"?><a/>", Expect::GivesUp},
    {"no version", "<?xml encoding=\"UTF-8\"?><a/>", Expect::GivesUp},
    {"no space between pseudo-attributes", "<?xml version=\"1.0\"encoding=\"UTF-8\"?><a/>",
     Expect::GivesUp},
    {"an empty declaration", "<?xml?><a/>", Expect::GivesUp},
    {"a declaration not at the start", " <?xml version=\"1.0\"?><a/>", Expect::GivesUp},
    {"a byte order mark", "\xEF\xBB\xBF<a/>", Expect::Same},
    {"a byte order mark and a declaration", "\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>",
     Expect::Same},
    {"UTF-16", "\xFF\xFE<\0a\0/\0>\0"sv, Expect::GivesUp},
    {"no document element", "", Expect::GivesUp},
    {"white space only", " \n", Expect::GivesUp},
    {"a DOCTYPE", "<!DOCTYPE a><a/>", Expect::GivesUp},
    {"text before the document element", "x<a/>", Expect::GivesUp},
    {"text after the document element", "<a/>x", Expect::GivesUp},
    {"two document elements", "<a/><b/>", Expect::GivesUp},
    {"an unclosed element", "<a>", Expect::GivesUp},
    {"white space around the document element", "\r\n <a/>\t\r\n", Expect::Same},

    // Elements and attributes.
    {"nested elements", "<a><b><c/></b><b></b></a>", Expect::Same},
    {"white space in tags", "<a\n b = \"1\"\r\n\tc\t=\t'2' ></a\n>", Expect::Same},
    {"a mismatched end tag", "<a></b>", Expect::GivesUp},
    {"an end tag longer than its start", "<a></ab>", Expect::GivesUp},
    {"an end tag shorter than its start", "<ab></a>", Expect::GivesUp},
    {"space before />", "<a/ >", Expect::GivesUp},
    {"attributes without space between", "<a b=\"1\"c=\"2\"/>", Expect::GivesUp},
    {"an unquoted value", "<a b=1/>", Expect::GivesUp},
    {"an attribute without value", "<a b/>", Expect::GivesUp},
    {"an unterminated value", "<a b=\"1/>", Expect::GivesUp},
    {"'<' in a value", "<a b=\"<\"/>", Expect::GivesUp},
    {"a bare '&' in a value", "<a b=\"&\"/>", Expect::GivesUp},
    {"quotes and '>' in values", "<a b='\"' c=\"'\" d=\">\"/>", Expect::Same},
    {"white space in a value", "<a b=\"x\ty\nz\r\nw\rv  u\"/>", Expect::Same},
    {"references in a value", "<a b=\"&lt;&#10;&#9;&#13;&amp;&#x20AC;\"/>", Expect::Same},
    {"non-ASCII in a value", "<a b=\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"/>", Expect::Same},
    {"a control in a value", "<a b=\"\x01\"/>", Expect::GivesUp},
    {"a duplicate attribute", "<a b=\"1\" b=\"2\"/>", Expect::GivesUp},
    {"names of every ASCII kind", "<_a.b-c9 Z_.-0=\"\"/>", Expect::Same},
    {"a name starting with a digit", "<1a/>", Expect::GivesUp},
    {"a name starting with '-'", "<-a/>", Expect::GivesUp},
    {"a non-ASCII name", "<\xC3\xA9/>", Expect::GivesUp},
    {"a name with a non-ASCII character", "<a\xC3\xA9/>", Expect::GivesUp},
    {"a non-ASCII attribute name", "<a \xC3\xA9=\"1\"/>", Expect::GivesUp},

    // Namespaces.
    {"a prefixed element and attribute", "<p:a xmlns:p=\"u\"><p:b p:c=\"1\" d=\"2\"/></p:a>",
     Expect::Same},
    {"a default namespace, undeclared below", "<a xmlns=\"u\"><b xmlns=\"\"><c/></b></a>",
     Expect::Same},
    {"declarations after attributes", "<a b=\"1\" xmlns:p=\"u\" p:c=\"2\" xmlns=\"v\"/>",
     Expect::Same},
    {"the log's data type",
     "<ROOT xmlns:dt=\"urn:schemas-microsoft-com:datatypes\"><f dt:dt=\"bin.base64\">" B64
     "</f></ROOT>",
     Expect::Same},
    {"a prefix bound again below", "<p:a xmlns:p=\"u\"><p:b xmlns:p=\"v\"/><p:c/></p:a>",
     Expect::Same},
    {"the xml prefix", "<a xml:lang=\"en\" xml:space=\"preserve\"/>", Expect::Same},
    {"a name of two colons", "<a:b:c xmlns:a=\"u\"/>", Expect::GivesUp},
    {"a name starting with a colon", "<:a/>", Expect::GivesUp},
    {"a name ending with a colon", "<a: xmlns:a=\"u\"/>", Expect::GivesUp},
    {"an undeclared element prefix", "<p:a/>", Expect::GivesUp},
    {"an undeclared attribute prefix", "<a p:b=\"1\"/>", Expect::GivesUp},
    {"a prefix declared out of scope", "<a><b xmlns:p=\"u\"/><p:c/></a>", Expect::GivesUp},
    {"the xmlns prefix on an element", "<xmlns:a/>", Expect::GivesUp},
    {"a duplicate after expansion", "<a xmlns:p=\"u\" xmlns:q=\"u\" p:x=\"1\" q:x=\"2\"/>",
     Expect::GivesUp},
    {"two prefixes, one namespace", "<a xmlns:p=\"u\" xmlns:q=\"u\" p:x=\"1\" q:y=\"2\"/>",
     Expect::Same},
    {"a duplicate declaration", "<a xmlns:p=\"u\" xmlns:p=\"v\"/>", Expect::GivesUp},
    {"an undeclared prefix", "<a xmlns:p=\"\"/>", Expect::GivesUp},
    {"binding xmlns", "<a xmlns:xmlns=\"u\"/>", Expect::GivesUp},
    {"binding xml to its namespace",
     "<a xmlns:xml=\"http://www.w3.org/XML/1998/namespace\" xml:lang=\"en\"/>", Expect::Same},
    {"binding xml to another namespace", "<a xmlns:xml=\"u\"/>", Expect::GivesUp},
    {"a prefix that starts with xml", "<xml2:a xmlns:xml2=\"u\" xmlnsx=\"1\"/>", Expect::Same},
    {"the xml namespace under another prefix",
     "<a xmlns:p=\"http://www.w3.org/XML/1998/namespace\"/>", Expect::GivesUp},
    {"the xml namespace by default", "<a xmlns=\"http://www.w3.org/XML/1998/namespace\"/>",
     Expect::GivesUp},
    {"the xmlns namespace", "<a xmlns:p=\"http://www.w3.org/2000/xmlns/\"/>", Expect::GivesUp},

    // Character data.
    {"text", "<a>Entry 0: text</a>", Expect::Same},
    {"long base64 with line ends", "<a>" B64 "\n" B64 "\r\n" B64 "</a>", Expect::Same},
    {"the predefined entities", "<a>&lt;&gt;&amp;&quot;&apos;</a>", Expect::Same},
    {"character references", "<a>&#65;&#x42;&#x10FFFF;&#xe9;&#xE9;&#13;&#9;&#000065;</a>",
     Expect::Same},
    {"an unknown entity", "<a>&foo;</a>", Expect::GivesUp},
    {"an entity without ';'", "<a>&amp</a>", Expect::GivesUp},
    {"a reference to NUL", "<a>&#0;</a>", Expect::GivesUp},
    {"a reference to a surrogate", "<a>&#xD800;</a>", Expect::GivesUp},
    {"a reference to U+FFFE", "<a>&#xFFFE;</a>", Expect::GivesUp},
    {"a reference above U+10FFFF", "<a>&#x110000;</a>", Expect::GivesUp},
    {"a reference with X", "<a>&#X41;</a>", Expect::GivesUp},
    {"a reference without digits", "<a>&#;&#x;</a>", Expect::GivesUp},
    {"a reference to a control", "<a>&#1;</a>", Expect::GivesUp},
    {"line ends", "<a>x\r\ny\rz\n\r\r\n</a>", Expect::Same},
    {"a CR at the end of the text", "<a>x\r</a>", Expect::Same},
    {"']' and ']]' in text", "<a>]] ] ]]] > ]]</a>", Expect::Same},
    {"']]>' in text", "<a>x]]>y</a>", Expect::GivesUp},
    {"']]]>' in text", "<a>" B64 "]]]>y</a>", Expect::GivesUp},
    {"non-ASCII characters", "<a>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\xC2\x85</a>",
     Expect::Same},
    {"DEL", "<a>\x7F</a>", Expect::Same},
    {"a NUL", "<a>\0</a>"sv, Expect::GivesUp},
    {"a control", "<a>" B64 "\x1F</a>", Expect::GivesUp},
    {"an overlong form", "<a>\xC0\xAF</a>", Expect::GivesUp},
    {"an overlong form of three bytes", "<a>\xE0\x80\xAF</a>", Expect::GivesUp},
    {"an overlong form of four bytes", "<a>\xF0\x80\x80\xAF</a>", Expect::GivesUp},
    {"a surrogate", "<a>\xED\xA0\x80</a>", Expect::GivesUp},
    {"above U+10FFFF", "<a>\xF4\x90\x80\x80</a>", Expect::GivesUp},
    {"a lead byte above F4", "<a>\xF5\x80\x80\x80</a>", Expect::GivesUp},
    {"a lone continuation byte", "<a>" B64 "\x80</a>", Expect::GivesUp},
    {"a cut sequence", "<a>\xE2\x82</a>", Expect::GivesUp},
    {"a sequence cut at the end", "<a>\xE2\x82", Expect::GivesUp},
    {"U+FFFE", "<a>\xEF\xBF\xBE</a>", Expect::GivesUp},
    {"U+FFFF", "<a>\xEF\xBF\xBF</a>", Expect::GivesUp},

    // CDATA sections, comments, processing instructions.
    {"a CDATA section", "<a><![CDATA[<&>]] ]>]]]]></a>", Expect::Same},
    {"an empty CDATA section", "<a><![CDATA[]]>x</a>", Expect::Same},
    {"line ends in CDATA", "<a><![CDATA[" B64 "\r\n" B64 "\r]]></a>", Expect::Same},
    {"a control in CDATA", "<a><![CDATA[\x02]]></a>", Expect::GivesUp},
    {"an unterminated CDATA section", "<a><![CDATA[x</a>", Expect::GivesUp},
    {"CDATA outside the document element", "<![CDATA[x]]><a/>", Expect::GivesUp},
    {"comments", "<!-- c --><a><!--x-y-\xC3\xA9--><!----></a><!--\r\nz\r-->", Expect::Same},
    {"'--' in a comment", "<a><!-- a--b --></a>", Expect::GivesUp},
    {"a comment ending in '--->'", "<a><!-- a ---></a>", Expect::GivesUp},
    {"a control in a comment", "<a><!--\x01--></a>", Expect::GivesUp},
    {"an unterminated comment", "<a><!-- x</a>", Expect::GivesUp},
    {"processing instructions",
     "<?pi data?><a><?pi?><?pi  x ?><?p-i \r\n a\r\nb?></a><?xml-stylesheet href=\"a\"?>",
     Expect::Same},
    {"the target xml in a document", "<a><?xml version=\"1.0\"?></a>", Expect::GivesUp},
    {"the target XML", "<?XML x?><a/>", Expect::GivesUp},
    {"the target xMl", "<a/><?xMl?>", Expect::GivesUp},
    {"a colon in a target", "<?a:b?><a/>", Expect::GivesUp},
    {"a target without space before its data", "<?a\xC3\xA9?><a/>", Expect::GivesUp},
    {"an unterminated instruction", "<a><?pi x</a>", Expect::GivesUp},
    {"other markup", "<a><!ENTITY x 'y'></a>", Expect::GivesUp},
};

// Expat's reading is the measure and the table says which rows must reach it. The checks are
// EXPECTs, so a row that fails does not hide the rows after it, and each message carries the rule
// and the scanner.
TEST(FastReader, ReadsEachDocumentAsExpatDoesOrGivesUp) {
    for (const Case& entry : kCases) {
        const ExpatReading expat = ReadWithExpat(entry.input);
        if (entry.expect == Expect::Same) {
            // Checked outside the scanner loop because it concerns the row itself: a document that
            // expat refuses has no events to agree with, so such a row is marked wrongly, whatever
            // the fast reader does.
            EXPECT_TRUE(expat.accepted) << entry.rule << ": expat refuses the document";
        }
        for (const Scan scan : Scans()) {
            std::string events;
            const bool accepted = ReadFast(entry.input, scan, events);
            EXPECT_EQ(accepted, entry.expect == Expect::Same) << entry.rule << ", " << NameOf(scan);
            if (accepted) {
                // This also runs when a GivesUp row was accepted by mistake. The failure then
                // shows whether the fast reader let through a document that expat refuses, or only
                // read more than the row expects.
                EXPECT_TRUE(expat.accepted) << entry.rule << ", " << NameOf(scan);
                EXPECT_EQ(events, expat.events) << entry.rule << ", " << NameOf(scan);
            }
        }
    }
}

// Each scanner stops at each kind of byte wherever it stands in a long run of text.
TEST(FastReader, FindsMarkupAtEveryPositionOfAVector) {
    // The run is longer than four AVX2 vectors of 32 bytes (128 bytes), so moving the stop through
    // it puts the stop in every lane of a vector, across the border of two, and in the tail too
    // short to fill one.
    const std::string run(150, 'Q');
    // The list mixes stops that leave a readable document, such as "\r" or "<b/>", with ones that
    // spoil it, such as "]]>", "\x01" or the lone lead byte "\xC3", which is followed by 'Q' or
    // '<' and never by a continuation byte.
    for (const std::string_view stop : {"&amp;"sv, "\r"sv, "\r\n"sv, "]"sv, "]]>"sv, "\t"sv,
                                        "\x01"sv, "\xC3\xA9"sv, "\xC3"sv, "<b/>"sv, "<"sv}) {
        // The bound is inclusive: at 150 the stop stands right before the end tag, and substr(150)
        // of a run of 150 is a valid empty string. One step further, substr would throw. Each stop
        // thus gives 151 documents.
        for (std::size_t at = 0; at <= run.size(); ++at) {
            const std::string input =
                "<a>" + run.substr(0, at) + std::string(stop) + run.substr(at) + "</a>";
            const ExpatReading expat = ReadWithExpat(input);
            for (const Scan scan : Scans()) {
                std::string events;
                const bool accepted = ReadFast(input, scan, events);
                // No verdict is listed here, so expat's is taken both ways: the fast reader may
                // not give up on anything in this test that expat reads. ASSERT ends the test at
                // the first difference, which keeps one broken lane from filling the output with
                // hundreds of failures.
                ASSERT_EQ(accepted, expat.accepted) << NameOf(scan) << " at " << at;
                if (accepted) {
                    ASSERT_EQ(events, expat.events) << NameOf(scan) << " at " << at;
                }
            }
        }
    }
}

// A handler that stops the parse makes the fast reader give up there.
TEST(FastReader, GivesUpWhenTheHandlerStops) {
    const std::string_view input = "<?xml version='1.0'?><a b='1'>x<!--c--><?p?><![CDATA[y]]></a>";
    // The bound belongs to this input, which must raise at least nine events. If markup were taken
    // out of it, the last stops would never be reached, the parse would run to its end, and the
    // check would fail.
    for (std::size_t stop = 1; stop <= 9; ++stop) {
        testing::EventRecorder recorder(stop);
        EXPECT_FALSE(detail::FastParse(input, recorder)) << "stopping at event " << stop;
    }
}

// A log whose last entry the fast reader gives up on, after reading the rest:
// `last` is put after `entries` entries.
std::string LateLog(int entries, std::string_view last) {
    std::string log =
        "<?xml version='1.0'?>\n<ROOT xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">"
        "<TEXT_SECTION>";
    // The names repeat after 50 entries, note0 to note49, so a store meets names it already has as
    // well as new ones: 3000 entries use each name 60 times. The reference in each text makes the
    // reader do more than pass over plain characters.
    for (int i = 0; i < entries; ++i) {
        log += "<note" + std::to_string(i % 50) + ">Entry " + std::to_string(i) +
               " &amp; more</note" + std::to_string(i % 50) + ">";
    }
    log += "</TEXT_SECTION><BINARY_SECTION><f dt:dt=\"bin.base64\">" B64 "</f>";
    // At this point the dt prefix is still bound by ROOT, so `last` may use dt:dt without
    // declaring it.
    log += last;
    log += "</BINARY_SECTION></ROOT>\n";
    return log;
}

// Both stores hold the same records: the same links, names, kinds and texts.
void ExpectSameStore(const DocumentStore& actual, const DocumentStore& expected) {
    // The braces matter: this is a list that holds node 0, the document, from which the walk
    // starts. With parentheses it would be an empty list, and nothing would be compared.
    std::vector<std::uint32_t> pending{0};
    std::size_t seen = 0;
    // The walk follows the links of `actual` alone. That is enough because each link is asserted
    // equal in both stores before it is followed, so the same numbers lead through `expected` too.
    // An ASSERT here leaves only this function, not the test that called it.
    while (!pending.empty()) {
        const std::uint32_t node = pending.back();
        pending.pop_back();
        const NodeRecord& a = actual.At(node);
        const NodeRecord& e = expected.At(node);
        ++seen;
        ASSERT_EQ(a.parent, e.parent) << "node " << node;
        ASSERT_EQ(a.next, e.next) << "node " << node;
        ASSERT_EQ(a.aux, e.aux) << "node " << node;
        // The word has two uses: for an element it is the number of its name, for a record that is
        // no container the length of its text. Equal numbers could still stand for different
        // names, which is why the names are compared as well below.
        ASSERT_EQ(a.word, e.word) << "node " << node;
        if (a.IsContainer()) {
            ASSERT_EQ(a.children.first, e.children.first) << "node " << node;
            ASSERT_EQ(a.children.last, e.children.last) << "node " << node;
            if (a.Kind() == NodeType::Element) {
                ASSERT_EQ(actual.Name(a.word), expected.Name(e.word));
            }
            for (std::uint32_t child = a.children.first; child != kNone;
                 child = actual.At(child).next) {
                pending.push_back(child);
            }
        } else {
            ASSERT_EQ(std::string_view(a.text, a.word), std::string_view(e.text, e.word));
        }
    }
    // Guards against a walk that ends early and so passes without comparing much. The log of 3000
    // entries has an element for each of them, well above this bound.
    EXPECT_GT(seen, 2000u);
    std::string saved;
    std::string reference;
    Serialize(actual, [&](std::string_view piece) { saved.append(piece); });
    Serialize(expected, [&](std::string_view piece) { reference.append(piece); });
    EXPECT_EQ(saved, reference);
}

// Checks the restart at two levels: first in a store, which must hold nothing of the abandoned
// read, then in the events that a handler receives.
TEST(FastReader, AGiveUpAfterMuchWorkLeavesWhatExpatAloneReads) {
    // A non-ASCII name, which expat reads: the document is expat's.
    const std::string log = LateLog(3000, "<na\xC3\xAFve>x</na\xC3\xAFve>");
    {
        std::string events;
        // Shows that the log really takes the path under test. If the fast reader learned to read
        // such names, the loads below would still succeed, but without any restart.
        EXPECT_FALSE(ReadFast(log, Scan::Best, events));
        EXPECT_GT(events.size(), 50000u); // it gave up late
    }
    DocumentStore actual;
    detail::MemorySource source(log);
    const LoadResult result = Build(actual, source);
    ASSERT_TRUE(result.ok) << testing::U8(result.description);
    DocumentStore expected;
    detail::MemorySource again(log);
    ASSERT_TRUE(Build(expected, again, /*recover=*/true).ok); // a recovery is expat's alone
    ExpectSameStore(actual, expected);
    // With false, NameId looks a name up without adding it, so the check cannot create what it
    // looks for. Equal numbers mean that both stores met their names in the same order, with none
    // left over from the abandoned read.
    EXPECT_EQ(actual.NameId("na\xC3\xAFve", false), expected.NameId("na\xC3\xAFve", false));

    // The events a handler gets are expat's, after one restart.
    testing::EventRecorder recorder;
    detail::MemorySource third(log);
    detail::ParseFailure failure;
    ASSERT_TRUE(detail::Parse(third, recorder, failure));
    // Exactly one: the fast reader's work is thrown away once, and expat then reads the log from
    // its start to its end.
    EXPECT_EQ(recorder.Restarts(), 1u);
    EXPECT_EQ(recorder.Finished(), ReadWithExpat(log).events);
}

// The four endings are refused for different reasons. The first is well-formed XML whose value
// holds '*', which is not a base64 character; the others break the syntax with a wrong end tag, a
// misplaced DOCTYPE and an undefined entity.
TEST(FastReader, ALateRefusalIsExpatsWithItsLineAndColumn) {
    for (const std::string_view last : {"<g dt:dt=\"bin.base64\">AB*C</g>"sv, // the builder stops
                                        "<g>x</h>"sv, "<!DOCTYPE x>"sv, "<g>&bad;</g>"sv}) {
        const std::string log = LateLog(3000, last);
        Document document;
        ASSERT_TRUE(document.LoadFromBuffer("<kept/>").ok);
        const std::string before = document.SaveToString();
        const LoadResult result = document.LoadFromBuffer(log);
        ASSERT_FALSE(result.ok) << last;
        EXPECT_EQ(result.line, 2u) << last;
        EXPECT_GT(result.column, 100000u) << last;
        EXPECT_FALSE(result.description.empty()) << last;
        // The document that the failed load leaves is the one it had.
        EXPECT_EQ(document.SaveToString(), before) << last;
    }
}

// A restarted load fills the same store again, so Reset must bring the numbers of nodes and names
// back to where a new store begins; otherwise the result would differ from a load by expat alone.
TEST(FastReader, ARestartedStoreForgetsItsNames) {
    DocumentStore store;
    store.Append(0, store.NewElement(store.NameId("first", true)));
    // This name is given to no element, so the test also covers names that no node refers to.
    store.NameId("second", true);
    store.Reset();
    EXPECT_EQ(store.NameId("first", false), kNone);
    EXPECT_EQ(store.NameId("second", false), kNone);
    EXPECT_EQ(store.At(0).Count(), 0u);
    // Node 0 is the document and stays, so the first new element is node 1. Names have no such
    // fixed entry: "third" gets number 0, the one that "first" had before the reset.
    EXPECT_EQ(store.NewElement(store.NameId("third", true)), 1u);
    EXPECT_EQ(store.NameId("third", false), 0u);
}

} // namespace
} // namespace jotwick::xml
