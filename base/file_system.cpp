// The file errors, numbered and described alike on every platform, and paths
// as the system takes them.
#include "file_system.h"
#include "file_native.h"
#include "file_system_internal.h"

#include "error.h"
#include "text.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>
#include <utility>

namespace jotwick::fs {
namespace detail {

void RaiseFileError(int err, std::u16string description, std::u16string_view path) {
    std::int32_t number = errors::kPathFileAccess;
    switch (err) {
    case ENOENT:
    case ENOTDIR: number = errors::kFileNotFound; break;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG: number = errors::kDiskFull; break;
    case EACCES:
    case EPERM:
    case EROFS: number = errors::kPermissionDenied; break;
    case ENOMEM: errors::Raise(errors::kOutOfMemory);
    default: break;
    }
    description += u": ";
    description += path;
    errors::Raise(number, std::move(description));
}

void RaiseFileError(int err, std::u16string_view path) {
    RaiseFileError(err, FromUtf8Lossy(std::generic_category().message(err)), path);
}

void RaiseInvalidName(std::u16string_view path) {
    std::u16string shown(path);
    std::replace(shown.begin(), shown.end(), u'\0', u'\u2400'); // a NUL would end the text shown
    errors::Raise(errors::kPathFileAccess, u"Invalid file name: " + shown);
}

bool IsPlausiblePath(std::u16string_view path) noexcept {
    return !path.empty() && path.find(u'\0') == std::u16string_view::npos;
}

} // namespace detail

namespace native {

// The same UTF-8 on every platform: Windows takes it back to UTF-16 at each call.
bool ToNative(std::u16string_view path, Path& native) {
    try {
        if (!detail::IsPlausiblePath(path)) return false;
        native = ToUtf8(path); // refuses a lone surrogate
        return true;
    } catch (const std::bad_alloc&) {
        throw; // no verdict on the name
    } catch (...) {
        return false;
    }
}

Path ToNativeOrRaise(std::u16string_view path) {
    Path native;
    if (!ToNative(path, native)) detail::RaiseInvalidName(path);
    return native;
}

} // namespace native

void RefuseEmbeddedNul(std::u16string_view path) {
    if (path.find(u'\0') != std::u16string_view::npos) detail::RaiseInvalidName(path);
}

} // namespace jotwick::fs
