// The edge of the module: nothing raised inside an export or an interface method leaves it,
// and after each method the calling thread's error info tells of that call alone.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

namespace jotwick::component {

// The HRESULT of an error number: HRESULTs pass as they are, the runtime's error numbers
// take the automation runtime's facility (0x800A0000 | number); the lack of memory
// (error 7) is E_OUTOFMEMORY, however it was raised.
HRESULT ResultOf(std::int32_t number) noexcept;

// What the guard does with the calling thread's error info.
enum class ErrorInfo : bool {
    kLeave,  // nothing: the exports, which hosts do not ask for it
    kReport, // the interface methods: the failure's own after a failure, none after success
};

// The HRESULT of the error being handled (call it inside a catch block); with kReport, the
// error becomes the thread's error info.
HRESULT Caught(ErrorInfo info) noexcept;

// Leaves the thread's error info as a method that answers `result` must: cleared after
// success; after a failure, what the call itself set, or a description of `result`
// (DISP_E_EXCEPTION is described in Invoke's EXCEPINFO).
HRESULT Answer(HRESULT result) noexcept;

// Runs the body of an export or interface method, which answers an HRESULT: what it raises
// becomes a failing HRESULT, and with kReport the thread's error info is this call's.
template <ErrorInfo info = ErrorInfo::kReport, class Body>
HRESULT Guard(Body&& body) noexcept {
    // Whatever an earlier call left is no part of this one.
    if constexpr (info == ErrorInfo::kReport) SetErrorInfo(0, nullptr);
    try {
        const HRESULT result = body();
        if constexpr (info == ErrorInfo::kReport) return Answer(result);
        return result;
    } catch (...) {
        return Caught(info);
    }
}

} // namespace jotwick::component
