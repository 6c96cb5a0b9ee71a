#include "log_object.h"

#include "class_factory.h"
#include "identities.h"
#include "registration.h"

#include "support/error.h"
#include "support/text.h"

#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace jotwick::component {
namespace {

// A BSTR as a text; the null BSTR is the empty text.
std::u16string_view Text(BSTR text) noexcept {
    if (!text) return {};
    return {reinterpret_cast<const char16_t*>(text), SysStringLen(text)};
}

// A text as a new BSTR handed to the caller.
HRESULT Return(const std::u16string& text, BSTR* result) noexcept {
    *result = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                static_cast<UINT>(text.size()));
    return *result ? S_OK : E_OUTOFMEMORY;
}

// Only the automation true value (-1) counts as true.
bool Flag(VARIANT_BOOL flag) noexcept { return flag == VARIANT_TRUE; }

// The HRESULT of an error number: HRESULTs pass as they are, the runtime's error numbers
// take the automation runtime's facility (0x800A0000 | number).
HRESULT ResultOf(std::int32_t number) noexcept {
    if (number < 0) return static_cast<HRESULT>(number);
    if (number > 0 && number < 0x10000) return static_cast<HRESULT>(0x800A0000u | number);
    return E_FAIL;
}

// Hands an error to the host: rich error info for the calling thread, and the HRESULT.
HRESULT Fail(HRESULT result, std::u16string_view source, std::u16string_view description) {
    ICreateErrorInfo* create = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
        const std::wstring sourceText(source.begin(), source.end());
        const std::wstring descriptionText(description.begin(), description.end());
        create->SetGUID(IID__ILog);
        create->SetSource(const_cast<LPOLESTR>(sourceText.c_str()));
        create->SetDescription(const_cast<LPOLESTR>(descriptionText.c_str()));
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
            SetErrorInfo(0, info);
            info->Release();
        }
        create->Release();
    }
    return result;
}

// Runs `body` and turns whatever it raises into a failing HRESULT with error info.
template <class Body> HRESULT Guarded(Body&& body) noexcept {
    try {
        SetErrorInfo(0, nullptr);
        body();
        return S_OK;
    } catch (const jotwick::Error& error) {
        return Fail(ResultOf(error.Number()), error.Source(), error.Description());
    } catch (const std::bad_alloc&) {
        return Fail(E_OUTOFMEMORY, errors::kPlatformSource, errors::Describe(errors::kOutOfMemory));
    } catch (const std::exception& error) {
        return Fail(E_FAIL, errors::kPlatformSource, FromUtf8Lossy(error.what()));
    } catch (...) {
        return Fail(E_FAIL, errors::kPlatformSource, u"Unexpected error");
    }
}

// Runs a data method, which shows its own errors; only the lack of memory reaches the host.
template <class Body> HRESULT Quiet(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

} // namespace

HRESULT LogObject::Create(REFIID interfaceId, void** object) noexcept {
    LogObject* log = nullptr;
    try {
        log = new LogObject();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const jotwick::Error& error) {
        return Fail(ResultOf(error.Number()), error.Source(), error.Description());
    } catch (...) {
        return E_FAIL;
    }
    const HRESULT result = log->QueryInterface(interfaceId, object);
    log->Release();
    return result;
}

LogObject::LogObject() { ObjectCreated(); }

LogObject::~LogObject() {
    if (m_typeInfo) m_typeInfo->Release();
    ObjectDestroyed();
}

STDMETHODIMP LogObject::QueryInterface(REFIID interfaceId, void** object) {
    if (!object) return E_POINTER;
    if (IsEqualIID(interfaceId, IID_IUnknown) || IsEqualIID(interfaceId, IID_IDispatch) ||
        IsEqualIID(interfaceId, IID__ILog) || IsEqualIID(interfaceId, kPreviousInterfaceGuid)) {
        *object = static_cast<_ILog*>(this);
    } else if (IsEqualIID(interfaceId, IID_ISupportErrorInfo)) {
        *object = static_cast<ISupportErrorInfo*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) LogObject::AddRef() { return ++m_references; }

STDMETHODIMP_(ULONG) LogObject::Release() {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
}

HRESULT LogObject::TypeInfo(ITypeInfo** typeInfo) {
    if (!m_typeInfo) {
        ITypeLib* library = nullptr;
        HRESULT result = LoadTypeLibEx(ModulePath().c_str(), REGKIND_NONE, &library);
        if (FAILED(result)) return result;
        ITypeInfo* dispatch = nullptr;
        result = library->GetTypeInfoOfGuid(IID__ILog, &dispatch);
        library->Release();
        if (FAILED(result)) return result;
        // A dual interface is described twice; DispInvoke needs the vtable description.
        HREFTYPE reference = 0;
        result = dispatch->GetRefTypeOfImplType(-1, &reference);
        if (SUCCEEDED(result)) result = dispatch->GetRefTypeInfo(reference, &m_typeInfo);
        dispatch->Release();
        if (FAILED(result)) return result;
    }
    *typeInfo = m_typeInfo;
    return S_OK;
}

STDMETHODIMP LogObject::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

STDMETHODIMP LogObject::GetTypeInfo(UINT index, LCID /*locale*/, ITypeInfo** typeInfo) {
    if (!typeInfo) return E_POINTER;
    *typeInfo = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    ITypeInfo* info = nullptr;
    const HRESULT result = TypeInfo(&info);
    if (FAILED(result)) return result;
    info->AddRef();
    *typeInfo = info;
    return S_OK;
}

STDMETHODIMP LogObject::GetIDsOfNames(REFIID interfaceId, LPOLESTR* names, UINT count,
                                      LCID /*locale*/, DISPID* ids) {
    if (!IsEqualIID(interfaceId, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* info = nullptr;
    const HRESULT result = TypeInfo(&info);
    if (FAILED(result)) return result;
    return DispGetIDsOfNames(info, names, count, ids);
}

STDMETHODIMP LogObject::Invoke(DISPID id, REFIID interfaceId, LCID /*locale*/, WORD flags,
                               DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                               UINT* badArgument) {
    if (!IsEqualIID(interfaceId, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* info = nullptr;
    const HRESULT loaded = TypeInfo(&info);
    if (FAILED(loaded)) return loaded;
    if (!parameters) return E_INVALIDARG;
    // Script hosts pass their variables as references to variants; a reference to a variant
    // that holds a text becomes a reference to that text itself, which is what the
    // by-reference parameters take (they are only read, so nothing else changes).
    std::vector<VARIANT> arguments;
    try {
        arguments.assign(parameters->rgvarg, parameters->rgvarg + parameters->cArgs);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (VARIANT& argument : arguments) {
        if (V_VT(&argument) != (VT_VARIANT | VT_BYREF) || !V_VARIANTREF(&argument)) continue;
        VARIANT* referenced = V_VARIANTREF(&argument);
        if (V_VT(referenced) == VT_BSTR) {
            V_VT(&argument) = VT_BSTR | VT_BYREF;
            V_BSTRREF(&argument) = &V_BSTR(referenced);
        }
    }
    DISPPARAMS adapted = *parameters;
    adapted.rgvarg = arguments.data();
    return DispInvoke(static_cast<_ILog*>(this), info, id, flags, &adapted, result, exception,
                      badArgument);
}

STDMETHODIMP LogObject::Save(BSTR fileName) {
    return Guarded([&] { m_log.Save(Text(fileName)); });
}

STDMETHODIMP LogObject::Load(BSTR fileName) {
    return Guarded([&] { m_log.Load(Text(fileName)); });
}

// The plain methods stand for their Ex forms, called through the object's own interface.
STDMETHODIMP LogObject::SetTextData(BSTR tag, BSTR data) {
    return SetTextDataEx(tag, data, VARIANT_TRUE);
}

STDMETHODIMP LogObject::GetTextData(BSTR tag, BSTR* result) {
    return GetTextDataEx(tag, VARIANT_TRUE, result);
}

STDMETHODIMP LogObject::GetFirstTextTag(BSTR* result) {
    if (!result) return E_POINTER;
    *result = nullptr;
    return Quiet([&] { return Return(m_log.GetFirstTextTag(), result); });
}

STDMETHODIMP LogObject::GetNextTextTag(BSTR* result) {
    if (!result) return E_POINTER;
    *result = nullptr;
    return Quiet([&] { return Return(m_log.GetNextTextTag(), result); });
}

STDMETHODIMP LogObject::SetBinaryData(BSTR* tag, BSTR* fileName) {
    if (!tag || !fileName) return E_POINTER;
    return SetBinaryDataEx(*tag, *fileName, VARIANT_TRUE);
}

STDMETHODIMP LogObject::GetBinaryData(BSTR* strTag, BSTR* fileName) {
    if (!strTag || !fileName) return E_POINTER;
    return Quiet([&] {
        m_log.GetBinaryData(std::u16string(Text(*strTag)), std::u16string(Text(*fileName)));
        return S_OK;
    });
}

STDMETHODIMP LogObject::GetFirstBinaryTag(BSTR* result) {
    if (!result) return E_POINTER;
    *result = nullptr;
    return Quiet([&] { return Return(m_log.GetFirstBinaryTag(), result); });
}

STDMETHODIMP LogObject::GetNextBinaryTag(BSTR* result) {
    if (!result) return E_POINTER;
    *result = nullptr;
    return Quiet([&] { return Return(m_log.GetNextBinaryTag(), result); });
}

STDMETHODIMP LogObject::SetTextDataEx(BSTR strTag, BSTR strData, VARIANT_BOOL bCreateUniqueTag) {
    return Quiet([&] {
        m_log.SetTextDataEx(Text(strTag), Text(strData), Flag(bCreateUniqueTag));
        return S_OK;
    });
}

STDMETHODIMP LogObject::GetTextDataEx(BSTR strTag, VARIANT_BOOL bRequired, BSTR* result) {
    if (!result) return E_POINTER;
    *result = nullptr;
    return Quiet(
        [&] { return Return(m_log.GetTextDataEx(Text(strTag), Flag(bRequired)), result); });
}

STDMETHODIMP LogObject::SetBinaryDataEx(BSTR strTag, BSTR fileName, VARIANT_BOOL bCreateUniqueTag) {
    return Quiet([&] {
        m_log.SetBinaryDataEx(Text(strTag), Text(fileName), Flag(bCreateUniqueTag));
        return S_OK;
    });
}

STDMETHODIMP LogObject::InterfaceSupportsErrorInfo(REFIID interfaceId) {
    return IsEqualIID(interfaceId, IID__ILog) || IsEqualIID(interfaceId, kPreviousInterfaceGuid)
               ? S_OK
               : S_FALSE;
}

} // namespace jotwick::component
