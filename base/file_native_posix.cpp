// The file system's calls into POSIX systems.
#include "file_native_posix.h"
#include "file_system.h"
#include "file_system_internal.h"

#include "retry.h"
#include "text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jotwick::fs {
namespace native {
namespace {

// Must run straight after the call that failed, since a later library call may change errno.
Error LastError() noexcept { return static_cast<Error>(errno); }

// Answers 0 when a call that answers -1 on failure succeeded, its error otherwise.
template <class Result>
Error Checked(Result result) noexcept {
    // Only -1 counts as failure, so a read that answers 0 bytes at the end of a file is a success
    // here.
    return result == -1 ? LastError() : 0;
}

} // namespace

// ---- Errors ----

void Raise(Error error, std::u16string_view path) {
    detail::RaiseFileError(static_cast<int>(error), path);
}

bool NameTaken(Error error) noexcept { return error == EEXIST; }
// read tells the end of a file by answering 0 and sets no errno, so a file that ends too soon
// needs a number chosen here.
Error EndedEarly() noexcept { return EIO; }
Error NoMemory() noexcept { return ENOMEM; }

// ---- Names ----

std::size_t NameStart(std::string_view path) noexcept {
    // "/srv/log.xml" has its last slash at 4 and gives 5; "log.xml" has none and gives 0; "/srv/"
    // gives 5, its length, so the name is empty.
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

std::size_t PrefixOfUnits(std::string_view name, std::size_t units) noexcept {
    // A unit is one byte here: asking for 10 units of a 4-byte name gives 4.
    return std::min(name.size(), units);
}

Path DirectoryOf(const Path& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == Path::npos) return ".";
    // The slash at 0 is the root itself; the substr below would give an empty path for "/log.xml".
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

namespace {

// Forty links are followed; a forty-first raises ELOOP, which is how a loop comes to an end.
constexpr int kMaxLinkHops = 40;

// The descriptor of this process that `path` names (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N and the like), or -1.
int DescriptorNamed(const Path& path) noexcept {
    // Goes by the text of the path alone: whether the descriptor is open is not looked at.
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    std::string_view rest;
    const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
    for (const std::string_view prefix :
         {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
          std::string_view("/proc/thread-self/fd/"), std::string_view(own)}) {
        if (path.starts_with(prefix)) {
            rest = std::string_view(path).substr(prefix.size());
            break;
        }
    }
    // Empty means that no prefix fitted or that nothing followed it. Nine digits give at most
    // 999999999, which an int holds, so the sum below cannot overflow.
    if (rest.empty() || rest.size() > 9) return -1;
    int fd = 0;
    for (const char c : rest) {
        if (c < '0' || c > '9') return -1;
        // For "/dev/fd/12" fd goes from 0 to 1 and then to 1 * 10 + 2 = 12.
        fd = fd * 10 + (c - '0');
    }
    return fd;
}

} // namespace

Destination FollowLinks(Path native, std::u16string_view path) {
    for (int hops = 0;; ++hops) {
        // Tested before each lstat, because names such as /dev/stdout are often links themselves:
        // following them would lead past the descriptor to whatever it has open.
        if (const int fd = DescriptorNamed(native); fd >= 0) return {native, fd};
        struct stat st {};
        // A name that lstat cannot find ends the walk as well, without an error, so a link to a
        // file not made yet gives the name at which to make it.
        if (::lstat(native.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {native, -1};
        if (hops == kMaxLinkHops) detail::RaiseFileError(ELOOP, path);
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(native.c_str(), link.data(), link.size());
        if (length < 0) detail::RaiseFileError(errno, path);
        // readlink adds no closing zero and answers the length, so the buffer is cut to that.
        link.resize(static_cast<std::size_t>(length));
        if (link.empty()) detail::RaiseFileError(ENOENT, path);
        if (link.front() == '/') {
            native = std::move(link);
        } else {
            const std::size_t slash = native.rfind('/');
            // A relative link counts from the directory that holds it: "/srv/a" linking to "b/c"
            // becomes "/srv/b/c", while plain "a" becomes "b/c".
            native = slash == Path::npos ? link : native.substr(0, slash + 1) + link;
        }
    }
}

bool ResolveTarget(std::u16string_view path, Path& file) {
    Path native;
    if (!ToNative(path, native)) return false;
    Destination destination = FollowLinks(std::move(native), path);
    // A descriptor has no file that could be replaced by name, so it answers false, as a path that
    // does not convert does. `file` is set only when the answer is true.
    if (destination.descriptor >= 0) return false;
    file = std::move(destination.file);
    return true;
}

void ListDirectory(const Path& directory, const std::function<void(std::string_view)>& visit) {
    // The pointer closes the directory even when visit throws.
    std::unique_ptr<DIR, int (*)(DIR*)> listing(
        ::opendir(directory.empty() ? "." : directory.c_str()), ::closedir);
    // A directory that cannot be opened counts as one without entries; the caller is not told.
    if (!listing) return;
    // The entries "." and ".." are visited too. The next readdir may overwrite the name, so visit
    // must copy what it wants to keep.
    while (const dirent* entry = ::readdir(listing.get()))
        visit(entry->d_name);
}

// unlink takes away a symbolic link itself, not the file it leads to. A name that is already gone
// answers false.
bool RemoveFile(const Path& file) noexcept { return ::unlink(file.c_str()) == 0; }

// ---- Processes ----

std::uint64_t ProcessNumber() noexcept { return static_cast<std::uint64_t>(::getpid()); }

bool MayStillRun(std::uint64_t number) noexcept {
    // To kill, 0 means the caller's own process group, and a number above INT_MAX could turn
    // negative in a pid_t and mean a group too, so neither may reach it.
    if (number == 0 || number > INT_MAX) return true; // not a process number of here
    const auto pid = static_cast<pid_t>(number);
    // Signal 0 is not delivered, only checked. Failing with EPERM means that the process exists
    // under another user, so ESRCH alone proves that it is gone.
    return pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH;
}

// ---- Open files ----

Error Close(Handle handle) noexcept { return Checked(::close(static_cast<int>(handle))); }

File OpenForReading(std::u16string_view path, std::uint64_t& size) {
    const Path native = ToNativeOrRaise(path);
    // Never blocking on a FIFO.
    File file(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file) detail::RaiseFileError(errno, path);
    const int fd = static_cast<int>(file.Get());
    struct stat st {};
    // Asks the open descriptor, not the path, so the checks below are about the very file that
    // will be read even if the name has changed hands since.
    if (::fstat(fd, &st) != 0) detail::RaiseFileError(errno, path);
    // Opening a directory read-only succeeds on POSIX, so it has to be refused here.
    if (S_ISDIR(st.st_mode)) detail::RaiseFileError(EISDIR, path);
    if (!S_ISREG(st.st_mode)) detail::RaiseFileError(EINVAL, path);
    // O_NONBLOCK was wanted for the open alone; the other flags are kept as they are.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        detail::RaiseFileError(errno, path);
    size = static_cast<std::uint64_t>(st.st_size);
    return file;
}

File OpenQuietly(const Path& file, bool writing) noexcept {
    // Raises nothing: a failed open gives a File that tests false, with the reason in errno. There
    // is no O_CREAT, so a missing file is not made.
    return File(
        ::open(file.c_str(), (writing ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
}

Error ReadSome(Handle file, void* data, std::size_t size, std::size_t& got) noexcept {
    const ssize_t read =
        RetryInterrupted([&] { return ::read(static_cast<int>(file), data, size); });
    // Answering 0 with got at 0 is the end of the file; on an error got is 0 as well, so the two
    // differ only in the answer.
    got = read > 0 ? static_cast<std::size_t>(read) : 0;
    return Checked(read);
}

Error ReadSomeAt(Handle file, void* data, std::size_t size, std::uint64_t offset,
                 std::size_t& got) noexcept {
    const ssize_t read = RetryInterrupted(
        [&] { return ::pread(static_cast<int>(file), data, size, static_cast<off_t>(offset)); });
    got = read > 0 ? static_cast<std::size_t>(read) : 0;
    return Checked(read);
}

Error WriteAll(Handle file, const void* data, std::size_t size) noexcept {
    const char* from = static_cast<const char*>(data);
    // write may take fewer bytes than it was given: if it takes 4 of 10, the next pass offers the
    // remaining 6. After an error the pieces already taken stay written.
    while (size > 0) {
        const ssize_t written =
            RetryInterrupted([&] { return ::write(static_cast<int>(file), from, size); });
        if (written < 0) return LastError();
        from += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

Error WriteAt(Handle file, const void* data, std::size_t size, std::uint64_t offset) noexcept {
    const char* from = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = RetryInterrupted([&] {
            return ::pwrite(static_cast<int>(file), from, size, static_cast<off_t>(offset));
        });
        if (put < 0) return LastError();
        from += put;
        size -= static_cast<std::size_t>(put);
        // Moves along with `from`, so that after a short write the rest lands right behind it.
        offset += static_cast<std::uint64_t>(put);
    }
    return 0;
}

Error Sync(Handle file) noexcept { return Checked(::fsync(static_cast<int>(file))); }

Error SizeOf(Handle file, std::uint64_t& size) noexcept {
    struct stat st {};
    if (::fstat(static_cast<int>(file), &st) != 0) return LastError();
    // st_size tells the length of the contents only for a regular file; for others `size` is left
    // untouched.
    if (!S_ISREG(st.st_mode)) return EINVAL;
    size = static_cast<std::uint64_t>(st.st_size);
    return 0;
}

Error Resize(Handle file, std::uint64_t size) noexcept {
    // A longer size fills the new part with zeros; the file's position does not move.
    return Checked(::ftruncate(static_cast<int>(file), static_cast<off_t>(size)));
}

Error Reserve(Handle file, std::uint64_t from, std::uint64_t to) noexcept {
    // posix_fallocate answers its error number and does not set errno, so Checked would not do. A
    // file shorter than `to` also grows to that size.
    const int taken = ::posix_fallocate(static_cast<int>(file), static_cast<off_t>(from),
                                        static_cast<off_t>(to - from));
    // Only a lack of room is reported. A file system that cannot reserve, or an empty range,
    // answers 0, and the writing goes on without a reservation.
    return taken == ENOSPC || taken == EDQUOT || taken == EFBIG ? static_cast<Error>(taken) : 0;
}

Error TakeRewriteTurn([[maybe_unused]] Handle file, [[maybe_unused]] bool writing) noexcept {
#ifdef F_OFD_SETLKW
    // The zeros matter: a start and length of 0 reach from the first byte to the end however far
    // the file grows, and this kind of lock demands an l_pid of 0.
    struct flock whole {};
    // Readers share their turn, while a writer has the file alone. The lock belongs to the open
    // file and goes when its last descriptor is closed.
    whole.l_type = writing ? F_WRLCK : F_RDLCK;
    whole.l_whence = SEEK_SET;
    if (RetryInterrupted([&] { return ::fcntl(static_cast<int>(file), F_OFD_SETLKW, &whole); }) !=
        0) {
        if (errno == EINVAL) return 0; // no such locks here: writers do not take turns
        return LastError();
    }
#endif
    return 0;
}

// ---- Locks ----

File OpenLockFile(std::u16string_view path) {
    const Path native = ToNativeOrRaise(path);
    // Without O_EXCL or O_TRUNC, a lock file that is already there is opened as it is.
    int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    // A lock file made by another user may be readable only; flock needs no more.
    if (fd < 0 && errno == EACCES) {
        fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        // None there, and the directory refused to make it: say that.
        if (fd < 0 && errno == ENOENT) RaiseDirectoryRefusal(EACCES, native, path);
    }
    if (fd < 0) detail::RaiseFileError(errno, path);
    return File(fd);
}

bool TryLock(Handle file, std::u16string_view path) {
    // flock ties the lock to the open file, so two separate opens exclude each other even within
    // one process.
    if (RetryInterrupted([&] { return ::flock(static_cast<int>(file), LOCK_EX | LOCK_NB); }) == 0)
        return true;
    if (errno == EWOULDBLOCK) return false;
    detail::RaiseFileError(errno, path);
}

bool WaitForLock(File& file, std::chrono::milliseconds timeout, std::u16string_view path) {
    // No attempt is made in this case; trying without waiting is TryLock's part.
    if (timeout <= std::chrono::milliseconds::zero()) return false;
    // Wait in the kernel, so that the lock comes the moment its holder lets
    // go (a writer that polled would lose it again and again to the holder's
    // next run), on a thread of its own that a time-out leaves behind. The
    // thread waits through a duplicate of the descriptor, which it closes
    // when its wait ends: the lock then stays with the open file while this
    // process still holds it, and ends at once when the time ran out.
    struct Waiting {
        std::mutex mutex;
        std::condition_variable ended;
        // Set under the mutex, so the wait below can tell a real end from a spurious wake-up.
        // `err` means something only once this is true.
        bool finished = false;
        int err = 0;
    };
    // Shared, because after a time-out the thread goes on using it when this call has long
    // returned.
    const auto waiting = std::make_shared<Waiting>();
    // The 3 keeps the duplicate clear of the standard descriptors 0 to 2.
    const int waiter = ::fcntl(static_cast<int>(file.Get()), F_DUPFD_CLOEXEC, 3);
    if (waiter < 0) detail::RaiseFileError(errno, path);
    try {
        std::thread([waiting, waiter] {
            // errno belongs to each thread and close may change it, so it is saved at once and
            // handed over through Waiting.
            const int err =
                RetryInterrupted([&] { return ::flock(waiter, LOCK_EX); }) == 0 ? 0 : errno;
            ::close(waiter);
            // The duplicate is closed by now, so a caller that sees `finished` no longer shares
            // the open file with this thread.
            const std::lock_guard guard(waiting->mutex);
            waiting->finished = true;
            waiting->err = err;
            waiting->ended.notify_all();
        }).detach();
    } catch (...) {
        ::close(waiter);
        // The thread did not start, so nobody else would have closed the duplicate.
        throw;
    }
    std::unique_lock guard(waiting->mutex);
    // The condition is checked before sleeping too, so a thread that ended first is not missed.
    if (!waiting->ended.wait_for(guard, timeout, [&waiting] { return waiting->finished; }))
        return false; // closing `file` leaves the open file to the waiting thread alone
    if (waiting->err != 0) detail::RaiseFileError(waiting->err, path);
    return true;
}

bool JoinLock(std::u16string_view path, Handle handle, Handle& joined) {
    const Path native = ToNativeOrRaise(path);
    // The number comes from outside this process, so it is checked before the cast to int could
    // change it.
    if (handle < 0 || handle > INT_MAX) return false;
    const int inherited = static_cast<int>(handle);
    struct stat lock {};
    struct stat file {};
    // The same number may stand for some other file in this process. Device and inode must both
    // agree, as inode numbers are unique only within one device.
    if (::fstat(inherited, &lock) != 0 || ::stat(native.c_str(), &file) != 0 ||
        lock.st_dev != file.st_dev || lock.st_ino != file.st_ino) {
        return false;
    }
    // The lock belongs to the open file: taking it again through the same one
    // succeeds at once when the parent holds it, and fails when another does.
    if (::flock(inherited, LOCK_EX | LOCK_NB) != 0) return false;
    // The duplicate shares the lock but is closed on exec, so it does not pass on to further
    // children. `handle` itself stays open.
    const int fd = ::fcntl(inherited, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) detail::RaiseFileError(errno, path);
    joined = fd;
    return true;
}

Handle ShareLock(Handle handle) noexcept {
    const int fd = static_cast<int>(handle);
    const int flags = ::fcntl(fd, F_GETFD);
    // Without FD_CLOEXEC the descriptor survives exec under the same number, which is the number a
    // child can give to JoinLock.
    if (flags < 0 || ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) != 0) return kNoHandle;
    return handle;
}

void RaiseDirectoryRefusal(int err, const Path& file, std::u16string_view path) {
    // Takes `err` from the caller since errno may have moved on: in OpenLockFile it is ENOENT by
    // then, while the refusal was EACCES.
    detail::RaiseFileError(err, FromUtf8Lossy(DirectoryOf(file)) + u" (the directory of " +
                                    std::u16string(path) + u")");
}

} // namespace native

bool IsOrdinaryFile(std::u16string_view path) {
    native::Path file;
    if (!native::ToNative(path, file)) return false;
    struct stat st {};
    // stat follows links, so a link to a regular file counts and one that leads nowhere does not.
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::u16string LockFileNameFor(std::u16string_view path) {
    // Links are followed first so that writers who come by different names meet at one lock: if
    // /srv/a links to /data/b, both use /data/b.lock.
    const native::Destination destination =
        native::FollowLinks(native::ToNativeOrRaise(path), path);
    const native::Path lock = destination.file + ".lock";
    // No lock file, and a directory that refuses to make one: the file itself
    // is locked, which every writer that can write it may open.
    struct stat st {};
    // The order matters, as each errno test belongs to the call just before it. AT_EACCESS asks
    // with the effective user, as open would, and a directory refused for another reason, such as
    // a read-only file system, keeps the ".lock" name.
    if (destination.descriptor < 0 && ::lstat(lock.c_str(), &st) != 0 && errno == ENOENT &&
        ::faccessat(AT_FDCWD, native::DirectoryOf(destination.file).c_str(), W_OK, AT_EACCESS) !=
            0 &&
        (errno == EACCES || errno == EPERM) && ::stat(destination.file.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode)) {
        return FromUtf8(destination.file);
    }
    return FromUtf8(lock);
}

} // namespace jotwick::fs
