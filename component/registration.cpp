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
constexpr const wchar_t* kPlatform = sizeof(void*) == 8 ? L"win64" : L"win32";

// What a registry value holds: a fixed text or the module's path.
enum class Data { kText, kModulePath };

// One value under the classes key of a scope: key path, value name (empty: the default value)
// and data.
struct Entry {
    std::wstring_view key;
    std::wstring_view name;
    Data data;
    std::wstring_view text;
};

// Key paths, built once from the identities.
const std::wstring kClassKey = std::wstring(L"CLSID\\") + kClassId;
const std::wstring kServerKey = kClassKey + L"\\InprocServer32";
const std::wstring kClassProgIdKey = kClassKey + L"\\ProgID";
const std::wstring kClassVersionKey = kClassKey + L"\\VERSION";
const std::wstring kClassTypeLibKey = kClassKey + L"\\TypeLib";
const std::wstring kProgIdClassKey = std::wstring(kProgId) + L"\\Clsid";
const std::wstring kInterfaceKey = std::wstring(L"Interface\\") + kInterfaceId;
const std::wstring kInterfaceStub = kInterfaceKey + L"\\ProxyStubClsid";
const std::wstring kInterfaceStub32 = kInterfaceKey + L"\\ProxyStubClsid32";
const std::wstring kInterfaceTypeLib = kInterfaceKey + L"\\TypeLib";
const std::wstring kPreviousKey = std::wstring(L"Interface\\") + kPreviousInterfaceId;
const std::wstring kPreviousStub = kPreviousKey + L"\\ProxyStubClsid";
const std::wstring kPreviousStub32 = kPreviousKey + L"\\ProxyStubClsid32";
const std::wstring kPreviousTypeLib = kPreviousKey + L"\\TypeLib";
// The type library is recorded under locale 0, whatever locale it was built for.
const std::wstring kLibraryKey = std::wstring(L"TypeLib\\") + kLibraryId;
const std::wstring kLibraryVersionKey = kLibraryKey + L"\\" + kTypeLibraryVersion;
const std::wstring kLibraryLocaleKey = kLibraryVersionKey + L"\\0";
const std::wstring kLibraryPlatformKey = kLibraryLocaleKey + L"\\" + kPlatform;
const std::wstring kLibraryFlagsKey = kLibraryVersionKey + L"\\FLAGS";
const std::wstring kLibraryHelpKey = kLibraryVersionKey + L"\\HELPDIR";

// Every value that registration writes, in order.
const std::array kEntries{
    Entry{kLibraryVersionKey, L"", Data::kText, L"Jotwick"},
    Entry{kLibraryPlatformKey, L"", Data::kModulePath, L""},
    Entry{kLibraryFlagsKey, L"", Data::kText, L"0"},
    Entry{kLibraryHelpKey, L"", Data::kText, L""},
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
    Entry{kPreviousKey, L"", Data::kText, L"_ILog"},
    Entry{kPreviousStub, L"", Data::kText, kAutomationMarshaler},
    Entry{kPreviousStub32, L"", Data::kText, kAutomationMarshaler},
    Entry{kPreviousTypeLib, L"", Data::kText, kLibraryId},
    Entry{kPreviousTypeLib, L"Version", Data::kText, kTypeLibraryVersion},
};

// How unregistration removes a key.
enum class Removal {
    kTree,           // the key with all it holds
    kIfEmpty,        // the key, unless subkeys are left in it
    kTreeIfNoLocale, // the library's version key, unless another platform is left under locale 0
    kTreeIfAlone,    // a key that both bitnesses share, unless the other one's class is registered
};

struct OwnedKey {
    std::wstring_view key;
    Removal removal;
};

// What unregistration removes, in order: the keys that belong to Jotwick alone, then this
// platform's entry of the type library and the parents that no other platform still uses.
const std::array kOwnedKeys{
    OwnedKey{kClassKey, Removal::kTree},
    OwnedKey{kProgId, Removal::kTreeIfAlone},
    OwnedKey{kInterfaceKey, Removal::kTree},
    OwnedKey{kPreviousKey, Removal::kTree},
    OwnedKey{kLibraryPlatformKey, Removal::kTree},
    OwnedKey{kLibraryLocaleKey, Removal::kIfEmpty},
    OwnedKey{kLibraryVersionKey, Removal::kTreeIfNoLocale},
    OwnedKey{kLibraryKey, Removal::kIfEmpty},
};

// A scope's classes key: HKEY_CLASSES_ROOT merges the two for readers, but writes through it land
// in the user's keys whenever those exist, so each scope names its own hive.
HKEY Hive(Scope scope) noexcept {
    return scope == Scope::kUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}
std::wstring ClassesPath(std::wstring_view key) {
    return std::wstring(L"Software\\Classes\\").append(key);
}

// The registry view of the other bitness (on 32-bit Windows there is none: the flag is ignored).
constexpr REGSAM kOtherView = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;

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

HRESULT WriteEntry(Scope scope, const Entry& entry, const std::wstring& modulePath) {
    Key key;
    const std::wstring path = ClassesPath(entry.key);
    LSTATUS status = RegCreateKeyExW(Hive(scope), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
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

bool HasSubkeys(Scope scope, std::wstring_view subkey) {
    Key key;
    const std::wstring path = ClassesPath(subkey);
    if (RegOpenKeyExW(Hive(scope), path.c_str(), 0, KEY_READ, key.Out()) != ERROR_SUCCESS)
        return false;
    DWORD subkeys = 0;
    if (RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return true; // when in doubt, leave the key to its other users
    return subkeys > 0;
}

// Whether the class is registered in the other bitness's view of the scope's classes.
bool OtherBitnessRegistered(Scope scope) {
    Key key;
    const std::wstring path = ClassesPath(kServerKey);
    return RegOpenKeyExW(Hive(scope), path.c_str(), 0, KEY_READ | kOtherView, key.Out()) ==
           ERROR_SUCCESS;
}

HRESULT RemoveKey(Scope scope, const OwnedKey& owned) {
    const HKEY hive = Hive(scope);
    const std::wstring path = ClassesPath(owned.key);
    LSTATUS status = ERROR_SUCCESS;
    switch (owned.removal) {
    case Removal::kTree: status = RegDeleteTreeW(hive, path.c_str()); break;
    case Removal::kIfEmpty:
        if (HasSubkeys(scope, owned.key)) return S_OK;
        status = RegDeleteKeyW(hive, path.c_str());
        break;
    case Removal::kTreeIfAlone:
        if (OtherBitnessRegistered(scope)) return S_OK;
        status = RegDeleteTreeW(hive, path.c_str());
        break;
    case Removal::kTreeIfNoLocale:
        if (HasSubkeys(scope, kLibraryLocaleKey)) return S_OK;
        status = RegDeleteTreeW(hive, path.c_str());
        break;
    }
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return S_OK;
    return HRESULT_FROM_WIN32(status);
}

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

HRESULT RegisterServer(Scope scope) {
    const std::wstring path = ModulePath();
    if (path.empty()) return HRESULT_FROM_WIN32(GetLastError());

    // Registration points hosts to the module's own TYPELIB resource: make sure it loads.
    ITypeLib* library = nullptr;
    HRESULT result = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
    if (SUCCEEDED(result)) library->Release();
    for (const Entry& entry : kEntries) {
        if (FAILED(result)) break;
        result = WriteEntry(scope, entry, path);
    }
    // Half a registration helps nobody: take back what was written.
    if (FAILED(result)) UnregisterServer(scope);
    return result;
}

HRESULT UnregisterServer(Scope scope) {
    HRESULT result = S_OK;
    for (const OwnedKey& key : kOwnedKeys) {
        const HRESULT removed = RemoveKey(scope, key);
        if (SUCCEEDED(result)) result = removed;
    }
    return result;
}

HRESULT Install(bool install, const wchar_t* commandLine) {
    Scope scope = Scope::kMachine;
    if (commandLine && *commandLine) {
        if (CompareStringOrdinal(commandLine, -1, L"user", -1, TRUE) != CSTR_EQUAL)
            return E_INVALIDARG;
        scope = Scope::kUser;
    }
    return install ? RegisterServer(scope) : UnregisterServer(scope);
}

} // namespace jotwick::component
