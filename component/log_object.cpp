/*
 * Carries calls from COM hosts to the log that each object owns, both through the vtable and by
 * name through Invoke. On the way in, BSTRs become text views borrowed for the call; on the way
 * out, texts become new BSTRs that the caller frees. Invoke checks and adapts its arguments
 * against a lazily loaded type description, then lets DispInvoke come back in through the same
 * vtable methods. Those methods run under Guard, so what the log raises ends as an HRESULT with
 * error info. The object's lifetime feeds the module's object count, which decides whether the DLL
 * may unload.
 */
#include "log_object.h"

#include "boundary.h"
#include "class_factory.h"
#include "identities.h"
#include "registration.h"

#include <string>
#include <string_view>
#include <vector>

namespace jotwick::component {
namespace {

// A BSTR as a text; the null BSTR is the empty text.
std::u16string_view Text(BSTR text) noexcept {
    if (!text) return {};
    // The length comes from the BSTR's own prefix, so embedded null characters are kept. The view
    // borrows the caller's memory and must not outlive the string.
    return {reinterpret_cast<const char16_t*>(text), SysStringLen(text)};
}

// A text as a new BSTR handed to the caller.
HRESULT Return(const std::u16string& text, BSTR* result) noexcept {
    *result = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                static_cast<UINT>(text.size()));
    // An empty text still yields a non-null BSTR of length zero, so null here means only that the
    // allocation failed.
    return *result ? S_OK : E_OUTOFMEMORY;
}

// Only the automation true value (-1) counts as true.
bool Flag(VARIANT_BOOL flag) noexcept { return flag == VARIANT_TRUE; }

// Checks what a caller hands to Invoke against the method it names, before any of it is
// read: the pointers that the counts promise, as many arguments as the method takes, and
// named arguments that name distinct parameters of it.
HRESULT CheckArguments(ITypeInfo* info, DISPID id, WORD flags, const DISPPARAMS& parameters,
                       UINT* badArgument) {
    if (parameters.cArgs > 0 && !parameters.rgvarg) return E_INVALIDARG;
    if (parameters.cNamedArgs > 0 && !parameters.rgdispidNamedArgs) return E_INVALIDARG;
    // Named arguments are counted within cArgs, not in addition to it: their values fill the first
    // cNamedArgs places of rgvarg.
    if (parameters.cNamedArgs > parameters.cArgs) return E_INVALIDARG;
    // Every member is a method: there is no property to set.
    if ((flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) == 0) return DISP_E_MEMBERNOTFOUND;
    TYPEATTR* type = nullptr;
    HRESULT result = info->GetTypeAttr(&type);
    if (FAILED(result)) return result;
    // The count is copied out because the TYPEATTR must not be read once it is released.
    const UINT functions = type->cFuncs;
    info->ReleaseTypeAttr(type);
    bool found = false;
    UINT most = 0;  // the parameters a caller passes: all but the result
    UINT least = 0; // those not optional
    for (UINT i = 0; i < functions && !found; ++i) {
        FUNCDESC* function = nullptr;
        result = info->GetFuncDesc(i, &function);
        if (FAILED(result)) return result;
        if (function->memid == id) {
            found = true;
            for (SHORT p = 0; p < function->cParams; ++p) {
                const USHORT kind = function->lprgelemdescParam[p].paramdesc.wParamFlags;
                // The result travels in Invoke's own VARIANT, so it is no argument. A method with
                // two plain inputs, one optional input and a result ends with most = 3 and least =
                // 2: two or three arguments pass, one or four are refused.
                if (kind & PARAMFLAG_FRETVAL) continue;
                ++most;
                if (!(kind & (PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT))) ++least;
            }
        }
        info->ReleaseFuncDesc(function);
    }
    if (!found) return DISP_E_MEMBERNOTFOUND;
    if (parameters.cArgs > most || parameters.cArgs < least) return DISP_E_BADPARAMCOUNT;
    // A named argument's id is the zero-based position of its parameter. With most = 3 the ids 0
    // to 2 are known; the list {1, 1} fails at its second entry and reports index 1. Negative ids,
    // such as the one that marks a property put, are refused too.
    for (UINT i = 0; i < parameters.cNamedArgs; ++i) {
        const DISPID named = parameters.rgdispidNamedArgs[i];
        bool known = named >= 0 && static_cast<UINT>(named) < most;
        for (UINT j = 0; j < i && known; ++j)
            known = parameters.rgdispidNamedArgs[j] != named;
        if (!known) {
            if (badArgument) *badArgument = i;
            return DISP_E_PARAMNOTFOUND;
        }
    }
    return S_OK;
}

} // namespace

HRESULT LogObject::Create(REFIID interfaceId, void** object) noexcept {
    return Guard([&] {
        if (!object) return E_POINTER;
        *object = nullptr;
        LogObject* log = new LogObject();
        const HRESULT result = log->QueryInterface(interfaceId, object);
        // Gives up the creator's own reference, which relies on a new object starting with a count
        // of one. After a successful query the caller's reference remains; after a failed one this
        // release deletes the object.
        log->Release();
        return result;
    });
}

// Counted in the body, after the members are built: if building one throws, neither this nor the
// destructor runs and the module's count stays balanced.
LogObject::LogObject() { ObjectCreated(); }

LogObject::~LogObject() {
    if (m_typeInfo) m_typeInfo->Release();
    ObjectDestroyed();
}

// Runs without Guard and so leaves the thread's error info alone. Hosts query for
// ISupportErrorInfo after a failure, before they fetch the description, and clearing it here would
// lose it. IUnknown is answered with the same pointer each time, as COM's identity rule demands.
STDMETHODIMP LogObject::QueryInterface(REFIID interfaceId, void** object) noexcept {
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

STDMETHODIMP_(ULONG) LogObject::AddRef() noexcept { return ++m_references; }

STDMETHODIMP_(ULONG) LogObject::Release() noexcept {
    // The new count is kept in a local because m_references is gone after the delete.
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
}

// Lends the cached description without adding a reference: the object keeps its own until it is
// destroyed. A failed load leaves the cache empty, so the next call tries again.
HRESULT LogObject::TypeInfo(ITypeInfo** typeInfo) {
    if (!m_typeInfo) {
        ITypeLib* library = nullptr;
        // The type library is read from this module's own file, and REGKIND_NONE keeps the load
        // from writing to the registry.
        HRESULT result = LoadTypeLibEx(ModulePath().c_str(), REGKIND_NONE, &library);
        if (FAILED(result)) return result;
        ITypeInfo* dispatch = nullptr;
        result = library->GetTypeInfoOfGuid(IID__ILog, &dispatch);
        library->Release();
        if (FAILED(result)) return result;
        // A dual interface is described twice; DispInvoke needs the vtable description.
        HREFTYPE reference = 0;
        // Index -1 asks for the other half of the dual interface.
        result = dispatch->GetRefTypeOfImplType(-1, &reference);
        if (SUCCEEDED(result)) result = dispatch->GetRefTypeInfo(reference, &m_typeInfo);
        dispatch->Release();
        if (FAILED(result)) return result;
    }
    *typeInfo = m_typeInfo;
    return S_OK;
}

STDMETHODIMP LogObject::GetTypeInfoCount(UINT* count) {
    return Guard([&] {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    });
}

STDMETHODIMP LogObject::GetTypeInfo(UINT index, LCID /*locale*/, ITypeInfo** typeInfo) {
    return Guard([&] {
        if (!typeInfo) return E_POINTER;
        *typeInfo = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        ITypeInfo* info = nullptr;
        const HRESULT result = TypeInfo(&info);
        if (FAILED(result)) return result;
        // The caller will release what it receives, so it needs a reference besides the object's
        // own.
        info->AddRef();
        *typeInfo = info;
        return S_OK;
    });
}

STDMETHODIMP LogObject::GetIDsOfNames(REFIID interfaceId, LPOLESTR* names, UINT count,
                                      LCID /*locale*/, DISPID* ids) {
    return Guard([&] {
        if (!IsEqualIID(interfaceId, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        ITypeInfo* info = nullptr;
        const HRESULT result = TypeInfo(&info);
        if (FAILED(result)) return result;
        // Names after the first are parameter names, and their ids are the positions that
        // CheckArguments later tests.
        return DispGetIDsOfNames(info, names, count, ids);
    });
}

STDMETHODIMP LogObject::Invoke(DISPID id, REFIID interfaceId, LCID /*locale*/, WORD flags,
                               DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                               UINT* badArgument) {
    return Guard([&] {
        if (!IsEqualIID(interfaceId, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        ITypeInfo* info = nullptr;
        HRESULT checked = TypeInfo(&info);
        if (FAILED(checked)) return checked;
        if (!parameters) return E_INVALIDARG;
        // Must come before the arguments are copied, since the copy trusts rgvarg and cArgs to
        // agree.
        checked = CheckArguments(info, id, flags, *parameters, badArgument);
        if (FAILED(checked)) return checked;
        // Script hosts pass their variables as references to variants; a reference to a
        // variant that holds a text becomes a reference to that text itself, which is what
        // the by-reference parameters take (they are only read, so nothing else changes).
        std::vector<VARIANT> arguments(parameters->rgvarg, parameters->rgvarg + parameters->cArgs);
        // These are shallow copies that own nothing, so they are never cleared, and the caller's
        // array keeps its original types. A null reference is left for DispInvoke to judge.
        for (VARIANT& argument : arguments) {
            if (V_VT(&argument) != (VT_VARIANT | VT_BYREF) || !V_VARIANTREF(&argument)) continue;
            VARIANT* referenced = V_VARIANTREF(&argument);
            if (V_VT(referenced) == VT_BSTR) {
                V_VT(&argument) = VT_BSTR | VT_BYREF;
                // Points at the string field inside the caller's variant, so that variant must
                // live until DispInvoke returns. The type goes from 0x400C to 0x4008.
                V_BSTRREF(&argument) = &V_BSTR(referenced);
            }
        }
        // Count, order and named ids stay as the caller gave them, so an index in badArgument
        // still fits the caller's own array.
        DISPPARAMS adapted = *parameters;
        adapted.rgvarg = arguments.data();
        return DispInvoke(static_cast<_ILog*>(this), info, id, flags, &adapted, result, exception,
                          badArgument);
    });
}

STDMETHODIMP LogObject::Save(BSTR fileName) {
    return Guard([&] {
        // The log tells of failure by raising, which Guard turns into the HRESULT; reaching the
        // return means success.
        m_log.Save(Text(fileName));
        return S_OK;
    });
}

STDMETHODIMP LogObject::Load(BSTR fileName) {
    return Guard([&] {
        m_log.Load(Text(fileName));
        return S_OK;
    });
}

// The plain methods stand for their Ex forms, called through the object's own interface.
STDMETHODIMP LogObject::SetTextData(BSTR tag, BSTR data) {
    // Needs no Guard of its own, because the Ex form has one and also checks the result pointer in
    // the reading case.
    return SetTextDataEx(tag, data, VARIANT_TRUE);
}

STDMETHODIMP LogObject::GetTextData(BSTR tag, BSTR* result) {
    return GetTextDataEx(tag, VARIANT_TRUE, result);
}

// The data methods show their own errors and succeed; only the lack of memory, which the
// log raises after its message, reaches the host (E_OUTOFMEMORY).

STDMETHODIMP LogObject::GetFirstTextTag(BSTR* result) {
    return Guard([&] {
        if (!result) return E_POINTER;
        *result = nullptr;
        // The result was set to null first, so a call that raises leaves the caller no stale
        // pointer to free.
        return Return(m_log.GetFirstTextTag(), result);
    });
}

STDMETHODIMP LogObject::GetNextTextTag(BSTR* result) {
    return Guard([&] {
        if (!result) return E_POINTER;
        *result = nullptr;
        return Return(m_log.GetNextTextTag(), result);
    });
}

STDMETHODIMP LogObject::SetBinaryData(BSTR* tag, BSTR* fileName) {
    return Guard([&] {
        // Only the references themselves must be non-null; a null BSTR behind one passes as the
        // empty text.
        if (!tag || !fileName) return E_POINTER;
        // The inner call has its own Guard, and the outer one keeps the description that a failure
        // there has set.
        return SetBinaryDataEx(*tag, *fileName, VARIANT_TRUE);
    });
}

STDMETHODIMP LogObject::GetBinaryData(BSTR* strTag, BSTR* fileName) {
    return Guard([&] {
        if (!strTag || !fileName) return E_POINTER;
        // The log receives its own copies, so the caller's strings stay untouched.
        m_log.GetBinaryData(std::u16string(Text(*strTag)), std::u16string(Text(*fileName)));
        return S_OK;
    });
}

STDMETHODIMP LogObject::GetFirstBinaryTag(BSTR* result) {
    return Guard([&] {
        if (!result) return E_POINTER;
        *result = nullptr;
        return Return(m_log.GetFirstBinaryTag(), result);
    });
}

STDMETHODIMP LogObject::GetNextBinaryTag(BSTR* result) {
    return Guard([&] {
        if (!result) return E_POINTER;
        *result = nullptr;
        return Return(m_log.GetNextBinaryTag(), result);
    });
}

STDMETHODIMP LogObject::SetTextDataEx(BSTR strTag, BSTR strData, VARIANT_BOOL bCreateUniqueTag) {
    return Guard([&] {
        // A host that passes 1 instead of -1 gets false here.
        m_log.SetTextDataEx(Text(strTag), Text(strData), Flag(bCreateUniqueTag));
        return S_OK;
    });
}

STDMETHODIMP LogObject::GetTextDataEx(BSTR strTag, VARIANT_BOOL bRequired, BSTR* result) {
    return Guard([&] {
        if (!result) return E_POINTER;
        *result = nullptr;
        return Return(m_log.GetTextDataEx(Text(strTag), Flag(bRequired)), result);
    });
}

STDMETHODIMP LogObject::SetBinaryDataEx(BSTR strTag, BSTR fileName, VARIANT_BOOL bCreateUniqueTag) {
    return Guard([&] {
        m_log.SetBinaryDataEx(Text(strTag), Text(fileName), Flag(bCreateUniqueTag));
        return S_OK;
    });
}

STDMETHODIMP LogObject::InterfaceSupportsErrorInfo(REFIID interfaceId) noexcept {
    // S_FALSE is a success code too, so callers must compare with S_OK.
    return IsEqualIID(interfaceId, IID__ILog) || IsEqualIID(interfaceId, kPreviousInterfaceGuid)
               ? S_OK
               : S_FALSE;
}

} // namespace jotwick::component
