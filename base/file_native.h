// The file system's calls into the system, one file of them per platform
// (file_native_posix.cpp, file_native_win32.cpp). Buffering, progress reports,
// temporary names, the rewrite journal and the standard-input reader are built
// once over these.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace jotwick::fs::native {

// ---- Errors ----

// A system error: errno on POSIX, GetLastError's code on Windows; 0 for none.
using Error = std::uint32_t;

// The file error for `error` met on `path` (see detail::RaiseFileError).
[[noreturn]] void Raise(Error error, std::u16string_view path);
// True when `error` tells that an exclusive create met an existing file.
bool NameTaken(Error error) noexcept;
// A file ended before the bytes wanted were read.
Error EndedEarly() noexcept;
// No memory for a buffer.
Error NoMemory() noexcept;

// ---- Names ----

// A path as the system takes it: its bytes on POSIX, UTF-8 on Windows (made
// UTF-16 at each call).
using Path = std::string;

// `path` as the system takes it; false when it cannot be converted (the same
// on every platform: file_system.cpp).
bool ToNative(std::u16string_view path, Path& native);
// The same; raises error 75 "Invalid file name" when it cannot be converted.
Path ToNativeOrRaise(std::u16string_view path);
// Where the last name of `path` starts (0 when it has no directory part).
std::size_t NameStart(std::string_view path) noexcept;
// The length in bytes of the first `units` units of the name `name` as the
// system counts them (bytes on POSIX, UTF-16 units on Windows), never
// splitting a character that the system would take as one unit.
std::size_t PrefixOfUnits(std::string_view name, std::size_t units) noexcept;

// The file that a write to `path` reaches, symbolic links followed (POSIX);
// false for a descriptor of this process (/dev/stdout, /proc/self/fd/N) and a
// path that cannot be converted. Raises a file error for a loop of links.
bool ResolveTarget(std::u16string_view path, Path& file);

// Calls `visit` with the name of each entry of `directory` (a directory part
// as TemporaryPrefix's target has it: empty, or ending in a separator).
void ListDirectory(const Path& directory, const std::function<void(std::string_view)>& visit);
// Removes the file `file`; false when it could not be removed.
bool RemoveFile(const Path& file) noexcept;

// ---- Processes ----

// This process's number.
std::uint64_t ProcessNumber() noexcept;
// True unless the process `number` has provably ended.
bool MayStillRun(std::uint64_t number) noexcept;

// ---- Open files ----

// The handle of an open file: a descriptor on POSIX, a HANDLE on Windows.
using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

// Closes `handle`; answers the error.
Error Close(Handle handle) noexcept;

// An open file, closed on destruction.
class File {
public:
    File() = default;
    explicit File(Handle handle) noexcept : m_handle(handle) {}
    ~File() { (void)Reset(); }
    File(File&& other) noexcept : m_handle(other.Release()) {}
    File& operator=(File&& other) noexcept {
        if (this != &other) Adopt(other.Release());
        return *this;
    }

    Handle Get() const noexcept { return m_handle; }
    explicit operator bool() const noexcept { return m_handle != kNoHandle; }
    // Takes ownership of `handle`, closing the one held before.
    void Adopt(Handle handle) noexcept {
        (void)Reset();
        m_handle = handle;
    }
    // Gives up ownership of the handle.
    Handle Release() noexcept { return std::exchange(m_handle, kNoHandle); }
    // Closes the file; answers the error of closing, 0 when it succeeded.
    Error Reset() noexcept {
        const Handle handle = std::exchange(m_handle, kNoHandle);
        return handle == kNoHandle ? 0 : Close(handle);
    }

private:
    Handle m_handle = kNoHandle;
};

// Opens `path` for reading as an ordinary file; answers its size in `size`.
// Raises a file error when it is missing, not an ordinary file or unreadable.
File OpenForReading(std::u16string_view path, std::uint64_t& size);
// Opens the ordinary file `file` for reading, or for reading and writing;
// an empty File when that is not possible.
File OpenQuietly(const Path& file, bool writing) noexcept;

// Reads up to `size` bytes at the file's position; `got` is 0 at the end
// (also the end of a pipe whose writer has gone).
Error ReadSome(Handle file, void* data, std::size_t size, std::size_t& got) noexcept;
// Reads up to `size` bytes at `offset`, in one call.
Error ReadSomeAt(Handle file, void* data, std::size_t size, std::uint64_t offset,
                 std::size_t& got) noexcept;
// Writes all of `data` at the file's position.
Error WriteAll(Handle file, const void* data, std::size_t size) noexcept;
// Writes all of `data` at `offset`.
Error WriteAt(Handle file, const void* data, std::size_t size, std::uint64_t offset) noexcept;
// Flushes what was written to the disk.
Error Sync(Handle file) noexcept;
// The size of an ordinary file (an error for anything else).
Error SizeOf(Handle file, std::uint64_t& size) noexcept;
// Cuts or extends the file to `size` bytes.
Error Resize(Handle file, std::uint64_t size) noexcept;
// Takes the disk room for the bytes from `from` to `to` now, where the system
// can; answers only the errors of a full disk.
Error Reserve(Handle file, std::uint64_t from, std::uint64_t to) noexcept;
// Waits for the other writers in place of the open file (`writing` false: a
// reader, who waits for the writer at work); the turn ends when the file is
// closed. Nothing where the system has no such locks.
Error TakeRewriteTurn(Handle file, bool writing) noexcept;

// ---- Replacing a file ----

// Where the new content of a file goes until it takes the file's place:
// a temporary file beside it, or the file itself for a stream. Per platform.
struct Replacement;
// Removes the temporary file of a replacement that was not committed.
struct ReplacementEnd {
    void operator()(Replacement* replacement) const noexcept;
};
using ReplacementPtr = std::unique_ptr<Replacement, ReplacementEnd>;

// Prepares the replacement of `path`'s content; raises a file error.
ReplacementPtr BeginReplacement(std::u16string_view path);
// The file that the new content is written to.
Handle OutputOf(const Replacement& replacement) noexcept;
// Puts the written content in the target's place; raises a file error when it
// is not in place. Answers an error met once it was (closing, say), 0 for none.
Error CommitReplacement(Replacement& replacement, std::u16string_view path);

// ---- Locks ----

// Opens the lock file `path`, creating it when missing; raises a file error.
File OpenLockFile(std::u16string_view path);
// Takes the exclusive lock of `file` if nobody holds it; false when another
// does. Raises a file error.
bool TryLock(Handle file, std::u16string_view path);
// Waits at most `timeout` for the lock of `file` that TryLock did not get;
// true when it is taken. Raises a file error.
bool WaitForLock(File& file, std::chrono::milliseconds timeout, std::u16string_view path);
// Shares the lock on `path` held through the inherited `handle`: its own
// handle in `joined`; false when `handle` is not open on that lock file or
// does not hold its lock.
bool JoinLock(std::u16string_view path, Handle handle, Handle& joined);
// `handle` made inheritable; kNoHandle when the platform cannot hand it down.
Handle ShareLock(Handle handle) noexcept;

} // namespace jotwick::fs::native
