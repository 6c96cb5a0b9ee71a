// Writes a document as UTF-8 XML: the declaration, then the tree without
// added indentation. Characters that a reader would normalise away (CR in
// text; CR, LF and tab in attribute values) are written as character
// references, so that every text comes back unchanged.
#include "base/base64.h"
#include "namespaces.h"
#include "store.h"

#include "base/error.h"

#include <array>
#include <cstring>

namespace jotwick::xml {
namespace {

// Which bytes need a reference: bit 1 in text, bit 2 in attribute values.
constexpr std::array<std::uint8_t, 256> MakeEscapes() {
    std::array<std::uint8_t, 256> table{};
    table['&'] = 3;
    table['<'] = 3;
    table['>'] = 1;
    table['\r'] = 3;
    table['"'] = 2;
    table['\n'] = 2;
    table['\t'] = 2;
    return table;
}
constexpr std::array<std::uint8_t, 256> kEscapes = MakeEscapes();

std::string_view Reference(char c) {
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\r': return "&#13;";
    case '\n': return "&#10;";
    case '\t': return "&#9;";
    default: return {};
    }
}

// The first byte from `p` on that needs a reference, or `end`. A loop of its
// own, so that it stays as tight wherever the writer's code is inlined.
template <std::uint8_t kMask>
const char* NextEscape(const char* p, const char* end) noexcept {
    while (p != end && (kEscapes[static_cast<unsigned char>(*p)] & kMask) == 0)
        ++p;
    return p;
}

class Writer {
public:
    static constexpr bool kChecking = false;
    explicit Writer(const OutputSink& sink) : m_sink(sink) {}
    ~Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void Put(std::string_view bytes) {
        if (bytes.empty()) return; // an empty view may hold no pointer at all
        if (bytes.size() > kSize - m_used) {
            Flush();
            if (bytes.size() > kSize) {
                m_sink(bytes);
                return;
            }
        }
        std::memcpy(m_buffer.get() + m_used, bytes.data(), bytes.size());
        m_used += bytes.size();
    }

    // Writes `text` with references for the bytes `kMask` selects in kEscapes.
    template <std::uint8_t kMask>
    void Escaped(std::string_view text) {
        const char* run = text.data();
        const char* const end = run + text.size();
        for (const char* p = NextEscape<kMask>(run, end); p != end;
             p = NextEscape<kMask>(run, end)) {
            Put(std::string_view(run, static_cast<std::size_t>(p - run)));
            Put(Reference(*p));
            run = p + 1;
        }
        Put(std::string_view(run, static_cast<std::size_t>(end - run)));
    }

    void Base64(std::span<const std::uint8_t> bytes) {
        constexpr std::size_t kPiece = kSize / 4 * 3;
        std::size_t done = 0;
        while (done < bytes.size()) {
            const std::size_t piece = std::min(kPiece, bytes.size() - done);
            const std::size_t length = base64::EncodedLength(piece);
            if (length > kSize - m_used) Flush();
            base64::Encode({bytes.data() + done, piece}, m_buffer.get() + m_used);
            m_used += length;
            done += piece;
        }
    }

    void Flush() {
        if (m_used > 0) m_sink(std::string_view(m_buffer.get(), m_used));
        m_used = 0;
    }

private:
    static constexpr std::size_t kSize = std::size_t{256} * 1024;
    const OutputSink& m_sink;
    std::unique_ptr<char[]> m_buffer = std::make_unique_for_overwrite<char[]>(kSize);
    std::size_t m_used = 0;
};

// Stands in for the Writer when a document is only checked: writes nothing.
class Discard {
public:
    static constexpr bool kChecking = true;
    void Put(std::string_view) noexcept {}
    template <std::uint8_t kMask>
    void Escaped(std::string_view) noexcept {}
    void Base64(std::span<const std::uint8_t>) noexcept {}
    void Flush() noexcept {}
};

// Walks the document in order and writes it to an Output (Writer or Discard).
// Every element with attributes or a typed value goes through the namespace
// scope, which refuses what the reader would and says what the data type
// needs; a check (Discard) also sees prefixed element names.
template <class Output>
class Serializer {
public:
    template <class... Sink>
    explicit Serializer(const DocumentStore& store, const Sink&... sink)
        : m_store(store), m_out(sink...) {}

    void Run() {
        WalkInOrder(
            m_store, 0,
            [this](std::uint32_t node, const NodeRecord& record) {
                if (record.Kind() == NodeType::Document) return WalkStep::Inside;
                if (record.Kind() != NodeType::Element) {
                    Leaf(record);
                    return WalkStep::Past;
                }
                Open(node, record);
                if (record.Has(NodeRecord::kBinary)) {
                    m_out.Put(">");
                    BinaryValue(node);
                    return WalkStep::Past;
                }
                if (record.HoldsFileText()) {
                    m_out.Put(">");
                    // A text is always fine to write: a check does not read it.
                    if constexpr (!Output::kChecking)
                        m_out.template Escaped<1>(m_store.FoldedText(record));
                    return WalkStep::Past;
                }
                if (record.Count() == 0) {
                    m_out.Put("/>");
                    return WalkStep::Past;
                }
                m_out.Put(">");
                return WalkStep::Inside;
            },
            [this](std::uint32_t node, const NodeRecord& record) {
                if (record.Kind() == NodeType::Element) {
                    // An empty element was closed by its start tag.
                    if (record.Count() != 0 || record.Has(NodeRecord::kBinary) ||
                        record.HoldsFileText()) {
                        Close(record);
                    }
                    m_scope.Leave(node);
                }
                if (record.parent == 0) m_out.Put("\n");
            });
        m_out.Flush();
    }

private:
    void Open(std::uint32_t node, const NodeRecord& record) {
        const std::string_view name = m_store.Name(record.word);
        const bool binary = record.Has(NodeRecord::kBinary);
        const std::span<const Attribute> attributes = record.Has(NodeRecord::kHasAttributes)
                                                          ? m_store.Attributes(node)
                                                          : std::span<const Attribute>();
        DataTypeUse dataType = DataTypeUse::AsWritten;
        if (!attributes.empty() || binary ||
            (Output::kChecking && name.find(':') != std::string_view::npos)) {
            dataType = m_scope.Enter(node, name, attributes, binary);
        }
        m_out.Put("<");
        m_out.Put(name);
        for (const Attribute& attribute : attributes) {
            if (dataType == DataTypeUse::Implied && attribute.name == kDataTypeAttribute) continue;
            m_out.Put(" ");
            m_out.Put(attribute.name);
            m_out.Put("=\"");
            m_out.template Escaped<2>(attribute.value);
            m_out.Put("\"");
        }
        // A typed value needs the dt prefix bound to the data-types namespace.
        if (dataType == DataTypeUse::Declare) {
            m_out.Put(" xmlns:dt=\"");
            m_out.Put(kDataTypesUri);
            m_out.Put("\"");
        }
    }

    void Close(const NodeRecord& record) {
        m_out.Put("</");
        m_out.Put(m_store.Name(record.word));
        m_out.Put(">");
    }

    // The base64 text of a binary value: as it lies in the input or in its
    // file, when it is held there (the same text), else encoded from its bytes.
    void BinaryValue(std::uint32_t node) {
        if constexpr (Output::kChecking) return; // a value is always fine to write
        if (!m_store.EncodedPieces(node, SIZE_MAX,
                                   [this](std::string_view encoded) { m_out.Put(encoded); })) {
            m_out.Base64(m_store.Binary(node));
        }
    }

    void Leaf(const NodeRecord& record) {
        if constexpr (Output::kChecking) {
            if (record.InFile()) return; // a text is always fine to write
        }
        const std::string_view text = m_store.LeafText(record);
        switch (record.Kind()) {
        case NodeType::Text: m_out.template Escaped<1>(text); break;
        case NodeType::CData: {
            m_out.Put("<![CDATA[");
            std::size_t at = 0;
            for (std::size_t end = text.find("]]>"); end != std::string_view::npos;
                 end = text.find("]]>", at)) {
                m_out.Put(text.substr(at, end + 2 - at));
                m_out.Put("]]><![CDATA[");
                at = end + 2;
            }
            m_out.Put(text.substr(at));
            m_out.Put("]]>");
            break;
        }
        case NodeType::Comment:
            m_out.Put("<!--");
            m_out.Put(text);
            m_out.Put("-->");
            break;
        case NodeType::ProcessingInstruction: {
            const std::string_view target = m_store.Name(record.Count());
            if (target == "xml") {
                m_out.Put("<?xml version='1.0'?>"); // always UTF-8, whatever was read
                break;
            }
            m_out.Put("<?");
            m_out.Put(target);
            if (!text.empty()) {
                m_out.Put(" ");
                m_out.Put(text);
            }
            m_out.Put("?>");
            break;
        }
        default: break;
        }
    }

    const DocumentStore& m_store;
    Output m_out;
    NamespaceScope m_scope;
};

} // namespace

void Serialize(const DocumentStore& store, const OutputSink& sink) {
    // Refused before the first byte reaches the sink: a document that the
    // reader would not load is never written, not even in part.
    bool element = false;
    for (std::uint32_t at = store.At(0).children.first; at != kNone && !element;
         at = store.At(at).next)
        element = store.At(at).Kind() == NodeType::Element;
    if (!element) errors::Raise(errors::kXmlFailure, u"The document has no element to save");
    if (store.HasScopedAttributes()) Serializer<Discard>(store).Run();
    Serializer<Writer>(store, sink).Run();
}

} // namespace jotwick::xml
