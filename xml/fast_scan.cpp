// The scanners of fast_scan.h. The vector ones are compiled for their
// instruction set with function attributes, so the rest of the library keeps
// the build's baseline (32-bit x86 builds have no SSE2 by default).
#include "fast_scan.h"

#include <cstdint>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define JOTWICK_X86_SCAN 1
#include <immintrin.h>
#endif

namespace jotwick::xml::detail {
namespace {

// 1 for the bytes that stop a scan of character data.
constexpr auto kStops = [] {
    struct Table {
        bool stop[256] = {};
    } table;
    for (int c = 0; c < 256; ++c) {
        table.stop[c] =
            c < 0x20 ? (c != '\t' && c != '\n') : (c >= 0x80 || c == '<' || c == '&' || c == ']');
    }
    return table;
}();

const char* ScanScalar(const char* p, const char* end) noexcept {
    // Eight bytes at a time: a word with none of the candidates (a byte below
    // 0x20 or above 0x7F, '<', '&', ']') is passed whole; tab and LF are
    // candidates that the byte loop then passes.
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        const auto zero = [&](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
        const std::uint64_t below = (word - 0x20 * kOnes) & ~word & kHigh;
        const std::uint64_t candidates = (word & kHigh) | below | zero(word ^ ('<' * kOnes)) |
                                         zero(word ^ ('&' * kOnes)) | zero(word ^ (']' * kOnes));
        if (candidates != 0) {
            for (int i = 0; i < 8; ++i) {
                if (kStops.stop[static_cast<unsigned char>(p[i])]) return p + i;
            }
        }
        p += 8;
    }
    while (p != end && !kStops.stop[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}

#if JOTWICK_X86_SCAN

// The stops of 16 bytes as a bit mask: a signed compare finds the controls and
// every byte of 0x80 and above, tab and LF are let through, and three equal
// compares find the markup.
__attribute__((target("sse2"))) inline unsigned Stops16(__m128i v) noexcept {
    const __m128i low = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
    const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                       _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
    const __m128i markup = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&'))),
        _mm_cmpeq_epi8(v, _mm_set1_epi8(']')));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(blank, low), markup)));
}

__attribute__((target("sse2"))) const char* ScanSse2(const char* p, const char* end) noexcept {
    while (end - p >= 32) {
        const unsigned a = Stops16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        const unsigned b = Stops16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
        if ((a | b) != 0) return p + __builtin_ctz(a | (b << 16));
        p += 32;
    }
    while (end - p >= 16) {
        const unsigned a = Stops16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        if (a != 0) return p + __builtin_ctz(a);
        p += 16;
    }
    return ScanScalar(p, end);
}

// The AVX2 stops of 32 bytes: two nibble lookups (vpshufb) whose bits meet
// only for a stop. The high nibble picks a row (0: controls, 1: controls,
// 2: '&', 3: '<', 5: ']', 8 to F: non-ASCII), the low nibble the columns of
// that row that stop. Few live registers, so that nothing spills to the stack
// (64-bit Windows compilers cannot align a 32-byte stack slot).
__attribute__((target("avx2"))) inline std::uint32_t Stops32(__m256i v) noexcept {
    const __m256i rows =
        _mm256_setr_epi8(1, 2, 4, 8, 0, 16, 0, 0, 32, 32, 32, 32, 32, 32, 32, 32, //
                         1, 2, 4, 8, 0, 16, 0, 0, 32, 32, 32, 32, 32, 32, 32, 32);
    // Column c: row 0 unless tab (9) or LF (10), row 1, '&' (6), '<' (C), ']' (D), non-ASCII.
    const __m256i columns =
        _mm256_setr_epi8(1 | 2 | 32, 1 | 2 | 32, 1 | 2 | 32, 1 | 2 | 32, 1 | 2 | 32, 1 | 2 | 32,
                         1 | 2 | 4 | 32, 1 | 2 | 32, 1 | 2 | 32, 2 | 32, 2 | 32, 1 | 2 | 32,
                         1 | 2 | 8 | 32, 1 | 2 | 16 | 32, 1 | 2 | 32, 1 | 2 | 32, //
                         1 | 2 | 32, 1 | 2 | 32, 1 | 2 | 32, 1 | 2 | 32, 1 | 2 | 32, 1 | 2 | 32,
                         1 | 2 | 4 | 32, 1 | 2 | 32, 1 | 2 | 32, 2 | 32, 2 | 32, 1 | 2 | 32,
                         1 | 2 | 8 | 32, 1 | 2 | 16 | 32, 1 | 2 | 32, 1 | 2 | 32);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
    const __m256i hit = _mm256_and_si256(_mm256_shuffle_epi8(rows, high),
                                         _mm256_shuffle_epi8(columns, _mm256_and_si256(v, nibble)));
    return ~static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(hit, _mm256_setzero_si256())));
}

__attribute__((target("avx2"))) const char* ScanAvx2(const char* p, const char* end) noexcept {
    while (end - p >= 64) {
        const std::uint32_t a = Stops32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
        const std::uint32_t b =
            Stops32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
        if ((a | b) != 0) {
            return a != 0 ? p + __builtin_ctz(a) : p + 32 + __builtin_ctz(b);
        }
        p += 64;
    }
    while (end - p >= 32) {
        const std::uint32_t a = Stops32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
        if (a != 0) return p + __builtin_ctz(a);
        p += 32;
    }
    return ScanScalar(p, end);
}

#endif

} // namespace

bool CanScan(Scan scan) noexcept {
    if (scan == Scan::Best || scan == Scan::Scalar) return true;
#if JOTWICK_X86_SCAN
#if defined(__x86_64__)
    if (scan == Scan::Sse2) return true; // in every x86-64 processor
#else
    if (scan == Scan::Sse2) return __builtin_cpu_supports("sse2");
#endif
    return scan == Scan::Avx2 && __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

TextScanner ScannerFor(Scan scan) noexcept {
#if JOTWICK_X86_SCAN
    if ((scan == Scan::Best || scan == Scan::Avx2) && CanScan(Scan::Avx2)) return &ScanAvx2;
    if (scan != Scan::Scalar && CanScan(Scan::Sse2)) return &ScanSse2;
#else
    (void)scan;
#endif
    return &ScanScalar;
}

} // namespace jotwick::xml::detail
