// CString: the library's string value object.
#pragma once

#include "object.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace jotwick {

class CList;
class CEditDistance;

// A reference-counted text. No operation changes m_value; every operation
// that yields text answers a new CString. Positions are 1-based code units.
class JOTWICK_API CString final : public Object {
public:
    static constexpr std::u16string_view kTypeName = u"CString";
    static constexpr std::u16string_view kInterfaceId = u"{6B1E2C40-3F5A-4D8E-9C21-7A0B5E4D1C01}";

    // The text; the class's default member.
    std::u16string m_value;

    CString() = default;
    explicit CString(std::u16string value) : m_value(std::move(value)) {}

    std::u16string_view TypeName() const noexcept override { return kTypeName; }
    std::span<const Member> Members() const noexcept override;

    // A new CString with the same text.
    Ref<CString> Clone() const;
    // Number of code units; error 6 beyond the 32-bit range.
    std::int32_t Length() const;
    // The text, undecorated.
    std::u16string ToStr() const;
    // True when `other` has the same code units.
    bool Equals(std::u16string_view other) const;
    // The text with every line break turned into one space.
    Ref<CString> SingleLine() const;
    // True when `str` occurs in the text; the empty `str` occurs in any non-empty text.
    bool Contains(std::u16string_view str) const;
    // True when a character of `chars` occurs in the text.
    bool ContainsAnyOf(std::u16string_view chars) const;
    // The code unit at `index` (1 to Length); TrapError otherwise.
    Ref<CString> GetChar(std::int32_t index) const;
    bool StartsWith(std::u16string_view str) const;
    bool EndsWith(std::u16string_view str) const;
    // The text after / before the first occurrence of `str`; TrapError when absent or empty.
    Ref<CString> GetRightFrom(std::u16string_view str) const;
    Ref<CString> GetLeftFrom(std::u16string_view str) const;

    // Replaces the leftmost `count` occurrences (-1: all) of `oldStr` by `newStr`.
    Ref<CString> Replace(std::u16string_view oldStr, std::u16string_view newStr,
                         std::int32_t count = -1) const;
    // Replaces a known prefix / suffix; TrapError when the text lacks it.
    Ref<CString> ReplaceFront(std::u16string_view oldStr, std::u16string_view newStr) const;
    Ref<CString> ReplaceEnd(std::u16string_view oldStr, std::u16string_view newStr) const;
    // Splits at delimiter characters; new CString items, no empty tokens.
    Ref<CList> GetTokens(std::u16string_view delimiters, bool returnDelimiters = false) const;
    // Without leading and trailing white space (space, tab, CR, LF).
    Ref<CString> Trim() const;
    Ref<CString> RemoveWhiteSpace() const;
    Ref<CString> CondenseWhiteSpace() const;
    // Code units in reverse order.
    Ref<CString> Reverse() const;
    // Conversions; TrapError "Cannot convert string: ..." when the text does not convert.
    std::int32_t ToLong() const;
    double ToDouble() const;
    double ToNumber() const;
    bool ToBoolean() const;
    Ref<CString> ToLower() const;
    Ref<CString> ToUpper() const;

    // One new CString per code unit.
    Ref<CList> ToCharList() const;
    // Edits turning this text into `other`, character by character / word by word.
    Ref<CEditDistance> GetCharEditDistance(std::u16string_view other) const;
    Ref<CEditDistance> GetWordEditDistance(std::u16string_view other) const;
};

// A new CString holding `text`.
JOTWICK_API Ref<CString> NewCString(std::u16string_view text);

} // namespace jotwick
