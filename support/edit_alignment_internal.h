// The alignment behind CEditDistance::Calculate: the traceback shared by the
// full cost matrix and the bit-parallel one, and the bit-parallel computation
// for sequences whose items have been mapped to integer symbols.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace jotwick::edit {

// What a traceback finds: the least number of edits, how many of them are
// deletions and insertions, and one operation character per step.
struct Alignment {
    std::int32_t edits = 0;
    std::int32_t deletes = 0;
    std::int32_t inserts = 0;
    std::u16string operations;
};

// Stands for a cell whose cost was not computed; never the least neighbour.
inline constexpr std::int32_t kUnknownCost = std::numeric_limits<std::int32_t>::max();

// The smaller of two costs, the second on a tie (the rule of Min).
constexpr std::int32_t Smaller(std::int32_t a, std::int32_t b) noexcept { return a < b ? a : b; }

// Walks back from cell (p, q) to (0, 0) through `cost(i, j)`, preferring the
// diagonal over a deletion and a deletion over an insertion, and answers the
// operations in the order of the sequences. p and q are both above 0.
template <class Cost>
Alignment TraceBack(std::int32_t p, std::int32_t q, const Cost& cost) {
    Alignment result;
    result.edits = cost(p, q);
    std::u16string& reversed = result.operations;
    reversed.reserve(static_cast<std::size_t>(p) + static_cast<std::size_t>(q));
    std::int32_t i = p;
    std::int32_t j = q;
    std::int32_t prev = result.edits;
    while (i > 0) {
        if (j == 0) {
            result.deletes += i;
            reversed.append(static_cast<std::size_t>(i), u'D');
            i = 0;
            break;
        }
        const std::int32_t diag = cost(i - 1, j - 1);
        const std::int32_t up = cost(i - 1, j);
        const std::int32_t left = cost(i, j - 1);
        const std::int32_t low = Smaller(diag, Smaller(up, left));
        if (low == diag) {
            --i;
            --j;
            reversed.push_back(low == prev ? u'.' : u'M');
        } else if (low == up) {
            --i;
            ++result.deletes;
            reversed.push_back(u'D');
        } else {
            --j;
            ++result.inserts;
            reversed.push_back(u'I');
        }
        prev = low;
    }
    if (j > 0) {
        result.inserts += j;
        reversed.append(static_cast<std::size_t>(j), u'I');
    }
    std::u16string(reversed.rbegin(), reversed.rend()).swap(reversed);
    return result;
}

// The alignment of `a` (source) against `b` (target), both non-empty, where
// equal symbols are equal items. Symbol 0 in `b` matches nothing in `a`; `a`
// holds symbols 1 to `alphabet`. Gives exactly what TraceBack gives over the
// full cost matrix. Raises error 7 when its tables cannot be allocated.
// Up to `tableWords` words, the matches of every symbol are tabled in
// advance; beyond, each column gathers them from the symbol's positions.
Alignment AlignSymbols(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b,
                       std::uint32_t alphabet, std::size_t tableWords = std::size_t{1} << 20);

// AlignSymbols of two non-empty texts, a code unit to an item.
Alignment AlignTexts(std::u16string_view a, std::u16string_view b);

} // namespace jotwick::edit
