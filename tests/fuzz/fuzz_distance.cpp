// Random pairs of texts through GetCharEditDistance and GetWordEditDistance.
// Every result must be a consistent alignment of the two sequences: the
// operations are one step each, "." exactly where the items are equal, the
// counts agree with them, and the number of edits is the least one. Short
// pairs are also compared with Calculate over items it must compare by name.
#include "fuzz_support.h"

#include "base/error.h"
#include "support/ceditdistance.h"
#include "support/clist.h"
#include "support/cstring.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace jotwick;
using jotwick::fuzz::Check;

// An item whose Equals the library does not know.
class Item final : public Object {
public:
    explicit Item(std::u16string text) : m_text(std::move(text)) {}
    std::u16string_view TypeName() const noexcept override { return u"Item"; }
    // Equals is published in the member table, so a holder that knows only Object can reach it
    // through Invoke. The argument is converted to Ref<Item> on the way, which raises error 13 for
    // an object of another class.
    std::span<const Member> Members() const noexcept override {
        static constexpr std::array members{MethodMember<&Item::Equals>(u"Equals", 1)};
        return members;
    }
    // An empty reference raises error 91 instead of comparing unequal.
    bool Equals(const Ref<Item>& other) const { return Deref(other).m_text == m_text; }

private:
    std::u16string m_text;
};

// One item per UTF-16 code unit, so a surrogate pair becomes two items.
std::vector<std::u16string> Characters(const std::u16string& text) {
    std::vector<std::u16string> items;
    for (const char16_t c : text)
        items.emplace_back(1, c);
    return items;
}

// Splits at space, tab, carriage return and line feed. Runs of separators give no empty words: "ab
// c" is two words.
std::vector<std::u16string> Words(const std::u16string& text) {
    std::vector<std::u16string> words;
    std::u16string word;
    for (const char16_t c : text) {
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // is gathered.
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    // The last word has no separator after it to push it.
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// The classic edit distance table, kept as a single row. For "ab" against "b" the row starts as 0
// 1, becomes 1 1 after "a" and 2 1 after "b", so the answer is 1.
std::int32_t LeastEdits(const std::vector<std::u16string>& a,
                        const std::vector<std::u16string>& b) {
    std::vector<std::int32_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = static_cast<std::int32_t>(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::int32_t diagonal = row[0];
        row[0] = static_cast<std::int32_t>(i);
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The old value is saved before it is overwritten, because it is the diagonal
            // neighbour of the next column.
            const std::int32_t up = row[j];
            row[j] = std::min({diagonal + (a[i - 1] == b[j - 1] ? 0 : 1), up + 1, row[j - 1] + 1});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// Checks a record against the two sequences it was made from: first its counts, then a replay of
// its operations, then, for pairs small enough, the least distance and a second calculation.
void CheckAlignment(const Ref<CEditDistance>& record, const std::vector<std::u16string>& a,
                    const std::vector<std::u16string>& b) {
    record->Check();
    const std::u16string& operations = record->GetOperations()->m_value;
    const auto count = [&](char16_t c) {
        return static_cast<std::int32_t>(std::count(operations.begin(), operations.end(), c));
    };
    Check(record->GetNumModify() == count(u'M') && record->GetNumInsert() == count(u'I') &&
              record->GetNumDelete() == count(u'D'),
          "counts disagree with the operations");
    Check(record->GetNumEdit() ==
              record->GetNumModify() + record->GetNumInsert() + record->GetNumDelete(),
          "edits are not the sum");
    // Every operation but "I" uses up an item of a, and every one but "D" an item of b. For "ab"
    // against "b", "D." has length 2, which is 2 + 0 and also 1 + 1.
    Check(operations.size() == a.size() + static_cast<std::size_t>(record->GetNumInsert()) &&
              operations.size() == b.size() + static_cast<std::size_t>(record->GetNumDelete()),
          "operations length");
    // Replays the operations, with i and j at the next unused item of each sequence. The bounds
    // are tested before the items are read.
    std::size_t i = 0;
    std::size_t j = 0;
    for (const char16_t op : operations) {
        switch (op) {
        case u'.':
            Check(i < a.size() && j < b.size() && a[i] == b[j], "'.' on unequal items");
            ++i, ++j;
            break;
        case u'M':
            Check(i < a.size() && j < b.size() && a[i] != b[j], "'M' on equal items");
            ++i, ++j;
            break;
        case u'D': Check(i++ < a.size(), "'D' past the first sequence"); break;
        case u'I': Check(j++ < b.size(), "'I' past the second sequence"); break;
        default: Check(false, "unknown operation");
        }
    }
    // Without this, a string of operations that stops early would pass the replay.
    Check(i == a.size() && j == b.size(), "operations do not cover both sequences");
    // The table takes time in proportion to the product of the lengths, so longer pairs, such as
    // 300 by 300, skip this check.
    if (a.size() * b.size() <= 40000) {
        Check(record->GetNumEdit() == LeastEdits(a, b), "not the least number of edits");
    }
    // A lower limit, since here the items are objects compared through calls by name. The
    // operations must match exactly, so both ways must also choose the same alignment among
    // equally short ones.
    if (a.size() * b.size() <= 4000) {
        Ref<CList> s1 = MakeRef<CList>();
        for (const std::u16string& item : a)
            s1->AddItem(MakeRef<Item>(item));
        Ref<CList> s2 = MakeRef<CList>();
        for (const std::u16string& item : b)
            s2->AddItem(MakeRef<Item>(item));
        Ref<CEditDistance> reference = MakeRef<CEditDistance>();
        reference->Calculate(s1, s2);
        Check(reference->ToStr() == record->ToStr() &&
                  reference->GetOperations()->m_value == operations,
              "differs from Calculate by name");
    }
}

// Texts over a few characters (so that they share much), now and then any code unit.
std::u16string Text(FuzzedDataProvider& input, std::size_t length) {
    // Eight characters before the terminator, which the remainder by 8 below never reaches. Three
    // of them separate words.
    static constexpr char16_t kCommon[] = u"ab ab\tc\n";
    std::u16string text;
    while (text.size() < length && input.remaining_bytes() > 0) {
        const std::uint8_t byte = input.ConsumeIntegral<std::uint8_t>();
        // 224 is 28 times 8, so the common characters are equally likely; the other 32 byte
        // values, one in eight, bring in an arbitrary code unit, which may be a lone surrogate or
        // zero.
        if (byte < 224) {
            text.push_back(kCommon[byte % 8]);
        } else {
            text.push_back(input.ConsumeIntegral<char16_t>());
        }
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // The first length is drawn from the input so that bytes can remain for the second text, which
    // takes up to 300 characters of what is left. Either text may be empty.
    const std::size_t firstLength = input.ConsumeIntegralInRange<std::size_t>(0, 300);
    const std::u16string first = Text(input, firstLength);
    const std::u16string second = Text(input, 300);

    Ref<CString> source = NewCString(first);
    Ref<CEditDistance> characters = source->GetCharEditDistance(second);
    CheckAlignment(characters, Characters(first), Characters(second));
    Check(source->m_value == first, "the receiver changed");

    Ref<CEditDistance> words = source->GetWordEditDistance(second);
    // Equal texts get a record without an operations string: asking for it must raise an Error, so
    // CheckAlignment, which reads it, cannot be used. Texts that differ only in spacing, such as
    // "a b" and "a\tb", have equal words but still take the other branch.
    if (first == second) {
        Check(words->GetNumEdit() == 0, "equal texts with edits");
        try {
            words->GetOperations();
            Check(false, "equal texts with an operations string");
        } catch (const Error&) {
        }
    } else {
        CheckAlignment(words, Words(first), Words(second));
    }
    return 0;
}
