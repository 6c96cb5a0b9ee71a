// A C++ program that uses Jotwick.dll without registration: its application manifest (embedded
// from log_a_note.exe.manifest) depends on the assembly Jotwick.sxs, so Windows finds
// Jotwick.sxs.manifest and Jotwick.dll in the program's own folder and creates the class from
// there. Nothing is written to the registry and no administrator rights are needed.
//
//   log_a_note.exe NOTE    stores NOTE in a new log, saves it as note.xml, loads it back into
//                          a second object and prints what it read; exit status 0 on success.
#include <windows.h>

#include <initguid.h>
#include <ole2.h>

#include "Jotwick_h.h"

#include <cstdio>
#include <cwchar>

namespace {

// Prints the error that a failing call left for this thread (source and description).
void PrintError(const wchar_t* what, HRESULT result) {
    std::fwprintf(stderr, L"%ls failed: 0x%08lX", what, static_cast<unsigned long>(result));
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        BSTR source = nullptr, description = nullptr;
        info->GetSource(&source);
        info->GetDescription(&description);
        std::fwprintf(stderr, L" %ls: %ls", source ? source : L"", description ? description : L"");
        SysFreeString(source);
        SysFreeString(description);
        info->Release();
    }
    std::fwprintf(stderr, L"\n");
}

_ILog* CreateLog() {
    CLSID classId{};
    _ILog* log = nullptr;
    HRESULT result = CLSIDFromProgID(L"Jotwick.ILog", &classId);
    if (SUCCEEDED(result))
        result = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID__ILog,
                                  reinterpret_cast<void**>(&log));
    if (FAILED(result)) PrintError(L"Creating Jotwick.ILog", result);
    return log;
}

int Run(const wchar_t* note) {
    _ILog* notes = CreateLog();
    _ILog* copy = CreateLog();
    int status = 1;
    BSTR tag = SysAllocString(L"note"), text = SysAllocString(note);
    BSTR file = SysAllocString(L"note.xml"), missing = SysAllocString(L"missing.xml");
    BSTR back = nullptr;
    if (notes && copy) {
        HRESULT result = notes->SetTextData(tag, text);
        if (SUCCEEDED(result)) result = notes->Save(file);
        if (FAILED(result)) PrintError(L"Save", result);
        if (SUCCEEDED(result)) result = copy->Load(file);
        if (SUCCEEDED(result)) result = copy->GetTextData(tag, &back);
        if (SUCCEEDED(result)) {
            std::wprintf(L"note: %ls\n", back);
            status = 0;
        }
        // A failing Load returns its HRESULT and leaves the error's source and description.
        result = copy->Load(missing);
        if (FAILED(result)) PrintError(L"Load", result);
    }
    SysFreeString(tag);
    SysFreeString(text);
    SysFreeString(file);
    SysFreeString(missing);
    SysFreeString(back);
    if (notes) notes->Release();
    if (copy) copy->Release();
    return status;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fwprintf(stderr, L"usage: log_a_note NOTE\n");
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    const int status = Run(argv[1]);
    CoUninitialize();
    return status;
}
