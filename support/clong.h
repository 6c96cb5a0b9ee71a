// CLong: one 32-bit integer as an object.
#pragma once

#include "object.h"

#include <cstdint>
#include <string>

namespace jotwick {

class JOTWICK_API CLong final : public Object {
public:
    static constexpr std::u16string_view kTypeName = u"CLong";
    static constexpr std::u16string_view kInterfaceId = u"{6B1E2C40-3F5A-4D8E-9C21-7A0B5E4D1C04}";

    // The number; the class's default member.
    std::int32_t value = 0;

    CLong() = default;
    explicit CLong(std::int32_t v) : value(v) {}

    std::u16string_view TypeName() const noexcept override { return kTypeName; }
    std::span<const Member> Members() const noexcept override;

    // A new CLong with the same value.
    Ref<CLong> Clone() const;
    // The value in decimal.
    std::u16string ToStr() const;
};

} // namespace jotwick
