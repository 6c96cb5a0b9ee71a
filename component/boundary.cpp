#include "boundary.h"

#include "interfaces.h"

#include "base/error.h"

#include <exception>
#include <iterator>
#include <string_view>

namespace jotwick::component {
namespace {

// A BSTR that frees itself; null when there was no memory for it.
class Text {
public:
    explicit Text(std::u16string_view text) noexcept
        : m_text(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                   static_cast<UINT>(text.size()))) {}
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() { SysFreeString(m_text); }
    BSTR Get() const noexcept { return m_text; }

private:
    BSTR m_text = nullptr;
};

// Makes `description` from `source` the calling thread's error info; answers `result`.
HRESULT Fail(HRESULT result, const Text& source, const Text& description) noexcept {
    SetErrorInfo(0, nullptr);
    ICreateErrorInfo* create = nullptr;
    if (FAILED(CreateErrorInfo(&create))) return result;
    create->SetGUID(IID__ILog);
    create->SetSource(source.Get());
    create->SetDescription(description.Get());
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
        SetErrorInfo(0, info);
        info->Release();
    }
    create->Release();
    return result;
}

HRESULT Fail(HRESULT result, std::u16string_view description) noexcept {
    return Fail(result, Text(errors::kPlatformSource), Text(description));
}

// The words for a failure that comes as an HRESULT alone: the runtime's, where it has an
// error for it, else the system's; "" when neither knows it.
std::u16string_view DescriptionOf(HRESULT result, wchar_t (&buffer)[256]) noexcept {
    switch (result) {
    case E_OUTOFMEMORY: return errors::Describe(errors::kOutOfMemory);
    case DISP_E_BADPARAMCOUNT: return errors::Describe(errors::kWrongArgumentCount);
    case DISP_E_PARAMNOTOPTIONAL: return errors::Describe(errors::kArgumentNotOptional);
    case DISP_E_TYPEMISMATCH: return errors::Describe(errors::kTypeMismatch);
    case DISP_E_OVERFLOW: return errors::Describe(errors::kOverflow);
    case DISP_E_MEMBERNOTFOUND:
    case DISP_E_UNKNOWNNAME: return errors::Describe(errors::kNoSuchMember);
    case DISP_E_PARAMNOTFOUND: return u"Named argument not found";
    case E_POINTER: return u"Invalid pointer";
    case E_INVALIDARG: return u"Invalid argument";
    default: break;
    }
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(result), 0, buffer,
                                  static_cast<DWORD>(std::size(buffer)), nullptr);
    while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' ||
                          buffer[length - 1] == L' ' || buffer[length - 1] == L'.'))
        --length;
    return {reinterpret_cast<const char16_t*>(buffer), length};
}

} // namespace

HRESULT ResultOf(std::int32_t number) noexcept {
    if (number == errors::kOutOfMemory) return E_OUTOFMEMORY;
    if (number < 0) return static_cast<HRESULT>(number);
    if (number > 0 && number < 0x10000) return static_cast<HRESULT>(0x800A0000u | number);
    return E_FAIL;
}

HRESULT Caught(ErrorInfo info) noexcept {
    const bool report = info == ErrorInfo::kReport;
    try {
        const Error error = ErrorOf(std::current_exception());
        const HRESULT result = ResultOf(error.Number());
        return report ? Fail(result, Text(error.Source()), Text(error.Description())) : result;
    } catch (...) {
        // No memory to tell what failed: what the caller learns is that memory ran out.
        return report ? Fail(E_OUTOFMEMORY, errors::Describe(errors::kOutOfMemory)) : E_OUTOFMEMORY;
    }
}

HRESULT Answer(HRESULT result) noexcept {
    if (SUCCEEDED(result)) {
        SetErrorInfo(0, nullptr);
        return result;
    }
    // Invoke's exception is described where the caller reads it, in its EXCEPINFO.
    if (result == DISP_E_EXCEPTION) return result;
    // A failure that a method called on the way has described keeps its description;
    // taking it to look clears it, so it is put back.
    IErrorInfo* described = nullptr;
    if (GetErrorInfo(0, &described) == S_OK && described) {
        SetErrorInfo(0, described);
        described->Release();
        return result;
    }
    wchar_t buffer[256];
    const std::u16string_view description = DescriptionOf(result, buffer);
    return Fail(result, description.empty() ? u"Unexpected error" : description);
}

} // namespace jotwick::component
