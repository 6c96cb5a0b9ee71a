// Text helpers: UTF-8 at the edges, decimal numbers, checked arithmetic.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace jotwick {

// Converts strict UTF-8 to UTF-16; raises error 13 on malformed input
// (overlong forms, surrogates, bytes past U+10FFFF, truncated sequences).
std::u16string FromUtf8(std::string_view utf8);

// Converts UTF-8 to UTF-16, writing U+FFFD for each byte that does not belong
// to a well-formed sequence (for messages from elsewhere, such as exception texts).
std::u16string FromUtf8Lossy(std::string_view utf8);

// True when `utf8` is well-formed UTF-8.
bool IsValidUtf8(std::string_view utf8) noexcept;

// Converts UTF-16 to UTF-8; raises error 13 on a lone surrogate.
std::string ToUtf8(std::u16string_view utf16);

// Converts UTF-16 to UTF-8, writing U+FFFD for a lone surrogate (for messages).
std::string ToUtf8Lossy(std::u16string_view utf16);

// Converts UTF-16 to UTF-8, writing a lone surrogate in its own three-byte form,
// which no UTF-8 check accepts (for text typed at a console, checked later).
std::string ToGeneralizedUtf8(std::u16string_view utf16);

// `value` in decimal: a leading minus sign when negative, no zeros in front, no blanks.
std::u16string ToDecimal(std::int64_t value);

// Reads a whole text as a number, independent of the locale: blanks (space,
// tab) around it, an optional sign, digits with an optional fraction after a
// full stop, an optional decimal exponent. Answers false for anything else
// and for a magnitude beyond the range of double.
bool ParseNumber(std::u16string_view text, double& value) noexcept;

// Rounds to the nearest 32-bit integer, a half to the even neighbour;
// answers false when the result lies outside the 32-bit range.
bool RoundToLong(double value, std::int32_t& result) noexcept;

// Sums and differences of 32-bit counts; raise error 6 instead of wrapping.
std::int32_t CheckedAdd(std::int32_t a, std::int32_t b);
std::int32_t CheckedSubtract(std::int32_t a, std::int32_t b);

// A size as a 32-bit count; raises error 6 when it does not fit.
std::int32_t CheckedCount(std::size_t size);

// Lower and upper case of one UTF-16 code unit (simple Unicode mapping that
// keeps the length; a surrogate half is returned unchanged).
char16_t LowerCase(char16_t c) noexcept;
char16_t UpperCase(char16_t c) noexcept;

} // namespace jotwick
