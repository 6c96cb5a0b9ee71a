// The registry as regsvr32 leaves it, per user (/n /i:user) and machine-wide, compared key by key
// and value by value with the whole registration. The harness runs the suite that matches the
// state it has set up. Wine's COM reads classes from the machine's keys only (an object
// registered only under HKEY_CURRENT_USER cannot be created there), so under Wine these exact
// contents, not creation, are what shows a per-user registration; on Windows both hold.
#include "identities.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using jotwick::component::kClassId;
using jotwick::component::kInterfaceId;
using jotwick::component::kLibraryId;
using jotwick::component::kPreviousInterfaceId;

constexpr wchar_t kMarshaler[] = L"{00020424-0000-0000-C000-000000000046}";
constexpr wchar_t kModule[] = L"<Jotwick.dll>";

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (const wchar_t c : text)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

std::wstring DllPath() {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"Jotwick.dll";
}

bool SameText(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The keys that belong to Jotwick, relative to a scope's classes key.
std::vector<std::wstring> Roots() {
    return {std::wstring(L"CLSID\\") + kClassId, L"Jotwick.ILog",
            std::wstring(L"Interface\\") + kInterfaceId,
            std::wstring(L"Interface\\") + kPreviousInterfaceId,
            std::wstring(L"TypeLib\\") + kLibraryId};
}

// Appends one line for the key and one for each of its values ("key|name=data", "@" for the
// default value, the DLL's path as <Jotwick.dll>), then the same for each subkey.
void DumpKey(HKEY hive, const std::wstring& key, std::vector<std::string>& lines) {
    HKEY handle = nullptr;
    const std::wstring path = L"Software\\Classes\\" + key;
    if (RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return;
    lines.push_back(Narrow(key));
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = 256, type = 0;
        wchar_t data[1024] = {};
        DWORD size = sizeof(data) - sizeof(wchar_t);
        if (RegEnumValueW(handle, i, name, &nameLength, nullptr, &type,
                          reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS)
            break;
        std::wstring text = type == REG_SZ ? std::wstring(data) : L"<not REG_SZ>";
        if (SameText(text, DllPath())) text = kModule;
        lines.push_back(Narrow(key + L"|" + (*name ? name : L"@") + L"=" + text));
    }
    std::vector<std::wstring> subkeys;
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = 256;
        if (RegEnumKeyExW(handle, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        subkeys.push_back(name);
    }
    RegCloseKey(handle);
    for (const std::wstring& subkey : subkeys)
        DumpKey(hive, key + L"\\" + subkey, lines);
}

// Everything of Jotwick's under a hive's Software\Classes, sorted.
std::vector<std::string> Dump(HKEY hive) {
    std::vector<std::string> lines;
    for (const std::wstring& root : Roots())
        DumpKey(hive, root, lines);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The whole registration of this bitness, as Dump shows it.
std::vector<std::string> WholeRegistration() {
    const std::wstring classKey = std::wstring(L"CLSID\\") + kClassId;
    const std::wstring library = std::wstring(L"TypeLib\\") + kLibraryId;
    const std::wstring platform = sizeof(void*) == 8 ? L"win64" : L"win32";
    std::vector<std::wstring> lines{
        classKey,
        classKey + L"|@=Jotwick.ILog",
        classKey + L"\\InprocServer32",
        classKey + L"\\InprocServer32|@=" + kModule,
        classKey + L"\\InprocServer32|ThreadingModel=Apartment",
        classKey + L"\\ProgID",
        classKey + L"\\ProgID|@=Jotwick.ILog",
        classKey + L"\\TypeLib",
        classKey + L"\\TypeLib|@=" + kLibraryId,
        classKey + L"\\VERSION",
        classKey + L"\\VERSION|@=3.1",
        L"Jotwick.ILog",
        L"Jotwick.ILog|@=Jotwick.ILog",
        L"Jotwick.ILog\\Clsid",
        std::wstring(L"Jotwick.ILog\\Clsid|@=") + kClassId,
        library,
        library + L"\\3.1",
        library + L"\\3.1|@=Jotwick",
        library + L"\\3.1\\0",
        library + L"\\3.1\\0\\" + platform,
        library + L"\\3.1\\0\\" + platform + L"|@=" + kModule,
        library + L"\\3.1\\FLAGS",
        library + L"\\3.1\\FLAGS|@=0",
        library + L"\\3.1\\HELPDIR",
        library + L"\\3.1\\HELPDIR|@=",
    };
    for (const wchar_t* id : {kInterfaceId, kPreviousInterfaceId}) {
        const std::wstring key = std::wstring(L"Interface\\") + id;
        for (const std::wstring& line :
             {key, key + L"|@=_ILog", key + L"\\ProxyStubClsid",
              key + L"\\ProxyStubClsid|@=" + kMarshaler, key + L"\\ProxyStubClsid32",
              key + L"\\ProxyStubClsid32|@=" + kMarshaler, key + L"\\TypeLib",
              key + L"\\TypeLib|@=" + kLibraryId, key + L"\\TypeLib|Version=3.1"})
            lines.push_back(line);
    }
    std::vector<std::string> narrow;
    for (const std::wstring& line : lines)
        narrow.push_back(Narrow(line));
    std::sort(narrow.begin(), narrow.end());
    return narrow;
}

const std::vector<std::string> kNothing;

TEST(PerUserOnly, TheWholeRegistrationIsUnderTheUsersClassesAndNoneUnderTheMachines) {
    EXPECT_EQ(Dump(HKEY_CURRENT_USER), WholeRegistration());
    EXPECT_EQ(Dump(HKEY_LOCAL_MACHINE), kNothing);
}

TEST(MachineWideOnly, TheWholeRegistrationIsUnderTheMachinesClassesAndNoneUnderTheUsers) {
    EXPECT_EQ(Dump(HKEY_LOCAL_MACHINE), WholeRegistration());
    EXPECT_EQ(Dump(HKEY_CURRENT_USER), kNothing);
}

TEST(BothScopes, EachHoldsTheWholeRegistration) {
    EXPECT_EQ(Dump(HKEY_CURRENT_USER), WholeRegistration());
    EXPECT_EQ(Dump(HKEY_LOCAL_MACHINE), WholeRegistration());
}

TEST(NoScope, NothingOfJotwickIsLeft) {
    EXPECT_EQ(Dump(HKEY_CURRENT_USER), kNothing);
    EXPECT_EQ(Dump(HKEY_LOCAL_MACHINE), kNothing);
}

// DllInstall called directly, as regsvr32 /n /i[:LINE] does: no command line is the machine-wide
// registration, "user" in any case the per-user one, anything else is refused untouched.
TEST(NoScope, DllInstallChoosesTheScopeByItsCommandLine) {
    HMODULE module = LoadLibraryW(DllPath().c_str());
    ASSERT_NE(module, nullptr);
    using Install = HRESULT WINAPI(BOOL, LPCWSTR);
    auto* install =
        reinterpret_cast<Install*>(reinterpret_cast<void*>(GetProcAddress(module, "DllInstall")));
    ASSERT_NE(install, nullptr);

    for (const wchar_t* refused : {L"machine", L"users", L" user", L"user:x"}) {
        EXPECT_EQ(install(TRUE, refused), E_INVALIDARG) << Narrow(refused);
        EXPECT_EQ(install(FALSE, refused), E_INVALIDARG) << Narrow(refused);
    }
    EXPECT_EQ(Dump(HKEY_CURRENT_USER), kNothing);
    EXPECT_EQ(Dump(HKEY_LOCAL_MACHINE), kNothing);

    struct Case {
        const wchar_t* commandLine;
        HKEY written;
        HKEY untouched;
    };
    for (const Case& step : {Case{nullptr, HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER},
                             Case{L"", HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER},
                             Case{L"user", HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE},
                             Case{L"USER", HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}}) {
        const std::string where =
            step.commandLine ? "\"" + Narrow(step.commandLine) + "\"" : "null";
        EXPECT_EQ(install(TRUE, step.commandLine), S_OK) << where;
        EXPECT_EQ(Dump(step.written), WholeRegistration()) << where;
        EXPECT_EQ(Dump(step.untouched), kNothing) << where;
        EXPECT_EQ(install(FALSE, step.commandLine), S_OK) << where;
        EXPECT_EQ(Dump(step.written), kNothing) << where;
        // Removing what is not there is no error.
        EXPECT_EQ(install(FALSE, step.commandLine), S_OK) << where;
    }
    FreeLibrary(module);
}

} // namespace
