#include "utilities.h"

#include <cstdlib>
#include <utility>

namespace jotwick {

void Trap(bool condition, std::u16string& message) {
    if (!condition) return;
    if (message.empty()) message = errors::kTrapDefaultMessage;
    throw Error(errors::kTrapError, std::u16string(errors::kTrapSource), message);
}

void RaiseTrap(std::u16string message) {
    Trap(true, message);
    std::abort(); // not reached: Trap raises
}

bool IsTrapError(const Error& error) noexcept {
    return error.Number() == errors::kTrapError && error.Source() == errors::kTrapSource;
}

Variant Min(const Variant& a, const Variant& b) { return CompareValues(a, b) < 0 ? a : b; }

} // namespace jotwick
