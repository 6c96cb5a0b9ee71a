// The module's entry point and its exports; the work is done elsewhere.
#include "boundary.h"
#include "class_factory.h"
#include "registration.h"

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    // Thread notifications stay on: the statically linked runtimes keep per-thread data.
    if (reason == DLL_PROCESS_ATTACH) jotwick::component::RememberModule(instance);
    return TRUE;
}

using jotwick::component::ErrorInfo;
using jotwick::component::Guard;

STDAPI DllRegisterServer() {
    return Guard<ErrorInfo::kLeave>([] { return jotwick::component::RegisterServer(); });
}

STDAPI DllUnregisterServer() {
    return Guard<ErrorInfo::kLeave>([] { return jotwick::component::UnregisterServer(); });
}

// regsvr32 /n /i:user (and /u /n /i:user) registers for the current user alone; with no command
// line it is DllRegisterServer (DllUnregisterServer).
STDAPI DllInstall(BOOL install, LPCWSTR commandLine) {
    return Guard<ErrorInfo::kLeave>(
        [&] { return jotwick::component::Install(install != FALSE, commandLine); });
}

STDAPI DllGetClassObject(REFCLSID classId, REFIID interfaceId, LPVOID* object) {
    return Guard<ErrorInfo::kLeave>(
        [&] { return jotwick::component::GetClassObject(classId, interfaceId, object); });
}

STDAPI DllCanUnloadNow() {
    return Guard<ErrorInfo::kLeave>([] { return jotwick::component::CanUnloadNow(); });
}
