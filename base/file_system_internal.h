// The file errors, numbered and described alike on every platform.
#pragma once

#include <string>
#include <string_view>

namespace jotwick::fs::detail {

// Raises the file error for the C library's error number `err` met on `path`:
// 53 for a missing file, 61 for a full disk, 70 for a refusal, 75 otherwise
// (error 7 for a lack of memory), described as "<description>: <path>".
[[noreturn]] void RaiseFileError(int err, std::u16string description, std::u16string_view path);
// The same, described by the C library's text for `err`.
[[noreturn]] void RaiseFileError(int err, std::u16string_view path);
// Raises error 75 "Invalid file name: <path>" for a path the system cannot take.
[[noreturn]] void RaiseInvalidName(std::u16string_view path);
// True when `path` can name a file at all: not empty, no embedded NUL.
bool IsPlausiblePath(std::u16string_view path) noexcept;

} // namespace jotwick::fs::detail
