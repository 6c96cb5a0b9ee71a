// The storage behind Document and Node: flat, 32-bit indexed node records in
// fixed-size chunks, texts in a shared character arena, names interned once.
// Nothing here recurses, so a tree of any depth is built, walked and freed
// in loops.
#pragma once

#include "document.h"
#include "parser.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace jotwick::xml {

inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// A malloc'd byte buffer that grows with realloc, so that a large value grows
// in place (glibc remaps big blocks) instead of being copied at twice its size.
class ByteBuffer {
public:
    ByteBuffer() = default;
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
    // Makes room for `extra` more bytes after size(); raises std::bad_alloc.
    std::uint8_t* Reserve(std::size_t extra);
    void Grow(std::size_t added) noexcept { m_size += added; }
    // Gives back the unused capacity.
    void Shrink() noexcept;

private:
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    std::size_t m_resident = 0; // bytes from the start already made resident
};

// Node kinds as stored: the public types plus a free slot.
enum : std::uint32_t {
    kKindDocument = 0,
    kKindElement = 1,
    kKindText = 2,
    kKindCData = 3,
    kKindComment = 4,
    kKindPI = 5,
    kKindFree = 7,
};

// One node in 24 bytes. `aux` packs the kind (3 bits), two flags and a
// 27-bit count: the child count of an element or document, the target name of
// a processing instruction.
struct NodeRecord {
    std::uint32_t parent;
    std::uint32_t next; // next sibling; the next free slot for a free record
    struct Children {
        std::uint32_t first;
        std::uint32_t last;
    };
    union {
        Children children; // element, document
        const char* text;  // leaves: UTF-8 value in the arena
    };
    std::uint32_t word; // element: name id; leaf: text length in bytes
    std::uint32_t aux;

    static constexpr std::uint32_t kKindShift = 29;
    static constexpr std::uint32_t kHasAttributes = 1u << 28;
    static constexpr std::uint32_t kBinary = 1u << 27;
    static constexpr std::uint32_t kCountMask = (1u << 27) - 1;

    std::uint32_t Kind() const noexcept { return aux >> kKindShift; }
    std::uint32_t Count() const noexcept { return aux & kCountMask; }
    bool Has(std::uint32_t flag) const noexcept { return (aux & flag) != 0; }
    bool IsContainer() const noexcept { return Kind() == kKindElement || Kind() == kKindDocument; }
};
static_assert(sizeof(NodeRecord) == 24);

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

struct DocumentStore {
    DocumentStore();
    ~DocumentStore();
    DocumentStore(const DocumentStore&) = delete;
    DocumentStore& operator=(const DocumentStore&) = delete;

    // Elements with more children than this get a ChildIndex on first use.
    static constexpr std::uint32_t kIndexThreshold = 16;
    static constexpr std::uint32_t kChunkShift = 14;
    static constexpr std::uint32_t kChunkSize = 1u << kChunkShift;

    NodeRecord& At(std::uint32_t index) noexcept {
        return m_chunks[index >> kChunkShift][index & (kChunkSize - 1)];
    }
    const NodeRecord& At(std::uint32_t index) const noexcept {
        return m_chunks[index >> kChunkShift][index & (kChunkSize - 1)];
    }
    Node Handle(std::uint32_t index) noexcept { return {this, index}; }

    // A new unattached node of `kind`. (The common cases are inline: a load
    // calls this and Append for every node, and the calls cost a tenth of the
    // layer's own instructions.)
    std::uint32_t NewNode(std::uint32_t kind) {
        const std::uint32_t index = m_used;
        if (m_freeList != kNone || (index & (kChunkSize - 1)) == 0 || index == kNone) {
            return NewNodeSlow(kind);
        }
        ++m_used;
        Reset(At(index), kind);
        return index;
    }
    // Appends `child` (unattached) as the last child of `parent`.
    void Append(std::uint32_t parent, std::uint32_t child) {
        NodeRecord& p = At(parent);
        if (p.Count() == NodeRecord::kCountMask) throw std::bad_alloc();
        NodeRecord& c = At(child);
        c.parent = parent;
        c.next = kNone;
        if (p.Count() == 0) {
            p.children.first = child;
        } else {
            At(p.children.last).next = child;
        }
        p.children.last = child;
        ++p.aux;
        if (!m_indexes.empty()) AppendToIndex(parent, child);
    }
    // Unlinks the last child of `parent`, which stays allocated.
    void DetachLastChild(std::uint32_t parent);
    // Frees `node` and everything inside it (it must be unattached).
    void FreeSubtree(std::uint32_t node);
    // Frees the children of `node`, which becomes empty.
    void FreeChildren(std::uint32_t node);

    // The id of an interned name; adds it when `add` is set, else kNone when unknown.
    std::uint32_t NameId(std::string_view name, bool add);
    std::string_view Name(std::uint32_t id) const noexcept { return m_names[id]; }

    // Copies `text` into the arena.
    const char* StoreText(std::string_view text);
    // Extends the text at `start` (of `length` bytes, the arena's latest) by `more`.
    const char* ExtendText(const char* start, std::size_t length, std::string_view more);
    // Counts freed text, compacting the arena when most of it is garbage.
    void ReleaseText(std::size_t length) noexcept { m_garbage += length; }
    void CompactIfWasteful();

    // The index of a large container (built on demand), or nullptr for a small one.
    ChildIndex* IndexOf(std::uint32_t node);
    // The child element named `nameId` of `node`, or kNone.
    std::uint32_t FindChild(std::uint32_t node, std::uint32_t nameId);

    static void Reset(NodeRecord& record, std::uint32_t kind) noexcept {
        record.parent = kNone;
        record.next = kNone;
        record.children.first = kNone;
        record.children.last = kNone;
        record.word = 0;
        record.aux = kind << NodeRecord::kKindShift;
    }
    // NewNode from the free list or in a new chunk.
    std::uint32_t NewNodeSlow(std::uint32_t kind);
    // Adds `child`, just appended, to the index of `parent` if it has one.
    void AppendToIndex(std::uint32_t parent, std::uint32_t child);

    std::vector<std::unique_ptr<NodeRecord[]>> m_chunks;
    std::uint32_t m_used = 0; // records handed out (the end of the used part)
    std::uint32_t m_freeList = kNone;

    // The name table: open addressing over (hash, id) slots; the characters
    // live in blocks that never move. (std::unordered_map spent a sixth of a
    // load's time chasing its bucket lists.)
    struct NameSlot {
        std::uint32_t check;  // 24 bits of the hash and the length (up to 255)
        std::uint32_t id;     // kNone: empty
        std::uint64_t prefix; // the first 8 bytes, so that short names compare here
    };
    std::vector<NameSlot> m_nameSlots;
    std::vector<std::string_view> m_names;
    std::vector<std::unique_ptr<char[]>> m_nameBlocks;
    char* m_nameNext = nullptr;
    std::size_t m_nameBlockLeft = 0;

    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
        std::size_t used = 0;
    };
    std::vector<Block> m_blocks;
    std::size_t m_textBytes = 0; // bytes ever stored, garbage included
    std::size_t m_garbage = 0;

    std::unordered_map<std::uint32_t, std::vector<Attribute>> m_attributes;
    std::unordered_map<std::uint32_t, ByteBuffer> m_binaries;
    std::unordered_map<std::uint32_t, ChildIndex> m_indexes;
};

// Serialises `store` to `sink`.
void Serialize(const DocumentStore& store, const OutputSink& sink);

// Parses `source` into the empty `store`. With `recover`, binary values that
// are not valid base64 are left out instead of failing the parse, and after a
// failure the store keeps what was read whole before it.
LoadResult Build(DocumentStore& store, detail::ByteSource& source, bool recover = false);

} // namespace jotwick::xml
