/*
 * Converts text between UTF-8 and UTF-16, reads and writes decimal numbers, and does 32-bit
 * arithmetic that raises instead of wrapping. The conversions share one decoder and one encoder
 * template, and their callbacks decide whether malformed input raises, is replaced or passes
 * through. Both templates allocate for the worst case, write through a bare pointer and trim at
 * the end, taking ASCII runs eight at a time. Case mapping reads tables that the first lookup
 * fills, so callers need no set-up.
 */
#include "text.h"

#include "error.h"
#include "text_native.h"
#include "text_runs.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>

namespace jotwick {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Decodes one UTF-8 sequence at `pos`; answers false when it is malformed.
bool DecodeUtf8(std::string_view s, std::size_t& pos, char32_t& out) noexcept {
    // The caller must pass pos below s.size(), because the first byte is read unchecked. Plain
    // char may be signed, hence the unsigned char.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        out = b0;
        ++pos;
        return true;
    }
    // The lead byte fixes the length and the smallest code point that needs it. Anything smaller
    // is an overlong form: C0 80 decodes to 0, below 0x80, and is refused.
    std::size_t length = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, out = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, out = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, out = b0 & 0x07, min = 0x10000;
    } else {
        return false;
    }
    if (s.size() - pos < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) return false;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        out = (out << 6) | (b & 0x3F);
    }
    if (out < min || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF)) return false;
    // Only success moves pos. After a failure it still marks the first byte of the bad sequence,
    // which DecodeAll reports and steps over.
    pos += length;
    return true;
}

// Walks UTF-16 code points; a lone surrogate is handed to `lone`, which raises
// or answers the code point written in its place. Writes
// through a pointer into room for the longest result (3 bytes a unit).
template <class Lone>
std::string EncodeUtf8(std::u16string_view s, Lone lone) {
    std::string out(s.size() * 3, '\0');
    char* to = out.data();
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Most texts are mostly ASCII: eight units at a time while they are.
        while (s.size() - i >= 8) {
            const std::uint64_t first = runs::Load(s.data() + i);
            const std::uint64_t second = runs::Load(s.data() + i + 4);
            if (!runs::IsAscii(first | second)) break;
            runs::Narrow(first, to);
            runs::Narrow(second, to + 4);
            to += 8;
            i += 8;
        }
        // The fast loop may have used up the text, and s[i] would then read past its end.
        if (i == s.size()) break;
        char32_t c = s[i];
        if (c < 0x80) {
            *to++ = static_cast<char>(c);
            continue;
        }
        if (IsHighSurrogate(c) && i + 1 < s.size() && IsLowSurrogate(s[i + 1])) {
            // For D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step skips the
            // low half, which would otherwise be taken for a lone one.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            // The callback's answer must stay below 0x10000, since one unit has room for three
            // bytes and not four.
            c = lone(c);
        }
        if (c < 0x800) {
            *to++ = static_cast<char>(0xC0 | (c >> 6));
            *to++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *to++ = static_cast<char>(0xE0 | (c >> 12));
            *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *to++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Two units in, four bytes out: within the room.
            *to++ = static_cast<char>(0xF0 | (c >> 18));
            *to++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *to++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return out;
}

// The case tables of the basic plane, built once from the platform's mapping.
struct CaseTables {
    std::array<char16_t, 0x10000> lower{};
    std::array<char16_t, 0x10000> upper{};

    CaseTables() {
        // The identity must come first: the Windows mapping converts the buffers in place, and the
        // POSIX one leaves entries untouched where it has no usable mapping or no locale.
        for (std::size_t c = 0; c < 0x10000; ++c) {
            lower[c] = upper[c] = static_cast<char16_t>(c);
        }
        native::MapCases(lower, upper);
    }
};

const CaseTables& Cases() {
    static const auto tables = std::make_unique<CaseTables>();
    return *tables;
}

// UTF-8 to UTF-16; `onError(pos)` is called at a malformed sequence starting at
// `pos` and either raises or answers the code unit that stands for one byte.
template <class OnError>
std::u16string DecodeAll(std::string_view utf8, OnError onError) {
    // Each byte gives at most one unit (four bytes give two).
    std::u16string out(utf8.size(), u'\0');
    char16_t* to = out.data();
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        // Eight ASCII bytes at a time while they are.
        while (utf8.size() - pos >= 8 && runs::IsAscii8(utf8.data() + pos)) {
            runs::Widen(utf8.data() + pos, to);
            runs::Widen(utf8.data() + pos + 4, to + 4);
            to += 8;
            pos += 8;
        }
        if (pos == utf8.size()) break;
        const auto byte = static_cast<unsigned char>(utf8[pos]);
        if (byte < 0x80) {
            *to++ = byte;
            ++pos;
            continue;
        }
        char32_t c = 0;
        // One bad byte costs one unit, and decoding resumes at the next byte. A text ending in E2
        // 82 therefore gives two U+FFFD in the lossy form, still within the room.
        if (!DecodeUtf8(utf8, pos, c)) {
            *to++ = onError(pos);
            ++pos;
            continue;
        }
        if (c < 0x10000) {
            *to++ = static_cast<char16_t>(c);
        } else {
            // The reverse of the encoder's sum: 0x1F600 leaves 0xF600, whose upper bits 0x3D give
            // D83D and whose low ten bits 0x200 give DE00.
            c -= 0x10000;
            *to++ = static_cast<char16_t>(0xD800 + (c >> 10));
            *to++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        }
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return out;
}

} // namespace

std::u16string FromUtf8(std::string_view utf8) {
    // The callback has no return statement and relies on Raise not coming back. The reported
    // position counts from 0.
    return DecodeAll(utf8, [](std::size_t pos) -> char16_t {
        errors::Raise(errors::kTypeMismatch,
                      u"Invalid UTF-8 at byte " + ToDecimal(static_cast<std::int64_t>(pos)));
    });
}

std::u16string FromUtf8Lossy(std::string_view utf8) {
    return DecodeAll(utf8, [](std::size_t) { return u'\uFFFD'; });
}

bool IsValidUtf8(std::string_view utf8) noexcept {
    std::size_t pos = 0;
    char32_t c = 0;
    while (pos < utf8.size()) {
        if (!DecodeUtf8(utf8, pos, c)) return false;
    }
    return true;
}

std::string ToUtf8(std::u16string_view utf16) {
    return EncodeUtf8(utf16, [](char32_t) -> char32_t {
        errors::Raise(errors::kTypeMismatch, u"Text holds a lone surrogate");
    });
}

std::string ToUtf8Lossy(std::u16string_view utf16) {
    return EncodeUtf8(utf16, [](char32_t) { return kReplacement; });
}

std::string ToGeneralizedUtf8(std::u16string_view utf16) {
    // D800 becomes ED A0 80, which DecodeUtf8 refuses by its surrogate test, so a later
    // IsValidUtf8 still finds it.
    return EncodeUtf8(utf16, [](char32_t lone) { return lone; });
}

std::u16string ToDecimal(std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room. It writes no terminator, hence the end pointer.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::u16string(buffer, result.ptr);
}

bool ParseNumber(std::u16string_view text, double& value) noexcept {
    const auto isBlank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    const auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;

    // Check the grammar, copy the number as ASCII for from_chars, and note
    // where its first significant digit stands (for out-of-range results).
    std::string ascii;
    ascii.reserve(end - begin);
    std::size_t i = begin;
    if (i < end && (text[i] == u'+' || text[i] == u'-')) {
        // A plus sign is checked but not copied, because from_chars accepts no leading plus.
        if (text[i] == u'-') ascii += '-';
        ++i;
    }
    std::size_t digits = 0;
    // "123.4" gives 2 and "0.005" gives -3; a written exponent is added later.
    std::int64_t magnitude = 0; // decimal exponent of the first significant digit
    bool significant = false;
    for (; i < end && isDigit(text[i]); ++i, ++digits) {
        ascii += static_cast<char>(text[i]);
        if (significant) ++magnitude;
        significant = significant || text[i] != u'0';
    }
    if (i < end && text[i] == u'.') {
        ascii += '.';
        for (++i; i < end && isDigit(text[i]); ++i, ++digits) {
            ascii += static_cast<char>(text[i]);
            if (!significant) --magnitude;
            significant = significant || text[i] != u'0';
        }
    }
    // Both parts share the count, so "5." and ".5" pass while "." and a blank text fail.
    if (digits == 0) return false;
    if (i < end && (text[i] == u'e' || text[i] == u'E')) {
        ascii += 'e';
        ++i;
        bool negative = false;
        if (i < end && (text[i] == u'+' || text[i] == u'-')) {
            negative = text[i] == u'-';
            ascii += static_cast<char>(text[i++]);
        }
        std::size_t exponentDigits = 0;
        std::int64_t exponent = 0;
        for (; i < end && isDigit(text[i]); ++i, ++exponentDigits) {
            ascii += static_cast<char>(text[i]);
            // The cap keeps a long run of exponent digits from overflowing. An exponent this large
            // settles the sign of magnitude in texts of ordinary length, and the sign is all that
            // is used.
            exponent = std::min<std::int64_t>(exponent * 10 + (text[i] - u'0'), 1'000'000'000);
        }
        if (exponentDigits == 0) return false;
        magnitude += negative ? -exponent : exponent;
    }
    if (i != end) return false;

    double parsed = 0;
    const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), parsed);
    // from_chars gives the same code for too large and too small, so magnitude decides:
    // "0.001e400" has 397 and fails, "1e-400" has -400 and reads as 0.
    if (result.ec == std::errc::result_out_of_range) {
        // Too small reads as zero; too large is no number of this type.
        if (magnitude > 0) return false;
        parsed = 0;
    } else if (result.ec != std::errc{} || result.ptr != ascii.data() + ascii.size()) {
        return false;
    }
    value = parsed;
    return true;
}

bool RoundToLong(double value, std::int32_t& result) noexcept {
    // nearbyint rounds half to even in the default rounding mode.
    const double rounded = std::nearbyint(value);
    // Written as a negated test so that NaN fails too. It must come before the cast, which is
    // undefined out of range. 2147483647.4 passes; 2147483647.5 rounds to 2147483648 and fails.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return false;
    result = static_cast<std::int32_t>(rounded);
    return true;
}

std::int32_t CheckedAdd(std::int32_t a, std::int32_t b) {
    std::int32_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) errors::Raise(errors::kOverflow);
    return sum;
}

std::int32_t CheckedSubtract(std::int32_t a, std::int32_t b) {
    std::int32_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) errors::Raise(errors::kOverflow);
    return difference;
}

std::int32_t CheckedCount(std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        errors::Raise(errors::kOverflow);
    }
    return static_cast<std::int32_t>(size);
}

// A 16-bit unit cannot exceed the 0x10000 entries, so the index needs no check.
char16_t LowerCase(char16_t c) noexcept { return Cases().lower[c]; }
char16_t UpperCase(char16_t c) noexcept { return Cases().upper[c]; }

} // namespace jotwick
