// The file system as the library uses it: testing for ordinary files, reading
// whole files or streaming them, and replacing a file's content atomically.
//
// Paths are UTF-16 and are converted strictly at the edge; a path that cannot
// be converted (a lone surrogate, an embedded NUL) is refused. Failures are
// raised as jotwick::Error with a file error number (53, 61, 70, 75) and the
// system's description followed by the path, e.g. "Permission denied: /x/log.xml".
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jotwick::fs {

// How far the reading or writing of one file has come, for a progress display.
struct Transfer {
    bool writing = false;
    std::uint64_t done = 0;  // bytes read or written so far
    std::uint64_t total = 0; // the size the file has or will have; 0 when not known
    bool finished = false;   // the last report for this file (done, failed or given up)
};

// Receives a report after every piece that any file of the process reads or
// writes, on the thread that does it. Exceptions it raises are dropped.
using TransferObserver = std::function<void(const Transfer&)>;

// Installs `observer` for the whole process (empty: none). Call it before
// files are read or written, not while they are.
void SetTransferObserver(TransferObserver observer);

// Files of this size or more are refused by ReadWholeFile (32-bit lengths).
inline constexpr std::uint64_t kMaxWholeFileSize = std::uint64_t{1} << 31;

// Raises error 75 "Invalid file name: <path>" when `path` holds a NUL, which
// no name of a file can (the NUL is shown as U+2400, so that the text shows
// what follows it); nothing otherwise.
void RefuseEmbeddedNul(std::u16string_view path);

// True when `path` names an existing regular file (following symbolic links);
// false for a directory, a device, a missing file and a path that cannot be converted.
// Raises std::bad_alloc when memory runs out.
bool IsOrdinaryFile(std::u16string_view path);

// The bytes of a whole file, in memory of their own.
class FileBytes {
public:
    // Gives back memory of `capacity` bytes at `data`.
    using Releaser = void (*)(std::uint8_t* data, std::size_t capacity) noexcept;

    FileBytes() = default;
    // Holds the bytes of `bytes`.
    explicit FileBytes(std::vector<std::uint8_t> bytes) noexcept
        : m_vector(std::move(bytes)), m_data(m_vector.data()), m_size(m_vector.size()) {}
    // Holds `size` bytes at `data`, in memory of `capacity` bytes that `release` gives back.
    FileBytes(std::uint8_t* data, std::size_t size, std::size_t capacity, Releaser release) noexcept
        : m_data(data), m_size(size), m_capacity(capacity), m_release(release) {}
    ~FileBytes() { Release(); }
    FileBytes(FileBytes&& other) noexcept { Take(other); }
    FileBytes& operator=(FileBytes&& other) noexcept {
        if (this != &other) {
            Release();
            Take(other);
        }
        return *this;
    }

    const std::uint8_t* data() const noexcept { return m_data; }
    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    const std::uint8_t* begin() const noexcept { return m_data; }
    const std::uint8_t* end() const noexcept { return m_data + m_size; }
    operator std::span<const std::uint8_t>() const noexcept { return {m_data, m_size}; }

private:
    void Release() noexcept {
        if (m_release != nullptr) m_release(m_data, m_capacity);
        m_vector.clear();
        m_data = nullptr;
        m_size = m_capacity = 0;
        m_release = nullptr;
    }
    void Take(FileBytes& other) noexcept {
        m_vector = std::move(other.m_vector);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_release = std::exchange(other.m_release, nullptr);
    }

    std::vector<std::uint8_t> m_vector;
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    Releaser m_release = nullptr;
};

// Reads the whole regular file at `path`. Raises TrapError "File is too large: "
// + path when it holds kMaxWholeFileSize bytes or more, and a file error when
// it cannot be opened or read (a directory is refused as well).
FileBytes ReadWholeFile(std::u16string_view path);

// Replaces the content of `path` by `bytes` atomically (see ReplacementFile).
void ReplaceFileContents(std::u16string_view path, std::span<const std::uint8_t> bytes);

// A regular file opened for reading from its start, for streaming parsers.
class InputFile {
public:
    enum class Reading {
        AsStored,    // the file's bytes
        AsRewritten, // a file whose rewrite in place was cut short: the content that
                     // FinishInterruptedRewrite would give it (the file is not changed)
    };
    // Opens `path`; raises a file error when it is missing, not a regular file or unreadable.
    explicit InputFile(std::u16string_view path, Reading reading = Reading::AsStored);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // The file's size in bytes when it was opened.
    std::uint64_t Size() const noexcept;
    // The path it was opened by.
    const std::u16string& Path() const noexcept;
    // Reads up to `buffer.size()` bytes; answers how many were read, 0 at the end.
    std::size_t Read(std::span<char> buffer);
    // Moves the position that Read reads at `count` bytes on, as if they had
    // been read (they count as progress): for bytes read with ReadAt.
    void Skip(std::uint64_t count) noexcept;
    // Reads up to `buffer.size()` bytes from `offset` of the file as it is now
    // (not counted as progress, and the position Read reads at is kept);
    // answers how many were read, fewer only at the file's end. On POSIX,
    // several threads may read so at once; on Windows, one at a time.
    std::size_t ReadAt(std::uint64_t offset, std::span<char> buffer);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The new content of a file, written beside it and put in its place at once.
//
// The bytes go to a temporary file in the target's directory (on Linux an
// unnamed one, O_TMPFILE, that a killed process leaves nothing of); Commit
// flushes it to disk and renames it over the target, which keeps its
// permission bits and, where the process may set them, its owner and group.
// Until Commit succeeds the target is untouched, and a writer destroyed
// without a successful Commit removes its temporary file.
//
// A symbolic link is followed to the file it names, also when that file does
// not exist yet (a loop is an error). A target that the caller may not write
// (on POSIX: no write permission for the caller; for root, none at all) is
// refused with "Permission denied". A target that is not a regular file (a
// device, a pipe, /dev/stdout, /proc/self/fd/N) is written in place as a
// stream; a descriptor of this process named through /dev/fd, /dev/stdout or
// /proc/self/fd is written at its own position, so that `>> file` appends.
// When the rename is refused because the target is a mount point (EBUSY), on
// another device (EXDEV), or in a directory that forbids replacing it or
// making files in it (a sticky directory of another user, one that the caller
// may not write), a target that the caller may write is rewritten in place:
// the whole new content is first kept at the target's own end, and the file
// does not load until the rewrite is done, so that a rewrite cut short at any
// point leaves the old content, the new one, or a file that the next writer
// (or FinishInterruptedRewrite) turns into one of them. Nothing is left beside
// the target. Replacing breaks hard links, as `sed -i` does. On Windows the new
// file keeps the target's attributes (hidden, system, ...); its security is
// what the directory gives new files, and a read-only target is refused.
class ReplacementFile {
public:
    // Creates the temporary file; raises a file error when that is not possible.
    explicit ReplacementFile(std::u16string_view path);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Appends `bytes` (buffered); raises a file error when writing fails.
    void Write(std::string_view bytes);
    // Tells the size the content will have, for progress reports.
    void Expect(std::uint64_t total) noexcept;
    // Flushes, syncs and renames over the target; raises a file error on failure.
    void Commit();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Removes the temporary files (".NAME.PID-UNIQUE.tmp") that earlier saves of
// `path` left beside it when their process was killed (files of processes
// still running, this one included, are kept); answers how many went. Every
// successful Commit on Windows does this itself; on POSIX the tool does it
// while it holds the file's FileLock.
std::size_t RemoveStaleTemporaryFiles(std::u16string_view path) noexcept;

// Finishes a rewrite in place of `path` (see ReplacementFile) that was cut
// short, so that the file loads again: as the new content when all of it had
// been kept at the file's end, as the old one otherwise. Answers whether there
// was one; raises a file error when it cannot be finished. Nothing to do on
// Windows.
bool FinishInterruptedRewrite(std::u16string_view path);

// True when `path` is being rewritten in place, or its rewrite was cut short:
// it does not load until that is finished.
bool IsBeingRewritten(std::u16string_view path);

// Makes SIGINT, SIGTERM and SIGHUP remove the named temporary files of saves
// in progress before the process ends as the signal says (a signal already
// ignored stays ignored). Nothing to do where there are no such signals.
void RemoveTemporaryFilesOnSignals();

// An exclusive lock on a lock file, held until Release or destruction. The lock
// belongs to the open file, so it lasts across renames of the file it guards
// and ends with the process however it ends (flock on POSIX, LockFileEx on
// Windows). Only writers that take the same lock wait for each other.
class FileLock {
public:
    FileLock() noexcept;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock on `lockPath` (created when missing, never removed),
    // waiting at most `timeout` for its holder; false when the time ran out.
    // Raises a file error when the lock file cannot be opened.
    bool Acquire(std::u16string_view lockPath, std::chrono::milliseconds timeout);
    // Shares the lock that a parent process holds on `lockPath` and handed
    // down as `handle` (see Share); false, holding nothing, when `handle` is
    // not open on that lock file or does not hold its lock.
    bool Join(std::u16string_view lockPath, std::intptr_t handle);
    // The held lock's handle made inheritable, for a child process to Join;
    // -1 when nothing is held or the platform cannot hand it down.
    std::intptr_t Share();
    // Gives the lock up (nothing when none is held).
    void Release() noexcept;
    bool Held() const noexcept;

private:
    std::intptr_t m_handle;
};

// The lock file that guards the file at `path`: "NAME.lock" beside the file
// that a symbolic link names, so that every name of one file shares one lock.
// Where there is none and the directory may not be written by the caller (on
// POSIX), the file itself, when it exists.
std::u16string LockFileNameFor(std::u16string_view path);

} // namespace jotwick::fs
