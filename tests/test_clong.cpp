// CLong: a 32-bit integer as an object.
#include "support/clong.h"

#include "helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>

using namespace jotwick;
using jotwick::testing::U8;

// INT_MIN is the hard row: its magnitude, 2147483648, does not fit in 32 bits, so a conversion
// that first negates the value would overflow.
TEST(CLong, ToStrWritesEveryValueInDecimal) {
    struct Case {
        std::int32_t value;
        const char16_t* text;
    };
    const Case cases[] = {
        {0, u"0"},
        {-42, u"-42"},
        {100, u"100"},
        {INT_MAX, u"2147483647"},
        {INT_MIN, u"-2147483648"},
    };
    EXPECT_EQ(CLong().value, 0);
    for (const Case& c : cases) {
        EXPECT_EQ(U8(CLong(c.value).ToStr()), U8(c.text));
    }
}

// Comparing two Refs asks whether they hold the same object: the clone carries the same -42 and
// still compares unequal.
TEST(CLong, CloneIsIndependent) {
    Ref<CLong> source = MakeRef<CLong>(-42);
    Ref<CLong> clone = source->Clone();
    EXPECT_FALSE(clone == source);
    EXPECT_EQ(clone->value, -42);
    clone->value = 7;
    EXPECT_EQ(source->value, -42);
}

TEST(CLong, ValueIsTheDefaultMemberAndMembersAreCallableByName) {
    Ref<CLong> number = MakeRef<CLong>(5);
    EXPECT_EQ(TypeNameOf(number), u"CLong");
    EXPECT_EQ(number->DefaultValue().AsLong(), 5);
    // Setting by name converts the value to the member's type, so the text "12" arrives as the
    // number 12.
    number->Put(u"value", Variant(u"12"));
    EXPECT_EQ(number->value, 12);
    EXPECT_EQ(number->Invoke(u"ToStr").AsText(), u"12");
    Ref<CLong> clone = RefCast<CLong>(number->Invoke(u"Clone").AsObject());
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->value, 12);
    // 3e9 lies above 2147483647, so the assignment must raise an error instead of wrapping to a
    // negative value.
    EXPECT_PLATFORM_ERROR(number->Put(u"value", Variant(3e9)), errors::kOverflow);
    EXPECT_PLATFORM_ERROR(number->Invoke(u"Equals", std::array{Variant(1)}), errors::kNoSuchMember);
}
