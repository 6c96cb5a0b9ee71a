// CString's comparisons: character lists and edit distances.
#include "base/text.h"
#include "ceditdistance.h"
#include "clist.h"
#include "cstring.h"
#include "edit_alignment_internal.h"

#include <string>

namespace jotwick {
namespace {

// The white space that separates words.
constexpr std::u16string_view kWordDelimiters = u" \t\r\n";

} // namespace

Ref<CList> CString::ToCharList() const {
    Ref<CList> list = MakeRef<CList>();
    const std::int32_t length = Length();
    for (std::int32_t position = 1; position <= length; ++position) {
        Ref<CString> character = MakeRef<CString>();
        character->m_value.assign(1, m_value[static_cast<std::size_t>(position) - 1]);
        list->AddItem(character);
    }
    return list;
}

Ref<CEditDistance> CString::GetCharEditDistance(std::u16string_view other) const {
    Ref<CEditDistance> record = MakeRef<CEditDistance>();
    const std::int32_t p = Length();
    if (other == m_value) {
        record->Initialize(0, 0, 0, 0,
                           NewCString(std::u16string(static_cast<std::size_t>(p), u'.')));
        return record;
    }
    // Calculate over the two character lists would compare CString items by
    // their texts; the texts are at hand, so the lists are not built. The
    // record comes out the same.
    const std::int32_t q = CheckedCount(other.size());
    edit::Alignment alignment;
    if (p == 0) {
        alignment.edits = alignment.inserts = q;
        alignment.operations.assign(static_cast<std::size_t>(q), u'I');
    } else if (q == 0) {
        alignment.edits = alignment.deletes = p;
        alignment.operations.assign(static_cast<std::size_t>(p), u'D');
    } else {
        alignment = edit::AlignTexts(m_value, other);
    }
    const std::int32_t modify =
        CheckedSubtract(CheckedSubtract(alignment.edits, alignment.deletes), alignment.inserts);
    record->Initialize(alignment.edits, modify, alignment.inserts, alignment.deletes,
                       NewCString(alignment.operations));
    return record;
}

Ref<CEditDistance> CString::GetWordEditDistance(std::u16string_view other) const {
    Ref<CEditDistance> record = MakeRef<CEditDistance>();
    if (other == m_value) return record;
    const Ref<CList> mine = GetTokens(kWordDelimiters, false);
    const Ref<CList> theirs = NewCString(other)->GetTokens(kWordDelimiters, false);
    record->Calculate(mine, theirs);
    return record;
}

} // namespace jotwick
