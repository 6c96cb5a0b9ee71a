// Node records, the text arena and the name table.
#include "store.h"
#include "base/base64.h"
#include "file_values.h"
#include "namespaces.h"

#include "base/error.h"
#include "base/memory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace jotwick::xml {

using memory::Prefault;
using memory::Regrow;

ByteBuffer::ByteBuffer(std::size_t capacity) {
    if (capacity == 0) return;
    m_data = static_cast<std::uint8_t*>(std::malloc(capacity));
    if (m_data == nullptr) throw std::bad_alloc();
    m_capacity = capacity;
    // The first allocation counts as resident in full, so Reserve prefaults only what lies past it
    // after a later growth.
    m_resident = capacity;
}

// Returns the place for at least `extra` more bytes but leaves m_size as it is: the caller writes
// there and then counts the bytes with Grow, as ReleaseInput does. Growth may move the block, so
// pointers taken earlier must not be used afterwards.
std::uint8_t* ByteBuffer::Reserve(std::size_t extra) {
    if (m_capacity - m_size < extra) {
        std::size_t wanted = memory::GrownCapacity(m_capacity, m_size + extra);
        wanted = std::max<std::size_t>(wanted, 64);
        void* grown = Regrow(m_data, m_size, wanted);
        if (grown == nullptr) throw std::bad_alloc();
        m_data = static_cast<std::uint8_t*>(grown);
        m_capacity = wanted;
    }
    // A large buffer: make the next stretch resident in one call, not all of
    // the spare capacity (that would clear pages that are never used).
    constexpr std::size_t kStretch = std::size_t{2} << 20;
    // With 8 MB of capacity and 3 MB resident, a request that ends at 3.5 MB prefaults from 3 MB
    // to 5.5 MB. Below 2 MB of capacity the mark is not advanced, so the first stretch may start
    // in bytes already written; Prefault must leave them as they are.
    if (m_capacity >= kStretch && m_size + extra > m_resident) {
        const std::size_t until = std::min(m_capacity, m_size + extra + kStretch);
        Prefault(m_data + m_resident, until - m_resident);
        m_resident = until;
    }
    return m_data + m_size;
}

// An empty buffer is left alone because realloc to size zero has no dependable meaning. When
// realloc fails the old block is still valid, so the buffer just keeps its spare room.
void ByteBuffer::Shrink() noexcept {
    if (m_size == m_capacity || m_size == 0) return;
    if (void* shrunk = std::realloc(m_data, m_size)) {
        m_data = static_cast<std::uint8_t*>(shrunk);
        m_capacity = m_size;
        // A mark left beyond the new end would make a later Reserve take newly added pages for
        // resident ones.
        m_resident = std::min(m_resident, m_size);
    }
}

DocumentStore::DocumentStore() {
    const std::uint32_t root = NewNode(NodeType::Document);
    (void)root; // always record 0
}

DocumentStore::~DocumentStore() = default;

DocumentStore& DocumentStore::operator=(DocumentStore&&) noexcept = default;

void DocumentStore::Reset() {
    ByteBuffer input = std::move(m_input); // the next parse reads it again
    *this = DocumentStore();
    // AdoptInput also takes the start address and size again and sets the count of characters in
    // use to zero, which a plain move back into m_input would not do.
    AdoptInput(std::move(input));
}

// Takes a freed record if there is one, else the next unused index, adding a chunk at a chunk
// boundary. Growing m_chunks moves pointers to chunks and not the records, so a NodeRecord
// reference stays valid while nodes are added.
std::uint32_t DocumentStore::NewNodeSlow(NodeType kind) {
    std::uint32_t index = m_freeList;
    if (index != kNone) {
        // Freed records are chained through `next`, so the link must be read before Reset below
        // clears the record.
        m_freeList = Record(index).next;
    } else {
        // kNone means "no node", so it cannot be given out as an index.
        if (m_used == kNone) throw std::bad_alloc();
        if ((m_used >> kChunkShift) == m_chunks.size()) {
            m_chunks.push_back(std::make_unique_for_overwrite<NodeRecord[]>(kChunkSize));
            if (m_chunks.size() > 1)
                Prefault(m_chunks.back().get(), sizeof(NodeRecord) * kChunkSize);
        }
        index = m_used++;
    }
    // Needed for both sources: a new chunk is uninitialised memory, and a reused record still
    // carries the values that FreeSubtree left.
    Reset(Record(index), kind);
    return index;
}

// Without an index there is nothing to do, since IndexOf later builds one from the sibling links.
// emplace does not overwrite, so an earlier child of the same name stays the first.
void DocumentStore::AppendToIndex(std::uint32_t parent, std::uint32_t child) {
    const auto found = m_indexes.find(parent);
    if (found == m_indexes.end()) return;
    found->second.children.push_back(child);
    if (found->second.namesBuilt && Record(child).Kind() == NodeType::Element) {
        found->second.firstByName.emplace(Record(child).word, child);
    }
}

// Unlinks the last child without freeing it. A folded text is first made a real node, so that it
// can be detached too. Links run forward only, so without an index the new last child is found by
// walking from the first.
void DocumentStore::DetachLastChild(std::uint32_t parent) {
    Unfold(parent);
    NodeRecord& record = Record(parent);
    if (record.Count() == 0) return;
    const std::uint32_t last = record.children.last;
    std::uint32_t previous = kNone;
    if (const auto index = m_indexes.find(parent); index != m_indexes.end()) {
        index->second.children.pop_back();
        if (!index->second.children.empty()) previous = index->second.children.back();
        index->second.namesBuilt = false; // rebuilt on the next lookup
    } else {
        for (std::uint32_t at = record.children.first; at != last; at = At(at).next)
            previous = at;
    }
    if (previous == kNone) {
        record.children.first = kNone;
    } else {
        Record(previous).next = kNone;
    }
    record.children.last = previous;
    // The child count is in the low bits of aux, below the flags. It was checked to be non-zero
    // above, so the decrement cannot borrow from the flags.
    --record.aux;
    Record(last).parent = kNone;
    Record(last).next = kNone;
}

// Frees a node and its descendants with a list of its own instead of recursion, so deep nesting
// does not use up the call stack. The caller unlinks `node` first: the parent's links and count
// are not touched here.
void DocumentStore::FreeSubtree(std::uint32_t node) {
    std::vector<std::uint32_t> pending{node};
    while (!pending.empty()) {
        const std::uint32_t index = pending.back();
        pending.pop_back();
        NodeRecord& record = Record(index);
        if (record.HoldsFileText()) {
            ReleaseText(record);
            if (record.Has(NodeRecord::kHasAttributes)) m_attributes.erase(index);
        } else if (record.IsContainer()) {
            for (std::uint32_t child = record.children.first; child != kNone;
                 child = Record(child).next) {
                // The children are all queued before one of them is freed, because freeing
                // overwrites the `next` that this loop follows.
                pending.push_back(child);
            }
            if (record.Count() > kIndexThreshold) m_indexes.erase(index);
            if (record.Has(NodeRecord::kHasAttributes)) m_attributes.erase(index);
            if (record.Has(NodeRecord::kBinary)) DropBinary(index);
        } else {
            ReleaseText(record);
        }
        record.aux = NodeRecord::kFree;
        record.parent = kNone;
        record.next = m_freeList;
        m_freeList = index;
    }
    // Done once at the end, so that the texts released by one call are weighed together and the
    // sweep over the records is not repeated per node.
    CompactIfWasteful();
}

// Empties a node but keeps the node itself and its attributes. A binary value also stays, so the
// setters below call DropBinary as well.
void DocumentStore::FreeChildren(std::uint32_t node) {
    NodeRecord& record = Record(node);
    if (record.HoldsFileText()) ReleaseText(record);
    std::uint32_t child = record.FirstChild(); // none for a held text
    record.DropChildren();
    m_indexes.erase(node);
    while (child != kNone) {
        // Read before the call, since FreeSubtree uses the child's `next` for the free list.
        const std::uint32_t next = Record(child).next;
        Record(child).parent = kNone;
        FreeSubtree(child);
        child = next;
    }
}

// Puts `fresh` in the place of `old` and frees `old` with its subtree. The child count stays the
// same. `fresh` must not be linked elsewhere, as its parent and next are overwritten, and `old`
// must be a child of the parent.
void DocumentStore::Replace(std::uint32_t parentIndex, std::uint32_t old, std::uint32_t fresh) {
    // Find the sibling before `old`, keeping the child index in step.
    std::uint32_t previous = kNone;
    if (ChildIndex* index = IndexOf(parentIndex)) {
        const auto at = std::find(index->children.begin(), index->children.end(), old);
        if (at != index->children.begin()) previous = *(at - 1);
        *at = fresh;
        if (index->namesBuilt) {
            const NodeRecord& gone = Record(old);
            const NodeRecord& added = Record(fresh);
            const bool goneElement = gone.Kind() == NodeType::Element;
            const bool addedElement = added.Kind() == NodeType::Element;
            // With the same name the other entries stay right, and the entry for this name changes
            // only if `old` was the first. With another name both may shift: in a, b, a, replacing
            // the first a by b makes position 0 the first b and position 2 the first a, so the
            // names are rebuilt.
            if (goneElement && addedElement && gone.word == added.word) {
                auto entry = index->firstByName.find(gone.word);
                if (entry != index->firstByName.end() && entry->second == old) {
                    entry->second = fresh;
                }
            } else if (goneElement || addedElement) {
                index->namesBuilt = false; // rebuilt on the next lookup
            }
        }
    } else {
        previous = PreviousByLinks(parentIndex, old);
    }
    NodeRecord& parent = Record(parentIndex);
    NodeRecord& added = Record(fresh);
    added.parent = parentIndex;
    // Taken before `old` is unlinked below, which clears its link.
    added.next = Record(old).next;
    if (previous == kNone) {
        parent.children.first = fresh;
    } else {
        Record(previous).next = fresh;
    }
    if (parent.children.last == old) parent.children.last = fresh;
    NodeRecord& gone = Record(old);
    gone.parent = kNone;
    gone.next = kNone;
    FreeSubtree(old);
}

void DocumentStore::Remove(std::uint32_t parentIndex, std::uint32_t child) {
    // Find the sibling before `child`, keeping the child index in step.
    std::uint32_t previous = kNone;
    if (const auto found = m_indexes.find(parentIndex); found != m_indexes.end()) {
        ChildIndex& index = found->second;
        const auto at = std::find(index.children.begin(), index.children.end(), child);
        if (at != index.children.begin()) previous = *(at - 1);
        index.children.erase(at);
        index.namesBuilt = false; // rebuilt on the next lookup
        // A small element keeps no index; one left behind would go stale.
        if (index.children.size() <= kIndexThreshold) m_indexes.erase(found);
    } else {
        previous = PreviousByLinks(parentIndex, child);
    }
    NodeRecord& parent = Record(parentIndex);
    NodeRecord& gone = Record(child);
    if (previous == kNone) {
        // For an only child this is kNone, and `last` below becomes kNone as well, so both ends
        // agree that the parent is empty.
        parent.children.first = gone.next;
    } else {
        Record(previous).next = gone.next;
    }
    if (parent.children.last == child) parent.children.last = previous;
    --parent.aux;
    gone.parent = kNone;
    gone.next = kNone;
    FreeSubtree(child);
}

// `position` must be below the child count. IndexOf gives no index only up to kIndexThreshold
// children, so the walk over the links stays that short.
std::uint32_t DocumentStore::ChildAt(std::uint32_t node, std::uint32_t position) {
    Unfold(node);
    if (ChildIndex* children = IndexOf(node)) return children->children[position];
    std::uint32_t child = Record(node).children.first;
    for (std::uint32_t i = 0; i < position; ++i)
        child = Record(child).next;
    return child;
}

void DocumentStore::SetText(std::uint32_t node, std::string_view text) {
    NodeRecord& record = Record(node);
    // The new text is kept before the old one is released, so that a failure to store it leaves
    // the node unchanged.
    const char* stored = KeepText(text);
    ReleaseText(record);
    // For a text in the file the count bits say where it is; clearing them makes record.text the
    // source. The test matters: in a processing instruction these bits hold the name id of its
    // target, which must survive.
    if (record.InFile()) record.aux &= ~NodeRecord::kCountMask;
    record.text = stored;
    record.word = static_cast<std::uint32_t>(text.size());
    // Must come last. A compaction moves the texts that the records refer to, so one before
    // `stored` is in the record would leave it pointing into a freed block.
    CompactIfWasteful();
}

std::span<const Attribute> DocumentStore::Attributes(std::uint32_t node) const {
    if (!At(node).Has(NodeRecord::kHasAttributes)) return {};
    // The flag and the map entry are set and erased together; a flag without an entry would make
    // at() throw.
    return m_attributes.at(node);
}

// A folded text has its offset and length packed into the element's record, a text node has them
// in `offset` and `word`. The digest index is read the same way for both.
std::string_view DocumentStore::FileText(const NodeRecord& record) const {
    const std::uint64_t digest = m_textDigests[record.DigestIndex()];
    if (record.HoldsFileText())
        return m_valueFile->Text(record.FoldedOffset(), record.FoldedLength(), digest);
    return m_valueFile->Text(record.offset, record.word, digest);
}

// Turns a text held by the element itself into an ordinary text child, for callers that work on
// child nodes. It does nothing for other nodes.
void DocumentStore::Unfold(std::uint32_t node) {
    const NodeRecord& record = At(node);
    if (!record.HoldsFileText()) return;
    // These three are copied out first because DropChildren resets the fields in which they are
    // packed.
    const std::uint64_t offset = record.FoldedOffset();
    const std::uint32_t length = record.FoldedLength();
    const std::uint32_t digest = record.DigestIndex();
    // May raise: the element is then unchanged.
    const std::uint32_t text = NewFileText(offset, length, digest);
    --m_textsInFile; // the same text, now a node
    Record(node).DropChildren();
    Append(node, text);
}

void DocumentStore::BringIn(std::uint32_t node) const {
    // The one place where reading changes the store: what the node holds stays
    // the same, only where its characters are kept.
    auto& self = const_cast<DocumentStore&>(*this);
    NodeRecord& record = self.Record(node);
    // The count bits must still be set here, since FileText finds the digest through them. If the
    // read or the copy throws, the record is unchanged.
    const char* kept = self.StoreText(FileText(record));
    record.text = kept;
    record.aux &= ~NodeRecord::kCountMask;
    --m_textsInFile;
    // The value file may go away here, so the characters must have been copied before this.
    DropValueFileIfUnused();
}

void DocumentStore::SetAttribute(std::uint32_t node, std::string name, std::string value) {
    // Tested before the strings are moved from. The flag is not taken back when a later value no
    // longer needs it; that costs Serialize a checking pass but does not change its output.
    m_scopedAttributes = m_scopedAttributes || DependsOnScope(name, value);
    std::vector<Attribute>& list = m_attributes[node];
    Record(node).aux |= NodeRecord::kHasAttributes;
    for (Attribute& attribute : list) {
        // A name that is already there keeps its position and gets the new value, so the order in
        // the output stays as it was.
        if (attribute.name == name) {
            attribute.value = std::move(value);
            return;
        }
    }
    list.push_back({std::move(name), std::move(value)});
}

// Replaces the whole list, but an empty one changes nothing and leaves existing attributes in
// place. Repeated names are not looked for, so the caller must pass distinct ones.
void DocumentStore::SetAttributes(std::uint32_t node, std::vector<Attribute> list) {
    if (list.empty()) return;
    for (const Attribute& attribute : list)
        m_scopedAttributes = m_scopedAttributes || DependsOnScope(attribute.name, attribute.value);
    m_attributes.insert_or_assign(node, std::move(list));
    Record(node).aux |= NodeRecord::kHasAttributes;
}

// A binary value is held in one of three maps: m_binaries as bytes, m_encoded as base64 text in
// the input, m_fileValues as a place in the value file. The setters drop the old value first, so
// that a node does not end up in two of them.
void DocumentStore::SetBinary(std::uint32_t node, ByteBuffer value) {
    FreeChildren(node);
    DropBinary(node);
    m_binaries.insert_or_assign(node, std::move(value));
    Record(node).aux |= NodeRecord::kBinary;
    CompactIfWasteful();
}

// `text` must be a view into m_input, since just its offset and length are stored. Its length
// counts as input in use until the value is dropped or moved out.
void DocumentStore::SetEncodedBinary(std::uint32_t node, std::string_view text) {
    FreeChildren(node);
    DropBinary(node);
    m_encoded.insert_or_assign(
        node,
        InputBinary{reinterpret_cast<std::uintptr_t>(text.data()) - m_inputStart, text.size()});
    m_inputInUse += text.size();
    Record(node).aux |= NodeRecord::kBinary;
}

void DocumentStore::SetFileBinary(std::uint32_t node, const detail::FileValue& value) {
    FreeChildren(node);
    DropBinary(node);
    m_fileValues.insert_or_assign(node, value);
    Record(node).aux |= NodeRecord::kBinary;
}

// Hands out the base64 text in pieces and returns true, or returns false when the value is held as
// bytes, so that the caller encodes Binary() instead. An empty text gives true without a call of
// `piece`.
bool DocumentStore::EncodedPieces(std::uint32_t node, std::size_t most,
                                  const std::function<void(std::string_view)>& piece) const {
    if (!m_fileValues.empty()) {
        if (const auto found = m_fileValues.find(node); found != m_fileValues.end()) {
            m_valueFile->Read(found->second, most, piece);
            return true;
        }
    }
    if (m_encoded.empty()) return false;
    const auto found = m_encoded.find(node);
    // Binary() decodes a value over its own characters, so after that there is no text left to
    // hand out.
    if (found == m_encoded.end() || found->second.decoded) return false;
    const std::string_view text(
        reinterpret_cast<const char*>(m_input.data()) + found->second.offset, found->second.length);
    // `most` must not be zero. A text of 10 characters with `most` 4 comes as 4, 4 and 2; with
    // SIZE_MAX it comes as one piece.
    for (std::size_t at = 0; at < text.size(); at += most)
        piece(text.substr(at, most));
    return true;
}

// Leaves the kBinary flag to the caller, which sets it again or frees the record.
void DocumentStore::DropBinary(std::uint32_t node) noexcept {
    m_binaries.erase(node);
    if (!m_fileValues.empty() && m_fileValues.erase(node) != 0) DropValueFileIfUnused();
    if (const auto found = m_encoded.find(node); found != m_encoded.end()) {
        m_inputInUse -= found->second.length;
        m_encoded.erase(found);
    }
}

// May change where the value is kept: a value in the file is decoded and moved to m_binaries, one
// in the input is decoded in place. The span stays valid until the value is dropped or the input
// is released.
std::span<const std::uint8_t> DocumentStore::Binary(std::uint32_t node) const {
    if (const auto found = m_binaries.find(node); found != m_binaries.end())
        return {found->second.data(), found->second.size()};
    if (!m_fileValues.empty()) {
        if (const auto found = m_fileValues.find(node); found != m_fileValues.end()) {
            ByteBuffer bytes = m_valueFile->Decode(found->second);
            const auto kept = m_binaries.insert_or_assign(node, std::move(bytes)).first;
            // Erased only after the bytes are stored, so a failed read leaves the value in the
            // file.
            m_fileValues.erase(found);
            DropValueFileIfUnused();
            return {kept->second.data(), kept->second.size()};
        }
    }
    InputBinary& value = m_encoded.at(node);
    std::uint8_t* const at = m_input.data() + value.offset;
    if (!value.decoded) {
        // The decoder writes each group's bytes behind the characters it has
        // read (3 for 4), so the text turns into its bytes where it lies.
        base64::Decoder decoder;
        std::size_t written = 0;
        (void)decoder.Feed({reinterpret_cast<const char*>(at), value.length}, at,
                           written); // checked when it was loaded
        // For "SGk=" the 4 characters become 2 bytes. `length` stays 4, because m_inputInUse was
        // raised by 4 and is lowered by `length` later.
        value.bytes = written;
        value.decoded = true;
    }
    return {at, value.bytes};
}

// The size of a file value is known without reading it. Other values go through Binary, so asking
// for the size of one in the input decodes it.
std::uint64_t DocumentStore::BinarySize(std::uint32_t node) const {
    if (!m_fileValues.empty()) {
        if (const auto found = m_fileValues.find(node); found != m_fileValues.end())
            return found->second.bytes;
    }
    return Binary(node).size();
}

// A file value is decoded piece by piece and not kept in memory, unlike in Binary. Other values
// come as a single piece, and an empty one gives no call.
void DocumentStore::ReadBinary(
    std::uint32_t node, const std::function<void(std::span<const std::uint8_t>)>& piece) const {
    if (!m_fileValues.empty()) {
        if (const auto found = m_fileValues.find(node); found != m_fileValues.end()) {
            m_valueFile->DecodePieces(found->second, piece);
            return;
        }
    }
    if (const std::span<const std::uint8_t> bytes = Binary(node); !bytes.empty()) piece(bytes);
}

// The former input is freed by the move, so no node may still refer to it.
void DocumentStore::AdoptInput(ByteBuffer input) noexcept {
    m_input = std::move(input);
    m_inputStart = reinterpret_cast<std::uintptr_t>(m_input.data());
    m_inputSize = m_input.size();
    m_inputInUse = 0;
    m_inputBuilt = false;
}

// Copies what still refers to the input into storage of its own, then frees the input. Both loops
// must be finished before m_input is replaced, since they read from it.
void DocumentStore::ReleaseInput() {
    // Binary values first: their bytes are smaller than their text.
    for (auto at = m_encoded.begin(); at != m_encoded.end();) {
        const std::span<const std::uint8_t> value = Binary(at->first);
        ByteBuffer bytes;
        if (!value.empty()) {
            std::memcpy(bytes.Reserve(value.size()), value.data(), value.size());
            bytes.Grow(value.size());
            bytes.Shrink();
        }
        // An empty value also gets an entry, so that Binary() still finds the node.
        m_binaries.insert_or_assign(at->first, std::move(bytes));
        m_inputInUse -= at->second.length;
        at = m_encoded.erase(at);
    }
    for (std::uint32_t i = 0; i < m_used; ++i) {
        NodeRecord& record = Record(i);
        const NodeType kind = record.Kind();
        if ((kind == NodeType::Text || kind == NodeType::CData || kind == NodeType::Comment ||
             kind == NodeType::ProcessingInstruction) &&
            !record.InFile() && InInput({record.text, record.word})) {
            record.text = StoreText(std::string_view(record.text, record.word));
            m_inputInUse -= record.word;
        }
    }
    m_input = ByteBuffer();
    m_inputStart = 0;
    m_inputSize = 0;
    m_inputInUse = 0;
    m_inputBuilt = false;
}

namespace {

std::uint32_t HashName(std::string_view name) noexcept {
    std::uint64_t h = 0x9E3779B97F4A7C15u ^ name.size();
    const char* p = name.data();
    std::size_t left = name.size();
    while (left > 0) {
        std::uint64_t chunk = 0;
        const std::size_t n = std::min<std::size_t>(left, 8);
        // The last piece is padded with zeros: 11 characters are taken as 8 and 3. The size in the
        // starting value keeps names apart that differ just in trailing zero bytes.
        std::memcpy(&chunk, p, n);
        h = (h ^ chunk) * 0xFF51AFD7ED558CCDu;
        h ^= h >> 32;
        p += n;
        left -= n;
    }
    // Finish with a full avalanche: the table takes the low bits.
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53u;
    h ^= h >> 33;
    return static_cast<std::uint32_t>(h);
}

} // namespace

// Returns the id of a name, its position in m_names. An unknown name is added, or gives kNone when
// `add` is false.
std::uint32_t DocumentStore::NameId(std::string_view name, bool add) {
    const std::uint32_t hash = HashName(name);
    // Holds the upper 24 bits of the hash and the length, capped at 255. A 4-character name with
    // hash 0x1234ABCD gets 0x1234AB04; in a table of 64 slots the probe starts at 0xAB & 63 = 43.
    const std::uint32_t check =
        (hash & 0xFFFFFF00u) | static_cast<std::uint32_t>(std::min<std::size_t>(name.size(), 255));
    if (!m_nameSlots.empty()) {
        const std::size_t mask = m_nameSlots.size() - 1;
        for (std::size_t at = (check >> 8) & mask;; at = (at + 1) & mask) {
            const NameSlot& slot = m_nameSlots[at];
            // An empty slot ends the probe. The load limit below guarantees that there is one,
            // without which this loop would not end.
            if (slot.id == kNone) break;
            if (slot.check == check && Name(slot.id) == name) return slot.id;
        }
    }
    if (!add) return kNone;
    // An id must fit the count bits, where a processing instruction keeps its target, and a length
    // must fit the 4 bytes stored before the characters.
    if (m_names.size() >= NodeRecord::kCountMask || name.size() > 0xFFFFFFFFu - 4) {
        throw std::bad_alloc();
    }
    // 64 slots take 48 names; the 49th gives 196 > 192 and doubles the table. The slot count must
    // stay a power of two for the mask to work.
    if ((m_names.size() + 1) * 4 > m_nameSlots.size() * 3) {
        // Grow to keep the table at most three quarters full: the check word
        // settles almost every probe that misses, so a fuller table costs little
        // time, and a log of many distinct tags holds less beside its file.
        std::vector<NameSlot> slots(std::max<std::size_t>(64, m_nameSlots.size() * 2),
                                    NameSlot{0, kNone});
        const std::size_t mask = slots.size() - 1;
        for (const NameSlot& slot : m_nameSlots) {
            if (slot.id == kNone) continue;
            // The check word alone gives the start, so the names need not be read again. It must
            // be the same formula as in the lookup.
            std::size_t at = (slot.check >> 8) & mask;
            while (slots[at].id != kNone)
                at = (at + 1) & mask;
            slots[at] = slot;
        }
        m_nameSlots.swap(slots);
    }
    // Each name is kept as its length (4 bytes) and its characters, in blocks
    // that never move and grow from 4 KB to 64 KB.
    const std::size_t needed = 4 + name.size();
    if (m_nameBlockLeft < needed) {
        const std::size_t grown = std::size_t{4096}
                                  << std::min<std::size_t>(m_nameBlocks.size(), 4);
        const std::size_t size = std::max(grown, needed);
        m_nameBlocks.push_back(std::make_unique_for_overwrite<char[]>(size));
        m_nameNext = m_nameBlocks.back().get();
        m_nameBlockLeft = size;
    }
    char* const stored = m_nameNext;
    const auto length = static_cast<std::uint32_t>(name.size());
    // memcpy, because names are packed without padding and the place may not be aligned for a
    // 4-byte integer.
    std::memcpy(stored, &length, 4);
    if (!name.empty()) std::memcpy(stored + 4, name.data(), name.size());
    m_nameNext += needed;
    m_nameBlockLeft -= needed;
    const auto id = static_cast<std::uint32_t>(m_names.size());
    m_names.push_back(stored + 4);
    // Taken again, as the table may have grown since the lookup.
    const std::size_t mask = m_nameSlots.size() - 1;
    std::size_t at = (check >> 8) & mask;
    while (m_nameSlots[at].id != kNone)
        at = (at + 1) & mask;
    m_nameSlots[at] = {check, id};
    return id;
}

namespace {
constexpr std::size_t kFirstBlock = 4096;
constexpr std::size_t kLargestBlock = 1 << 20;
} // namespace

std::unique_ptr<char, DocumentStore::FreeBlock> DocumentStore::NewBlock(std::size_t size) {
    // From malloc and not new, because ExtendText passes blocks to Regrow.
    char* block = static_cast<char*>(std::malloc(size));
    if (block == nullptr) throw std::bad_alloc();
    return std::unique_ptr<char, FreeBlock>(block);
}

// Copies a text to the end of the last block. New blocks double from 4 KB to 1 MB, a longer text
// gets a block of its own size, and what was free in the block before stays unused. An empty text
// takes no room and is null.
const char* DocumentStore::StoreText(std::string_view text) {
    if (text.empty()) return nullptr;
    if (text.size() > 0xFFFFFFFFu) throw std::bad_alloc();
    if (m_blocks.empty() || m_blocks.back().size - m_blocks.back().used < text.size()) {
        std::size_t size =
            m_blocks.empty() ? kFirstBlock : std::min(m_blocks.back().size * 2, kLargestBlock);
        size = std::max(size, text.size());
        m_blocks.push_back({NewBlock(size), size, 0});
        if (size >= kLargestBlock) Prefault(m_blocks.back().data.get(), size);
    }
    Block& block = m_blocks.back();
    char* start = block.data.get() + block.used;
    std::memcpy(start, text.data(), text.size());
    block.used += text.size();
    m_textBytes += text.size();
    return start;
}

// Gives a text from the input a block of its own: 6000 characters and 2000 more get 12000 bytes.
// The text ends where the block's used part ends, so ExtendText can add to it in place.
const char* DocumentStore::CopyInputText(const char* start, std::size_t length,
                                         std::string_view more) {
    // Room to go on growing, as ExtendText would give a text it moves.
    const std::size_t total = length + more.size();
    const std::size_t size = std::max(total + total / 2, kFirstBlock);
    m_blocks.push_back({NewBlock(size), size, total});
    char* moved = m_blocks.back().data.get();
    std::memcpy(moved, start, length);
    std::memcpy(moved + length, more.data(), more.size());
    m_textBytes += total;
    m_inputInUse -= length;
    return moved;
}

// The text may move, so the caller must store the returned pointer. With a length above zero
// `start` must point into the blocks, not the input.
const char* DocumentStore::ExtendText(const char* start, std::size_t length,
                                      std::string_view more) {
    if (length == 0) return StoreText(more);
    if (length + more.size() > 0xFFFFFFFFu) throw std::bad_alloc();
    Block& block = m_blocks.back();
    // Only the last text of the last block can grow in place; behind others lies the next text.
    if (start + length == block.data.get() + block.used && block.size - block.used >= more.size()) {
        std::memcpy(block.data.get() + block.used, more.data(), more.size());
        block.used += more.size();
        m_textBytes += more.size();
        return start;
    }
    const std::size_t total = length + more.size();
    // For 3000 characters and 2000 more in a 4096-byte block this is max(8192, 7500) = 8192. The
    // half on top keeps repeated appends to a long text from copying it each time.
    const std::size_t size = std::max(std::min(block.size * 2, kLargestBlock), total + total / 2);
    if (start == block.data.get() && length == block.used) {
        // The text has the block to itself (a large one, after the move
        // below): the block grows with it, without a copy where the C library
        // can remap it, and without leaving the old block behind.
        void* grown = Regrow(block.data.get(), length, size);
        if (grown == nullptr) throw std::bad_alloc();
        (void)block.data.release();
        // Regrow has already dealt with the old address; without the release, reset would free it
        // a second time.
        block.data.reset(static_cast<char*>(grown));
        block.size = size;
        std::memcpy(block.data.get() + length, more.data(), more.size());
        block.used = total;
        m_textBytes += more.size();
        return block.data.get();
    }
    // Move the text to a block with room for it to go on growing.
    m_blocks.push_back({NewBlock(size), size, total});
    char* moved = m_blocks.back().data.get();
    std::memcpy(moved, start, length);
    std::memcpy(moved + length, more.data(), more.size());
    m_textBytes += total;
    m_garbage += length;
    return moved;
}

// May move texts, so views and pointers into them must be fetched again after a call.
void DocumentStore::CompactIfWasteful() {
    constexpr std::size_t kSlack = 1 << 20;
    // (Texts made from views of others may refer to the same bytes twice.)
    const std::size_t inputGarbage = m_inputSize - std::min(m_inputSize, m_inputInUse);
    if (m_inputBuilt && inputGarbage >= kSlack && inputGarbage >= m_inputInUse) ReleaseInput();
    // Goes on when at least 1 MB, and at least as much as is still live, is garbage: 2 MB of 3 MB
    // qualifies, 1.2 MB of 3 MB does not. So no more is copied than is given back.
    if (m_garbage < kSlack || m_garbage < m_textBytes - m_garbage) return;
    std::vector<Block> old;
    // The old blocks live until the function returns, because the loop copies from them. The
    // counts are zeroed first, as StoreText adds up the live texts again.
    old.swap(m_blocks);
    m_textBytes = 0;
    m_garbage = 0;
    for (std::uint32_t i = 0; i < m_used; ++i) {
        NodeRecord& record = Record(i);
        const NodeType kind = record.Kind();
        if ((kind == NodeType::Text || kind == NodeType::CData || kind == NodeType::Comment ||
             kind == NodeType::ProcessingInstruction) &&
            !record.InFile() && !InInput({record.text, record.word})) {
            record.text = StoreText(std::string_view(record.text, record.word));
        }
    }
}

// Returns null for nodes with few children, where a walk over the links is cheap enough. The first
// call for a larger one lists its children; the names are left to FindChild.
ChildIndex* DocumentStore::IndexOf(std::uint32_t node) {
    const NodeRecord& record = Record(node);
    if (record.Count() <= kIndexThreshold) return nullptr;
    auto [entry, added] = m_indexes.try_emplace(node);
    if (added) {
        entry->second.children.reserve(record.Count());
        for (std::uint32_t child = record.children.first; child != kNone;
             child = Record(child).next) {
            entry->second.children.push_back(child);
        }
    }
    return &entry->second;
}

// Finds the first element child with this name. kNone, which NameId gives for an unknown name,
// finds nothing without a search.
std::uint32_t DocumentStore::FindChild(std::uint32_t node, std::uint32_t nameId) {
    if (nameId == kNone || Record(node).Count() == 0) return kNone;
    ChildIndex* index = IndexOf(node);
    if (index == nullptr) {
        for (std::uint32_t child = Record(node).children.first; child != kNone;
             child = Record(child).next) {
            const NodeRecord& record = Record(child);
            if (record.Kind() == NodeType::Element && record.word == nameId) return child;
        }
        return kNone;
    }
    if (!index->namesBuilt) {
        index->firstByName.clear();
        for (const std::uint32_t child : index->children) {
            const NodeRecord& record = Record(child);
            // emplace keeps the entry already there, so the first child of a name wins, as in the
            // walk above.
            if (record.Kind() == NodeType::Element) index->firstByName.emplace(record.word, child);
        }
        index->namesBuilt = true;
    }
    const auto found = index->firstByName.find(nameId);
    return found == index->firstByName.end() ? kNone : found->second;
}

} // namespace jotwick::xml
