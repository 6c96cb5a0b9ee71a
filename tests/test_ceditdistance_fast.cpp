// The symbol path of Calculate against the path that calls Equals by name:
// the same counts and the same operations, character for character.
#include "support/ceditdistance.h"
#include "support/clist.h"
#include "support/cstring.h"
#include "support/edit_alignment_internal.h"

#include "helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

using namespace jotwick;
using jotwick::testing::U8;

namespace {

// An item whose Equals the library does not know, so Calculate calls it by name.
class Symbol final : public Object {
public:
    explicit Symbol(std::uint32_t value) : m_value(value) {}
    std::u16string_view TypeName() const noexcept override { return u"Symbol"; }
    std::span<const Member> Members() const noexcept override {
        static constexpr std::array members{MethodMember<&Symbol::Equals>(u"Equals", 1)};
        return members;
    }
    bool Equals(const Ref<Symbol>& other) const { return Deref(other).m_value == m_value; }

private:
    std::uint32_t m_value;
};

using Sequence = std::vector<std::uint32_t>;

Ref<CList> SymbolList(const Sequence& s) {
    Ref<CList> list = MakeRef<CList>();
    for (const std::uint32_t v : s)
        list->AddItem(MakeRef<Symbol>(v));
    return list;
}

// Records whose four counts stand for the symbol: the library compares them by their counts.
Ref<CList> RecordList(const Sequence& s) {
    Ref<CList> list = MakeRef<CList>();
    for (const std::uint32_t v : s) {
        Ref<CEditDistance> record = MakeRef<CEditDistance>();
        const auto n = static_cast<std::int32_t>(v);
        record->Initialize(2 * n, n, n, 0);
        list->AddItem(record);
    }
    return list;
}

std::u16string Text(const Sequence& s) {
    std::u16string text;
    for (const std::uint32_t v : s)
        text.push_back(static_cast<char16_t>(u'a' + v));
    return text;
}

struct Outcome {
    std::u16string counts;
    std::u16string operations;
    bool operator==(const Outcome&) const = default;
};

Outcome Of(const Ref<CEditDistance>& record) {
    return {record->ToStr(), record->GetOperations()->m_value};
}

Outcome Calculated(const Ref<CList>& s1, const Ref<CList>& s2) {
    Ref<CEditDistance> record = MakeRef<CEditDistance>();
    record->Calculate(s1, s2);
    return Of(record);
}

// The full cost matrix over symbols, walked back with the library's rules:
// an independent fill for inputs too long for the calls by name.
Outcome FullMatrix(const Sequence& a, const Sequence& b) {
    const auto p = static_cast<std::int32_t>(a.size());
    const auto q = static_cast<std::int32_t>(b.size());
    std::vector<std::int32_t> d((a.size() + 1) * (b.size() + 1));
    const auto at = [&](std::int32_t i, std::int32_t j) -> std::int32_t& {
        return d[static_cast<std::size_t>(i) * (b.size() + 1) + static_cast<std::size_t>(j)];
    };
    for (std::int32_t j = 0; j <= q; ++j)
        at(0, j) = j;
    for (std::int32_t i = 1; i <= p; ++i) {
        at(i, 0) = i;
        for (std::int32_t j = 1; j <= q; ++j) {
            const std::int32_t c = at(i - 1, j - 1) + (a[i - 1] == b[j - 1] ? 0 : 1);
            at(i, j) = std::min({c, at(i - 1, j) + 1, at(i, j - 1) + 1});
        }
    }
    const edit::Alignment result = edit::TraceBack(p, q, at);
    const std::int32_t m = result.edits - result.deletes - result.inserts;
    return {u"E:" + ToDecimal(result.edits) + u", M:" + ToDecimal(m) + u", I:" +
                ToDecimal(result.inserts) + u", D:" + ToDecimal(result.deletes),
            result.operations};
}

Outcome Aligned(const Sequence& a, const Sequence& b) {
    const edit::Alignment result = edit::AlignTexts(Text(a), Text(b));
    const std::int32_t m = result.edits - result.deletes - result.inserts;
    return {u"E:" + ToDecimal(result.edits) + u", M:" + ToDecimal(m) + u", I:" +
                ToDecimal(result.inserts) + u", D:" + ToDecimal(result.deletes),
            result.operations};
}

class Generator {
public:
    explicit Generator(std::uint32_t seed) : m_random(seed) {}

    Sequence Random(std::size_t length, std::uint32_t alphabet) {
        Sequence s(length);
        std::uniform_int_distribution<std::uint32_t> symbol(0, alphabet - 1);
        for (std::uint32_t& v : s)
            v = symbol(m_random);
        return s;
    }

    // `s` after `edits` random substitutions, insertions and deletions.
    Sequence Mutated(Sequence s, std::size_t edits, std::uint32_t alphabet) {
        std::uniform_int_distribution<std::uint32_t> symbol(0, alphabet - 1);
        for (std::size_t e = 0; e < edits; ++e) {
            const std::size_t at = Below(s.size() + 1);
            switch (Below(3)) {
            case 0:
                if (at < s.size()) s[at] = symbol(m_random);
                break;
            case 1: s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), symbol(m_random)); break;
            default:
                if (at < s.size()) s.erase(s.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
        return s;
    }

    std::size_t Below(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random);
    }

private:
    std::mt19937 m_random;
};

} // namespace

TEST(CalculateSymbols, AgreesWithCallsByNameOnRandomPairs) {
    Generator generate(20261222);
    for (const std::uint32_t alphabet : {1u, 2u, 4u, 26u}) {
        for (int round = 0; round < 600; ++round) {
            const Sequence a = generate.Random(generate.Below(201), alphabet);
            // Half of the pairs are near-equal, half unrelated.
            const Sequence b = round % 2 == 0 ? generate.Mutated(a, generate.Below(8), alphabet)
                                              : generate.Random(generate.Below(201), alphabet);
            // The reference: Calculate's own calls by name for a quarter of the
            // pairs, near-equal and unrelated alike (slow under the sanitizers),
            // the full matrix over symbols for the rest.
            const Outcome reference =
                round % 8 < 2 ? Calculated(SymbolList(a), SymbolList(b)) : FullMatrix(a, b);
            ASSERT_EQ(Calculated(RecordList(a), RecordList(b)), reference)
                << "alphabet " << alphabet << ": " << U8(Text(a)) << " / " << U8(Text(b));
            if (!a.empty() && !b.empty()) {
                ASSERT_EQ(Aligned(a, b), reference) << U8(Text(a)) << " / " << U8(Text(b));
            }
        }
    }
}

// Long enough for the band to leave cells out, and for the first band to be too narrow.
TEST(CalculateSymbols, AgreesWithTheFullMatrixWhereTheBandMatters) {
    Generator generate(7);
    struct Shape {
        std::size_t length;
        std::size_t edits;
        std::uint32_t alphabet;
    };
    const Shape shapes[] = {
        {1000, 10, 4},   {1000, 300, 4}, {1500, 150, 2}, {2000, 40, 26},
        {2000, 600, 26}, {700, 700, 1},  {1200, 5, 1},   {640, 90, 3},
    };
    for (const Shape& shape : shapes) {
        const Sequence a = generate.Random(shape.length, shape.alphabet);
        const Sequence b = generate.Mutated(a, shape.edits, shape.alphabet);
        ASSERT_EQ(Aligned(a, b), FullMatrix(a, b))
            << shape.length << " items, " << shape.edits << " edits";
        ASSERT_EQ(Aligned(b, a), FullMatrix(b, a));
    }
    // Very different lengths: the band is as wide as the difference and more.
    const Sequence shortOne = generate.Random(90, 4);
    const Sequence longOne = generate.Random(1900, 4);
    EXPECT_EQ(Aligned(shortOne, longOne), FullMatrix(shortOne, longOne));
    EXPECT_EQ(Aligned(longOne, shortOne), FullMatrix(longOne, shortOne));
    // A block of 300 moved: far from the diagonal, with many equal costs.
    Sequence moved = generate.Random(1500, 26);
    Sequence shifted(moved.begin() + 300, moved.end());
    shifted.insert(shifted.end(), moved.begin(), moved.begin() + 300);
    EXPECT_EQ(Aligned(moved, shifted), FullMatrix(moved, shifted));
}

TEST(CalculateSymbols, GathersMatchesFromPositionsForLargeAlphabets) {
    Generator generate(11);
    for (const std::uint32_t alphabet : {2u, 50u, 3000u}) {
        const Sequence a = generate.Random(1300, alphabet);
        const Sequence b = generate.Mutated(a, 200, alphabet);
        // Symbols of b that a lacks are 0, as the library maps them.
        Sequence source(a.size());
        Sequence target(b.size());
        std::vector<std::uint32_t> symbolOf(alphabet, 0);
        std::uint32_t used = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (symbolOf[a[i]] == 0) symbolOf[a[i]] = ++used;
            source[i] = symbolOf[a[i]];
        }
        for (std::size_t j = 0; j < b.size(); ++j)
            target[j] = symbolOf[b[j]];
        const edit::Alignment gathered = edit::AlignSymbols(source, target, used, 0);
        const edit::Alignment tabled = edit::AlignSymbols(source, target, used);
        EXPECT_EQ(U8(gathered.operations), U8(tabled.operations));
        EXPECT_EQ(U8(gathered.operations), U8(FullMatrix(a, b).operations));
        EXPECT_EQ(gathered.edits, tabled.edits);
    }
}

TEST(CalculateSymbols, TakesCallsByNameForMixedLists) {
    // A Symbol among records: every Equals is called by name, and the record's
    // Equals fails on the Symbol argument with a type mismatch.
    Ref<CList> s1 = RecordList({1, 2});
    s1->AddItem(MakeRef<Symbol>(3));
    Ref<CEditDistance> record = MakeRef<CEditDistance>();
    EXPECT_PLATFORM_ERROR(record->Calculate(s1, SymbolList({1})), errors::kTypeMismatch);
    EXPECT_EQ(U8(record->ToStr()), "E:0, M:0, I:0, D:0");
    EXPECT_EQ(U8(record->GetOperations()->m_value), "");

    // The empty reference among records fails as the item it is.
    Ref<CList> withNothing = RecordList({1});
    withNothing->AddItem(Ref<Object>{});
    EXPECT_PLATFORM_ERROR(record->Calculate(withNothing, RecordList({1})), errors::kObjectNotSet);
}
