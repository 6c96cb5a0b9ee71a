// CList: an ordered list of object references with an optional type restriction.
#pragma once

#include "object.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jotwick {

// Items are counted references (possibly empty) at positions 1 to n. A list
// restricted to a type name accepts only items whose TypeNameOf equals it.
class JOTWICK_API CList final : public Object {
public:
    static constexpr std::u16string_view kTypeName = u"CList";
    static constexpr std::u16string_view kInterfaceId = u"{6B1E2C40-3F5A-4D8E-9C21-7A0B5E4D1C02}";

    std::u16string_view TypeName() const noexcept override { return kTypeName; }
    std::span<const Member> Members() const noexcept override;

    // Sets the type restriction ("" lifts it); TrapError unless the list is empty.
    void RestrictType(std::u16string_view inTypeName);
    // A new unrestricted list holding the same objects.
    Ref<CList> Clone();
    // Adds every item of `otherList` (read its count once: a list appended to itself doubles).
    void Append(const Ref<CList>& otherList);
    void AddItem(const Ref<Object>& item);
    // The item at `index`; the default member.
    Ref<Object> GetItem(std::int32_t index);
    Ref<Object> GetLastItem();
    std::int32_t GetNumItems() const;
    // Puts `item` at `index` (1 to n + 1).
    void InsertItem(std::int32_t index, const Ref<Object>& item);
    void ReplaceItem(std::int32_t index, const Ref<Object>& item);
    void SwapItems(std::int32_t index1, std::int32_t index2);
    void RemoveItem(std::int32_t index);
    void RemoveLast();
    void RemoveAll();
    // Search by identity: the first position holding `obj`, or 0.
    bool Contains(const Ref<Object>& obj);
    std::int32_t GetPosition(const Ref<Object>& obj);
    // Search by default value: the first item whose value equals obj's, or 0.
    bool ContainsByValue(const Ref<Object>& obj);
    std::int32_t GetPositionByValue(const Ref<Object>& obj);
    // The items' ToStr, joined by CR LF.
    std::u16string ToStr();

    // Typed access without checks or calls by name, for the library's own use.
    const std::vector<Ref<Object>>& Items() const noexcept { return m_items; }

private:
    void CheckType(const Ref<Object>& item) const;
    void CheckIndex(std::int32_t index, std::int32_t last) const;

    std::vector<Ref<Object>> m_items;
    std::u16string m_typeName;
};

} // namespace jotwick
