// The object model: counted references, calls by name, default members, Variants.
#include "base/text.h"
#include "support/object.h"
#include "support/utilities.h"

#include "helpers.h"

#include <gtest/gtest.h>

#include <array>

using namespace jotwick;
using jotwick::testing::U8;

namespace {

// A class from outside the library that takes part like the library's own.
class Point final : public Object {
public:
    // Shared by all tests in the program: the constructor and destructor keep it equal to the
    // number of live Points, so a test can see exactly when the last reference lets go.
    static inline int alive = 0;
    std::int32_t x = 0;
    Point() { ++alive; }
    ~Point() override { --alive; }

    std::u16string_view TypeName() const noexcept override { return u"Point"; }
    std::span<const Member> Members() const noexcept override {
        // Static because the returned span only points at the array, which must outlive the call.
        // The entry numbered 0, x, is the one DefaultValue() reads in the tests below.
        static constexpr std::array members{
            FieldMember<&Point::x>(u"x", 0),
            MethodMember<&Point::ToStr>(u"ToStr", 1),
            MethodMember<&Point::Equals>(u"Equals", 2),
            MethodMember<&Point::Scale>(u"Scale", 3),
        };
        return members;
    }

    std::u16string ToStr() const { return u"(" + ToDecimal(x) + u")"; }
    // Compares by value, not identity. Deref raises kObjectNotSet for an empty reference, so
    // comparing with nothing is an error and not false.
    bool Equals(const Ref<Point>& other) const { return Deref(other).x == x; }
    // The unit is matched exactly, case included; any other text counts as plain scaling. With x =
    // 4 and by = 3, "twice" gives 24 and anything else 12.
    std::int32_t Scale(std::int32_t by, std::u16string_view unit) const {
        return unit == u"twice" ? 2 * x * by : x * by;
    }
};

// Has a default member that needs an argument, like a collection's GetItem.
class Indexed final : public Object {
public:
    std::u16string_view TypeName() const noexcept override { return u"Indexed"; }
    std::span<const Member> Members() const noexcept override {
        // Number 0 again, but GetItem cannot run without an index, so asking for the default value
        // raises kArgumentNotOptional.
        static constexpr std::array members{MethodMember<&Indexed::GetItem>(u"GetItem", 0)};
        return members;
    }
    std::int32_t GetItem(std::int32_t index) const { return index * 10; }
};

} // namespace

TEST(Ref, CountsReferencesAndReleasesTheLast) {
    // The counts below mean something only if no Point is left over from elsewhere, so the test
    // stops here otherwise.
    ASSERT_EQ(Point::alive, 0);
    {
        Ref<Point> a = MakeRef<Point>();
        Ref<Object> b = a;
        // The cast yields another reference to the same object: three references, still one Point.
        Ref<Point> c = RefCast<Point>(b);
        EXPECT_TRUE(a == c);
        EXPECT_EQ(Point::alive, 1);
        // Drops one of three references; b and c keep the Point alive until the scope ends.
        a = {};
        EXPECT_EQ(Point::alive, 1);
    }
    EXPECT_EQ(Point::alive, 0);
}

TEST(Ref, EmptyReferenceIsNothing) {
    EXPECT_EQ(TypeNameOf({}), u"Nothing");
    EXPECT_EQ(TypeNameOf(MakeRef<Point>()), u"Point");
    EXPECT_TRUE(Ref<Object>{} == Ref<Point>{});
    // A cast to the wrong class gives an empty reference and raises nothing.
    EXPECT_FALSE(RefCast<Indexed>(Ref<Object>(MakeRef<Point>())));
}

TEST(Invoke, CallsMembersByNameWithConvertedArguments) {
    Ref<Point> p = MakeRef<Point>();
    p->x = 4;
    EXPECT_EQ(p->Invoke(u"ToStr").AsText(), u"(4)");
    EXPECT_EQ(p->Invoke(u"tostr").AsText(), u"(4)"); // names ignore case
    // The text "3" is converted to the integer that Scale takes: 2 * 4 * 3 = 24.
    const std::array args{Variant(u"3"), Variant(u"twice")};
    EXPECT_EQ(p->Invoke(u"Scale", args).AsLong(), 24);

    Ref<Point> q = MakeRef<Point>();
    q->x = 4;
    const std::array other{Variant(q)};
    EXPECT_TRUE(p->Invoke(u"Equals", other).AsBoolean());

    p->Put(u"x", Variant(9));
    EXPECT_EQ(p->x, 9);
    EXPECT_EQ(p->DefaultValue().AsLong(), 9);
}

TEST(Invoke, RaisesThePlatformErrors) {
    Ref<Point> p = MakeRef<Point>();
    EXPECT_PLATFORM_ERROR(p->Invoke(u"Missing"), errors::kNoSuchMember);
    // ToStr exists, but a method cannot be assigned to, and the error is the same as for an
    // unknown name.
    EXPECT_PLATFORM_ERROR(p->Put(u"ToStr", Variant(1)), errors::kNoSuchMember);
    EXPECT_PLATFORM_ERROR(p->Invoke(u"Scale"), errors::kArgumentNotOptional);
    const std::array many{Variant(1), Variant(2), Variant(3)};
    EXPECT_PLATFORM_ERROR(p->Invoke(u"Scale", many), errors::kWrongArgumentCount);
    // An object of the wrong class where a Point is expected.
    const std::array wrong{Variant(Ref<Object>(MakeRef<Indexed>()))};
    EXPECT_PLATFORM_ERROR(p->Invoke(u"Equals", wrong), errors::kTypeMismatch);
    // The empty reference where an object is dereferenced.
    const std::array nothing{Variant(Ref<Object>{})};
    EXPECT_PLATFORM_ERROR(p->Invoke(u"Equals", nothing), errors::kObjectNotSet);
    EXPECT_PLATFORM_ERROR(Deref(Ref<Point>{}), errors::kObjectNotSet);
    // A default member that needs an argument.
    EXPECT_PLATFORM_ERROR(MakeRef<Indexed>()->DefaultValue(), errors::kArgumentNotOptional);
}

TEST(Variant, CoercesAsTheRuntimeDoes) {
    // Blanks around the number are ignored, and halves round to the even neighbour: 2.5 gives 2,
    // while 3.5 below gives 4.
    EXPECT_EQ(Variant(u" 2.5 ").ToLong(), 2);
    EXPECT_EQ(Variant(3.5).ToLong(), 4);
    EXPECT_EQ(Variant(true).ToLong(), -1);
    EXPECT_EQ(Variant(42).ToText(), u"42");
    // The sum as a double is slightly above 0.3; the text form drops that trailing error.
    EXPECT_EQ(Variant(0.1 + 0.2).ToText(), u"0.3");
    EXPECT_EQ(Variant(false).ToText(), u"False");
    EXPECT_TRUE(Variant(u"TRUE").ToBoolean());
    EXPECT_PLATFORM_ERROR(Variant(u"x").ToLong(), errors::kTypeMismatch);
    // 3e9 is beyond 2147483647, the largest 32-bit signed value.
    EXPECT_PLATFORM_ERROR(Variant(3e9).ToLong(), errors::kOverflow);
    EXPECT_PLATFORM_ERROR(Variant(1).ToObject(), errors::kTypeMismatch);
}

TEST(Variant, EqualityNeverMatchesTextWithNumber) {
    struct Case {
        Variant a, b;
        bool equal;
    };
    // An empty Variant equals both 0 and the empty text, though text and number never equal each
    // other; True equals -1, matching its ToLong().
    const Case cases[] = {
        {Variant(5), Variant(5.0), true},     {Variant(u"5"), Variant(5), false},
        {Variant(u"a"), Variant(u"a"), true}, {Variant(u"a"), Variant(u"A"), false},
        {Variant(true), Variant(-1), true},   {Variant(), Variant(0), true},
        {Variant(), Variant(u""), true},      {Variant(), Variant(u"x"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ValuesEqual(c.a, c.b), c.equal) << U8(c.a.ToText()) << " vs " << U8(c.b.ToText());
    }
}

TEST(Variant, OrderingComparesNumbersNumerically) {
    EXPECT_LT(CompareValues(Variant(3), Variant(5)), 0);
    EXPECT_GT(CompareValues(Variant(10), Variant(9.5)), 0);
    EXPECT_EQ(CompareValues(Variant(4), Variant(4.0)), 0);
    EXPECT_LT(CompareValues(Variant(u"B"), Variant(u"a")), 0); // ordinal
    // Converting the text would give 100 > 1 and the opposite sign.
    EXPECT_LT(CompareValues(Variant(100), Variant(u"1")), 0);  // a number sorts first
    Ref<Point> p = MakeRef<Point>();
    p->x = 7;
    EXPECT_EQ(CompareValues(Variant(p), Variant(7)), 0); // through the default value
    // The error from reading the default value passes out through the comparison.
    EXPECT_PLATFORM_ERROR(CompareValues(Variant(MakeRef<Indexed>()), Variant(1)),
                          errors::kArgumentNotOptional);
}
