// CList: positions, type restriction, identity and value search, text form.
#include "base/text.h"
#include "support/clist.h"
#include "support/clong.h"

#include "helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <functional>
#include <string>
#include <tuple>

using namespace jotwick;
using jotwick::testing::U8;

namespace {

// A text item from outside the library, counting its live instances.
class Text final : public Object {
public:
    // Shared by all instances, so a test that counts must start from 0 and hold no stray Text
    // objects of its own.
    static inline int alive = 0;
    std::u16string m_value;
    explicit Text(std::u16string v) : m_value(std::move(v)) { ++alive; }
    ~Text() override { --alive; }

    std::u16string_view TypeName() const noexcept override { return u"Text"; }
    // Searching by value and joining texts both go through this table, not through the C++
    // members, so an entry left out here would make those list calls fail.
    std::span<const Member> Members() const noexcept override {
        static constexpr std::array members{
            FieldMember<&Text::m_value>(u"m_value", 0),
            MethodMember<&Text::ToStr>(u"ToStr", 1),
        };
        return members;
    }
    std::u16string ToStr() const { return m_value; }
};

// An item with neither ToStr nor a default value.
class Opaque final : public Object {
public:
    std::u16string_view TypeName() const noexcept override { return u"Opaque"; }
    // With no members to find, asking for ToStr by name raises kNoSuchMember, which the test of
    // the list's own ToStr relies on.
    std::span<const Member> Members() const noexcept override { return {}; }
};

// Two calls with the same text give two objects that are equal by value but not by identity; the
// search tests are built on that difference.
Ref<Object> T(std::u16string v) { return MakeRef<Text>(std::move(v)); }
Ref<Object> L(std::int32_t v) { return MakeRef<CLong>(v); }

// The list is unrestricted, keeps the order given and stores the references themselves, so an item
// named twice is one object at two positions.
Ref<CList> ListOf(std::initializer_list<Ref<Object>> items) {
    Ref<CList> list = MakeRef<CList>();
    for (const Ref<Object>& item : items)
        list->AddItem(item);
    return list;
}

// The items' texts joined by "," (Nothing shown as "-"), to compare whole lists at once.
std::string Show(const Ref<CList>& list) {
    std::u16string out;
    for (const Ref<Object>& item : list->Items()) {
        if (!out.empty()) out += u",";
        // An empty reference has nothing to call, so it is tested first. Calling by name lets one
        // helper show Text, CLong and any other item that offers ToStr.
        out += item ? item->Invoke(u"ToStr").ToText() : u"-";
    }
    return U8(out);
}

} // namespace

TEST(CList, NewListIsEmpty) {
    Ref<CList> list = MakeRef<CList>();
    EXPECT_EQ(list->GetNumItems(), 0);
    EXPECT_EQ(list->ToStr(), u"");
    // On an empty list no value is read, so even Nothing gives 0.
    for (const Ref<Object>& probe : {T(u"x"), Ref<Object>{}}) {
        // Positions start at 1, which leaves 0 free to mean "not found".
        EXPECT_EQ(list->GetPosition(probe), 0);
        EXPECT_EQ(list->GetPositionByValue(probe), 0);
        EXPECT_FALSE(list->Contains(probe));
        EXPECT_FALSE(list->ContainsByValue(probe));
    }
    EXPECT_TRAP(list->GetItem(1), u"List index out of range: 1");
    EXPECT_TRAP(list->GetLastItem(), u"Cannot get last item: list is empty");
    EXPECT_TRAP(list->RemoveLast(), u"There's nothing left to remove from CList");
    // Insertion accepts one position past the end, which on an empty list is 1, so 2 is the first
    // that is too large.
    EXPECT_TRAP(list->InsertItem(2, T(u"x")), u"List index out of range: 2");
}

TEST(CList, PositionsOutOfRangeRaiseAndChangeNothing) {
    using Call = std::function<void(CList&, std::int32_t)>;
    // These wrappers give every method the same shape, a list and one index, so that a single
    // table of cases can drive them all.
    const Call getItem = [](CList& l, std::int32_t i) { l.GetItem(i); };
    const Call removeItem = [](CList& l, std::int32_t i) { l.RemoveItem(i); };
    const Call replaceItem = [](CList& l, std::int32_t i) { l.ReplaceItem(i, T(u"x")); };
    const Call insertItem = [](CList& l, std::int32_t i) { l.InsertItem(i, T(u"x")); };
    // The other position is fixed at 1, which is valid, so an error can only come from the index
    // under test, whichever argument it is.
    const Call swapFirst = [](CList& l, std::int32_t i) { l.SwapItems(i, 1); };
    const Call swapSecond = [](CList& l, std::int32_t i) { l.SwapItems(1, i); };
    struct Case {
        const char* name;
        Call call;
        std::int32_t index;
        const char16_t* message;
    };
    // The list has three items. Position 4 is therefore the first bad one for reading, removing
    // and replacing, while InsertItem takes 4 as an append and fails only from 5.
    const Case cases[] = {
        {"GetItem", getItem, 0, u"List index out of range: 0"},
        {"GetItem", getItem, -1, u"List index out of range: -1"},
        {"GetItem", getItem, 4, u"List index out of range: 4"},
        {"GetItem", getItem, INT_MIN, u"List index out of range: -2147483648"},
        {"RemoveItem", removeItem, 0, u"List index out of range: 0"},
        {"RemoveItem", removeItem, 4, u"List index out of range: 4"},
        {"ReplaceItem", replaceItem, 4, u"List index out of range: 4"},
        {"ReplaceItem", replaceItem, INT_MAX, u"List index out of range: 2147483647"},
        {"InsertItem", insertItem, 0, u"List index out of range: 0"},
        {"InsertItem", insertItem, 5, u"List index out of range: 5"},
        {"InsertItem", insertItem, INT_MAX, u"List index out of range: 2147483647"},
        {"SwapItems", swapFirst, 5, u"List index out of range: 5"},
        {"SwapItems", swapSecond, 5, u"List index out of range: 5"},
        {"SwapItems", swapSecond, -3, u"List index out of range: -3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.index));
        // A fresh list for each row, so a row that did change something could not affect the next.
        Ref<CList> list = ListOf({T(u"a"), T(u"b"), T(u"c")});
        EXPECT_TRAP(c.call(*list, c.index), c.message);
        EXPECT_EQ(Show(list), "a,b,c");
    }
}

TEST(CList, InsertReplaceSwapAndRemoveMoveTheRightItems) {
    struct Case {
        const char* name;
        std::function<void(CList&)> change;
        // Each character stands for one item, so "ab" builds two items, whereas `after` is the
        // text from Show, with commas.
        const char* before;
        const char* after;
    };
    // An inserted item takes the given position and pushes the rest back: 2 in "ab" gives a,x,b,
    // and 3, one past the end, appends.
    const Case cases[] = {
        {"insert into empty", [](CList& l) { l.InsertItem(1, T(u"x")); }, "", "x"},
        {"insert at front", [](CList& l) { l.InsertItem(1, T(u"x")); }, "ab", "x,a,b"},
        {"insert between", [](CList& l) { l.InsertItem(2, T(u"x")); }, "ab", "a,x,b"},
        {"insert at end", [](CList& l) { l.InsertItem(3, T(u"x")); }, "ab", "a,b,x"},
        {"replace", [](CList& l) { l.ReplaceItem(2, T(u"x")); }, "abc", "a,x,c"},
        {"replace last", [](CList& l) { l.ReplaceItem(3, T(u"x")); }, "abc", "a,b,x"},
        {"swap ends", [](CList& l) { l.SwapItems(1, 3); }, "abc", "c,b,a"},
        {"swap with itself", [](CList& l) { l.SwapItems(2, 2); }, "abc", "a,b,c"},
        {"remove middle", [](CList& l) { l.RemoveItem(2); }, "abc", "a,c"},
        {"remove last", [](CList& l) { l.RemoveLast(); }, "abc", "a,b"},
        {"remove all", [](CList& l) { l.RemoveAll(); }, "abc", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<CList> list = MakeRef<CList>();
        for (const char* p = c.before; *p; ++p)
            list->AddItem(T(std::u16string(1, *p)));
        c.change(*list);
        EXPECT_EQ(Show(list), c.after);
    }
}

TEST(CList, HandsOutTheStoredObjectsAndReleasesThemWhenTheyLeave) {
    ASSERT_EQ(Text::alive, 0);
    {
        Ref<CList> list = MakeRef<CList>();
        Ref<Object> a = T(u"a");
        list->AddItem(a);
        // The same object goes in twice. The list then holds two references to it, but it still
        // counts as one live Text.
        list->AddItem(a);
        list->AddItem({});
        EXPECT_TRUE(list->GetItem(1) == a);
        EXPECT_TRUE(list->GetItem(2) == a);
        EXPECT_FALSE(list->GetItem(3));
        EXPECT_FALSE(list->GetLastItem());

        // The three temporaries take positions 4 to 6 and belong to the list alone; with `a` that
        // makes 4 live objects.
        for (int i = 0; i < 3; ++i)
            list->AddItem(T(u"tmp"));
        EXPECT_EQ(Text::alive, 4);
        // The temporaries behind it move up to 4 and 5, so the next line replaces another
        // temporary at 4. Each of the two calls frees one object, and the count goes from 4 to 2.
        list->RemoveItem(4);
        list->ReplaceItem(4, a);
        EXPECT_EQ(Text::alive, 2);
        list->RemoveAll();
        EXPECT_EQ(Text::alive, 1); // a lives on in this scope
        // Left in the list on purpose, so that the end of the scope has an item to release through
        // the list's destructor and not through RemoveAll.
        list->AddItem(T(u"last"));
    }
    EXPECT_EQ(Text::alive, 0); // destroying the list releases its items
}

TEST(CList, TypeRestrictionIsExactAndCaseSensitive) {
    Ref<CList> longs = MakeRef<CList>();
    longs->RestrictType(u"CLong");
    longs->AddItem(L(1));
    EXPECT_TRAP(longs->AddItem(T(u"x")), u"Cannot add a: Text into a list of: CLong");
    EXPECT_TRAP(longs->AddItem({}), u"Cannot add a: Nothing into a list of: CLong");
    // Inserting and replacing apply the same type test as adding, with the same message, so no
    // route into the list is left unrestricted here.
    EXPECT_TRAP(longs->InsertItem(1, T(u"x")), u"Cannot add a: Text into a list of: CLong");
    EXPECT_TRAP(longs->ReplaceItem(1, {}), u"Cannot add a: Nothing into a list of: CLong");
    // The range check comes before the type check.
    EXPECT_TRAP(longs->InsertItem(0, T(u"x")), u"List index out of range: 0");
    // None of the refused calls changed the list, not even the refused replacement of its only
    // item.
    EXPECT_EQ(Show(longs), "1");

    Ref<CList> lower = MakeRef<CList>();
    // RestrictType accepts this spelling without complaint; the mismatch shows only when an item
    // is added.
    lower->RestrictType(u"clong");
    EXPECT_TRAP(lower->AddItem(L(1)), u"Cannot add a: CLong into a list of: clong");

    Ref<CList> open = MakeRef<CList>();
    open->AddItem(L(1));
    open->AddItem(T(u"x"));
    open->AddItem({});
    EXPECT_EQ(Show(open), "1,x,-");
}

TEST(CList, RestrictTypeOnlyWhileEmptyAndItOutlivesRemoveAll) {
    Ref<CList> list = ListOf({L(1)});
    // Refused even when the item already has the type.
    EXPECT_TRAP(list->RestrictType(u"CLong"), u"Cannot restrict type: list is not empty");
    // The restriction can be set only now that the list is empty; without this call the next line
    // would raise as the one above did.
    list->RemoveAll();
    list->RestrictType(u"Text");
    list->RestrictType(u"CLong"); // may be set again while empty
    list->AddItem(L(2));
    list->RemoveAll();
    // The later of the two restrictions holds, and it survived RemoveAll: a Text is refused
    // although "Text" was set first.
    EXPECT_TRAP(list->AddItem(T(u"x")), u"Cannot add a: Text into a list of: CLong");
    list->RemoveAll();
    list->RestrictType(u"");
    list->AddItem(T(u"x"));
}

TEST(CList, AppendAndCloneShareTheObjects) {
    Ref<CList> list = ListOf({T(u"a"), T(u"b")});
    // The source is the list that is growing. Only the two items present at the start may be
    // copied; a loop that reread the count would never reach the end.
    list->Append(list);
    EXPECT_EQ(Show(list), "a,b,a,b");

    Ref<CList> texts = MakeRef<CList>();
    texts->RestrictType(u"Text");
    texts->AddItem(T(u"x"));
    Ref<CList> clone = texts->Clone();
    clone->AddItem(L(5)); // the clone is unrestricted
    // The clone holds the same Text object, so a change made through the original shows in the
    // clone as well.
    RefCast<Text>(texts->GetItem(1))->m_value = u"changed";
    EXPECT_EQ(Show(clone), "changed,5");
    // Only the items are shared, not the list: the number added to the clone did not reach the
    // original.
    EXPECT_EQ(texts->GetNumItems(), 1);

    CList local; // a list that no Ref holds can be cloned too
    local.AddItem(T(u"y"));
    EXPECT_EQ(Show(local.Clone()), "y");

    // Append stops at the first refused item and keeps what came before it.
    Ref<CList> target = MakeRef<CList>();
    target->RestrictType(u"Text");
    // p passes the type test, the CLong raises, and q is never reached, so the target ends with p
    // alone.
    EXPECT_TRAP(target->Append(ListOf({T(u"p"), L(1), T(u"q")})),
                u"Cannot add a: CLong into a list of: Text");
    EXPECT_EQ(Show(target), "p");
    // An empty reference is not treated as an empty list; it raises.
    EXPECT_PLATFORM_ERROR(target->Append({}), errors::kObjectNotSet);
}

TEST(CList, SearchByIdentityDiffersFromSearchByValue) {
    Ref<Object> x1 = T(u"x");
    Ref<Object> x2 = T(u"x");
    Ref<Object> five = L(5);
    // Positions: a is 1, x1 is 2 and again 4, five is 3. x2 is deliberately left out, so only a
    // search by value can find it.
    Ref<CList> list = ListOf({T(u"a"), x1, five, x1});

    EXPECT_EQ(list->GetPosition(x1), 2); // the first of two positions
    EXPECT_FALSE(list->Contains(x2));
    EXPECT_TRUE(list->ContainsByValue(x2));
    EXPECT_EQ(list->GetPositionByValue(x2), 2);
    // The search passes two texts before it reaches the number, so comparing a text with a number
    // must give "not equal" and not raise.
    EXPECT_EQ(list->GetPositionByValue(L(5)), 3); // another CLong holding 5
    EXPECT_FALSE(list->Contains(L(5)));
    EXPECT_FALSE(list->ContainsByValue(T(u"5"))); // a text never equals a number
    EXPECT_FALSE(list->ContainsByValue(T(u"X"))); // texts compare case-sensitively
    EXPECT_EQ(list->GetPosition({}), 0);

    // Nothing is found by identity; by value, reading its default value fails.
    list->AddItem({});
    EXPECT_EQ(list->GetPosition({}), 5);
    // On an empty list the same call gives 0, because no value is read there; here there are items
    // to compare, so it raises.
    EXPECT_PLATFORM_ERROR(list->GetPositionByValue({}), errors::kObjectNotSet);
    // The item here is itself a list, whose default member GetItem needs a position, so reading
    // its value fails before any comparison with x1.
    EXPECT_PLATFORM_ERROR(ListOf({MakeRef<CList>()})->ContainsByValue(x1),
                          errors::kArgumentNotOptional);
}

TEST(CList, ToStrJoinsItemTextsWithLineBreaks) {
    EXPECT_EQ(ListOf({T(u"a"), T(u"b")})->ToStr(), u"a\r\nb");
    EXPECT_EQ(ListOf({L(-7)})->ToStr(), u"-7");
    // The nested list contributes its own ToStr, whose line breaks cannot be told apart from those
    // of the outer list.
    EXPECT_EQ(ListOf({T(u"a"), ListOf({T(u"b"), T(u"c")}), T(u"")})->ToStr(), u"a\r\nb\r\nc\r\n");
    // One item without ToStr makes the whole call fail; the text of the item before it is not
    // returned.
    EXPECT_PLATFORM_ERROR(ListOf({T(u"a"), MakeRef<Opaque>()})->ToStr(), errors::kNoSuchMember);
    EXPECT_PLATFORM_ERROR(ListOf({Ref<Object>{}})->ToStr(), errors::kObjectNotSet);
}

TEST(CList, MembersAreCallableByName) {
    Ref<CList> list = MakeRef<CList>();
    Ref<Object> a = T(u"a");
    list->Invoke(u"AddItem", std::array{Variant(a)});
    list->Invoke(u"AddItem", std::array{Variant(L(2))});
    EXPECT_EQ(list->Invoke(u"GetNumItems").AsLong(), 2);
    // The call by name must hand back the stored object itself, not a copy with the same text.
    EXPECT_TRUE(list->Invoke(u"GetItem", std::array{Variant(1)}).AsObject() == a);
    EXPECT_EQ(list->Invoke(u"GetPositionByValue", std::array{Variant(L(2))}).AsLong(), 2);
    EXPECT_EQ(list->Invoke(u"ToStr").AsText(), u"a\r\n2");
    Ref<Object> clone = list->Invoke(u"Clone").AsObject();
    EXPECT_EQ(TypeNameOf(clone), u"CList");
    // The clone holds the two items the list had, so appending it gives 2 + 2 = 4.
    list->Invoke(u"Append", std::array{Variant(clone)});
    EXPECT_EQ(list->GetNumItems(), 4);
    // The default member is GetItem, which needs a position.
    EXPECT_PLATFORM_ERROR(list->DefaultValue(), errors::kArgumentNotOptional);
    // The argument must be a CList. A Text is an object too, but it is refused with a type
    // mismatch instead of being appended as a single item.
    EXPECT_PLATFORM_ERROR(list->Invoke(u"Append", std::array{Variant(T(u"x"))}),
                          errors::kTypeMismatch);
}
