// CHashTable: time per operation at 1,000 and at 1,000,000 entries.
//
// Prints, after Google Benchmark's own table, the ratio of the per-operation
// times at the two sizes for AddItem, GetItem, SetItem, RemoveItem and
// GetIndexedItem, beside the goal (at most 2 for the first three). When
// Debian's libtsl-ordered-map is present, the same operations on
// tsl::ordered_map (an insertion-ordered hash map) and a lookup through
// std::unordered_map of folded key copies are measured as anchors.
#include "base/text.h"
#include "support/chashtable.h"
#include "support/clong.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#ifdef JOTWICK_HAVE_TSL_ORDERED_MAP
#include <tsl/ordered_map.h>
#endif

using namespace jotwick;

namespace {

// The two sizes every ratio compares. main builds benchmark names from these constants, so the
// registrations must use them too.
constexpr std::int64_t kSmall = 1'000;
constexpr std::int64_t kLarge = 1'000'000;
// Operations per timed batch for RemoveItem, whatever the size.
constexpr std::int64_t kRemovals = 1'000;

// Keys "Entry 0", "Entry 1", ...; probe orders are shuffled so that neighbours are not hot.
const std::vector<std::u16string>& Keys() {
    static const std::vector<std::u16string> keys = [] {
        std::vector<std::u16string> k;
        // Half as many keys again as the larger size, because GetIndexedItem with gaps first fills
        // n + n / 3 entries, 1,333,333 at the larger size.
        k.reserve(kLarge + kLarge / 2);
        for (std::int64_t i = 0; i < kLarge + kLarge / 2; ++i)
            k.push_back(u"Entry " + ToDecimal(i));
        return k;
    }();
    return keys;
}

// A permutation of 0 to n - 1. The same n and seed give the same order, which lets a table and its
// anchors be probed alike: seed 1 for lookups, seed 3 for removals.
std::vector<std::size_t> Shuffled(std::size_t n, std::uint32_t seed) {
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    return order;
}

// Copies of the first n keys in random order, laid out one after the other as a caller's
// own keys would be; hot = true takes only 1,000 of them, the same for every size.
std::vector<std::u16string> Probes(std::size_t n, std::uint32_t seed, bool hot = false) {
    std::vector<std::size_t> order = Shuffled(n, seed);
    // Expects n to be at least kSmall. With a smaller n, resize would append zeros and the first
    // key would be probed over and over.
    if (hot) order.resize(static_cast<std::size_t>(kSmall));
    std::vector<std::u16string> probes;
    probes.reserve(order.size());
    for (const std::size_t i : order)
        probes.push_back(Keys()[i]);
    return probes;
}

// Enters the first n keys in order, all with the same item, so that filling creates no item per
// entry. n must not exceed the number of Keys().
Ref<CHashTable> Filled(std::int64_t n, const Ref<Object>& item) {
    Ref<CHashTable> table = MakeRef<CHashTable>();
    for (std::int64_t i = 0; i < n; ++i)
        table->AddItem(Keys()[static_cast<std::size_t>(i)], item);
    return table;
}

void AddItem(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const Ref<Object> item = MakeRef<CLong>(1);
    // Each iteration fills a table from empty, so the time per operation includes whatever the
    // table spends on growing.
    for (auto _ : state) {
        Ref<CHashTable> table = MakeRef<CHashTable>();
        for (std::int64_t i = 0; i < n; ++i)
            table->AddItem(Keys()[static_cast<std::size_t>(i)], item);
        benchmark::DoNotOptimize(table.Get());
        // The table is dropped while the clock stands still. Left to the end of the loop body, its
        // destruction would come after ResumeTiming and be counted as insertion time.
        state.PauseTiming();
        table = {};
        state.ResumeTiming();
    }
    // Counts single insertions, not whole tables. RatioReporter derives the time per operation
    // from this rate, so each benchmark here must report its true number of operations.
    state.SetItemsProcessed(state.iterations() * n);
}

// range(1) != 0 looks up the same 1,000 keys whatever the size: the table's own cost
// without the cache misses that a working set of a million keys brings.
void GetItem(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const Ref<CHashTable> table = Filled(n, MakeRef<CLong>(1));
    // The probe keys are copied before timing starts, so the loop measures the lookup and not the
    // making of keys.
    const std::vector<std::u16string> probes =
        Probes(static_cast<std::size_t>(n), 1, state.range(1) != 0);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table->GetItem(probes[i]).Get());
        // Wraps with a comparison, which is cheaper than a division and matters when one lookup is
        // all that is timed.
        if (++i == probes.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void SetItem(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    // The table starts with items[1] everywhere. Pass 0 stores items[0], pass 1 stores items[1]
    // again, and so on, so each call replaces an item by a different one.
    const Ref<Object> items[2] = {MakeRef<CLong>(1), MakeRef<CLong>(2)};
    const Ref<CHashTable> table = Filled(n, items[1]);
    const std::vector<std::u16string> probes = Probes(static_cast<std::size_t>(n), 2);
    std::size_t i = 0;
    std::size_t pass = 0; // every pass over the keys stores the other item
    for (auto _ : state) {
        table->SetItem(probes[i], items[pass & 1]);
        if (++i == probes.size()) i = 0, ++pass;
    }
    state.SetItemsProcessed(state.iterations());
}

// Removes a batch of keys at random, then (untimed) adds them back at the end.
void RemoveItem(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const Ref<Object> item = MakeRef<CLong>(1);
    const Ref<CHashTable> table = Filled(n, item);
    // Batches are consecutive windows of this order: 0 to 999, then 1,000 to 1,999, wrapping at
    // the end. A window holds no key twice as long as n is at least kRemovals. At 1,000 entries
    // one batch empties the whole table.
    const std::vector<std::size_t> order = Shuffled(static_cast<std::size_t>(n), 3);
    std::size_t start = 0;
    for (auto _ : state) {
        for (std::int64_t k = 0; k < kRemovals; ++k) {
            table->RemoveItem(Keys()[order[(start + static_cast<std::size_t>(k)) % order.size()]]);
        }
        state.PauseTiming();
        // Puts back the same window before start moves on, so every timed batch begins with n
        // entries and finds all its keys present.
        for (std::int64_t k = 0; k < kRemovals; ++k) {
            table->AddItem(Keys()[order[(start + static_cast<std::size_t>(k)) % order.size()]],
                           item);
        }
        start = (start + kRemovals) % order.size();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRemovals);
}

// Positions at random; range(1) != 0 measures a table with gaps left by removals.
void GetIndexedItem(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const bool gaps = state.range(1) != 0;
    // The surplus is removed again below, so both variants are measured with n entries left. For n
    // = 1,000 the table is filled with 1,333 and loses 333 at random places.
    const std::int64_t extra = gaps ? n / 3 : 0;
    const Ref<CHashTable> table = Filled(n + extra, MakeRef<CLong>(1));
    const std::vector<std::size_t> removed = Shuffled(static_cast<std::size_t>(n + extra), 4);
    for (std::int64_t k = 0; k < extra; ++k)
        table->RemoveItem(Keys()[removed[static_cast<std::size_t>(k)]]);
    // Random positions from 1 to n, drawn ahead so that the generator is not timed. Their number,
    // 65,536, is a power of two, as the mask in the loop requires: after 65,535 the index returns
    // to 0.
    std::vector<std::int32_t> positions(1 << 16);
    std::mt19937 random(5);
    for (std::int32_t& p : positions)
        p = static_cast<std::int32_t>(random() % n) + 1;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table->GetIndexedItem(positions[i]).Get());
        i = (i + 1) & (positions.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

// Keys folded to lower case, for the anchors.
std::u16string Folded(std::u16string_view key) {
    // Folds unit by unit, so the length stays the same. The case tables are built at the first
    // LowerCase call, which for the anchors happens while their maps are filled, before timing.
    std::u16string folded(key);
    for (char16_t& c : folded)
        c = LowerCase(c);
    return folded;
}

// Anchor: std::unordered_map from folded key copies to entry positions.
void UnorderedMapLookup(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    std::unordered_map<std::u16string, std::size_t> index;
    for (std::int64_t i = 0; i < n; ++i)
        index.emplace(Folded(Keys()[static_cast<std::size_t>(i)]), i);
    const std::vector<std::u16string> probes = Probes(static_cast<std::size_t>(n), 1);
    std::size_t i = 0;
    for (auto _ : state) {
        // Folding the probe into a new string is part of the timed work, since this map cannot
        // ignore case by itself. Every probe is among the n keys entered, so find does not answer
        // end().
        benchmark::DoNotOptimize(index.find(Folded(probes[i]))->second);
        if (++i == probes.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

#ifdef JOTWICK_HAVE_TSL_ORDERED_MAP
// Hashes the folded units without making a folded copy. Keys that FoldedEqual takes as equal must
// hash alike, and both fold through LowerCase, so "Entry 1" and "ENTRY 1" meet in one entry.
// is_transparent allows a lookup by view.
struct FoldedHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view key) const noexcept {
        std::size_t h = 0xcbf29ce484222325u;
        for (const char16_t c : key)
            h = (h ^ LowerCase(c)) * 0x100000001b3u;
        return h;
    }
};
struct FoldedEqual {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const noexcept {
        // Folding maps one unit to one unit, so keys of different length cannot be equal. The test
        // also keeps b[i] within bounds.
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (LowerCase(a[i]) != LowerCase(b[i])) return false;
        }
        return true;
    }
};
using OrderedMap = tsl::ordered_map<std::u16string, Ref<Object>, FoldedHash, FoldedEqual>;

OrderedMap OrderedFilled(std::int64_t n, const Ref<Object>& item) {
    OrderedMap map;
    for (std::int64_t i = 0; i < n; ++i)
        map.emplace(Keys()[static_cast<std::size_t>(i)], item);
    return map;
}

void OrderedMapLookup(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const OrderedMap map = OrderedFilled(n, MakeRef<CLong>(1));
    const std::vector<std::u16string> probes = Probes(static_cast<std::size_t>(n), 1);
    std::size_t i = 0;
    for (auto _ : state) {
        // The view goes to the map directly, so no key is copied here, unlike in
        // UnorderedMapLookup. The arrow needs every probe to be present, which the shared first n
        // keys ensure.
        benchmark::DoNotOptimize(map.find(std::u16string_view(probes[i]))->second.Get());
        if (++i == probes.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

// Its erase keeps the order by moving every later entry.
void OrderedMapRemove(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const Ref<Object> item = MakeRef<CLong>(1);
    OrderedMap map = OrderedFilled(n, item);
    const std::vector<std::size_t> order = Shuffled(static_cast<std::size_t>(n), 3);
    std::size_t start = 0;
    const std::int64_t batch = n == kLarge ? 20 : kRemovals; // linear: a small batch will do
    for (auto _ : state) {
        for (std::int64_t k = 0; k < batch; ++k) {
            map.erase(std::u16string_view(
                Keys()[order[(start + static_cast<std::size_t>(k)) % order.size()]]));
        }
        state.PauseTiming();
        for (std::int64_t k = 0; k < batch; ++k) {
            map.emplace(Keys()[order[(start + static_cast<std::size_t>(k)) % order.size()]], item);
        }
        start = (start + static_cast<std::size_t>(batch)) % order.size();
        state.ResumeTiming();
    }
    // Must use batch and not kRemovals: at the larger size only 20 entries are erased per
    // iteration, and the wrong count would make erase look 50 times faster.
    state.SetItemsProcessed(state.iterations() * batch);
}
#endif

// Keeps each run's time per operation, by name, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keyed by the full benchmark name, such as "GetItem/1000000/0". A later run of the same name
    // replaces the earlier value.
    std::map<std::string, double> nanoseconds;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // The counter comes from SetItemsProcessed. A run without it stores nothing, and its
            // ratio is later printed as -1. A rate of 5,000,000 per second becomes 200 ns.
            const auto rate = run.counters.find("items_per_second");
            if (rate != run.counters.end() && rate->second.value > 0) {
                nanoseconds[run.benchmark_name()] = 1e9 / rate->second.value;
            }
        }
    }
};

} // namespace

// The library names each run by function and arguments joined with slashes, and main looks the
// results up by those names. Options that lengthen the name, such as MinTime, would break the
// lookup. Unit affects the console table but not the ratios, which come from the rate.
BENCHMARK(AddItem)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(GetItem)->Args({kSmall, 0})->Args({kLarge, 0})->Args({kSmall, 1})->Args({kLarge, 1});
BENCHMARK(SetItem)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(RemoveItem)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(GetIndexedItem)
    ->Args({kSmall, 0})
    ->Args({kLarge, 0})
    ->Args({kSmall, 1})
    ->Args({kLarge, 1});
BENCHMARK(UnorderedMapLookup)->Arg(kSmall)->Arg(kLarge);
#ifdef JOTWICK_HAVE_TSL_ORDERED_MAP
BENCHMARK(OrderedMapLookup)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(OrderedMapRemove)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);
#endif

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has taken the library's own flags out of argv, so anything left is a mistake and
    // stops the program before a long run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto& ns = reporter.nanoseconds;
    // Divides the first benchmark's time by the second's: 400 ns over 200 ns gives 2. Answers -1
    // when either did not run, as happens when a filter on the command line leaves it out.
    const auto ratio = [&](const std::string& large, const std::string& small) {
        const auto a = ns.find(large), b = ns.find(small);
        return a == ns.end() || b == ns.end() ? -1.0 : a->second / b->second;
    };
    // For benchmarks with the size as their one argument, named like "SetItem/1000".
    const auto line = [&](const char* what, const std::string& name, const char* goal) {
        const std::string small = name + "/" + std::to_string(kSmall);
        const std::string large = name + "/" + std::to_string(kLarge);
        std::printf("%-34s 1M / 1k per-op time = %7.2f   goal: %s\n", what, ratio(large, small),
                    goal);
    };
    std::printf("\n");
    line("CHashTable AddItem", "AddItem", "at most 2");
    // For benchmarks with a second argument, whose value ends the name: variant 1 of GetItem is
    // "GetItem/1000/1" and "GetItem/1000000/1".
    const auto pair = [&](const char* what, const std::string& name, int variant,
                          const char* goal) {
        const std::string suffix = "/" + std::to_string(variant);
        std::printf("%-34s 1M / 1k per-op time = %7.2f   goal: %s\n", what,
                    ratio(name + "/" + std::to_string(kLarge) + suffix,
                          name + "/" + std::to_string(kSmall) + suffix),
                    goal);
    };
    pair("CHashTable GetItem (lookup)", "GetItem", 0, "at most 2");
    pair("CHashTable GetItem, 1,000 hot keys", "GetItem", 1, "at most 2");
    line("CHashTable SetItem", "SetItem", "at most 2");
    line("CHashTable RemoveItem", "RemoveItem", "logarithmic (linear allowed)");
    pair("CHashTable GetIndexedItem", "GetIndexedItem", 0, "constant without gaps");
    pair("CHashTable GetIndexedItem, gaps", "GetIndexedItem", 1, "logarithmic (linear allowed)");
    line("anchor: unordered_map lookup", "UnorderedMapLookup", "-");
#ifdef JOTWICK_HAVE_TSL_ORDERED_MAP
    line("anchor: tsl::ordered_map lookup", "OrderedMapLookup", "-");
    line("anchor: tsl::ordered_map erase", "OrderedMapRemove", "- (linear)");
    const std::string large = "/" + std::to_string(kLarge);
    // Here ratio compares two containers at one size instead of two sizes of one container. Below
    // 1 means that CHashTable is faster.
    std::printf("%-34s CHashTable / tsl::ordered_map lookup at 1M = %7.2f\n",
                "CHashTable against the anchors",
                ratio("GetItem" + large + "/0", "OrderedMapLookup" + large));
    // The other way round from the lookup line: the anchor is on top, so a larger number favours
    // CHashTable.
    std::printf("%-34s tsl::ordered_map erase / CHashTable RemoveItem at 1M = %7.0f\n", "",
                ratio("OrderedMapRemove" + large, "RemoveItem" + large));
#endif
    // Both sides probe the same keys in the same order, seed 1, but the anchor's time includes
    // folding each probe.
    std::printf("%-34s CHashTable / unordered_map lookup at 1M = %7.2f\n", "",
                ratio("GetItem/" + std::to_string(kLarge) + "/0",
                      "UnorderedMapLookup/" + std::to_string(kLarge)));
    return 0;
}
