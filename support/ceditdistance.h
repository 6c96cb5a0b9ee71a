// CEditDistance: the edits that turn one sequence into another.
#pragma once

#include "object.h"

#include <cstdint>
#include <string>

namespace jotwick {

class CList;
class CString;
namespace edit {
struct Alignment;
}

// Counts of edits, modifications, insertions and deletions, and optionally
// the operations string ("." kept, "M" modified, "I" inserted, "D" deleted).
class JOTWICK_API CEditDistance final : public Object {
public:
    static constexpr std::u16string_view kTypeName = u"CEditDistance";
    static constexpr std::u16string_view kInterfaceId = u"{6B1E2C40-3F5A-4D8E-9C21-7A0B5E4D1C05}";

    std::u16string_view TypeName() const noexcept override { return kTypeName; }
    std::span<const Member> Members() const noexcept override;

    // Sets the four counts, checks their sum, then stores `operations`.
    void Initialize(std::int32_t e, std::int32_t m, std::int32_t i, std::int32_t d,
                    const Ref<CString>& operations = {});
    // A new record with the same counts and the same operations object.
    Ref<CEditDistance> Clone() const;
    // True when the four counts are equal; the operations are not compared.
    bool Equals(const Ref<CEditDistance>& other) const;
    // TrapError when the counts disagree with each other or with the operations.
    void Check() const;
    // "E:n, M:n, I:n, D:n".
    std::u16string ToStr() const;
    // Reads the four counts from the form ToStr writes, then checks.
    void ParseStr(const Ref<CString>& str);
    void Add(const Ref<CEditDistance>& other);
    void Subtract(const Ref<CEditDistance>& other);
    std::int32_t GetNumEdit() const noexcept { return m_numEdit; }
    std::int32_t GetNumInsert() const noexcept { return m_numInsert; }
    std::int32_t GetNumDelete() const noexcept { return m_numDelete; }
    std::int32_t GetNumModify() const noexcept { return m_numModify; }
    // The operations string; TrapError when it was never calculated.
    Ref<CString> GetOperations() const;
    // Compares two lists item by item through the items' Equals.
    void Calculate(const Ref<CList>& s1, const Ref<CList>& s2);

private:
    // Check, with `operations` in place of the record's own string.
    void CheckAgainst(const CString* operations) const;
    // Takes the counts and operations of a finished alignment, then checks.
    void Store(edit::Alignment& alignment);

    std::int32_t m_numEdit = 0;
    std::int32_t m_numModify = 0;
    std::int32_t m_numInsert = 0;
    std::int32_t m_numDelete = 0;
    Ref<CString> m_operations;
};

} // namespace jotwick
