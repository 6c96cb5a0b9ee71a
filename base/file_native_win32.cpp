// The file system's calls into Windows: the wide-character Win32 API.
#include "file_native_win32.h"
#include "file_system.h"
#include "file_system_internal.h"

#include "text.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

#include <windows.h>

namespace jotwick::fs {
namespace native {
namespace {

// The system's text for `code`, without its closing line break and full stop.
std::u16string SystemMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system makes the buffer and stores its address through the cast
    // pointer, hence the LocalFree below. IGNORE_INSERTS leaves marks such as %1 alone, as no
    // arguments are given for them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::u16string text;
    if (length > 0 && buffer != nullptr) {
        // wchar_t is 16 bits wide on Windows, so the units can be read as char16_t.
        text.assign(reinterpret_cast<const char16_t*>(buffer), length);
    }
    if (buffer != nullptr) LocalFree(buffer);
    // "Access is denied.\r\n" loses its line feed, carriage return and full stop in turn.
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ' ||
                             text.back() == u'.')) {
        text.pop_back();
    }
    // Also covers a code that the system has no text for, so the message is never empty.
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
    // OpenForReading and SizeOf give this code for what is not a disk file, so it reads the same
    // as the EINVAL of the POSIX side.
    case ERROR_BAD_FILE_TYPE: return EINVAL;
    // The 0 makes Raise fall back on the system's own text.
    default: return 0;
    }
}

// Must come straight after the call that failed, since later system calls may replace the code.
Error LastError() noexcept { return GetLastError(); }

HANDLE H(Handle handle) noexcept { return reinterpret_cast<HANDLE>(handle); }

// The largest piece one ReadFile or WriteFile call is given.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

// Characters that Windows never allows in a file name and that its file search takes as
// wildcards: a name holding one matches other files, so it names no existing file.
bool HasWildcard(std::u16string_view path) noexcept {
    constexpr std::u16string_view kLongPath = u"\\\\?\\"; // a prefix, not a wildcard
    // The question mark in the prefix would count as a wildcard otherwise: \\?\C:\a.txt is
    // searched as C:\a.txt and passes, while C:\*.txt does not.
    if (path.substr(0, kLongPath.size()) == kLongPath) path.remove_prefix(kLongPath.size());
    return path.find_first_of(u"*?<>\"") != std::u16string_view::npos;
}

// An OVERLAPPED that tells `offset`.
OVERLAPPED At(std::uint64_t offset) noexcept {
    OVERLAPPED at{};
    // The offset travels in two halves: 0x100000005 becomes 5 here and 1 in OffsetHigh.
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

// Keeps the file's position across a call at an offset, which moves it here.
class KeptPosition {
public:
    explicit KeptPosition(HANDLE file) noexcept : m_file(file) {
        // Moving by 0 from the current place changes nothing and tells the position. It fails on a
        // handle that cannot seek, and then there is nothing to put back.
        m_kept = SetFilePointerEx(file, LARGE_INTEGER{}, &m_position, FILE_CURRENT) != 0;
    }
    ~KeptPosition() {
        // Runs after the return value has been worked out, so the error that ReadSomeAt or WriteAt
        // answers is read before this call can replace it.
        if (m_kept) SetFilePointerEx(m_file, m_position, nullptr, FILE_BEGIN);
    }
    // A copy would set the position a second time, perhaps after later reads had moved it.
    KeptPosition(const KeptPosition&) = delete;
    KeptPosition& operator=(const KeptPosition&) = delete;

private:
    HANDLE m_file;
    LARGE_INTEGER m_position{};
    // m_position means something only while this is true.
    bool m_kept = false;
};

} // namespace

// ---- Errors ----

void Raise(Error error, std::u16string_view path) {
    const int err = ErrnoOf(error);
    // Codes without a C library number keep the system's wording instead of being lost in a
    // general error.
    if (err == 0) detail::RaiseFileError(0, SystemMessage(error), path);
    detail::RaiseFileError(err, path);
}

// The code that CreateFileW gives when it is to make a new file and the name exists.
bool NameTaken(Error error) noexcept { return error == ERROR_FILE_EXISTS; }
// ErrnoOf has no number for this code, so Raise describes it in the system's words.
Error EndedEarly() noexcept { return ERROR_HANDLE_EOF; }
Error NoMemory() noexcept { return ERROR_NOT_ENOUGH_MEMORY; }

// ---- Names ----

std::wstring Wide(const Path& path) {
    const std::u16string utf16 = FromUtf8Lossy(path);
    // char16_t and wchar_t are distinct types of the same width here, so the units are copied one
    // by one and surrogate pairs stay whole.
    return std::wstring(utf16.begin(), utf16.end());
}

std::size_t NameStart(std::string_view path) noexcept {
    // The colon counts for names relative to a drive: "C:log.xml" gives 2, and "C:\srv\log.xml"
    // gives 7.
    const std::size_t separator = path.find_last_of("\\/:");
    return separator == std::string_view::npos ? 0 : separator + 1;
}

std::size_t PrefixOfUnits(std::string_view name, std::size_t units) noexcept {
    std::size_t at = 0;
    while (at < name.size()) {
        const auto lead = static_cast<unsigned char>(name[at]);
        // The first byte of a UTF-8 character tells its length in bytes.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Windows counts names in UTF-16, where only a character of 4 UTF-8 bytes takes two units,
        // a surrogate pair.
        const std::size_t taken = length == 4 ? 2 : 1; // UTF-16 units
        // Stops before a character that does not fit whole or is cut off by the end of the name.
        // With 3 units, characters of 1, 2 and 4 bytes leave 2 units, then 1, and the last needs
        // 2, so the answer is 3 bytes.
        if (taken > units || at + length > name.size()) break;
        units -= taken;
        at += length;
    }
    return at;
}

// Symbolic links are not followed here, and no path stands for a descriptor: the file is the one
// that the caller named.
bool ResolveTarget(std::u16string_view path, Path& file) { return ToNative(path, file); }

void ListDirectory(const Path& directory, const std::function<void(std::string_view)>& visit) {
    WIN32_FIND_DATAW found{};
    // The star is added as it is, so a directory must end in its separator: "C:\srv\" lists its
    // contents, while "C:\srv" would match names that begin with srv. An empty one lists the
    // current directory.
    const HANDLE search = FindFirstFileW((Wide(directory) + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    // Ends the search even when visit throws.
    struct Closer {
        HANDLE search;
        ~Closer() { FindClose(search); }
    } closer{search};
    // FindFirstFileW has already delivered the first entry, so it is visited before the next is
    // asked for.
    do {
        // The text lasts only for this call, so visit must copy what it keeps. "." and ".." may
        // come as well.
        visit(ToUtf8Lossy(reinterpret_cast<const char16_t*>(found.cFileName)));
    } while (FindNextFileW(search, &found));
}

bool RemoveFile(const Path& file) noexcept {
    try {
        // Wide allocates and may throw, which must not leave a noexcept function; that counts as a
        // file not removed.
        return DeleteFileW(Wide(file).c_str()) != 0;
    } catch (...) {
        return false;
    }
}

// ---- Processes ----

std::uint64_t ProcessNumber() noexcept { return GetCurrentProcessId(); }

bool MayStillRun(std::uint64_t number) noexcept {
    if (number == 0 || number > MAXDWORD) return true; // not a process number of here
    const auto pid = static_cast<DWORD>(number);
    if (pid == GetCurrentProcessId()) return true;
    // SYNCHRONIZE is the right that the wait below needs.
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
    // Any other failure, such as a refused access, leaves the process possibly alive, so the
    // answer is true.
    if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER; // no such process
    // A process object can outlast its process while somebody holds a handle to it, so opening it
    // proves nothing. It is signalled once the process has ended, and a wait of 0 only looks.
    const bool running = WaitForSingleObject(process, 0) != WAIT_OBJECT_0;
    CloseHandle(process);
    return running;
}

// ---- Open files ----

Error Close(Handle handle) noexcept { return CloseHandle(H(handle)) ? 0 : LastError(); }

File OpenForReading(std::u16string_view path, std::uint64_t& size) {
    const std::wstring native = Wide(ToNativeOrRaise(path));
    // Asked beforehand because CreateFileW refuses a directory with a plain access error, which
    // would read as missing permission. When the attributes cannot be had, the open below reports
    // why.
    const DWORD attributes = GetFileAttributesW(native.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        detail::RaiseFileError(EISDIR, path);
    }
    File file(reinterpret_cast<Handle>(CreateFileW(
        native.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)));
    if (!file) Raise(LastError(), path);
    // Device names and pipes can be opened like files but have no size to tell.
    if (GetFileType(H(file.Get())) != FILE_TYPE_DISK) Raise(ERROR_BAD_FILE_TYPE, path);
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(H(file.Get()), &length)) Raise(LastError(), path);
    size = static_cast<std::uint64_t>(length.QuadPart);
    return file;
}

File OpenQuietly(const Path& file, bool writing) noexcept {
    try {
        // As on POSIX, writing includes reading, and OPEN_EXISTING makes no missing file.
        const DWORD access = GENERIC_READ | (writing ? GENERIC_WRITE : 0);
        return File(reinterpret_cast<Handle>(CreateFileW(
            Wide(file).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    } catch (...) {
        return File();
    }
}

Error ReadSome(Handle file, void* data, std::size_t size, std::size_t& got) noexcept {
    DWORD read = 0;
    got = 0;
    // ReadFile takes a 32-bit count, so a larger size must be capped before the cast cuts it. A
    // caller that wants more has to call again.
    if (!ReadFile(H(file), data, static_cast<DWORD>(std::min(size, kMaxPiece)), &read, nullptr)) {
        const Error error = LastError();
        return error == ERROR_BROKEN_PIPE ? 0 : error; // the writer closed the pipe: the end
    }
    got = read;
    return 0;
}

Error ReadSomeAt(Handle file, void* data, std::size_t size, std::uint64_t offset,
                 std::size_t& got) noexcept {
    // Even with an offset given, a read on such a handle moves the file's position; pread on POSIX
    // does not, and this evens that out.
    const KeptPosition kept(H(file));
    OVERLAPPED at = At(offset);
    DWORD read = 0;
    got = 0;
    if (!ReadFile(H(file), data, static_cast<DWORD>(std::min(size, kMaxPiece)), &read, &at)) {
        const Error error = LastError();
        // With an offset, reading at or past the end fails with this code. It becomes a success
        // with got at 0, the same sign of the end that ReadSome gives.
        return error == ERROR_HANDLE_EOF ? 0 : error;
    }
    got = read;
    return 0;
}

Error WriteAll(Handle file, const void* data, std::size_t size) noexcept {
    const char* from = static_cast<const char*>(data);
    while (size > 0) {
        DWORD written = 0;
        // At most 1 GiB goes in one call, so 2.5 GiB take at least three passes. After an error
        // the earlier pieces stay written.
        if (!WriteFile(H(file), from, static_cast<DWORD>(std::min(size, kMaxPiece)), &written,
                       nullptr)) {
            return LastError();
        }
        from += written;
        size -= written;
    }
    return 0;
}

Error WriteAt(Handle file, const void* data, std::size_t size, std::uint64_t offset) noexcept {
    const KeptPosition kept(H(file));
    const char* from = static_cast<const char*>(data);
    while (size > 0) {
        // Made anew on each pass, since the offset moves on with the bytes written.
        OVERLAPPED at = At(offset);
        DWORD written = 0;
        if (!WriteFile(H(file), from, static_cast<DWORD>(std::min(size, kMaxPiece)), &written,
                       &at)) {
            return LastError();
        }
        from += written;
        size -= written;
        offset += written;
    }
    return 0;
}

// FlushFileBuffers wants a handle opened for writing.
Error Sync(Handle file) noexcept { return FlushFileBuffers(H(file)) ? 0 : LastError(); }

Error SizeOf(Handle file, std::uint64_t& size) noexcept {
    if (GetFileType(H(file)) != FILE_TYPE_DISK) return ERROR_BAD_FILE_TYPE;
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(H(file), &length)) return LastError();
    size = static_cast<std::uint64_t>(length.QuadPart);
    return 0;
}

Error Resize(Handle file, std::uint64_t size) noexcept {
    // Sets the end through the handle without touching the position, whereas SetEndOfFile would
    // cut the file wherever the position stands.
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return SetFileInformationByHandle(H(file), FileEndOfFileInfo, &end, sizeof end) ? 0
                                                                                    : LastError();
}

Error Reserve(Handle, std::uint64_t, std::uint64_t) noexcept {
    return 0; // the room comes as the bytes are written
}

Error TakeRewriteTurn(Handle, bool) noexcept {
    return 0; // every save here renames the new file over the old one
}

// ---- Locks ----

File OpenLockFile(std::u16string_view path) {
    File lock(reinterpret_cast<Handle>(
        CreateFileW(Wide(ToNativeOrRaise(path)).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr)));
    // Only the handle tells success: opening a file that was already there also sets a last error.
    if (!lock) Raise(LastError(), path);
    return lock;
}

bool TryLock(Handle file, std::u16string_view path) {
    OVERLAPPED whole{};
    // The range starts at offset 0 and both halves of its length are MAXDWORD. Bytes past the end
    // can be locked, so an empty lock file works too.
    if (LockFileEx(H(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &whole)) {
        return true;
    }
    const Error error = LastError();
    // Both codes mean that another holds the lock, which is an ordinary false; the rest are real
    // failures.
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) Raise(error, path);
    return false;
}

bool WaitForLock(File& file, std::chrono::milliseconds timeout, std::u16string_view path) {
    // A steady clock, so that setting the system's time neither stretches nor shortens the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    DWORD pause = 1;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        // A time-out of zero or less ends here without a single try.
        if (now >= deadline) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // Never sleeps much past the deadline: with about 3 ms left, a pause of 8 becomes 3. Less
        // than a millisecond rounds down to 0, and the 1 keeps that from turning into a busy loop.
        Sleep(std::min<DWORD>(pause, static_cast<DWORD>(std::max<long long>(left, 1))));
        // The pauses run 1, 2, 4, 8, 16 and then stay at 20 ms, so a short hold is noticed quickly
        // and a long one costs little.
        pause = std::min<DWORD>(pause * 2, 20);
        // Tried after each sleep, so the last pause before the deadline is still followed by an
        // attempt.
        if (TryLock(file.Get(), path)) return true;
    }
}

bool JoinLock(std::u16string_view, Handle, Handle&) {
    return false; // a lock is not handed down to child processes here
}

// Tells the caller that there is no handle to pass on, which agrees with JoinLock taking none.
Handle ShareLock(Handle) noexcept { return kNoHandle; }

} // namespace native

bool IsOrdinaryFile(std::u16string_view path) {
    native::Path file;
    // The wildcard test must come before the search, which would otherwise answer for some other
    // file that matches.
    if (native::HasWildcard(path) || !native::ToNative(path, file)) return false;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(native::Wide(file).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    constexpr DWORD kNotOrdinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                                   FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
    // One of these attributes is enough to refuse, so a hidden or system file is not ordinary
    // here, though it could be read.
    return (found.dwFileAttributes & kNotOrdinary) == 0;
}

// The name is built from the path as given, without a look at the disk: log.xml gives
// log.xml.lock.
std::u16string LockFileNameFor(std::u16string_view path) { return std::u16string(path) + u".lock"; }

void RemoveTemporaryFilesOnSignals() {
    // No such signals: a console's Ctrl+C ends the process, and the temporary
    // file that it leaves goes with the next save (RemoveStaleTemporaryFiles).
}

} // namespace jotwick::fs
