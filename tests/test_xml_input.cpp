// A document built over the input it keeps, its texts and binary values left
// where they lie there, against one built by copying them: the same nodes,
// values, saves and refusals, before and after edits; and a loaded document
// that outlives its file's changes.
#include "base/base64.h"
#include "xml/document.h"
#include "xml/file_source.h"
#include "xml/store.h"

#include "helpers.h"
#include "scratch.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace jotwick::xml {
namespace {

using testing::U8;
using namespace std::literals;

ByteBuffer BufferOf(std::string_view bytes) {
    ByteBuffer buffer;
    if (!bytes.empty()) {
        std::memcpy(buffer.Reserve(bytes.size()), bytes.data(), bytes.size());
        buffer.Grow(bytes.size());
    }
    return buffer;
}

struct Built {
    std::unique_ptr<DocumentStore> store = std::make_unique<DocumentStore>();
    LoadResult result;
};

// Streamed through the parser's own buffers: every text copied.
Built Copying(std::string_view bytes) {
    Built built;
    detail::MemorySource source(bytes);
    built.result = Build(*built.store, source);
    return built;
}

// Over the whole input, which the store keeps.
Built Referring(std::string_view bytes) {
    Built built;
    built.result = Build(*built.store, BufferOf(bytes));
    return built;
}

std::string Saved(const DocumentStore& store) {
    std::string out;
    Serialize(store, [&out](std::string_view piece) { out.append(piece); });
    return out;
}

// Every node in document order with its name, attributes and value (the
// bytes of a binary value), one a line.
std::string Dump(const DocumentStore& store) {
    std::string out;
    std::vector<std::uint32_t> pending{0};
    while (!pending.empty()) {
        const std::uint32_t node = pending.back();
        pending.pop_back();
        const NodeRecord& record = store.At(node);
        out += std::to_string(static_cast<int>(record.Kind()));
        if (record.Kind() == NodeType::Element) {
            out += " <" + std::string(store.Name(record.word));
            for (const Attribute& attribute : store.Attributes(node))
                out += " " + attribute.name + "=" + attribute.value;
            out += ">";
            if (record.Has(NodeRecord::kBinary)) {
                const std::span<const std::uint8_t> bytes = store.Binary(node);
                out += " bytes:";
                out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            }
        } else if (record.Kind() != NodeType::Document) {
            out += " [" + std::string(record.text, record.word) + "]";
        }
        out += "\n";
        if (record.IsContainer()) {
            std::vector<std::uint32_t> children;
            for (std::uint32_t child = record.children.first; child != kNone;
                 child = store.At(child).next)
                children.push_back(child);
            pending.insert(pending.end(), children.rbegin(), children.rend());
        }
    }
    return out;
}

// The same edits on either store: each text and binary value replaced in
// turn, a node removed, a text extended.
void Edit(DocumentStore& store) {
    std::vector<std::uint32_t> leaves;
    std::vector<std::uint32_t> binaries;
    std::vector<std::uint32_t> pending{0};
    while (!pending.empty()) {
        const std::uint32_t node = pending.back();
        pending.pop_back();
        const NodeRecord& record = store.At(node);
        if (record.Has(NodeRecord::kBinary)) binaries.push_back(node);
        if (record.Kind() == NodeType::Text || record.Kind() == NodeType::CData)
            leaves.push_back(node);
        if (record.IsContainer()) {
            for (std::uint32_t child = record.children.first; child != kNone;
                 child = store.At(child).next)
                pending.push_back(child);
        }
    }
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        if (i % 3 == 0) store.SetText(leaves[i], "new " + std::to_string(i));
        if (i % 3 == 1) store.AppendText(leaves[i], " more");
        if (i % 3 == 2) store.Remove(store.At(leaves[i]).parent, leaves[i]);
    }
    for (const std::uint32_t node : binaries) {
        ByteBuffer bytes = BufferOf("edited");
        store.SetBinary(node, std::move(bytes));
    }
}

constexpr std::string_view kHead = "<?xml version='1.0'?>\n<ROOT "
                                   "xmlns:dt='urn:schemas-microsoft-com:datatypes'>";

enum class Refers { Yes, No, Either };

TEST(XmlInput, ReferringLoadsEqualCopyingOnes) {
    struct Case {
        const char* what;
        std::string input;
        // Whether some value is left in the input; one that needed decoding
        // is where the reader that read it hands it (Either).
        Refers refers;
    };
    const auto log = [](std::string_view body) {
        return std::string(kHead) + std::string(body) + "</ROOT>";
    };
    const Case cases[] = {
        {"texts", log("<T><a>one</a><b>two words</b><c/></T>"), Refers::Yes},
        {"references", log("<a>x&amp;y&lt;&#65;&#x42;&gt;z</a><b>&quot;&apos;</b>"),
         Refers::Either},
        {"line ends", log("<a>one\r\ntwo\rthree\nfour</a><b>\r\n</b>"), Refers::Either},
        {"references among other nodes", log("<a>p&lt;q<!--c-->r&amp;s<b/>t&#xE9;u\r</a>"),
         Refers::Either},
        // Read by expat from the start once the fast reader meets the name:
        // the texts before it must still be as written.
        {"references before a name the fast reader leaves to expat",
         log("<a>x&amp;y\r\nz</a><b>&#x1F600;</b><\xC3\xA9l>t&gt;</\xC3\xA9l>"), Refers::Either},
        {"CDATA", log("<a><![CDATA[x<y&z]]></a><b>p<![CDATA[q\r\nr]]>s</b><c><![CDATA[]]></c>"),
         Refers::Either},
        {"comments and instructions", log("<!-- note --><?pi data?><a>t</a>"), Refers::Yes},
        {"attributes", log("<a k='v&amp;w' l=\"x&#10;y\">t</a>"), Refers::Yes},
        {"non-ASCII", log("<a>caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80</a>"), Refers::Yes},
        {"binaries",
         log("<B><p dt:dt='bin.base64'>YWJj</p><q dt:dt='bin.base64'>YWI=</q>"
             "<r dt:dt='bin.base64'>YQ==</r><s dt:dt='bin.base64'></s></B>"),
         Refers::Yes},
        {"binaries that are not one canonical line",
         log("<B><p dt:dt='bin.base64'>YWJj\r\nZGVm\r\n</p><q dt:dt='bin.base64'> YW Jj </q>"
             "<r dt:dt='bin.base64'>YR==</r><s dt:dt='bin.base64'>YQ==\n</s></B>"),
         Refers::No},
        {"binary with a reference", log("<B><t dt:dt='bin.base64'>YW&#74;j</t></B>"),
         Refers::Either},
        {"bad base64", log("<a>t</a><B><p dt:dt='bin.base64'>YWJj\nYW!j</p></B>"), Refers::Yes},
        {"base64 cut short", log("<B><p dt:dt='bin.base64'>YWJjY</p></B>"), Refers::Yes},
        {"data after padding", log("<B><p dt:dt='bin.base64'>YQ==YWJj</p></B>"), Refers::Yes},
        {"element in a binary", log("<B><p dt:dt='bin.base64'>YWJj<x/></p></B>"), Refers::Yes},
        {"another encoding", "<?xml version='1.0' encoding='ISO-8859-1'?><R><a>caf\xE9</a></R>",
         Refers::No},
        {"UTF-16", "\xFF\xFE<\0R\0>\0a\0<\0/\0R\0>\0"s, Refers::Either},
        {"DOCTYPE", "<!DOCTYPE R><R>a</R>", Refers::No},
        {"not well-formed", log("<a>text</b>"), Refers::Yes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Built copied = Copying(c.input);
        Built referred = Referring(c.input);
        EXPECT_EQ(referred.result.ok, copied.result.ok);
        EXPECT_EQ(U8(referred.result.description), U8(copied.result.description));
        EXPECT_EQ(referred.result.line, copied.result.line);
        EXPECT_EQ(referred.result.column, copied.result.column);
        EXPECT_EQ(copied.store->InputInUse(), 0u);
        if (!copied.result.ok) continue;
        if (c.refers != Refers::Either) {
            EXPECT_EQ(referred.store->InputInUse() > 0, c.refers == Refers::Yes);
        }
        // Saved first: binary values written as they lie, then decoded in place.
        EXPECT_EQ(Saved(*referred.store), Saved(*copied.store));
        EXPECT_EQ(Dump(*referred.store), Dump(*copied.store));
        EXPECT_EQ(Saved(*referred.store), Saved(*copied.store));
        Edit(*referred.store);
        Edit(*copied.store);
        EXPECT_EQ(Dump(*referred.store), Dump(*copied.store));
        EXPECT_EQ(Saved(*referred.store), Saved(*copied.store));
    }
}

// Values longer than the parser's buffer arrive in pieces, which stay one
// run of the input; once most of the input is referred
// to no more, the rest is copied out and the input given back.
TEST(XmlInput, LargeValuesStayInTheInputUntilMostOfItIsGone) {
    std::vector<std::uint8_t> bytes(3u << 20);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
    std::string text;
    while (text.size() < (8u << 20))
        text += "a line of the text, and more\n";
    const std::size_t length = text.size();
    const std::string input = std::string(kHead) + "<a>" + text + "</a><B><f dt:dt='bin.base64'>" +
                              base64::Encode(bytes) + "</f></B><c>small</c></ROOT>";
    Built referred = Referring(input);
    Built copied = Copying(input);
    ASSERT_TRUE(referred.result.ok);
    EXPECT_GE(referred.store->InputInUse(), length + base64::EncodedLength(bytes.size()));
    EXPECT_EQ(Dump(*referred.store), Dump(*copied.store));
    EXPECT_EQ(Saved(*referred.store), Saved(*copied.store));

    // ROOT's first child holds the large text, its second the binary value.
    const auto child = [](DocumentStore& store, std::uint32_t position) {
        return store.ChildAt(store.At(0).children.last, position);
    };
    // The binary value goes: the input stays, the text still lies there.
    for (DocumentStore* store : {referred.store.get(), copied.store.get()}) {
        const std::uint32_t section = child(*store, 1);
        store->Remove(section, store->ChildAt(section, 0));
    }
    EXPECT_FALSE(referred.store->Input().empty());
    EXPECT_EQ(Saved(*referred.store), Saved(*copied.store));
    // And the large text: what is left is copied out, the input freed.
    for (DocumentStore* store : {referred.store.get(), copied.store.get()})
        store->SetText(store->ChildAt(child(*store, 0), 0), "short");
    EXPECT_TRUE(referred.store->Input().empty());
    EXPECT_EQ(referred.store->InputInUse(), 0u);
    EXPECT_EQ(Dump(*referred.store), Dump(*copied.store));
    EXPECT_EQ(Saved(*referred.store), Saved(*copied.store));
}

// Expat, which reads its own copy of the input, hands every text as a view
// into the input: where it lies when it needed no decoding, else written over
// the bytes it came from, the pieces of one run one after the other.
TEST(XmlInput, ExpatHandsTextsInTheInputItHasReadPast) {
    class Recorder final : public detail::ParseHandler {
    public:
        explicit Recorder(std::span<char> input) : m_input(input) {}
        bool XmlDeclaration() override { return true; }
        bool Doctype() override { return false; }
        bool StartElement(std::string_view, std::string_view,
                          std::span<const detail::ParsedAttribute>) override {
            return Break();
        }
        bool EndElement() override { return Break(); }
        bool Characters(std::string_view text) override {
            const bool inside = text.data() >= m_input.data() &&
                                text.data() + text.size() <= m_input.data() + m_input.size();
            if (!inside) runs.push_back("(not in the input) ");
            if (inside && !runs.empty() && m_end == text.data()) {
                runs.back().append(text); // goes on where the last piece ended
            } else {
                runs.emplace_back(text);
            }
            m_end = inside ? text.data() + text.size() : nullptr;
            // What was handed before stays as it was handed.
            for (const auto& [at, expected] : m_handed)
                EXPECT_EQ(std::string_view(at, expected.size()), expected);
            if (inside) m_handed.emplace_back(text.data(), std::string(text));
            return true;
        }
        bool StartCData() override { return Break(); }
        bool EndCData() override { return Break(); }
        bool Comment(std::string_view) override { return Break(); }
        bool ProcessingInstruction(std::string_view, std::string_view) override { return Break(); }
        std::u16string StopReason() const override { return u"stopped"; }
        void Restart() override {}

        std::vector<std::string> runs; // each run of contiguous pieces, as handed

    private:
        bool Break() {
            m_end = nullptr;
            return true;
        }
        std::span<char> m_input;
        const char* m_end = nullptr;
        std::vector<std::pair<const char*, std::string>> m_handed;
    };
    const std::string big(600000, 'b'); // longer than expat's buffer
    std::string input =
        "<R>a&amp;b&#x1F600;c\r\nd</R><!--x--><S>" + big + "&lt;e</S><T><![CDATA[f\r\ng]]>h</T>";
    input.replace(0, 0, "<W>");
    input += "</W>";
    Recorder recorder(input);
    detail::ParseFailure failure;
    ASSERT_TRUE(detail::ParseWithExpat(std::span<char>(input), recorder, failure))
        << U8(failure.description);
    const std::vector<std::string> expected = {"a&b\xF0\x9F\x98\x80"
                                               "c\nd",
                                               big + "<e", "f\ng", "h"};
    EXPECT_EQ(recorder.runs, expected);
}

// A binary value left in the input is written as it lies there: what the
// encoder would write for its bytes.
TEST(XmlInput, BinaryValuesInTheInputSaveAsTheirBytesEncode) {
    std::vector<std::uint8_t> bytes(100000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const std::string encoded = base64::Encode(bytes);
    const std::string input =
        std::string(kHead) + "<f dt:dt='bin.base64'>" + encoded + "</f></ROOT>";
    Document document;
    ASSERT_TRUE(document.LoadFromBuffer(input));
    const Node f = document.FindFirstElement(u"f");
    EXPECT_EQ(f.Utf8TextContent(), encoded);
    const auto value = f.BinaryValue();
    EXPECT_EQ(std::vector<std::uint8_t>(value.begin(), value.end()), bytes);
    const std::string saved = document.SaveToString();
    EXPECT_NE(saved.find(">" + encoded + "<"), std::string::npos);
    Document again;
    ASSERT_TRUE(again.LoadFromBuffer(saved));
    EXPECT_EQ(again.SaveToString(), saved);
}

// The document holds its own copy of the file: whatever happens to the file
// after the load, the values and the save stay what was loaded.
TEST(XmlInput, ALoadedDocumentOutlivesChangesToItsFile) {
    const jotwick::testing::ScratchDirectory scratch("jotwick-input");
    std::vector<std::uint8_t> bytes(1u << 20);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
    const std::string content = std::string(kHead) +
                                "<a>text of the entry</a><f dt:dt='bin.base64'>" +
                                base64::Encode(bytes) + "</f></ROOT>";
    const auto write = [](const std::filesystem::path& path, std::string_view data) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(data.data(), static_cast<std::streamsize>(data.size()));
    };
    const std::filesystem::path path = scratch.Path() / "log.xml";
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"truncated", [&] { std::filesystem::resize_file(path, 0); }},
        {"cut in half", [&] { std::filesystem::resize_file(path, content.size() / 2); }},
        {"overwritten in place",
         [&] {
             std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
             const std::string other(content.size(), '#');
             file.write(other.data(), static_cast<std::streamsize>(other.size()));
         }},
        {"replaced",
         [&] {
             const std::filesystem::path other = scratch.Path() / "other.xml";
             write(other, "<ROOT/>");
             std::filesystem::rename(other, path);
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        write(path, content);
        Document document;
        ASSERT_TRUE(document.Load(FromUtf8(path.string())));
        const std::string saved = document.SaveToString();
        change.apply();
        EXPECT_EQ(U8(document.FindFirstElement(u"a").TextContent()), "text of the entry");
        const auto value = document.FindFirstElement(u"f").BinaryValue();
        EXPECT_EQ(std::vector<std::uint8_t>(value.begin(), value.end()), bytes);
        EXPECT_EQ(document.SaveToString(), saved);
    }
}

} // namespace
} // namespace jotwick::xml
