/*
 * Publishes an integer object's value, copy and decimal text through one static member table,
 * which outlives the span handed out.
 */
#include "clong.h"

#include "base/text.h"

#include <array>
#include <tuple> // for the member binders

namespace jotwick {

std::span<const Member> CLong::Members() const noexcept {
    static constexpr std::array members{
        FieldMember<&CLong::value>(u"value", 0),
        MethodMember<&CLong::Clone>(u"Clone", 1),
        MethodMember<&CLong::ToStr>(u"ToStr", 2),
    };
    return members;
}

Ref<CLong> CLong::Clone() const {
    // The copy is a separate object, so later writes to either value leave the other unchanged.
    Ref<CLong> clone = MakeRef<CLong>();
    clone->value = value;
    return clone;
}

std::u16string CLong::ToStr() const { return ToDecimal(value); }

} // namespace jotwick
