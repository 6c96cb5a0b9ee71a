// Replacing a file's content on Windows: a temporary file beside it, renamed
// over it with the target's attributes.
#include "file_native_win32.h"
#include "file_system.h"
#include "file_system_internal.h"
#include "file_temporary.h"

#include "text.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

#include <windows.h>

namespace jotwick::fs::native {
namespace {

// Renames `from` over `to`; answers the error, 0 on success. A rename over a
// file that another rename is replacing at that moment is refused as access
// denied: the renames of this process go one at a time, and one refused so
// (by another process's) is tried again for a while.
DWORD MoveOver(const std::wstring& from, const std::wstring& to) {
    static std::mutex renames;
    DWORD pause = 1;
    for (DWORD waited = 0;; waited += pause, pause = std::min<DWORD>(pause * 2, 50)) {
        {
            const std::lock_guard one(renames);
            if (MoveFileExW(from.c_str(), to.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                return 0;
            }
        }
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || waited >= 2000)
            return error;
        Sleep(pause);
    }
}

// `path` made a full path: Wine's file calls fail on some relative names
// ("directory name invalid"). `path` itself when that is not possible.
std::wstring FullPath(std::wstring path) {
    if (const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr); size > 0) {
        std::wstring full(size, L'\0');
        const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
        if (length > 0 && length < size) {
            full.resize(length);
            return full;
        }
    }
    return path;
}

} // namespace

struct Replacement {
    std::wstring target;    // the file to replace
    std::wstring temporary; // the temporary file
    bool targetExists = false;
    DWORD targetAttributes = 0;
    File file;
    bool committed = false;
};

void ReplacementEnd::operator()(Replacement* replacement) const noexcept {
    (void)replacement->file.Reset();
    if (!replacement->committed && !replacement->temporary.empty())
        DeleteFileW(replacement->temporary.c_str());
    delete replacement;
}

ReplacementPtr BeginReplacement(std::u16string_view path) {
    ReplacementPtr replacement(new Replacement);
    Replacement& r = *replacement;
    r.target = FullPath(Wide(ToNativeOrRaise(path)));

    const DWORD attributes = GetFileAttributesW(r.target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) detail::RaiseFileError(EISDIR, path);
        // Windows refuses to replace a read-only file; say so before writing anything.
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) Raise(ERROR_ACCESS_DENIED, path);
        r.targetExists = true;
        r.targetAttributes = attributes;
    }

    const Path target = ToUtf8Lossy(reinterpret_cast<const char16_t*>(r.target.c_str()));
    Path name;
    const Error error = detail::CreateTemporary(target, name, [&r](const Path& candidate) {
        const HANDLE handle = CreateFileW(Wide(candidate).c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return static_cast<Error>(GetLastError());
        r.file.Adopt(reinterpret_cast<Handle>(handle));
        return Error{0};
    });
    if (error != 0) Raise(error, path);
    r.temporary = Wide(name);
    return replacement;
}

Handle OutputOf(const Replacement& replacement) noexcept { return replacement.file.Get(); }

Error CommitReplacement(Replacement& r, std::u16string_view path) {
    if (!FlushFileBuffers(reinterpret_cast<HANDLE>(r.file.Get()))) Raise(GetLastError(), path);
    if (const Error error = r.file.Reset(); error != 0) Raise(error, path);
    // The temporary takes the target's attributes, then its place, in one
    // rename: a process killed at any moment leaves the old file or the new
    // one. (ReplaceFileW would keep the target's security as well, but Wine's
    // leaves an empty target when its process is killed half-way.)
    if (r.targetExists) SetFileAttributesW(r.temporary.c_str(), r.targetAttributes);
    if (const DWORD error = MoveOver(r.temporary, r.target); error != 0) Raise(error, path);
    r.committed = true;
    // Temporary files of earlier saves whose process has ended.
    RemoveStaleTemporaryFiles(path);
    return 0;
}

} // namespace jotwick::fs::native
