// The document layer: a compact XML DOM that the log keeps in memory, loads
// from a file and saves to one.
//
// A Document owns every node; a Node is a cheap handle (document and index)
// that stays valid until the node is removed or the document is reloaded. An
// empty Node ("none") is safe to test and to ask for its type. Errors are
// raised as jotwick::Error (kXmlFailure for refused names and texts); Load
// never throws for bad input and reports it in its result instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jotwick::xml {

// The namespace of the data-type attribute dt:dt.
inline constexpr std::u16string_view kDataTypesNamespace = u"urn:schemas-microsoft-com:datatypes";
// The data type of binary values.
inline constexpr std::u16string_view kBinBase64 = u"bin.base64";

enum class NodeType : std::uint8_t {
    Document,
    Element,
    Text,
    CData,
    Comment,
    ProcessingInstruction,
};

class Document;
class DocumentStore;
class NamespaceChecker;
class NamespaceScope;

// A handle to one node of a Document, or none. A const handle still edits
// its node: constness belongs to the handle, as with a pointer.
class Node {
public:
    Node() = default;

    // True when the handle names a node.
    explicit operator bool() const noexcept { return m_store != nullptr; }
    // Handles are equal when they name the same node (or both are none).
    friend bool operator==(const Node&, const Node&) = default;

    // The node's type; Document for none as well, so test the handle first.
    NodeType Type() const noexcept;
    // True for an element (false for none).
    bool IsElement() const noexcept;
    // The DOM node name: the tag name, "#text", "#cdata-section", "#comment",
    // the target of a processing instruction, "#document"; "" for none.
    std::u16string NodeName() const;
    // The tag name of an element; "" for any other node or none.
    std::u16string TagName() const;

    // The parent node, or none for the document and for a node not yet attached.
    Node Parent() const noexcept;
    // The number of child nodes (of every type); 0 for none and for leaves.
    std::uint32_t ChildCount() const noexcept;
    // The child at `index` counted from 0, in O(1); none when out of range.
    Node ChildAt(std::uint32_t index) const;
    // The first child node, or none; with NextSibling, the children in order.
    // (It may make a node of a text that a load left in its file: raises std::bad_alloc.)
    Node FirstChild() const;
    // The node after this one in its parent, or none.
    Node NextSibling() const noexcept;
    // The first child element whose tag name equals `name` (ordinal), or none;
    // O(1) per call after the first on a large element.
    Node FindChildElement(std::u16string_view name) const;
    // The same for a name in UTF-8.
    Node FindChildElement(std::string_view name) const;

    // Appends `child` (a node of the same document without a parent) as the last child.
    void AppendChild(Node child) const;
    // Puts `newChild` (unattached, same document) in the place of `oldChild`, a child of
    // this node; `oldChild` and everything inside it leave the document.
    void ReplaceChild(Node newChild, Node oldChild) const;
    // Takes `child`, a child of this node, out of the document with everything inside it.
    void RemoveChild(Node child) const;

    // The concatenation of all text inside, in document order (the base64 text
    // of a binary element); the value of a text, comment or processing instruction.
    std::u16string TextContent() const;
    // The value of a text, CDATA, comment or processing instruction as stored,
    // UTF-8, valid until the document changes; "" for any other node or none.
    // A text that a load left in its file is read from there first (raising
    // when the file no longer holds it).
    std::string_view StoredText() const;
    // What TextContent answers, in UTF-8 as stored, handed to `reader` in
    // pieces of whole characters: each run where it lies, the base64 text of
    // a binary element in pieces (each view is valid during its call);
    // nothing for an empty text or none.
    void ReadText(const std::function<void(std::string_view utf8)>& reader) const;
    // TextContent in UTF-8: what ReadText hands out, joined.
    std::string Utf8TextContent() const;
    // The UTF-8 tag name of an element, without a copy; valid as long as the
    // document. "" for any other node and for none.
    std::string_view Utf8TagName() const noexcept;
    // Makes `text` the element's only content (no text node when it is empty);
    // sets the value of a text, comment or processing instruction. Raises
    // kXmlFailure for a text that XML 1.0 cannot carry, and for one that the
    // reader would not give back as it was (a carriage return in a comment,
    // CDATA or instruction; white space that begins an instruction's data).
    void SetTextContent(std::u16string_view text) const;

    // The value of the attribute named `name` (qualified name as written), or
    // false when the element has no such attribute.
    bool GetAttribute(std::u16string_view name, std::u16string& value) const;
    // The element's attributes (qualified names as written, and values) in
    // document order; none for other nodes.
    std::vector<std::pair<std::u16string, std::u16string>> Attributes() const;
    // Sets the attribute `name` (a qualified name) to `value`, adding it when
    // missing. Raises kXmlFailure for a bad name or value, for dt:dt, which
    // only SetBinaryValue sets, and for a namespace declaration that the
    // reader refuses wherever it stands (xmlns:xmlns, xml bound elsewhere, a
    // reserved namespace, xmlns:p=""); prefixes are resolved when the
    // element is saved or checked (NamespaceChecker).
    void SetAttribute(std::u16string_view name, std::u16string_view value) const;

    // True when the element holds a "bin.base64" typed value.
    bool IsBinary() const noexcept;
    // Sets the element's data type to "bin.base64" (attribute dt:dt in the
    // data-types namespace) and its typed value to `bytes`, replacing its content.
    void SetBinaryValue(std::span<const std::uint8_t> bytes) const;
    // The same for `size` bytes that `fill` writes straight into the value's
    // memory (so that they are held once); `fill` answers how many it wrote,
    // fewer when its source ran short, and the value keeps that many.
    void SetBinaryValue(std::size_t size,
                        const std::function<std::size_t(std::span<std::uint8_t>)>& fill) const;
    // The bytes of a binary element; valid until the document changes. Raises
    // kTypeMismatch when the element holds no "bin.base64" value, and error 75
    // "File changed since it was loaded: " and the path for a value that a
    // load left in its file (Document::Load) when the file no longer holds it.
    std::span<const std::uint8_t> BinaryValue() const;
    // The number of bytes of that value, without reading a value that lies in
    // its file; raises as BinaryValue does.
    std::uint64_t BinaryValueSize() const;
    // Hands that value's bytes to `piece`: one that lies in its file in pieces
    // as its text is read again, never held whole (raising, before the last
    // piece, when the file no longer holds it); any other at once, as
    // BinaryValue gives it. Raises as BinaryValue does.
    void ReadBinaryValue(const std::function<void(std::span<const std::uint8_t>)>& piece) const;

private:
    friend class Document;
    friend class NamespaceChecker;
    // Raises kTypeMismatch when the element holds no "bin.base64" value.
    void RefuseUntyped() const;
    Node(DocumentStore* store, std::uint32_t index) noexcept : m_store(store), m_index(index) {}

    DocumentStore* m_store = nullptr;
    std::uint32_t m_index = 0;
};

// The outcome of Load: success, or why and where it failed.
struct LoadResult {
    bool ok = false;
    // What went wrong, in words ("" on success).
    std::u16string description;
    // 1-based line and column of the failure as the parser saw it (0 when unknown).
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    // Recover only: the elements left out, each "PATH: reason".
    std::vector<std::u16string> dropped;

    explicit operator bool() const noexcept { return ok; }
};

// Receives the serialised document in pieces, in order; raises to abort a save.
using OutputSink = std::function<void(std::string_view bytes)>;

// An XML document held in memory.
class Document {
public:
    // An empty document: no declaration, no element.
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    // Moving hands the nodes over; the moved-from document is left empty.
    Document(Document&& other);
    Document& operator=(Document&& other);

    // The document node itself: the parent of the declaration and the document element.
    Node Root() const noexcept;
    // The document element (the first element child of the document node), or none.
    Node DocumentElement() const noexcept;

    // A new unattached element; raises kXmlFailure ("Invalid element name: 'a b'")
    // unless `name` is an XML name without a colon.
    Node CreateElement(std::u16string_view name);
    // A new unattached processing instruction; the target "xml" makes the XML
    // declaration. Raises kXmlFailure for data SetTextContent refuses.
    Node CreateProcessingInstruction(std::u16string_view target, std::u16string_view data);
    // A new unattached text node; raises kXmlFailure for a text XML 1.0 cannot carry.
    Node CreateTextNode(std::u16string_view text);
    // The same for a text in UTF-8, stored as it is; raises kTypeMismatch
    // for bytes that are not UTF-8.
    Node CreateTextNode(std::string_view utf8);
    // A new unattached comment; raises kXmlFailure for "--", a final "-", a
    // carriage return or a bad character.
    Node CreateComment(std::u16string_view text);
    // A new unattached CDATA section; raises kXmlFailure for a carriage return or a bad character.
    Node CreateCDataSection(std::u16string_view text);

    // The first element named `name` at any depth, in document order, or none.
    Node FindFirstElement(std::u16string_view name) const;

    // Replaces the content by the file's; on failure the document is unchanged.
    // Refuses a DOCTYPE (and so every DTD and entity declaration). With
    // `leaveInFile`, binary values whose text is at least that many characters
    // may stay in the file until they are used or saved, where this build can
    // do so (file_values.h): the file stays open meanwhile, and a use after it
    // was changed in place raises.
    LoadResult Load(std::u16string_view fileName, std::size_t leaveInFile = 0);
    // The same for a document held in memory.
    LoadResult LoadFromBuffer(std::string_view bytes);
    // Replaces the content by as much of the file as can be read: everything
    // before the first error that stops the parser (less an entry that the
    // error cut short), without the binary values that are not valid base64.
    // The result is ok only when nothing was left out. When the file cannot
    // be opened the document is unchanged. A file whose rewrite in place was
    // cut short is read as it will be once that is finished.
    LoadResult Recover(std::u16string_view fileName);

    // Writes the document as UTF-8 XML to `sink`, without indentation. Raises
    // kXmlFailure, before anything reaches `sink`, for a document that the
    // reader would refuse: one without a document element, or whose
    // namespace declarations and prefixes do not hold where they stand.
    void Save(const OutputSink& sink) const;
    // The serialised document as one string (for tests and small documents).
    std::string SaveToString() const;

private:
    std::unique_ptr<DocumentStore> m_store;
};

// Checks, as a document is built from its document element down, that each
// element's namespace declarations and prefixes are what the reader accepts
// where it stands (Save checks a whole document the same way), so that a
// builder learns which element is at fault while it adds it. An element
// without attributes or typed value needs no check (CreateElement takes no
// prefix), and a builder may pass it by.
class NamespaceChecker {
public:
    NamespaceChecker();
    ~NamespaceChecker();
    NamespaceChecker(const NamespaceChecker&) = delete;
    NamespaceChecker& operator=(const NamespaceChecker&) = delete;

    // Checks `element` with its attributes as they are now, inside the
    // elements entered and not yet left; raises kXmlFailure with the reason
    // when the reader would refuse it (an unbound prefix, a reserved prefix
    // or namespace bound, a prefix undeclared, two attributes that are one
    // once their prefixes are resolved).
    void Enter(const Node& element);
    // Leaves `element`, the element entered last that is still open.
    void Leave(const Node& element);

private:
    std::unique_ptr<NamespaceScope> m_scope;
};

// True when `name` is an XML 1.0 name without a colon (what CreateElement accepts).
bool IsValidElementName(std::u16string_view name) noexcept;

// The index of the first code unit that XML 1.0 cannot carry (a control
// character other than tab, LF and CR, a lone surrogate, U+FFFE, U+FFFF), or
// npos when the whole text is fine.
std::size_t FindInvalidXmlChar(std::u16string_view text) noexcept;

// Raises kXmlFailure, naming the character and its position, for a text that
// XML 1.0 cannot carry.
void CheckXmlText(std::u16string_view text);

} // namespace jotwick::xml
