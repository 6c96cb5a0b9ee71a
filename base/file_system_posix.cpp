// The file-system layer on POSIX systems.
#include "file_system.h"
#include "file_system_internal.h"

#include "file_progress_internal.h"

#include "error.h"
#include "text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jotwick::fs {
namespace {

using detail::RaiseFileError;

// The path as the system takes it; false when it cannot be converted.
bool NativePath(std::u16string_view path, std::string& native) {
    try {
        if (!detail::IsPlausiblePath(path)) return false;
        native = ToUtf8(path);
        return true;
    } catch (const std::bad_alloc&) {
        throw; // no verdict on the name
    } catch (...) {
        return false;
    }
}

std::string NativePathOrRaise(std::u16string_view path) {
    std::string native;
    if (!NativePath(path, native)) detail::RaiseInvalidName(path);
    return native;
}

// A file descriptor closed on destruction.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) noexcept : m_fd(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const noexcept { return m_fd; }
    explicit operator bool() const noexcept { return m_fd >= 0; }
    // Closes the descriptor; answers the error of close, 0 when it succeeded.
    // Takes ownership of `fd`, closing the descriptor held before.
    void Adopt(int fd) noexcept {
        Reset();
        m_fd = fd;
    }
    // Gives up ownership of the descriptor.
    int Release() noexcept { return std::exchange(m_fd, -1); }
    int Reset() noexcept {
        int err = 0;
        if (m_fd >= 0 && ::close(m_fd) != 0) err = errno;
        m_fd = -1;
        return err;
    }

private:
    int m_fd = -1;
};

// Opens `native` for reading as a regular file (never blocking on a FIFO).
int OpenRegularForReading(const std::string& native, std::u16string_view path, struct stat& st) {
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) RaiseFileError(errno, path);
    Descriptor guard(fd);
    if (::fstat(fd, &st) != 0) RaiseFileError(errno, path);
    if (S_ISDIR(st.st_mode)) RaiseFileError(EISDIR, path);
    if (!S_ISREG(st.st_mode)) RaiseFileError(EINVAL, path);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) RaiseFileError(errno, path);
    return guard.Release();
}

// Writes all of `data` to `fd`; answers the error, 0 on success.
int WriteAll(int fd, const char* data, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

// The name of a temporary file beside `target`: ".NAME.PID-UNIQUE.tmp". The
// process number tells a later writer whether the file's writer still runs.
std::string TemporaryName(const std::string& target) {
    static std::atomic<std::uint64_t> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    const std::size_t slash = target.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // Keep the name within the usual 255-byte limit of a directory entry.
    if (base.size() > 200) base.resize(200);
    const std::uint64_t unique = random() ^ (counter.fetch_add(1) << 40);
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld-%016llx.tmp", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(unique));
    return directory + "." + base + suffix;
}

// The directory part of `path` for opening ("." when it has none).
std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Raises the file error `err` of the directory that refused to make a file
// beside `file` (named `path` by the caller): "Permission denied: /srv (the
// directory of /srv/log.xml)".
[[noreturn]] void RaiseDirectoryRefusal(int err, const std::string& file,
                                        std::u16string_view path) {
    RaiseFileError(err, FromUtf8Lossy(DirectoryOf(file)) + u" (the directory of " +
                            std::u16string(path) + u")");
}

} // namespace

bool IsOrdinaryFile(std::u16string_view path) {
    std::string native;
    if (!NativePath(path, native)) return false;
    struct stat st {};
    return ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// ---- FileBytes ----

namespace {

// Large files are read into memory mapped and faulted in at once: for a file
// of 100 MB that halves the time of a read into freshly allocated memory,
// which takes its pages one fault at a time (measured with bench_tags).
constexpr std::size_t kMappedBufferSize = std::size_t{1} << 20;

void FreeMapped(std::uint8_t* data, std::size_t capacity) noexcept { ::munmap(data, capacity); }

} // namespace

FileBytes ReadWholeFile(std::u16string_view path) {
    const std::string native = NativePathOrRaise(path);
    struct stat st {};
    Descriptor fd(OpenRegularForReading(native, path, st));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size >= kMaxWholeFileSize) RaiseTrap(u"File is too large: " + std::u16string(path));
    if (size == 0) return {};
    const auto capacity = static_cast<std::size_t>(size);
    std::vector<std::uint8_t> small;
    struct Mapping {
        std::uint8_t* data = nullptr;
        std::size_t capacity = 0;
        ~Mapping() {
            if (data != nullptr) ::munmap(data, capacity);
        }
    } mapping;
    std::uint8_t* data = nullptr;
    if (capacity < kMappedBufferSize) {
        small.resize(capacity);
        data = small.data();
    } else {
        void* memory = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (memory == MAP_FAILED) errors::Raise(errors::kOutOfMemory);
        mapping.data = static_cast<std::uint8_t*>(memory);
        mapping.capacity = capacity;
        data = mapping.data;
    }
    std::size_t done = 0;
    detail::TransferMeter meter(false, size);
    while (done < capacity) {
        const ssize_t got =
            ::read(fd.Get(), data + done, std::min(capacity - done, detail::kReportedPiece));
        if (got < 0) {
            if (errno == EINTR) continue;
            RaiseFileError(errno, path);
        }
        if (got == 0) break; // the file shrank since it was measured
        done += static_cast<std::size_t>(got);
        meter.Add(static_cast<std::uint64_t>(got));
    }
    if (!small.empty()) {
        small.resize(done);
        return FileBytes(std::move(small));
    }
    return FileBytes(std::exchange(mapping.data, nullptr), done, capacity, FreeMapped);
}

// ---- Rewriting a file in place ----
//
// A file that cannot be renamed over is rewritten in place, and a rewrite cut
// short at any point must leave a file that loads as the old content or the
// new one, or not at all until the next writer finishes it. So the new content
// goes first to the file's own end, as a journal:
//
//     [old content, O bytes][hole][journal: new content, N bytes, at J][record]
//
// J lies past both O and N, so the copy to the front never overwrites the
// journal. The record (kRecordSize bytes, the file's last) tells O, J and N and
// whether the journal is whole; its NUL bytes keep any XML parser from taking
// the file while it is there. The steps, each synced before the next:
//  1. the record, "staged": from here the file does not load;
//  2. the journal;
//  3. the record says "complete";
//  4. the new content over the front;
//  5. the file cut to N bytes: it loads as the new content.
// Cut short in 1 or 2, the file is cut back to its old O bytes; in 3 to 5, the
// copy is done again from the journal (FinishRewrite). Writers of one file in
// place take turns through a lock on the file itself (a lock of its open file,
// which the tool's lock on LOG.lock does not meet).

namespace {

constexpr std::size_t kRecordSize = 64;
constexpr std::uint64_t kJournalAlignment = 4096;
constexpr char kRecordMark[16] = {'\0', 'j', 'o', 't', 'w', 'i', 'c', 'k',
                                  '-',  'r', 'e', 'w', 'r', 'i', 't', 'e'};
constexpr char kStaged[8] = {'s', 't', 'a', 'g', 'e', 'd', '\0', '\0'};
constexpr char kComplete[8] = {'c', 'o', 'm', 'p', 'l', 'e', 't', 'e'};
constexpr off_t kStateOffset = 16; // of the state within the record

struct Rewrite {
    std::uint64_t oldSize = 0;
    std::uint64_t journal = 0;
    std::uint64_t newSize = 0;
    bool complete = false;
};

void PutNumber(char* at, std::uint64_t value) noexcept {
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint64_t GetNumber(const char* at) noexcept {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= std::uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
    return value;
}

// Reads exactly `size` bytes at `offset`; answers the error, 0 on success (EIO when the file ends
// first).
int ReadAt(int fd, char* data, std::size_t size, off_t offset) noexcept {
    while (size > 0) {
        const ssize_t got = ::pread(fd, data, size, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return EIO;
        data += got;
        size -= static_cast<std::size_t>(got);
        offset += got;
    }
    return 0;
}

int WriteAt(int fd, const char* data, std::size_t size, off_t offset) noexcept {
    while (size > 0) {
        const ssize_t put = ::pwrite(fd, data, size, offset);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno;
        data += put;
        size -= static_cast<std::size_t>(put);
        offset += put;
    }
    return 0;
}

int Sync(int fd) noexcept { return ::fsync(fd) == 0 ? 0 : errno; }

int CutTo(int fd, std::uint64_t size) noexcept {
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return errno;
    return Sync(fd);
}

// Copies `size` bytes from `from` at `source` to `to` at `destination`; answers the error.
int CopyAt(int from, off_t source, int to, off_t destination, std::uint64_t size) noexcept {
    std::unique_ptr<char[]> chunk(new (std::nothrow) char[std::size_t{1} << 20]);
    if (!chunk) return ENOMEM;
    while (size > 0) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, 1 << 20));
        if (const int err = ReadAt(from, chunk.get(), piece, source); err != 0) return err;
        if (const int err = WriteAt(to, chunk.get(), piece, destination); err != 0) return err;
        source += static_cast<off_t>(piece);
        destination += static_cast<off_t>(piece);
        size -= piece;
    }
    return 0;
}

// The rewrite that the record at the end of `fd` tells of; false when there is none.
bool FindRewrite(int fd, Rewrite& rewrite) noexcept {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size < kRecordSize) return false;
    char record[kRecordSize];
    if (ReadAt(fd, record, kRecordSize, static_cast<off_t>(size - kRecordSize)) != 0) return false;
    if (std::memcmp(record, kRecordMark, 16) != 0 || std::memcmp(record + 48, kRecordMark, 16) != 0)
        return false;
    rewrite.complete = std::memcmp(record + kStateOffset, kComplete, 8) == 0;
    if (!rewrite.complete && std::memcmp(record + kStateOffset, kStaged, 8) != 0) return false;
    rewrite.oldSize = GetNumber(record + 24);
    rewrite.journal = GetNumber(record + 32);
    rewrite.newSize = GetNumber(record + 40);
    return rewrite.journal % kJournalAlignment == 0 && rewrite.journal >= rewrite.oldSize &&
           rewrite.journal >= rewrite.newSize && rewrite.newSize <= size &&
           rewrite.journal == size - kRecordSize - rewrite.newSize;
}

// Ends the rewrite that `rewrite` tells of: the new content when its journal
// is complete, the old one otherwise. Answers the error, 0 on success.
int FinishRewrite(int fd, const Rewrite& rewrite) noexcept {
    if (!rewrite.complete) return CutTo(fd, rewrite.oldSize);
    if (const int err = CopyAt(fd, static_cast<off_t>(rewrite.journal), fd, 0, rewrite.newSize);
        err != 0) {
        return err;
    }
    if (const int err = Sync(fd); err != 0) return err;
    return CutTo(fd, rewrite.newSize);
}

// Waits for the other writers in place of the file open at `fd` (for
// `F_RDLCK`, a reader: for the writer that is at work); the lock ends when the
// descriptor is closed. Answers the error, 0 on success.
int TakeRewriteLock(int fd, short type = F_WRLCK) noexcept {
#ifdef F_OFD_SETLKW
    struct flock whole {};
    whole.l_type = type;
    whole.l_whence = SEEK_SET;
    while (::fcntl(fd, F_OFD_SETLKW, &whole) != 0) {
        if (errno == EINVAL) return 0; // no such locks here: writers do not take turns
        if (errno != EINTR) return errno;
    }
#else
    (void)fd;
    (void)type;
#endif
    return 0;
}

// Rewrites the file open for reading and writing at `target` in place with
// the whole of the file open at `source`; answers the error, 0 on success.
// A failure before the journal is complete leaves the old content.
int RewriteInPlace(int target, int source) noexcept {
    if (const int err = TakeRewriteLock(target); err != 0) return err;
    if (Rewrite earlier; FindRewrite(target, earlier)) {
        if (const int err = FinishRewrite(target, earlier); err != 0) return err;
    }
    struct stat st {};
    struct stat from {};
    if (::fstat(target, &st) != 0 || ::fstat(source, &from) != 0) return errno;
    Rewrite rewrite;
    rewrite.oldSize = static_cast<std::uint64_t>(st.st_size);
    rewrite.newSize = static_cast<std::uint64_t>(from.st_size);
    const std::uint64_t larger = std::max(rewrite.oldSize, rewrite.newSize);
    rewrite.journal = (larger + kJournalAlignment - 1) / kJournalAlignment * kJournalAlignment;
    const auto journal = static_cast<off_t>(rewrite.journal);
    const auto recordAt = static_cast<off_t>(rewrite.journal + rewrite.newSize);

    char record[kRecordSize];
    std::memcpy(record, kRecordMark, 16);
    std::memcpy(record + kStateOffset, kStaged, 8);
    PutNumber(record + 24, rewrite.oldSize);
    PutNumber(record + 32, rewrite.journal);
    PutNumber(record + 40, rewrite.newSize);
    std::memcpy(record + 48, kRecordMark, 16);
    int err = WriteAt(target, record, kRecordSize, recordAt);
    if (err == 0) err = Sync(target);
    // The room for the journal and the copy, taken now: a disk that is full
    // fails the save here, while the old content can still be had back.
    if (err == 0 && recordAt > static_cast<off_t>(rewrite.oldSize)) {
        const int taken = ::posix_fallocate(target, static_cast<off_t>(rewrite.oldSize),
                                            recordAt - static_cast<off_t>(rewrite.oldSize));
        if (taken == ENOSPC || taken == EDQUOT || taken == EFBIG) err = taken;
    }
    if (err == 0) err = CopyAt(source, 0, target, journal, rewrite.newSize);
    if (err == 0) err = Sync(target);
    if (err != 0) {
        (void)CutTo(target, rewrite.oldSize);
        return err;
    }
    if ((err = WriteAt(target, kComplete, 8, recordAt + kStateOffset)) != 0) {
        (void)CutTo(target, rewrite.oldSize);
        return err;
    }
    if ((err = Sync(target)) != 0) return err;
    // From here the next writer finishes what this one leaves.
    if ((err = CopyAt(source, 0, target, 0, rewrite.newSize)) != 0) return err;
    if ((err = Sync(target)) != 0) return err;
    return CutTo(target, rewrite.newSize);
}

} // namespace

// ---- InputFile ----

struct InputFile::Impl {
    Descriptor fd;
    std::uint64_t size = 0;
    off_t start = -1; // where the bytes read begin; -1: read on from the file's position
    std::uint64_t done = 0;
    std::u16string path;
    detail::TransferMeter meter{false};
};

InputFile::InputFile(std::u16string_view path, Reading reading) : m_impl(std::make_unique<Impl>()) {
    const std::string native = NativePathOrRaise(path);
    struct stat st {};
    m_impl->fd.Adopt(OpenRegularForReading(native, path, st));
    m_impl->size = static_cast<std::uint64_t>(st.st_size);
    if (Rewrite rewrite;
        reading == Reading::AsRewritten && FindRewrite(m_impl->fd.Get(), rewrite)) {
        // A writer at work first finishes; one that was killed left what it left.
        if (const int err = TakeRewriteLock(m_impl->fd.Get(), F_RDLCK); err != 0)
            RaiseFileError(err, path);
        if (FindRewrite(m_impl->fd.Get(), rewrite)) {
            m_impl->start = rewrite.complete ? static_cast<off_t>(rewrite.journal) : 0;
            m_impl->size = rewrite.complete ? rewrite.newSize : rewrite.oldSize;
        } else if (::fstat(m_impl->fd.Get(), &st) == 0) {
            m_impl->size = static_cast<std::uint64_t>(st.st_size);
        }
    }
    m_impl->path = path;
    m_impl->meter.Expect(m_impl->size);
    m_impl->meter.Add(0); // the clock of the rate starts here
}

InputFile::~InputFile() = default;

std::uint64_t InputFile::Size() const noexcept { return m_impl->size; }

std::size_t InputFile::Read(std::span<char> buffer) {
    Impl& impl = *m_impl;
    for (;;) {
        // In pieces, so that a caller reading a large file at once still sees it progress.
        std::size_t wanted = std::min(buffer.size(), detail::kReportedPiece);
        ssize_t got = 0;
        if (impl.start < 0) {
            got = ::read(impl.fd.Get(), buffer.data(), wanted);
        } else {
            wanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(wanted, impl.size - impl.done));
            got = wanted == 0 ? 0
                              : ::pread(impl.fd.Get(), buffer.data(), wanted,
                                        impl.start + static_cast<off_t>(impl.done));
        }
        if (got > 0) impl.done += static_cast<std::uint64_t>(got);
        if (got > 0) impl.meter.Add(static_cast<std::uint64_t>(got));
        if (got == 0) impl.meter.Finish();
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) RaiseFileError(errno, impl.path);
    }
}

// ---- Temporary files removed on signals ----

namespace {

// The named temporary files of saves in progress, kept where a signal handler
// may read them: fixed slots, each claimed and published through atomics.
struct PendingTemporary {
    std::atomic<bool> claimed{false};
    std::atomic<bool> named{false};
    char name[PATH_MAX]{};
};
constexpr std::size_t kPendingSlots = 32;
PendingTemporary g_pending[kPendingSlots];

// Records `name` for removal on a signal; answers its slot, or -1 when the
// slots are full or the name too long (the save goes on without that guard).
int RegisterPending(const std::string& name) noexcept {
    if (name.size() >= PATH_MAX) return -1;
    for (std::size_t i = 0; i < kPendingSlots; ++i) {
        bool expected = false;
        if (g_pending[i].claimed.compare_exchange_strong(expected, true)) {
            std::memcpy(g_pending[i].name, name.c_str(), name.size() + 1);
            g_pending[i].named.store(true);
            return static_cast<int>(i);
        }
    }
    return -1;
}

void UnregisterPending(int& slot) noexcept {
    if (slot < 0) return;
    g_pending[slot].named.store(false);
    g_pending[slot].claimed.store(false);
    slot = -1;
}

extern "C" void RemovePendingAndEnd(int signal) {
    const int saved = errno;
    for (PendingTemporary& pending : g_pending) {
        if (pending.named.load()) ::unlink(pending.name);
    }
    // End as the signal says: the default action, delivered once this returns.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    errno = saved;
}

} // namespace

void RemoveTemporaryFilesOnSignals() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = RemovePendingAndEnd;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

// ---- Names ----

namespace {

constexpr int kMaxLinkHops = 40;

// The descriptor of this process that `path` names (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N and the like), or -1.
int DescriptorNamed(const std::string& path) noexcept {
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
    if (rest.empty() || rest.size() > 9) return -1;
    int fd = 0;
    for (const char c : rest) {
        if (c < '0' || c > '9') return -1;
        fd = fd * 10 + (c - '0');
    }
    return fd;
}

// Where a write to `native` goes: a descriptor of this process, or the file
// that symbolic links lead to (which need not exist).
struct Destination {
    std::string file;
    int descriptor = -1;
};

Destination FollowLinks(std::string native, std::u16string_view path) {
    for (int hops = 0;; ++hops) {
        if (const int fd = DescriptorNamed(native); fd >= 0) return {native, fd};
        struct stat st {};
        if (::lstat(native.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {native, -1};
        if (hops == kMaxLinkHops) RaiseFileError(ELOOP, path);
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(native.c_str(), link.data(), link.size());
        if (length < 0) RaiseFileError(errno, path);
        link.resize(static_cast<std::size_t>(length));
        if (link.empty()) RaiseFileError(ENOENT, path);
        if (link.front() == '/') {
            native = std::move(link);
        } else {
            const std::size_t slash = native.rfind('/');
            native = slash == std::string::npos ? link : native.substr(0, slash + 1) + link;
        }
    }
}

// The part of a temporary file's name that follows ".NAME." for `target`.
std::string TemporaryPrefix(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.size() > 200) base.resize(200);
    return "." + base + ".";
}

// The writer's process number in a temporary file's name after its prefix
// ("PID-16 hex digits" and `suffix`); 0 when the rest is not of that form.
pid_t WriterOf(std::string_view rest, std::string_view suffix = ".tmp") noexcept {
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 10) return 0;
    const std::string_view unique = rest.substr(dash + 1);
    if (unique.size() != 16 + suffix.size() || !unique.ends_with(suffix)) return 0;
    for (const char c : unique.substr(0, 16)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
    }
    long pid = 0;
    for (const char c : rest.substr(0, dash)) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

// True when the file `name` in the directory open at `directory` holds the
// same bytes as the file `other`.
bool SameContent(int directory, const char* name, const std::string& other) {
    Descriptor one(::openat(directory, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    Descriptor two(::open(other.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat a {};
    struct stat b {};
    if (!one || !two || ::fstat(one.Get(), &a) != 0 || ::fstat(two.Get(), &b) != 0 ||
        !S_ISREG(a.st_mode) || !S_ISREG(b.st_mode) || a.st_size != b.st_size) {
        return false;
    }
    std::vector<char> left(65536);
    std::vector<char> right(65536);
    for (off_t done = 0; done < a.st_size;) {
        const auto piece = static_cast<std::size_t>(std::min<off_t>(a.st_size - done, 65536));
        if (ReadAt(one.Get(), left.data(), piece, done) != 0 ||
            ReadAt(two.Get(), right.data(), piece, done) != 0 ||
            std::memcmp(left.data(), right.data(), piece) != 0) {
            return false;
        }
        done += static_cast<off_t>(piece);
    }
    return true;
}

} // namespace

std::u16string LockFileNameFor(std::u16string_view path) {
    const Destination destination = FollowLinks(NativePathOrRaise(path), path);
    const std::string lock = destination.file + ".lock";
    // No lock file, and a directory that refuses to make one: the file itself
    // is locked, which every writer that can write it may open.
    struct stat st {};
    if (destination.descriptor < 0 && ::lstat(lock.c_str(), &st) != 0 && errno == ENOENT &&
        ::faccessat(AT_FDCWD, DirectoryOf(destination.file).c_str(), W_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EPERM) && ::stat(destination.file.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode)) {
        return FromUtf8(destination.file);
    }
    return FromUtf8(lock);
}

std::size_t RemoveStaleTemporaryFiles(std::u16string_view path) noexcept {
    try {
        std::string native;
        if (!NativePath(path, native)) return 0;
        const Destination destination = FollowLinks(native, path);
        if (destination.descriptor >= 0) return 0;
        const std::string directory = DirectoryOf(destination.file);
        const std::string prefix = TemporaryPrefix(destination.file);
        std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(directory.c_str()), ::closedir);
        if (!listing) return 0;
        std::size_t removed = 0;
        while (const dirent* entry = ::readdir(listing.get())) {
            const std::string_view name(entry->d_name);
            if (!name.starts_with(prefix)) continue;
            const std::string_view rest = name.substr(prefix.size());
            const pid_t writer = WriterOf(rest);
            // Earlier versions kept a copy of the new content beside a file that
            // they rewrote in place, ".NAME.PID-UNIQUE.saving": it goes once the
            // file holds it; otherwise it may be the one whole copy of that content.
            const pid_t keeper = writer == 0 ? WriterOf(rest, ".saving") : 0;
            if (writer == 0 && keeper == 0) continue;
            // Keep the files of this process and of any process that still runs.
            const pid_t owner = writer != 0 ? writer : keeper;
            if (owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
            if (keeper != 0 &&
                !SameContent(::dirfd(listing.get()), entry->d_name, destination.file))
                continue;
            if (::unlinkat(::dirfd(listing.get()), entry->d_name, 0) == 0) ++removed;
        }
        return removed;
    } catch (...) {
        return 0;
    }
}

FileBytes ReadStandardInput() {
    std::vector<std::uint8_t> bytes;
    std::size_t done = 0;
    for (;;) {
        if (bytes.size() - done < 65536)
            bytes.resize(std::max<std::size_t>(done * 2, 65536 + done));
        const ssize_t got = ::read(0, bytes.data() + done, bytes.size() - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            RaiseFileError(errno, u"standard input");
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    bytes.shrink_to_fit();
    return FileBytes(std::move(bytes));
}

// ---- FileLock ----

FileLock::FileLock() noexcept : m_handle(-1) {}

FileLock::~FileLock() { Release(); }

bool FileLock::Acquire(std::u16string_view lockPath, std::chrono::milliseconds timeout) {
    Release();
    const std::string native = NativePathOrRaise(lockPath);
    int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    // A lock file made by another user may be readable only; flock needs no more.
    if (fd < 0 && errno == EACCES) {
        fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        // None there, and the directory refused to make it: say that.
        if (fd < 0 && errno == ENOENT) RaiseDirectoryRefusal(EACCES, native, lockPath);
    }
    if (fd < 0) RaiseFileError(errno, lockPath);
    Descriptor lock(fd);
    for (;;) {
        if (::flock(lock.Get(), LOCK_EX | LOCK_NB) == 0) {
            m_handle = lock.Release();
            return true;
        }
        if (errno == EWOULDBLOCK) break;
        if (errno != EINTR) RaiseFileError(errno, lockPath);
    }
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
        bool finished = false;
        int err = 0;
    };
    const auto waiting = std::make_shared<Waiting>();
    const int waiter = ::fcntl(lock.Get(), F_DUPFD_CLOEXEC, 3);
    if (waiter < 0) RaiseFileError(errno, lockPath);
    try {
        std::thread([waiting, waiter] {
            int err = 0;
            while (::flock(waiter, LOCK_EX) != 0) {
                if (errno != EINTR) {
                    err = errno;
                    break;
                }
            }
            ::close(waiter);
            const std::lock_guard guard(waiting->mutex);
            waiting->finished = true;
            waiting->err = err;
            waiting->ended.notify_all();
        }).detach();
    } catch (...) {
        ::close(waiter);
        throw;
    }
    std::unique_lock guard(waiting->mutex);
    if (!waiting->ended.wait_for(guard, timeout, [&waiting] { return waiting->finished; }))
        return false; // closing `lock` leaves the open file to the waiting thread alone
    if (waiting->err != 0) RaiseFileError(waiting->err, lockPath);
    m_handle = lock.Release();
    return true;
}

bool FileLock::Join(std::u16string_view lockPath, std::intptr_t handle) {
    Release();
    const std::string native = NativePathOrRaise(lockPath);
    if (handle < 0 || handle > INT_MAX) return false;
    const int inherited = static_cast<int>(handle);
    struct stat lock {};
    struct stat file {};
    if (::fstat(inherited, &lock) != 0 || ::stat(native.c_str(), &file) != 0 ||
        lock.st_dev != file.st_dev || lock.st_ino != file.st_ino) {
        return false;
    }
    // The lock belongs to the open file: taking it again through the same one
    // succeeds at once when the parent holds it, and fails when another does.
    if (::flock(inherited, LOCK_EX | LOCK_NB) != 0) return false;
    const int fd = ::fcntl(inherited, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) RaiseFileError(errno, lockPath);
    m_handle = fd;
    return true;
}

std::intptr_t FileLock::Share() {
    if (m_handle < 0) return -1;
    const int fd = static_cast<int>(m_handle);
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) != 0) return -1;
    return m_handle;
}

void FileLock::Release() noexcept {
    if (m_handle < 0) return;
    ::close(static_cast<int>(m_handle)); // closing the descriptor ends its lock
    m_handle = -1;
}

bool FileLock::Held() const noexcept { return m_handle >= 0; }

bool IsBeingRewritten(std::u16string_view path) {
    std::string native;
    if (!NativePath(path, native)) return false;
    Descriptor file(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    Rewrite rewrite;
    return file && FindRewrite(file.Get(), rewrite);
}

bool FinishInterruptedRewrite(std::u16string_view path) {
    std::string native;
    if (!NativePath(path, native)) return false;
    const Destination destination = FollowLinks(native, path);
    if (destination.descriptor >= 0) return false;
    Descriptor file(::open(destination.file.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file) return false; // missing, or not ours to write: nothing to finish here
    Rewrite rewrite;
    if (!FindRewrite(file.Get(), rewrite)) return false;
    if (const int err = TakeRewriteLock(file.Get()); err != 0) RaiseFileError(err, path);
    // Another writer may have finished it while this one waited.
    if (!FindRewrite(file.Get(), rewrite)) return false;
    if (const int err = FinishRewrite(file.Get(), rewrite); err != 0) RaiseFileError(err, path);
    return true;
}

// ---- ReplacementFile ----

struct ReplacementFile::Impl {
    std::u16string path;   // the target as the caller named it
    std::string target;    // the file to replace (symbolic links followed)
    std::string temporary; // the temporary file's name; empty while it has none
    Descriptor fd;
    bool inPlace = false;     // writing the target itself: a stream or a descriptor
    bool stagedAside = false; // the content waits outside the directory for a rewrite in place
    int pendingSlot = -1;     // the temporary's slot for removal on a signal
    std::string buffer;
    bool committed = false;
    detail::TransferMeter meter{true};

    void Flush() {
        if (buffer.empty()) return;
        const int err = WriteAll(fd.Get(), buffer.data(), buffer.size());
        const std::size_t size = buffer.size();
        buffer.clear();
        if (err != 0) RaiseFileError(err, path);
        meter.Add(size);
    }

    void OpenTemporary(const struct stat* existing);
    bool StageAside() noexcept;
    void NameTemporary();
    void RewriteTarget();
    void RemoveTemporary() noexcept {
        if (!temporary.empty()) ::unlink(temporary.c_str());
        UnregisterPending(pendingSlot);
        temporary.clear();
    }
};

namespace {
constexpr std::size_t kWriteBufferSize = std::size_t{1} << 18;

// True when the caller may write the existing file `target`. Root may write
// anything, so for root the file's own permission bits decide: a file that
// nobody may write is refused.
bool MayWrite(const std::string& target, const struct stat& st, int& err) noexcept {
    if (::geteuid() == 0) {
        err = EACCES;
        return (st.st_mode & 0222) != 0;
    }
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0) return true;
    err = errno;
    return false;
}
} // namespace

void ReplacementFile::Impl::OpenTemporary(const struct stat* existing) {
#ifdef O_TMPFILE
    // An unnamed file: a process killed before Commit leaves nothing behind.
    const int unnamed =
        ::open(DirectoryOf(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC | O_NOCTTY, 0666);
    if (unnamed >= 0) fd.Adopt(unnamed);
#endif
    if (!fd) {
        for (int attempt = 0;; ++attempt) {
            std::string name = TemporaryName(target);
            pendingSlot = RegisterPending(name);
            const int named =
                ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            if (named >= 0) {
                fd.Adopt(named);
                temporary = std::move(name);
                break;
            }
            const int err = errno;
            UnregisterPending(pendingSlot);
            if (err == EEXIST && attempt < 100) continue;
            // A directory that refuses new files: a file that may be written is
            // rewritten in place, from a copy kept elsewhere meanwhile.
            if ((err == EACCES || err == EPERM) && existing != nullptr && StageAside()) return;
            if (err == EACCES || err == EPERM) RaiseDirectoryRefusal(err, target, path);
            RaiseFileError(err, path);
        }
    }
    if (existing == nullptr) return;
    // The owner first: changing it may clear the set-user-id bits that fchmod then sets.
    if (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid()) {
        (void)::fchown(fd.Get(), existing->st_uid, existing->st_gid); // where permitted
    }
    if (::fchmod(fd.Get(), existing->st_mode & 07777) != 0) {
        const int err = errno;
        fd.Reset();
        RemoveTemporary();
        RaiseFileError(err, path);
    }
}

// Keeps the new content in an unnamed file outside the target's directory
// (the system's temporary directory, or memory), for a rewrite in place; false
// when there is no such file.
bool ReplacementFile::Impl::StageAside() noexcept {
    int staged = -1;
#ifdef O_TMPFILE
    const char* directory = std::getenv("TMPDIR");
    for (const char* place : {directory, "/tmp"}) {
        if (place == nullptr || *place == '\0' || staged >= 0) continue;
        staged = ::open(place, O_TMPFILE | O_RDWR | O_CLOEXEC | O_NOCTTY, 0600);
    }
#endif
#ifdef MFD_CLOEXEC
    if (staged < 0) staged = ::memfd_create("jotwick-save", MFD_CLOEXEC);
#endif
    if (staged < 0) return false;
    fd.Adopt(staged);
    stagedAside = true;
    return true;
}

// Gives an unnamed temporary file its name beside the target.
void ReplacementFile::Impl::NameTemporary() {
    if (!temporary.empty()) return;
    const std::string self = "/proc/self/fd/" + std::to_string(fd.Get());
    for (int attempt = 0;; ++attempt) {
        std::string name = TemporaryName(target);
        pendingSlot = RegisterPending(name);
        int linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
#ifdef AT_EMPTY_PATH
        if (linked != 0 && errno == ENOENT) // no /proc; needs CAP_DAC_READ_SEARCH
            linked = ::linkat(fd.Get(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
#endif
        if (linked == 0) {
            temporary = std::move(name);
            return;
        }
        const int err = errno;
        UnregisterPending(pendingSlot);
        if (err != EEXIST || attempt == 100) RaiseFileError(err, path);
    }
}

// Copies the complete temporary file over the target in place, for a target
// that cannot be renamed over (a mount point, another device, a directory that
// refuses the rename), through the journal at the target's end (RewriteInPlace).
void ReplacementFile::Impl::RewriteTarget() {
    Descriptor out(::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (!out) RaiseFileError(errno, path);
    if (const int err = RewriteInPlace(out.Get(), fd.Get()); err != 0) RaiseFileError(err, path);
    if (const int err = out.Reset(); err != 0) RaiseFileError(err, path);
}

namespace {
// True when a rename refused with `err` leaves a rewrite in place: the target
// is a mount point or on another device, or its directory (a sticky one, say)
// forbids replacing it.
bool MayRewriteInPlace(int err, const std::string& target) noexcept {
    if (err == EBUSY || err == EXDEV) return true;
    struct stat st {};
    return (err == EPERM || err == EACCES) && ::stat(target.c_str(), &st) == 0 &&
           S_ISREG(st.st_mode);
}
} // namespace

ReplacementFile::ReplacementFile(std::u16string_view path) : m_impl(std::make_unique<Impl>()) {
    Impl& impl = *m_impl;
    impl.path = path;
    const Destination destination = FollowLinks(NativePathOrRaise(path), path);
    impl.target = destination.file;
    impl.buffer.reserve(kWriteBufferSize);

    if (destination.descriptor >= 0) {
        // A descriptor of this process: written at its own position, so that
        // `>> file` appends and a pipe gets the bytes in order.
        const int fd = ::fcntl(destination.descriptor, F_DUPFD_CLOEXEC, 3);
        if (fd < 0) RaiseFileError(errno, path);
        impl.fd.Adopt(fd);
        impl.inPlace = true;
        return;
    }

    struct stat st {};
    const bool exists = ::stat(impl.target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) RaiseFileError(EISDIR, path);
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe cannot be replaced; it is written in place.
        const int fd = ::open(impl.target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) RaiseFileError(errno, path);
        impl.fd.Adopt(fd);
        impl.inPlace = true;
        return;
    }
    if (int err = 0; exists && !MayWrite(impl.target, st, err)) RaiseFileError(err, path);
    impl.OpenTemporary(exists ? &st : nullptr);
}

ReplacementFile::~ReplacementFile() {
    Impl& impl = *m_impl;
    impl.fd.Reset();
    if (!impl.committed) impl.RemoveTemporary();
    UnregisterPending(impl.pendingSlot);
}

void ReplacementFile::Write(std::string_view bytes) {
    Impl& impl = *m_impl;
    if (impl.committed)
        errors::Raise(errors::kPathFileAccess, u"File already written: " + impl.path);
    if (bytes.size() >= kWriteBufferSize) {
        impl.Flush();
        while (!bytes.empty()) {
            const std::size_t piece = std::min(bytes.size(), detail::kReportedPiece);
            const int err = WriteAll(impl.fd.Get(), bytes.data(), piece);
            if (err != 0) RaiseFileError(err, impl.path);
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
    if (impl.inPlace) {
        const int err = impl.fd.Reset();
        if (err != 0) RaiseFileError(err, impl.path);
        impl.committed = true;
        impl.meter.Finish();
        return;
    }
    if (::fsync(impl.fd.Get()) != 0) RaiseFileError(errno, impl.path);
    if (impl.stagedAside) {
        impl.RewriteTarget();
    } else {
        impl.NameTemporary();
        if (::rename(impl.temporary.c_str(), impl.target.c_str()) == 0) {
            UnregisterPending(impl.pendingSlot);
            impl.temporary.clear();
        } else if (const int err = errno; !MayRewriteInPlace(err, impl.target)) {
            RaiseFileError(err, impl.path);
        } else {
            impl.RemoveTemporary(); // what it holds stays open for the copy
            impl.RewriteTarget();
        }
    }
    impl.committed = true;
    impl.meter.Finish();
    if (const int err = impl.fd.Reset(); err != 0) RaiseFileError(err, impl.path);
    // Make the rename itself durable; the new content is in place either way.
    Descriptor directory(
        ::open(DirectoryOf(impl.target).c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
    if (directory) ::fsync(directory.Get());
}

} // namespace jotwick::fs
