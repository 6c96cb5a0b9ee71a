/*
 * Both routines lean on others: Trap fills in an empty message before raising, and Min orders
 * through CompareValues.
 */
#include "utilities.h"

#include <utility>

namespace jotwick {

void Trap(bool condition, std::u16string& message) {
    if (!condition) return;
    if (message.empty()) message = errors::kTrapDefaultMessage;
    RaiseTrap(message);
}

Variant Min(const Variant& a, const Variant& b) { return CompareValues(a, b) < 0 ? a : b; }

} // namespace jotwick
