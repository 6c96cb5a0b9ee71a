// The COM object ILog: the dual interface _ILog over one jotwick::ILog.
#pragma once

#include "interfaces.h"

#include "log/ilog.h"

#include <atomic>

namespace jotwick::component {

// One log as a COM object. It lives in the apartment that created it; IDispatch works
// through the embedded type library. Every method but those of IUnknown runs behind the
// module's guard (boundary.h): it raises nothing, and it leaves the thread's error info
// describing its own failure, or none after success.
class LogObject final : public _ILog, public ISupportErrorInfo {
public:
    // Makes a fresh object and hands out its `interfaceId` (E_NOINTERFACE when it has none).
    static HRESULT Create(REFIID interfaceId, void** object) noexcept;

    LogObject(const LogObject&) = delete;
    LogObject& operator=(const LogObject&) = delete;

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID interfaceId, void** object) noexcept override;
    STDMETHODIMP_(ULONG) AddRef() noexcept override;
    STDMETHODIMP_(ULONG) Release() noexcept override;

    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** typeInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID interfaceId, LPOLESTR* names, UINT count, LCID locale,
                               DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID interfaceId, LCID locale, WORD flags,
                        DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                        UINT* badArgument) override;

    // _ILog, in slot order
    STDMETHODIMP Save(BSTR fileName) override;
    STDMETHODIMP Load(BSTR fileName) override;
    STDMETHODIMP SetTextData(BSTR tag, BSTR data) override;
    STDMETHODIMP GetTextData(BSTR tag, BSTR* result) override;
    STDMETHODIMP GetFirstTextTag(BSTR* result) override;
    STDMETHODIMP GetNextTextTag(BSTR* result) override;
    STDMETHODIMP SetBinaryData(BSTR* tag, BSTR* fileName) override;
    STDMETHODIMP GetBinaryData(BSTR* strTag, BSTR* fileName) override;
    STDMETHODIMP GetFirstBinaryTag(BSTR* result) override;
    STDMETHODIMP GetNextBinaryTag(BSTR* result) override;
    STDMETHODIMP SetTextDataEx(BSTR strTag, BSTR strData, VARIANT_BOOL bCreateUniqueTag) override;
    STDMETHODIMP GetTextDataEx(BSTR strTag, VARIANT_BOOL bRequired, BSTR* result) override;
    STDMETHODIMP SetBinaryDataEx(BSTR strTag, BSTR fileName,
                                 VARIANT_BOOL bCreateUniqueTag) override;

    // ISupportErrorInfo
    // Touches no error info: a host asks it between a failure and GetErrorInfo.
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID interfaceId) noexcept override;

private:
    LogObject();
    ~LogObject();

    // The vtable part of _ILog's type information, loaded on first use.
    HRESULT TypeInfo(ITypeInfo** typeInfo);

    std::atomic<ULONG> m_references{1};
    jotwick::ILog m_log;
    ITypeInfo* m_typeInfo = nullptr;
};

} // namespace jotwick::component
