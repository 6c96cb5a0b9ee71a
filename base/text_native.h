// The platform's part of the text helpers: its Unicode case mapping.
#pragma once

#include <array>

namespace jotwick::native {

// Maps the basic plane's units in place, `lower` to lower case and `upper` to
// upper case, where the platform's mapping keeps them in the basic plane and
// outside the surrogates; tables that start as the identity stay so elsewhere.
void MapCases(std::array<char16_t, 0x10000>& lower, std::array<char16_t, 0x10000>& upper);

} // namespace jotwick::native
