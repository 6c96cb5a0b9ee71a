// The class object of ILog and the module's count of live objects and locks.
#pragma once

#include <windows.h>

#include <unknwn.h>

namespace jotwick::component {

// Counts one more or one fewer live object of the library.
void ObjectCreated() noexcept;
void ObjectDestroyed() noexcept;
// S_OK when no object lives and no lock is held, S_FALSE otherwise.
HRESULT CanUnloadNow() noexcept;

// Hands out the class object for `classId` (only ILog's), or fails with
// CLASS_E_CLASSNOTAVAILABLE and sets *object to null.
HRESULT GetClassObject(REFCLSID classId, REFIID interfaceId, void** object) noexcept;

} // namespace jotwick::component
