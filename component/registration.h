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

// Where a registration lives: for every user of the machine (HKEY_LOCAL_MACHINE\Software\Classes,
// needs administrator rights) or for the current user alone (HKEY_CURRENT_USER\Software\Classes).
// The two are kept apart: neither call reads or writes the other's keys.
enum class Scope { kMachine, kUser };

// Records the type library, the class, the ProgID and both interface identities.
HRESULT RegisterServer(Scope scope = Scope::kMachine);
// Removes everything RegisterServer records in that scope; what is already gone is no error.
HRESULT UnregisterServer(Scope scope = Scope::kMachine);

// DllInstall's work: no command line (or an empty one) is the machine-wide registration,
// "user" (in any case) the current user's; any other command line is E_INVALIDARG.
HRESULT Install(bool install, const wchar_t* commandLine);

} // namespace jotwick::component
