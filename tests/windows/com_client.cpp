// A COM client of Jotwick.dll: creation, both halves of the dual interface, the class object,
// the module's resources and its registry entries. The harness registers the DLL with
// regsvr32 before running this program and runs the Unregistered tests after regsvr32 /u.
#include "interfaces.h"

#include "com_text.h"
#include "identities.h"

#include <gtest/gtest.h>

#include <msxml2.h>
#include <oleauto.h>
#include <psapi.h>
#include <windows.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using jotwick::component::kClassId;
using jotwick::component::kInterfaceId;
using jotwick::component::kLibraryId;
using jotwick::component::kPreviousInterfaceGuid;
using jotwick::component::kPreviousInterfaceId;
using jotwick::testing::Bstr;
using jotwick::testing::Narrow;

// The proxy/stub class that both interface keys must name. It is the Automation marshaler, which
// builds its proxies from the registered type library, so the Interface entries below are checked
// together with their TypeLib subkeys.
constexpr wchar_t kAutomationMarshaler[] = L"{00020424-0000-0000-C000-000000000046}";

// A COM pointer that releases what it holds.
template <class T>
class Com {
public:
    Com() = default;
    // Copying is ruled out because two holders of one pointer would each call Release for the
    // single reference they share.
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() { Reset(); }
    // Releases the held pointer before handing out its address, so one Com can serve several calls
    // in turn, as `info` does for GetErrorInfo below. The slot is null when the call starts, so a
    // null found afterwards means that nothing was returned.
    T** Out() {
        Reset();
        return &m_pointer;
    }
    // The form that QueryInterface and CoCreateInstance take. The cast hides the type from the
    // compiler, so the IID passed beside it must belong to T or to an interface derived from T.
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    T* operator->() const { return m_pointer; }
    T* Get() const { return m_pointer; }
    // Clearing the pointer after Release makes a second Reset, or the destructor after a Reset, do
    // nothing. The unload test relies on this to drop its objects one at a time.
    void Reset() {
        if (m_pointer) m_pointer->Release();
        m_pointer = nullptr;
    }

private:
    T* m_pointer = nullptr;
};

// The directory of this program, where the harness puts Jotwick.dll too.
std::wstring ProgramDirectory() {
    std::wstring path(MAX_PATH, L'\0');
    // GetModuleFileNameW returns the length without the terminator, so the resize cuts the buffer
    // down to the path itself.
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    // Keeps the last separator, so DllPath can append a bare file name: C:\t\client.exe gives
    // C:\t\. Without a separator, npos + 1 wraps to 0 and the result is empty.
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::wstring DllPath() { return ProgramDirectory() + L"Jotwick.dll"; }

// A scratch file name in the current directory, removed first.
std::wstring ScratchFile(const wchar_t* name) {
    // The result is ignored because the file is usually not there. The name comes back unchanged
    // and relative, which the expected error texts depend on, as in "File does not exist:
    // dispatch-missing.xml".
    DeleteFileW(name);
    return name;
}

std::vector<char> FileBytes(const std::wstring& name) {
    // Binary mode keeps CR, LF and 0xFF bytes as they are on disk. A file that cannot be opened
    // reads as an empty vector, so a comparison with expected bytes then fails.
    std::ifstream in(Narrow(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::wstring& name, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // DLL can open the finished file straight away. The string is written by its size, so embedded
    // zero bytes are kept.
    std::ofstream(Narrow(name), std::ios::binary | std::ios::trunc) << bytes;
}

// A registry value under HKEY_CLASSES_ROOT, or nothing when the key or value is missing.
bool ReadValue(const std::wstring& key, const wchar_t* name, std::wstring& value) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS)
        return false;
    wchar_t buffer[1024] = {};
    // Holds back one character of the zeroed buffer. Registry strings need not be stored with a
    // terminator, and the spare zero ends the text in that case.
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    const LSTATUS status =
        RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(handle);
    // Only plain REG_SZ counts. A value of another type, or one too long for the buffer, is
    // reported as not found, and `value` keeps what it had.
    if (status != ERROR_SUCCESS || type != REG_SZ) return false;
    value = buffer;
    return true;
}

bool KeyExists(const std::wstring& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

// The platform subkey under which a type library's path is registered. It follows the bitness of
// this program, which has to match the DLL's for the DLL to load in-process at all.
std::wstring TypeLibPlatform() { return sizeof(void*) == 8 ? L"win64" : L"win32"; }

// Every COM test runs in a single-threaded apartment of its own.
class Apartment : public ::testing::Test {
protected:
    // Asks for exactly S_OK: S_FALSE would mean that COM was already initialized on this thread,
    // that is, that an earlier test had not balanced its call.
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); }
    // Runs after the test body has returned, so the Com locals declared there have already
    // released their objects while the apartment still existed.
    void TearDown() override { CoUninitialize(); }

    // A fresh ILog, created by ProgID as a host would.
    void Create(Com<_ILog>& log) {
        CLSID classId{};
        // Goes from ProgID to class identity to object, so tests that use Create depend on the
        // registry entries. The tests that use Module reach the class object through the DLL's
        // export instead.
        ASSERT_EQ(CLSIDFromProgID(L"Jotwick.ILog", &classId), S_OK);
        ASSERT_EQ(
            CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID__ILog, log.OutVoid()),
            S_OK);
    }
};

// The module as loaded a second time by this program, for its exports and resources.
class Module {
public:
    // Loading a DLL that is already in the process only raises its reference count, so this handle
    // shares the module's object and lock counts with objects that COM created. A failed load
    // leaves null, which the tests check through Get.
    Module() : m_module(LoadLibraryW(DllPath().c_str())) {}
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    ~Module() {
        if (m_module) FreeLibrary(m_module);
    }
    HMODULE Get() const { return m_module; }
    template <class F>
    F* Export(const char* name) const {
        // F is a function type that includes WINAPI, so the 32-bit build calls with the right
        // convention. The step through void* avoids a direct cast between unrelated function
        // pointer types. A missing export comes back as null.
        return reinterpret_cast<F*>(reinterpret_cast<void*>(GetProcAddress(m_module, name)));
    }

private:
    HMODULE m_module;
};

using GetClassObjectFunction = HRESULT WINAPI(REFCLSID, REFIID, void**);
using CanUnloadNowFunction = HRESULT WINAPI();

// --- Registration --------------------------------------------------------------------------

TEST(Registered, RecordsTheClassTheProgIdTheInterfacesAndTheTypeLibrary) {
    const std::wstring classKey = std::wstring(L"CLSID\\") + kClassId;
    const std::wstring typeLibKey = std::wstring(L"TypeLib\\") + kLibraryId + L"\\3.1";
    // One registry value to look up. A null name stands for the key's default value and is shown
    // as "@" in failure messages.
    struct Expected {
        std::wstring key;
        const wchar_t* name;
        std::wstring value;
    };
    const std::vector<Expected> expected{
        {classKey + L"\\InprocServer32", nullptr, DllPath()},
        {classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {classKey + L"\\ProgID", nullptr, L"Jotwick.ILog"},
        {classKey + L"\\TypeLib", nullptr, kLibraryId},
        {L"Jotwick.ILog\\Clsid", nullptr, kClassId},
        {std::wstring(L"Interface\\") + kInterfaceId + L"\\ProxyStubClsid32", nullptr,
         kAutomationMarshaler},
        {std::wstring(L"Interface\\") + kInterfaceId + L"\\TypeLib", nullptr, kLibraryId},
        {std::wstring(L"Interface\\") + kPreviousInterfaceId + L"\\ProxyStubClsid32", nullptr,
         kAutomationMarshaler},
        {std::wstring(L"Interface\\") + kPreviousInterfaceId + L"\\TypeLib", nullptr, kLibraryId},
        {typeLibKey + L"\\0\\" + TypeLibPlatform(), nullptr, DllPath()},
    };
    for (const Expected& entry : expected) {
        std::wstring value;
        const std::string where = Narrow(entry.key) + " " + (entry.name ? Narrow(entry.name) : "@");
        ASSERT_TRUE(ReadValue(entry.key, entry.name, value)) << where;
        // Compares without regard to case, since GUID text and Windows paths mean the same in
        // either case. The length -1 tells the function that the strings end at their terminators.
        EXPECT_EQ(CompareStringOrdinal(value.c_str(), -1, entry.value.c_str(), -1, TRUE),
                  CSTR_EQUAL)
            << where << " = " << Narrow(value) << ", expected " << Narrow(entry.value);
    }
}

TEST(Unregistered, LeavesNoneOfItsEntries) {
    // The list names the topmost key of each entry, so a subkey left behind fails the test too.
    // The TypeLib key is checked without its version for the same reason.
    for (const std::wstring& key :
         {std::wstring(L"CLSID\\") + kClassId, std::wstring(L"Jotwick.ILog"),
          std::wstring(L"Interface\\") + kInterfaceId,
          std::wstring(L"Interface\\") + kPreviousInterfaceId,
          std::wstring(L"TypeLib\\") + kLibraryId}) {
        EXPECT_FALSE(KeyExists(key)) << Narrow(key);
    }
    // This is a plain TEST without the Apartment fixture, so it must initialize COM itself before
    // CLSIDFromProgID and balance that call at the end.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CLSID classId{};
    EXPECT_NE(CLSIDFromProgID(L"Jotwick.ILog", &classId), S_OK);
    CoUninitialize();
}

// Also holds while the other bitness's DLL stays registered.
TEST(Unregistered, ClassCannotBeCreated) {
    EXPECT_FALSE(KeyExists(std::wstring(L"CLSID\\") + kClassId));
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    IUnknown* object = nullptr;
    // Uses the class identity directly, so the refusal comes from the class registration and not
    // from the ProgID lookup that the previous test covers.
    EXPECT_EQ(CoCreateInstance(CLSID_ILog, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    CoUninitialize();
}

// --- The vtable half of _ILog ---------------------------------------------------------------

using RegisteredLog = Apartment;

// A dual interface derives from IDispatch, which derives from IUnknown, so one vtable can answer
// for all of them. The test pins that down by comparing addresses, and also that the earlier
// interface identity leads to the same pointer.
TEST_F(RegisteredLog, ProgIdCreatesAnObjectThatAnswersEveryIdentityWithOneInterface) {
    Com<_ILog> log;
    Create(log);
    // Held as IUnknown although they are asked for under other identities: these pointers are only
    // compared and released, and every COM interface starts with the IUnknown slots.
    Com<IUnknown> unknown, previous, dispatch, errorInfo, other;
    ASSERT_EQ(log->QueryInterface(IID_IUnknown, unknown.OutVoid()), S_OK);
    ASSERT_EQ(log->QueryInterface(kPreviousInterfaceGuid, previous.OutVoid()), S_OK);
    ASSERT_EQ(log->QueryInterface(IID_IDispatch, dispatch.OutVoid()), S_OK);
    EXPECT_EQ(static_cast<void*>(previous.Get()), static_cast<void*>(log.Get()));
    EXPECT_EQ(static_cast<void*>(dispatch.Get()), static_cast<void*>(log.Get()));
    EXPECT_EQ(static_cast<void*>(unknown.Get()), static_cast<void*>(log.Get()));
    EXPECT_EQ(log->QueryInterface(IID_ISupportErrorInfo, errorInfo.OutVoid()), S_OK);
    // A refused query must fail and also leave the output null, because a caller may look at the
    // pointer alone.
    EXPECT_EQ(log->QueryInterface(IID_IClassFactory, other.OutVoid()), E_NOINTERFACE);
    EXPECT_EQ(other.Get(), nullptr);

    // Two creations are two objects.
    Com<_ILog> second;
    Create(second);
    EXPECT_NE(second.Get(), log.Get());
}

TEST_F(RegisteredLog, EveryMethodWorksThroughTheVtableInSlotOrder) {
    const std::wstring logFile = ScratchFile(L"vtable.xml");
    const std::wstring input = ScratchFile(L"vtable-in.bin");
    const std::wstring output = ScratchFile(L"vtable-out.bin");
    // The explicit length 4 is needed because the text holds a zero byte: as a plain C string it
    // would end after "a". The bytes 0 and 0xFF also show that file contents are not treated as
    // text.
    WriteFile(input, std::string("a\0b\xff", 4));
    // These 28 bytes are longer than the 4 that replace them. If GetBinaryData wrote over the file
    // without truncating it, the old tail would remain and the comparison of bytes would fail.
    WriteFile(output, "a longer file to be replaced");

    Com<_ILog> log;
    Create(log);
    Bstr name(logFile), tag(L"note"), data(L"hello"), result;
    Bstr binaryTag(L"scan/front"), inputName(input), outputName(output);
    // Slots 3 to 13 fill and read the log, slots 1 and 2 move it to a second object.
    EXPECT_EQ(log->SetTextData(tag.Get(), data.Get()), S_OK);
    EXPECT_EQ(log->GetTextData(tag.Get(), result.Out()), S_OK);
    EXPECT_EQ(result.Text(), L"hello");
    EXPECT_EQ(log->GetFirstTextTag(result.Out()), S_OK);
    EXPECT_EQ(result.Text(), L"note");
    // The end of the tags is reported as an empty text with S_OK, not as a failing HRESULT. The
    // binary tags below end in the same way.
    EXPECT_EQ(log->GetNextTextTag(result.Out()), S_OK);
    EXPECT_EQ(result.Text(), L"");
    // The by-reference texts are only read: the caller's BSTRs stay as they were.
    BSTR tagArgument = binaryTag.Get();
    BSTR fileArgument = inputName.Get();
    EXPECT_EQ(log->SetBinaryData(&tagArgument, &fileArgument), S_OK);
    // Compares the pointers, not the texts: a method that freed and replaced the caller's BSTR
    // with an equal one would still fail here, and Bstr would be left holding a stale pointer.
    EXPECT_EQ(tagArgument, binaryTag.Get());
    EXPECT_EQ(fileArgument, inputName.Get());
    BSTR outputArgument = outputName.Get();
    EXPECT_EQ(log->GetBinaryData(&tagArgument, &outputArgument), S_OK);
    EXPECT_EQ(outputArgument, outputName.Get());
    EXPECT_EQ(FileBytes(output), std::vector<char>({'a', '\0', 'b', '\xff'}));
    // The entry was stored under "scan/front", but the walk reports "scan" and then ends: it lists
    // the first level of the tag path, not the full path.
    EXPECT_EQ(log->GetFirstBinaryTag(result.Out()), S_OK);
    EXPECT_EQ(result.Text(), L"scan");
    EXPECT_EQ(log->GetNextBinaryTag(result.Out()), S_OK);
    EXPECT_EQ(result.Text(), L"");
    Bstr replaced(L"replaced"), other(L"other");
    // VARIANT_FALSE asks for replacement, so "note" now holds "replaced" and no second entry
    // appears. The read that follows, and the one after Load, both rely on that.
    EXPECT_EQ(log->SetTextDataEx(tag.Get(), replaced.Get(), VARIANT_FALSE), S_OK);
    EXPECT_EQ(log->GetTextDataEx(tag.Get(), VARIANT_TRUE, result.Out()), S_OK);
    EXPECT_EQ(result.Text(), L"replaced");
    EXPECT_EQ(log->SetBinaryDataEx(other.Get(), inputName.Get(), VARIANT_TRUE), S_OK);

    EXPECT_EQ(log->Save(name.Get()), S_OK);
    // A second object has no entries of its own, so what it returns after Load can only have come
    // through the saved file.
    Com<_ILog> copy;
    Create(copy);
    EXPECT_EQ(copy->Load(name.Get()), S_OK);
    EXPECT_EQ(copy->GetTextDataEx(tag.Get(), VARIANT_TRUE, result.Out()), S_OK);
    EXPECT_EQ(result.Text(), L"replaced");
    BSTR otherArgument = other.Get();
    EXPECT_EQ(copy->GetBinaryData(&otherArgument, &outputArgument), S_OK);
    EXPECT_EQ(FileBytes(output), std::vector<char>({'a', '\0', 'b', '\xff'}));
}

TEST_F(RegisteredLog, FlagsAreTrueOnlyAtMinusOneAndNullTextsAreEmpty) {
    Com<_ILog> log;
    Create(log);
    Bstr tag(L"note"), first(L"a"), second(L"b"), uniqueTag(L"note.1"), result;
    // Trace of the flags: this stores "a" under "note". The next call passes 1, which counts as
    // false, so "note" becomes "b" and "note.1" stays absent. The later VARIANT_TRUE call finds
    // "note" taken and stores "a" under "note.1".
    ASSERT_EQ(log->SetTextDataEx(tag.Get(), first.Get(), VARIANT_TRUE), S_OK);
    // 1 is not the automation true value: the entry is replaced, not added.
    ASSERT_EQ(log->SetTextDataEx(tag.Get(), second.Get(), 1), S_OK);
    // An absent entry reads as the empty text with S_OK, so an empty result here shows that the
    // store with flag 1 added no "note.1".
    EXPECT_EQ(log->GetTextDataEx(uniqueTag.Get(), 1, result.Out()), S_OK);
    EXPECT_EQ(result.Text(), L"");
    EXPECT_EQ(log->GetTextDataEx(tag.Get(), VARIANT_FALSE, result.Out()), S_OK);
    EXPECT_EQ(result.Text(), L"b");
    ASSERT_EQ(log->SetTextDataEx(tag.Get(), first.Get(), VARIANT_TRUE), S_OK);
    EXPECT_EQ(log->GetTextDataEx(uniqueTag.Get(), VARIANT_FALSE, result.Out()), S_OK);
    EXPECT_EQ(result.Text(), L"a");

    // A null BSTR is the empty text, as tag part and as value.
    Bstr empty(L"empty");
    ASSERT_EQ(log->SetTextDataEx(empty.Get(), nullptr, VARIANT_FALSE), S_OK);
    EXPECT_EQ(log->GetTextDataEx(empty.Get(), VARIANT_TRUE, result.Out()), S_OK);
    EXPECT_EQ(result.Text(), L"");
    // A null tag finds nothing and still succeeds with the empty text, as an unknown tag does.
    EXPECT_EQ(log->GetTextDataEx(nullptr, VARIANT_FALSE, result.Out()), S_OK);
    EXPECT_EQ(result.Text(), L"");
}

TEST_F(RegisteredLog, EveryTextXmlCanCarryComesBackExactlyThroughSaveAndLoad) {
    // The texts are those that an XML round trip tends to change. A parser turns a literal CR LF
    // or a lone CR into LF, so these return exactly only if CR is written as a character
    // reference. White space alone is easily dropped, and "]]>" may not stand literally in
    // content.
    const struct {
        const char* what;
        std::wstring text;
    } cases[] = {
        {"CR LF and CR between letters", L"a\r\nb\rc"},
        {"CR alone", L"\r"},
        {"CR LF alone", L"\r\n"},
        {"LF alone", L"\n"},
        {"LF CR", L"\n\r"},
        {"a tab alone", L"\t"},
        {"a tab inside", L"tab\tinside"},
        {"blanks at both ends", L"  padded  "},
        {"nothing but white space", L" \t\r\n "},
        {"CR at both ends", L"\redges\r"},
        {"markup characters", L"<&>\"']]>"},
        {"letters beyond ASCII", L"\u00e9\u4e2d"},
        {"a letter beyond 16 bits", L"\U0001F600"},
        {"line ends of XML 1.1, not of 1.0", L"a\u0085b\u2028c"},
        {"the highest characters XML allows", L"\uFFFD\U0010FFFF"},
        {"the empty text", L""},
        {"100,000 CRs", std::wstring(100000, L'\r')},
    };
    const std::wstring logFile = ScratchFile(L"exact.xml");
    Com<_ILog> log;
    Create(log);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Tags run from "exact/t0" to "exact/t16". Tag parts become element names in the saved
        // file, and an XML name cannot start with a digit, hence the letter before the number.
        Bstr tag(L"exact/t" + std::to_wstring(i)), text(cases[i].text);
        ASSERT_EQ(log->SetTextDataEx(tag.Get(), text.Get(), VARIANT_FALSE), S_OK);
    }
    Bstr name(logFile);
    ASSERT_EQ(log->Save(name.Get()), S_OK);
    Com<_ILog> copy;
    Create(copy);
    ASSERT_EQ(copy->Load(name.Get()), S_OK);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Bstr tag(L"exact/t" + std::to_wstring(i)), result;
        ASSERT_EQ(copy->GetTextDataEx(tag.Get(), VARIANT_FALSE, result.Out()), S_OK);
        // Tests the comparison as a bool so that a failure prints the length and the first 40
        // characters. EXPECT_EQ would print both texts in full, and the longest has 100,000
        // characters.
        EXPECT_TRUE(result.Text() == cases[i].text)
            << cases[i].what << ": came back as " << result.Text().size() << " characters, "
            << Narrow(result.Text().substr(0, 40));
    }
}

TEST_F(RegisteredLog, LoadAndSaveFailuresCarryRichErrorInformation) {
    Com<_ILog> log;
    Create(log);
    Com<ISupportErrorInfo> support;
    ASSERT_EQ(log->QueryInterface(IID_ISupportErrorInfo, support.OutVoid()), S_OK);
    // Automation hosts ask this before they trust GetErrorInfo for a failed call on the interface,
    // so without S_OK here the descriptions below would not reach them.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID__ILog), S_OK);

    const std::wstring missing = ScratchFile(L"no-such-log.xml");
    Bstr name(missing);
    // The cast is needed because the literal is unsigned, while HRESULT is signed and negative for
    // failures.
    EXPECT_EQ(log->Load(name.Get()), static_cast<HRESULT>(0x800403E8));
    Com<IErrorInfo> info;
    // GetErrorInfo hands over the thread's error object and clears it, so it must be called once
    // after each failing call. S_OK means that there was one; S_FALSE would mean none.
    ASSERT_EQ(GetErrorInfo(0, info.Out()), S_OK);
    Bstr source, description;
    ASSERT_EQ(info->GetSource(source.Out()), S_OK);
    ASSERT_EQ(info->GetDescription(description.Out()), S_OK);
    EXPECT_EQ(source.Text(), L"TRAP");
    EXPECT_EQ(description.Text(), L"File does not exist: " + missing);

    const std::wstring broken = ScratchFile(L"broken.xml");
    // The end tags do not match, so the file exists but cannot be parsed. Load returns the same
    // HRESULT as for a missing file, and only the description tells the two cases apart.
    WriteFile(broken, "<ROOT><unclosed></ROOT>");
    Bstr brokenName(broken);
    EXPECT_EQ(log->Load(brokenName.Get()), static_cast<HRESULT>(0x800403E8));
    ASSERT_EQ(GetErrorInfo(0, info.Out()), S_OK);
    ASSERT_EQ(info->GetDescription(description.Out()), S_OK);
    EXPECT_EQ(description.Text(), L"Failed loading file: " + broken);

    // A file that cannot be written: a failing HRESULT with a description, not success.
    Bstr unwritable(L"no-such-directory\\log.xml");
    const HRESULT saved = log->Save(unwritable.Get());
    // Pins down only that Save fails, not with which code: the requirement is that a failed write
    // is not reported as success and has a description.
    EXPECT_TRUE(FAILED(saved)) << std::hex << saved;
    ASSERT_EQ(GetErrorInfo(0, info.Out()), S_OK);
    ASSERT_EQ(info->GetDescription(description.Out()), S_OK);
    EXPECT_FALSE(description.Text().empty());
}

// --- The dispatch half ----------------------------------------------------------------------

struct DispatchId {
    const wchar_t* name;
    DISPID id;
};
// The order matters as well as the pairs: it is the vtable order, and the type library test
// computes each method's slot as 7 plus its index here. The identities are not contiguous, jumping
// from 0x6003000a to 0x6003000f, so they cannot be derived from the position.
constexpr std::array<DispatchId, 13> kDispatchIds{{
    {L"Save", 0x60030001},
    {L"Load", 0x60030002},
    {L"SetTextData", 0x60030003},
    {L"GetTextData", 0x60030004},
    {L"GetFirstTextTag", 0x60030005},
    {L"GetNextTextTag", 0x60030006},
    {L"SetBinaryData", 0x60030007},
    {L"GetBinaryData", 0x60030008},
    {L"GetFirstBinaryTag", 0x60030009},
    {L"GetNextBinaryTag", 0x6003000a},
    {L"SetTextDataEx", 0x6003000f},
    {L"GetTextDataEx", 0x60030010},
    {L"SetBinaryDataEx", 0x60030011},
}};

TEST_F(RegisteredLog, NamesGiveTheirDispatchIdentitiesInAnyCase) {
    Com<_ILog> log;
    Create(log);
    for (const DispatchId& entry : kDispatchIds) {
        std::wstring name = entry.name;
        // CharLowerW changes `name` in place. The first list element has been copied by then,
        // since a braced list is evaluated from left to right, so the loop sees "Save" and then
        // "save".
        for (const std::wstring& spelling : {name, std::wstring(CharLowerW(name.data()))}) {
            LPOLESTR names[] = {const_cast<LPOLESTR>(spelling.c_str())};
            DISPID id = 0;
            ASSERT_EQ(log->GetIDsOfNames(IID_NULL, names, 1, 0x409, &id), S_OK) << Narrow(spelling);
            EXPECT_EQ(id, entry.id) << Narrow(spelling);
        }
    }
    LPOLESTR unknown[] = {const_cast<LPOLESTR>(L"NoSuchMethod")};
    DISPID id = 0;
    EXPECT_EQ(log->GetIDsOfNames(IID_NULL, unknown, 1, 0x409, &id), DISP_E_UNKNOWNNAME);
}

// Calls a method by name with arguments given first to last.
HRESULT CallByName(IDispatch* object, const wchar_t* name, std::vector<VARIANT> arguments,
                   VARIANT* result, EXCEPINFO* exception = nullptr) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = 0;
    const HRESULT found = object->GetIDsOfNames(IID_NULL, names, 1, 0x409, &id);
    // A name that is not found ends the call here with the lookup's own HRESULT, so the caller can
    // tell it from a failure of Invoke.
    if (FAILED(found)) return found;
    // DISPPARAMS holds arguments last to first: (tag, data, flag) must be passed as {flag, data,
    // tag}. The VARIANTs are copied bitwise, so their BSTRs still belong to the caller and are not
    // cleared here.
    std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
    DISPPARAMS parameters{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    EXCEPINFO ignored{};
    UINT badArgument = 0;
    const HRESULT called = object->Invoke(id, IID_NULL, 0x409, DISPATCH_METHOD, &parameters, result,
                                          exception ? exception : &ignored, &badArgument);
    // The strings in an EXCEPINFO belong to whoever receives it. With no `exception` given they
    // are freed here; otherwise the caller must free them, as the failing Load in the next test
    // does.
    if (!exception) {
        SysFreeString(ignored.bstrSource);
        SysFreeString(ignored.bstrDescription);
        SysFreeString(ignored.bstrHelpFile);
    }
    return called;
}

VARIANT Text(BSTR text) {
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = VT_BSTR;
    // Borrows the BSTR without copying it. The Bstr it came from must outlive the VARIANT and
    // frees the text, so VariantClear must not be called on the result.
    V_BSTR(&value) = text;
    return value;
}

VARIANT TextReference(BSTR* text) {
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = VT_BSTR | VT_BYREF;
    // Points at the caller's BSTR variable, not at the text, so that variable must stay in place
    // for the whole call. A method could replace the BSTR through it, which the tests check does
    // not happen.
    V_BSTRREF(&value) = text;
    return value;
}

VARIANT Flag(VARIANT_BOOL flag) {
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = VT_BOOL;
    V_BOOL(&value) = flag;
    return value;
}

TEST_F(RegisteredLog, InvokeByNameReachesTheMethodsWithTheirArguments) {
    const std::wstring input = ScratchFile(L"dispatch-in.bin");
    const std::wstring output = ScratchFile(L"dispatch-out.bin");
    WriteFile(input, "abc");
    Com<_ILog> log;
    Create(log);
    Bstr tag(L"a/b"), data(L"x"), binaryTag(L"img"), inputName(input), outputName(output);

    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(CallByName(log.Get(), L"SetTextDataEx",
                         {Text(tag.Get()), Text(data.Get()), Flag(VARIANT_TRUE)}, nullptr),
              S_OK);
    ASSERT_EQ(
        CallByName(log.Get(), L"GetTextDataEx", {Text(tag.Get()), Flag(VARIANT_TRUE)}, &result),
        S_OK);
    ASSERT_EQ(V_VT(&result), VT_BSTR);
    EXPECT_EQ(std::wstring(V_BSTR(&result)), L"x");
    // The returned BSTR belongs to this test. Clearing the VARIANT frees it and sets it back to
    // VT_EMPTY, so `result` can be passed to the next call.
    VariantClear(&result);

    // The by-reference texts are read and left as they were.
    BSTR tagArgument = binaryTag.Get();
    BSTR fileArgument = inputName.Get();
    ASSERT_EQ(CallByName(log.Get(), L"SetBinaryData",
                         {TextReference(&tagArgument), TextReference(&fileArgument)}, nullptr),
              S_OK);
    EXPECT_EQ(tagArgument, binaryTag.Get());
    EXPECT_EQ(fileArgument, inputName.Get());
    BSTR outputArgument = outputName.Get();
    ASSERT_EQ(CallByName(log.Get(), L"GetBinaryData",
                         {TextReference(&tagArgument), TextReference(&outputArgument)}, nullptr),
              S_OK);
    EXPECT_EQ(FileBytes(output), std::vector<char>({'a', 'b', 'c'}));
    // Plain texts are coerced to the by-reference parameters, as script hosts pass them.
    Bstr secondTag(L"img");
    ASSERT_EQ(CallByName(log.Get(), L"SetBinaryData",
                         {Text(secondTag.Get()), Text(inputName.Get())}, nullptr),
              S_OK);
    // Script variables arrive as references to variants that hold the texts.
    VARIANT tagVariable = Text(secondTag.Get());
    VARIANT fileVariable = Text(inputName.Get());
    // Each of these points at a VARIANT that holds the text, so Invoke has to follow two levels to
    // reach the BSTR. They own nothing and need no clearing.
    VARIANT tagReference, fileReference;
    VariantInit(&tagReference);
    VariantInit(&fileReference);
    V_VT(&tagReference) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&tagReference) = &tagVariable;
    V_VT(&fileReference) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&fileReference) = &fileVariable;
    ASSERT_EQ(CallByName(log.Get(), L"SetBinaryData", {tagReference, fileReference}, nullptr),
              S_OK);
    // The coercion must work on a copy: the script's variable keeps its type and the very same
    // BSTR.
    EXPECT_EQ(V_VT(&tagVariable), VT_BSTR);
    EXPECT_EQ(V_BSTR(&tagVariable), secondTag.Get());
    // The three SetBinaryData calls above all used "img". The first took the name, the second
    // became "img.1" and the third "img.1.2", so a suffix is added to the name last tried and not
    // to the original. The empty text marks the end.
    const std::array<const wchar_t*, 4> expectedTags{L"img", L"img.1", L"img.1.2", L""};
    for (std::size_t i = 0; i < expectedTags.size(); ++i) {
        ASSERT_EQ(
            CallByName(log.Get(), i == 0 ? L"GetFirstBinaryTag" : L"GetNextBinaryTag", {}, &result),
            S_OK);
        EXPECT_EQ(std::wstring(V_BSTR(&result)), expectedTags[i]);
        VariantClear(&result);
    }

    // A failing Load comes back as an exception carrying TrapError.
    Bstr missing(ScratchFile(L"dispatch-missing.xml"));
    EXCEPINFO exception{};
    // Invoke reports a method's own failure as DISP_E_EXCEPTION and moves the HRESULT into scode,
    // so the code that a direct Load returns is expected there.
    EXPECT_EQ(CallByName(log.Get(), L"Load", {Text(missing.Get())}, nullptr, &exception),
              DISP_E_EXCEPTION);
    EXPECT_EQ(exception.scode, static_cast<SCODE>(0x800403E8));
    EXPECT_EQ(std::wstring(exception.bstrSource ? exception.bstrSource : L""), L"TRAP");
    EXPECT_EQ(std::wstring(exception.bstrDescription ? exception.bstrDescription : L""),
              L"File does not exist: dispatch-missing.xml");
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
}

// --- A host that hands over what it should not ----------------------------------------------

constexpr DISPID kSetTextData = 0x60030003;
constexpr DISPID kGetTextData = 0x60030004;
constexpr DISPID kGetFirstTextTag = 0x60030005;
constexpr DISPID kSetBinaryData = 0x60030007;
constexpr DISPID kSetTextDataEx = 0x6003000f;

// A failed Load leaves its error info on the thread, as a host's earlier call would.
void LeaveStaleErrorInfo(_ILog* log) {
    // Plants a description that starts with "File does not exist: ", the prefix IsStale looks for.
    // A later call that forgets to replace or clear the thread's error info is recognized by it.
    Bstr missing(ScratchFile(L"stale-missing.xml"));
    ASSERT_EQ(log->Load(missing.Get()), static_cast<HRESULT>(0x800403E8));
}

// The description of the thread's error info; "<none>" when it holds none.
std::wstring ErrorDescription() {
    Com<IErrorInfo> info;
    if (GetErrorInfo(0, info.Out()) != S_OK || !info.Get()) return L"<none>";
    Bstr description;
    info->GetDescription(description.Out());
    return description.Text();
}

bool IsStale(const std::wstring& description) {
    return description.starts_with(L"File does not exist: ");
}

TEST_F(RegisteredLog, InvokeRefusesMalformedArgumentsBeforeReadingThem) {
    Com<_ILog> log;
    Create(log);
    Bstr tag(L"malformed"), data(L"x");
    // Three arguments at most lie behind every rgvarg below, last to first.
    std::array<VARIANT, 3> arguments{Flag(VARIANT_TRUE), Text(data.Get()), Text(tag.Get())};
    // A position that none of the cases expects from Invoke. `badArgument` is preset to it, so
    // finding it unchanged shows that Invoke named no argument.
    constexpr UINT kNone = ~0u;
    // One malformed call to a row. The counts are kept apart from the arrays so that they can
    // disagree with what is really there, such as a count of 0x40000000 with three arguments
    // behind it.
    const struct {
        const char* what;
        DISPID id;
        WORD flags;
        UINT count;
        bool argumentsMissing;
        UINT namedCount;
        // Named arguments come first in rgvarg, so an index here is also the position reported as
        // bad. With {1, 7} the 7 at index 1 matches neither parameter, and with {0, 0} index 1
        // repeats the first, so both report 1.
        std::vector<DISPID> named; // none: rgdispidNamedArgs is null
        HRESULT expected;
        UINT badArgument;
    } cases[] = {
        // One case a row: the formatter would give each field a line of its own.
        // clang-format off
        {"a count with no arguments behind it", kSetTextData, DISPATCH_METHOD, 2, true, 0, {},
         E_INVALIDARG, kNone},
        {"one argument, and none behind it", kGetTextData, DISPATCH_METHOD, 1, true, 0, {},
         E_INVALIDARG, kNone},
        {"far more arguments than the array holds", kSetTextData, DISPATCH_METHOD, 0x40000000,
         false, 0, {}, DISP_E_BADPARAMCOUNT, kNone},
        {"one argument too many", kSetTextData, DISPATCH_METHOD, 3, false, 0, {},
         DISP_E_BADPARAMCOUNT, kNone},
        {"an argument where none is taken", kGetFirstTextTag, DISPATCH_METHOD, 1, false, 0, {},
         DISP_E_BADPARAMCOUNT, kNone},
        {"one argument too few", kSetTextDataEx, DISPATCH_METHOD, 2, false, 0, {},
         DISP_E_BADPARAMCOUNT, kNone},
        {"named arguments without their identities", kSetTextData, DISPATCH_METHOD, 2, false, 1,
         {}, E_INVALIDARG, kNone},
        {"more named arguments than arguments", kSetTextData, DISPATCH_METHOD, 2, false, 3,
         {0, 1, 2}, E_INVALIDARG, kNone},
        {"a property put on a method", kSetTextData, DISPATCH_PROPERTYPUT, 2, false, 1,
         {DISPID_PROPERTYPUT}, DISP_E_MEMBERNOTFOUND, kNone},
        {"the property put's identity named in a method call", kSetTextData, DISPATCH_METHOD, 2,
         false, 1, {DISPID_PROPERTYPUT}, DISP_E_PARAMNOTFOUND, 0},
        {"a parameter the method does not have", kSetTextData, DISPATCH_METHOD, 2, false, 2,
         {1, 7}, DISP_E_PARAMNOTFOUND, 1},
        {"one parameter named twice", kSetTextData, DISPATCH_METHOD, 2, false, 2, {0, 0},
         DISP_E_PARAMNOTFOUND, 1},
        {"a member that does not exist", 0x12345, DISPATCH_METHOD, 0, false, 0, {},
         DISP_E_MEMBERNOTFOUND, kNone},
        // clang-format on
    };
    for (const auto& c : cases) {
        LeaveStaleErrorInfo(log.Get());
        // A copy, because DISPPARAMS takes a pointer to non-const identities while the table is
        // const.
        std::vector<DISPID> named = c.named;
        DISPPARAMS parameters{c.argumentsMissing ? nullptr : arguments.data(),
                              named.empty() ? nullptr : named.data(), c.count, c.namedCount};
        VARIANT result;
        VariantInit(&result);
        EXCEPINFO exception{};
        UINT badArgument = kNone;
        // A count that is wrong for the method has to be refused from the count alone, since
        // reading even one argument beyond the array would leave its bounds.
        EXPECT_EQ(log->Invoke(c.id, IID_NULL, 0x409, c.flags, &parameters, &result, &exception,
                              &badArgument),
                  c.expected)
            << c.what;
        EXPECT_EQ(badArgument, c.badArgument) << c.what;
        // A refused call must leave the result empty: a host that clears it would otherwise free
        // something that was never returned.
        EXPECT_EQ(V_VT(&result), VT_EMPTY) << c.what;
        // The failure is described as itself, not as the Load before it.
        const std::wstring description = ErrorDescription();
        EXPECT_FALSE(IsStale(description) || description == L"<none>")
            << c.what << ": " << Narrow(description);
    }
    // With the DISPPARAMS pointer itself null there are no counts to look at, so this case cannot
    // be a row of the table.
    EXPECT_EQ(log->Invoke(kSetTextData, IID_NULL, 0x409, DISPATCH_METHOD, nullptr, nullptr, nullptr,
                          nullptr),
              E_INVALIDARG);
    // None of it stored anything.
    Bstr first;
    ASSERT_EQ(log->GetFirstTextTag(first.Out()), S_OK);
    EXPECT_EQ(first.Text(), L"");
}

TEST_F(RegisteredLog, InvokeTakesTheNullPointersThatItAllows) {
    Com<_ILog> log;
    Create(log);
    Bstr tag(L"note"), data(L"kept");
    // Stored last to first, so element 1 is the tag. The read below points at that element alone
    // and passes it as the only argument of GetTextData.
    std::array<VARIANT, 2> arguments{Text(data.Get()), Text(tag.Get())};
    DISPPARAMS store{arguments.data(), nullptr, 2, 0};
    LeaveStaleErrorInfo(log.Get());
    // No place for an exception or a bad argument's position.
    EXPECT_EQ(log->Invoke(kSetTextData, IID_NULL, 0x409, DISPATCH_METHOD, &store, nullptr, nullptr,
                          nullptr),
              S_OK);
    // Success has to clear the planted error. Otherwise a host that looks at the thread's error
    // info after this call would find the earlier Load failure.
    EXPECT_EQ(ErrorDescription(), L"<none>");
    // No place for the result: it is dropped.
    DISPPARAMS read{&arguments[1], nullptr, 1, 0};
    LeaveStaleErrorInfo(log.Get());
    EXPECT_EQ(log->Invoke(kGetTextData, IID_NULL, 0x409, DISPATCH_METHOD, &read, nullptr, nullptr,
                          nullptr),
              S_OK);
    EXPECT_EQ(ErrorDescription(), L"<none>");
    // No arguments at all where none are taken.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    // Automation hosts that cannot tell a method from a property with a result set both flags, so
    // the combination must be accepted for a method.
    EXPECT_EQ(log->Invoke(kGetFirstTextTag, IID_NULL, 0x409, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                          &none, &result, nullptr, nullptr),
              S_OK);
    ASSERT_EQ(V_VT(&result), VT_BSTR);
    EXPECT_EQ(std::wstring(V_BSTR(&result)), L"note");
    VariantClear(&result);
}

TEST_F(RegisteredLog, EveryFailureLeavesItsOwnErrorInformationAndSuccessNone) {
    Com<_ILog> log;
    Create(log);
    Bstr tag(L"note"), data(L"text"), unknown(L"no/such");
    BSTR tagArgument = tag.Get();

    LeaveStaleErrorInfo(log.Get());
    // Direct vtable calls with a null output must come back as E_POINTER with their own
    // description. GetTypeInfoCount below holds the IDispatch methods to the same rule.
    EXPECT_EQ(log->GetTextData(tag.Get(), nullptr), E_POINTER);
    EXPECT_EQ(ErrorDescription(), L"Invalid pointer");
    LeaveStaleErrorInfo(log.Get());
    EXPECT_EQ(log->SetBinaryData(nullptr, &tagArgument), E_POINTER);
    EXPECT_EQ(ErrorDescription(), L"Invalid pointer");
    LeaveStaleErrorInfo(log.Get());
    EXPECT_EQ(log->GetTypeInfoCount(nullptr), E_POINTER);
    EXPECT_EQ(ErrorDescription(), L"Invalid pointer");

    // Through Invoke, a null by-reference text comes back in the exception.
    VARIANT references[2];
    // The VARIANT type is the right one and only the pointer in it is null. The argument checks of
    // Invoke therefore let it through and the method itself fails, which is why DISP_E_EXCEPTION
    // is expected here and not an argument error.
    for (VARIANT& reference : references) {
        VariantInit(&reference);
        V_VT(&reference) = VT_BSTR | VT_BYREF;
        V_BSTRREF(&reference) = nullptr;
    }
    DISPPARAMS parameters{references, nullptr, 2, 0};
    LeaveStaleErrorInfo(log.Get());
    EXCEPINFO exception{};
    UINT badArgument = 0;
    EXPECT_EQ(log->Invoke(kSetBinaryData, IID_NULL, 0x409, DISPATCH_METHOD, &parameters, nullptr,
                          &exception, &badArgument),
              DISP_E_EXCEPTION);
    // A server may leave the strings unfilled and supply this function to fill them later, so it
    // has to run before the fields are read.
    if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
    EXPECT_EQ(exception.scode, E_POINTER);
    EXPECT_EQ(std::wstring(exception.bstrDescription ? exception.bstrDescription : L""),
              L"Invalid pointer");
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);

    // Success leaves none, also where a data method showed its message.
    Bstr result;
    LeaveStaleErrorInfo(log.Get());
    EXPECT_EQ(log->SetTextData(tag.Get(), data.Get()), S_OK);
    EXPECT_EQ(ErrorDescription(), L"<none>");
    LeaveStaleErrorInfo(log.Get());
    // An unknown tag is no failure: the call returns S_OK, so it too must clear the planted error.
    EXPECT_EQ(log->GetTextData(unknown.Get(), result.Out()), S_OK);
    EXPECT_EQ(ErrorDescription(), L"<none>");
    LeaveStaleErrorInfo(log.Get());
    VARIANT byName;
    VariantInit(&byName);
    EXPECT_EQ(CallByName(log.Get(), L"GetTextData", {Text(tag.Get())}, &byName), S_OK);
    VariantClear(&byName);
    EXPECT_EQ(ErrorDescription(), L"<none>");
}

// --- The platform's XML DOM ----------------------------------------------------------------

// The bytes 0 to 255, the fixture of the typed-value checks.
std::string AllBytes() {
    std::string bytes;
    // The counter is an int because a char cannot reach 256 and the loop would not end. Every byte
    // value occurs once, so a lost or altered value shows up in a comparison.
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    return bytes;
}

std::string BytesOf(const VARIANT& value) {
    // Problems come back as readable text instead of an assertion. Neither marker equals the 256
    // expected bytes, so the caller's comparison fails and prints the reason.
    if (V_VT(&value) != (VT_ARRAY | VT_UI1) || !V_ARRAY(&value)) return "<not a byte array>";
    SAFEARRAY* array = V_ARRAY(&value);
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) return "<inaccessible>";
    // The copy is made while the array is locked, because the data pointer holds only until
    // SafeArrayUnaccessData. The length is that of the first dimension, which is all a byte vector
    // has.
    const std::string bytes(static_cast<const char*>(data), array->rgsabound[0].cElements);
    SafeArrayUnaccessData(array);
    return bytes;
}

class PlatformDom : public Apartment {
protected:
    void NewDocument(Com<IXMLDOMDocument>& document) {
        CLSID classId{};
        ASSERT_EQ(CLSIDFromProgID(L"Msxml2.DOMDocument.6.0", &classId), S_OK);
        ASSERT_EQ(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                   document.OutVoid()),
                  S_OK);
        // Documents load asynchronously by default. With this off, load returns only when the
        // whole file is parsed, so the node lookup after it sees the complete tree.
        ASSERT_EQ(document->put_async(VARIANT_FALSE), S_OK);
    }
};

TEST_F(PlatformDom, TypedValueOfJotwicksBinaryEntryGivesItsBytes) {
    const std::wstring input = ScratchFile(L"dom-in.bin");
    const std::wstring logFile = ScratchFile(L"dom-from-jotwick.xml");
    WriteFile(input, AllBytes());
    Com<_ILog> log;
    Create(log);
    Bstr tag(L"files/bytes"), inputName(input), name(logFile);
    ASSERT_EQ(log->SetBinaryDataEx(tag.Get(), inputName.Get(), VARIANT_TRUE), S_OK);
    ASSERT_EQ(log->Save(name.Get()), S_OK);

    Com<IXMLDOMDocument> document;
    NewDocument(document);
    VARIANT source;
    VariantInit(&source);
    V_VT(&source) = VT_BSTR;
    // The VARIANT borrows the text from `name`, which frees it, so `source` is not cleared.
    V_BSTR(&source) = name.Get();
    VARIANT_BOOL loaded = VARIANT_FALSE;
    ASSERT_EQ(document->load(source, &loaded), S_OK);
    ASSERT_EQ(loaded, VARIANT_TRUE);
    // Shows how a tag is laid out in the file: "files/bytes" becomes nested elements below
    // BINARY_SECTION in ROOT.
    Bstr path(L"/ROOT/BINARY_SECTION/files/bytes");
    Com<IXMLDOMNode> node;
    ASSERT_EQ(document->selectSingleNode(path.Get(), node.Out()), S_OK);
    // selectSingleNode returns S_FALSE for no match, so the check for S_OK already covers that;
    // this one guards the call through the pointer.
    ASSERT_NE(node.Get(), nullptr);
    VARIANT value;
    VariantInit(&value);
    // The DOM decodes the element's text by the data type declared on it. A byte array comes back
    // only if Jotwick wrote both a declaration that MSXML understands and valid base64.
    ASSERT_EQ(node->get_nodeTypedValue(&value), S_OK);
    EXPECT_EQ(BytesOf(value), AllBytes());
    VariantClear(&value);
}

// The reverse direction: MSXML encodes the bytes and writes the file, and Jotwick has to read its
// form of base64, line breaks included if there are any.
TEST_F(PlatformDom, BinaryEntryWrittenThroughTheDomsTypedValueLoadsInJotwick) {
    const std::wstring logFile = ScratchFile(L"dom-written.xml");
    const std::wstring output = ScratchFile(L"dom-out.bin");
    Com<IXMLDOMDocument> document;
    NewDocument(document);
    Bstr rootName(L"ROOT"), sectionName(L"BINARY_SECTION"), entryName(L"bytes");
    Bstr namespaceName(L"xmlns:dt"), dataType(L"bin.base64");
    Com<IXMLDOMElement> root, section, entry;
    ASSERT_EQ(document->createElement(rootName.Get(), root.Out()), S_OK);
    VARIANT namespaceValue;
    VariantInit(&namespaceValue);
    Bstr datatypes(L"urn:schemas-microsoft-com:datatypes");
    V_VT(&namespaceValue) = VT_BSTR;
    V_BSTR(&namespaceValue) = datatypes.Get();
    ASSERT_EQ(root->setAttribute(namespaceName.Get(), namespaceValue), S_OK);
    ASSERT_EQ(document->putref_documentElement(root.Get()), S_OK);
    ASSERT_EQ(document->createElement(sectionName.Get(), section.Out()), S_OK);
    ASSERT_EQ(document->createElement(entryName.Get(), entry.Out()), S_OK);
    // The data type must be set before the typed value, because it tells the DOM to encode the
    // byte array as base64.
    ASSERT_EQ(entry->put_dataType(dataType.Get()), S_OK);
    const std::string bytes = AllBytes();
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    ASSERT_NE(array, nullptr);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
    std::memcpy(data, bytes.data(), bytes.size());
    // The array must be unlocked before it is given away: a locked SAFEARRAY cannot be destroyed,
    // so the VariantClear below would fail and leak it.
    SafeArrayUnaccessData(array);
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = VT_ARRAY | VT_UI1;
    // From here the VARIANT owns the array, and VariantClear destroys it after the DOM has taken
    // the value.
    V_ARRAY(&value) = array;
    ASSERT_EQ(entry->put_nodeTypedValue(value), S_OK);
    VariantClear(&value);
    Com<IXMLDOMNode> added;
    // `added` is needed only as an output. Its second use releases the node returned by the first,
    // while `entry`, `section` and `root` keep their own references.
    ASSERT_EQ(section->appendChild(entry.Get(), added.Out()), S_OK);
    ASSERT_EQ(root->appendChild(section.Get(), added.Out()), S_OK);
    Bstr name(logFile);
    VARIANT target;
    VariantInit(&target);
    V_VT(&target) = VT_BSTR;
    V_BSTR(&target) = name.Get();
    ASSERT_EQ(document->save(target), S_OK);

    Com<_ILog> log;
    Create(log);
    ASSERT_EQ(log->Load(name.Get()), S_OK);
    Bstr tag(L"bytes"), outputName(output);
    BSTR tagArgument = tag.Get();
    BSTR fileArgument = outputName.Get();
    ASSERT_EQ(log->GetBinaryData(&tagArgument, &fileArgument), S_OK);
    const std::vector<char> written = FileBytes(output);
    EXPECT_EQ(std::string(written.begin(), written.end()), bytes);
}

// --- Calls from another apartment ----------------------------------------------------------

// Waits for `done` while serving the calls that arrive at this apartment.
void PumpUntil(HANDLE done) {
    for (;;) {
        // Calls into a single-threaded apartment arrive as window messages. A plain wait would
        // block them while the other thread waits for their answer, and neither would go on.
        // INFINITE means that only the event ends the loop.
        const DWORD woken = MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0) return;
        MSG message;
        // Empties the whole queue before waiting again, because the wait wakes only for input that
        // has arrived since the queue was last looked at. A message left behind could go unserved.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
}

struct CrossApartmentCall {
    // Shared between the test and its thread without a lock: the test fills in the stream and
    // event before the thread starts and reads the results only after the thread has ended. The
    // results start as E_FAIL, so a step that was not reached counts as failed.
    IStream* stream = nullptr;
    HANDLE done = nullptr;
    HRESULT unmarshaled = E_FAIL;
    HRESULT stored = E_FAIL;
    HRESULT read = E_FAIL;
    std::wstring text;
};

DWORD WINAPI CallFromAnotherApartment(void* parameter) {
    auto& call = *static_cast<CrossApartmentCall*>(parameter);
    // The multithreaded apartment is a different one from the test's, so the interface comes out
    // of the stream as a proxy and not as the object's own pointer.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    _ILog* log = nullptr;
    // Takes over the stream and releases it, so neither this thread nor the test may release it
    // again.
    call.unmarshaled =
        CoGetInterfaceAndReleaseStream(call.stream, IID__ILog, reinterpret_cast<void**>(&log));
    if (SUCCEEDED(call.unmarshaled)) {
        Bstr tag(L"from/afar"), data(L"marshalled"), result;
        call.stored = log->SetTextData(tag.Get(), data.Get());
        call.read = log->GetTextData(tag.Get(), result.Out());
        call.text = result.Text();
        // The proxy must be released before CoUninitialize takes down its apartment. Its calls
        // still go to the test's thread, which keeps pumping because the event is not set yet.
        log->Release();
    }
    CoUninitialize();
    // Signalled last, after everything that may need the test's thread to serve messages.
    SetEvent(call.done);
    return 0;
}

// Calls from another apartment reach the object through the type library marshaler.
TEST_F(RegisteredLog, CallsFromAnotherApartmentGoThroughTheTypeLibraryMarshaler) {
    Com<_ILog> log;
    Create(log);
    CrossApartmentCall call;
    // Marshaling has to happen on the thread that owns the object. The stream may then be handed
    // to another thread, which the raw pointer may not.
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID__ILog, log.Get(), &call.stream), S_OK);
    call.done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, CallFromAnotherApartment, &call, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Pumping comes first so that the thread's calls can finish. The plain wait after it covers
    // only the thread's exit and keeps `call`, which lives on this stack, valid until then.
    PumpUntil(call.done);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(call.done);
    ASSERT_EQ(call.unmarshaled, S_OK);
    EXPECT_EQ(call.stored, S_OK);
    EXPECT_EQ(call.read, S_OK);
    EXPECT_EQ(call.text, L"marshalled");
    // The call ran on this apartment's object.
    Bstr tag(L"from/afar"), result;
    ASSERT_EQ(log->GetTextDataEx(tag.Get(), VARIANT_TRUE, result.Out()), S_OK);
    EXPECT_EQ(result.Text(), L"marshalled");
}

// --- The class object and the module --------------------------------------------------------

TEST_F(RegisteredLog, ClassObjectServesOnlyILogAndRefusesAggregation) {
    // Declared before the COM pointers so that it is destroyed after them: their Release runs code
    // inside the DLL. The other tests that use Module keep the same order.
    Module module;
    ASSERT_NE(module.Get(), nullptr);
    auto* getClassObject = module.Export<GetClassObjectFunction>("DllGetClassObject");
    ASSERT_NE(getClassObject, nullptr);

    const CLSID otherClass = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Starts as a non-null dummy so that the check below proves that the function wrote null
    // itself on failure.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject(otherClass, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    object = reinterpret_cast<void*>(1);
    // An identity the DLL does know, but as an interface and not as a class, so it must be refused
    // like an unknown one.
    EXPECT_EQ(getClassObject(kPreviousInterfaceGuid, IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);

    Com<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_ILog, IID_IClassFactory, factory.OutVoid()), S_OK);
    Com<IUnknown> outer, aggregated;
    // A real object as the outer unknown, so the refusal that follows is about aggregation and not
    // about a bad pointer.
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, outer.OutVoid()), S_OK);
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, aggregated.OutVoid()),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(aggregated.Get(), nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, aggregated.OutVoid()),
              E_NOINTERFACE);
    EXPECT_EQ(aggregated.Get(), nullptr);
}

TEST_F(RegisteredLog, CanUnloadOnlyWithoutLiveObjectsAndLocks) {
    Module module;
    auto* getClassObject = module.Export<GetClassObjectFunction>("DllGetClassObject");
    auto* canUnloadNow = module.Export<CanUnloadNowFunction>("DllCanUnloadNow");
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(canUnloadNow, nullptr);
    Com<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_ILog, IID_IClassFactory, factory.OutVoid()), S_OK);
    // S_OK although `factory` is still held: the class object does not count as a reason to stay
    // loaded. The counts belong to the whole process, so this also needs earlier tests to have
    // released their objects.
    EXPECT_EQ(canUnloadNow(), S_OK);

    Com<_ILog> first, second;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID__ILog, first.OutVoid()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID__ILog, second.OutVoid()), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    first.Reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    second.Reset();
    EXPECT_EQ(canUnloadNow(), S_OK);

    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(canUnloadNow(), S_OK);
    // An unlock too many is ignored: it must not cancel the next lock.
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    // With the count held at 0 after the extra unlock, this lock makes it 1 and the module must
    // stay. Had it dropped to -1, the lock would bring it to 0 and the DLL could be unloaded while
    // locked.
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(canUnloadNow(), S_OK);
}

TEST(Module, ExportsItsEntryPointsUndecorated) {
    Module module;
    ASSERT_NE(module.Get(), nullptr);
    // GetProcAddress matches names exactly. A 32-bit WINAPI function exported with its decoration
    // would be called _DllRegisterServer@0, and regsvr32 and COM would not find it.
    for (const char* name : {"DllRegisterServer", "DllUnregisterServer", "DllInstall",
                             "DllGetClassObject", "DllCanUnloadNow"}) {
        EXPECT_NE(GetProcAddress(module.Get(), name), nullptr) << name;
    }
}

TEST(Module, CarriesBothInterfaceIdentitiesAsIidIlogResource) {
    Module module;
    HRSRC found = FindResourceW(module.Get(), MAKEINTRESOURCEW(1), L"_IID_ILOG");
    ASSERT_NE(found, nullptr);
    // 36 bytes are a 4-byte count and two GUIDs of 16 bytes each.
    ASSERT_EQ(SizeofResource(module.Get(), found), 36u);
    const auto* bytes =
        static_cast<const unsigned char*>(LockResource(LoadResource(module.Get(), found)));
    ASSERT_NE(bytes, nullptr);
    // The count is 32, the size of the two GUIDs, as a little-endian 32-bit number. The earlier
    // identity follows at offset 4 and the current one at offset 20, so their order is fixed too.
    const unsigned char count[4] = {32, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, count, 4), 0);
    EXPECT_EQ(std::memcmp(bytes + 4, &kPreviousInterfaceGuid, 16), 0);
    EXPECT_EQ(std::memcmp(bytes + 20, &IID__ILog, 16), 0);
}

TEST(Module, VersionResourceMarksItSelfRegistering) {
    const std::wstring path = DllPath();
    DWORD ignored = 0;
    // Zero means that the file has no version resource, so the block must not be allocated or
    // queried in that case.
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    void* value = nullptr;
    UINT length = 0;
    // Only the presence of the string is checked, not its text, since its presence is what marks
    // the DLL. `value` and `fixed` point into `block`, which must outlive them.
    EXPECT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\OLESelfRegister", &value,
                               &length));
    VS_FIXEDFILEINFO* fixed = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // The upper half of the field is the major version and the lower half the minor one, so 3 and
    // 1 match the "3.1" of the TypeLib key.
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), 3u);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), 1u);
}

// --- The type library -----------------------------------------------------------------------

class TypeLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // REGKIND_NONE reads the library from the DLL without writing to the registry, so these
        // tests neither need nor change the registration.
        ASSERT_EQ(LoadTypeLibEx(DllPath().c_str(), REGKIND_NONE, m_library.Out()), S_OK);
    }
    Com<ITypeLib> m_library;
};

TEST_F(TypeLibrary, IsJotwick31InLocale409WithThreeEntries) {
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(m_library->GetLibAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, LIBID_Jotwick));
    EXPECT_EQ(attributes->wMajorVerNum, 3);
    EXPECT_EQ(attributes->wMinorVerNum, 1);
    EXPECT_EQ(attributes->lcid, 0x409u);
    EXPECT_EQ(attributes->syskind, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
    // The structure belongs to the library and must be given back to it; its fields may not be
    // read after this.
    m_library->ReleaseTLibAttr(attributes);

    Bstr name, description;
    // The index -1 asks for the library itself instead of one of its entries.
    ASSERT_EQ(m_library->GetDocumentation(-1, name.Out(), description.Out(), nullptr, nullptr),
              S_OK);
    EXPECT_EQ(name.Text(), L"Jotwick");
    EXPECT_EQ(description.Text(), L"");

    struct Entry {
        const wchar_t* name;
        TYPEKIND kind;
        GUID guid;
        WORD flags;
    };
    // The order of the entries is part of what is checked, since they are fetched by index. The
    // last one is an alias that keeps the earlier interface identity in the library under a hidden
    // name.
    const std::array<Entry, 3> expected{{
        {L"_ILog", TKIND_DISPATCH, IID__ILog,
         TYPEFLAG_FHIDDEN | TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FDISPATCHABLE},
        {L"ILog", TKIND_COCLASS, CLSID_ILog, TYPEFLAG_FCANCREATE},
        {L"ILog___v0", TKIND_ALIAS, kPreviousInterfaceGuid, TYPEFLAG_FHIDDEN},
    }};
    ASSERT_EQ(m_library->GetTypeInfoCount(), expected.size());
    for (UINT i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(
            m_library->GetDocumentation(static_cast<INT>(i), name.Out(), nullptr, nullptr, nullptr),
            S_OK);
        EXPECT_EQ(name.Text(), expected[i].name);
        Com<ITypeInfo> info;
        ASSERT_EQ(m_library->GetTypeInfo(i, info.Out()), S_OK);
        TYPEATTR* type = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&type), S_OK);
        EXPECT_EQ(type->typekind, expected[i].kind) << Narrow(expected[i].name);
        EXPECT_TRUE(IsEqualGUID(type->guid, expected[i].guid)) << Narrow(expected[i].name);
        EXPECT_EQ(type->wTypeFlags, expected[i].flags) << Narrow(expected[i].name);
        info->ReleaseTypeAttr(type);
    }
}

TEST_F(TypeLibrary, InterfaceHoldsTheThirteenMethodsInSlotOrderAfterIDispatch) {
    Com<ITypeInfo> dispatch, vtable;
    ASSERT_EQ(m_library->GetTypeInfoOfGuid(IID__ILog, dispatch.Out()), S_OK);
    HREFTYPE reference = 0;
    // A dual interface is described twice, and the lookup by identity gives the dispatch
    // description. The index -1 leads from it to the vtable description, the only one of the two
    // in which the slots can be checked.
    ASSERT_EQ(dispatch->GetRefTypeOfImplType(-1, &reference), S_OK);
    ASSERT_EQ(dispatch->GetRefTypeInfo(reference, vtable.Out()), S_OK);
    TYPEATTR* type = nullptr;
    ASSERT_EQ(vtable->GetTypeAttr(&type), S_OK);
    EXPECT_EQ(type->typekind, TKIND_INTERFACE);
    EXPECT_EQ(type->wTypeFlags, TYPEFLAG_FHIDDEN | TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE |
                                    TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE);
    ASSERT_EQ(type->cImplTypes, 1);
    EXPECT_EQ(type->cFuncs, 13);
    // 20 slots: 3 of IUnknown, 4 of IDispatch and the 13 methods, which makes 160 bytes in a
    // 64-bit build and 80 in a 32-bit one.
    EXPECT_EQ(type->cbSizeVft, 20 * sizeof(void*));
    // Copied out because the structure is given back on the next line and the loop below still
    // needs the count.
    const WORD functions = type->cFuncs;
    vtable->ReleaseTypeAttr(type);
    Com<ITypeInfo> base;
    ASSERT_EQ(vtable->GetRefTypeOfImplType(0, &reference), S_OK);
    ASSERT_EQ(vtable->GetRefTypeInfo(reference, base.Out()), S_OK);
    ASSERT_EQ(base->GetTypeAttr(&type), S_OK);
    EXPECT_TRUE(IsEqualGUID(type->guid, IID_IDispatch));
    base->ReleaseTypeAttr(type);

    // Each method sits at slot 7 + its place in the table of dispatch identities, and the
    // library lists them in that order: the type library marshaler goes by the listing.
    int matched = 0;
    for (WORD i = 0; i < functions; ++i) {
        FUNCDESC* function = nullptr;
        ASSERT_EQ(vtable->GetFuncDesc(i, &function), S_OK);
        Bstr name;
        ASSERT_EQ(vtable->GetDocumentation(function->memid, name.Out(), nullptr, nullptr, nullptr),
                  S_OK);
        EXPECT_EQ(name.Text(), kDispatchIds[i].name) << "listed at " << i;
        // Looks the method up by name, so a method listed in the wrong place still has its
        // identity and slot checked. In a 64-bit build Save must be at offset 56, which is 7 * 8,
        // and SetBinaryDataEx at 152, which is 19 * 8.
        for (std::size_t slot = 0; slot < kDispatchIds.size(); ++slot) {
            if (name.Text() != kDispatchIds[slot].name) continue;
            ++matched;
            EXPECT_EQ(function->memid, kDispatchIds[slot].id) << Narrow(name.Text());
            EXPECT_EQ(function->oVft, static_cast<SHORT>((7 + slot) * sizeof(void*)))
                << Narrow(name.Text());
        }
        vtable->ReleaseFuncDesc(function);
    }
    // Fails when a listed name matches nothing in the table, in which case the inner loop makes no
    // check at all.
    EXPECT_EQ(matched, 13);
}

// --- Lifetime -------------------------------------------------------------------------------

SIZE_T PrivateBytes() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    // The size tells GetProcessMemoryInfo that the longer structure is meant; PrivateUsage exists
    // only in that one, hence also the cast.
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                         sizeof(counters));
    return counters.PrivateUsage;
}

// Creates, uses through both halves and releases one object.
void OneCycle(IClassFactory* factory) {
    // Released when the function returns, which completes the cycle. The strings are created and
    // freed in each cycle as well, so a leak in passing them would count too.
    Com<_ILog> log;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID__ILog, log.OutVoid()), S_OK);
    Bstr tag(L"cycle"), data(L"value"), result;
    ASSERT_EQ(log->SetTextData(tag.Get(), data.Get()), S_OK);
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"GetTextData")};
    DISPID id = 0;
    // The name lookup brings the dispatch half into the cycle, so references taken for it are
    // covered by the leak check as well.
    ASSERT_EQ(log->GetIDsOfNames(IID_NULL, names, 1, 0x409, &id), S_OK);
}

TEST_F(RegisteredLog, TenThousandCreateReleaseCyclesLeaveNoObjectAndNoGrowth) {
    Module module;
    auto* getClassObject = module.Export<GetClassObjectFunction>("DllGetClassObject");
    auto* canUnloadNow = module.Export<CanUnloadNowFunction>("DllCanUnloadNow");
    Com<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_ILog, IID_IClassFactory, factory.OutVoid()), S_OK);
    // Warm up: heaps, the type library cache and the runtime reach their working size.
    for (int i = 0; i < 1000; ++i)
        OneCycle(factory.Get());
    const SIZE_T before = PrivateBytes();
    for (int i = 0; i < 10000; ++i)
        OneCycle(factory.Get());
    // The bound below is 256 KiB, or 262,144 bytes over 10,000 cycles: about 26 bytes a cycle.
    // That leaves room for noise in the heap, while a lost object in each cycle would exceed it.
    const SIZE_T after = PrivateBytes();
    // The memory check cannot see a single forgotten object, but the module's count can. The
    // factory is still held here and does not count.
    EXPECT_EQ(canUnloadNow(), S_OK);
    // A leak of even one small allocation a cycle would show as 10,000 of them.
    EXPECT_LT(after, before + SIZE_T{256} * 1024) << "before " << before << ", after " << after;
}

} // namespace
