#include "registration.h"

#include "identities.h"
#include "interfaces.h"

#include <array>
#include <string_view>

namespace jotwick::component {
namespace {

HINSTANCE g_module = nullptr;

// The marshaler of OLE Automation interfaces: calls through the type library.
constexpr wchar_t kAutomationMarshaler[] = L"{00020424-0000-0000-C000-000000000046}";
constexpr wchar_t kProgId[] = L"Jotwick.ILog";

// What a registry value holds: a fixed text or the module's path.
enum class Data { kText, kModulePath };

// One value under HKEY_CLASSES_ROOT: key path, value name (empty: the default value) and data.
struct Entry {
    std::wstring_view key;
    std::wstring_view name;
    Data data;
    std::wstring_view text;
};

// Key paths, built once from the identities.
const std::wstring kClassKey = std::wstring(L"CLSID\\") + kClassId;
const std::wstring kInterfaceKey = std::wstring(L"Interface\\") + kInterfaceId;
const std::wstring kPreviousInterfaceKey = std::wstring(L"Interface\\") + kPreviousInterfaceId;
const std::wstring kServerKey = kClassKey + L"\\InprocServer32";
const std::wstring kClassProgIdKey = kClassKey + L"\\ProgID";
const std::wstring kClassVersionKey = kClassKey + L"\\VERSION";
const std::wstring kClassTypeLibKey = kClassKey + L"\\TypeLib";
const std::wstring kProgIdClassKey = std::wstring(kProgId) + L"\\Clsid";
const std::wstring kInterfaceStub = kInterfaceKey + L"\\ProxyStubClsid";
const std::wstring kInterfaceStub32 = kInterfaceKey + L"\\ProxyStubClsid32";
const std::wstring kInterfaceTypeLib = kInterfaceKey + L"\\TypeLib";
const std::wstring kPreviousStub = kPreviousInterfaceKey + L"\\ProxyStubClsid";
const std::wstring kPreviousStub32 = kPreviousInterfaceKey + L"\\ProxyStubClsid32";
const std::wstring kPreviousTypeLib = kPreviousInterfaceKey + L"\\TypeLib";

// Every value that registration writes, in order.
const std::array kEntries{
    Entry{kClassKey, L"", Data::kText, kProgId},
    Entry{kServerKey, L"", Data::kModulePath, L""},
    Entry{kServerKey, L"ThreadingModel", Data::kText, L"Apartment"},
    Entry{kClassProgIdKey, L"", Data::kText, kProgId},
    Entry{kClassVersionKey, L"", Data::kText, kTypeLibraryVersion},
    Entry{kClassTypeLibKey, L"", Data::kText, kLibraryId},
    Entry{kProgId, L"", Data::kText, kProgId},
    Entry{kProgIdClassKey, L"", Data::kText, kClassId},
    Entry{kInterfaceKey, L"", Data::kText, L"_ILog"},
    Entry{kInterfaceStub, L"", Data::kText, kAutomationMarshaler},
    Entry{kInterfaceStub32, L"", Data::kText, kAutomationMarshaler},
    Entry{kInterfaceTypeLib, L"", Data::kText, kLibraryId},
    Entry{kInterfaceTypeLib, L"Version", Data::kText, kTypeLibraryVersion},
    Entry{kPreviousInterfaceKey, L"", Data::kText, L"_ILog"},
    Entry{kPreviousStub, L"", Data::kText, kAutomationMarshaler},
    Entry{kPreviousStub32, L"", Data::kText, kAutomationMarshaler},
    Entry{kPreviousTypeLib, L"", Data::kText, kLibraryId},
    Entry{kPreviousTypeLib, L"Version", Data::kText, kTypeLibraryVersion},
};

// The keys that belong to Jotwick alone; unregistration removes each with all it holds.
const std::array<std::wstring_view, 4> kOwnedKeys{kClassKey, kProgId, kInterfaceKey,
                                                  kPreviousInterfaceKey};

// An open registry key, closed when it goes.
class Key {
public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (m_key) RegCloseKey(m_key);
    }
    HKEY* Out() noexcept { return &m_key; }
    HKEY Get() const noexcept { return m_key; }

private:
    HKEY m_key = nullptr;
};

HRESULT WriteEntry(const Entry& entry, const std::wstring& modulePath) {
    Key key;
    const std::wstring path(entry.key);
    LSTATUS status =
        RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, key.Out(), nullptr);
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    const std::wstring text =
        entry.data == Data::kModulePath ? modulePath : std::wstring(entry.text);
    const std::wstring name(entry.name);
    const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    status = RegSetValueExW(key.Get(), name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(text.c_str()), bytes);
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

HRESULT RemoveKey(std::wstring_view key) {
    const std::wstring path(key);
    const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return S_OK;
    return HRESULT_FROM_WIN32(status);
}

constexpr SYSKIND kSysKind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;

} // namespace

void RememberModule(HINSTANCE module) noexcept { g_module = module; }

HINSTANCE Module() noexcept { return g_module; }

std::wstring ModulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(g_module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

HRESULT RegisterServer() {
    const std::wstring path = ModulePath();
    if (path.empty()) return HRESULT_FROM_WIN32(GetLastError());

    // The type library comes from the module's own TYPELIB resource.
    ITypeLib* library = nullptr;
    HRESULT result = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
    if (SUCCEEDED(result)) {
        result = RegisterTypeLib(library, const_cast<OLECHAR*>(path.c_str()), nullptr);
        library->Release();
    }
    for (const Entry& entry : kEntries) {
        if (FAILED(result)) break;
        result = WriteEntry(entry, path);
    }
    // Half a registration helps nobody: take back what was written.
    if (FAILED(result)) UnregisterServer();
    return result;
}

HRESULT UnregisterServer() {
    HRESULT result =
        UnRegisterTypeLib(LIBID_Jotwick, kTypeLibraryMajor, kTypeLibraryMinor, 0, kSysKind);
    // A type library that is not registered is no error here.
    if (result == TYPE_E_REGISTRYACCESS || result == TYPE_E_LIBNOTREGISTERED) result = S_OK;
    for (const std::wstring_view key : kOwnedKeys) {
        const HRESULT removed = RemoveKey(key);
        if (SUCCEEDED(result)) result = removed;
    }
    return result;
}

} // namespace jotwick::component
