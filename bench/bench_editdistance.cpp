// GetCharEditDistance and GetWordEditDistance: time and peak memory.
//
// For two 10,000-character texts, (a) unrelated over 4 letters, (b) unrelated
// over 26 letters, (c) differing by 1% random edits, prints the time of
// GetCharEditDistance as a ratio to edlib's global alignment with its path
// (Debian libedlib-dev, EDLIB_MODE_NW, EDLIB_TASK_PATH) on the same texts
// (goal: at most 2), its peak extra memory as a fraction of the full cost
// matrix of (p + 1) x (q + 1) 32-bit integers (goal: at most 1/12), and how
// many times faster it is than the full matrix filled through calls of Equals
// by name. Then GetWordEditDistance of two 100,000-word texts differing by 1%:
// time and peak memory. Pass --quick to skip the calls by name.
#include "base/text.h"
#include "support/ceditdistance.h"
#include "support/clist.h"
#include "support/cstring.h"

#include <edlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <tuple> // for the member binders
#include <vector>

using namespace jotwick;

// ---------------------------------------------------------------------------
// Counting every allocation through operator new, to find peak memory.

namespace {

std::size_t g_current = 0;
std::size_t g_peak = 0;

void* Allocate(std::size_t size) {
    // A header in front of each block holds its size.
    void* block = std::malloc(size + 16);
    if (!block) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    g_current += size;
    g_peak = std::max(g_peak, g_current);
    return static_cast<char*>(block) + 16;
}

void Free(void* pointer) noexcept {
    if (!pointer) return;
    void* block = static_cast<char*>(pointer) - 16;
    g_current -= *static_cast<std::size_t*>(block);
    std::free(block);
}

} // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* pointer) noexcept { Free(pointer); }
void operator delete[](void* pointer) noexcept { Free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { Free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Free(pointer); }

namespace {

using Clock = std::chrono::steady_clock;

// Runs `call` `runs` times and answers the fastest time in seconds and the
// largest rise of allocated memory above what was allocated before it.
template <class Call>
std::pair<double, std::size_t> Measure(int runs, Call&& call) {
    double best = 1e300;
    std::size_t peak = 0;
    for (int r = 0; r < runs; ++r) {
        const std::size_t before = g_current;
        g_peak = g_current;
        const auto start = Clock::now();
        call();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::min(best, seconds);
        peak = std::max(peak, g_peak - before);
    }
    return {best, peak};
}

// An item of a class the library does not know, compared by name the way
// CString is: its Equals takes a text, so the argument gives its default value.
class Letter final : public Object {
public:
    std::u16string m_value;
    explicit Letter(char16_t c) : m_value(1, c) {}
    std::u16string_view TypeName() const noexcept override { return u"Letter"; }
    std::span<const Member> Members() const noexcept override {
        static constexpr std::array members{
            FieldMember<&Letter::m_value>(u"m_value", 0),
            MethodMember<&Letter::Equals>(u"Equals", 1),
        };
        return members;
    }
    bool Equals(std::u16string_view other) const { return other == m_value; }
};

Ref<CList> Letters(const std::u16string& text) {
    Ref<CList> list = MakeRef<CList>();
    for (const char16_t c : text)
        list->AddItem(MakeRef<Letter>(c));
    return list;
}

std::mt19937 g_random(20261222);

std::u16string RandomText(std::size_t length, int letters) {
    std::u16string text(length, u'a');
    for (char16_t& c : text)
        c = static_cast<char16_t>(u'a' + g_random() % letters);
    return text;
}

// `items` after `edits` random substitutions, insertions and deletions.
template <class Items, class Fresh>
Items Mutated(Items items, std::size_t edits, Fresh fresh) {
    for (std::size_t e = 0; e < edits; ++e) {
        const std::size_t at = g_random() % (items.size() + 1);
        switch (g_random() % 3) {
        case 0:
            if (at < items.size()) items[at] = fresh();
            break;
        case 1: items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), fresh()); break;
        default:
            if (at < items.size()) items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    return items;
}

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

int EdlibDistance(const std::string& a, const std::string& b) {
    EdlibAlignResult result =
        edlibAlign(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                   edlibNewAlignConfig(-1, EDLIB_MODE_NW, EDLIB_TASK_PATH, nullptr, 0));
    const int distance = result.editDistance;
    edlibFreeAlignResult(result);
    return distance;
}

double Megabytes(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

void CharacterCase(const char* name, const std::u16string& a, const std::u16string& b,
                   bool byName) {
    const Ref<CString> source = NewCString(a);
    std::int32_t edits = 0;
    const auto [fast, memory] =
        Measure(5, [&] { edits = source->GetCharEditDistance(b)->GetNumEdit(); });
    const std::string a8 = Narrow(a);
    const std::string b8 = Narrow(b);
    int anchorEdits = 0;
    const auto [anchor, anchorMemory] = Measure(5, [&] { anchorEdits = EdlibDistance(a8, b8); });
    (void)anchorMemory; // edlib allocates with malloc, which is not counted
    const double matrix = static_cast<double>(a.size() + 1) * static_cast<double>(b.size() + 1) * 4;

    std::printf("%s: %zu x %zu characters, %d edits (edlib %d)\n", name, a.size(), b.size(), edits,
                anchorEdits);
    std::printf("  time:   %.2f ms, edlib %.2f ms, ratio %.2f (goal: at most 2)\n", fast * 1e3,
                anchor * 1e3, fast / anchor);
    std::printf("  memory: peak %.2f MB, full matrix %.1f MB, fraction 1/%.1f (goal: at most "
                "1/12)\n",
                Megabytes(memory), matrix / (1024.0 * 1024.0),
                matrix / static_cast<double>(memory));
    if (byName) {
        const Ref<CList> s1 = Letters(a);
        const Ref<CList> s2 = Letters(b);
        Ref<CEditDistance> record = MakeRef<CEditDistance>();
        const auto [slow, slowMemory] = Measure(1, [&] { record->Calculate(s1, s2); });
        std::printf("  full matrix by name: %.2f s, peak %.1f MB; GetCharEditDistance is %.0f "
                    "times faster%s\n",
                    slow, Megabytes(slowMemory), slow / fast,
                    record->GetNumEdit() == edits ? "" : " (DIFFERENT RESULT)");
    }
}

} // namespace

int main(int argc, char** argv) {
    const bool byName = !(argc > 1 && std::strcmp(argv[1], "--quick") == 0);
    const std::size_t n = 10'000;

    CharacterCase("(a) unrelated, 4 letters", RandomText(n, 4), RandomText(n, 4), byName);
    CharacterCase("(b) unrelated, 26 letters", RandomText(n, 26), RandomText(n, 26), byName);
    const std::u16string original = RandomText(n, 26);
    const std::u16string edited =
        Mutated(original, n / 100, [] { return static_cast<char16_t>(u'a' + g_random() % 26); });
    CharacterCase("(c) 1% edits, 26 letters", original, edited, byName);

    // Words drawn from a vocabulary of 5,000, one to ten letters each.
    std::vector<std::u16string> vocabulary(5'000);
    for (std::u16string& word : vocabulary)
        word = RandomText(1 + g_random() % 10, 26);
    const auto word = [&] { return vocabulary[g_random() % vocabulary.size()]; };
    std::vector<std::u16string> words(100'000);
    for (std::u16string& w : words)
        w = word();
    const std::vector<std::u16string> changed = Mutated(words, words.size() / 100, word);
    const auto join = [](const std::vector<std::u16string>& list) {
        std::u16string text;
        for (const std::u16string& w : list)
            text += w + u' ';
        return text;
    };
    const Ref<CString> first = NewCString(join(words));
    const std::u16string second = join(changed);
    std::int32_t edits = 0;
    const auto [time, memory] =
        Measure(3, [&] { edits = first->GetWordEditDistance(second)->GetNumEdit(); });
    const double matrix =
        static_cast<double>(words.size() + 1) * static_cast<double>(changed.size() + 1) * 4;
    std::printf("words: %zu x %zu words, %d edits\n", words.size(), changed.size(), edits);
    std::printf("  time:   %.2f ms (goal: report)\n", time * 1e3);
    std::printf("  memory: peak %.1f MB, word lists included; the full matrix would be %.1f GB "
                "(goal: report)\n",
                Megabytes(memory), matrix / (1024.0 * 1024.0 * 1024.0));
    return 0;
}
