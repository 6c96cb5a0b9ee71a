// The COM object when memory runs out. The component's sources are linked into this program,
// whose operator new fails each allocation of a call in turn (the DLL's own allocator is out
// of a test's reach): every call so failed answers E_OUTOFMEMORY, through the vtable and
// through Invoke, with error info of its own, never success. The harness runs it beside
// Jotwick.dll, whose type library Invoke reads.
#include "com_text.h"
#include "failing_allocation.h"
#include "interfaces.h"
#include "log_object.h"
#include "registration.h"

#include <gtest/gtest.h>

#include <oleauto.h>
#include <windows.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using jotwick::component::LogObject;
using jotwick::testing::Bstr;
using jotwick::testing::FailingAllocation;
using jotwick::testing::Narrow;

// The source and description of the thread's error info; "<none>" when it holds none.
std::wstring ErrorInfo() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info) return L"<none>";
    Bstr source, description;
    info->GetSource(source.Out());
    info->GetDescription(description.Out());
    info->Release();
    return source.Text() + L": " + description.Text();
}

// A log with a text and a binary entry, and an earlier call's error info on the thread.
struct Filled {
    _ILog* log = nullptr;
    Bstr kept{L"kept"}, old{L"old"}, tag{L"note"}, text{L"text"}, image{L"img"};
    Bstr input{L"memory-in.bin"}, output{L"memory-out.bin"};
    BSTR imageArgument = image.Get(), inputArgument = input.Get(), outputArgument = output.Get();
    // What an exception of Invoke told: "source: description".
    std::wstring exceptionInfo;

    Filled() {
        EXPECT_EQ(LogObject::Create(IID__ILog, reinterpret_cast<void**>(&log)), S_OK);
        EXPECT_EQ(log->SetTextData(kept.Get(), old.Get()), S_OK);
        EXPECT_EQ(log->SetBinaryData(&imageArgument, &inputArgument), S_OK);
        DeleteFileW(output.Get());
        Bstr missing(L"memory-missing.xml");
        EXPECT_EQ(log->Load(missing.Get()), static_cast<HRESULT>(0x800403E8));
    }
    Filled(const Filled&) = delete;
    Filled& operator=(const Filled&) = delete;
    ~Filled() { log->Release(); }

    // Calls GetTextData by Invoke; E_OUTOFMEMORY also when it is the method that ran out.
    HRESULT InvokeGetTextData() {
        constexpr DISPID kGetTextData = 0x60030004;
        VARIANT argument;
        VariantInit(&argument);
        V_VT(&argument) = VT_BSTR;
        V_BSTR(&argument) = kept.Get();
        DISPPARAMS parameters{&argument, nullptr, 1, 0};
        VARIANT result;
        VariantInit(&result);
        EXCEPINFO exception{};
        HRESULT called = log->Invoke(kGetTextData, IID_NULL, 0x409, DISPATCH_METHOD, &parameters,
                                     &result, &exception, nullptr);
        if (called == DISP_E_EXCEPTION) {
            if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
            called = exception.scode;
            exceptionInfo = std::wstring(exception.bstrSource ? exception.bstrSource : L"") +
                            L": " + (exception.bstrDescription ? exception.bstrDescription : L"");
        }
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
        VariantClear(&result);
        return called;
    }
};

class OutOfMemory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        std::wstring path(MAX_PATH, L'\0');
        path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
        m_dll =
            LoadLibraryW((path.substr(0, path.find_last_of(L"\\/") + 1) + L"Jotwick.dll").c_str());
        ASSERT_NE(m_dll, nullptr);
        // The object's type information comes from the DLL's type library.
        jotwick::component::RememberModule(m_dll);
        std::ofstream("memory-in.bin", std::ios::binary) << "file bytes";
    }
    void TearDown() override {
        CoUninitialize();
        if (m_dll) FreeLibrary(m_dll);
    }

private:
    HMODULE m_dll = nullptr;
};

TEST_F(OutOfMemory, EveryCallThatRanOutAnswersEOutOfMemoryWithItsOwnErrorInfo) {
    const struct {
        const char* name;
        std::function<HRESULT(Filled&)> call;
        // Whether the call's work is done, where work that tidies up after it may run out of
        // memory without failing the call (leftover temporary files, which a later save removes).
        std::function<bool(Filled&)> done = nullptr;
    } calls[] = {
        {"SetTextData", [](Filled& f) { return f.log->SetTextData(f.tag.Get(), f.text.Get()); }},
        {"SetTextDataEx",
         [](Filled& f) { return f.log->SetTextDataEx(f.tag.Get(), f.text.Get(), VARIANT_FALSE); }},
        {"GetTextData",
         [](Filled& f) {
             Bstr result;
             return f.log->GetTextData(f.kept.Get(), result.Out());
         }},
        {"GetFirstTextTag",
         [](Filled& f) {
             Bstr result;
             return f.log->GetFirstTextTag(result.Out());
         }},
        {"SetBinaryData",
         [](Filled& f) { return f.log->SetBinaryData(&f.imageArgument, &f.inputArgument); }},
        {"GetBinaryData",
         [](Filled& f) { return f.log->GetBinaryData(&f.imageArgument, &f.outputArgument); },
         [](Filled& f) {
             std::ifstream in(Narrow(f.output.Text()), std::ios::binary);
             return std::string(std::istreambuf_iterator<char>(in), {}) == "file bytes";
         }},
        {"SetBinaryDataEx",
         [](Filled& f) {
             return f.log->SetBinaryDataEx(f.image.Get(), f.input.Get(), VARIANT_FALSE);
         }},
        {"GetNextBinaryTag",
         [](Filled& f) {
             Bstr result;
             return f.log->GetNextBinaryTag(result.Out());
         }},
        {"GetTextData by Invoke", [](Filled& f) { return f.InvokeGetTextData(); }},
    };
    for (const auto& c : calls) {
        for (std::size_t n = 1;; ++n) {
            const std::string where = std::string(c.name) + ", allocation " + std::to_string(n);
            Filled f;
            HRESULT result = E_FAIL;
            bool refused = false;
            {
                FailingAllocation failing(n);
                result = c.call(f);
                refused = failing.Refused();
            }
            const std::wstring info = f.exceptionInfo.empty() ? ErrorInfo() : f.exceptionInfo;
            if (!refused || (result == S_OK && c.done && c.done(f))) {
                EXPECT_EQ(result, S_OK) << where;
                EXPECT_EQ(Narrow(info), "<none>") << where;
                if (!refused) break;
                continue;
            }
            EXPECT_EQ(result, E_OUTOFMEMORY) << where << ": 0x" << std::hex << result;
            EXPECT_EQ(Narrow(info), "Jotwick: Out of memory") << where;
            // The log goes on.
            Bstr kept;
            EXPECT_EQ(f.log->GetTextData(f.kept.Get(), kept.Out()), S_OK) << where;
            EXPECT_EQ(Narrow(kept.Text()), "old") << where;
        }
    }
}

} // namespace
