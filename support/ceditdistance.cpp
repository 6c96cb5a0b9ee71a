/*
 * Finds the edits that turn one list into another and keeps them as four counts with an optional
 * operations string. Calculate turns the items into integer symbols when both lists hold one known
 * class, and otherwise fills a cost matrix through the items' own Equals. Both paths end in an
 * edit::Alignment that Store copies into the record. Initialize, ParseStr and Store write the
 * counts first and then verify them through CheckAgainst, so a failed check leaves the new counts
 * in place. Add and Subtract combine counts and drop the string.
 */
#include "ceditdistance.h"

#include "base/text.h"
#include "clist.h"
#include "cstring.h"
#include "edit_alignment_internal.h"
#include "utilities.h"

#include <algorithm>
#include <array>
#include <map>
#include <new>
#include <tuple> // for the member binders
#include <unordered_map>
#include <vector>

namespace jotwick {
namespace {

// A table entry for an accessor without arguments.
template <std::int32_t (CEditDistance::*Get)() const noexcept>
Variant CallCount(Object& self, std::span<const Variant> args) {
    detail::CheckArgumentCount(args.size(), 0);
    // The cast relies on self being a CEditDistance, which holds because these functions are
    // entered in that class's own member table.
    return Variant((static_cast<CEditDistance&>(self).*Get)());
}

// Initialize takes its operations string as an optional fifth argument.
Variant CallInitialize(Object& self, std::span<const Variant> args) {
    // Too few and too many arguments raise different errors.
    if (args.size() < 4) errors::Raise(errors::kArgumentNotOptional);
    if (args.size() > 5) errors::Raise(errors::kWrongArgumentCount);
    // The order is edits, modifications, insertions, deletions, which differs from the order of
    // the GetNum entries in the member table.
    const std::int32_t e = detail::FromVariant<std::int32_t>(args[0]);
    const std::int32_t m = detail::FromVariant<std::int32_t>(args[1]);
    const std::int32_t i = detail::FromVariant<std::int32_t>(args[2]);
    const std::int32_t d = detail::FromVariant<std::int32_t>(args[3]);
    // Stays null when four arguments are given, and CheckAgainst then tests the sum alone.
    Ref<CString> operations;
    if (args.size() == 5) operations = detail::FromVariant<Ref<CString>>(args[4]);
    static_cast<CEditDistance&>(self).Initialize(e, m, i, d, operations);
    return Variant();
}

std::int32_t Occurrences(std::u16string_view text, char16_t c) {
    return CheckedCount(static_cast<std::size_t>(std::count(text.begin(), text.end(), c)));
}

// Maps the items of both lists to symbols (1, 2, ... in order of first
// appearance in s1; 0 for an s2 item equal to none of s1) when every item is
// of the one class `T` and `key` gives what its Equals compares.
template <class T, class Key, class KeyOf>
bool MapItems(const CList& s1, const CList& s2, KeyOf key, std::vector<std::uint32_t>& a,
              std::vector<std::uint32_t>& b, std::uint32_t& alphabet) {
    // A null item casts to null and so fails the test, which sends its list to the matrix path.
    const auto isT = [](const Ref<Object>& item) { return dynamic_cast<T*>(item.Get()); };
    // Both lists are tested before a, b or alphabet is touched, so a false return leaves them
    // clean for the next class MapKnownItems tries. The test also makes the static_casts below
    // valid.
    if (!std::all_of(s1.Items().begin(), s1.Items().end(), isT) ||
        !std::all_of(s2.Items().begin(), s2.Items().end(), isT)) {
        return false;
    }
    // An ordered map needs just operator<, which both key types have. Text keys are views into the
    // items of s1, so the map must not outlive this call.
    std::map<Key, std::uint32_t> symbols;
    a.reserve(s1.Items().size());
    for (const Ref<Object>& item : s1.Items()) {
        // An item seen before keeps its first symbol, and alphabet grows only for a new one. Items
        // x, y, x give 1, 2, 1 and alphabet 2; an s2 of y, z then gives 2, 0.
        const auto [at, added] =
            symbols.try_emplace(key(static_cast<const T&>(*item)), alphabet + 1);
        if (added) ++alphabet;
        a.push_back(at->second);
    }
    b.reserve(s2.Items().size());
    for (const Ref<Object>& item : s2.Items()) {
        // Looked up without inserting. Different unknown items may share 0, because no s1 item has
        // that symbol.
        const auto at = symbols.find(key(static_cast<const T&>(*item)));
        b.push_back(at == symbols.end() ? 0 : at->second);
    }
    return true;
}

// The symbols of two lists whose items all answer Equals in a way the library
// knows and that has no effect: all CString (equal texts) or all
// CEditDistance (equal counts). False for any other lists.
bool MapKnownItems(const CList& s1, const CList& s2, std::vector<std::uint32_t>& a,
                   std::vector<std::uint32_t>& b, std::uint32_t& alphabet) {
    if (MapItems<CString, std::u16string_view>(
            s1, s2, [](const CString& s) { return std::u16string_view(s.m_value); }, a, b,
            alphabet)) {
        return true;
    }
    using Counts = std::array<std::int32_t, 4>;
    // The key must hold exactly the fields that CEditDistance::Equals compares; a change to one
    // needs the same change to the other.
    return MapItems<CEditDistance, Counts>(
        s1, s2,
        [](const CEditDistance& r) {
            return Counts{r.GetNumEdit(), r.GetNumModify(), r.GetNumInsert(), r.GetNumDelete()};
        },
        a, b, alphabet);
}

// The full cost matrix, filled by calling each s1 item's Equals by name.
class CostMatrix {
public:
    // The extra row and column stand for the empty prefixes. The 1 is added in size_t, so a length
    // at the 32-bit limit does not overflow.
    CostMatrix(std::int32_t p, std::int32_t q) : m_columns(static_cast<std::size_t>(q) + 1) {
        const std::size_t rows = static_cast<std::size_t>(p) + 1;
        // Dividing avoids computing rows * m_columns before it is known to fit.
        if (rows > m_cells.max_size() / m_columns) errors::Raise(errors::kOutOfMemory);
        try {
            m_cells.resize(rows * m_columns);
        } catch (const std::bad_alloc&) {
            errors::Raise(errors::kOutOfMemory);
        }
    }

    // Rows lie one after another: with q = 2 there are 3 columns, and cell (1, 2) is at 1 * 3 + 2
    // = 5. Indexes are not checked, so i must stay within 0 to p and j within 0 to q.
    std::int32_t& At(std::int32_t i, std::int32_t j) {
        return m_cells[static_cast<std::size_t>(i) * m_columns + static_cast<std::size_t>(j)];
    }
    std::int32_t operator()(std::int32_t i, std::int32_t j) const {
        return m_cells[static_cast<std::size_t>(i) * m_columns + static_cast<std::size_t>(j)];
    }

private:
    std::size_t m_columns;
    std::vector<std::int32_t> m_cells;
};

// Cell (i, j) is the lowest cost of turning the first i items of s1 into the first j items of s2.
// Equals is called once for each of the p * q pairs.
edit::Alignment AlignByEquals(CList& s1, CList& s2, std::int32_t p, std::int32_t q) {
    CostMatrix d(p, q);
    // From an empty prefix, j items take j insertions.
    for (std::int32_t j = 0; j <= q; ++j)
        d.At(0, j) = j;
    for (std::int32_t i = 1; i <= p; ++i) {
        d.At(i, 0) = d.At(i - 1, 0) + 1;
        for (std::int32_t j = 1; j <= q; ++j) {
            // GetItem counts from 1, as the matrix does. Both items are fetched anew for each pair
            // and held during the call, so if an Equals shortens a list, GetItem raises an error
            // instead of reading past the end.
            const Ref<Object> item2 = s2.GetItem(j);
            const Ref<Object> item1 = s1.GetItem(i);
            const std::array argument{Variant(item2)};
            const bool equal = Deref(item1).Invoke(u"Equals", argument).ToBoolean();
            // For x, y against y: cell (1, 1) is the smallest of 0 + 1, 1 + 1 and 1 + 1, so 1.
            // Cell (2, 1) has equal items and takes 1 + 0 from cell (1, 0), leaving one edit, the
            // deletion of x.
            const std::int32_t c = d.At(i - 1, j - 1) + (equal ? 0 : 1);
            const std::int32_t del = d.At(i - 1, j) + 1;
            const std::int32_t ins = d.At(i, j - 1) + 1;
            d.At(i, j) = edit::Smaller(c, edit::Smaller(del, ins));
        }
    }
    return edit::TraceBack(p, q, d);
}

} // namespace

std::span<const Member> CEditDistance::Members() const noexcept {
    // Static storage keeps the returned span valid after the call. Initialize has its own binder
    // because its last argument is optional.
    static constexpr std::array members{
        Member{u"Initialize", 1, &CallInitialize},
        MethodMember<&CEditDistance::Clone>(u"Clone", 2),
        MethodMember<&CEditDistance::Equals>(u"Equals", 3),
        MethodMember<&CEditDistance::Check>(u"Check", 4),
        MethodMember<&CEditDistance::ToStr>(u"ToStr", 5),
        MethodMember<&CEditDistance::ParseStr>(u"ParseStr", 6),
        MethodMember<&CEditDistance::Add>(u"Add", 7),
        MethodMember<&CEditDistance::Subtract>(u"Subtract", 8),
        Member{u"GetNumEdit", 9, &CallCount<&CEditDistance::GetNumEdit>},
        Member{u"GetNumInsert", 10, &CallCount<&CEditDistance::GetNumInsert>},
        Member{u"GetNumDelete", 11, &CallCount<&CEditDistance::GetNumDelete>},
        Member{u"GetNumModify", 12, &CallCount<&CEditDistance::GetNumModify>},
        MethodMember<&CEditDistance::GetOperations>(u"GetOperations", 13),
        MethodMember<&CEditDistance::Calculate>(u"Calculate", 14),
    };
    return members;
}

void CEditDistance::Initialize(std::int32_t e, std::int32_t m, std::int32_t i, std::int32_t d,
                               const Ref<CString>& operations) {
    m_numEdit = e;
    m_numModify = m;
    m_numInsert = i;
    m_numDelete = d;
    // The counts are checked against the string they will stand beside; on a
    // failure the record keeps the new counts and its earlier string.
    CheckAgainst(operations.Get());
    // The reference is shared, not the text copied, so a later change to that string object shows
    // here too.
    m_operations = operations;
}

Ref<CEditDistance> CEditDistance::Clone() const {
    Ref<CEditDistance> clone = MakeRef<CEditDistance>();
    // Going through Initialize repeats the check, so a record whose counts disagree raises an
    // error instead of being cloned.
    clone->Initialize(m_numEdit, m_numModify, m_numInsert, m_numDelete, m_operations);
    return clone;
}

bool CEditDistance::Equals(const Ref<CEditDistance>& other) const {
    const CEditDistance& record = Deref(other);
    return record.GetNumEdit() == m_numEdit && record.GetNumModify() == m_numModify &&
           record.GetNumInsert() == m_numInsert && record.GetNumDelete() == m_numDelete;
}

void CEditDistance::Check() const { CheckAgainst(m_operations.Get()); }

void CEditDistance::CheckAgainst(const CString* operations) const {
    const std::int32_t sum = CheckedAdd(CheckedAdd(m_numModify, m_numInsert), m_numDelete);
    if (sum != m_numEdit) {
        RaiseTrap(u"CEditDistance check failed: Edits <> Modify + Insert + Delete\r\n" + ToStr());
    }
    // Without a string, the sum is the whole check.
    if (!operations) return;
    const std::u16string_view text = operations->m_value;
    // The string ".M.D" needs one modification, no insertion and one deletion. Other characters,
    // the dots included, are not counted, so the length of the string is not verified.
    if (Occurrences(text, u'M') != m_numModify) {
        RaiseTrap(u"CEditDistance check failed: numModify does not agree with operations string");
    }
    if (Occurrences(text, u'I') != m_numInsert) {
        RaiseTrap(u"CEditDistance check failed: numInsert does not agree with operations string");
    }
    if (Occurrences(text, u'D') != m_numDelete) {
        RaiseTrap(u"CEditDistance check failed: numDelete does not agree with operations string");
    }
}

std::u16string CEditDistance::ToStr() const {
    // ParseStr searches for these markers and commas, so the two must change together.
    return u"E:" + ToDecimal(m_numEdit) + u", M:" + ToDecimal(m_numModify) + u", I:" +
           ToDecimal(m_numInsert) + u", D:" + ToDecimal(m_numDelete);
}

void CEditDistance::ParseStr(const Ref<CString>& str) {
    const CString& text = Deref(str);
    // In "E:3, M:1, I:0, D:2" the marker "M:" leaves "1, I:0, D:2", and cutting at the comma
    // leaves 1.
    const auto countAfter = [&text](std::u16string_view marker) {
        return text.GetRightFrom(marker)->GetLeftFrom(u",")->ToLong();
    };
    try {
        m_numEdit = countAfter(u"E:");
        m_numModify = countAfter(u"M:");
        m_numInsert = countAfter(u"I:");
        // The last count has no comma after it, so nothing is cut off.
        m_numDelete = text.GetRightFrom(u"D:")->ToLong();
        // This also compares the counts with an operations string the record already holds, since
        // parsing does not replace it.
        Check();
    } catch (const Error& error) {
        RaiseTrap(u"Cannot initialize CEditDistance by parsing the string: " + text.m_value +
                  u"\r\n" + error.Description());
    }
}

void CEditDistance::Add(const Ref<CEditDistance>& other) {
    const CEditDistance& record = Deref(other);
    // The other record is checked before any count here changes.
    record.Check();
    // Each field is read before it is written, so adding a record to itself doubles it.
    m_numEdit = CheckedAdd(m_numEdit, record.GetNumEdit());
    m_numModify = CheckedAdd(m_numModify, record.GetNumModify());
    m_numInsert = CheckedAdd(m_numInsert, record.GetNumInsert());
    m_numDelete = CheckedAdd(m_numDelete, record.GetNumDelete());
    // No single string describes combined counts, so GetOperations raises an error until a string
    // is set again.
    m_operations = {};
}

void CEditDistance::Subtract(const Ref<CEditDistance>& other) {
    const CEditDistance& record = Deref(other);
    record.Check();
    // Counts may go below zero here, and the result is not checked.
    m_numEdit = CheckedSubtract(m_numEdit, record.GetNumEdit());
    m_numModify = CheckedSubtract(m_numModify, record.GetNumModify());
    m_numInsert = CheckedSubtract(m_numInsert, record.GetNumInsert());
    m_numDelete = CheckedSubtract(m_numDelete, record.GetNumDelete());
    m_operations = {};
}

Ref<CString> CEditDistance::GetOperations() const {
    // Null means no string, which differs from an empty one: comparing two empty lists stores an
    // empty string and returns it without error.
    if (!m_operations) RaiseTrap(u"Edit operations have not been calculated");
    return m_operations;
}

void CEditDistance::Calculate(const Ref<CList>& s1, const Ref<CList>& s2) {
    CList& first = Deref(s1);
    CList& second = Deref(s2);
    const std::int32_t p = first.GetNumItems();
    const std::int32_t q = second.GetNumItems();
    if (q < 0 || p < 0) RaiseTrap(u"Given lists cannot have negative length!");

    // Store adds to the insert and delete counts, so they must start from zero.
    m_numEdit = m_numModify = m_numInsert = m_numDelete = 0;
    // A new object is needed because the text is written in place below, and the earlier string
    // may be shared with a clone or a caller.
    m_operations = NewCString(u"");
    // With q = 3 this gives three insertions and "III". Two empty lists also end here, with zero
    // counts and an empty string.
    if (p == 0) {
        m_numInsert = m_numEdit = q;
        m_operations->m_value.assign(static_cast<std::size_t>(q), u'I');
        return;
    }
    if (q == 0) {
        m_numDelete = m_numEdit = p;
        m_operations->m_value.assign(static_cast<std::size_t>(p), u'D');
        return;
    }

    std::vector<std::uint32_t> a;
    std::vector<std::uint32_t> b;
    std::uint32_t alphabet = 0;
    edit::Alignment alignment;
    bool known = false;
    try {
        known = MapKnownItems(first, second, a, b, alphabet);
    } catch (const std::bad_alloc&) {
        errors::Raise(errors::kOutOfMemory);
    }
    // Symbols stand in for the items from here on, so no Equals is called on this path.
    if (known) {
        alignment = edit::AlignSymbols(a, b, alphabet);
    } else {
        alignment = AlignByEquals(first, second, p, q);
    }
    Store(alignment);
}

void CEditDistance::Store(edit::Alignment& alignment) {
    m_numEdit = alignment.edits;
    m_numDelete = CheckedAdd(m_numDelete, alignment.deletes);
    m_numInsert = CheckedAdd(m_numInsert, alignment.inserts);
    // Modifications are what remains: 5 edits with 2 deletions and 1 insertion leave 2. The sum in
    // Check therefore agrees by construction, and the comparison with the string is the real test.
    m_numModify = CheckedSubtract(CheckedSubtract(m_numEdit, m_numDelete), m_numInsert);
    // The text is moved out, so the caller's alignment no longer holds it afterwards.
    m_operations->m_value = std::move(alignment.operations);
    Check();
}

} // namespace jotwick
