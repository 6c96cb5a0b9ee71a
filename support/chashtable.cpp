#include "chashtable.h"

#include "base/memory.h"
#include "base/text.h"
#include "clist.h"
#include "cstring.h"
#include "utilities.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <memory>
#include <new>
#include <tuple> // for the member binders
#include <utility>

namespace jotwick {
namespace {

// Large arrays on huge pages where the system grants them (memory::AllocateLarge).
template <class T>
struct LargeAllocator {
    using value_type = T;

    LargeAllocator() = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        return static_cast<T*>(memory::AllocateLarge(n * sizeof(T), alignof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        memory::FreeLarge(p, n * sizeof(T), alignof(T));
    }
    template <class U>
    bool operator==(const LargeAllocator<U>&) const noexcept {
        return true;
    }
};

template <class T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

} // namespace

// Entries live in one vector in the order in which they were added, beside an
// open-addressing index (linear probing) from the folded key's hash to the
// entry. A removed entry leaves a gap that a later compaction closes; while
// there are gaps, a Fenwick tree over the live entries finds the entry at a
// position. So lookup, AddItem and SetItem take constant average time, and
// RemoveItem and GetIndexedItem logarithmic time. The benchmark in
// bench/bench_hashtable.cpp measures this against the insertion-ordered map of
// Debian's libtsl-ordered-map, whose removal is linear.
struct CHashTable::Impl {
    // One cache line; a short key sits inside it, so that a lookup reads no other memory
    // (bench_hashtable: a lookup among a million entries went from about 650 ns to 275 ns
    // against keys held in their own strings).
    struct alignas(64) Entry {
        static constexpr std::size_t kLocal = 16;

        Ref<Object> item;
        std::uint32_t hash = 0;
        std::uint32_t size = 0;
        std::unique_ptr<char16_t[]> heap; // a longer key
        char16_t local[kLocal] = {};
        bool live = true;

        Entry() = default;
        Entry(std::u16string_view key, const Ref<Object>& value, std::uint32_t h)
            : item(value), hash(h), size(static_cast<std::uint32_t>(key.size())) {
            char16_t* to = local;
            if (key.size() > kLocal) {
                heap = std::make_unique<char16_t[]>(key.size());
                to = heap.get();
            }
            std::copy(key.begin(), key.end(), to);
        }
        // The key as first given.
        std::u16string_view Key() const noexcept {
            return {size > kLocal ? heap.get() : local, size};
        }
        void Clear() noexcept {
            item = {};
            heap.reset();
            size = 0;
            live = false;
        }
    };
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t entry = kNone;
    };
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    static constexpr std::size_t npos = std::numeric_limits<std::size_t>::max();

    LargeVector<Entry> entries;
    LargeVector<Slot> slots; // a power of two in size, at most half full
    // Live entries up to each place, as a Fenwick tree (1-based); kept only while there are gaps.
    LargeVector<std::uint32_t> rank;
    std::size_t live = 0;
    std::size_t gaps = 0;

    // The keys compare through the simple lower-case mapping, code unit by code unit.
    // ASCII, the common case, is mapped here (the same mapping, without the table look-up).
    static char16_t Fold(char16_t c) noexcept {
        if (c < 0x80) return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
        return LowerCase(c);
    }
    static std::uint32_t Hash(std::u16string_view key) noexcept {
        std::uint64_t h = 0xcbf29ce484222325u; // FNV-1a over the folded code units
        for (const char16_t c : key) {
            h = (h ^ Fold(c)) * 0x100000001b3u;
        }
        h ^= h >> 33; // spread the high bits into the low ones, which pick the slot
        h *= 0xff51afd7ed558ccdu;
        h ^= h >> 33;
        return static_cast<std::uint32_t>(h);
    }
    static bool SameKey(std::u16string_view a, std::u16string_view b) noexcept {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i] && Fold(a[i]) != Fold(b[i])) return false;
        }
        return true;
    }

    std::size_t Mask() const noexcept { return slots.size() - 1; }

    // The slot that holds `key`, or npos.
    std::size_t FindSlot(std::u16string_view key, std::uint32_t hash) const noexcept {
        if (slots.empty()) return npos;
        for (std::size_t i = hash & Mask();; i = (i + 1) & Mask()) {
            const Slot& slot = slots[i];
            if (slot.entry == kNone) return npos;
            if (slot.hash == hash && SameKey(entries[slot.entry].Key(), key)) return i;
        }
    }
    Entry* Find(std::u16string_view key) noexcept {
        const std::size_t slot = FindSlot(key, Hash(key));
        return slot == npos ? nullptr : &entries[slots[slot].entry];
    }

    void Place(std::uint32_t hash, std::uint32_t entry) noexcept {
        std::size_t i = hash & Mask();
        while (slots[i].entry != kNone)
            i = (i + 1) & Mask();
        slots[i] = Slot{hash, entry};
    }
    // Rebuilds the index for the entries as they stand, in `size` slots.
    void Reindex(std::size_t size) {
        LargeVector<Slot> fresh(size);
        slots.swap(fresh);
        for (std::size_t e = 0; e < entries.size(); ++e) {
            if (entries[e].live) Place(entries[e].hash, static_cast<std::uint32_t>(e));
        }
    }
    // Takes a slot out, shifting later members of its probe run back (no tombstones).
    void Unplace(std::size_t hole) noexcept {
        for (std::size_t i = (hole + 1) & Mask(); slots[i].entry != kNone; i = (i + 1) & Mask()) {
            const std::size_t home = slots[i].hash & Mask();
            // Move the slot into the hole unless its home lies cyclically in (hole, i].
            const bool stays = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
            if (!stays) {
                slots[hole] = slots[i];
                hole = i;
            }
        }
        slots[hole] = Slot{};
    }

    std::uint32_t Prefix(std::size_t n) const noexcept {
        std::uint32_t sum = 0;
        for (; n > 0; n &= n - 1)
            sum += rank[n - 1];
        return sum;
    }
    void BuildRank() {
        LargeVector<std::uint32_t> tree(entries.size());
        for (std::size_t i = 1; i <= tree.size(); ++i) {
            tree[i - 1] += entries[i - 1].live ? 1 : 0;
            const std::size_t parent = i + (i & (~i + 1));
            if (parent <= tree.size()) tree[parent - 1] += tree[i - 1];
        }
        rank.swap(tree);
    }
    // The index of the live entry at 1-based `position`.
    std::size_t EntryAt(std::size_t position) const noexcept {
        if (gaps == 0) return position - 1;
        std::size_t at = 0;
        for (std::size_t step = std::bit_floor(rank.size()); step > 0; step >>= 1) {
            if (at + step <= rank.size() && rank[at + step - 1] < position) {
                at += step;
                position -= rank[at - 1];
            }
        }
        return at;
    }

    // Closes the gaps; needs no memory, so it cannot fail.
    void Compact() noexcept {
        std::size_t to = 0;
        for (std::size_t from = 0; from < entries.size(); ++from) {
            if (!entries[from].live) continue;
            if (from != to) entries[to] = std::move(entries[from]); // never onto itself
            ++to;
        }
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(to), entries.end());
        for (Slot& slot : slots)
            slot = Slot{};
        for (std::size_t e = 0; e < entries.size(); ++e) {
            Place(entries[e].hash, static_cast<std::uint32_t>(e));
        }
        rank.clear();
        gaps = 0;
    }

    // Room for one more element, growing geometrically.
    template <class Vector>
    static void Grow(Vector& v) {
        if (v.size() == v.capacity()) v.reserve(std::max<std::size_t>(16, v.capacity() * 2));
    }

    void Add(std::u16string_view key, std::uint32_t hash, const Ref<Object>& item) {
        // Claim every piece of memory first, so that a failure leaves the table as it was.
        if ((live + 1) * 2 > slots.size()) Reindex(std::max<std::size_t>(16, slots.size() * 2));
        Entry entry(key, item, hash);
        Grow(entries);
        if (gaps > 0) Grow(rank);

        const std::size_t n = entries.size() + 1;
        entries.push_back(std::move(entry));
        if (gaps > 0) rank.push_back(1 + Prefix(n - 1) - Prefix(n - (n & (~n + 1))));
        Place(hash, static_cast<std::uint32_t>(n - 1));
        ++live;
    }

    void Remove(std::size_t slot) {
        const std::size_t e = slots[slot].entry;
        if (gaps == 0) BuildRank(); // may fail; nothing has changed yet
        Unplace(slot);
        Entry& entry = entries[e];
        const Ref<Object> released = std::move(entry.item); // released once all is in order
        entry.Clear();
        for (std::size_t i = e + 1; i <= rank.size(); i += i & (~i + 1))
            --rank[i - 1];
        --live;
        ++gaps;
        if (gaps > live) Compact();
    }
};

CHashTable::CHashTable() : m_impl(std::make_unique<Impl>()) {}

CHashTable::~CHashTable() = default;

std::span<const Member> CHashTable::Members() const noexcept {
    static constexpr std::array members{
        MethodMember<&CHashTable::RestrictType>(u"RestrictType", 1),
        MethodMember<&CHashTable::AddItem>(u"AddItem", 2),
        MethodMember<&CHashTable::SetItem>(u"SetItem", 3),
        MethodMember<&CHashTable::RemoveItem>(u"RemoveItem", 4),
        MethodMember<&CHashTable::RemoveAll>(u"RemoveAll", 5),
        MethodMember<&CHashTable::GetItem>(u"GetItem", 0),
        MethodMember<&CHashTable::GetIndexedItem>(u"GetIndexedItem", 7),
        MethodMember<&CHashTable::GetKeys>(u"GetKeys", 8),
        MethodMember<&CHashTable::GetNumItems>(u"GetNumItems", 9),
        MethodMember<&CHashTable::Contains>(u"Contains", 10),
    };
    return members;
}

void CHashTable::RestrictType(std::u16string_view inTypeName) {
    if (GetNumItems() != 0) RaiseTrap(u"Cannot restrict type: hashTable is not empty");
    m_typeName = inTypeName;
}

void CHashTable::AddItem(std::u16string_view key, const Ref<Object>& item) {
    if (!m_typeName.empty() && TypeNameOf(item) != m_typeName) {
        RaiseTrap(u"Cannot add a: " + std::u16string(TypeNameOf(item)) + u" into a hashTable of: " +
                  m_typeName);
    }
    const std::uint32_t hash = Impl::Hash(key);
    if (m_impl->FindSlot(key, hash) != Impl::npos) {
        RaiseTrap(u"HashTable already contains key: " + std::u16string(key));
    }
    CheckedCount(m_impl->live + 1);
    CheckedCount(key.size()); // a key's length is held in 32 bits
    m_impl->Add(key, hash, item);
}

void CHashTable::SetItem(std::u16string_view key, const Ref<Object>& item) {
    Impl::Entry* entry = m_impl->Find(key);
    if (!entry) RaiseTrap(u"HashTable does not contain key: " + std::u16string(key));
    if (entry->item == item) {
        RaiseTrap(u"SetItem attempted to set item to itself. Key: " + std::u16string(key));
    }
    // Same place, same key text; the old item is released once the new one is in.
    entry->item = item;
}

void CHashTable::RemoveItem(std::u16string_view key) {
    const std::size_t slot = m_impl->FindSlot(key, Impl::Hash(key));
    if (slot == Impl::npos) {
        RaiseTrap(u"HashTable cannot remove item. Key not found: " + std::u16string(key));
    }
    m_impl->Remove(slot);
}

void CHashTable::RemoveAll() {
    // The items are released after the table is empty, in case one of them uses it.
    auto released = std::make_unique<Impl>();
    m_impl.swap(released);
}

Ref<Object> CHashTable::GetItem(std::u16string_view key) {
    const Impl::Entry* entry = m_impl->Find(key);
    if (!entry) RaiseTrap(u"HashTable does not contain key: " + std::u16string(key));
    return entry->item;
}

Ref<Object> CHashTable::GetIndexedItem(std::int32_t index) {
    if (index < 1 || index > GetNumItems()) {
        RaiseTrap(u"HashTable index out of range: " + ToDecimal(index));
    }
    return m_impl->entries[m_impl->EntryAt(static_cast<std::size_t>(index))].item;
}

Ref<CList> CHashTable::GetKeys() {
    if (m_impl->live + m_impl->gaps != m_impl->entries.size()) {
        RaiseTrap(u"Internal error in HashTable");
    }
    Ref<CList> keys = MakeRef<CList>();
    for (const Impl::Entry& entry : m_impl->entries) {
        if (entry.live) keys->AddItem(NewCString(entry.Key()));
    }
    return keys;
}

std::int32_t CHashTable::GetNumItems() const { return CheckedCount(m_impl->live); }

bool CHashTable::Contains(std::u16string_view key) const {
    return m_impl->FindSlot(key, Impl::Hash(key)) != Impl::npos;
}

} // namespace jotwick
