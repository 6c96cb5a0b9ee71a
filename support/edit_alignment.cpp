#include "edit_alignment_internal.h"

#include "base/error.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <vector>

// The cost matrix is computed a column (an item of the target) at a time,
// 64 rows (items of the source) to a machine word, holding each cell's
// vertical difference to the cell above in two bits (Myers 1999, in the
// block form of Hyyro 2003). Only a diagonal band is computed: a cell whose
// distance from the diagonal rules it out of every alignment of at most k
// edits is left out. Cells outside the band are treated as costlier than
// they are, which can only raise costs; every cell of an alignment of at most
// k edits keeps its exact cost, and so does each neighbour that the
// traceback can choose. When the bottom-right cost comes out above k the
// band is widened to that cost, which is then known to be enough. The stored
// band is what the traceback walks, with the same rules as over the full
// matrix.

namespace jotwick::edit {
namespace {

using Word = std::uint64_t;
constexpr std::int32_t kRows = 64;

// The vertical differences of 64 rows of one column: +1 where `plus` has a
// bit, -1 where `minus` has one, 0 elsewhere.
struct Block {
    Word plus = ~Word{0};
    Word minus = 0;
};

// Moves a block one column on: `eq` marks the rows whose item equals the
// column's, `in` is the horizontal difference entering at the top; answers
// the difference leaving at the bottom.
inline int Advance(Block& block, Word eq, int in) noexcept {
    const Word pv = block.plus;
    const Word mv = block.minus;
    const Word inIsMinus = in < 0 ? 1 : 0;
    const Word xv = eq | mv;
    eq |= inIsMinus;
    const Word xh = (((eq & pv) + pv) ^ pv) | eq;
    Word ph = mv | ~(xh | pv);
    Word mh = pv & xh;
    const int out = static_cast<int>(ph >> 63) - static_cast<int>(mh >> 63);
    ph = (ph << 1) | (in > 0 ? 1 : 0);
    mh = (mh << 1) | inIsMinus;
    block.plus = mh | ~(xv | ph);
    block.minus = ph & xv;
    return out;
}

// The sum of the differences of rows first + 1 to last of a run of blocks,
// rows counted from 0 at the top of the first block.
std::int32_t SumOfRows(const Block* blocks, std::int32_t first, std::int32_t last) noexcept {
    std::int32_t sum = 0;
    while (first < last) {
        const std::int32_t word = first / kRows;
        const std::int32_t from = first % kRows;
        const std::int32_t to = std::min<std::int32_t>(kRows, from + (last - first));
        const Word mask = (to - from == kRows ? ~Word{0} : ((Word{1} << (to - from)) - 1)) << from;
        sum += std::popcount(blocks[word].plus & mask) - std::popcount(blocks[word].minus & mask);
        first += to - from;
    }
    return sum;
}

// For each symbol and block of rows, the rows of the source holding that symbol.
class Matches {
public:
    Matches(std::span<const std::uint32_t> source, std::uint32_t alphabet, std::int32_t blocks,
            std::size_t tableWords)
        : m_blocks(blocks) {
        const std::size_t symbols = std::size_t{alphabet} + 1;
        // A full table while it stays small; for large alphabets (word lists)
        // each column gathers its bits from the symbol's rows instead.
        m_dense = symbols * static_cast<std::size_t>(blocks) <= tableWords;
        if (m_dense) {
            m_table.assign(symbols * static_cast<std::size_t>(blocks), 0);
            for (std::size_t row = 0; row < source.size(); ++row) {
                m_table[source[row] * static_cast<std::size_t>(blocks) + row / kRows] |=
                    Word{1} << (row % kRows);
            }
            return;
        }
        m_starts.assign(symbols + 1, 0);
        for (const std::uint32_t symbol : source)
            ++m_starts[symbol + 1];
        for (std::size_t s = 1; s < m_starts.size(); ++s)
            m_starts[s] += m_starts[s - 1];
        m_rows.resize(source.size());
        std::vector<std::size_t> next(m_starts.begin(), m_starts.end() - 1);
        for (std::size_t row = 0; row < source.size(); ++row) {
            m_rows[next[source[row]]++] = static_cast<std::int32_t>(row);
        }
        m_scratch.assign(static_cast<std::size_t>(blocks), 0);
    }

    // Words for blocks first to last (valid at those indexes) for `symbol`.
    const Word* Column(std::uint32_t symbol, std::int32_t first, std::int32_t last) {
        if (m_dense) return &m_table[std::size_t{symbol} * static_cast<std::size_t>(m_blocks)];
        std::fill(m_scratch.begin() + first, m_scratch.begin() + last + 1, 0);
        const auto begin = m_rows.begin() + static_cast<std::ptrdiff_t>(m_starts[symbol]);
        const auto end = m_rows.begin() + static_cast<std::ptrdiff_t>(m_starts[symbol + 1]);
        const std::int32_t limit = (last + 1) * kRows;
        for (auto row = std::lower_bound(begin, end, first * kRows); row != end && *row < limit;
             ++row) {
            m_scratch[static_cast<std::size_t>(*row / kRows)] |= Word{1} << (*row % kRows);
        }
        return m_scratch.data();
    }

private:
    std::int32_t m_blocks;
    bool m_dense = true;
    std::vector<Word> m_table;
    std::vector<std::size_t> m_starts;
    std::vector<std::int32_t> m_rows;
    std::vector<Word> m_scratch;
};

// The number of 64-row blocks that hold `rows` rows.
std::int32_t BlocksFor(std::int32_t rows) noexcept {
    return static_cast<std::int32_t>((std::int64_t{rows} + kRows - 1) / kRows);
}

std::int64_t FloorHalf(std::int64_t x) noexcept { return x >= 0 ? x / 2 : -((-x + 1) / 2); }
std::int64_t CeilHalf(std::int64_t x) noexcept { return -FloorHalf(-x); }

// The band of the cost matrix, column by column, and the cost of any cell.
class BandedCosts {
public:
    BandedCosts(std::int32_t p, std::int32_t q)
        : m_p(p), m_q(q), m_blocks(BlocksFor(p)), m_columns(static_cast<std::size_t>(q) + 1) {}

    // Computes every column's band for alignments of at most `k` edits.
    void Fill(std::span<const std::uint32_t> target, Matches& matches, std::int64_t k) {
        // Size the store exactly first, so that widening the band never holds two.
        std::size_t total = 0;
        for (std::int32_t j = 1; j <= m_q; ++j) {
            const auto [first, last] = Band(j, k);
            total += static_cast<std::size_t>(last - first + 1);
        }
        m_store = std::vector<Block>();
        m_store.reserve(total);

        std::vector<Block> work(static_cast<std::size_t>(m_blocks)); // column 0: +1 per row
        std::int32_t previousFirst = 0;
        std::int32_t previousLast = m_blocks - 1;
        std::int32_t previousBase = 0;
        for (std::int32_t j = 1; j <= m_q; ++j) {
            const auto [first, last] = Band(j, k);
            for (std::int32_t b = previousLast + 1; b <= last; ++b)
                work[b] = Block{};
            std::int32_t base = j;
            if (first > 0) {
                // The cell above the band: one more than its left neighbour,
                // which is at least its cost.
                base = previousBase;
                for (std::int32_t b = previousFirst; b < first; ++b) {
                    base += std::popcount(work[b].plus) - std::popcount(work[b].minus);
                }
                base += 1;
            }
            const Word* eq = matches.Column(target[static_cast<std::size_t>(j) - 1], first, last);
            int in = 1;
            for (std::int32_t b = first; b <= last; ++b)
                in = Advance(work[b], eq[b], in);
            m_columns[static_cast<std::size_t>(j)] = Column{m_store.size(), first, base};
            m_store.insert(m_store.end(), work.begin() + first, work.begin() + last + 1);
            previousFirst = first;
            previousLast = last;
            previousBase = base;
        }
        m_end = m_store.size();
        m_cache[0] = m_cache[1] = Cached{};
    }

    // The cost of cell (i, j), or kUnknownCost outside the band.
    std::int32_t operator()(std::int32_t i, std::int32_t j) const {
        if (j == 0) return i;
        const Column& column = m_columns[static_cast<std::size_t>(j)];
        const std::size_t next =
            j == m_q ? m_end : m_columns[static_cast<std::size_t>(j) + 1].offset;
        const std::int32_t top = column.first * kRows;
        const std::int32_t rows = static_cast<std::int32_t>(next - column.offset) * kRows;
        if (i < top || i > top + rows) return kUnknownCost;
        const Block* blocks = &m_store[column.offset];
        // The traceback asks about neighbouring rows of two neighbouring
        // columns in turn: start from the last answer for this column.
        Cached* entry = &m_cache[0];
        if (m_cache[1].column == j) {
            entry = &m_cache[1];
        } else if (m_cache[0].column != j) {
            const bool keepFirst = m_cache[0].column == j + 1 || m_cache[0].column == j - 1;
            entry = keepFirst ? &m_cache[1] : &m_cache[0];
            *entry = Cached{j, 0, column.base};
        }
        const std::int32_t row = i - top;
        if (row >= entry->row) {
            entry->cost += SumOfRows(blocks, entry->row, row);
        } else {
            entry->cost -= SumOfRows(blocks, row, entry->row);
        }
        entry->row = row;
        return entry->cost;
    }

private:
    struct Column {
        std::size_t offset = 0;
        std::int32_t first = 0;
        std::int32_t base = 0;
    };
    struct Cached {
        std::int32_t column = -1;
        std::int32_t row = 0;
        std::int32_t cost = 0;
    };

    // The first and last block of column j: rows i with |i - j| + |(p - i) - (q - j)| <= k.
    std::pair<std::int32_t, std::int32_t> Band(std::int32_t j, std::int64_t k) const noexcept {
        const std::int64_t delta = std::int64_t{m_q} - m_p;
        const std::int64_t low = std::max<std::int64_t>(1, j + FloorHalf(-k - delta));
        const std::int64_t high = std::min<std::int64_t>(m_p, j + CeilHalf(k - delta));
        const auto first = static_cast<std::int32_t>((std::min(low, high) - 1) / kRows);
        const auto last = static_cast<std::int32_t>((std::max(low, high) - 1) / kRows);
        return {first, last};
    }

    std::int32_t m_p;
    std::int32_t m_q;
    std::int32_t m_blocks;
    std::vector<Column> m_columns;
    std::vector<Block> m_store;
    std::size_t m_end = 0;
    mutable Cached m_cache[2];
};

} // namespace

Alignment AlignSymbols(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b,
                       std::uint32_t alphabet, std::size_t tableWords) {
    try {
        const auto p = static_cast<std::int32_t>(a.size());
        const auto q = static_cast<std::int32_t>(b.size());
        const std::int64_t longer = std::max(p, q);
        Matches matches(a, alphabet, BlocksFor(p), tableWords);
        BandedCosts costs(p, q);
        std::int64_t k =
            std::min<std::int64_t>(longer, std::abs(std::int64_t{q} - p) + std::int64_t{2} * kRows);
        for (;;) {
            costs.Fill(b, matches, k);
            const std::int32_t cost = costs(p, q);
            if (cost <= k) break;
            // At least the true cost, and at most the longer length: enough.
            k = std::min<std::int64_t>(cost, longer);
        }
        return TraceBack(p, q, costs);
    } catch (const std::bad_alloc&) {
        errors::Raise(errors::kOutOfMemory);
    } catch (const std::length_error&) {
        errors::Raise(errors::kOutOfMemory);
    }
}

Alignment AlignTexts(std::u16string_view a, std::u16string_view b) {
    std::vector<std::uint32_t> source;
    std::vector<std::uint32_t> target;
    std::vector<char16_t> alphabet;
    try {
        alphabet.assign(a.begin(), a.end());
        std::sort(alphabet.begin(), alphabet.end());
        alphabet.erase(std::unique(alphabet.begin(), alphabet.end()), alphabet.end());
        const auto symbol = [&alphabet](char16_t c) -> std::uint32_t {
            const auto at = std::lower_bound(alphabet.begin(), alphabet.end(), c);
            if (at == alphabet.end() || *at != c) return 0;
            return static_cast<std::uint32_t>(at - alphabet.begin()) + 1;
        };
        source.reserve(a.size());
        for (const char16_t c : a)
            source.push_back(symbol(c));
        target.reserve(b.size());
        for (const char16_t c : b)
            target.push_back(symbol(c));
    } catch (const std::bad_alloc&) {
        errors::Raise(errors::kOutOfMemory);
    }
    return AlignSymbols(source, target, static_cast<std::uint32_t>(alphabet.size()));
}

} // namespace jotwick::edit
