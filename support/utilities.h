// The shared routines: the error trap and Min.
#pragma once

#include "object.h"

#include <string>

namespace jotwick {

// Raises TrapError (number 0x800403E8, source "TRAP") with `message` when
// `condition` holds. An empty message becomes "TRAP error", in the caller's
// variable too.
JOTWICK_API void Trap(bool condition, std::u16string& message);

// Raises TrapError with `message` ("TRAP error" when empty).
[[noreturn]] JOTWICK_API void RaiseTrap(std::u16string message);

// True when `error` is a TrapError.
JOTWICK_API bool IsTrapError(const Error& error) noexcept;

// The smaller of two values in the Variant ordering; `b` when they are equal.
JOTWICK_API Variant Min(const Variant& a, const Variant& b);

} // namespace jotwick
