// The storage behind Document and Node: flat, 32-bit indexed node records in
// fixed-size chunks, texts in a shared character arena, names interned once.
// Nothing here recurses, so a tree of any depth is built, walked and freed
// in loops.
#pragma once

#include "document.h"
#include "parser.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace jotwick::xml {

inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

namespace detail {
class ValueFile;

// The base64 text of a binary value, as it lies in the file it was loaded from
// (file_values.h).
struct FileValue {
    std::uint64_t offset = 0; // where it starts in the file
    std::uint64_t length = 0; // its characters, the padding included
    std::uint64_t digest = 0; // of its characters, taken as the load read them
    std::uint64_t bytes = 0;  // the bytes they decode to
};
} // namespace detail

// A malloc'd byte buffer that grows with realloc, so that a large value grows
// in place (glibc remaps big blocks) instead of being copied at twice its size.
class ByteBuffer {
public:
    ByteBuffer() = default;
    // An empty buffer with room for `capacity` bytes that are left for the
    // caller to bring in (no page is made resident here); raises std::bad_alloc.
    explicit ByteBuffer(std::size_t capacity);
    ~ByteBuffer() { std::free(m_data); }
    ByteBuffer(ByteBuffer&& other) noexcept
        : m_data(other.m_data), m_size(other.m_size), m_capacity(other.m_capacity),
          m_resident(other.m_resident) {
        other.m_data = nullptr;
        other.m_size = other.m_capacity = other.m_resident = 0;
    }
    ByteBuffer& operator=(ByteBuffer&& other) noexcept {
        if (this != &other) {
            std::free(m_data);
            m_data = other.m_data;
            m_size = other.m_size;
            m_capacity = other.m_capacity;
            m_resident = other.m_resident;
            other.m_data = nullptr;
            other.m_size = other.m_capacity = other.m_resident = 0;
        }
        return *this;
    }
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    std::uint8_t* data() noexcept { return m_data; }
    const std::uint8_t* data() const noexcept { return m_data; }
    std::size_t size() const noexcept { return m_size; }
    std::size_t capacity() const noexcept { return m_capacity; }
    // Makes room for `extra` more bytes after size(); raises std::bad_alloc.
    std::uint8_t* Reserve(std::size_t extra);
    void Grow(std::size_t added) noexcept { m_size += added; }
    // Keeps the first `size` bytes (no more than there are).
    void Truncate(std::size_t size) noexcept { m_size = size; }
    // Gives back the unused capacity.
    void Shrink() noexcept;

private:
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    std::size_t m_resident = 0; // bytes from the start already made resident
};

// One node in 24 bytes. `aux` packs the node type (3 bits), three flags and a
// 26-bit count: the child count of an element or document, the target name of
// a processing instruction, and for a text that lies in the value file (its
// characters read again from there when used), one more than the index of its
// digest (InFile).
//
// An element whose only child is a text in the value file may hold that text
// itself (kFileText, DocumentStore::HoldFileText): a load of a log of short
// entries then makes one record an entry, not two. Its `offset` then packs the
// text's offset and length (FoldedOffset, FoldedLength), its count bits hold
// the text's digest index as a text's do, and Count() is 0: it has no child
// record until a use of its children makes the text a node (Unfold).
struct NodeRecord {
    std::uint32_t parent;
    std::uint32_t next; // next sibling; the next free slot for a free record
    struct Children {
        std::uint32_t first;
        std::uint32_t last;
    };
    union {
        Children children;    // element, document
        const char* text;     // leaves: UTF-8 value in the arena or in the input
        std::uint64_t offset; // a text in the value file: where it starts there
    };
    std::uint32_t word; // element: name id; leaf: text length in bytes
    std::uint32_t aux;

    static constexpr std::uint32_t kKindShift = 29;
    // The type bits of a record on the free list, which is no node.
    static constexpr std::uint32_t kFree = 7u << kKindShift;
    static constexpr std::uint32_t kHasAttributes = 1u << 28;
    static constexpr std::uint32_t kBinary = 1u << 27;
    static constexpr std::uint32_t kFileText = 1u << 26;
    static constexpr std::uint32_t kCountMask = (1u << 26) - 1;
    // A folded text's length takes the low bits of `offset`.
    static constexpr unsigned kFoldedLengthBits = 20;

    NodeType Kind() const noexcept { return static_cast<NodeType>(aux >> kKindShift); }
    std::uint32_t Count() const noexcept { return Has(kFileText) ? 0 : aux & kCountMask; }
    bool Has(std::uint32_t flag) const noexcept { return (aux & flag) != 0; }
    bool IsContainer() const noexcept {
        return Kind() == NodeType::Element || Kind() == NodeType::Document;
    }
    // A text whose characters lie in the value file, not in memory.
    bool InFile() const noexcept { return Kind() == NodeType::Text && Count() != 0; }
    // An element that holds its one text, which lies in the value file, itself.
    bool HoldsFileText() const noexcept { return Has(kFileText); }
    // The first child, or kNone; also for a leaf and an element holding its text.
    std::uint32_t FirstChild() const noexcept {
        return IsContainer() && Count() != 0 ? children.first : kNone;
    }
    // Empties an element, of its children (which the caller frees or moves) or its held text.
    void DropChildren() noexcept {
        aux &= ~(kFileText | kCountMask);
        children.first = children.last = kNone;
    }
    // The digest index of a text in the value file, held or folded.
    std::uint32_t DigestIndex() const noexcept { return (aux & kCountMask) - 1; }
    std::uint64_t FoldedOffset() const noexcept { return offset >> kFoldedLengthBits; }
    std::uint32_t FoldedLength() const noexcept {
        return static_cast<std::uint32_t>(offset & ((std::uint64_t{1} << kFoldedLengthBits) - 1));
    }
};

static_assert(sizeof(NodeRecord) == 24);
static_assert(static_cast<std::uint32_t>(NodeType::ProcessingInstruction) < NodeRecord::kFree >>
              NodeRecord::kKindShift);

struct Attribute {
    std::string name;  // qualified name, UTF-8
    std::string value; // UTF-8
};

// Children of one large element, kept in an array for O(1) access by index,
// and the first child element of each name.
struct ChildIndex {
    std::vector<std::uint32_t> children;
    std::unordered_map<std::uint32_t, std::uint32_t> firstByName;
    bool namesBuilt = false;
};

// The nodes of one document. Record 0 is the document node. The store keeps
// its own invariants: a container's first, last and count agree with its
// children's links and with its child index, when it has one; a record's
// attribute and binary flags agree with the attribute and value tables; a
// leaf's text lies in the arena, whose garbage count covers what was given up,
// or in the input the document was read from, whose count of bytes in use
// covers every text and binary value that lies there; freed records are on
// the free list and in no table. Callers read records and change them through
// the operations below, never by hand.
class DocumentStore {
public:
    DocumentStore();
    ~DocumentStore();
    DocumentStore(const DocumentStore&) = delete;
    DocumentStore& operator=(const DocumentStore&) = delete;

    // Empties the store, name table and all, as a new one.
    void Reset();

    const NodeRecord& At(std::uint32_t index) const noexcept {
        return m_chunks[index >> kChunkShift][index & (kChunkSize - 1)];
    }

    // A new unattached element named `nameId`.
    std::uint32_t NewElement(std::uint32_t nameId) {
        const std::uint32_t node = NewNode(NodeType::Element);
        Record(node).word = nameId;
        return node;
    }
    // Keeps `input`, the bytes the store is being built from, for as long as
    // texts and binary values refer into it. Only an empty store takes one.
    void AdoptInput(ByteBuffer input) noexcept;
    // The build from the input is over: from now on the input is given back
    // (what still refers into it copied) once most of it is referred to no more.
    void InputBuilt() noexcept { m_inputBuilt = true; }
    // True when `text` (not empty) lies inside the input.
    bool InInput(std::string_view text) const noexcept {
        const auto at = reinterpret_cast<std::uintptr_t>(text.data());
        return !text.empty() && text.size() <= m_inputSize && at >= m_inputStart &&
               at - m_inputStart <= m_inputSize - text.size();
    }
    // The input, which a parse may write into (detail::Parse).
    std::span<char> Input() noexcept {
        return {reinterpret_cast<char*>(m_input.data()), m_inputSize};
    }
    // Where `text`, which lies in the input, may be written (a text decoded in place).
    char* InputAt(const char* text) noexcept {
        return reinterpret_cast<char*>(m_input.data()) +
               (text - reinterpret_cast<const char*>(m_input.data()));
    }
    // Cuts the text of the leaf `node`, which lies in the input, to its first `length` bytes.
    void ShortenInputText(std::uint32_t node, std::size_t length) noexcept {
        NodeRecord& record = Record(node);
        m_inputInUse -= record.word - length;
        record.word = static_cast<std::uint32_t>(length);
    }
    // The bytes of the input that texts and binary values still refer to.
    std::size_t InputInUse() const noexcept { return m_inputInUse; }

    // A new unattached text whose `length` characters lie in the value file at
    // `offset`, as the `digest`th of the digests given to AdoptValueFile.
    std::uint32_t NewFileText(std::uint64_t offset, std::uint32_t length, std::uint32_t digest) {
        const std::uint32_t node = NewNode(NodeType::Text);
        NodeRecord& record = Record(node);
        record.offset = offset;
        record.word = length;
        record.aux |= digest + 1;
        ++m_textsInFile;
        return node;
    }
    // The characters of the leaf `record`: where they are kept, or for a text
    // in the value file read from there and checked (raising when the file no
    // longer holds them), valid until the next such read or change of the store.
    std::string_view LeafText(const NodeRecord& record) const {
        if (record.InFile()) return FileText(record);
        return {record.text, record.word};
    }
    // The text that the element `record` holds itself (HoldsFileText), read
    // and checked as LeafText reads a text in the value file.
    std::string_view FoldedText(const NodeRecord& record) const { return FileText(record); }
    // Makes the element `node` hold a text whose `length` characters lie in
    // the value file at `offset`, as the `digest`th of its digests, itself:
    // what NewFileText and Append would make of it, in one record. False,
    // changing nothing, for an element that has children or holds a text
    // already, and for a text too far into the file.
    bool HoldFileText(std::uint32_t node, std::uint64_t offset, std::uint32_t length,
                      std::uint32_t digest) noexcept {
        NodeRecord& record = Record(node);
        if ((record.aux & (NodeRecord::kFileText | NodeRecord::kCountMask)) != 0 ||
            offset >= std::uint64_t{1} << (64 - NodeRecord::kFoldedLengthBits)) {
            return false;
        }
        record.offset = offset << NodeRecord::kFoldedLengthBits | length;
        record.aux |= NodeRecord::kFileText | (digest + 1);
        ++m_textsInFile;
        return true;
    }
    // Makes the text that the element `node` holds itself its child node
    // again; nothing for any other node. Every use of an element's children
    // but the reads of its text (FoldedText) and of its child elements (it has
    // none) comes after it.
    void Unfold(std::uint32_t node);
    // The same, but a text in the value file is first brought into memory for
    // good, so the view stays valid until the store changes.
    std::string_view KeptText(std::uint32_t node) const {
        const NodeRecord& record = At(node);
        if (record.InFile()) BringIn(node);
        return {record.text, record.word};
    }

    // A new unattached leaf of `kind` holding `text`; a processing instruction
    // takes its target's name id as `target`. A text inside the input is
    // referred to where it lies; any other is copied.
    std::uint32_t NewLeaf(NodeType kind, std::string_view text, std::uint32_t target = 0) {
        const std::uint32_t node = NewNode(kind);
        NodeRecord& record = Record(node);
        record.aux |= target;
        record.text = KeepText(text);
        record.word = static_cast<std::uint32_t>(text.size());
        return node;
    }
    // Replaces the text of the leaf `node`.
    void SetText(std::uint32_t node, std::string_view text);
    // Adds `more` at the end of the text of the leaf `node`.
    void AppendText(std::uint32_t node, std::string_view more) {
        if (At(node).InFile()) BringIn(node);
        NodeRecord& record = Record(node);
        if (record.word + more.size() > 0xFFFFFFFFu) throw std::bad_alloc();
        if (record.word == 0) {
            record.text = KeepText(more);
        } else if (InInput({record.text, record.word})) {
            if (more.data() == record.text + record.word && InInput(more)) {
                m_inputInUse += more.size(); // the input goes on where the text ends
            } else {
                record.text = CopyInputText(record.text, record.word, more);
            }
        } else {
            record.text = ExtendText(record.text, record.word, more);
        }
        record.word += static_cast<std::uint32_t>(more.size());
    }

    // Appends `child` (unattached) as the last child of `parent`. (Inline with
    // NewNode: a load calls both for every node, and the calls cost a tenth of
    // the layer's own instructions.)
    void Append(std::uint32_t parent, std::uint32_t child) {
        NodeRecord& p = Record(parent);
        if (p.HoldsFileText()) [[unlikely]]
            Unfold(parent); // records never move
        if (p.Count() == NodeRecord::kCountMask) throw std::bad_alloc();
        NodeRecord& c = Record(child);
        c.parent = parent;
        c.next = kNone;
        if (p.Count() == 0) {
            p.children.first = child;
        } else {
            Record(p.children.last).next = child;
        }
        p.children.last = child;
        ++p.aux;
        if (!m_indexes.empty()) AppendToIndex(parent, child);
    }
    // Puts `fresh` (unattached) where the child `old` of `parent` stands and
    // frees `old` with everything inside it.
    void Replace(std::uint32_t parent, std::uint32_t old, std::uint32_t fresh);
    // Unlinks the child `child` of `parent` and frees it with everything inside it.
    void Remove(std::uint32_t parent, std::uint32_t child);
    // Unlinks the last child of `parent`, which stays allocated.
    void DetachLastChild(std::uint32_t parent);
    // Frees `node` and everything inside it (it must be unattached).
    void FreeSubtree(std::uint32_t node);
    // Frees the children of `node`, which becomes empty.
    void FreeChildren(std::uint32_t node);

    // The child of `node` at `position` (below its count).
    std::uint32_t ChildAt(std::uint32_t node, std::uint32_t position);
    // The child element named `nameId` of `node`, or kNone.
    std::uint32_t FindChild(std::uint32_t node, std::uint32_t nameId);

    // The id of an interned name; adds it when `add` is set, else kNone when unknown.
    std::uint32_t NameId(std::string_view name, bool add);
    std::string_view Name(std::uint32_t id) const noexcept {
        const char* const characters = m_names[id];
        std::uint32_t length = 0;
        std::memcpy(&length, characters - 4, 4);
        return {characters, length};
    }

    // The attributes of the element `node`, in their order (none when it has none).
    std::span<const Attribute> Attributes(std::uint32_t node) const;
    // Sets the attribute `name` of the element `node`, adding it at the end when new.
    void SetAttribute(std::uint32_t node, std::string name, std::string value);
    // Gives the element `node`, which has none yet, the attributes `list`.
    void SetAttributes(std::uint32_t node, std::vector<Attribute> list);
    // True once the store has held an attribute whose namespace use depends on
    // the elements around it (DependsOnScope), so that a save must check the
    // namespaces of the whole document first.
    bool HasScopedAttributes() const noexcept { return m_scopedAttributes; }

    // Makes the element `node` hold the bytes `value` in place of its children.
    void SetBinary(std::uint32_t node, ByteBuffer value);
    // The same for the bytes that `text` encodes: base64 text inside the
    // input, as base64::Encode writes it (base64::IsCanonical), which stands for
    // the value until its bytes are asked for.
    void SetEncodedBinary(std::uint32_t node, std::string_view text);
    // The bytes of the element `node`, which holds a binary value; valid
    // until the store changes. A value held as its text in the input is
    // decoded there, in place, on first use: its bytes take less room than
    // its text, and a large value is not held twice. A value in the value file
    // is read and decoded into bytes of its own on first use (raising when the
    // file no longer holds it).
    std::span<const std::uint8_t> Binary(std::uint32_t node) const;
    // The number of bytes of the binary value of `node`.
    std::uint64_t BinarySize(std::uint32_t node) const;
    // Hands the bytes of the binary value of `node` to `piece`: decoded as
    // they are read while the value lies in the value file (raising, before
    // the last piece, when the file no longer holds it), else Binary(node) at once.
    void ReadBinary(std::uint32_t node,
                    const std::function<void(std::span<const std::uint8_t>)>& piece) const;
    // Keeps `file`, the file that the values given to SetFileBinary and the
    // texts made by NewFileText lie in, and `textDigests`, the digests of those texts.
    void AdoptValueFile(std::shared_ptr<const detail::ValueFile> file,
                        std::vector<std::uint64_t> textDigests = {}) noexcept {
        m_valueFile = std::move(file);
        m_textDigests = std::move(textDigests);
    }
    // Makes the element `node` hold the value whose base64 text lies in the
    // value file as `value` (canonical, as checked when it was read), until its
    // bytes are asked for.
    void SetFileBinary(std::uint32_t node, const detail::FileValue& value);
    // Hands the base64 text of the binary value of `node` (what base64::Encode
    // gives for Binary(node)) to `piece`, in pieces of at most `most`
    // characters, while the value is held as that text: in the input, or in
    // the value file (which raises when the file no longer holds it). False,
    // handing nothing, when its bytes are held.
    bool EncodedPieces(std::uint32_t node, std::size_t most,
                       const std::function<void(std::string_view)>& piece) const;

private:
    DocumentStore& operator=(DocumentStore&&) noexcept;

    // Elements with more children than this get a ChildIndex on first use.
    static constexpr std::uint32_t kIndexThreshold = 16;
    // Records come in chunks of 4,096 (96 KB), each after the first made
    // resident when it is taken: the one partly used chunk is what a load holds
    // beyond its records.
    static constexpr std::uint32_t kChunkShift = 12;
    static constexpr std::uint32_t kChunkSize = 1u << kChunkShift;

    NodeRecord& Record(std::uint32_t index) noexcept {
        return m_chunks[index >> kChunkShift][index & (kChunkSize - 1)];
    }

    // The sibling before the child `child` of `parent`, by the links (kNone for the first).
    std::uint32_t PreviousByLinks(std::uint32_t parent, std::uint32_t child) noexcept {
        std::uint32_t previous = kNone;
        for (std::uint32_t at = Record(parent).children.first; at != child; at = Record(at).next)
            previous = at;
        return previous;
    }

    // A new unattached node of `kind`.
    std::uint32_t NewNode(NodeType kind) {
        const std::uint32_t index = m_used;
        if (m_freeList != kNone || (index & (kChunkSize - 1)) == 0 || index == kNone) {
            return NewNodeSlow(kind);
        }
        ++m_used;
        Reset(Record(index), kind);
        return index;
    }
    static void Reset(NodeRecord& record, NodeType kind) noexcept {
        record.parent = kNone;
        record.next = kNone;
        record.children.first = kNone;
        record.children.last = kNone;
        record.word = 0;
        record.aux = static_cast<std::uint32_t>(kind) << NodeRecord::kKindShift;
    }
    // NewNode from the free list or in a new chunk.
    std::uint32_t NewNodeSlow(NodeType kind);
    // Adds `child`, just appended, to the index of `parent` if it has one.
    void AppendToIndex(std::uint32_t parent, std::uint32_t child);
    // The index of a large container (built on demand), or nullptr for a small one.
    ChildIndex* IndexOf(std::uint32_t node);

    // Copies `text` into the arena.
    const char* StoreText(std::string_view text);
    // Reads the text `record` from the value file (a view into its buffer):
    // a text node, or an element that holds its text.
    std::string_view FileText(const NodeRecord& record) const;
    // Copies the text of `node` from the value file into the arena, for good.
    // (Logically const: the node's text stays what it was.)
    void BringIn(std::uint32_t node) const;
    // Where a new text is kept: where it lies when that is in the input,
    // otherwise in the arena.
    // (Only while the store is built from the input: views of it handed out
    // later, such as a binary value's text, may not stay valid.)
    const char* KeepText(std::string_view text) {
        if (!m_inputBuilt && InInput(text)) {
            m_inputInUse += text.size();
            return text.data();
        }
        return StoreText(text);
    }
    // Copies the text at `start` (of `length` bytes, in the input) and `more` into the arena.
    const char* CopyInputText(const char* start, std::size_t length, std::string_view more);
    // Extends the text at `start` (of `length` bytes, the arena's latest) by `more`.
    const char* ExtendText(const char* start, std::size_t length, std::string_view more);
    // Counts the freed text of the leaf `record`, in the arena, the input or the value file,
    // or the text that the element `record` holds itself.
    void ReleaseText(const NodeRecord& record) noexcept {
        if (record.InFile() || record.HoldsFileText()) {
            --m_textsInFile;
            DropValueFileIfUnused();
        } else if (InInput({record.text, record.word})) {
            m_inputInUse -= record.word;
        } else {
            m_garbage += record.word;
        }
    }
    // Closes the value file once no value or text lies there any more.
    void DropValueFileIfUnused() const noexcept {
        if (m_fileValues.empty() && m_textsInFile == 0) {
            m_valueFile.reset();
            m_textDigests = {};
        }
    }
    // Compacts the arena when most of it is garbage, and gives the input
    // back when most of it is no longer referred to.
    void CompactIfWasteful();
    // Copies what still refers into the input to the arena and frees the input.
    void ReleaseInput();
    // Forgets the binary value of `node`, whichever way it is held.
    void DropBinary(std::uint32_t node) noexcept;

    std::vector<std::unique_ptr<NodeRecord[]>> m_chunks;
    std::uint32_t m_used = 0; // records handed out (the end of the used part)
    std::uint32_t m_freeList = kNone;

    // The name table: open addressing over (hash, id) slots; the characters
    // live in blocks that never move. (std::unordered_map spent a sixth of a
    // load's time chasing its bucket lists.)
    struct NameSlot {
        std::uint32_t check; // 24 bits of the hash and the length (up to 255)
        std::uint32_t id;    // kNone: empty
    };
    std::vector<NameSlot> m_nameSlots;
    // Where each name's characters start; its length is the 4 bytes before them.
    std::vector<const char*> m_names;
    std::vector<std::unique_ptr<char[]>> m_nameBlocks;
    char* m_nameNext = nullptr;
    std::size_t m_nameBlockLeft = 0;

    struct FreeBlock {
        void operator()(char* data) const noexcept { std::free(data); }
    };
    // malloc'd, so that a text that has a block to itself grows in place.
    struct Block {
        std::unique_ptr<char, FreeBlock> data;
        std::size_t size = 0;
        std::size_t used = 0;
    };
    static std::unique_ptr<char, FreeBlock> NewBlock(std::size_t size);
    std::vector<Block> m_blocks;
    std::size_t m_textBytes = 0; // bytes ever stored, garbage included
    std::size_t m_garbage = 0;

    std::unordered_map<std::uint32_t, std::vector<Attribute>> m_attributes;
    bool m_scopedAttributes = false;
    // The values of binary elements held as bytes of their own (a value read
    // from the value file comes here on first use).
    mutable std::unordered_map<std::uint32_t, ByteBuffer> m_binaries;
    // The values whose text lies in m_valueFile.
    mutable std::unordered_map<std::uint32_t, detail::FileValue> m_fileValues;
    mutable std::shared_ptr<const detail::ValueFile> m_valueFile;
    // The digests of the texts that lie in m_valueFile (NodeRecord::InFile).
    mutable std::vector<std::uint64_t> m_textDigests;
    mutable std::size_t m_textsInFile = 0;
    // The binary values held in the input: `length` bytes from `offset`, their
    // base64 text until first used, from then on their `bytes` decoded there.
    struct InputBinary {
        std::size_t offset;
        std::size_t length;
        std::size_t bytes = 0;
        bool decoded = false;
    };
    mutable std::unordered_map<std::uint32_t, InputBinary> m_encoded;

    // Written only where binary values are decoded in place.
    mutable ByteBuffer m_input;
    std::uintptr_t m_inputStart = 0;
    std::size_t m_inputSize = 0;
    std::size_t m_inputInUse = 0;
    bool m_inputBuilt = false;
    std::unordered_map<std::uint32_t, ChildIndex> m_indexes;
};

// What a walk does after entering a node: go inside it (when it is a container
// with children), go past it, or stop the walk.
enum class WalkStep { Inside, Past, Stop };

// Visits `start` and everything inside it in document order, in a loop, so
// that a tree of any depth is walked (the text that an element holds itself
// is no node: `enter` reads it from the element). `enter(index, record)` sees each node
// before its children and answers a WalkStep; `leave(index, record)` sees each
// entered node after its children, ancestors after descendants. Stopping
// leaves nothing more. True when the walk went to its end.
template <class Enter, class Leave>
bool WalkInOrder(const DocumentStore& store, std::uint32_t start, Enter&& enter, Leave&& leave) {
    std::uint32_t current = start;
    for (;;) {
        const NodeRecord& record = store.At(current);
        const WalkStep step = enter(current, record);
        if (step != WalkStep::Past) {
            if (step == WalkStep::Stop) return false;
            if (const std::uint32_t first = record.FirstChild(); first != kNone) {
                current = first;
                continue;
            }
        }
        // Past `current`: leave it, and each ancestor whose last child it ends.
        for (const NodeRecord* done = &record;;) {
            leave(current, *done);
            if (current == start) return true;
            if (done->next != kNone) {
                current = done->next;
                break;
            }
            current = done->parent;
            done = &store.At(current);
        }
    }
}

// Serialises `store` to `sink`.
void Serialize(const DocumentStore& store, const OutputSink& sink);

// Parses `source` into the empty `store`. With `recover`, binary values that
// are not valid base64 are left out instead of failing the parse, and after a
// failure the store keeps what was read whole before it.
LoadResult Build(DocumentStore& store, detail::ByteSource& source, bool recover = false);
// The same for a whole input held in memory, which the store keeps: texts and
// binary values that the parser hands as they lie in it stay there.
LoadResult Build(DocumentStore& store, ByteBuffer input);

namespace detail {
struct LeavingRead;
}
// The same for a block that ReadLeavingValues read, with values left in the
// file, by the fast reader alone: true when each of those values was the whole
// text of a binary element, and the store holds the document; false otherwise,
// when the store is to be thrown away and the file read whole.
bool BuildLeavingValues(DocumentStore& store, detail::LeavingRead read);

} // namespace jotwick::xml
