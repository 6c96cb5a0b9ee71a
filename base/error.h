// The library's one exception type and the platform errors it raises.
#pragma once

#include "export.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace jotwick {

// An error as the automation runtime carries it: number, source, description.
class JOTWICK_API Error : public std::exception {
public:
    Error(std::int32_t number, std::u16string source, std::u16string description);

    // The error number (a runtime error number, or an HRESULT such as TrapError's).
    std::int32_t Number() const noexcept { return m_number; }
    // The component that raised the error.
    const std::u16string& Source() const noexcept { return m_source; }
    // What went wrong, in words.
    const std::u16string& Description() const noexcept { return m_description; }
    // The description in UTF-8 (a text that is not UTF-16 has its faults replaced by U+FFFD).
    const char* what() const noexcept override { return m_what.c_str(); }
    // What what() says, as a string.
    std::string message() const { return what(); }

private:
    std::int32_t m_number;
    std::u16string m_source;
    std::u16string m_description;
    std::string m_what;
};

// Error numbers and texts, kept in one place.
namespace errors {

// The library's own error, raised through Trap.
inline constexpr std::int32_t kTrapError = static_cast<std::int32_t>(0x800403E8u);
inline constexpr std::u16string_view kTrapSource = u"TRAP";
inline constexpr std::u16string_view kTrapDefaultMessage = u"TRAP error";

// The source of the platform errors below.
inline constexpr std::u16string_view kPlatformSource = u"Jotwick";

// Platform errors, numbered as the automation runtime numbers them.
inline constexpr std::int32_t kOverflow = 6;
inline constexpr std::int32_t kOutOfMemory = 7;
inline constexpr std::int32_t kTypeMismatch = 13;
inline constexpr std::int32_t kObjectNotSet = 91;
inline constexpr std::int32_t kWrongArgumentCount = 450;
inline constexpr std::int32_t kNoSuchMember = 438;
inline constexpr std::int32_t kArgumentNotOptional = 449;
inline constexpr std::int32_t kFileNotFound = 53;
inline constexpr std::int32_t kDiskFull = 61;
inline constexpr std::int32_t kPermissionDenied = 70;
inline constexpr std::int32_t kPathFileAccess = 75;
// The generic failure code (E_FAIL): the document layer's errors, and any
// failure that is not the library's own.
inline constexpr std::int32_t kXmlFailure = static_cast<std::int32_t>(0x80004005u);
// The description of a failure that says nothing of itself.
inline constexpr std::u16string_view kUnknownError = u"Unknown error";

// The runtime's short description of a platform error number ("" when unknown).
JOTWICK_API std::u16string_view Describe(std::int32_t number) noexcept;

// Raises the platform error `number` with its standard description.
[[noreturn]] JOTWICK_API void Raise(std::int32_t number);

// Raises a platform error with a description of the caller's (file and XML errors).
[[noreturn]] JOTWICK_API void Raise(std::int32_t number, std::u16string description);

} // namespace errors

// Raises TrapError (number 0x800403E8, source "TRAP") with `message` ("TRAP
// error" when empty): the error of the library's own checks.
[[noreturn]] JOTWICK_API void RaiseTrap(std::u16string message);

// True when `error` is a TrapError.
JOTWICK_API bool IsTrapError(const Error& error) noexcept;

// The error that `caught` stands for, the same wherever it is caught: a
// jotwick::Error as it is, std::bad_alloc as error 7, any other std::exception
// as kXmlFailure with its what() (when that is UTF-8), anything else, or
// nothing, as kXmlFailure "Unknown error"; the source is kPlatformSource.
JOTWICK_API Error ErrorOf(const std::exception_ptr& caught);

} // namespace jotwick
