#include "clist.h"

#include "base/text.h"
#include "utilities.h"

#include <array>
#include <tuple> // for the member binders

namespace jotwick {
namespace {

// The count after adding one item to `size`; error 6 beyond the 32-bit range.
std::int32_t CountAfterAdding(std::size_t size) { return CheckedCount(size + 1); }

std::u16string OutOfRange(std::int32_t index) {
    return u"List index out of range: " + ToDecimal(index);
}

} // namespace

std::span<const Member> CList::Members() const noexcept {
    static constexpr std::array members{
        MethodMember<&CList::RestrictType>(u"RestrictType", 1),
        MethodMember<&CList::Clone>(u"Clone", 2),
        MethodMember<&CList::Append>(u"Append", 3),
        MethodMember<&CList::AddItem>(u"AddItem", 4),
        MethodMember<&CList::GetItem>(u"GetItem", 0),
        MethodMember<&CList::GetLastItem>(u"GetLastItem", 6),
        MethodMember<&CList::GetNumItems>(u"GetNumItems", 7),
        MethodMember<&CList::InsertItem>(u"InsertItem", 8),
        MethodMember<&CList::ReplaceItem>(u"ReplaceItem", 9),
        MethodMember<&CList::SwapItems>(u"SwapItems", 10),
        MethodMember<&CList::RemoveItem>(u"RemoveItem", 11),
        MethodMember<&CList::RemoveLast>(u"RemoveLast", 12),
        MethodMember<&CList::RemoveAll>(u"RemoveAll", 13),
        MethodMember<&CList::Contains>(u"Contains", 14),
        MethodMember<&CList::GetPosition>(u"GetPosition", 15),
        MethodMember<&CList::ContainsByValue>(u"ContainsByValue", 16),
        MethodMember<&CList::GetPositionByValue>(u"GetPositionByValue", 17),
        MethodMember<&CList::ToStr>(u"ToStr", 18),
    };
    return members;
}

void CList::CheckType(const Ref<Object>& item) const {
    if (!m_typeName.empty() && TypeNameOf(item) != m_typeName) {
        RaiseTrap(u"Cannot add a: " + std::u16string(TypeNameOf(item)) + u" into a list of: " +
                  m_typeName);
    }
}

void CList::CheckIndex(std::int32_t index, std::int32_t last) const {
    if (index < 1 || index > last) RaiseTrap(OutOfRange(index));
}

void CList::RestrictType(std::u16string_view inTypeName) {
    if (GetNumItems() != 0) RaiseTrap(u"Cannot restrict type: list is not empty");
    m_typeName = inTypeName;
}

Ref<CList> CList::Clone() {
    // What Append(this) does on the new list, without taking a counted reference to this
    // list (which may live outside a Ref).
    Ref<CList> clone = MakeRef<CList>();
    const std::int32_t count = GetNumItems();
    for (std::int32_t p = 1; p <= count; ++p)
        clone->AddItem(GetItem(p));
    return clone;
}

void CList::Append(const Ref<CList>& otherList) {
    CList& other = Deref(otherList);
    const std::int32_t count = other.GetNumItems(); // read once: appending to itself doubles
    for (std::int32_t p = 1; p <= count; ++p)
        AddItem(other.GetItem(p));
}

void CList::AddItem(const Ref<Object>& item) {
    CheckType(item);
    CountAfterAdding(m_items.size());
    m_items.push_back(item);
}

Ref<Object> CList::GetItem(std::int32_t index) {
    CheckIndex(index, GetNumItems());
    return m_items[static_cast<std::size_t>(index) - 1];
}

Ref<Object> CList::GetLastItem() {
    const std::int32_t count = GetNumItems();
    if (count == 0) RaiseTrap(u"Cannot get last item: list is empty");
    return GetItem(count);
}

std::int32_t CList::GetNumItems() const { return CheckedCount(m_items.size()); }

void CList::InsertItem(std::int32_t index, const Ref<Object>& item) {
    // Valid positions run to n + 1; compare in 64 bits so that n + 1 cannot wrap.
    const std::int64_t count = GetNumItems();
    if (index < 1 || index > count + 1) RaiseTrap(OutOfRange(index));
    CheckType(item);
    CountAfterAdding(m_items.size());
    m_items.insert(m_items.begin() + (index - 1), item);
}

void CList::ReplaceItem(std::int32_t index, const Ref<Object>& item) {
    CheckIndex(index, GetNumItems());
    // Changes in place what inserting at `index` and removing at `index + 1` would give,
    // with the same type check first; the old item is released here.
    CheckType(item);
    m_items[static_cast<std::size_t>(index) - 1] = item;
}

void CList::SwapItems(std::int32_t index1, std::int32_t index2) {
    Ref<Object> a = GetItem(index1);
    Ref<Object> b = GetItem(index2);
    ReplaceItem(index1, b);
    ReplaceItem(index2, a);
}

void CList::RemoveItem(std::int32_t index) {
    CheckIndex(index, GetNumItems());
    // Hold the item until it has left the list, then release it.
    const Ref<Object> removed = std::move(m_items[static_cast<std::size_t>(index) - 1]);
    m_items.erase(m_items.begin() + (index - 1));
}

void CList::RemoveLast() {
    const std::int32_t count = GetNumItems();
    if (count == 0) RaiseTrap(u"There's nothing left to remove from CList");
    RemoveItem(count);
}

void CList::RemoveAll() {
    // Swap the items out first, so that an item released here may use the list safely.
    std::vector<Ref<Object>> released;
    released.swap(m_items);
}

bool CList::Contains(const Ref<Object>& obj) { return GetPosition(obj) > 0; }

std::int32_t CList::GetPosition(const Ref<Object>& obj) {
    const std::int32_t count = GetNumItems();
    for (std::int32_t p = 1; p <= count; ++p) {
        if (GetItem(p) == obj) return p;
    }
    return 0;
}

bool CList::ContainsByValue(const Ref<Object>& obj) { return GetPositionByValue(obj) > 0; }

std::int32_t CList::GetPositionByValue(const Ref<Object>& obj) {
    for (std::int32_t p = 1; p <= GetNumItems(); ++p) {
        // The item's default value first, then obj's, read anew for every item.
        const Variant itemValue = Deref(GetItem(p)).DefaultValue();
        const Variant objValue = Deref(obj).DefaultValue();
        if (ValuesEqual(itemValue, objValue)) return p;
    }
    return 0;
}

std::u16string CList::ToStr() {
    std::u16string text;
    const std::int32_t count = GetNumItems();
    for (std::int32_t p = 1; p <= count; ++p) {
        if (p > 1) text += u"\r\n";
        text += Deref(GetItem(p)).Invoke(u"ToStr").ToText();
    }
    return text;
}

} // namespace jotwick
