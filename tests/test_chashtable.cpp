// CHashTable: case-insensitive keys, insertion order, type restriction, SetItem.
#include "support/chashtable.h"
#include "support/clist.h"
#include "support/clong.h"
#include "support/cstring.h"

#include "helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace jotwick;
using jotwick::testing::U8;

namespace {

// An item counting its live instances.
class Tracked final : public Object {
public:
    // The count is shared by the whole test program, so tests that read it first assert that it is
    // 0; an item leaked by an earlier test would otherwise shift their numbers.
    static inline int alive = 0;
    Tracked() { ++alive; }
    ~Tracked() override { --alive; }
    std::u16string_view TypeName() const noexcept override { return u"Tracked"; }
    std::span<const Member> Members() const noexcept override { return {}; }
};

// Each call makes a new object, so a test that must recognise an item later keeps the reference
// instead of calling L again with the same number.
Ref<Object> L(std::int32_t v) { return MakeRef<CLong>(v); }

// The keys that GetKeys lists, joined by ",".
std::string Keys(CHashTable& table) {
    std::u16string out;
    const Ref<CList> keys = table.GetKeys();
    // The comma depends on the text gathered so far and not on the position, so an empty key in
    // first place leaves no trace: the keys "" and "a" would show as "a".
    for (const Ref<Object>& key : keys->Items()) {
        if (!out.empty()) out += u",";
        out += RefCast<CString>(key)->m_value;
    }
    return U8(out);
}

// A table of 'a' 1, 'b' 2, 'c' 3.
struct Abc {
    Ref<CHashTable> table = MakeRef<CHashTable>();
    // The references stay in the fixture so that tests can compare what the table hands back with
    // the very items that went in.
    Ref<Object> x = L(1), y = L(2), z = L(3);
    Abc() {
        table->AddItem(u"a", x);
        table->AddItem(u"b", y);
        table->AddItem(u"c", z);
    }
};

} // namespace

TEST(CHashTable, NewTableIsEmpty) {
    Ref<CHashTable> table = MakeRef<CHashTable>();
    EXPECT_EQ(table->GetNumItems(), 0);
    Ref<CList> keys = table->GetKeys();
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->GetNumItems(), 0);
    EXPECT_FALSE(table->Contains(u""));
    EXPECT_FALSE(table->Contains(u"a"));
    // Positions start at 1, so on an empty table even the lowest one is out of range.
    EXPECT_TRAP(table->GetIndexedItem(1), u"HashTable index out of range: 1");
    EXPECT_TRAP(table->GetItem(u"a"), u"HashTable does not contain key: a");
    EXPECT_TRAP(table->RemoveItem(u"a"), u"HashTable cannot remove item. Key not found: a");
}

TEST(CHashTable, EntriesKeepTheOrderInWhichTheyWereAdded) {
    Abc t;
    EXPECT_EQ(Keys(*t.table), "a,b,c");
    EXPECT_TRUE(t.table->GetIndexedItem(1) == t.x);
    EXPECT_TRUE(t.table->GetIndexedItem(2) == t.y);
    EXPECT_TRUE(t.table->GetItem(u"c") == t.z);
    // Three entries make 1 to 3 valid. 0 and 4 are the nearest misses, and the two extremes would
    // expose index arithmetic that overflows before the range test, such as INT_MIN - 1.
    const std::int32_t outside[] = {0, 4, -1, INT_MIN, INT_MAX};
    for (const std::int32_t index : outside) {
        EXPECT_TRAP(t.table->GetIndexedItem(index),
                    u"HashTable index out of range: " + ToDecimal(index));
    }

    // Keys are never positions: with '2' before '1', the key '1' names the second entry.
    Ref<CHashTable> digits = MakeRef<CHashTable>();
    // The order of these two adds is the point: taken as a position, "1" would give t.x, while
    // taken as a key it gives t.y.
    digits->AddItem(u"2", t.x);
    digits->AddItem(u"1", t.y);
    EXPECT_TRUE(digits->GetItem(u"1") == t.y);
    // Here the argument is the number 1 and not a text. It must still arrive as the key "1" and
    // find the second entry.
    EXPECT_TRUE(digits->Invoke(u"GetItem", std::array{Variant(1)}).AsObject() == t.y);
}

TEST(CHashTable, KeysMatchWithoutRegardToCase) {
    struct Case {
        const char16_t* stored;
        const char16_t* probe;
        bool same;
    };
    // The last three rows lie on both sides of 16 code units: "Sixteen units ab" has 16 and
    // "Seventeen units a" has 17. The final pair differs only in its last unit, so a comparison
    // that stops early would call the two keys equal.
    const Case cases[] = {
        {u"Key", u"kEY", true},
        {u"Äpfel", u"äPFEL", true},
        {u"ΣΟΦΙΑ", u"σοφια", true},
        {u"Жук", u"жУК", true},
        {u"", u"", true},
        {u"", u" ", false},
        {u"a", u"a ", false},
        {u"Straße", u"STRASSE", false}, // no folding that changes the length
        {u"1", u"01", false},
        {u"a.", u"a", false},
        {u"Sixteen units ab", u"SIXTEEN UNITS AB", true}, // the longest key kept in place
        {u"Seventeen units a", u"seventeen UNITS A", true},
        {u"Seventeen units a", u"Seventeen units b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.stored) + " / " + U8(c.probe));
        Ref<CHashTable> table = MakeRef<CHashTable>();
        Ref<Object> first = L(1);
        table->AddItem(c.stored, first);
        EXPECT_EQ(table->Contains(c.probe), c.same);
        if (c.same) {
            EXPECT_TRUE(table->GetItem(c.probe) == first);
            // The message repeats the key as the caller spelled it, not as it is stored, hence
            // c.probe in the expected text.
            EXPECT_TRAP(table->AddItem(c.probe, L(2)),
                        u"HashTable already contains key: " + std::u16string(c.probe));
            // Setting through the other spelling must reach the existing entry; the count of 1
            // shows that no second entry was made.
            table->SetItem(c.probe, L(3));
            EXPECT_EQ(table->GetNumItems(), 1);
        } else {
            // Keys that differ must live side by side, so this add may not raise and the count
            // becomes 2.
            table->AddItem(c.probe, L(2));
            EXPECT_EQ(table->GetNumItems(), 2);
        }
        // Whatever spelling later calls use, the key keeps its first one.
        EXPECT_EQ(U8(RefCast<CString>(table->GetKeys()->GetItem(1))->m_value), U8(c.stored));
    }
}

TEST(CHashTable, EveryCodeUnitMatchesItsLowerCase) {
    for (char16_t c = 0; c < 0x250; ++c) { // past ASCII, through the Latin letters
        Ref<CHashTable> table = MakeRef<CHashTable>();
        // The string is built from a count and a unit because c starts at 0: a key that is a
        // single zero unit would be lost in a zero-terminated literal.
        table->AddItem(std::u16string(1, c), L(1));
        ASSERT_TRUE(table->Contains(std::u16string(1, LowerCase(c)))) << int(c);
        // Not always a match: the upper case of U+00B5 (micro) lowers to another letter.
        const char16_t upper = UpperCase(c);
        // The rule being checked is that two keys match exactly when their lower cases are equal,
        // so the expected value is computed from LowerCase instead of being assumed true.
        ASSERT_EQ(table->Contains(std::u16string(1, upper)), LowerCase(upper) == LowerCase(c))
            << int(c);
    }
}

TEST(CHashTable, SetItemReplacesInPlaceAndReleasesTheOldItem) {
    ASSERT_EQ(Tracked::alive, 0);
    Abc t;
    Ref<Object> w = L(9);
    // No local holds this item, so the table owns the only reference and the live count shows
    // directly when the table lets go of it.
    t.table->SetItem(u"b", MakeRef<Tracked>());
    EXPECT_EQ(Tracked::alive, 1);
    t.table->SetItem(u"B", w);
    EXPECT_EQ(Tracked::alive, 0);
    // The replacement keeps position 2 and the key keeps its first spelling, although the call
    // said "B".
    EXPECT_TRUE(t.table->GetIndexedItem(2) == w);
    EXPECT_EQ(Keys(*t.table), "a,b,c");

    // Entry 'b' already holds w from the call above, so setting it again is refused. The message
    // carries the caller's "B".
    EXPECT_TRAP(t.table->SetItem(u"B", w), u"SetItem attempted to set item to itself. Key: B");
    // SetItem never adds: a missing key raises the same message as GetItem does.
    EXPECT_TRAP(t.table->SetItem(u"d", w), u"HashTable does not contain key: d");
    EXPECT_TRAP(t.table->GetItem(u"d"), u"HashTable does not contain key: d");

    // Keys that extend another key by full stops are entries like any other.
    Ref<Object> dot = L(10), dots = L(11);
    t.table->AddItem(u"a.", dot);
    t.table->AddItem(u"a..", dots);
    // Now w sits under both 'a' and 'b'. This is accepted, because the test for setting an item to
    // itself looks only at the entry being set.
    t.table->SetItem(u"a", w);
    // By position: 'a' and 'b' hold w, 'c' still holds z, and the two dotted keys follow in the
    // order they were added.
    const Ref<Object> expected[] = {w, w, t.z, dot, dots};
    for (std::int32_t p = 1; p <= 5; ++p)
        EXPECT_TRUE(t.table->GetIndexedItem(p) == expected[p - 1]);
    EXPECT_EQ(Keys(*t.table), "a,b,c,a.,a..");

    // The empty reference is an item like any other.
    t.table->AddItem(u"none", {});
    // Contains is what tells a stored empty reference from a missing key; GetItem returns the
    // empty reference without raising.
    EXPECT_TRUE(t.table->Contains(u"none"));
    EXPECT_FALSE(t.table->GetItem(u"none"));
    EXPECT_TRAP(t.table->SetItem(u"none", {}),
                u"SetItem attempted to set item to itself. Key: none");
    t.table->SetItem(u"none", w);
    EXPECT_TRUE(t.table->GetItem(u"NONE") == w);
}

TEST(CHashTable, TypeRestriction) {
    Ref<CHashTable> table = MakeRef<CHashTable>();
    table->RestrictType(u"CString");
    table->AddItem(u"s", NewCString(u"text"));
    // The type test comes before the key test.
    EXPECT_TRAP(table->AddItem(u"s", L(1)), u"Cannot add a: CLong into a hashTable of: CString");
    // An empty reference counts as the type "Nothing", so a restricted table refuses it, unlike an
    // unrestricted one.
    EXPECT_TRAP(table->AddItem(u"t", {}), u"Cannot add a: Nothing into a hashTable of: CString");
    EXPECT_TRAP(table->AddItem(u"s", NewCString(u"again")), u"HashTable already contains key: s");
    table->SetItem(u"s", L(1)); // SetItem checks no type
    EXPECT_EQ(TypeNameOf(table->GetItem(u"s")), u"CLong");

    // The only entry is a CLong by now, yet the call is refused: what counts is that the table is
    // not empty, not which types it holds.
    EXPECT_TRAP(table->RestrictType(u"CLong"), u"Cannot restrict type: hashTable is not empty");
    table->RemoveAll();
    EXPECT_EQ(table->GetNumItems(), 0);
    // RemoveAll drops the entries but keeps the restriction, so CString still applies until
    // RestrictType is called again.
    EXPECT_TRAP(table->AddItem(u"s", L(1)), u"Cannot add a: CLong into a hashTable of: CString");
    table->RestrictType(u"CLong");
    table->AddItem(u"s", L(1));
    EXPECT_TRAP(table->AddItem(u"c", NewCString(u"x")),
                u"Cannot add a: CString into a hashTable of: CLong");
}

TEST(CHashTable, RemoveItemClosesTheGap) {
    ASSERT_EQ(Tracked::alive, 0);
    Abc t;
    t.table->SetItem(u"b", MakeRef<Tracked>());
    t.table->RemoveItem(u"B");
    EXPECT_EQ(Tracked::alive, 0);
    EXPECT_EQ(Keys(*t.table), "a,c");
    EXPECT_EQ(t.table->GetNumItems(), 2);
    // Later entries move up by one: z was at position 3 and is now at 2, which also makes 3 out of
    // range below.
    EXPECT_TRUE(t.table->GetIndexedItem(2) == t.z);
    EXPECT_FALSE(t.table->Contains(u"b"));
    EXPECT_TRAP(t.table->RemoveItem(u"b"), u"HashTable cannot remove item. Key not found: b");
    EXPECT_TRAP(t.table->GetIndexedItem(3), u"HashTable index out of range: 3");
    // Nothing of the removed entry remains, not even its spelling: the key is now stored as "B".
    t.table->AddItem(u"B", t.y); // the key is free again and goes to the end
    EXPECT_EQ(Keys(*t.table), "a,c,B");
}

TEST(CHashTable, GetKeysMakesNewObjectsEachTime) {
    Abc t;
    Ref<CList> first = t.table->GetKeys();
    EXPECT_EQ(first->ToStr(), u"a\r\nb\r\nc");
    // This changes the text object in the returned list. The table's own key must not follow, or
    // Keys below would start with "changed".
    RefCast<CString>(first->GetItem(1))->m_value = u"changed";
    Ref<CList> second = t.table->GetKeys();
    EXPECT_FALSE(second->GetItem(1) == first->GetItem(1));
    EXPECT_EQ(Keys(*t.table), "a,b,c");
    // A list restricted to CString would raise on this CLong.
    second->AddItem(L(5)); // an unrestricted list
}

TEST(CHashTable, MembersAreCallableByName) {
    Abc t;
    EXPECT_EQ(t.table->Invoke(u"GetNumItems").AsLong(), 3);
    EXPECT_TRUE(t.table->Invoke(u"Contains", std::array{Variant(u"B")}).AsBoolean());
    t.table->Invoke(u"AddItem", std::array{Variant(u"d"), Variant(L(4))});
    // The result is the CLong object stored in the fourth entry, so its number is read with
    // ToLong.
    EXPECT_EQ(t.table->Invoke(u"GetIndexedItem", std::array{Variant(4)}).ToLong(), 4);
    EXPECT_EQ(TypeNameOf(t.table->Invoke(u"GetKeys").AsObject()), u"CList");
    // The default member GetItem needs a key, and there is no ToStr.
    EXPECT_PLATFORM_ERROR(t.table->DefaultValue(), errors::kArgumentNotOptional);
    EXPECT_PLATFORM_ERROR(t.table->Invoke(u"ToStr"), errors::kNoSuchMember);
    // The list's ToStr asks each item for its text by name, so the table's missing ToStr surfaces
    // through the list with the same error.
    Ref<CList> list = MakeRef<CList>();
    list->AddItem(t.table);
    EXPECT_PLATFORM_ERROR(list->ToStr(), errors::kNoSuchMember);
}

// Long runs of adds, replacements and removals, in phases that grow and shrink
// the table (so that removals leave gaps and the gaps are closed), against a
// plain list searched from the front.
TEST(CHashTable, AgreesWithASimpleModelOverManyChanges) {
    struct ModelEntry {
        std::u16string key;
        Ref<Object> item;
    };
    std::vector<ModelEntry> model;
    // Returns the index of the matching entry or -1. It uses no hash, only a scan from the front,
    // so a fault in the table's index cannot hide in the model as well.
    const auto find = [&](std::u16string_view key) {
        for (std::size_t i = 0; i < model.size(); ++i) {
            const std::u16string& k = model[i].key;
            bool same = k.size() == key.size();
            // Testing `same` first keeps key[j] in range: when the lengths differ the loop body
            // never runs.
            for (std::size_t j = 0; same && j < k.size(); ++j) {
                same = LowerCase(k[j]) == LowerCase(key[j]);
            }
            if (same) return static_cast<std::ptrdiff_t>(i);
        }
        return std::ptrdiff_t{-1};
    };

    Ref<CHashTable> table = MakeRef<CHashTable>();
    // The fixed seed and the plain remainders below give the same sequence of steps in each run,
    // so a failing step number can be reproduced.
    std::mt19937 random(20261222);
    const std::u16string letters = u"aAbBäÄ";
    const auto newKey = [&] {
        // Few letters, so that keys meet often in other spellings; some numbers to grow the
        // index; some keys too long to sit inside the string object.
        std::u16string key;
        // Takes 0 to 3 letters, so together with the optional parts below a key can also come out
        // empty.
        for (std::uint32_t n = random() % 4; n > 0; --n)
            key += letters[random() % letters.size()];
        if (random() % 2) key += ToDecimal(static_cast<std::int32_t>(random() % 2000));
        if (random() % 3 == 0) key += u" and a key too long to sit inside the string object";
        return key;
    };
    // An existing key, spelled with letters in random case.
    const auto respelled = [&](const std::u16string& key) {
        // This relies on letters whose two cases map to each other, as those in `letters` and the
        // long suffix do. Adding one that does not return to itself, such as U+00B5, would make
        // the table rightly miss the respelled key.
        std::u16string other = key;
        for (char16_t& c : other)
            c = random() % 2 ? UpperCase(c) : LowerCase(c);
        return other;
    };

    for (int step = 0; step < 40000; ++step) {
        // Phases last 4000 steps: 0 to 3999 grow, 4000 to 7999 shrink, and so on, ten phases in
        // all.
        const bool shrinking = (step / 4000) % 2 == 1;
        const std::uint32_t what = random() % 10;
        // Out of ten draws, a growing phase adds on 6, removes on 3 and replaces on 1; a shrinking
        // phase adds on 3, removes on 6 and replaces on 1. An empty model forces an add, since the
        // other branch takes a remainder by its size.
        if (what < (shrinking ? 3u : 6u) || model.empty()) {
            const std::u16string key = newKey();
            const std::ptrdiff_t at = find(key);
            if (at < 0) {
                Ref<Object> item = L(step);
                table->AddItem(key, item);
                model.push_back({key, item});
            } else {
                EXPECT_TRAP(table->AddItem(key, L(step)),
                            u"HashTable already contains key: " + key);
                // The refused add must leave the stored item as it was.
                ASSERT_TRUE(table->GetItem(key) == model[static_cast<std::size_t>(at)].item);
            }
        } else {
            const std::size_t at = random() % model.size();
            const std::u16string key = respelled(model[at].key);
            if (what == 9) {
                // A new object each time, so SetItem never meets the item it already holds, which
                // would raise.
                Ref<Object> item = L(-step);
                table->SetItem(key, item);
                model[at].item = item;
            } else {
                table->RemoveItem(key);
                // Erasing from the vector shifts later entries down, the same closing of gaps that
                // the table must show through its positions.
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
                ASSERT_FALSE(table->Contains(key));
            }
        }
        ASSERT_EQ(table->GetNumItems(), static_cast<std::int32_t>(model.size()));
        if (!model.empty()) {
            const std::size_t p = random() % model.size();
            ASSERT_TRUE(table->GetIndexedItem(static_cast<std::int32_t>(p + 1)) == model[p].item)
                << "step " << step;
        }
        // A full comparison is slow, so it runs only now and then. 997 does not divide the phase
        // length, so the checks fall at different points of the phases.
        if (step % 997 == 0) {
            Ref<CList> keys = table->GetKeys();
            ASSERT_EQ(keys->GetNumItems(), static_cast<std::int32_t>(model.size()));
            for (std::size_t i = 0; i < model.size(); ++i) {
                // Compared exactly and not by case: the table must keep the spelling of the first
                // add through all respelled calls.
                ASSERT_EQ(U8(RefCast<CString>(keys->Items()[i])->m_value), U8(model[i].key));
                ASSERT_TRUE(table->GetItem(model[i].key) == model[i].item);
            }
        }
    }
}

// Big enough that the entries and the index are allocated as large blocks.
TEST(CHashTable, LargeTableKeepsOrderThroughRemovals) {
    constexpr std::int32_t kCount = 120000;
    Ref<CHashTable> table = MakeRef<CHashTable>();
    std::vector<Ref<Object>> items;
    for (std::int32_t i = 0; i < kCount; ++i) {
        // The vector keeps its own references, so an item can be compared by its number even after
        // its neighbours have left the table.
        items.push_back(L(i));
        table->AddItem(u"Key " + ToDecimal(i), items.back());
    }
    for (std::int32_t i = 0; i < kCount; i += 2)
        table->RemoveItem(u"KEY " + ToDecimal(i));
    ASSERT_EQ(table->GetNumItems(), kCount / 2);
    for (std::int32_t p = 1; p <= kCount / 2; p += 997) {
        // With the even numbers gone, position p holds number 2p - 1: position 1 has 1, position 2
        // has 3, position 998 has 1995.
        ASSERT_TRUE(table->GetIndexedItem(p) == items[static_cast<std::size_t>(2 * p - 1)]);
    }
    // The odd step makes i alternate between even and odd (0, 1001, 2002), so both removed and
    // remaining keys are probed. An even step would probe removed keys only.
    for (std::int32_t i = 0; i < kCount; i += 1001) {
        ASSERT_EQ(table->Contains(u"key " + ToDecimal(i)), i % 2 == 1) << i;
    }
    table->RemoveAll();
    EXPECT_EQ(table->GetNumItems(), 0);
}
