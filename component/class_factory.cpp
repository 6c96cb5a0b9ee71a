#include "class_factory.h"

#include "boundary.h"
#include "interfaces.h"
#include "log_object.h"

#include <atomic>

namespace jotwick::component {
namespace {

// Objects and locks may come and go in several apartments at once.
std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

// The class object: a static, stateless factory of fresh ILog objects. Its own references do
// not keep the module loaded (the published rule for in-process servers); LockServer does.
class ClassFactory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID interfaceId, void** object) noexcept override {
        if (!object) return E_POINTER;
        if (IsEqualIID(interfaceId, IID_IUnknown) || IsEqualIID(interfaceId, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() noexcept override { return 2; }
    STDMETHODIMP_(ULONG) Release() noexcept override { return 1; }

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID interfaceId, void** object) override {
        return Guard([&] {
            if (!object) return E_POINTER;
            *object = nullptr;
            if (outer) return CLASS_E_NOAGGREGATION;
            return LogObject::Create(interfaceId, object);
        });
    }
    STDMETHODIMP LockServer(BOOL lock) noexcept override {
        if (lock) {
            ++g_locks;
            return S_OK;
        }
        // An unlock without a lock is ignored.
        long held = g_locks.load();
        while (held > 0 && !g_locks.compare_exchange_weak(held, held - 1)) {
        }
        return S_OK;
    }
};

ClassFactory g_factory;

} // namespace

void ObjectCreated() noexcept { ++g_objects; }

void ObjectDestroyed() noexcept { --g_objects; }

HRESULT CanUnloadNow() noexcept { return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE; }

HRESULT GetClassObject(REFCLSID classId, REFIID interfaceId, void** object) noexcept {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualCLSID(classId, CLSID_ILog)) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(interfaceId, object);
}

} // namespace jotwick::component
