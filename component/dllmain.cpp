// The module's entry point and its four exports; the work is done elsewhere.
#include "class_factory.h"
#include "registration.h"

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    // Thread notifications stay on: the statically linked runtimes keep per-thread data.
    if (reason == DLL_PROCESS_ATTACH) jotwick::component::RememberModule(instance);
    return TRUE;
}

STDAPI DllRegisterServer() { return jotwick::component::RegisterServer(); }

STDAPI DllUnregisterServer() { return jotwick::component::UnregisterServer(); }

STDAPI DllGetClassObject(REFCLSID classId, REFIID interfaceId, LPVOID* object) {
    return jotwick::component::GetClassObject(classId, interfaceId, object);
}

STDAPI DllCanUnloadNow() { return jotwick::component::CanUnloadNow(); }
