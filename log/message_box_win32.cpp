// The message box on Windows: MessageBoxW with the OK button, titled "Jotwick".
#include "message_box.h"

#include <string>

#include <windows.h>

namespace jotwick {

void ShowMessageBox(std::u16string_view text) {
    const std::wstring shown(text.begin(), text.end());
    MessageBoxW(nullptr, shown.c_str(), L"Jotwick", MB_OK);
}

} // namespace jotwick
