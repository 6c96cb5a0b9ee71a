// Document and Node: the DOM operations over the store.
#include "document.h"

#include "base/base64.h"
#include "file_source.h"
#include "file_values.h"
#include "namespaces.h"
#include "store.h"

#include "base/error.h"
#include "base/text.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace jotwick::xml {
namespace {

[[noreturn]] void Refuse(std::u16string description) {
    errors::Raise(errors::kXmlFailure, std::move(description));
}

// Refuses a text whose `position`th unit (from 0), `code`, XML cannot carry.
[[noreturn]] void RefuseCharacter(char16_t code, std::size_t position) {
    static constexpr std::u16string_view kHex = u"0123456789ABCDEF";
    // The digits are filled in from the right, four bits at a time, so 0xB becomes "000B". The
    // position is given from 1 in the message, though the argument counts from 0.
    std::u16string hex(4, u'0');
    for (std::size_t i = 4, c = code; i-- > 0; c >>= 4)
        hex[i] = kHex[c & 0xF];
    Refuse(u"The text holds the character U+" + hex + u" at position " +
           ToDecimal(static_cast<std::int64_t>(position) + 1) + u", which XML cannot store");
}

// A typed value's dt:dt needs dt bound to the data-types namespace on its element.
[[noreturn]] void RefuseForeignDataTypes() {
    Refuse(u"A binary element cannot bind xmlns:dt to another namespace than " +
           std::u16string(kDataTypesNamespace));
}

// CheckXmlText for valid UTF-8, without converting it; the position is still
// counted in UTF-16 units.
void CheckXmlText(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // Bytes below 0x20 never occur inside a multi-byte UTF-8 sequence, so looking at single
        // bytes is enough here.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') RefuseCharacter(c, units);
        // U+FFFE and U+FFFF: EF BF BE, EF BF BF.
        if (c == 0xEF && utf8.size() - i >= 3 && static_cast<unsigned char>(utf8[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(utf8[i + 2]) & 0xFE) == 0xBE) {
            // The last byte is BE or BF, and its lowest bit, 0 or 1, chooses between U+FFFE and
            // U+FFFF.
            RefuseCharacter(static_cast<char16_t>(0xFFFE + (utf8[i + 2] & 1)), units);
        }
        // Continuation bytes add nothing, and a lead byte from F0 up adds 2, since such a
        // character is a surrogate pair in UTF-16. The position thus agrees with that of the
        // UTF-16 overload.
        if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
    }
}

// Hands the text inside the element or document `node` (document order, no
// recursion) to `piece`: each text and CDATA run as stored, the base64 text of
// a binary element in pieces of at most kBase64Piece characters.
constexpr std::size_t kBase64Piece = 1 << 14;

// The base64 text of the binary value of `node`, in pieces: as it lies in
// the input or in its file while it is held there, else encoded. A function of
// its own, so that the walk below stays small enough to be inlined.
template <typename Piece>
void Base64Pieces(const DocumentStore& store, std::uint32_t node, Piece& piece) {
    if (store.EncodedPieces(node, kBase64Piece, [&piece](std::string_view text) { piece(text); }))
        return;
    const std::span<const std::uint8_t> bytes = store.Binary(node);
    // 16384 characters hold exactly 12288 bytes. As that is a multiple of 3, no piece but the last
    // can carry "=", and the pieces joined together are one valid base64 text.
    constexpr std::size_t kBytes = kBase64Piece / 4 * 3;
    char encoded[kBase64Piece];
    for (std::size_t at = 0; at < bytes.size(); at += kBytes) {
        const std::size_t n = std::min(kBytes, bytes.size() - at);
        base64::Encode({bytes.data() + at, n}, encoded);
        piece(std::string_view(encoded, base64::EncodedLength(n)));
    }
}

template <typename Piece>
void ForEachTextPiece(const DocumentStore& store, std::uint32_t node, Piece&& piece) {
    WalkInOrder(
        store, node,
        [&](std::uint32_t current, const NodeRecord& record) {
            const NodeType kind = record.Kind();
            if (kind == NodeType::Text || kind == NodeType::CData) {
                // An empty leaf is passed over, so `piece` is not called for it.
                if (record.word > 0) piece(store.LeafText(record));
                return WalkStep::Past;
            }
            // Text still held in its file is read as it lies, without first turning it into a
            // child node as FirstChild does.
            if (record.HoldsFileText()) {
                piece(store.FoldedText(record));
                return WalkStep::Past;
            }
            if (!record.Has(NodeRecord::kBinary)) return WalkStep::Inside;
            Base64Pieces(store, current, piece);
            return WalkStep::Past;
        },
        [](std::uint32_t, const NodeRecord&) {});
}

// True when `ancestor` is `node` or one of its ancestors. A node without
// children is nobody's ancestor, which keeps the usual case (appending a new
// element deep down) O(1).
bool IsAncestorOrSelf(const DocumentStore& store, std::uint32_t ancestor, std::uint32_t node) {
    if (ancestor == node) return true;
    const NodeRecord& record = store.At(ancestor);
    if (!record.IsContainer() || record.Count() == 0) return false;
    // Climbs from `node` through the parents, so the cost is the depth of `node` and not the size
    // of the subtree under `ancestor`.
    for (std::uint32_t at = node; at != kNone; at = store.At(at).parent) {
        if (at == ancestor) return true;
    }
    return false;
}

std::string Utf8(std::u16string_view text) {
    return ToUtf8(text); // raises error 13 on a lone surrogate
}

} // namespace

// Every check that can refuse a text runs before the store is changed, so that a refusal leaves
// the node as it was; keep to that order in new setters.
void CheckXmlText(std::u16string_view text) {
    const std::size_t bad = FindInvalidXmlChar(text);
    if (bad != std::u16string_view::npos) RefuseCharacter(text[bad], bad);
}

// ---- Node -----------------------------------------------------------------

NodeType Node::Type() const noexcept {
    // An empty handle answers Document as well, so the type alone cannot tell it from the document
    // node. Test the handle itself first.
    if (!m_store) return NodeType::Document;
    return m_store->At(m_index).Kind();
}

bool Node::IsElement() const noexcept {
    return m_store && m_store->At(m_index).Kind() == NodeType::Element;
}

std::u16string Node::NodeName() const {
    if (!m_store) return {};
    const NodeRecord& record = m_store->At(m_index);
    switch (record.Kind()) {
    case NodeType::Document: return u"#document";
    case NodeType::Element: return FromUtf8(m_store->Name(record.word));
    case NodeType::Text: return u"#text";
    case NodeType::CData: return u"#cdata-section";
    case NodeType::Comment: return u"#comment";
    // An instruction's name id is what Count() answers, while an element keeps its own in `word`.
    // Count() is therefore a number of children only for containers, which is why IsContainer is
    // asked before it elsewhere.
    case NodeType::ProcessingInstruction: return FromUtf8(m_store->Name(record.Count()));
    default: return {};
    }
}

std::u16string Node::TagName() const {
    if (!IsElement()) return {};
    return FromUtf8(m_store->Name(m_store->At(m_index).word));
}

Node Node::Parent() const noexcept {
    if (!m_store) return {};
    const std::uint32_t parent = m_store->At(m_index).parent;
    // A node that was created but not appended, or was removed, has no parent and gives an empty
    // handle, as the document node does.
    return parent == kNone ? Node() : Node(m_store, parent);
}

std::uint32_t Node::ChildCount() const noexcept {
    if (!m_store) return 0;
    const NodeRecord& record = m_store->At(m_index);
    // Text left in the file stands for one text child that has no record yet. It is counted
    // without being created; FirstChild creates it on demand.
    if (record.HoldsFileText()) return 1;
    return record.IsContainer() ? record.Count() : 0;
}

Node Node::ChildAt(std::uint32_t index) const {
    // Covers the empty handle too, whose child count is 0, so m_store is not touched for it.
    if (index >= ChildCount()) return {};
    return {m_store, m_store->ChildAt(m_index, index)};
}

Node Node::FirstChild() const {
    if (ChildCount() == 0) return {};
    // Must come before `children.first` is read: until then, an element whose text is held in the
    // file has no child record to point to. The record is fetched anew afterwards for the same
    // reason.
    m_store->Unfold(m_index);
    return {m_store, m_store->At(m_index).children.first};
}

Node Node::NextSibling() const noexcept {
    if (!m_store) return {};
    const NodeRecord& record = m_store->At(m_index);
    if (record.Kind() == NodeType::Document || record.next == kNone) return {};
    return {m_store, record.next};
}

Node Node::FindChildElement(std::u16string_view name) const {
    if (ChildCount() == 0) return {};
    std::string utf8;
    try {
        utf8 = Utf8(name);
    } catch (const Error&) {
        return {}; // no element carries a lone surrogate in its name
    }
    return FindChildElement(std::string_view(utf8));
}

Node Node::FindChildElement(std::string_view name) const {
    if (ChildCount() == 0) return {};
    // The false keeps a mere search from adding the name to the store, as CreateElement does with
    // true. A name the store does not know can come back as kNone.
    const std::uint32_t found = m_store->FindChild(m_index, m_store->NameId(name, false));
    return found == kNone ? Node() : Node(m_store, found);
}

// All rules are tested before the single change at the end, so a refused append leaves both nodes
// as they were. Moving a node takes two steps: RemoveChild from its old parent, then AppendChild
// here.
void Node::AppendChild(Node child) const {
    if (!m_store || !child) errors::Raise(errors::kObjectNotSet);
    if (child.m_store != m_store) Refuse(u"The node belongs to another document");
    DocumentStore& store = *m_store;
    const NodeRecord& parent = store.At(m_index);
    const NodeRecord& record = store.At(child.m_index);
    if (!parent.IsContainer()) Refuse(u"Only an element or the document can hold child nodes");
    if (parent.Has(NodeRecord::kBinary)) Refuse(u"A bin.base64 element holds no child nodes");
    if (record.parent != kNone) Refuse(u"The node is already in the document");
    // Having no parent does not rule out a cycle: `child` may be the top of the very subtree that
    // this node lies in.
    if (IsAncestorOrSelf(store, child.m_index, m_index)) {
        Refuse(u"A node cannot be appended inside itself");
    }
    // Reached when this node is in a subtree that is not attached; anywhere in the document
    // proper, the document node is an ancestor and was refused just above.
    if (record.Kind() == NodeType::Document) Refuse(u"The document node cannot be a child");
    if (parent.Kind() == NodeType::Document) {
        if (record.Kind() == NodeType::Text || record.Kind() == NodeType::CData) {
            Refuse(u"The document cannot hold text");
        }
        if (record.Kind() == NodeType::Element && Node(m_store, m_index).ChildCount() > 0) {
            // Comments and processing instructions do not count, so they may be appended beside
            // the document element; a second element may not.
            for (std::uint32_t at = parent.children.first; at != kNone; at = store.At(at).next) {
                if (store.At(at).Kind() == NodeType::Element) {
                    Refuse(u"The document already has a document element");
                }
            }
        }
    }
    if (record.Kind() == NodeType::ProcessingInstruction && store.Name(record.Count()) == "xml" &&
        (parent.Kind() != NodeType::Document || parent.Count() != 0)) {
        Refuse(u"The XML declaration can only be the first node of the document");
    }
    store.Append(m_index, child.m_index);
}

void Node::ReplaceChild(Node newChild, Node oldChild) const {
    if (!m_store || !newChild || !oldChild) errors::Raise(errors::kObjectNotSet);
    if (newChild.m_store != m_store || oldChild.m_store != m_store) {
        Refuse(u"The node belongs to another document");
    }
    DocumentStore& store = *m_store;
    const std::uint32_t parentIndex = m_index;
    const std::uint32_t fresh = newChild.m_index;
    const std::uint32_t old = oldChild.m_index;
    // The old node must be a direct child; one deeper down is refused as well.
    if (store.At(old).parent != parentIndex) Refuse(u"The node to replace is not a child here");
    // Has to precede the next test, which would refuse a node replaced by itself because it has a
    // parent.
    if (fresh == old) return;
    if (store.At(fresh).parent != kNone) Refuse(u"The node is already in the document");
    if (IsAncestorOrSelf(store, fresh, parentIndex)) {
        Refuse(u"A node cannot be placed inside itself");
    }
    const NodeType freshKind = store.At(fresh).Kind();
    if (freshKind == NodeType::Document) Refuse(u"The document node cannot be a child");
    // An element may take the place of an element only. Put in place of a comment, it could become
    // a second document element.
    if (store.At(parentIndex).Kind() == NodeType::Document &&
        (freshKind == NodeType::Text || freshKind == NodeType::CData ||
         (freshKind == NodeType::Element && store.At(old).Kind() != NodeType::Element))) {
        Refuse(u"The document cannot hold that node there");
    }

    store.Replace(parentIndex, old, fresh);
}

void Node::RemoveChild(Node child) const {
    if (!m_store || !child) errors::Raise(errors::kObjectNotSet);
    if (child.m_store != m_store) Refuse(u"The node belongs to another document");
    // A removed node has no parent afterwards, so removing it twice is refused here.
    if (m_store->At(child.m_index).parent != m_index)
        Refuse(u"The node to remove is not a child here");
    m_store->Remove(m_index, child.m_index);
}

std::string_view Node::Utf8TagName() const noexcept {
    if (!IsElement()) return {};
    return m_store->Name(m_store->At(m_index).word);
}

std::u16string Node::TextContent() const {
    if (!m_store) return {};
    const NodeRecord& record = m_store->At(m_index);
    if (!record.IsContainer()) return FromUtf8(m_store->LeafText(record));
    // A text entry's one run is converted where it lies; anything else is joined first.
    if (record.HoldsFileText()) return FromUtf8(m_store->FoldedText(record));
    // An only child that is not text or CDATA, and any mixture of children, goes on to the walk
    // below. So does a binary element, which answers its base64 text.
    if (record.Count() == 1) {
        const NodeRecord& only = m_store->At(record.children.first);
        if (only.Kind() == NodeType::Text || only.Kind() == NodeType::CData)
            return FromUtf8(m_store->LeafText(only));
    }
    return FromUtf8(Utf8TextContent());
}

std::string Node::Utf8TextContent() const {
    if (!m_store) return {};
    const NodeRecord& record = m_store->At(m_index);
    if (!record.IsContainer()) return std::string(m_store->LeafText(record));
    std::string joined;
    ForEachTextPiece(*m_store, m_index, [&joined](std::string_view piece) { joined += piece; });
    return joined;
}

std::string_view Node::StoredText() const {
    if (!m_store) return {};
    const NodeRecord& record = m_store->At(m_index);
    // Containers are left out because their text may be spread over several nodes, and a view can
    // show only one stored run. ReadText or Utf8TextContent serve for those.
    if (record.IsContainer() || record.word == 0) return {};
    return m_store->KeptText(m_index);
}

// The reader may be called many times, or not at all when there is no text. It must copy what it
// wants to keep: pieces of encoded base64 lie in a buffer that the next piece overwrites.
void Node::ReadText(const std::function<void(std::string_view)>& reader) const {
    if (!m_store) return;
    const NodeRecord& record = m_store->At(m_index);
    if (!record.IsContainer()) {
        if (record.word > 0) reader(m_store->LeafText(record));
        return;
    }
    ForEachTextPiece(*m_store, m_index, reader);
}

void Node::SetTextContent(std::u16string_view text) const {
    if (!m_store) errors::Raise(errors::kObjectNotSet);
    DocumentStore& store = *m_store;
    const NodeRecord& record = store.At(m_index);
    const NodeType kind = record.Kind();
    if (kind == NodeType::Document) Refuse(u"The document has no text of its own");
    CheckXmlText(text);
    const std::string utf8 = Utf8(text);
    if (kind == NodeType::Element) {
        if (record.Has(NodeRecord::kBinary)) {
            std::vector<std::uint8_t> bytes;
            std::u16string why;
            // The text set on a binary element is read as base64 and replaces the bytes, so the
            // element keeps its type. A text that does not decode raises an error before the old
            // value is touched.
            if (!base64::Decode(utf8, bytes, why))
                errors::Raise(errors::kXmlFailure, std::move(why));
            SetBinaryValue(bytes);
            return;
        }
        store.FreeChildren(m_index);
        // An empty text leaves the element without children, not with an empty text node.
        if (utf8.empty()) return;
        store.Append(m_index, store.NewLeaf(NodeType::Text, utf8));
        return;
    }
    // In XML "--" may not occur inside a comment, and a final "-" would run into the closing
    // "-->".
    if (kind == NodeType::Comment &&
        (utf8.find("--") != std::string::npos || (!utf8.empty() && utf8.back() == '-'))) {
        Refuse(u"A comment cannot hold \"--\" or end with \"-\"");
    }
    // The first "?>" ends an instruction, so the rest of the data would be read back as markup or
    // text.
    if (kind == NodeType::ProcessingInstruction && utf8.find("?>") != std::string::npos) {
        Refuse(u"A processing instruction cannot hold \"?>\"");
    }
    // The reader takes these away: the blanks that begin an instruction's
    // data, and carriage returns where no character reference can keep them.
    if (kind == NodeType::ProcessingInstruction && !utf8.empty() &&
        (utf8[0] == ' ' || utf8[0] == '\t' || utf8[0] == '\n' || utf8[0] == '\r')) {
        Refuse(u"The data of a processing instruction cannot begin with white space");
    }
    if (kind != NodeType::Text && utf8.find('\r') != std::string::npos) {
        Refuse(kind == NodeType::CData ? u"A CDATA section cannot hold a carriage return"
               : kind == NodeType::Comment
                   ? u"A comment cannot hold a carriage return"
                   : u"A processing instruction cannot hold a carriage return");
    }
    store.SetText(m_index, utf8);
}

// `value` is left alone when the answer is false, so the caller may put a default there first, as
// long as it tests nothing but the value.
bool Node::GetAttribute(std::u16string_view name, std::u16string& value) const {
    if (!IsElement()) return false;
    std::string utf8;
    try {
        utf8 = Utf8(name);
    } catch (const Error&) {
        return false;
    }
    for (const Attribute& attribute : m_store->Attributes(m_index)) {
        // The whole name is compared with its prefix and no namespace is resolved: "xmlns:dt" is
        // found like any other attribute.
        if (attribute.name == utf8) {
            value = FromUtf8(attribute.value);
            return true;
        }
    }
    return false;
}

std::vector<std::pair<std::u16string, std::u16string>> Node::Attributes() const {
    std::vector<std::pair<std::u16string, std::u16string>> all;
    if (!IsElement()) return all;
    for (const Attribute& attribute : m_store->Attributes(m_index))
        all.emplace_back(FromUtf8(attribute.name), FromUtf8(attribute.value));
    return all;
}

namespace {

bool IsQualifiedName(std::u16string_view name) {
    const std::size_t colon = name.find(u':');
    if (colon == std::u16string_view::npos) return IsValidElementName(name);
    // Splitting at the first colon allows one colon at most: "a:b:c" leaves "b:c" as the second
    // part, which is not a valid element name.
    return IsValidElementName(name.substr(0, colon)) && IsValidElementName(name.substr(colon + 1));
}

} // namespace

void Node::SetAttribute(std::u16string_view name, std::u16string_view value) const {
    if (!m_store) errors::Raise(errors::kObjectNotSet);
    if (!IsElement()) Refuse(u"Only an element has attributes");
    if (!IsQualifiedName(name)) {
        Refuse(u"Invalid attribute name: '" + std::u16string(name) + u"'");
    }
    std::string utf8 = Utf8(name);
    // The data type attribute and the binary flag go together. Both are set in SetBinaryValue, and
    // an attribute written alone from here would let them disagree.
    if (utf8 == kDataTypeAttribute) Refuse(u"The data type is set with a typed value");
    CheckXmlText(value);
    std::string utf8Value = Utf8(value);
    // DeclarationFault answers the reason for refusing, or an empty string when the pair may be
    // stored.
    if (std::u16string fault = DeclarationFault(utf8, utf8Value); !fault.empty()) {
        Refuse(std::move(fault));
    }
    // The counterpart of the test in SetBinaryValue. Whichever comes first, the declaration or the
    // value, a binary element never holds a xmlns:dt of its own that names another namespace.
    if (utf8 == "xmlns:dt" && utf8Value != kDataTypesUri && IsBinary()) RefuseForeignDataTypes();
    m_store->SetAttribute(m_index, std::move(utf8), std::move(utf8Value));
}

bool Node::IsBinary() const noexcept {
    return IsElement() && m_store->At(m_index).Has(NodeRecord::kBinary);
}

void Node::SetBinaryValue(std::span<const std::uint8_t> bytes) const {
    // The bytes are copied to a new buffer before the store changes, so they may even be a view
    // that BinaryValue gave for this same element.
    SetBinaryValue(bytes.size(), [bytes](std::span<std::uint8_t> out) {
        std::memcpy(out.data(), bytes.data(), bytes.size());
        return bytes.size();
    });
}

void Node::SetBinaryValue(std::size_t size,
                          const std::function<std::size_t(std::span<std::uint8_t>)>& fill) const {
    if (!m_store) errors::Raise(errors::kObjectNotSet);
    if (!IsElement()) Refuse(u"Only an element has a typed value");
    // Looks at the attributes of this element only; a binding made by an ancestor does not prevent
    // the value.
    if (std::u16string bound; GetAttribute(u"xmlns:dt", bound) && bound != kDataTypesNamespace) {
        RefuseForeignDataTypes();
    }
    DocumentStore& store = *m_store;
    ByteBuffer buffer;
    // For size 0 `fill` is not called at all, which also keeps memcpy away from null pointers. The
    // element still becomes binary, with an empty value.
    if (size > 0) {
        // `fill` may deliver less than it was offered, and the count it answers is limited to
        // `size`. If it throws, nothing in the store has changed yet.
        const std::size_t filled = std::min(size, fill({buffer.Reserve(size), size}));
        buffer.Grow(filled);
        buffer.Shrink();
    }
    // The attribute is what a saved file shows, the flag set by SetBinary is what this code asks;
    // both must change together.
    store.SetAttribute(m_index, std::string(kDataTypeAttribute), "bin.base64");
    store.SetBinary(m_index, std::move(buffer));
}

void Node::RefuseUntyped() const {
    // An empty handle or a node that is not an element is not binary either, so the three readers
    // below need no other test before they use m_store.
    if (!IsBinary()) {
        errors::Raise(errors::kTypeMismatch,
                      u"The element '" + TagName() + u"' holds no bin.base64 value");
    }
}

std::span<const std::uint8_t> Node::BinaryValue() const {
    RefuseUntyped();
    return m_store->Binary(m_index);
}

std::uint64_t Node::BinaryValueSize() const {
    RefuseUntyped();
    return m_store->BinarySize(m_index);
}

void Node::ReadBinaryValue(const std::function<void(std::span<const std::uint8_t>)>& piece) const {
    RefuseUntyped();
    m_store->ReadBinary(m_index, piece);
}

// ---- NamespaceChecker -----------------------------------------------------

NamespaceChecker::NamespaceChecker() : m_scope(std::make_unique<NamespaceScope>()) {}
NamespaceChecker::~NamespaceChecker() = default;

void NamespaceChecker::Enter(const Node& element) {
    if (!element.IsElement()) Refuse(u"Only an element is entered");
    const DocumentStore& store = *element.m_store;
    const NodeRecord& record = store.At(element.m_index);
    const bool binary = record.Has(NodeRecord::kBinary);
    // Nothing else binds or resolves a prefix: CreateElement takes no colon.
    if (!record.Has(NodeRecord::kHasAttributes) && !binary) return;
    m_scope->Enter(element.m_index, store.Name(record.word), store.Attributes(element.m_index),
                   binary);
}

// Enter may have passed over this element, so its index goes along to say which one is left.
void NamespaceChecker::Leave(const Node& element) { m_scope->Leave(element.m_index); }

// ---- Document -------------------------------------------------------------

Document::Document() : m_store(std::make_unique<DocumentStore>()) {}
Document::~Document() = default;
// The source receives a new empty store, so m_store is never null and the methods need not test
// it. That allocation can throw, and it happens before anything is moved. Nodes point at the
// store, so handles taken from the source now belong to this document.
Document::Document(Document&& other)
    : m_store(std::exchange(other.m_store, std::make_unique<DocumentStore>())) {}
Document& Document::operator=(Document&& other) {
    // The store held until now is destroyed here, and handles to its nodes must not be used any
    // more.
    if (this != &other) m_store = std::exchange(other.m_store, std::make_unique<DocumentStore>());
    return *this;
}

// Record 0 is the document node in every store; DocumentElement and FindFirstElement start from it
// as well.
Node Document::Root() const noexcept { return {m_store.get(), 0}; }

Node Document::DocumentElement() const noexcept {
    for (std::uint32_t at = m_store->At(0).children.first; at != kNone; at = m_store->At(at).next) {
        if (m_store->At(at).Kind() == NodeType::Element) return {m_store.get(), at};
    }
    return {};
}

Node Document::CreateElement(std::u16string_view name) {
    if (!IsValidElementName(name)) {
        Refuse(u"Invalid element name: '" + std::u16string(name) + u"'");
    }
    DocumentStore& store = *m_store;
    // The new element has no parent and is not saved with the document until AppendChild puts it
    // somewhere.
    return {m_store.get(), store.NewElement(store.NameId(Utf8(name), true))};
}

Node Document::CreateProcessingInstruction(std::u16string_view target, std::u16string_view data) {
    if (!IsValidElementName(target)) {
        Refuse(u"Invalid processing instruction target: '" + std::u16string(target) + u"'");
    }
    // Setting bit 0x20 turns ASCII capitals into small letters, so "XML" and "Xml" are refused,
    // while "xml" itself is let through for the declaration.
    if (target != u"xml" && target.size() == 3 && (target[0] | 0x20) == u'x' &&
        (target[1] | 0x20) == u'm' && (target[2] | 0x20) == u'l') {
        Refuse(u"The processing instruction target '" + std::u16string(target) + u"' is reserved");
    }
    DocumentStore& store = *m_store;
    const std::uint32_t id = store.NameId(Utf8(target), true);
    // Created empty and then filled through SetTextContent, so that the rules for an instruction's
    // data are written down once. If they refuse the data, nothing has reached the tree.
    Node handle(m_store.get(), store.NewLeaf(NodeType::ProcessingInstruction, {}, id));
    handle.SetTextContent(data);
    return handle;
}

Node Document::CreateTextNode(std::u16string_view text) {
    CheckXmlText(text);
    const std::string utf8 = Utf8(text);
    return {m_store.get(), m_store->NewLeaf(NodeType::Text, utf8)};
}

Node Document::CreateTextNode(std::string_view utf8) {
    // Must come first: the check after it takes the bytes for valid UTF-8 when it counts
    // positions.
    if (!IsValidUtf8(utf8)) errors::Raise(errors::kTypeMismatch);
    CheckXmlText(utf8);
    return {m_store.get(), m_store->NewLeaf(NodeType::Text, utf8)};
}

Node Document::CreateComment(std::u16string_view text) {
    const Node handle(m_store.get(), m_store->NewLeaf(NodeType::Comment, {}));
    // Applies the rules for comments, which depend on the kind of the node; hence the leaf is made
    // before its text is tested.
    handle.SetTextContent(text);
    return handle;
}

Node Document::CreateCDataSection(std::u16string_view text) {
    const Node handle(m_store.get(), m_store->NewLeaf(NodeType::CData, {}));
    handle.SetTextContent(text);
    return handle;
}

Node Document::FindFirstElement(std::u16string_view name) const {
    std::string utf8;
    try {
        utf8 = Utf8(name);
    } catch (const Error&) {
        return {};
    }
    const std::uint32_t id = m_store->NameId(utf8, false);
    // A name the store has never seen belongs to no element, so the walk over the whole tree is
    // saved.
    if (id == kNone) return {};
    std::uint32_t found = kNone;
    WalkInOrder(
        *m_store, 0,
        [&](std::uint32_t current, const NodeRecord& record) {
            // Names are compared by id, not by text. The walk goes in document order and stops at
            // the first match, however deep it lies.
            if (record.Kind() != NodeType::Element || record.word != id) return WalkStep::Inside;
            found = current;
            return WalkStep::Stop;
        },
        [](std::uint32_t, const NodeRecord&) {});
    return found == kNone ? Node() : Node(m_store.get(), found);
}

// Builds into a store of its own and swaps it in only on success, so a failed load leaves the
// present content untouched. After a successful one the old store is destroyed, and handles to its
// nodes with it.
LoadResult Document::Load(std::u16string_view fileName, std::size_t leaveInFile) {
    LoadResult result;
    try {
        auto fresh = std::make_unique<DocumentStore>();
        ByteBuffer input;
        bool whole = false;
        try {
            if (leaveInFile > 0 && detail::CanLeaveValues()) {
                detail::LeavingRead read = detail::ReadLeavingValues(fileName, leaveInFile);
                // Nothing in the file was worth leaving there, so the read already holds all of
                // it, and the ordinary build below uses that instead of reading again.
                if (read.usable && read.values.empty() && read.texts.empty()) {
                    input = std::move(read.input); // the whole file
                    whole = true;
                } else if (read.usable && BuildLeavingValues(*fresh, std::move(read))) {
                    result.ok = true;
                    m_store.swap(fresh);
                    return result;
                } else {
                    // The attempt may have put records into the store before it gave up, so the
                    // ordinary way starts with an empty one.
                    fresh = std::make_unique<DocumentStore>();
                }
            }
            if (!whole) input = detail::ReadWholeFile(fileName);
            whole = true;
        } catch (const std::bad_alloc&) {
            // no room for the file in one block (a 32-bit process): streamed
            fresh = std::make_unique<DocumentStore>();
            whole = false;
        }
        if (whole) {
            result = Build(*fresh, std::move(input));
        } else {
            // Reads the file in pieces, for when it does not fit into memory as one block. Errors
            // raised here, such as a file that cannot be opened, end up in the result.
            const std::unique_ptr<detail::ByteSource> source = detail::OpenFileSource(fileName);
            result = Build(*fresh, *source);
        }
        if (result.ok) m_store.swap(fresh);
    } catch (const Error& error) {
        result.ok = false;
        result.description = error.Description();
    }
    return result;
}

LoadResult Document::Recover(std::u16string_view fileName) {
    LoadResult result;
    std::unique_ptr<detail::ByteSource> source;
    try {
        // If the file cannot even be opened, the function returns early and the document keeps
        // what it had.
        source = detail::OpenFileSource(fileName, true);
    } catch (const Error& error) {
        result.description = error.Description();
        return result;
    }
    auto fresh = std::make_unique<DocumentStore>();
    try {
        result = Build(*fresh, *source, true);
    } catch (const Error& error) { // reading failed part-way: keep what was read
        result.ok = false;
        result.description = error.Description();
    }
    // Unlike Load, this swaps even when the build failed: the document then holds what could be
    // read, and the result still tells what went wrong.
    m_store.swap(fresh);
    return result;
}

LoadResult Document::LoadFromBuffer(std::string_view bytes) {
    // A copy that the document keeps: the caller's bytes may go once this returns.
    ByteBuffer input;
    // An empty view may have a null pointer, which memcpy must not be given even for 0 bytes.
    if (!bytes.empty()) {
        std::memcpy(input.Reserve(bytes.size()), bytes.data(), bytes.size());
        input.Grow(bytes.size());
    }
    auto fresh = std::make_unique<DocumentStore>();
    LoadResult result = Build(*fresh, std::move(input));
    if (result.ok) m_store.swap(fresh);
    return result;
}

void Document::Save(const OutputSink& sink) const { Serialize(*m_store, sink); }

std::string Document::SaveToString() const {
    std::string out;
    Serialize(*m_store, [&out](std::string_view piece) { out.append(piece); });
    return out;
}

} // namespace jotwick::xml
