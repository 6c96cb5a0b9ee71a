// A table-driven base64 codec. Debian's base64 libraries do not fit: libb64
// skips characters outside the alphabet instead of refusing them, and
// libbaseencode works on whole NUL-terminated strings that it allocates, so
// neither can decode a text arriving in pieces while parsing. The loops for
// whole blocks use SSSE3 (and AVX2 for decoding) where the processor has it:
// the scalar tables ran at about 0.8 GB/s, which alone cost a log of large
// binary entries a tenth of its load time against a bare parse.
#include "base64.h"

#include "text.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Without this macro the vector functions and the calls to them drop out, and the scalar loops do
// all the work.
#define JOTWICK_BASE64_SSSE3 1
#endif

namespace jotwick::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two characters for every 12 bits, so that 3 bytes take two lookups.
struct EncodeTable {
    std::array<char, std::size_t{2} * 4096> pairs{};
    constexpr EncodeTable() {
        // The upper six bits of i pick the first character, the lower six the second: 1238 splits
        // into 19 and 22, so its pair is "TW".
        for (std::size_t i = 0; i < 4096; ++i) {
            pairs[2 * i] = kAlphabet[i >> 6];
            pairs[2 * i + 1] = kAlphabet[i & 63];
        }
    }
};
constexpr EncodeTable kEncode;

// Lies above the 24 bits that four shifted sextets fill, so one test on four ORed slot entries
// covers the whole group.
constexpr std::uint32_t kInvalid = 0x01000000u; // flag bit: not a sextet
// The kinds that are no sextet are negative, so kind >= 0 tests for an alphabet character.
constexpr int kBlank = -1;
constexpr int kPad = -2;
constexpr int kBad = -3;

// The sextet of each character shifted into place for its slot in a group of 4.
struct DecodeTable {
    std::array<std::array<std::uint32_t, 256>, 4> slot{};
    std::array<int, 256> kind{};
    constexpr DecodeTable() {
        for (auto& row : slot)
            row.fill(kInvalid);
        kind.fill(kBad);
        for (int i = 0; i < 64; ++i) {
            const auto c = static_cast<unsigned char>(kAlphabet[i]);
            const auto value = static_cast<std::uint32_t>(i);
            slot[0][c] = value << 18;
            slot[1][c] = value << 12;
            slot[2][c] = value << 6;
            slot[3][c] = value;
            kind[c] = i;
        }
        // These characters keep kInvalid in slot, so Feed's loop over whole groups stops at them
        // and leaves them to its single-character step.
        kind[' '] = kind['\t'] = kind['\r'] = kind['\n'] = kBlank;
        kind['='] = kPad;
    }
};
constexpr DecodeTable kDecode;

#ifdef JOTWICK_BASE64_SSSE3
// Functions with the ssse3 target may run only after this answers true: another processor would
// meet illegal instructions.
bool HaveSsse3() noexcept {
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}

// Encodes 12 bytes to 16 characters per step while 16 bytes are readable.
__attribute__((target("ssse3"))) void EncodeBlocks(const std::uint8_t*& in, std::size_t& left,
                                                   char*& out) noexcept {
    // Lays out the bytes b0 b1 b2 of a group as b1 b0 b2 b1, so that the low 16-bit word holds the
    // first two sextets whole and the high word the last two.
    const __m128i spread = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
    const __m128i shiftLut =
        _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                      '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    // A load reads 16 bytes though only 12 are used; a rest of up to 15 bytes is left to Encode's
    // scalar loop.
    while (left >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        v = _mm_shuffle_epi8(v, spread);
        const __m128i t0 = _mm_and_si128(v, _mm_set1_epi32(0x0fc0fc00));
        // Multiplying stands in for shifts that differ per word: the high halves here shift right
        // by 10 and 6, the low halves below shift left by 4 and 8. Each byte of indices then holds
        // one sextet, in text order.
        const __m128i t1 = _mm_mulhi_epu16(t0, _mm_set1_epi32(0x04000040));
        const __m128i t2 = _mm_and_si128(v, _mm_set1_epi32(0x003f03f0));
        const __m128i t3 = _mm_mullo_epi16(t2, _mm_set1_epi32(0x01000010));
        const __m128i indices = _mm_or_si128(t1, t3);
        // Picks the entry of shiftLut: 0 for sextets up to 51, 1 to 10 for digits, 11 for "+", 12
        // for "/"; the comparison then moves sextets below 26 to 13. Sextet 62 gives 11, whose
        // offset -19 makes it 43, "+".
        __m128i shift = _mm_subs_epu8(indices, _mm_set1_epi8(51));
        const __m128i less = _mm_cmpgt_epi8(_mm_set1_epi8(26), indices);
        shift = _mm_or_si128(shift, _mm_and_si128(less, _mm_set1_epi8(13)));
        shift = _mm_shuffle_epi8(shiftLut, shift);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi8(shift, indices));
        in += 12;
        left -= 12;
        out += 16;
    }
}

bool HaveAvx2() noexcept {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

// DecodeBlocks' steps on 32 characters (24 bytes) at a time, while at least 44
// characters remain (so that the 32-byte store stays inside the caller's
// room); stops at the first block holding anything but alphabet characters.
__attribute__((target("avx2"))) void
DecodeWideBlocks(const unsigned char*& p, const unsigned char* end, std::uint8_t*& out) noexcept {
    // A character is in the alphabet when the entries for its two nibbles share no bit. "A" (0x41)
    // gives 0x11 and 0x04, which share none; "=" (0x3D) gives 0x1B and 0x02, which share 0x02.
    // Bytes from 0x80 up meet 0x10, a bit that each entry of lutLo has.
    const __m256i lutLo =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                                  0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A));
    const __m256i lutHi =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                                  0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10));
    // Offsets from character to sextet, by high nibble: "0" is 48 + 4 = 52, "A" is 65 - 65 = 0,
    // "a" is 97 - 71 = 26.
    const __m256i lutRoll = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0));
    const __m256i mask2F = _mm256_set1_epi8(0x2F);
    const __m256i order = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    // Each half holds 12 bytes in its first three words: close the gap.
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    // 44 characters stand for 33 bytes, enough for the 32-byte store; 40 would stand for only 30.
    while (end - p >= 44) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        // The shift works on 32-bit words and drags in bits of the neighbouring character. The
        // mask clears bit 7, which would make the shuffle answer 0; the shuffle ignores bits 4 to
        // 6.
        const __m256i hiNibbles = _mm256_and_si256(_mm256_srli_epi32(v, 4), mask2F);
        const __m256i loNibbles = _mm256_and_si256(v, mask2F);
        const __m256i hi = _mm256_shuffle_epi8(lutHi, hiNibbles);
        const __m256i lo = _mm256_shuffle_epi8(lutLo, loNibbles);
        const __m256i bad = _mm256_and_si256(lo, hi);
        // Leaving before the store and before p moves keeps the whole block unread, so the
        // narrower loops can still take its good beginning.
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(bad, _mm256_setzero_si256())) != -1) break;
        const __m256i is2F = _mm256_cmpeq_epi8(v, mask2F);
        // "/" shares its high nibble with "+", so is2F (-1) moves it from entry 2 to entry 1: 47 +
        // 16 = 63, against 43 + 19 = 62 for "+".
        v = _mm256_add_epi8(v, _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(is2F, hiNibbles)));
        // Joins sextets by multiply and add: first * 64 + second, then first pair * 4096 + second
        // pair. "TWFu" is 19, 22, 5, 46, then 1238 and 366, then 0x4D616E. The word lies in memory
        // lowest byte first, so `order` reverses its three bytes.
        const __m256i pairs = _mm256_maddubs_epi16(v, _mm256_set1_epi32(0x01400140));
        const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, order), join);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
        p += 32;
        out += 24;
    }
}

// Decodes 16 characters to 12 bytes per step while at least 24 characters
// remain (so that the 16-byte store stays inside the caller's room); stops
// at the first block holding anything but alphabet characters.
__attribute__((target("ssse3"))) void
DecodeBlocks(const unsigned char*& p, const unsigned char* end, std::uint8_t*& out) noexcept {
    const __m128i lutLo = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                        0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m128i lutHi = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                                        0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m128i lutRoll = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i mask2F = _mm_set1_epi8(0x2F);
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    // 24 characters stand for 18 bytes, enough for the 16-byte store; 20 would stand for only 15.
    while (end - p >= 24) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hiNibbles = _mm_and_si128(_mm_srli_epi32(v, 4), mask2F);
        const __m128i loNibbles = _mm_and_si128(v, mask2F);
        const __m128i hi = _mm_shuffle_epi8(lutHi, hiNibbles);
        const __m128i lo = _mm_shuffle_epi8(lutLo, loNibbles);
        const __m128i bad = _mm_and_si128(lo, hi);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) != 0xFFFF) break;
        const __m128i is2F = _mm_cmpeq_epi8(v, mask2F);
        v = _mm_add_epi8(v, _mm_shuffle_epi8(lutRoll, _mm_add_epi8(is2F, hiNibbles)));
        const __m128i pairs = _mm_maddubs_epi16(v, _mm_set1_epi32(0x01400140));
        const __m128i words = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(words, order));
        p += 16;
        out += 12;
    }
}

// The alphabet checks of DecodeWideBlocks and DecodeBlocks alone: passes over
// whole blocks of alphabet characters. Four blocks are judged at a time, so
// that a long run takes one branch for 128 characters (33 GB/s here, where one
// branch for 32 gave 22).
__attribute__((target("avx2"))) inline __m256i
WideNonAlphabet(const unsigned char* p, __m256i lutLo, __m256i lutHi, __m256i mask2F) noexcept {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i hi =
        _mm256_shuffle_epi8(lutHi, _mm256_and_si256(_mm256_srli_epi32(v, 4), mask2F));
    const __m256i lo = _mm256_shuffle_epi8(lutLo, _mm256_and_si256(v, mask2F));
    return _mm256_and_si256(lo, hi); // nonzero in each byte outside the alphabet
}

__attribute__((target("avx2"))) void SkipWideAlphabet(const unsigned char*& p,
                                                      const unsigned char* end) noexcept {
    const __m256i lutLo =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                                  0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A));
    const __m256i lutHi =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                                  0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10));
    const __m256i mask2F = _mm256_set1_epi8(0x2F);
    while (end - p >= 128) {
        const __m256i bad =
            _mm256_or_si256(_mm256_or_si256(WideNonAlphabet(p, lutLo, lutHi, mask2F),
                                            WideNonAlphabet(p + 32, lutLo, lutHi, mask2F)),
                            _mm256_or_si256(WideNonAlphabet(p + 64, lutLo, lutHi, mask2F),
                                            WideNonAlphabet(p + 96, lutLo, lutHi, mask2F)));
        // The joined result does not tell which block failed, so the loop below goes over these
        // characters again, 32 at a time.
        if (!_mm256_testz_si256(bad, bad)) break;
        p += 128;
    }
    while (end - p >= 32) {
        const __m256i bad = WideNonAlphabet(p, lutLo, lutHi, mask2F);
        if (!_mm256_testz_si256(bad, bad)) break;
        p += 32;
    }
}

__attribute__((target("ssse3"))) void SkipAlphabet(const unsigned char*& p,
                                                   const unsigned char* end) noexcept {
    const __m128i lutLo = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                        0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m128i lutHi = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                                        0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m128i mask2F = _mm_set1_epi8(0x2F);
    // Takes over where SkipWideAlphabet stopped, or from the start without AVX2, and leaves fewer
    // than 16 characters of the run to AlphabetRun's own loop.
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hi = _mm_shuffle_epi8(lutHi, _mm_and_si128(_mm_srli_epi32(v, 4), mask2F));
        const __m128i lo = _mm_shuffle_epi8(lutLo, _mm_and_si128(v, mask2F));
        const __m128i bad = _mm_and_si128(lo, hi);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) != 0xFFFF) break;
        p += 16;
    }
}
#endif

} // namespace

std::size_t EncodedLength(std::size_t size) noexcept { return (size + 2) / 3 * 4; }

void Encode(std::span<const std::uint8_t> bytes, char* out) noexcept {
    const std::uint8_t* in = bytes.data();
    std::size_t left = bytes.size();
    const char* pairs = kEncode.pairs.data();
#ifdef JOTWICK_BASE64_SSSE3
    // Moves in, left and out along, so the scalar loop goes on from where the blocks stopped.
    if (HaveSsse3()) EncodeBlocks(in, left, out);
#endif
    while (left >= 3) {
        const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
        std::memcpy(out, pairs + std::size_t{2} * (v >> 12), 2);
        std::memcpy(out + 2, pairs + std::size_t{2} * (v & 0xFFF), 2);
        in += 3;
        out += 4;
        left -= 3;
    }
    // One or two last bytes are filled up with zero bits: 0x4D alone gives the sextets 19 and 16,
    // "TQ==", and 0x4D 0x61 gives "TWE=".
    if (left > 0) {
        const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (left > 1 ? in[1] << 8 : 0);
        out[0] = kAlphabet[(v >> 18) & 63];
        out[1] = kAlphabet[(v >> 12) & 63];
        out[2] = left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        out[3] = '=';
    }
}

std::size_t AlphabetRun(std::string_view text) noexcept {
    const auto* const start = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* p = start;
    const unsigned char* const end = p + text.size();
#ifdef JOTWICK_BASE64_SSSE3
    if (HaveAvx2()) SkipWideAlphabet(p, end);
    if (HaveSsse3()) SkipAlphabet(p, end);
#endif
    // The vector passes stop only at block borders; this loop finds the exact end of the run.
    while (p != end && kDecode.kind[*p] >= 0)
        ++p;
    return static_cast<std::size_t>(p - start);
}

bool IsCanonical(std::string_view text) noexcept {
    if (text.size() % 4 != 0) return false;
    std::size_t data = text.size();
    // At most two "=" come off; a third would stay in the data and fail the alphabet check. An
    // empty text passes, being what Encode writes for no bytes.
    if (data > 0 && text[data - 1] == '=') --data;
    if (data > 0 && text[data - 1] == '=' && data + 1 == text.size()) --data;
    if (AlphabetRun(text.substr(0, data)) != data) return false;
    const std::size_t padding = text.size() - data;
    if (padding == 0) return true;
    if (data % 4 < 2) return false; // "=" where a group needs data
    // The bits of the last character that fall outside the last byte.
    const int last = kDecode.kind[static_cast<unsigned char>(text[data - 1])];
    // With two "=" the last sextet gives 2 bits to the byte and 4 must be clear; with one "=", 2
    // must be. "TQ==" passes (16 & 15 is 0), "TR==" does not (17 & 15 is 1), though Feed decodes
    // both to 0x4D.
    return (last & (padding == 2 ? 0x0F : 0x03)) == 0;
}

std::string Encode(std::span<const std::uint8_t> bytes) {
    std::string text(EncodedLength(bytes.size()), '\0');
    Encode(bytes, text.data());
    return text;
}

bool Decoder::Fail(std::u16string why) noexcept {
    try {
        m_error = u"Invalid base64 text: " + why;
    } catch (...) {
        // Building the message can run out of memory; the text is still refused, with an empty
        // Error().
        m_error.clear();
    }
    return false;
}

// A group may be split between calls: m_bits, m_count and m_padding carry its beginning over, so
// the pieces must come in order to the same Decoder. On a refusal `written` still counts the bytes
// of the whole groups before the fault.
bool Decoder::Feed(std::string_view text, std::uint8_t* out, std::size_t& written) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();
    std::uint8_t* const start = out;
    const auto& slot = kDecode.slot;
    // Each pass decodes all the whole groups it can, then takes one character singly. After a line
    // break between groups the next pass is fast again; a break inside a group leaves the rest of
    // that group to single steps.
    while (p < end) {
        // Fast path: whole groups of four alphabet characters.
        if (m_count == 0 && !m_ended) {
#ifdef JOTWICK_BASE64_SSSE3
            if (HaveAvx2()) DecodeWideBlocks(p, end, out);
            if (HaveSsse3()) DecodeBlocks(p, end, out);
#endif
            while (end - p >= 4) {
                const std::uint32_t v =
                    slot[0][p[0]] | slot[1][p[1]] | slot[2][p[2]] | slot[3][p[3]];
                if (v & kInvalid) break;
                out[0] = static_cast<std::uint8_t>(v >> 16);
                out[1] = static_cast<std::uint8_t>(v >> 8);
                out[2] = static_cast<std::uint8_t>(v);
                out += 3;
                p += 4;
            }
            // The step below reads a character without checking for the end.
            if (p == end) break;
        }
        const unsigned char c = *p++;
        const int kind = kDecode.kind[c];
        const std::uint64_t position =
            m_position +
            static_cast<std::uint64_t>(p - 1 - reinterpret_cast<const unsigned char*>(text.data()));
        // Comes before the check of m_ended, so a line break after the padding is accepted.
        if (kind == kBlank) continue;
        if (kind == kBad) {
            const std::u16string what = c >= 0x21 && c < 0x7F
                                            ? u"character '" + std::u16string(1, char16_t(c)) + u"'"
                                            : u"byte " + ToDecimal(c);
            written = static_cast<std::size_t>(out - start);
            return Fail(what + u" at offset " + ToDecimal(static_cast<std::int64_t>(position)));
        }
        if (m_ended) {
            written = static_cast<std::size_t>(out - start);
            return Fail(u"data after the padding at offset " +
                        ToDecimal(static_cast<std::int64_t>(position)));
        }
        if (kind == kPad) {
            // One sextet cannot fill a byte, so "=" may stand only third or fourth in a group.
            if (m_count < 2) {
                written = static_cast<std::size_t>(out - start);
                return Fail(u"misplaced '=' at offset " +
                            ToDecimal(static_cast<std::int64_t>(position)));
            }
            ++m_padding;
            // Padding shifts in a zero sextet, which keeps the data bits at the places that the
            // split into bytes expects.
            m_bits <<= 6;
        } else {
            if (m_padding > 0) {
                written = static_cast<std::size_t>(out - start);
                return Fail(u"data after the padding at offset " +
                            ToDecimal(static_cast<std::int64_t>(position)));
            }
            m_bits = (m_bits << 6) | static_cast<std::uint32_t>(kind);
        }
        // Padding counts towards the four. "TQ==" makes m_bits 0x4D0000 with m_padding 2, so one
        // byte, 0x4D, is written.
        if (++m_count == 4) {
            const int bytes = 3 - m_padding;
            out[0] = static_cast<std::uint8_t>(m_bits >> 16);
            if (bytes > 1) out[1] = static_cast<std::uint8_t>(m_bits >> 8);
            if (bytes > 2) out[2] = static_cast<std::uint8_t>(m_bits);
            out += bytes;
            // m_padding is cleared for the next group, so this flag has to remember that only
            // blanks may follow, in later pieces too.
            m_ended = m_padding > 0;
            m_count = 0;
            m_padding = 0;
            m_bits = 0;
        }
    }
    // Blanks count too, so the offsets in messages are those of the whole text, not of one piece.
    m_position += text.size();
    written = static_cast<std::size_t>(out - start);
    return true;
}

bool Decoder::Finish() noexcept {
    // An unfinished group may have its data already, as in "TQ=", and is still refused. An empty
    // text passes.
    if (m_count != 0) return Fail(u"the text ends inside a group of four characters");
    return true;
}

void Append(std::string& out, std::span<const std::uint8_t> bytes) {
    // `bytes` must not point into `out`: the resize may move its storage.
    const std::size_t start = out.size();
    out.resize(start + EncodedLength(bytes.size()));
    Encode(bytes, out.data() + start);
}

bool Decode(std::string_view text, std::vector<std::uint8_t>& out, std::u16string& why) {
    Decoder decoder;
    // Sized for the largest result before decoding, since Feed does not check the room; cut to the
    // true length afterwards.
    out.resize(Decoder::MaxDecodedLength(text.size()));
    std::size_t written = 0;
    if (!decoder.Feed(text, out.data(), written) || !decoder.Finish()) {
        why = decoder.Error();
        out.clear();
        return false;
    }
    out.resize(written);
    return true;
}

} // namespace jotwick::base64
