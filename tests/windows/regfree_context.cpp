// Linked with com_client.cpp into regfree_client.exe: before any test, it makes sure that nothing
// of Jotwick is registered and activates Jotwick.sxs.manifest (beside this program and the DLL)
// for the main thread, so every test that creates the object does so registration-free.
#include "interfaces.h"

#include "identities.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

std::wstring ManifestPath() {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"Jotwick.sxs.manifest";
}

// Whether a key of Jotwick's is in the registry, for this bitness, in either scope.
bool Registered(const std::wstring& key) {
    for (const HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        HKEY handle = nullptr;
        const std::wstring path = L"Software\\Classes\\" + key;
        if (RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ, &handle) == ERROR_SUCCESS) {
            RegCloseKey(handle);
            return true;
        }
    }
    return false;
}

const std::wstring kKeys[] = {
    std::wstring(L"CLSID\\") + jotwick::component::kClassId,
    L"Jotwick.ILog",
    std::wstring(L"Interface\\") + jotwick::component::kInterfaceId,
    std::wstring(L"Interface\\") + jotwick::component::kPreviousInterfaceId,
    std::wstring(L"TypeLib\\") + jotwick::component::kLibraryId,
};

HRESULT CreateByClassId() {
    IUnknown* object = nullptr;
    const HRESULT result = CoCreateInstance(CLSID_ILog, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                            reinterpret_cast<void**>(&object));
    if (object) object->Release();
    return result;
}

class ActivationContext : public ::testing::Environment {
public:
    void SetUp() override {
        for (const std::wstring& key : kKeys) {
            HKEY handle = nullptr;
            ASSERT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle),
                      ERROR_SUCCESS)
                << "registered, but these tests need an empty registry";
        }
        // Nothing registered: without the manifest, the class is unknown.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        CLSID classId{};
        EXPECT_NE(CLSIDFromProgID(L"Jotwick.ILog", &classId), S_OK);
        EXPECT_EQ(CreateByClassId(), REGDB_E_CLASSNOTREG);
        CoUninitialize();

        const std::wstring manifest = ManifestPath();
        ACTCTXW context{};
        context.cbSize = sizeof(context);
        context.lpSource = manifest.c_str();
        m_context = CreateActCtxW(&context);
        ASSERT_NE(m_context, INVALID_HANDLE_VALUE) << "CreateActCtxW: " << GetLastError();
        ASSERT_TRUE(ActivateActCtx(m_context, &m_cookie)) << "ActivateActCtx: " << GetLastError();
    }
    void TearDown() override {
        if (m_cookie) DeactivateActCtx(0, m_cookie);
        if (m_context != INVALID_HANDLE_VALUE) ReleaseActCtx(m_context);
    }

private:
    HANDLE m_context = INVALID_HANDLE_VALUE;
    ULONG_PTR m_cookie = 0;
};

[[maybe_unused]] ::testing::Environment* const kContext =
    ::testing::AddGlobalTestEnvironment(new ActivationContext);

class RegistrationFree : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); }
    void TearDown() override { CoUninitialize(); }
};

// By ProgID as script hosts do, and by class identity as compiled hosts do. The context may
// give the ProgID an alias of the class identity (Wine's does) that only it maps to the server:
// what counts is the object that comes back.
TEST_F(RegistrationFree, TheManifestGivesTheProgIdItsClassAndTheClassItsServer) {
    for (const std::wstring& key : kKeys)
        EXPECT_FALSE(Registered(key));
    CLSID byProgId{};
    ASSERT_EQ(CLSIDFromProgID(L"Jotwick.ILog", &byProgId), S_OK);
    for (const CLSID& classId : {byProgId, CLSID_ILog}) {
        _ILog* log = nullptr;
        ASSERT_EQ(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID__ILog,
                                   reinterpret_cast<void**>(&log)),
                  S_OK);
        BSTR tag = SysAllocString(L"a"), text = SysAllocString(L"b"), back = nullptr;
        EXPECT_EQ(log->SetTextData(tag, text), S_OK);
        EXPECT_EQ(log->GetTextData(tag, &back), S_OK);
        EXPECT_EQ(std::wstring(back ? back : L""), L"b");
        SysFreeString(tag);
        SysFreeString(text);
        SysFreeString(back);
        log->Release();
    }
    // The class is known by its earlier interface identity too.
    IUnknown* previous = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ILog, nullptr, CLSCTX_INPROC_SERVER,
                               jotwick::component::kPreviousInterfaceGuid,
                               reinterpret_cast<void**>(&previous)),
              S_OK);
    previous->Release();
}

// What the context tells the rest of the system: hosts and the marshaler look up the type
// library and both interface identities through it, as they would look them up in the registry.
TEST_F(RegistrationFree, TheManifestDescribesTheTypeLibraryAndBothInterfaces) {
    const auto found = [](ULONG section, const GUID& id) {
        ACTCTX_SECTION_KEYED_DATA data{};
        data.cbSize = sizeof(data);
        return FindActCtxSectionGuid(0, nullptr, section, &id, &data) != FALSE;
    };
    EXPECT_TRUE(found(ACTIVATION_CONTEXT_SECTION_COM_SERVER_REDIRECTION, CLSID_ILog));
    EXPECT_TRUE(found(ACTIVATION_CONTEXT_SECTION_COM_TYPE_LIBRARY_REDIRECTION, LIBID_Jotwick));
    for (const GUID& id : {IID__ILog, jotwick::component::kPreviousInterfaceGuid})
        EXPECT_TRUE(found(ACTIVATION_CONTEXT_SECTION_COM_INTERFACE_REDIRECTION, id));
    // An identity the manifest does not name is not found: the lookups above mean something.
    EXPECT_FALSE(found(ACTIVATION_CONTEXT_SECTION_COM_INTERFACE_REDIRECTION, IID_IDispatch));

    // The type library by its identity and version, as a host that references it loads it.
    ITypeLib* library = nullptr;
    ASSERT_EQ(LoadRegTypeLib(LIBID_Jotwick, 3, 1, 0, &library), S_OK);
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, LIBID_Jotwick));
    EXPECT_EQ(attributes->wMajorVerNum, 3);
    EXPECT_EQ(attributes->wMinorVerNum, 1);
    library->ReleaseTLibAttr(attributes);
    ITypeInfo* info = nullptr;
    EXPECT_EQ(library->GetTypeInfoOfGuid(IID__ILog, &info), S_OK);
    if (info) info->Release();
    library->Release();
}

} // namespace
