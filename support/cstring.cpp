/*
 * Answers questions about the text in m_value and derives new texts from it. The const methods
 * read m_value through views or local copies and hand any resulting text to NewCString, so they
 * keep no state between calls and need no call order. Replace, SingleLine and the removing and
 * condensing of white space all run on ReplaceOccurrences, which ReplaceWhileContained repeats to
 * collapse runs. Calls by name enter through the Members table, and bad input leaves through a
 * raised error before a result is returned.
 */
#include "cstring.h"

#include "base/text.h"
#include "ceditdistance.h"
#include "clist.h"
#include "utilities.h"

#include <algorithm>
#include <array>
#include <tuple> // for the member binders

namespace jotwick {
namespace {

// Serves both as a two-unit sequence to search for and, in SingleLine's find_first_of, as a set of
// two separate characters.
constexpr std::u16string_view kCrLf = u"\r\n";

// Space, tab, carriage return and line feed; nothing else counts as white space.
constexpr bool IsWhiteSpace(char16_t c) noexcept {
    // Trim relies on this test, while RemoveWhiteSpace and CondenseWhiteSpace spell out the same
    // four characters themselves, so a change to the set has to be made in each place.
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The replacement rule shared by Replace and the white-space operations:
// the leftmost `count` occurrences of `search` (all of them for -1) become
// `replacement`, scanning left to right without overlaps and never searching
// an inserted replacement again. An empty search string or a count of 0
// leaves the text as it is; a count below -1 replaces nothing, since no
// number of replacements is below it.
std::u16string ReplaceOccurrences(std::u16string_view text, std::u16string_view search,
                                  std::u16string_view replacement, std::int32_t count) {
    if (text.empty()) return {};
    if (search.empty() || count == 0) return std::u16string(text);
    std::u16string result;
    // A starting capacity only; the string still grows when the replacement is longer than the
    // search text.
    result.reserve(text.size());
    std::size_t position = 0;
    std::int64_t replaced = 0;
    for (;;) {
        const std::size_t found = text.find(search, position);
        // A count below -1 stops here on the first round, because 0 replaced is already above it,
        // and the whole text is then appended below.
        if (found == std::u16string_view::npos || (count != -1 && replaced >= count)) break;
        result.append(text.substr(position, found - position));
        result.append(replacement);
        // Stepping past the whole match keeps matches from overlapping: replacing "aa" by "b" in
        // "aaa" gives "b" and goes on at position 2, so the result is "ba". The step is at least 1
        // because an empty search has already returned.
        position = found + search.size();
        ++replaced;
    }
    result.append(text.substr(position));
    return result;
}

// Applies the replacement rule to every occurrence until none is left. Each
// pass at least halves every run of the pattern, so a run of n repetitions
// takes about log2(n) linear passes rather than n.
void ReplaceWhileContained(std::u16string& text, std::u16string_view search,
                           std::u16string_view replacement) {
    // Ends only if `search` is not empty and replacing it shortens the text, as with each pair of
    // arguments used here. Five spaces condensed from two to one become 3, then 2, then 1.
    while (text.find(search) != std::u16string::npos) {
        text = ReplaceOccurrences(text, search, replacement, -1);
    }
}

// "Cannot convert string: " + text + " to " + what.
[[noreturn]] void RaiseCannotConvert(std::u16string_view text, std::u16string_view what) {
    std::u16string message = u"Cannot convert string: ";
    message += text;
    message += u" to ";
    message += what;
    RaiseTrap(std::move(message));
}

// "String: " CR LF text CR LF + complaint + argument.
[[noreturn]] void RaiseStringMessage(std::u16string_view text, std::u16string_view complaint,
                                     std::u16string_view argument) {
    // Nothing is put between the complaint and the argument, so the complaint has to bring its own
    // spaces, as in " does not contain: ".
    std::u16string message = u"String: ";
    message += kCrLf;
    message += text;
    message += kCrLf;
    message += complaint;
    message += argument;
    RaiseTrap(std::move(message));
}

// Replace by name: `count` may be left out (-1, every occurrence).
Variant InvokeReplace(Object& self, std::span<const Variant> args) {
    // The counts are checked before the arguments are read, since indexing a span past its end is
    // undefined.
    if (args.size() < 2) errors::Raise(errors::kArgumentNotOptional);
    if (args.size() > 3) errors::Raise(errors::kWrongArgumentCount);
    const std::u16string oldStr = args[0].ToText();
    const std::u16string newStr = args[1].ToText();
    const std::int32_t count = args.size() == 3 ? args[2].ToLong() : -1;
    // The cast is unchecked: `self` has to be a CString, which holds as long as this function is
    // listed only in CString's own table.
    return Variant(static_cast<CString&>(self).Replace(oldStr, newStr, count));
}

// GetTokens by name: `returnDelimiters` may be left out (false).
Variant InvokeGetTokens(Object& self, std::span<const Variant> args) {
    if (args.empty()) errors::Raise(errors::kArgumentNotOptional);
    if (args.size() > 2) errors::Raise(errors::kWrongArgumentCount);
    const std::u16string delimiters = args[0].ToText();
    // The size test comes first so that args[1] is read only when it was passed.
    const bool returnDelimiters = args.size() == 2 && args[1].ToBoolean();
    return Variant(static_cast<CString&>(self).GetTokens(delimiters, returnDelimiters));
}

} // namespace

std::span<const Member> CString::Members() const noexcept {
    // Replace and GetTokens have their own invokers because a pointer to a member function does
    // not carry default arguments. The table is static, so the returned span stays valid after the
    // call.
    static constexpr std::array members{
        FieldMember<&CString::m_value>(u"m_value", 0),
        MethodMember<&CString::Clone>(u"Clone", 1),
        MethodMember<&CString::Length>(u"Length", 2),
        MethodMember<&CString::ToStr>(u"ToStr", 3),
        MethodMember<&CString::Equals>(u"Equals", 4),
        MethodMember<&CString::SingleLine>(u"SingleLine", 5),
        MethodMember<&CString::Contains>(u"Contains", 6),
        MethodMember<&CString::ContainsAnyOf>(u"ContainsAnyOf", 7),
        MethodMember<&CString::GetChar>(u"GetChar", 8),
        MethodMember<&CString::StartsWith>(u"StartsWith", 9),
        MethodMember<&CString::EndsWith>(u"EndsWith", 10),
        MethodMember<&CString::GetRightFrom>(u"GetRightFrom", 11),
        MethodMember<&CString::GetLeftFrom>(u"GetLeftFrom", 12),
        Member{u"Replace", 13, &InvokeReplace},
        MethodMember<&CString::ReplaceFront>(u"ReplaceFront", 14),
        MethodMember<&CString::ReplaceEnd>(u"ReplaceEnd", 15),
        Member{u"GetTokens", 16, &InvokeGetTokens},
        MethodMember<&CString::Trim>(u"Trim", 17),
        MethodMember<&CString::RemoveWhiteSpace>(u"RemoveWhiteSpace", 18),
        MethodMember<&CString::CondenseWhiteSpace>(u"CondenseWhiteSpace", 19),
        MethodMember<&CString::Reverse>(u"Reverse", 20),
        MethodMember<&CString::ToLong>(u"ToLong", 21),
        MethodMember<&CString::ToDouble>(u"ToDouble", 22),
        MethodMember<&CString::ToNumber>(u"ToNumber", 23),
        MethodMember<&CString::ToBoolean>(u"ToBoolean", 24),
        MethodMember<&CString::ToLower>(u"ToLower", 25),
        MethodMember<&CString::ToUpper>(u"ToUpper", 26),
        MethodMember<&CString::ToCharList>(u"ToCharList", 27),
        MethodMember<&CString::GetCharEditDistance>(u"GetCharEditDistance", 28),
        MethodMember<&CString::GetWordEditDistance>(u"GetWordEditDistance", 29),
    };
    return members;
}

// Copies the text, so the view needs to last only for the call; callers can pass slices of m_value
// or of a local string.
Ref<CString> NewCString(std::u16string_view text) { return MakeRef<CString>(std::u16string(text)); }

// ---------------------------------------------------------------------------
// Core queries.

Ref<CString> CString::Clone() const { return NewCString(m_value); }

std::int32_t CString::Length() const { return CheckedCount(m_value.size()); }

std::u16string CString::ToStr() const { return m_value; }

bool CString::Equals(std::u16string_view other) const { return m_value == other; }

bool CString::Contains(std::u16string_view str) const {
    // The empty text contains nothing, not even the empty string.
    return !m_value.empty() && m_value.find(str) != std::u16string::npos;
}

bool CString::ContainsAnyOf(std::u16string_view chars) const {
    // Probe the shorter text's characters in the longer one.
    const std::u16string_view text = m_value;
    // If either text is empty, the probe is empty and any_of answers false.
    const bool probeText = text.size() < chars.size();
    const std::u16string_view probe = probeText ? text : chars;
    const std::u16string_view target = probeText ? chars : text;
    return std::any_of(probe.begin(), probe.end(), [target](char16_t c) {
        return target.find(c) != std::u16string_view::npos;
    });
}

Ref<CString> CString::GetChar(std::int32_t index) const {
    if (index < 1 || index > Length()) {
        RaiseTrap(u"Cannot return character at position: " + ToDecimal(index) + u" for string: " +
                  m_value);
    }
    // The range check guarantees that the subtraction cannot wrap: in "abc", index 3 takes one
    // unit at offset 2, "c". An empty text has length 0, so it rejects any index.
    return NewCString(std::u16string_view(m_value).substr(static_cast<std::size_t>(index) - 1, 1));
}

// An empty `str` matches here and in EndsWith even when the text is empty, unlike in Contains.
bool CString::StartsWith(std::u16string_view str) const { return m_value.starts_with(str); }

bool CString::EndsWith(std::u16string_view str) const { return m_value.ends_with(str); }

Ref<CString> CString::GetRightFrom(std::u16string_view str) const {
    // Needs its own test, since Contains accepts the empty string in a non-empty text and the
    // result would then be the whole text.
    if (str.empty()) RaiseTrap(u"Cannot get right from empty string");
    if (!Contains(str)) RaiseStringMessage(m_value, u" does not contain: ", str);
    const std::size_t found = m_value.find(str);
    // The find cannot fail after the Contains check. For "a=b=c" and "=" this gives "b=c"; a match
    // at the very end gives an empty text, as the offset then equals the length.
    return NewCString(std::u16string_view(m_value).substr(found + str.size()));
}

Ref<CString> CString::GetLeftFrom(std::u16string_view str) const {
    if (str.empty()) RaiseTrap(u"Given string cannot be empty");
    if (!Contains(str)) RaiseStringMessage(m_value, u" does not contain: ", str);
    const std::size_t found = m_value.find(str);
    // Stops before the first match, so "a=b=c" and "=" give "a".
    return NewCString(std::u16string_view(m_value).substr(0, found));
}

// ---------------------------------------------------------------------------
// Transformations.

Ref<CString> CString::Replace(std::u16string_view oldStr, std::u16string_view newStr,
                              std::int32_t count) const {
    return NewCString(ReplaceOccurrences(m_value, oldStr, newStr, count));
}

Ref<CString> CString::ReplaceFront(std::u16string_view oldStr, std::u16string_view newStr) const {
    if (!StartsWith(oldStr)) RaiseStringMessage(m_value, u" does not start with: ", oldStr);
    std::u16string result(newStr);
    // The prefix check keeps this offset within the text, where substr would otherwise throw. With
    // an empty `oldStr` the call simply puts `newStr` in front.
    result += std::u16string_view(m_value).substr(oldStr.size());
    return NewCString(result);
}

Ref<CString> CString::ReplaceEnd(std::u16string_view oldStr, std::u16string_view newStr) const {
    if (!EndsWith(oldStr)) RaiseStringMessage(m_value, u" does not end with: ", oldStr);
    // EndsWith has shown that `oldStr` is no longer than the text, so the subtraction cannot wrap.
    // An empty `oldStr` makes this a plain append.
    std::u16string result(std::u16string_view(m_value).substr(0, m_value.size() - oldStr.size()));
    result += newStr;
    return NewCString(result);
}

Ref<CString> CString::Trim() const {
    const std::u16string_view text = m_value;
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsWhiteSpace(text[begin]))
        ++begin;
    // Stopping at `begin` matters for a text of white space alone: the first loop has already
    // moved `begin` to the end, and the result is empty. For "  a " the bounds become 2 and 3,
    // leaving "a".
    while (end > begin && IsWhiteSpace(text[end - 1]))
        --end;
    return NewCString(text.substr(begin, end - begin));
}

Ref<CString> CString::RemoveWhiteSpace() const {
    std::u16string text = ReplaceOccurrences(m_value, u" ", u"", -1);
    text = ReplaceOccurrences(text, u"\t", u"", -1);
    text = ReplaceOccurrences(text, u"\r", u"", -1);
    text = ReplaceOccurrences(text, u"\n", u"", -1);
    return NewCString(text);
}

Ref<CString> CString::CondenseWhiteSpace() const {
    std::u16string text = m_value;
    // Repeated CR LF pairs need a pass of their own, because "\r\n\r\n" contains neither "\r\r"
    // nor "\n\n".
    ReplaceWhileContained(text, u"\r\n\r\n", kCrLf);
    ReplaceWhileContained(text, u"\r\r", u"\r");
    ReplaceWhileContained(text, u"\n\n", u"\n");
    // Tabs become spaces before spaces are condensed, so that a mixed run such as space, tab,
    // space ends as one space. Leading and trailing runs shrink too but are not removed.
    text = ReplaceOccurrences(text, u"\t", u" ", -1);
    ReplaceWhileContained(text, u"  ", u" ");
    return NewCString(text);
}

Ref<CString> CString::SingleLine() const {
    std::u16string text = m_value;
    if (text.find_first_of(kCrLf) != std::u16string::npos) {
        // CR LF goes first so that it yields one space; replacing CR and LF singly would yield
        // two. "a\r\nb\nc" becomes "a b c", while two line feeds in a row still give two spaces.
        text = ReplaceOccurrences(text, kCrLf, u" ", -1);
        text = ReplaceOccurrences(text, u"\r", u" ", -1);
        text = ReplaceOccurrences(text, u"\n", u" ", -1);
    }
    return NewCString(text);
}

Ref<CString> CString::Reverse() const {
    // Code unit by code unit: a surrogate pair comes out with its halves swapped.
    return NewCString(std::u16string(m_value.rbegin(), m_value.rend()));
}

Ref<CString> CString::ToLower() const {
    std::u16string text = m_value;
    // Works on one code unit at a time, so the length stays the same, as it does in ToUpper.
    for (char16_t& c : text)
        c = LowerCase(c);
    return NewCString(text);
}

Ref<CString> CString::ToUpper() const {
    std::u16string text = m_value;
    for (char16_t& c : text)
        c = UpperCase(c);
    return NewCString(text);
}

// ---------------------------------------------------------------------------
// Conversions and tokens.

std::int32_t CString::ToLong() const {
    double value = 0;
    std::int32_t result = 0;
    // RoundToLong runs only on a number that was parsed, and a failure of either step raises the
    // same message.
    if (!ParseNumber(m_value, value) || !RoundToLong(value, result)) {
        RaiseCannotConvert(m_value, u"number");
    }
    return result;
}

double CString::ToDouble() const {
    double value = 0;
    if (!ParseNumber(m_value, value)) RaiseCannotConvert(m_value, u"number");
    return value;
}

double CString::ToNumber() const { return ToDouble(); }

bool CString::ToBoolean() const {
    // Case is ignored but nothing is trimmed: "TRUE" converts, while " true" and "1" raise an
    // error that quotes the text as it was given.
    const std::u16string lower = ToLower()->m_value;
    if (lower == u"true") return true;
    if (lower == u"false") return false;
    RaiseCannotConvert(m_value, u"boolean");
}

Ref<CList> CString::GetTokens(std::u16string_view delimiters, bool returnDelimiters) const {
    Ref<CList> list = MakeRef<CList>();
    const std::u16string_view text = m_value;
    // Start of the token being collected. With "a,,b" and ",", the delimiter at 1 adds "a" and
    // moves this to 2; the one at 2 finds no token and moves it to 3.
    std::size_t tokenStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (delimiters.find(text[i]) == std::u16string_view::npos) continue;
        if (i > tokenStart) list->AddItem(NewCString(text.substr(tokenStart, i - tokenStart)));
        // Added after the token it ends, so the items keep the order of the text: "a,,b" gives
        // "a", ",", ",", "b".
        if (returnDelimiters) list->AddItem(NewCString(text.substr(i, 1)));
        tokenStart = i + 1;
    }
    // Adds what follows the last delimiter, here "b". With no delimiters given the whole text is
    // one token, and an empty text gives an empty list.
    if (text.size() > tokenStart) list->AddItem(NewCString(text.substr(tokenStart)));
    return list;
}

} // namespace jotwick
