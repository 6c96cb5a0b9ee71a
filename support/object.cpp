/*
 * Converts and compares variants at run time and reaches the members of objects by name.
 * Conversions and comparisons first reduce an object to a plain value through Unwrap, which calls
 * default members until something other than an object comes back, and then choose by type.
 * Invoke, Put and DefaultValue search the table that Members() gives and raise kNoSuchMember when
 * nothing fits. The FromVariant specialisations at the end turn call arguments into C++ types
 * through the same conversions, so arguments follow the same rules and raise the same errors.
 */
#include "object.h"

#include "base/text.h"

#include <cmath>
#include <cstdio>

namespace jotwick {
namespace {

// Member names match as the dispatch interface matches them: without regard to case.
bool SameName(std::u16string_view a, std::u16string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerCase(a[i]) != LowerCase(b[i])) return false;
    }
    return true;
}

const Member* FindMember(const Object& object, std::u16string_view name) {
    // A linear search in table order: of two names that differ in case alone, the first wins.
    for (const Member& member : object.Members()) {
        if (SameName(member.name, name)) return &member;
    }
    return nullptr;
}

// Follows default values until the value is no longer an object.
Variant Unwrap(const Variant& value) {
    // A plain value comes back as it is. An object anywhere in the chain without a default member
    // ends the walk with kNoSuchMember, raised by DefaultValue.
    if (value.GetType() != Variant::Type::Object) return value;
    Variant current = Deref(value.AsObject()).DefaultValue();
    while (current.GetType() == Variant::Type::Object) {
        Variant next = Deref(current.AsObject()).DefaultValue();
        current = std::move(next);
    }
    return current;
}

// A number of any numeric type (Booleans count as -1 and 0), or Empty as 0.
double NumberOf(const Variant& value) {
    // Text and objects would also fall to the 0 of the default branch, so callers deal with those
    // types before they come here.
    switch (value.GetType()) {
    case Variant::Type::Long: return value.AsLong();
    case Variant::Type::Double: return value.AsDouble();
    case Variant::Type::Boolean: return value.AsBoolean() ? -1.0 : 0.0;
    default: return 0.0;
    }
}

std::u16string DoubleToText(double value) {
    // Handled apart because %G would spell these NAN and INF.
    if (std::isnan(value)) return u"NaN";
    if (std::isinf(value)) return value > 0 ? u"Infinity" : u"-Infinity";
    // Fifteen significant digits, as the automation runtime writes doubles.
    char buffer[40];
    // The sum 0.1 + 0.2 gives 0.3 here, and 1e15 gives 1E+15, since %G turns to an exponent once
    // it reaches the precision.
    std::snprintf(buffer, sizeof buffer, "%.15G", value);
    return std::u16string(buffer, buffer + std::char_traits<char>::length(buffer));
}

} // namespace

std::u16string_view TypeNameOf(const Ref<Object>& object) noexcept {
    return object ? object->TypeName() : std::u16string_view(u"Nothing");
}

Variant Object::Invoke(std::u16string_view name, std::span<const Variant> args) {
    const Member* member = FindMember(*this, name);
    if (!member) errors::Raise(errors::kNoSuchMember);
    return member->call(*this, args);
}

void Object::Put(std::u16string_view name, const Variant& value) {
    const Member* member = FindMember(*this, name);
    // A member without a put function is read-only and raises the same error as a missing one.
    if (!member || !member->put) errors::Raise(errors::kNoSuchMember);
    member->put(*this, value);
}

Variant Object::DefaultValue() {
    for (const Member& member : Members()) {
        // Dispatch id 0 marks the default member; it is called without arguments.
        if (member.dispatchId == 0) return member.call(*this, {});
    }
    errors::Raise(errors::kNoSuchMember);
}

bool Variant::IsNumber() const noexcept {
    const Type type = GetType();
    return type == Type::Long || type == Type::Double || type == Type::Boolean;
}

std::int32_t Variant::ToLong() const {
    switch (GetType()) {
    case Type::Empty: return 0;
    case Type::Long: return AsLong();
    case Type::Boolean: return AsBoolean() ? -1 : 0;
    case Type::Double: {
        std::int32_t result = 0;
        // RoundToLong refuses a value it cannot fit, which becomes an overflow error rather than a
        // wrapped number.
        if (!RoundToLong(AsDouble(), result)) errors::Raise(errors::kOverflow);
        return result;
    }
    case Type::Text: return Variant(ToDouble()).ToLong();
    case Type::Object: return Unwrap(*this).ToLong();
    }
    errors::Raise(errors::kTypeMismatch);
}

double Variant::ToDouble() const {
    switch (GetType()) {
    case Type::Text: {
        double value = 0;
        if (!ParseNumber(AsText(), value)) errors::Raise(errors::kTypeMismatch);
        return value;
    }
    case Type::Object: return Unwrap(*this).ToDouble();
    default: return NumberOf(*this);
    }
}

bool Variant::ToBoolean() const {
    switch (GetType()) {
    case Type::Text: {
        // Works on a lowered copy, so TRUE and True both match. Other text must parse as a number:
        // "0" is false, "2" is true, and text that ParseNumber refuses raises kTypeMismatch.
        std::u16string lower = AsText();
        for (char16_t& c : lower)
            c = LowerCase(c);
        if (lower == u"true") return true;
        if (lower == u"false") return false;
        return ToDouble() != 0.0;
    }
    case Type::Object: return Unwrap(*this).ToBoolean();
    default: return NumberOf(*this) != 0.0;
    }
}

std::u16string Variant::ToText() const {
    switch (GetType()) {
    case Type::Empty: return {};
    case Type::Long: return ToDecimal(AsLong());
    case Type::Double: return DoubleToText(AsDouble());
    case Type::Boolean: return AsBoolean() ? u"True" : u"False";
    case Type::Text: return AsText();
    case Type::Object: return Unwrap(*this).ToText();
    }
    errors::Raise(errors::kTypeMismatch);
}

Ref<Object> Variant::ToObject() const {
    // Empty is refused here too; the FromVariant for object references lets it through as a null
    // reference.
    if (GetType() != Type::Object) errors::Raise(errors::kTypeMismatch);
    return AsObject();
}

bool ValuesEqual(const Variant& a, const Variant& b) {
    const Variant x = Unwrap(a);
    const Variant y = Unwrap(b);
    using Type = Variant::Type;
    const bool xText = x.GetType() == Type::Text;
    const bool yText = y.GetType() == Type::Text;
    // Texts are compared exactly, so "A" and "a" differ, unlike member names.
    if (xText && yText) return x.AsText() == y.AsText();
    if (x.IsEmpty() && y.IsEmpty()) return true;
    // Empty counts as the empty text beside a text, as zero beside a number.
    if (xText) return y.IsEmpty() && x.AsText().empty();
    // A text never equals a number: "1" against 1 is false, with no attempt to parse.
    if (yText) return x.IsEmpty() && y.AsText().empty();
    // No text is left here, so NumberOf fits both sides: True equals -1, and Empty equals both 0
    // and False.
    return NumberOf(x) == NumberOf(y);
}

int CompareValues(const Variant& a, const Variant& b) {
    const Variant x = Unwrap(a);
    const Variant y = Unwrap(b);
    using Type = Variant::Type;
    // Empty takes the side of its partner: it is a text beside a text, otherwise the number 0. Two
    // Empty values therefore meet as numbers and give 0.
    const bool xText = x.GetType() == Type::Text || (x.IsEmpty() && y.GetType() == Type::Text);
    const bool yText = y.GetType() == Type::Text || (y.IsEmpty() && x.GetType() == Type::Text);
    if (xText && yText) {
        const std::u16string_view s = x.IsEmpty() ? u"" : std::u16string_view(x.AsText());
        const std::u16string_view t = y.IsEmpty() ? u"" : std::u16string_view(y.AsText());
        const int order = s.compare(t);
        // Reduces the result of compare, whose size is unspecified, to -1, 0 or 1.
        return (order > 0) - (order < 0);
    }
    // One side is a text and the other a number here, so 5 against "5" gives -1 whatever the
    // digits say.
    if (xText) return 1; // a number sorts before a text
    if (yText) return -1;
    const double p = NumberOf(x);
    const double q = NumberOf(y);
    return (p > q) - (p < q);
}

namespace detail {

void CheckArgumentCount(std::size_t given, std::size_t wanted) {
    // Too few and too many arguments raise different errors; equal counts pass.
    if (given < wanted) errors::Raise(errors::kArgumentNotOptional);
    if (given > wanted) errors::Raise(errors::kWrongArgumentCount);
}

template <>
std::int32_t FromVariant<std::int32_t>(const Variant& value) {
    return value.ToLong();
}
template <>
double FromVariant<double>(const Variant& value) {
    return value.ToDouble();
}
template <>
bool FromVariant<bool>(const Variant& value) {
    return value.ToBoolean();
}
template <>
std::u16string FromVariant<std::u16string>(const Variant& value) {
    return value.ToText();
}
template <>
Variant FromVariant<Variant>(const Variant& value) {
    // Passed on without unwrapping, so a member that takes a Variant can still receive the object
    // itself.
    return value;
}
template <>
Ref<Object> FromVariant<Ref<Object>>(const Variant& value) {
    if (value.IsEmpty()) return {};
    return value.ToObject();
}

} // namespace detail
} // namespace jotwick
