// Trap, Min, checked counts and the UTF-8 edge.
#include "base/text.h"
#include "support/utilities.h"

#include "helpers.h"

#include <gtest/gtest.h>

using namespace jotwick;
using jotwick::testing::U8;

// Exercises the helpers for raising errors, choosing the smaller of two variants, overflow-checked
// 32-bit arithmetic, UTF-8 conversion, number parsing and case mapping. The tests call the
// functions directly and share no state, so they can run in any order. Failures are read back from
// the thrown Error, whose number, source and description are part of the contract being checked.
// The conversions come in a strict form that throws, a lossy form that writes U+FFFD and a
// generalized form that keeps lone surrogates; several inputs go through more than one form so
// that the results can be compared.
TEST(Trap, FalseConditionRaisesNothingAndLeavesTheMessage) {
    std::u16string message;
    EXPECT_NO_THROW(Trap(false, message));
    EXPECT_TRUE(message.empty());
}

TEST(Trap, RaisesTrapErrorWithTheMessage) {
    std::u16string message = u"x";
    try {
        Trap(true, message);
        // Reached only if Trap returned normally; without it a Trap that raised nothing would let
        // the test pass.
        FAIL();
    } catch (const Error& error) {
        EXPECT_EQ(error.Number(), -2147220504);
        // The same 32 bits read as unsigned: 4294967296 - 2147220504 = 2147746792, which is
        // 0x800403E8.
        EXPECT_EQ(static_cast<std::uint32_t>(error.Number()), 0x800403E8u);
        EXPECT_EQ(error.Source(), u"TRAP");
        EXPECT_EQ(error.Description(), u"x");
        EXPECT_STREQ(error.what(), "x");
        EXPECT_TRUE(IsTrapError(error));
    }
}

TEST(Trap, EmptyMessageBecomesTrapErrorInTheCallersVariable) {
    std::u16string message;
    try {
        Trap(true, message);
        FAIL();
    } catch (const Error& error) {
        EXPECT_EQ(error.Description(), u"TRAP error");
    }
    // Trap writes the default text into the caller's string before it throws, so the change is
    // still visible after the catch.
    EXPECT_EQ(message, u"TRAP error");
}

TEST(Min, AnswersTheSmallerAndTheSecondOnEquality) {
    EXPECT_EQ(Min(Variant(3), Variant(5)).AsLong(), 3);
    EXPECT_EQ(Min(Variant(5), Variant(3)).AsLong(), 3);
    // Equal values: the second argument, told apart here by its type.
    EXPECT_EQ(Min(Variant(4), Variant(4.0)).GetType(), Variant::Type::Double);
    // The same values in swapped order: a Min that preferred one type, not the second position,
    // would fail one of these two lines.
    EXPECT_EQ(Min(Variant(4.0), Variant(4)).GetType(), Variant::Type::Long);
}

TEST(CheckedArithmetic, RaisesOverflowInsteadOfWrapping) {
    const std::int32_t max = INT32_MAX;
    // The limits themselves are valid results; only a step past them raises.
    EXPECT_EQ(CheckedAdd(max - 1, 1), max);
    EXPECT_EQ(CheckedSubtract(INT32_MIN + 1, 1), INT32_MIN);
    EXPECT_PLATFORM_ERROR(CheckedAdd(INT32_MAX, 1), errors::kOverflow);
    EXPECT_PLATFORM_ERROR(CheckedSubtract(INT32_MIN, 1), errors::kOverflow);
    // 2^31 is 2147483648, one more than a signed 32-bit count can hold.
    EXPECT_PLATFORM_ERROR(CheckedCount(std::size_t{1} << 31), errors::kOverflow);
    EXPECT_EQ(U8(errors::Describe(errors::kOverflow)), "Overflow");
}

TEST(Utf8, RoundTripsAndRefusesMalformedInput) {
    const std::u16string text = u"a\u00e4\u20ac\U0001F600";
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
    // In order: an overlong form of '/', the surrogate U+D800, U+110000 just past the last code
    // point, a three-byte sequence cut after two bytes, a continuation byte with no lead, and a
    // byte that UTF-8 never uses.
    const char* bad[] = {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                         "\xE2\x82", "\x80",         "\xFF"};
    for (const char* s : bad) {
        EXPECT_FALSE(IsValidUtf8(s)) << s;
        EXPECT_THROW(FromUtf8(s), Error);
    }
    EXPECT_THROW(ToUtf8(std::u16string(1, u'\xD800')), Error);
    EXPECT_EQ(ToUtf8Lossy(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

// The generalized form keeps each lone surrogate as three bytes of its own, which no
// UTF-8 check takes, and a pair as the one character it stands for.
TEST(Utf8, GeneralizedFormKeepsLoneSurrogates) {
    // The last row puts the high surrogate after nine plain characters, past a run of eight.
    // U+D83D splits into the bits 1101, 100000 and 111101, giving ED A0 BD.
    const struct {
        std::u16string text;
        std::string utf8;
    } cases[] = {
        {u"a\u00e4\U0001F600", "a\xC3\xA4\xF0\x9F\x98\x80"},
        {std::u16string{u'x', u'\xD800'}, "x\xED\xA0\x80"},                 // high at the end
        {std::u16string{u'\xDFFF', u'y'}, "\xED\xBF\xBFy"},                 // low alone
        {std::u16string{u'\xDC00', u'\xD800'}, "\xED\xB0\x80\xED\xA0\x80"}, // the wrong order
        {std::u16string(9, u'a') + u'\xD83D', std::string(9, 'a') + "\xED\xA0\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToGeneralizedUtf8(c.text), c.utf8);
        // The lossy result equals the generalized one only when nothing had to be replaced, which
        // is also when the bytes are valid UTF-8. The first row is true on both sides, the others
        // false on both.
        EXPECT_EQ(IsValidUtf8(c.utf8), ToUtf8Lossy(c.text) == c.utf8) << c.utf8;
    }
}

// The conversions take runs of ASCII eight at a time: what follows a run, or
// stands at any place in or after one, must come out as it does alone.
TEST(Utf8, CharactersAndFaultsAtEveryPlaceAroundRunsOfAscii) {
    // Positions 0 to 19 cover two whole runs of eight and the start of a third.
    for (std::size_t at = 0; at < 20; ++at) {
        const std::string before(at, 'a');
        const std::u16string before16(at, u'a');
        // The tail is 0 to 8 characters long, so the text ends with anything from no run to one
        // full run: 8 at position 8, 0 again at position 9.
        const std::u16string after16(at % 9, u'z');
        const std::u16string text = before16 + u"\u00e4\u20ac\U0001F600" + after16;
        const std::string utf8 = ToUtf8(text);
        EXPECT_EQ(utf8, before + "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80" + std::string(at % 9, 'z'));
        EXPECT_EQ(FromUtf8(utf8), text) << at;

        // Ten characters after the fault are one run of eight and two more, which shows that
        // conversion resumes correctly behind it.
        const std::string bad = before + "\xFF" + std::string(10, 'b');
        EXPECT_EQ(FromUtf8Lossy(bad), before16 + u"\uFFFD" + std::u16string(10, u'b')) << at;
        try {
            (void)FromUtf8(bad);
            ADD_FAILURE() << "no error at " << at;
        } catch (const Error& error) {
            // The reported byte offset counts from zero, so a fault on the first byte reads "byte
            // 0".
            EXPECT_EQ(ToUtf8(error.Description()), "Invalid UTF-8 at byte " + std::to_string(at));
        }
        const std::u16string lone = before16 + u'\xDC00' + std::u16string(10, u'b');
        EXPECT_THROW((void)ToUtf8(lone), Error) << at;
        EXPECT_EQ(ToUtf8Lossy(lone), before + "\xEF\xBF\xBD" + std::string(10, 'b')) << at;
    }
}

// Messages from elsewhere keep their characters; only what is not UTF-8 is replaced.
TEST(Utf8, LossyConversionKeepsCharactersAndReplacesBadBytes) {
    EXPECT_EQ(FromUtf8Lossy("Datei f\xC3\xBCr \xE2\x82\xAC \xF0\x9F\x98\x80"),
              u"Datei f\u00fcr \u20ac \U0001F600");
    // The literal is split because a hex escape takes every hex digit that follows: written
    // together, the b would become part of the escape.
    EXPECT_EQ(FromUtf8Lossy("a\xFF"
                            "b"),
              u"a\uFFFD"
              "b");
    // Here each byte of a broken sequence gets its own replacement character: two bytes in, two
    // out.
    EXPECT_EQ(FromUtf8Lossy("\xE2\x82"), u"\uFFFD\uFFFD");
    EXPECT_EQ(FromUtf8Lossy("\xC0\xAF!"), u"\uFFFD\uFFFD!");
}

TEST(ParseNumber, AcceptsDecimalFormsIndependentOfLocale) {
    struct Case {
        std::u16string_view text;
        bool ok;
        double value;
    };
    // Blanks and tabs may surround a number but not stand inside it. A value too small for a
    // double becomes 0 and is accepted, while one too large is refused.
    const Case cases[] = {
        {u"42", true, 42},   {u" -7 ", true, -7},  {u"+2.5", true, 2.5},  {u".5", true, 0.5},
        {u"5.", true, 5},    {u"1e3", true, 1000}, {u"1E-2", true, 0.01}, {u"1e-400", true, 0},
        {u"\t3\t", true, 3}, {u"", false, 0},      {u"abc", false, 0},    {u"1,5", false, 0},
        {u"1e", false, 0},   {u"- 1", false, 0},   {u"1e400", false, 0},  {u".", false, 0},
        {u"0x10", false, 0}, {u"1 2", false, 0},
    };
    for (const Case& c : cases) {
        // Starting at -1 shows that a result of 0 was really written. After a refusal the value is
        // not checked, so callers should not rely on it.
        double value = -1;
        EXPECT_EQ(ParseNumber(c.text, value), c.ok) << ToUtf8(c.text);
        if (c.ok) {
            EXPECT_EQ(value, c.value) << ToUtf8(c.text);
        }
    }
}

TEST(CaseMapping, MapsLettersBothWaysAndLeavesSurrogates) {
    const std::pair<char16_t, char16_t> pairs[] = {
        {u'A', u'a'}, {u'\u00C4', u'\u00E4'}, {u'\u03A3', u'\u03C3'}, {u'\u0416', u'\u0436'}};
    for (auto [upper, lower] : pairs) {
        EXPECT_EQ(LowerCase(upper), lower);
        EXPECT_EQ(UpperCase(lower), upper);
    }
    // U+D801 is the first half of pairs such as U+10400, a letter that does have case; one unit
    // alone cannot tell which letter it belongs to, so it passes through unchanged.
    EXPECT_EQ(LowerCase(u'\xD801'), u'\xD801');
    EXPECT_EQ(UpperCase(u'1'), u'1');
}
