// Self-registration of Jotwick.dll: the module handle, its path and the registry entries.
#pragma once

#include <windows.h>

#include <string>

namespace jotwick::component {

// Keeps the module handle that DllMain receives.
void RememberModule(HINSTANCE module) noexcept;
// The module handle kept by RememberModule.
HINSTANCE Module() noexcept;
// The full path of Jotwick.dll ("" when it cannot be found).
std::wstring ModulePath();

// Records the type library, the class, the ProgID and both interface identities.
HRESULT RegisterServer();
// Removes everything RegisterServer records; what is already gone is no error.
HRESULT UnregisterServer();

} // namespace jotwick::component
