// The case mapping on POSIX systems: the C library's, under its built-in UTF-8 locale.
#include "text_native.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace jotwick::native {

void MapCases(std::array<char16_t, 0x10000>& lower, std::array<char16_t, 0x10000>& upper) {
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (utf8 == locale_t{}) return;
    for (wint_t c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const wint_t l = towlower_l(c, utf8);
        const wint_t u = towupper_l(c, utf8);
        // A mapping that leaves the basic plane would change the length: keep the unit.
        if (l < 0x10000 && !(l >= 0xD800 && l <= 0xDFFF)) lower[c] = static_cast<char16_t>(l);
        if (u < 0x10000 && !(u >= 0xD800 && u <= 0xDFFF)) upper[c] = static_cast<char16_t>(u);
    }
    freelocale(utf8);
}

} // namespace jotwick::native
