// Texts taken four UTF-16 units at a time: the units in one 64-bit word, one
// in each 16-bit lane, tested and converted with a few integer operations.
// The conversions and checks use these for their runs of plain characters;
// GCC at -O2 does not vectorise the plain loops (measured: about a third of
// the time of exporting and importing a log of many short texts).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace jotwick::runs {

static_assert(std::endian::native == std::endian::little, "the lanes are taken in memory order");

inline constexpr std::uint64_t kLanes = 0x0001000100010001u; // 1 in each lane
inline constexpr std::uint64_t kTops = 0x8000 * kLanes;      // each lane's top bit

// The four units at `p`.
inline std::uint64_t Load(const char16_t* p) noexcept {
    std::uint64_t units = 0;
    std::memcpy(&units, p, sizeof units);
    return units;
}

// True when the four units are all ASCII (below U+0080).
inline bool IsAscii(std::uint64_t units) noexcept { return (units & (0xFF80 * kLanes)) == 0; }

// True when the eight bytes at `p` are all ASCII.
inline bool IsAscii8(const char* p) noexcept {
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, p, sizeof bytes);
    return (bytes & 0x8080808080808080u) == 0;
}

// For ASCII units: each lane's top bit, set where the unit is not `c` (ASCII).
inline std::uint64_t Differs(std::uint64_t units, char16_t c) noexcept {
    return ((units ^ (c * kLanes)) + 0x7FFF * kLanes) & kTops;
}

// For ASCII units: each lane's top bit, set where the unit is at least `c` (ASCII).
inline std::uint64_t AtLeast(std::uint64_t units, char16_t c) noexcept {
    return (units + (0x8000 - c) * kLanes) & kTops;
}

// True when each of the four units lies in U+0020 to U+D7FF: a character
// that XML carries as it is, and no surrogate.
inline bool IsPlainXml(std::uint64_t units) noexcept {
    // The top five bits of each unit, plus 5, reach 32 from U+D800 on.
    const std::uint64_t top5 = (units >> 11) & (0x1F * kLanes);
    const bool surrogatesOrAbove = ((top5 + 5 * kLanes) & (0x20 * kLanes)) != 0;
    // Without its low five bits a unit is zero below U+0020.
    const std::uint64_t above = (((units & (0xFFE0 * kLanes)) >> 1) + 0x7FFF * kLanes) & kTops;
    return !surrogatesOrAbove && above == kTops;
}

// Four ASCII units as four bytes at `to`.
inline void Narrow(std::uint64_t units, char* to) noexcept {
    const std::uint64_t pairs = (units | (units >> 8)) & 0x0000FFFF0000FFFFu;
    const auto bytes = static_cast<std::uint32_t>(pairs | (pairs >> 16));
    std::memcpy(to, &bytes, sizeof bytes);
}

// Four ASCII bytes at `from` as four units at `to`.
inline void Widen(const char* from, char16_t* to) noexcept {
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, from, sizeof bytes);
    std::uint64_t units = bytes;
    units = (units | (units << 16)) & 0x0000FFFF0000FFFFu;
    units = (units | (units << 8)) & 0x00FF00FF00FF00FFu;
    std::memcpy(to, &units, sizeof units);
}

} // namespace jotwick::runs
