// The file-system layer on POSIX systems.
#include "file_system.h"

#include "file_progress_internal.h"

#include "error.h"
#include "text.h"
#include "utilities.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jotwick::fs {
namespace {

// Raises the file error for the system error `err` met on `path`.
[[noreturn]] void RaiseFileError(int err, std::u16string_view path) {
    std::int32_t number = errors::kPathFileAccess;
    switch (err) {
    case ENOENT:
    case ENOTDIR: number = errors::kFileNotFound; break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: number = errors::kDiskFull; break;
    case EACCES:
    case EPERM:
    case EROFS: number = errors::kPermissionDenied; break;
    case ENOMEM: errors::Raise(errors::kOutOfMemory);
    default: break;
    }
    std::u16string description = FromUtf8(std::generic_category().message(err));
    description += u": ";
    description += path;
    errors::Raise(number, std::move(description));
}

// The path as the system takes it; false when it cannot be converted.
bool NativePath(std::u16string_view path, std::string& native) noexcept {
    try {
        if (path.empty() || path.find(u'\0') != std::u16string_view::npos) return false;
        native = ToUtf8(path);
        return true;
    } catch (...) {
        return false;
    }
}

std::string NativePathOrRaise(std::u16string_view path) {
    std::string native;
    if (!NativePath(path, native)) {
        errors::Raise(errors::kPathFileAccess, u"Invalid file name: " + std::u16string(path));
    }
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

// A name for the temporary file beside `target` that no other writer picks.
std::string TemporaryName(const std::string& target) {
    static std::atomic<std::uint64_t> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    const std::size_t slash = target.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // Keep the name within the usual 255-byte limit of a directory entry.
    if (base.size() > 200) base.resize(200);
    const std::uint64_t unique = random() ^ (counter.fetch_add(1) << 40);
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(unique));
    return directory + "." + base + suffix;
}

// The directory part of `path` for opening ("." when it has none).
std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace

bool IsOrdinaryFile(std::u16string_view path) noexcept {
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

void ReplaceFileContents(std::u16string_view path, std::span<const std::uint8_t> bytes) {
    ReplacementFile file(path);
    file.Expect(bytes.size());
    file.Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    file.Commit();
}

// ---- InputFile ----

struct InputFile::Impl {
    Descriptor fd;
    std::uint64_t size = 0;
    std::u16string path;
    detail::TransferMeter meter{false};
};

InputFile::InputFile(std::u16string_view path) : m_impl(std::make_unique<Impl>()) {
    const std::string native = NativePathOrRaise(path);
    struct stat st {};
    m_impl->fd.Adopt(OpenRegularForReading(native, path, st));
    m_impl->size = static_cast<std::uint64_t>(st.st_size);
    m_impl->path = path;
    m_impl->meter.Expect(m_impl->size);
}

InputFile::~InputFile() = default;

std::uint64_t InputFile::Size() const noexcept { return m_impl->size; }

std::size_t InputFile::Read(std::span<char> buffer) {
    for (;;) {
        const ssize_t got = ::read(m_impl->fd.Get(), buffer.data(), buffer.size());
        if (got > 0) m_impl->meter.Add(static_cast<std::uint64_t>(got));
        if (got == 0) m_impl->meter.Finish();
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) RaiseFileError(errno, m_impl->path);
    }
}

// ---- ReplacementFile ----

struct ReplacementFile::Impl {
    std::u16string path;   // the target as the caller named it
    std::string target;    // the file to replace (symbolic links resolved)
    std::string temporary; // the temporary file; empty when writing in place
    Descriptor fd;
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
};

namespace {
constexpr std::size_t kWriteBufferSize = std::size_t{1} << 18;
}

ReplacementFile::ReplacementFile(std::u16string_view path) : m_impl(std::make_unique<Impl>()) {
    Impl& impl = *m_impl;
    impl.path = path;
    impl.target = NativePathOrRaise(path);
    impl.buffer.reserve(kWriteBufferSize);

    // Replace the file a symbolic link names, not the link itself.
    struct stat link {};
    if (::lstat(impl.target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* real = ::realpath(impl.target.c_str(), nullptr)) {
            impl.target = real;
            std::free(real); // NOLINT(cppcoreguidelines-no-malloc): realpath allocates with malloc
        }
    }

    struct stat st {};
    const bool exists = ::stat(impl.target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) RaiseFileError(EISDIR, path);
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe cannot be replaced; it is written in place.
        const int fd = ::open(impl.target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_TRUNC);
        if (fd < 0) RaiseFileError(errno, path);
        impl.fd.Adopt(fd);
        return;
    }

    for (int attempt = 0;; ++attempt) {
        std::string name = TemporaryName(impl.target);
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) {
            impl.fd.Adopt(fd);
            impl.temporary = std::move(name);
            break;
        }
        if (errno != EEXIST || attempt == 100) RaiseFileError(errno, path);
    }
    if (exists && ::fchmod(impl.fd.Get(), st.st_mode & 07777) != 0) {
        const int err = errno;
        impl.fd.Reset();
        ::unlink(impl.temporary.c_str());
        RaiseFileError(err, path);
    }
}

ReplacementFile::~ReplacementFile() {
    Impl& impl = *m_impl;
    impl.fd.Reset();
    if (!impl.committed && !impl.temporary.empty()) ::unlink(impl.temporary.c_str());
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
    if (impl.temporary.empty()) {
        const int err = impl.fd.Reset();
        if (err != 0) RaiseFileError(err, impl.path);
        impl.committed = true;
        impl.meter.Finish();
        return;
    }
    if (::fsync(impl.fd.Get()) != 0) RaiseFileError(errno, impl.path);
    if (const int err = impl.fd.Reset(); err != 0) RaiseFileError(err, impl.path);
    if (::rename(impl.temporary.c_str(), impl.target.c_str()) != 0) {
        RaiseFileError(errno, impl.path);
    }
    impl.committed = true;
    impl.meter.Finish();
    // Make the rename itself durable; the new content is in place either way.
    Descriptor directory(
        ::open(DirectoryOf(impl.target).c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
    if (directory) ::fsync(directory.Get());
}

} // namespace jotwick::fs
