// A C++ host that binds late, as a script host does: it knows Jotwick only by its ProgID and the
// names of its methods, with no header or type library of the component, and calls everything
// through IDispatch's GetIDsOfNames and Invoke. The harness runs it with the DLL registered
// machine-wide, and linked into regfree_client, registration-free.
#include <gtest/gtest.h>

#include <windows.h>

#include <oleauto.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (const wchar_t c : text)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

std::string FileBytes(const std::wstring& name) {
    std::ifstream in(Narrow(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::wstring& name, const std::string& bytes) {
    std::ofstream(Narrow(name), std::ios::binary | std::ios::trunc) << bytes;
}

// An argument as the host holds it: a text, a flag, or a text passed by reference.
class Argument {
public:
    static Argument Text(const std::wstring& text) {
        Argument argument;
        V_VT(&argument.m_value) = VT_BSTR;
        V_BSTR(&argument.m_value) = argument.Allocate(text);
        return argument;
    }
    static Argument Flag(bool flag) {
        Argument argument;
        V_VT(&argument.m_value) = VT_BOOL;
        V_BOOL(&argument.m_value) = flag ? VARIANT_TRUE : VARIANT_FALSE;
        return argument;
    }
    static Argument Reference(const std::wstring& text) {
        Argument argument;
        argument.m_referenced = argument.Allocate(text);
        argument.m_original = argument.m_referenced;
        V_VT(&argument.m_value) = VT_BSTR | VT_BYREF;
        V_BSTRREF(&argument.m_value) = &argument.m_referenced;
        return argument;
    }
    Argument(Argument&& other) noexcept
        : m_value(other.m_value), m_referenced(other.m_referenced), m_original(other.m_original),
          m_owned(other.m_owned) {
        if (V_VT(&m_value) == (VT_BSTR | VT_BYREF)) V_BSTRREF(&m_value) = &m_referenced;
        other.m_owned = nullptr;
        VariantInit(&other.m_value);
    }
    Argument(const Argument&) = delete;
    Argument& operator=(const Argument&) = delete;
    Argument& operator=(Argument&&) = delete;
    ~Argument() {
        // A callee that replaced a by-reference text would own the new one: free it too.
        if (m_referenced != m_original) SysFreeString(m_referenced);
        SysFreeString(m_owned);
    }
    const VARIANT& Value() const { return m_value; }
    // Whether a by-reference text still holds the very BSTR that was passed.
    bool Unchanged() const { return m_referenced == m_original; }

private:
    Argument() { VariantInit(&m_value); }
    BSTR Allocate(const std::wstring& text) {
        m_owned = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return m_owned;
    }
    VARIANT m_value;
    BSTR m_referenced = nullptr;
    BSTR m_original = nullptr;
    BSTR m_owned = nullptr;
};

// What a call by name gave back.
struct Outcome {
    HRESULT result = E_FAIL;
    std::wstring text; // the return value, when it is a text
    SCODE code = 0;    // for DISP_E_EXCEPTION: the exception's code, source and description
    std::wstring source;
    std::wstring description;
};

using A = Argument;

class LateBound : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); }
    void TearDown() override { CoUninitialize(); }

    // A fresh object, created by ProgID and held by its IDispatch alone.
    IDispatch* Create() {
        CLSID classId{};
        IDispatch* object = nullptr;
        EXPECT_EQ(CLSIDFromProgID(L"Jotwick.ILog", &classId), S_OK);
        EXPECT_EQ(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(&object)),
                  S_OK);
        return object;
    }

    // Calls method `name` with arguments given first to last.
    static Outcome Call(IDispatch* object, const wchar_t* name,
                        const std::vector<const Argument*>& arguments = {}) {
        Outcome outcome;
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = DISPID_UNKNOWN;
        outcome.result = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        if (FAILED(outcome.result)) return outcome;
        std::vector<VARIANT> reversed;
        for (auto it = arguments.rbegin(); it != arguments.rend(); ++it)
            reversed.push_back((*it)->Value());
        DISPPARAMS parameters{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        VARIANT result;
        VariantInit(&result);
        EXCEPINFO exception{};
        UINT badArgument = 0;
        outcome.result = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                        &parameters, &result, &exception, &badArgument);
        if (V_VT(&result) == VT_BSTR && V_BSTR(&result))
            outcome.text.assign(V_BSTR(&result), SysStringLen(V_BSTR(&result)));
        VariantClear(&result);
        if (outcome.result == DISP_E_EXCEPTION) {
            if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
            outcome.code = exception.scode;
            if (exception.bstrSource) outcome.source = exception.bstrSource;
            if (exception.bstrDescription) outcome.description = exception.bstrDescription;
        }
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
        return outcome;
    }

    // The tags a GetFirst.../GetNext... pair lists, each followed by ";".
    static std::wstring Tags(IDispatch* object, const wchar_t* first, const wchar_t* next) {
        std::wstring tags;
        for (Outcome tag = Call(object, first); SUCCEEDED(tag.result) && !tag.text.empty();
             tag = Call(object, next))
            tags += tag.text + L";";
        return tags;
    }
};

TEST_F(LateBound, EveryMethodByNameCarriesALogThroughAFile) {
    WriteFile(L"late-in.bin", std::string("a\0b\xff", 4));
    WriteFile(L"late-out.bin", "a longer file, to be replaced");
    DeleteFileW(L"late.xml");
    IDispatch* log = Create();
    ASSERT_NE(log, nullptr);
    const A note = A::Text(L"note"), hello = A::Text(L"hello"), flag = A::Text(L"flag");
    const A yes = A::Flag(true), no = A::Flag(false), logFile = A::Text(L"late.xml");
    EXPECT_EQ(Call(log, L"SetTextData", {&note, &hello}).result, S_OK);
    const A first = A::Text(L"first"), second = A::Text(L"second");
    EXPECT_EQ(Call(log, L"SetTextDataEx", {&flag, &first, &yes}).result, S_OK);
    EXPECT_EQ(Call(log, L"SetTextDataEx", {&flag, &second, &yes}).result, S_OK);
    // The binary methods take their texts by reference and only read them.
    const A tag = A::Reference(L"scan/front"), input = A::Reference(L"late-in.bin");
    EXPECT_EQ(Call(log, L"SetBinaryData", {&tag, &input}).result, S_OK);
    EXPECT_TRUE(tag.Unchanged());
    EXPECT_TRUE(input.Unchanged());
    const A raw = A::Text(L"raw"), plainInput = A::Text(L"late-in.bin");
    EXPECT_EQ(Call(log, L"SetBinaryDataEx", {&raw, &plainInput, &no}).result, S_OK);
    EXPECT_EQ(Call(log, L"Save", {&logFile}).result, S_OK);
    log->Release();

    IDispatch* copy = Create();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Call(copy, L"Load", {&logFile}).result, S_OK);
    const Outcome text = Call(copy, L"GetTextData", {&note});
    EXPECT_EQ(text.result, S_OK);
    EXPECT_EQ(text.text, L"hello");
    const A unique = A::Text(L"flag.1");
    const Outcome ex = Call(copy, L"GetTextDataEx", {&unique, &yes});
    EXPECT_EQ(ex.result, S_OK);
    EXPECT_EQ(ex.text, L"second");
    EXPECT_EQ(Tags(copy, L"GetFirstTextTag", L"GetNextTextTag"), L"note;flag;flag.1;");
    EXPECT_EQ(Tags(copy, L"GetFirstBinaryTag", L"GetNextBinaryTag"), L"scan;raw;");
    const A output = A::Reference(L"late-out.bin");
    EXPECT_EQ(Call(copy, L"GetBinaryData", {&tag, &output}).result, S_OK);
    EXPECT_TRUE(tag.Unchanged());
    EXPECT_TRUE(output.Unchanged());
    EXPECT_EQ(FileBytes(L"late-out.bin"), std::string("a\0b\xff", 4));
    copy->Release();
}

TEST_F(LateBound, FailuresArriveAsTheHostExpectsThem) {
    IDispatch* log = Create();
    ASSERT_NE(log, nullptr);
    DeleteFileW(L"late-missing.xml");
    const A missing = A::Text(L"late-missing.xml");
    const Outcome load = Call(log, L"Load", {&missing});
    EXPECT_EQ(load.result, DISP_E_EXCEPTION);
    EXPECT_EQ(load.code, static_cast<SCODE>(0x800403E8));
    EXPECT_EQ(load.source, L"TRAP");
    EXPECT_EQ(load.description, L"File does not exist: late-missing.xml");

    // Errors of the call itself, before any method runs.
    EXPECT_EQ(Call(log, L"NoSuchMethod").result, DISP_E_UNKNOWNNAME);
    const A tag = A::Text(L"tag");
    EXPECT_EQ(Call(log, L"SetTextData", {&tag}).result, DISP_E_BADPARAMCOUNT);
    // The method is found by name in any case.
    const A data = A::Text(L"data");
    EXPECT_EQ(Call(log, L"settextdata", {&tag, &data}).result, S_OK);
    EXPECT_EQ(Call(log, L"GETTEXTDATA", {&tag}).text, L"data");
    log->Release();
}

} // namespace
