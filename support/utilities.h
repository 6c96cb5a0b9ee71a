// The shared routines: the error trap and Min. RaiseTrap and IsTrapError, which
// every layer uses, are in base/error.h.
#pragma once

#include "object.h"

#include <string>

namespace jotwick {

// Raises TrapError (number 0x800403E8, source "TRAP") with `message` when
// `condition` holds. An empty message becomes "TRAP error", in the caller's
// variable too.
JOTWICK_API void Trap(bool condition, std::u16string& message);

// The smaller of two values in the Variant ordering; `b` when they are equal.
JOTWICK_API Variant Min(const Variant& a, const Variant& b);

} // namespace jotwick
