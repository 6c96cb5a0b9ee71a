// The case mapping on Windows: user32's.
#include "text_native.h"

#include <windows.h>

namespace jotwick::native {

void MapCases(std::array<char16_t, 0x10000>& lower, std::array<char16_t, 0x10000>& upper) {
    // Whole buffers at once; surrogates stay as they are.
    CharLowerBuffW(reinterpret_cast<wchar_t*>(lower.data()), 0xD800);
    CharLowerBuffW(reinterpret_cast<wchar_t*>(lower.data() + 0xE000), 0x2000);
    CharUpperBuffW(reinterpret_cast<wchar_t*>(upper.data()), 0xD800);
    CharUpperBuffW(reinterpret_cast<wchar_t*>(upper.data() + 0xE000), 0x2000);
}

} // namespace jotwick::native
