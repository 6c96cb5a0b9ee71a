// The file-system layer on Windows: the wide-character Win32 API.
#include "file_system.h"
#include "file_system_internal.h"

#include "file_progress_internal.h"

#include "error.h"
#include "text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <new>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include <windows.h>

namespace jotwick::fs {
namespace {

// The system's text for `code`, without its closing line break and full stop.
std::u16string SystemMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::u16string text;
    if (length > 0 && buffer != nullptr) {
        text.assign(reinterpret_cast<const char16_t*>(buffer), length);
    }
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ' ||
                             text.back() == u'.')) {
        text.pop_back();
    }
    if (text.empty()) text = u"System error " + ToDecimal(static_cast<std::int64_t>(code));
    return text;
}

// The C library's error number for the system error `code`, 0 when there is none: the
// descriptions of file errors are the C library's, the same on every platform.
int ErrnoOf(DWORD code) noexcept {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE: return ENOENT;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_BAD_FILE_TYPE: return EINVAL;
    default: return 0;
    }
}

// Raises the file error for the system error `code` met on `path`.
[[noreturn]] void RaiseFileError(DWORD code, std::u16string_view path) {
    const int err = ErrnoOf(code);
    if (err == 0) detail::RaiseFileError(0, SystemMessage(code), path);
    detail::RaiseFileError(err, path);
}

[[noreturn]] void RaiseLastError(std::u16string_view path) { RaiseFileError(GetLastError(), path); }

// Raises the file error for a folder where a file is wanted.
[[noreturn]] void RaiseFolderError(std::u16string_view path) {
    detail::RaiseFileError(EISDIR, path);
}

// The path as a NUL-terminated wide string; false when the system cannot take it: empty, an
// embedded NUL, or not well-formed UTF-16 (refused alike on every platform).
bool NativePath(std::u16string_view path, std::wstring& native) {
    try {
        if (!detail::IsPlausiblePath(path)) return false;
        for (std::size_t i = 0; i < path.size(); ++i) {
            const char16_t c = path[i];
            if (c >= 0xDC00 && c <= 0xDFFF) return false;
            if (c >= 0xD800 && c <= 0xDBFF) {
                if (i + 1 == path.size() || path[i + 1] < 0xDC00 || path[i + 1] > 0xDFFF)
                    return false;
                ++i;
            }
        }
        native.assign(path.begin(), path.end());
        return true;
    } catch (const std::bad_alloc&) {
        throw; // no verdict on the name
    } catch (...) {
        return false;
    }
}

std::wstring NativePathOrRaise(std::u16string_view path) {
    std::wstring native;
    if (!NativePath(path, native)) detail::RaiseInvalidName(path);
    return native;
}

// A handle closed on destruction.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) noexcept : m_handle(handle) {}
    ~Handle() { Reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE Get() const noexcept { return m_handle; }
    explicit operator bool() const noexcept { return m_handle != INVALID_HANDLE_VALUE; }
    // Takes ownership of `handle`, closing the one held before.
    void Adopt(HANDLE handle) noexcept {
        Reset();
        m_handle = handle;
    }
    // Gives up ownership of the handle.
    HANDLE Release() noexcept { return std::exchange(m_handle, INVALID_HANDLE_VALUE); }
    // Closes the handle; answers the error of closing, 0 when it succeeded.
    DWORD Reset() noexcept {
        DWORD error = 0;
        if (m_handle != INVALID_HANDLE_VALUE && !CloseHandle(m_handle)) error = GetLastError();
        m_handle = INVALID_HANDLE_VALUE;
        return error;
    }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

// Opens `native` for reading as an ordinary disk file; answers its size in `size`.
HANDLE OpenForReading(const std::wstring& native, std::u16string_view path, std::uint64_t& size) {
    const DWORD attributes = GetFileAttributesW(native.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RaiseFolderError(path);
    }
    Handle handle(CreateFileW(
        native.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!handle) RaiseLastError(path);
    if (GetFileType(handle.Get()) != FILE_TYPE_DISK) RaiseFileError(ERROR_BAD_FILE_TYPE, path);
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(handle.Get(), &length)) RaiseLastError(path);
    size = static_cast<std::uint64_t>(length.QuadPart);
    return handle.Release();
}

// The largest piece one ReadFile or WriteFile call is given.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

// Reads up to `capacity` bytes; answers how many, 0 at the end.
std::size_t ReadSome(HANDLE handle, char* buffer, std::size_t capacity, std::u16string_view path) {
    DWORD got = 0;
    if (!ReadFile(handle, buffer, static_cast<DWORD>(std::min(capacity, kMaxPiece)), &got,
                  nullptr)) {
        RaiseLastError(path);
    }
    return got;
}

// Writes all of `data`; answers the error, 0 on success.
DWORD WriteAll(HANDLE handle, const char* data, std::size_t size) noexcept {
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(handle, data, static_cast<DWORD>(std::min(size, kMaxPiece)), &written,
                       nullptr)) {
            return GetLastError();
        }
        data += written;
        size -= written;
    }
    return 0;
}

// The position after the last separator of `path` (0 when it has none).
std::size_t NameStart(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L"\\/:");
    return separator == std::wstring::npos ? 0 : separator + 1;
}

// ".NAME." for the temporary files beside `target`, at most 200 characters of NAME.
std::wstring TemporaryPrefix(const std::wstring& target) {
    std::wstring base = target.substr(NameStart(target));
    if (base.size() > 200) base.resize(200);
    return L"." + base + L".";
}

// A name for the temporary file beside `target` that no other writer picks:
// ".NAME.PID-UNIQUE.tmp". The process number tells a later writer whether the
// file's writer still runs.
std::wstring TemporaryName(const std::wstring& target) {
    static std::atomic<std::uint64_t> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    const std::uint64_t unique = random() ^ (counter.fetch_add(1) << 40);
    wchar_t suffix[48];
    std::swprintf(suffix, sizeof suffix / sizeof suffix[0], L"%lu-%016llx.tmp",
                  static_cast<unsigned long>(GetCurrentProcessId()),
                  static_cast<unsigned long long>(unique));
    return target.substr(0, NameStart(target)) + TemporaryPrefix(target) + suffix;
}

// The writer's process number in a temporary file's name after its prefix
// ("PID-16 hex digits.tmp"); 0 when the rest is not of that form.
DWORD WriterOf(std::wstring_view rest) noexcept {
    const std::size_t dash = rest.find(L'-');
    if (dash == 0 || dash == std::wstring_view::npos || dash > 10) return 0;
    const std::wstring_view unique = rest.substr(dash + 1);
    if (unique.size() != 20 || unique.substr(16) != L".tmp" ||
        unique.substr(0, 16).find_first_not_of(L"0123456789abcdef") != std::wstring_view::npos) {
        return 0;
    }
    std::uint64_t pid = 0;
    for (const wchar_t c : rest.substr(0, dash)) {
        if (c < L'0' || c > L'9') return 0;
        pid = pid * 10 + static_cast<std::uint64_t>(c - L'0');
    }
    return pid <= MAXDWORD ? static_cast<DWORD>(pid) : 0;
}

// True unless the process `pid` has provably ended (this process runs).
bool MayStillRun(DWORD pid) noexcept {
    if (pid == GetCurrentProcessId()) return true;
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER; // no such process
    const bool running = WaitForSingleObject(process, 0) != WAIT_OBJECT_0;
    CloseHandle(process);
    return running;
}

// Characters that Windows never allows in a file name and that its file search takes as
// wildcards: a name holding one matches other files, so it names no existing file.
bool HasWildcard(std::u16string_view path) noexcept {
    constexpr std::u16string_view kLongPath = u"\\\\?\\"; // a prefix, not a wildcard
    if (path.substr(0, kLongPath.size()) == kLongPath) path.remove_prefix(kLongPath.size());
    return path.find_first_of(u"*?<>\"") != std::u16string_view::npos;
}

} // namespace

bool IsOrdinaryFile(std::u16string_view path) {
    std::wstring native;
    if (HasWildcard(path) || !NativePath(path, native)) return false;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(native.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    constexpr DWORD kNotOrdinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                                   FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
    return (found.dwFileAttributes & kNotOrdinary) == 0;
}

FileBytes ReadWholeFile(std::u16string_view path) {
    const std::wstring native = NativePathOrRaise(path);
    std::uint64_t size = 0;
    Handle handle(OpenForReading(native, path, size));
    if (size >= kMaxWholeFileSize) RaiseTrap(u"File is too large: " + std::u16string(path));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t done = 0;
    detail::TransferMeter meter(false, size);
    while (done < bytes.size()) {
        const std::size_t got =
            ReadSome(handle.Get(), reinterpret_cast<char*>(bytes.data()) + done,
                     std::min(bytes.size() - done, detail::kReportedPiece), path);
        if (got == 0) break; // the file shrank since it was measured
        done += got;
        meter.Add(got);
    }
    bytes.resize(done);
    return FileBytes(std::move(bytes));
}

// ---- InputFile ----

struct InputFile::Impl {
    Handle handle;
    std::uint64_t size = 0;
    std::u16string path;
    detail::TransferMeter meter{false};
};

InputFile::InputFile(std::u16string_view path, Reading) : m_impl(std::make_unique<Impl>()) {
    const std::wstring native = NativePathOrRaise(path);
    m_impl->handle.Adopt(OpenForReading(native, path, m_impl->size));
    m_impl->path = path;
    m_impl->meter.Expect(m_impl->size);
    m_impl->meter.Add(0); // the clock of the rate starts here
}

InputFile::~InputFile() = default;

std::uint64_t InputFile::Size() const noexcept { return m_impl->size; }

std::size_t InputFile::Read(std::span<char> buffer) {
    // In pieces, so that a caller reading a large file at once still sees it progress.
    const std::size_t got = ReadSome(m_impl->handle.Get(), buffer.data(),
                                     std::min(buffer.size(), detail::kReportedPiece), m_impl->path);
    if (got > 0) m_impl->meter.Add(got);
    if (got == 0) m_impl->meter.Finish();
    return got;
}

// ---- ReplacementFile ----

struct ReplacementFile::Impl {
    std::u16string path;    // the target as the caller named it
    std::wstring target;    // the file to replace
    std::wstring temporary; // the temporary file
    bool targetExists = false;
    DWORD targetAttributes = 0;
    Handle handle;
    std::string buffer;
    bool committed = false;
    detail::TransferMeter meter{true};

    void Flush() {
        if (buffer.empty()) return;
        const DWORD error = WriteAll(handle.Get(), buffer.data(), buffer.size());
        const std::size_t size = buffer.size();
        buffer.clear();
        if (error != 0) RaiseFileError(error, path);
        meter.Add(size);
    }
};

namespace {
constexpr std::size_t kWriteBufferSize = std::size_t{1} << 18;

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
} // namespace

ReplacementFile::ReplacementFile(std::u16string_view path) : m_impl(std::make_unique<Impl>()) {
    Impl& impl = *m_impl;
    impl.path = path;
    impl.target = NativePathOrRaise(path);
    // Replace by full path: Wine's ReplaceFileW fails on relative names ("directory name
    // invalid").
    if (const DWORD size = GetFullPathNameW(impl.target.c_str(), 0, nullptr, nullptr); size > 0) {
        std::wstring full(size, L'\0');
        const DWORD length = GetFullPathNameW(impl.target.c_str(), size, full.data(), nullptr);
        if (length > 0 && length < size) {
            full.resize(length);
            impl.target = std::move(full);
        }
    }
    impl.buffer.reserve(kWriteBufferSize);

    const DWORD attributes = GetFileAttributesW(impl.target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            RaiseFolderError(path);
        }
        // Windows refuses to replace a read-only file; say so before writing anything.
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) RaiseFileError(ERROR_ACCESS_DENIED, path);
        impl.targetExists = true;
        impl.targetAttributes = attributes;
    }

    for (int attempt = 0;; ++attempt) {
        std::wstring name = TemporaryName(impl.target);
        const HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            impl.handle.Adopt(handle);
            impl.temporary = std::move(name);
            break;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS || attempt == 100) RaiseFileError(error, path);
    }
}

ReplacementFile::~ReplacementFile() {
    Impl& impl = *m_impl;
    impl.handle.Reset();
    if (!impl.committed && !impl.temporary.empty()) DeleteFileW(impl.temporary.c_str());
}

void ReplacementFile::Write(std::string_view bytes) {
    Impl& impl = *m_impl;
    if (impl.committed)
        errors::Raise(errors::kPathFileAccess, u"File already written: " + impl.path);
    if (bytes.size() >= kWriteBufferSize) {
        impl.Flush();
        while (!bytes.empty()) {
            const std::size_t piece = std::min(bytes.size(), detail::kReportedPiece);
            const DWORD error = WriteAll(impl.handle.Get(), bytes.data(), piece);
            if (error != 0) RaiseFileError(error, impl.path);
            impl.meter.Add(piece);
            bytes.remove_prefix(piece);
        }
        return;
    }
    if (impl.buffer.size() + bytes.size() > kWriteBufferSize) impl.Flush();
    impl.buffer.append(bytes);
}

void ReplacementFile::Expect(std::uint64_t total) noexcept { m_impl->meter.Expect(total); }

void ReplacementFile::Commit() {
    Impl& impl = *m_impl;
    if (impl.committed) return;
    impl.Flush();
    if (!FlushFileBuffers(impl.handle.Get())) RaiseLastError(impl.path);
    if (const DWORD error = impl.handle.Reset(); error != 0) RaiseFileError(error, impl.path);
    // The temporary takes the target's attributes, then its place, in one
    // rename: a process killed at any moment leaves the old file or the new
    // one. (ReplaceFileW would keep the target's security as well, but Wine's
    // leaves an empty target when its process is killed half-way.)
    if (impl.targetExists) SetFileAttributesW(impl.temporary.c_str(), impl.targetAttributes);
    if (const DWORD error = MoveOver(impl.temporary, impl.target); error != 0)
        RaiseFileError(error, impl.path);
    impl.committed = true;
    impl.meter.Finish();
    // Temporary files of earlier saves whose process has ended.
    RemoveStaleTemporaryFiles(impl.path);
}

} // namespace jotwick::fs

// ---- Leftovers of earlier saves, standard input, locks ----

namespace jotwick::fs {

std::u16string LockFileNameFor(std::u16string_view path) { return std::u16string(path) + u".lock"; }

std::size_t RemoveStaleTemporaryFiles(std::u16string_view path) noexcept {
    try {
        std::wstring target;
        if (!NativePath(path, target)) return 0;
        const std::wstring directory = target.substr(0, NameStart(target));
        const std::wstring prefix = TemporaryPrefix(target);
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW((directory + prefix + L"*.tmp").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return 0;
        std::size_t removed = 0;
        do {
            const std::wstring_view name(found.cFileName);
            if (name.substr(0, prefix.size()) != prefix) continue;
            // Only the files of writers that have ended go: a file that its writer has
            // closed before its rename is still that writer's.
            const DWORD writer = WriterOf(name.substr(prefix.size()));
            if (writer == 0 || MayStillRun(writer)) continue;
            if (DeleteFileW((directory + std::wstring(name)).c_str())) ++removed;
        } while (FindNextFileW(search, &found));
        FindClose(search);
        return removed;
    } catch (...) {
        return 0;
    }
}

bool IsBeingRewritten(std::u16string_view) { return false; }

bool FinishInterruptedRewrite(std::u16string_view) {
    return false; // every save renames the new file over the old one
}

void RemoveTemporaryFilesOnSignals() {
    // No such signals: a console's Ctrl+C ends the process, and the temporary
    // file that it leaves goes with the next save (RemoveStaleTemporaryFiles).
}

FileBytes ReadStandardInput() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    std::vector<std::uint8_t> bytes;
    std::size_t done = 0;
    for (;;) {
        if (bytes.size() - done < 65536)
            bytes.resize(std::max<std::size_t>(done * 2, done + 65536));
        DWORD got = 0;
        if (!ReadFile(input, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &got,
                      nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE) break; // the writer closed the pipe: the end
            RaiseFileError(error, u"standard input");
        }
        if (got == 0) break;
        done += got;
    }
    bytes.resize(done);
    bytes.shrink_to_fit();
    return FileBytes(std::move(bytes));
}

FileLock::FileLock() noexcept : m_handle(reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)) {}

FileLock::~FileLock() { Release(); }

bool FileLock::Acquire(std::u16string_view lockPath, std::chrono::milliseconds timeout) {
    Release();
    const std::wstring native = NativePathOrRaise(lockPath);
    Handle lock(CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!lock) RaiseLastError(lockPath);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    DWORD pause = 1;
    for (;;) {
        OVERLAPPED whole{};
        if (LockFileEx(lock.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                       MAXDWORD, &whole)) {
            m_handle = reinterpret_cast<std::intptr_t>(lock.Release());
            return true;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
            RaiseFileError(error, lockPath);
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        Sleep(std::min<DWORD>(pause, static_cast<DWORD>(std::max<long long>(left, 1))));
        pause = std::min<DWORD>(pause * 2, 20);
    }
}

bool FileLock::Join(std::u16string_view lockPath, std::intptr_t handle) {
    (void)lockPath;
    (void)handle;
    Release();
    return false; // a lock is not handed down to child processes here
}

std::intptr_t FileLock::Share() { return -1; }

void FileLock::Release() noexcept {
    const HANDLE handle = reinterpret_cast<HANDLE>(m_handle);
    if (handle == INVALID_HANDLE_VALUE) return;
    CloseHandle(handle); // closing the handle ends its lock
    m_handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

bool FileLock::Held() const noexcept {
    return reinterpret_cast<HANDLE>(m_handle) != INVALID_HANDLE_VALUE;
}

} // namespace jotwick::fs
