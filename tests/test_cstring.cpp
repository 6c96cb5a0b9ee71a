// CString: queries, transformations, conversions, tokens and calls by name.
#include "support/clist.h"
#include "support/clong.h"
#include "support/cstring.h"
#include "support/utilities.h"

#include "helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace jotwick;
using jotwick::testing::U8;

namespace {

// Makes a new object on each call, so a table row can be used several times without one check
// seeing what another did. The view carries its own length, which lets an embedded NUL through.
Ref<CString> S(std::u16string_view text) { return NewCString(text); }

// The texts of a list's items, each checked to be a CString.
std::vector<std::u16string> Texts(const Ref<CList>& list) {
    std::vector<std::u16string> texts;
    for (const Ref<Object>& item : Deref(list).Items()) {
        EXPECT_EQ(TypeNameOf(item), u"CString");
        const Ref<CString> text = RefCast<CString>(item);
        // A failed cast gives an empty Ref. The marker takes the item's place, so the comparison
        // fails with a readable text instead of the helper dereferencing nothing.
        texts.push_back(text ? text->m_value : u"<not a CString>");
    }
    return texts;
}

// The brackets keep item boundaries visible: "ab" shows as [ab], the items "a" and "b" as [a][b],
// and an empty item as []. An empty list gives an empty string, so it differs from a list holding
// one empty text.
std::string Show(const std::vector<std::u16string>& texts) {
    std::string out;
    for (const std::u16string& text : texts)
        out += "[" + U8(text) + "]";
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// Core

TEST(CStringCore, NewObjectHoldsTheEmptyText) {
    const Ref<CString> fresh = MakeRef<CString>();
    EXPECT_EQ(fresh->Length(), 0);
    EXPECT_EQ(fresh->ToStr(), u"");
    EXPECT_TRUE(fresh->Equals(u""));
    EXPECT_EQ(TypeNameOf(fresh), u"CString");
    // Texts are counted: an embedded NUL is a code unit like any other.
    const Ref<CString> withNul = S(std::u16string(u"x\0y", 3));
    // The explicit count of 3 is what brings the NUL and the y into the text. Built from the bare
    // literal it would end at the NUL, and the Equals check below would then find "x".
    EXPECT_EQ(withNul->Length(), 3);
    EXPECT_FALSE(withNul->Equals(u"x"));
}

// The clone is changed first and the original second, so text shared between the two would show up
// in either direction.
TEST(CStringCore, CloneIsAnIndependentObject) {
    const Ref<CString> original = S(u"abc");
    const Ref<CString> clone = original->Clone();
    EXPECT_FALSE(clone == original);
    clone->m_value = u"x";
    EXPECT_EQ(original->m_value, u"abc");
    original->m_value = u"y";
    EXPECT_EQ(clone->m_value, u"x");
}

// Runs five queries of one signature through a single table. Empty arguments are where they part:
// StartsWith and EndsWith accept an empty argument, StartsWith even on an empty text; Contains
// accepts it only when the receiver has text; ContainsAnyOf refuses it, since an empty set has no
// character to find.
TEST(CStringCore, BooleanQueries) {
    using Query = bool (CString::*)(std::u16string_view) const;
    struct Case {
        // Used only in the failure message, because a member pointer cannot be printed as a
        // readable name.
        const char* name;
        Query query;
        std::u16string_view text, arg;
        bool expected;
    };
    const Case cases[] = {
        {"Equals", &CString::Equals, u"abc", u"abc", true},
        {"Equals", &CString::Equals, u"abc", u"ABC", false},
        {"Equals", &CString::Equals, u"abc", u"ab", false},
        {"Contains", &CString::Contains, u"abc", u"B", false},
        {"Contains", &CString::Contains, u"abc", u"bc", true},
        {"Contains", &CString::Contains, u"abc", u"abcd", false},
        {"Contains", &CString::Contains, u"abc", u"", true},
        {"Contains", &CString::Contains, u"", u"", false},
        {"ContainsAnyOf", &CString::ContainsAnyOf, u"abc", u"xyz", false},
        {"ContainsAnyOf", &CString::ContainsAnyOf, u"abc", u"xa", true},
        {"ContainsAnyOf", &CString::ContainsAnyOf, u"a", u"xyza", true}, // shorter receiver
        {"ContainsAnyOf", &CString::ContainsAnyOf, u"abc", u"C", false},
        {"ContainsAnyOf", &CString::ContainsAnyOf, u"abc", u"", false},
        {"ContainsAnyOf", &CString::ContainsAnyOf, u"", u"abc", false},
        {"StartsWith", &CString::StartsWith, u"abc", u"", true},
        {"StartsWith", &CString::StartsWith, u"", u"", true},
        {"StartsWith", &CString::StartsWith, u"abc", u"ab", true},
        {"StartsWith", &CString::StartsWith, u"abc", u"abcd", false},
        {"StartsWith", &CString::StartsWith, u"abc", u"Ab", false},
        {"EndsWith", &CString::EndsWith, u"abc", u"", true},
        {"EndsWith", &CString::EndsWith, u"abc", u"bc", true},
        {"EndsWith", &CString::EndsWith, u"abc", u"ab", false},
        {"EndsWith", &CString::EndsWith, u"bc", u"abc", false},
    };
    for (const Case& c : cases) {
        // The inner parentheses are required: a call binds tighter than .*, so without them the
        // compiler would try to call c.query itself. The temporary Ref lives until the end of the
        // statement and keeps the object alive during the call.
        EXPECT_EQ(((*S(c.text)).*c.query)(c.arg), c.expected)
            << c.name << " on '" << U8(c.text) << "' of '" << U8(c.arg) << "'";
    }
}

// Positions count from 1, so 3 is the last one in "abc".
TEST(CStringCore, GetCharAnswersOneCodeUnit) {
    const Ref<CString> text = S(u"abc");
    EXPECT_EQ(text->GetChar(1)->m_value, u"a");
    EXPECT_EQ(text->GetChar(3)->m_value, u"c");
    // U+1F600 is stored as the two units D83D and DE00. Position 2 therefore answers the second
    // half alone, which is not a complete character.
    EXPECT_EQ(S(u"\U0001F600")->GetChar(2)->m_value, std::u16string(1, u'\xDE00'));
}

// Valid positions run from 1 to the length, so 0 and 4 are the nearest misses for "abc", and an
// empty text has no valid position at all. INT32_MIN also checks that the message can print a
// number whose sign cannot be flipped in 32 bits.
TEST(CStringCore, GetCharOutsideTheTextTraps) {
    struct Case {
        std::u16string_view text;
        std::int32_t index;
        std::u16string_view message;
    };
    const Case cases[] = {
        {u"abc", 0, u"Cannot return character at position: 0 for string: abc"},
        {u"abc", 4, u"Cannot return character at position: 4 for string: abc"},
        {u"abc", -1, u"Cannot return character at position: -1 for string: abc"},
        {u"abc", INT32_MIN, u"Cannot return character at position: -2147483648 for string: abc"},
        {u"", 1, u"Cannot return character at position: 1 for string: "},
    };
    for (const Case& c : cases) {
        // Adds the index to every failure inside the block, which tells apart the four rows that
        // share the text "abc".
        SCOPED_TRACE(c.index);
        EXPECT_TRAP(S(c.text)->GetChar(c.index), c.message);
    }
}

// Both methods cut at the first occurrence and drop the searched string itself. "a::b::c" at "::"
// gives "b::c" on the right and "a" on the left; the second "::" stays in the right part. A match
// at either edge leaves that side empty, which is a valid result and not an error.
TEST(CStringCore, RightAndLeftOfTheFirstOccurrence) {
    struct Case {
        std::u16string_view text, str, right, left;
    };
    const Case cases[] = {
        {u"key=value=x", u"=", u"value=x", u"key"},
        {u"abx", u"x", u"", u"ab"},
        {u"abx", u"a", u"bx", u""},
        {u"a::b::c", u"::", u"b::c", u"a"},
        {u"abc", u"abc", u"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(S(c.text)->GetRightFrom(c.str)->m_value, c.right) << U8(c.text);
        EXPECT_EQ(S(c.text)->GetLeftFrom(c.str)->m_value, c.left) << U8(c.text);
    }
}

// An empty argument has its own message, which wins even when the receiver is empty too. The two
// methods word it differently, so the texts cannot be merged into one constant.
TEST(CStringCore, RightAndLeftTrapOnEmptyOrMissingString) {
    EXPECT_TRAP(S(u"abc")->GetRightFrom(u""), u"Cannot get right from empty string");
    EXPECT_TRAP(S(u"")->GetRightFrom(u""), u"Cannot get right from empty string");
    EXPECT_TRAP(S(u"abc")->GetLeftFrom(u""), u"Given string cannot be empty");
    EXPECT_TRAP(S(u"")->GetLeftFrom(u""), u"Given string cannot be empty");
    EXPECT_TRAP(S(u"abc")->GetRightFrom(u"z"), u"String: \r\nabc\r\n does not contain: z");
    // The search is case-sensitive: "C" is missing from "abc".
    EXPECT_TRAP(S(u"abc")->GetLeftFrom(u"C"), u"String: \r\nabc\r\n does not contain: C");
    // The message sets the receiver's text between two line breaks, so an empty receiver leaves
    // them side by side.
    EXPECT_TRAP(S(u"")->GetLeftFrom(u"a"), u"String: \r\n\r\n does not contain: a");
}

// Every text result is a new object; the receiver keeps its text, also when
// the operation raises.
TEST(CStringCore, OperationsLeaveTheReceiverAndAnswerNewObjects) {
    // Holds blanks at both ends, a tab, doubled line breaks and a double space, so that each
    // white-space operation below has something to change and a method working in place would be
    // noticed.
    const std::u16string original = u" a\tb\r\n\r\nc  d ";
    const Ref<CString> text = S(original);
    const std::array<std::u16string_view, 10> plain = {u"Clone",
                                                       u"SingleLine",
                                                       u"Trim",
                                                       u"RemoveWhiteSpace",
                                                       u"CondenseWhiteSpace",
                                                       u"Reverse",
                                                       u"ToLower",
                                                       u"ToUpper",
                                                       u"ToStr",
                                                       u"Length"};
    for (std::u16string_view name : plain) {
        const Variant result = text->Invoke(name);
        // The identity check applies only to results that are objects; Length, for one, answers a
        // number. The receiver's text is compared after every call regardless.
        if (result.GetType() == Variant::Type::Object) {
            EXPECT_FALSE(result.AsObject() == Ref<Object>(text)) << U8(name);
        }
        EXPECT_EQ(text->m_value, original) << U8(name);
    }
    // Results equal to the receiver's text are still new objects.
    const Ref<CString> word = S(u"abc");
    // Each call is chosen to change nothing: there is no "x" to replace, no blank to trim, and an
    // empty prefix or suffix is swapped for an empty text. Returning the receiver as a shortcut
    // for "no change" would pass a comparison of texts, but a caller that then edits the result
    // would edit the original.
    const Ref<CString> same[] = {word->Clone(),
                                 word->Trim(),
                                 word->Replace(u"x", u"y"),
                                 word->ToLower(),
                                 word->ReplaceFront(u"", u""),
                                 word->ReplaceEnd(u"", u""),
                                 word->CondenseWhiteSpace()};
    for (const Ref<CString>& result : same) {
        EXPECT_FALSE(result == word);
        EXPECT_EQ(result->m_value, u"abc");
    }
    EXPECT_TRAP(word->ReplaceFront(u"b", u"x"), u"String: \r\nabc\r\n does not start with: b");
    EXPECT_EQ(word->m_value, u"abc");
}

// ---------------------------------------------------------------------------
// Transformations

TEST(CStringTransform, ReplaceTakesOccurrencesLeftToRight) {
    // After a match the search goes on behind it, in the original text. "aaa" with "aa" to "b"
    // matches at the start, leaves a single "a" that cannot match, and gives "ba". With "a" to
    // "aa" the three original letters are each replaced once, giving six and not an endless
    // growth.
    struct Case {
        std::u16string_view text, oldStr, newStr;
        // A limit on replacements, with -1 meaning no limit. 0 and -2 replace nothing, so only -1
        // is special among the negative numbers; 5 on a text with two matches replaces both and is
        // no error.
        std::int32_t count;
        std::u16string_view expected;
    };
    const Case cases[] = {
        {u"aaa", u"aa", u"b", -1, u"ba"}, // no overlaps
        {u"a-a-a", u"-", u"+", -1, u"a+a+a"},
        {u"a-a-a", u"-", u"+", 1, u"a+a-a"}, // the leftmost ones
        {u"a-a-a", u"-", u"+", 2, u"a+a+a"},
        {u"a-a-a", u"-", u"+", 5, u"a+a+a"},
        {u"a-a-a", u"-", u"+", 0, u"a-a-a"},
        {u"a-a-a", u"-", u"+", -2, u"a-a-a"}, // below -1: nothing replaced
        {u"abc", u"", u"x", -1, u"abc"},
        {u"", u"a", u"x", -1, u""},
        {u"", u"", u"x", -1, u""},
        {u"A", u"a", u"x", -1, u"A"},         // ordinal
        {u"aaa", u"a", u"aa", -1, u"aaaaaa"}, // an inserted replacement is not searched
        {u"abab", u"ab", u"", -1, u""},
        {u"xabcx", u"abc", u"-", -1, u"x-x"},
        {u"aXbXc", u"X", u"<>", 1, u"a<>bXc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(U8(S(c.text)->Replace(c.oldStr, c.newStr, c.count)->m_value), U8(c.expected))
            << "'" << U8(c.text) << "' of '" << U8(c.oldStr) << "' by '" << U8(c.newStr)
            << "' count " << c.count;
    }
    EXPECT_EQ(S(u"a-a")->Replace(u"-", u"+")->m_value, u"a+a"); // count defaults to every one
}

// The old string must really be the prefix or suffix, otherwise the call traps, unlike Replace,
// which returns the text unchanged when nothing matches. An empty old string fits everywhere, so
// it turns the call into a plain insertion at that end.
TEST(CStringTransform, ReplaceFrontAndEnd) {
    const Ref<CString> text = S(u"abc");
    EXPECT_EQ(text->ReplaceFront(u"ab", u"x")->m_value, u"xc");
    EXPECT_EQ(text->ReplaceFront(u"", u"x")->m_value, u"xabc");
    EXPECT_EQ(text->ReplaceFront(u"abc", u"")->m_value, u"");
    EXPECT_EQ(text->ReplaceEnd(u"bc", u"x")->m_value, u"ax");
    EXPECT_EQ(text->ReplaceEnd(u"", u"x")->m_value, u"abcx");
    EXPECT_EQ(S(u"abab")->ReplaceEnd(u"ab", u"-")->m_value, u"ab-"); // only the suffix
    EXPECT_EQ(S(u"")->ReplaceFront(u"", u"x")->m_value, u"x");

    EXPECT_TRAP(text->ReplaceFront(u"b", u"x"), u"String: \r\nabc\r\n does not start with: b");
    // The prefix is longer than the text, so the length has to be considered before the units are
    // compared.
    EXPECT_TRAP(text->ReplaceFront(u"abcd", u"x"),
                u"String: \r\nabc\r\n does not start with: abcd");
    EXPECT_TRAP(text->ReplaceEnd(u"abcd", u"x"), u"String: \r\nabc\r\n does not end with: abcd");
    EXPECT_TRAP(text->ReplaceEnd(u"b", u"x"), u"String: \r\nabc\r\n does not end with: b");
}

// Trim works on the two ends only, RemoveWhiteSpace on the whole text: "\t a b\r\n" becomes "a b"
// and "ab". In the form feed row the ends are not white space, so Trim changes nothing, while the
// blanks inside still go in the other column.
TEST(CStringTransform, WhiteSpaceIsExactlySpaceTabCrLf) {
    struct Case {
        std::u16string_view text, trimmed, removed;
    };
    const Case cases[] = {
        {u"\t a b\r\n", u"a b", u"ab"},
        {u" a\tb\r\nc ", u"a\tb\r\nc", u"abc"},
        {u" \t\r\n", u"", u""},
        {u"", u"", u""},
        {u"abc", u"abc", u"abc"},
        {u"\u00A0a\u00A0", u"\u00A0a\u00A0", u"\u00A0a\u00A0"}, // no-break space stays
        {u"\f a \v", u"\f a \v", u"\fa\v"},                     // form feed, vertical tab stay
    };
    for (const Case& c : cases) {
        EXPECT_EQ(U8(S(c.text)->Trim()->m_value), U8(c.trimmed)) << U8(c.text);
        EXPECT_EQ(U8(S(c.text)->RemoveWhiteSpace()->m_value), U8(c.removed)) << U8(c.text);
    }
}

// Each kind of run shrinks to one unit of its kind, with tabs counted as blanks: "a\t\tb" gives "a
// b". The order of steps shows in CR LF CR CR LF: at first no two CR LF pairs touch, then CR CR
// shrinks to one CR, and the two pairs that now touch are not merged any more. Changing the order
// would give a single pair.
TEST(CStringTransform, CondenseWhiteSpace) {
    struct Case {
        std::u16string_view text, expected;
    };
    const Case cases[] = {
        {u"\r\n\r\n\r\n", u"\r\n"},
        {u"a\r\n\r\n\r\n\r\n\r\nb", u"a\r\nb"},
        {u"a\t\tb", u"a b"},
        {u"   ", u" "},
        {u"\r\n\r\r\n", u"\r\n\r\n"}, // CR CR goes only after the CR LF pairs
        {u"a \r\nb", u"a \r\nb"},     // spaces and line breaks do not merge
        {u"\n\n\n\r\r", u"\n\r"},
        {u" \t a \t ", u" a "}, // nothing trimmed
        {u"", u""},
        {u"a b", u"a b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(U8(S(c.text)->CondenseWhiteSpace()->m_value), U8(c.expected)) << U8(c.text);
    }
}

// A single pass that turns two blanks into one is not enough: 200001 blanks would still leave
// 100001. The long runs make sure that the shrinking goes on until one unit is left, for blanks,
// line breaks and tabs alike.
TEST(CStringTransform, CondenseWhiteSpaceShrinksLongRunsToOne) {
    std::u16string pairs;
    for (int i = 0; i < 100001; ++i)
        pairs += u"\r\n";
    const std::u16string text =
        u"a" + std::u16string(200001, u' ') + u"b" + pairs + u"c" + std::u16string(99999, u'\t');
    EXPECT_EQ(U8(S(text)->CondenseWhiteSpace()->m_value), "a b\r\nc ");
}

// A CR LF pair has to be taken as a unit before lone CR and LF are looked at, or "a\r\nb" would
// get two spaces. Neighbouring line breaks are not merged, so two pairs give two spaces, and tabs
// stay as they are.
TEST(CStringTransform, SingleLine) {
    struct Case {
        std::u16string_view text, expected;
    };
    const Case cases[] = {
        {u"a\r\nb\n\rc", u"a b  c"}, // LF then CR: one space each
        {u"\r\n\r\n", u"  "},
        {u"a\tb", u"a\tb"},
        {u"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(U8(S(c.text)->SingleLine()->m_value), U8(c.expected)) << U8(c.text);
    }
}

TEST(CStringTransform, ReverseWorksOnCodeUnits) {
    EXPECT_EQ(S(u"abc")->Reverse()->m_value, u"cba");
    EXPECT_EQ(S(u"")->Reverse()->m_value, u"");
    // The literal is split because a hex escape takes every hex digit that follows: written
    // together, the "a" would be read as part of \xD83D. The expected text has the surrogates in
    // swapped order, since the units are reversed without regard to pairs.
    EXPECT_EQ(S(u"a\U0001F600")->Reverse()->m_value, u"\xDE00\xD83D"
                                                     u"a");
}

// The mapping goes unit by unit, so a result can never be longer or shorter than its source. The
// full upper case of U+00DF would be "SS", two units, which is why that row expects the letter
// back. Surrogate pairs pass through untouched.
TEST(CStringTransform, CaseMappingKeepsTheLength) {
    struct Case {
        std::u16string_view text, lower, upper;
    };
    const Case cases[] = {
        {u"abc1", u"abc1", u"ABC1"},
        {u"AbC", u"abc", u"ABC"},
        {u"\u00C4\u00E4 \u03A3\u03C3 \u0416\u0436", u"\u00E4\u00E4 \u03C3\u03C3 \u0436\u0436",
         u"\u00C4\u00C4 \u03A3\u03A3 \u0416\u0416"},
        {u"\u00DF", u"\u00DF", u"\u00DF"}, // no one-unit upper case: left alone
        {u"\U0001F600", u"\U0001F600", u"\U0001F600"},
        {u"", u"", u""},
    };
    for (const Case& c : cases) {
        const Ref<CString> lower = S(c.text)->ToLower();
        const Ref<CString> upper = S(c.text)->ToUpper();
        EXPECT_EQ(U8(lower->m_value), U8(c.lower)) << U8(c.text);
        EXPECT_EQ(U8(upper->m_value), U8(c.upper)) << U8(c.text);
        EXPECT_EQ(lower->Length(), S(c.text)->Length());
        EXPECT_EQ(upper->Length(), S(c.text)->Length());
    }
}

// ---------------------------------------------------------------------------
// Conversions

TEST(CStringConvert, ToLongRoundsHalfToEven) {
    // A tie goes to the even neighbour: "2.5" gives 2 and "3.5" gives 4, while "2.6" is no tie and
    // gives 3. The range applies to the rounded number, so "2147483647.4" still fits. Blanks and
    // tabs around the number are accepted.
    struct Case {
        std::u16string_view text;
        std::int32_t expected;
    };
    const Case cases[] = {
        {u"42", 42},
        {u" -7 ", -7},
        {u"+7", 7},
        {u"2.5", 2},
        {u"3.5", 4},
        {u"-2.5", -2},
        {u"2.6", 3},
        {u"1e3", 1000},
        {u"\t12\t", 12},
        {u"2147483647", 2147483647},
        {u"-2147483648", INT32_MIN},
        {u"2147483647.4", 2147483647},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(S(c.text)->ToLong(), c.expected) << U8(c.text);
    }
}

TEST(CStringConvert, TextThatIsNoNumberTraps) {
    // Numbers out of range trap with the same message as texts that are no number. "2147483647.5"
    // is a tie that rounds to the even 2147483648, one above the largest value. The no-break space
    // is not skipped the way a blank or tab is.
    const std::u16string_view notLong[] = {
        u"abc",  u"",    u" ",     u"2147483648", u"-2147483649", u"2147483647.5",
        u"1e10", u"1,5", u"0x10",  u"1 2",        u"12a",         u"e5",
        u"1e",   u".",   u"1e400", u"inf",        u"nan",         u"\u00A012"};
    for (std::u16string_view text : notLong) {
        const std::u16string message =
            u"Cannot convert string: " + std::u16string(text) + u" to number";
        EXPECT_TRAP(S(text)->ToLong(), message);
    }
    // Shorter than the list above because a double has room for more: "2147483648" and "1e10" trap
    // in ToLong only. "1e400" is beyond the range of a double as well, so it stays.
    const std::u16string_view notDouble[] = {u"x",   u"",    u"1,5", u"1e400", u"-1e400",
                                             u"inf", u"nan", u"--1", u"1.2.3"};
    for (std::u16string_view text : notDouble) {
        const std::u16string message =
            u"Cannot convert string: " + std::u16string(text) + u" to number";
        EXPECT_TRAP(S(text)->ToDouble(), message);
        EXPECT_TRAP(S(text)->ToNumber(), message);
    }
}

// Leading or trailing digits may be missing, as in ".5" and "5.", but not both, since "." alone
// traps in ToLong. The two ends of the range behave differently: "1e-400" quietly becomes 0,
// whereas "1e400" is refused.
TEST(CStringConvert, ToDoubleAndToNumberAgree) {
    struct Case {
        std::u16string_view text;
        double expected;
    };
    const Case cases[] = {
        {u"2.5", 2.5},    {u" -0.125 ", -0.125}, {u"1e-3", 0.001}, {u"3", 3.0},
        {u".5", 0.5},     {u"5.", 5.0},          {u"1E+2", 100.0}, {u"2147483648", 2147483648.0},
        {u"1e-400", 0.0}, // too small reads as zero
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(S(c.text)->ToDouble(), c.expected) << U8(c.text);
        EXPECT_DOUBLE_EQ(S(c.text)->ToNumber(), c.expected) << U8(c.text);
    }
}

// Only the two words are accepted, in any mix of case. Numbers are refused even where they
// commonly stand for a truth value, and nothing is trimmed: " true" traps although ToLong takes "
// -7 ".
TEST(CStringConvert, ToBooleanIgnoresCaseButNotBlanks) {
    EXPECT_TRUE(S(u"TRUE")->ToBoolean());
    EXPECT_TRUE(S(u"True")->ToBoolean());
    EXPECT_TRUE(S(u"tRuE")->ToBoolean());
    EXPECT_FALSE(S(u"FALSE")->ToBoolean());
    EXPECT_FALSE(S(u"false")->ToBoolean());
    const std::u16string_view rejected[] = {u" true", u"true ", u"1",  u"0",
                                            u"yes",   u"",      u"-1", u"TRUE\r\n"};
    for (std::u16string_view text : rejected) {
        EXPECT_TRAP(S(text)->ToBoolean(),
                    u"Cannot convert string: " + std::u16string(text) + u" to boolean");
    }
}

// ---------------------------------------------------------------------------
// Tokens

TEST(CStringTokens, SplitsAtDelimiterCharacters) {
    // The delimiters form a set of single characters, not one separator string: " ," splits "x
    // y,z" at the blank and at the comma. Neighbouring delimiters produce no empty token, so
    // "a,b,,c" gives three items; with delimiters returned each comma is an item of its own, which
    // makes six. Without delimiters the whole text is one token, but an empty text gives an empty
    // list either way.
    struct Case {
        std::u16string_view text, delimiters;
        bool returnDelimiters;
        std::vector<std::u16string> expected;
    };
    const Case cases[] = {
        {u"a,b,,c", u",", false, {u"a", u"b", u"c"}},
        {u"a,b,,c", u",", true, {u"a", u",", u"b", u",", u",", u"c"}},
        {u",a,", u",", false, {u"a"}},
        {u",a,", u",", true, {u",", u"a", u","}},
        {u"x y,z", u" ,", false, {u"x", u"y", u"z"}},
        {u"x y,z", u",, ", true, {u"x", u" ", u"y", u",", u"z"}}, // order and repeats do not matter
        {u"x y,z", u"", false, {u"x y,z"}},
        {u"x y,z", u"", true, {u"x y,z"}},
        {u"", u",", false, {}},
        {u"", u",", true, {}},
        {u",,,", u",", false, {}},
        {u"aXbxc", u"x", false, {u"aXb", u"c"}}, // ordinal
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Show(Texts(S(c.text)->GetTokens(c.delimiters, c.returnDelimiters))),
                  Show(c.expected))
            << "'" << U8(c.text) << "' at '" << U8(c.delimiters) << "'";
    }
    EXPECT_EQ(Show(Texts(S(u"a b")->GetTokens(u" "))), "[a][b]"); // delimiters left out by default
}

// The returned comma sits at position 2, so the two equal tokens are items 1 and 3. They must be
// separate objects, or changing the first would change the third as well.
TEST(CStringTokens, ItemsAreIndependentNewObjectsInAnOpenList) {
    const Ref<CString> text = S(u"a,a");
    const Ref<CList> tokens = text->GetTokens(u",", true);
    ASSERT_EQ(tokens->GetNumItems(), 3);
    const Ref<CString> first = RefCast<CString>(tokens->GetItem(1));
    const Ref<CString> third = RefCast<CString>(tokens->GetItem(3));
    ASSERT_TRUE(first && third);
    EXPECT_FALSE(first == third);
    first->m_value = u"changed";
    EXPECT_EQ(third->m_value, u"a");
    EXPECT_EQ(text->m_value, u"a,a");
    // The list carries no type restriction.
    tokens->AddItem(MakeRef<CLong>(1));
    EXPECT_EQ(tokens->GetNumItems(), 4);
}

// ---------------------------------------------------------------------------
// Calls by name

TEST(CStringByName, DefaultMemberIsTheText) {
    const Ref<CString> text = S(u"abc");
    EXPECT_EQ(text->DefaultValue().AsText(), u"abc");
    // Writes the same field that the default member, ToStr and Length read, so the new text shows
    // in all of them.
    text->Put(u"m_value", Variant(u"xyz"));
    EXPECT_EQ(text->m_value, u"xyz");
    EXPECT_EQ(text->Invoke(u"ToStr").AsText(), u"xyz");
    EXPECT_EQ(text->Invoke(u"Length").AsLong(), 3);
}

// Called by name, Equals accepts either a plain text or a CString, whose text is then compared,
// not its identity: a different object holding "abc" counts as equal. Leaving the argument out and
// passing an empty reference are distinct errors, because in the second case an argument is
// present but has no object to take a text from.
TEST(CStringByName, EqualsTakesAnotherCStringByItsValue) {
    const Ref<CString> text = S(u"abc");
    const std::array same{Variant(S(u"abc"))};
    const std::array other{Variant(S(u"ABC"))};
    const std::array plain{Variant(u"abc")};
    EXPECT_TRUE(text->Invoke(u"Equals", same).AsBoolean());
    EXPECT_FALSE(text->Invoke(u"Equals", other).AsBoolean());
    EXPECT_TRUE(text->Invoke(u"Equals", plain).AsBoolean());
    EXPECT_PLATFORM_ERROR(text->Invoke(u"Equals"), errors::kArgumentNotOptional);
    const std::array nothing{Variant(Ref<Object>{})};
    EXPECT_PLATFORM_ERROR(text->Invoke(u"Equals", nothing), errors::kObjectNotSet);
}

// Replace needs two arguments and takes a third, so one argument and four arguments fail with
// different errors. GetTokens needs only the delimiters.
TEST(CStringByName, OptionalArgumentsMayBeLeftOut) {
    const Ref<CString> text = S(u"a-a-a");
    const std::array all{Variant(u"-"), Variant(u"+")};
    const std::array once{Variant(u"-"), Variant(u"+"), Variant(1)};
    // Takes a span because arrays of two and of three Variants are different types; both convert
    // to it. The result comes back as a general object and has to be cast before its text can be
    // read.
    const auto replaced = [&](std::span<const Variant> args) {
        return U8(RefCast<CString>(text->Invoke(u"Replace", args).AsObject())->m_value);
    };
    EXPECT_EQ(replaced(all), "a+a+a");
    EXPECT_EQ(replaced(once), "a+a-a");
    const std::array oldOnly{Variant(u"-")};
    EXPECT_PLATFORM_ERROR(text->Invoke(u"Replace", oldOnly), errors::kArgumentNotOptional);
    const std::array four{Variant(u"-"), Variant(u"+"), Variant(1), Variant(2)};
    EXPECT_PLATFORM_ERROR(text->Invoke(u"Replace", four), errors::kWrongArgumentCount);

    const auto tokens = [&](std::span<const Variant> args) {
        return Show(Texts(RefCast<CList>(text->Invoke(u"GetTokens", args).AsObject())));
    };
    const std::array delimiters{Variant(u"-")};
    const std::array withDelimiters{Variant(u"-"), Variant(true)};
    EXPECT_EQ(tokens(delimiters), "[a][a][a]");
    EXPECT_EQ(tokens(withDelimiters), "[a][-][a][-][a]");
    EXPECT_PLATFORM_ERROR(text->Invoke(u"GetTokens"), errors::kArgumentNotOptional);
}

// A trap raised inside the method reaches the caller with the same message as in a direct call,
// without being wrapped. A name that does not exist is a platform error instead, so the two kinds
// stay distinguishable.
TEST(CStringByName, ErrorsPassThroughUnchanged) {
    const Ref<CString> text = S(u"abc");
    const std::array index{Variant(9)};
    EXPECT_TRAP(text->Invoke(u"GetChar", index),
                u"Cannot return character at position: 9 for string: abc");
    EXPECT_TRAP(text->Invoke(u"ToLong"), u"Cannot convert string: abc to number");
    EXPECT_PLATFORM_ERROR(text->Invoke(u"Missing"), errors::kNoSuchMember);
}
