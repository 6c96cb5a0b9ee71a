// Loads that leave large binary values and texts in their file: the same
// document as a load that reads everything, whatever the file holds; the
// values and texts read again from the file when they are used or saved; and a
// file that changes under a loaded document refused cleanly, or still served
// when it was replaced.
#include "base/base64.h"
#include "base/error.h"
#include "xml/document.h"
#include "xml/file_values.h"

#include "helpers.h"
#include "scratch.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace jotwick::xml {
namespace {

using testing::U8;

// Every value in the tests below is left in its file from this many characters.
constexpr std::size_t kLeast = 64;

constexpr std::string_view kHead = "<?xml version='1.0'?>\n<ROOT "
                                   "xmlns:dt='urn:schemas-microsoft-com:datatypes'>";

std::vector<std::uint8_t> Bytes(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 131 + seed) ^ (i >> 9));
    return bytes;
}

std::string Binary(std::string_view name, const std::vector<std::uint8_t>& bytes) {
    return "<" + std::string(name) + " dt:dt='bin.base64'>" + base64::Encode(bytes) + "</" +
           std::string(name) + ">";
}

void Write(const std::filesystem::path& path, std::string_view data) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Every node's name, attributes and value, in document order.
std::string Dump(const Document& document) {
    std::string out;
    std::vector<Node> pending{document.Root()};
    while (!pending.empty()) {
        const Node node = pending.back();
        pending.pop_back();
        out += U8(node.NodeName());
        if (node.IsBinary()) {
            const auto value = node.BinaryValue();
            out += " bytes:" + base64::Encode({value.data(), value.size()});
        } else if (node.Type() != NodeType::Element && node.Type() != NodeType::Document) {
            out += " [" + std::string(node.StoredText()) + "]";
        }
        out += "\n";
        std::vector<Node> children;
        for (Node child = node.FirstChild(); child; child = child.NextSibling())
            children.push_back(child);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return out;
}

// The texts of a document, each read alone, last first: a text read again
// from the file out of its order is still its own.
std::vector<std::string> TextsBackwards(const Document& document) {
    std::vector<Node> texts;
    std::vector<Node> pending{document.Root()};
    while (!pending.empty()) {
        const Node node = pending.back();
        pending.pop_back();
        if (node.Type() == NodeType::Text) texts.push_back(node);
        for (Node child = node.FirstChild(); child; child = child.NextSibling())
            pending.push_back(child);
    }
    std::vector<std::string> out;
    for (auto at = texts.rbegin(); at != texts.rend(); ++at)
        out.push_back(U8(at->TextContent()));
    return out;
}

// What becomes of a loaded document's file, and whether what lies there is still to be had.
struct Change {
    const char* what;
    std::function<void()> apply;
    bool kept;
};

class FileValues : public ::testing::Test {
protected:
    void SetUp() override {
        if (!detail::CanLeaveValues()) GTEST_SKIP() << "this build leaves no value in its file";
    }
    const jotwick::testing::ScratchDirectory m_scratch{"jotwick-values"};
    const std::filesystem::path m_path = m_scratch.Path() / "log.xml";
    std::u16string Path16() const { return FromUtf8(m_path.string()); }
    // Puts another file in the place of the log's file, as a save does.
    void ReplaceFile() const {
        Write(m_scratch.Path() / "other.xml", "<ROOT/>");
        std::filesystem::rename(m_scratch.Path() / "other.xml", m_path);
    }

    // Loads a log of `body` after kHead both ways: the same refusal, or the
    // same document, its texts read in any order (with `walks`; else saved
    // alone). `left` says whether a value or text stays in the file, which
    // shows once the file is gone: it can no longer be had.
    void ExpectLoadsAlike(const std::string& body, bool left, bool walks = true) const {
        Write(m_path, std::string(kHead) + body);
        Document whole;
        const LoadResult expected = whole.Load(Path16());
        Document leaving;
        const LoadResult got = leaving.Load(Path16(), kLeast);
        ASSERT_EQ(got.ok, expected.ok);
        EXPECT_EQ(U8(got.description), U8(expected.description));
        EXPECT_EQ(got.line, expected.line);
        EXPECT_EQ(got.column, expected.column);
        if (!expected.ok) return;
        // Saved and read whole first, before a walk makes a node of every text.
        EXPECT_TRUE(leaving.SaveToString() == whole.SaveToString());
        if (walks) {
            EXPECT_TRUE(leaving.Root().TextContent() == whole.Root().TextContent());
            EXPECT_EQ(TextsBackwards(leaving), TextsBackwards(whole));
            EXPECT_TRUE(leaving.SaveToString() == whole.SaveToString());
            EXPECT_TRUE(Dump(leaving) == Dump(whole));
        }
        Document again;
        ASSERT_TRUE(again.Load(Path16(), kLeast));
        std::filesystem::resize_file(m_path, 0);
        bool gone = false;
        try {
            if (walks) {
                (void)Dump(again);
            } else {
                (void)again.SaveToString();
            }
        } catch (const Error& error) {
            gone = true;
            EXPECT_EQ(error.Number(), errors::kPathFileAccess);
            EXPECT_EQ(U8(error.Description()),
                      "File changed since it was loaded: " + m_path.string());
        }
        EXPECT_EQ(gone, left);
    }
};

// Whatever the file holds, a load that may leave values in it gives what a
// load that reads everything gives: the same document, or the same refusal.
TEST_F(FileValues, ALoadLeavingValuesGivesWhatAWholeLoadGives) {
    const auto big = Bytes(3'000'001, 1); // 4,000,004 characters with "==": more than a piece
    const auto one = Bytes(200, 2);       // 268 characters with "="
    const auto even = Bytes(300, 3);      // 400 characters, no padding
    const std::string run = base64::Encode(Bytes(600, 4));
    std::string loose = base64::Encode(one);
    loose[loose.size() - 2] = 'B'; // unused bits set before the padding: not canonical
    struct Case {
        const char* what;
        std::string body;
        bool left;
    };
    const std::string value = "<B><f dt:dt='bin.base64'>";
    const Case cases[] = {
        {"values of each padding, across pieces",
         "<T><a>x</a></T><B>" + Binary("big", big) + Binary("one", one) + "<s>" +
             Binary("even", even) + "</s></B></ROOT>",
         true},
        {"a short value beside a long one",
         "<B>" + Binary("small", Bytes(30, 5)) + Binary("one", one) + "</B></ROOT>", true},
        {"a long base64 text in a plain element", "<T><t>" + run + "</t></T></ROOT>", false},
        {"in a comment", "<T><!-- >" + run + "< --></T></ROOT>", false},
        {"in a processing instruction", "<T><?p >" + run + "<?></T></ROOT>", false},
        {"in CDATA", "<T><t><![CDATA[>" + run + "<]]></t></T></ROOT>", false},
        {"in CDATA of a value", value + "<![CDATA[" + run + "]]></f></B></ROOT>", false},
        {"beside a comment in a value", value + run + "<!--c--></f></B></ROOT>", false},
        {"not canonical", value + loose + "</f></B></ROOT>", false},
        {"broken by a blank", value + run + " QUJD</f></B></ROOT>", false},
        {"broken by a line end", value + run + "\nQUJD</f></B></ROOT>", false},
        {"padding inside", value + run + "=QUJD</f></B></ROOT>", false},
        {"not a whole group", value + run + "QUJ</f></B></ROOT>", false},
        {"a value, then a bad tag", "<B>" + Binary("one", one) + "</B><x y></ROOT>", false},
        {"a value, then an undeclared prefix", "<B>" + Binary("one", one) + "<p:x/></B></ROOT>",
         false},
        {"cut off in a value", value + run, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectLoadsAlike(c.body, c.left);
    }
}

// A value whose text ends at every place around the end of the first piece
// the file is read in (padding and all), and one that starts there.
TEST_F(FileValues, AValueCutByThePiecesOfTheReadIsWhole) {
    constexpr std::size_t kPiece = detail::kLeavingPiece;
    const std::string head = std::string(kHead) + "<B>";
    for (const std::size_t extra : {0u, 1u, 2u}) {
        const auto bytes = Bytes(3000 + extra, static_cast<unsigned>(extra)); // "==", "=", none
        const std::string value = Binary("f", bytes);
        const std::size_t text = value.find('>') + 1;
        const std::size_t length = base64::EncodedLength(bytes.size());
        for (std::ptrdiff_t shift = -4; shift <= 4; ++shift) {
            for (const bool atStart : {false, true}) {
                // The filler is a text before the value, putting the value's end
                // (or its start) at the piece's end, shifted.
                const std::size_t at = atStart ? kPiece : kPiece - length;
                const std::size_t filler =
                    static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + shift) -
                    head.size() - text - 7;
                const std::string content =
                    head + "<t>" + std::string(filler, 'x') + "</t>" + value + "</B></ROOT>";
                Write(m_path, content);
                Document whole;
                ASSERT_TRUE(whole.Load(Path16()));
                Document document;
                ASSERT_TRUE(document.Load(Path16(), kLeast));
                const auto got = document.FindFirstElement(u"f").BinaryValue();
                ASSERT_EQ(std::vector<std::uint8_t>(got.begin(), got.end()), bytes)
                    << "extra " << extra << ", shift " << shift << ", at start " << atStart;
                EXPECT_TRUE(document.SaveToString() == whole.SaveToString());
            }
        }
    }
}

// A value long enough to be checked a chunk at a time, on several processors,
// whose run of base64 characters ends at each place around a chunk's end
// (padding and all), or is broken around one: the same document, or the same
// refusal, as a whole load. Its save reads it again and checks it against the
// digest of its chunks.
TEST_F(FileValues, AValueCheckedInChunksIsWhole) {
    constexpr std::size_t kChunk = detail::kDigestChunk;
    // 3 chunks of characters, less or more the padding: the run ends 2 before
    // the end of the third chunk, 1, right there, then 2, 3 and 4 after it.
    for (std::size_t size = kChunk / 4 * 9 - 2; size <= kChunk / 4 * 9 + 3; ++size) {
        SCOPED_TRACE(size);
        ExpectLoadsAlike("<B>" + Binary("f", Bytes(size, 9)) + "</B></ROOT>", true, false);
    }
    const std::string text = base64::Encode(Bytes(kChunk / 4 * 9, 10));
    for (const std::size_t at : {2 * kChunk - 1, 2 * kChunk, 2 * kChunk + 1}) {
        for (const char other : {'\n', '='}) {
            SCOPED_TRACE(std::to_string(at) + " " + std::to_string(other));
            std::string broken = text;
            broken[at] = other;
            ExpectLoadsAlike("<B><f dt:dt='bin.base64'>" + broken + "</f></B></ROOT>", false,
                             false);
        }
    }
}

// What becomes of a loaded document's values when its file changes: a file
// replaced (renamed over, as a save replaces it) keeps serving them; one
// changed in place is refused when a value is used, and a save fails
// before the target is touched; a value set anew needs the file no more.
TEST_F(FileValues, ALoadedDocumentFollowsWhatBecomesOfItsFile) {
    // Read again in pieces, each ahead of its use; long enough to be checked
    // in chunks at its load.
    const auto bytes = Bytes(2'500'000, 7);
    const std::string encoded = base64::Encode(bytes);
    const std::string content =
        std::string(kHead) + "<T><a>text</a></T><B>" + Binary("f", bytes) + "</B></ROOT>";
    // As long, and still valid base64.
    const auto changedAt = [&](std::size_t at) {
        std::string same = content;
        same[same.find(encoded) + at] = encoded[at] == 'A' ? 'B' : 'A';
        return same;
    };
    const std::string same = changedAt(100);
    const std::string sameLater = changedAt(3'000'000);
    const Change changes[] = {
        {"untouched", [] {}, true},
        {"replaced", [&] { ReplaceFile(); }, true},
        {"removed", [&] { std::filesystem::remove(m_path); }, true},
        {"truncated", [&] { std::filesystem::resize_file(m_path, 0); }, false},
        {"cut inside the value",
         [&] { std::filesystem::resize_file(m_path, content.find(encoded) + 5000); }, false},
        {"cut inside a later piece of the value",
         [&] { std::filesystem::resize_file(m_path, content.find(encoded) + 1'500'000); }, false},
        {"rewritten in place, as long", [&] { Write(m_path, same); }, false},
        {"rewritten in place near the value's end", [&] { Write(m_path, sameLater); }, false},
        {"grown at its end",
         [&] { std::ofstream(m_path, std::ios::binary | std::ios::app) << "<!-- more -->"; }, true},
    };
    Write(m_path, content);
    Document reference;
    ASSERT_TRUE(reference.Load(Path16()));
    const std::string saved = reference.SaveToString();
    for (const Change& change : changes) {
        for (const bool saving : {false, true}) {
            SCOPED_TRACE(std::string(change.what) + (saving ? ", saved" : ", used"));
            Write(m_path, content);
            Document document;
            ASSERT_TRUE(document.Load(Path16(), kLeast));
            change.apply();
            const Node f = document.FindFirstElement(u"f");
            try {
                if (saving) {
                    EXPECT_TRUE(document.SaveToString() == saved);
                } else {
                    EXPECT_EQ(f.Utf8TextContent(), encoded);
                    const auto value = f.BinaryValue();
                    EXPECT_EQ(std::vector<std::uint8_t>(value.begin(), value.end()), bytes);
                }
                EXPECT_TRUE(change.kept);
            } catch (const Error& error) {
                EXPECT_FALSE(change.kept) << U8(error.Description());
                EXPECT_EQ(error.Number(), errors::kPathFileAccess);
                EXPECT_EQ(U8(error.Description()),
                          "File changed since it was loaded: " + m_path.string());
            }
            // The rest of the document does not depend on the file, and a value
            // set anew is the document's own.
            EXPECT_EQ(U8(document.FindFirstElement(u"a").TextContent()), "text");
            f.SetBinaryValue(bytes);
            EXPECT_TRUE(document.SaveToString() == saved);
        }
    }
}

// The same for texts: a text of at least kLeastText characters that stands
// for itself (no reference, no CR) and is an element's whole run between two
// tags is left in the file; everything else, and a file whose own bytes could
// be taken for the mark of such a text, is read as a whole load reads it.
TEST_F(FileValues, ALoadLeavingTextsGivesWhatAWholeLoadGives) {
    const std::string text = "A text of more than forty characters, with blanks.";
    const std::string words =
        "Entry 7: a note\twith a tab,\nan LF, \xC3\xA9t\xC3\xA9 and \xF0\x9F\x93\x9C ] ]>";
    struct Case {
        const char* what;
        std::string body;
        bool left;
    };
    const Case cases[] = {
        {"texts in elements, one of many characters",
         "<T><a>" + words + "</a><b>" + text + "</b><c>short</c></T></ROOT>", true},
        {"a text between elements and after a comment",
         "<T><a>" + text + "<b/>" + words + "<!--c-->" + text + "</a></T></ROOT>", true},
        {"a text after a processing instruction", "<T><a><?p d?>" + text + "</a></T></ROOT>", true},
        {"a text after CDATA", "<T><a><![CDATA[c]]>" + text + "</a></T></ROOT>", true},
        {"a text that holds a reference", "<T><a>" + text + "&amp;" + text + "</a></T></ROOT>",
         false},
        {"a text that holds a CR", "<T><a>" + text + "\r\n" + text + "</a></T></ROOT>", false},
        {"a text of base64 characters alone", "<T><a>" + std::string(48, 'Q') + "</a></T></ROOT>",
         false},
        {"in a comment", "<T><!-- >" + text + "< --></T></ROOT>", false},
        {"in a processing instruction", "<T><?p >" + text + "<?></T></ROOT>", false},
        {"in CDATA", "<T><a><![CDATA[>" + text + "<]]></a></T></ROOT>", false},
        {"in an attribute", "<T><a b='x>" + text + "'/><c>x</c></T></ROOT>", false},
        {"in a value", "<B><f dt:dt='bin.base64'>" + text + "</f></B></ROOT>", false},
        {"the mark in a text", "<T><a>" + text + "\x7F</a></T></ROOT>", true},
        {"the mark alone before a text", "<T><b>\x7F</b><a>" + text + "</a></T></ROOT>", false},
        {"the mark alone after a text", "<T><a>" + text + "</a><b>\x7F</b></T></ROOT>", false},
        {"\"]]>\" in a text", "<T><a>" + text + "]]>" + text + "</a></T></ROOT>", false},
        {"bad UTF-8 in a text", "<T><a>" + text + "\xC3(" + text + "</a></T></ROOT>", false},
        {"a control character in a text", "<T><a>" + text + "\x01</a></T></ROOT>", false},
        {"a text after the document element", "<T/></ROOT>" + text + "<!--c-->", false},
        {"a text beside an undeclared prefix", "<T><a>" + text + "</a><p:b/></T></ROOT>", false},
        {"cut off in a text", "<T><a>" + text, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectLoadsAlike(c.body, c.left);
    }
}

// Texts around the end of the first piece the file is read in: one that ends
// or starts there, one whose last character or "]]" the piece cuts, and one
// longer than a piece, which stays in memory.
TEST_F(FileValues, ATextCutByThePiecesOfTheReadIsWhole) {
    constexpr std::size_t kPiece = detail::kLeavingPiece;
    const std::string head = std::string(kHead) + "<T>";
    const std::string words = "some words ";
    const std::string tails[] = {
        words + std::string(49, 'y'), words + std::string(47, 'y') + "\xE2\x82\xAC",
        words + std::string(45, 'y') + "]]", words + std::string(45, 'y') + "\xF0\x9F\x93\x9C"};
    const auto filled = [](std::size_t size) {
        std::string text;
        while (text.size() < size)
            text += "a b ";
        text.resize(size);
        return text;
    };
    for (const std::string& tail : tails) {
        for (std::ptrdiff_t shift = -5; shift <= 5; ++shift) {
            SCOPED_TRACE("shift " + std::to_string(shift) + ", tail " + tail);
            // The filler puts the end of the second text at the piece's end, shifted.
            const std::size_t filler = static_cast<std::size_t>(
                static_cast<std::ptrdiff_t>(kPiece - head.size() - 10 - tail.size()) + shift);
            const std::string content = head + "<a>" + filled(filler) + "</a><b>" + tail +
                                        "</b><c>" + tail + "</c><d>" + filled(kPiece + 9) +
                                        "</d></T></ROOT>";
            Write(m_path, content);
            Document whole;
            ASSERT_TRUE(whole.Load(Path16()));
            Document document;
            ASSERT_TRUE(document.Load(Path16(), kLeast));
            EXPECT_EQ(U8(document.FindFirstElement(u"b").TextContent()), tail);
            EXPECT_TRUE(document.SaveToString() == whole.SaveToString());
            EXPECT_TRUE(Dump(document) == Dump(whole));
            // The texts were left in the file; the one longer than a piece was not.
            Document again;
            ASSERT_TRUE(again.Load(Path16(), kLeast));
            std::filesystem::resize_file(m_path, 0);
            EXPECT_EQ(again.FindFirstElement(u"d").TextContent(),
                      whole.FindFirstElement(u"d").TextContent());
            EXPECT_THROW((void)again.FindFirstElement(u"b").TextContent(), Error);
            EXPECT_THROW((void)again.FindFirstElement(u"c").TextContent(), Error);
        }
    }
}

// An entry whose one text was left in the file holds it in its own record
// until its children are used: every use of it gives what it gives after a
// whole load, and an edit that drops the text does not read it.
TEST_F(FileValues, AnEntryWhoseTextWasLeftInTheFileIsUsedAsAnyOther) {
    const std::string text = "A text of some length, left in the file it was loaded from.";
    const std::string content =
        std::string(kHead) + "<T><a x='1'>" + text + "</a><b>" + text + "</b></T></ROOT>";
    using Use = std::function<std::string(Document&, Node a)>;
    const auto text16 = FromUtf8(text);
    const struct {
        const char* what;
        Use use;
        bool reads; // the text of `a`, so that a file cut short shows
        bool drops; // the text of `a`, so that a save no longer needs it
    } uses[] = {
        {"its text", [](Document&, Node a) { return U8(a.TextContent()); }, true, false},
        {"its text in pieces",
         [](Document&, Node a) {
             std::string joined;
             a.ReadText([&](std::string_view piece) { joined += "[" + std::string(piece) + "]"; });
             return joined;
         },
         true, false},
        {"its children counted and looked up",
         [](Document&, Node a) {
             return std::to_string(a.ChildCount()) + (a.FindChildElement(u"x") ? "x" : "-") +
                    U8(a.ChildAt(0).NodeName()) + (a.ChildAt(1) ? "+" : "");
         },
         false, false},
        {"its text node",
         [](Document&, Node a) {
             const Node child = a.FirstChild();
             return std::string(child.StoredText()) + (child.NextSibling() ? "+" : "") +
                    (child.Parent() == a ? "" : "?");
         },
         true, false},
        {"an element appended",
         [](Document& d, Node a) {
             a.AppendChild(d.CreateElement(u"x"));
             return U8(a.FindChildElement(u"x").NodeName());
         },
         false, false},
        {"an attribute set",
         [](Document&, Node a) {
             a.SetAttribute(u"y", u"2");
             return std::string();
         },
         false, false},
        {"its text set",
         [](Document&, Node a) {
             a.SetTextContent(u"new");
             return std::string();
         },
         false, true},
        {"a value set",
         [](Document&, Node a) {
             a.SetBinaryValue(std::vector<std::uint8_t>{1, 2, 3});
             return std::string();
         },
         false, true},
        {"removed",
         [](Document&, Node a) {
             a.Parent().RemoveChild(a);
             return std::string();
         },
         false, true},
        {"replaced",
         [](Document& d, Node a) {
             a.Parent().ReplaceChild(d.CreateElement(u"z"), a);
             return std::string();
         },
         false, true},
    };
    for (const auto& use : uses) {
        SCOPED_TRACE(use.what);
        Write(m_path, content);
        Document whole;
        ASSERT_TRUE(whole.Load(Path16()));
        const std::string expected = use.use(whole, whole.FindFirstElement(u"a"));
        Document leaving;
        ASSERT_TRUE(leaving.Load(Path16(), kLeast));
        EXPECT_EQ(use.use(leaving, leaving.FindFirstElement(u"a")), expected);
        EXPECT_TRUE(leaving.SaveToString() == whole.SaveToString());
        EXPECT_TRUE(Dump(leaving) == Dump(whole));
        // Once the file is cut short, only a use that reads the text fails;
        // and with the other text set anew, the document needs the file no more.
        Document again;
        ASSERT_TRUE(again.Load(Path16(), kLeast));
        std::filesystem::resize_file(m_path, 0);
        bool failed = false;
        try {
            (void)use.use(again, again.FindFirstElement(u"a"));
        } catch (const Error& error) {
            failed = true;
            EXPECT_EQ(error.Number(), errors::kPathFileAccess);
        }
        EXPECT_EQ(failed, use.reads);
        if (failed) continue;
        again.FindFirstElement(u"b").SetTextContent(text16);
        if (use.drops) {
            EXPECT_TRUE(again.SaveToString() == whole.SaveToString());
        } else {
            EXPECT_THROW((void)again.SaveToString(), Error);
        }
    }
}

// What becomes of a loaded document's texts when its file changes: the file
// replaced keeps serving them; changed in place, a text is refused when it is
// read, and a save fails; a text set anew, or one read once, needs the file no more.
TEST_F(FileValues, ALoadedDocumentsTextsFollowWhatBecomesOfItsFile) {
    const std::string text = "A text of some length, left in the file it was loaded from.";
    // Far apart, so that each is read from the file on its own: the one next
    // to a text that was read may come from what was read with it.
    const std::string apart = "<pad>" + std::string(detail::kLeavingPiece + 1, '.') + "</pad>";
    const std::string content = std::string(kHead) + "<T><a>" + text + "</a>" + apart + "<b>" +
                                text + "</b>" + apart + "<c>" + text + "</c></T></ROOT>";
    std::string same = content;
    same[same.rfind("length")] = 'L';
    const Change changes[] = {
        {"untouched", [] {}, true},
        {"replaced", [&] { ReplaceFile(); }, true},
        {"truncated", [&] { std::filesystem::resize_file(m_path, 0); }, false},
        {"rewritten in place, as long", [&] { Write(m_path, same); }, false},
    };
    Write(m_path, content);
    Document reference;
    ASSERT_TRUE(reference.Load(Path16()));
    const std::string saved = reference.SaveToString();
    for (const Change& change : changes) {
        for (const bool saving : {false, true}) {
            SCOPED_TRACE(std::string(change.what) + (saving ? ", saved" : ", read"));
            Write(m_path, content);
            Document document;
            ASSERT_TRUE(document.Load(Path16(), kLeast));
            EXPECT_EQ(document.FindFirstElement(u"a").StoredText(), ""); // the element itself
            EXPECT_EQ(document.FindFirstElement(u"a").FirstChild().StoredText(), text);
            change.apply();
            try {
                if (saving) {
                    EXPECT_TRUE(document.SaveToString() == saved);
                } else {
                    EXPECT_EQ(U8(document.FindFirstElement(u"c").TextContent()), text);
                }
                EXPECT_TRUE(change.kept);
            } catch (const Error& error) {
                EXPECT_FALSE(change.kept) << U8(error.Description());
                EXPECT_EQ(error.Number(), errors::kPathFileAccess);
                EXPECT_EQ(U8(error.Description()),
                          "File changed since it was loaded: " + m_path.string());
            }
            // The text read before the change, and one set anew, are the document's own.
            document.FindFirstElement(u"b").SetTextContent(FromUtf8(text));
            document.FindFirstElement(u"c").SetTextContent(FromUtf8(text));
            EXPECT_TRUE(document.SaveToString() == saved);
        }
    }
}

} // namespace
} // namespace jotwick::xml
