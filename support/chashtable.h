// CHashTable: object references under text keys that ignore letter case.
#pragma once

#include "object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace jotwick {

class CList;

// Entries keep the order in which they were added. Keys match without regard
// to case (code unit by code unit through the simple lower-case mapping) and
// keep the spelling they were first added with.
class JOTWICK_API CHashTable final : public Object {
public:
    static constexpr std::u16string_view kTypeName = u"CHashTable";
    static constexpr std::u16string_view kInterfaceId = u"{6B1E2C40-3F5A-4D8E-9C21-7A0B5E4D1C03}";

    CHashTable();
    ~CHashTable() override;

    std::u16string_view TypeName() const noexcept override { return kTypeName; }
    std::span<const Member> Members() const noexcept override;

    // Sets the type restriction ("" lifts it); TrapError unless the table is empty.
    void RestrictType(std::u16string_view inTypeName);
    // Adds a new entry at the end; TrapError when the type is refused or the key is present.
    void AddItem(std::u16string_view key, const Ref<Object>& item);
    // Gives an existing entry a new item, keeping its place (no type check).
    void SetItem(std::u16string_view key, const Ref<Object>& item);
    void RemoveItem(std::u16string_view key);
    void RemoveAll();
    // The item under `key`; the default member.
    Ref<Object> GetItem(std::u16string_view key);
    // The item of the entry at `index` (1 to GetNumItems).
    Ref<Object> GetIndexedItem(std::int32_t index);
    // A new list of new CString objects, the keys as first given, in order.
    Ref<CList> GetKeys();
    std::int32_t GetNumItems() const;
    bool Contains(std::u16string_view key) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::u16string m_typeName;
};

} // namespace jotwick
