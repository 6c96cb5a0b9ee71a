// The platform's message box: one text shown to the user, who acknowledges it.
#pragma once

#include <string>
#include <string_view>

namespace jotwick {

// Shows `text` in the platform's modal message box with an OK button and the
// default title. On Linux it is written to standard error as one line.
void ShowMessageBox(std::u16string_view text);

// `text` as one line: every CR LF pair, CR and LF becomes one blank.
std::u16string OneLine(std::u16string_view text);

} // namespace jotwick
