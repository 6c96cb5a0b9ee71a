// Replacing a file's content on POSIX systems: a temporary file beside it
// (unnamed where the system has O_TMPFILE), renamed over it or, where that is
// refused, copied into it through the rewrite journal.
#include "file_native_posix.h"
#include "file_rewrite.h"
#include "file_system.h"
#include "file_system_internal.h"
#include "file_temporary.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jotwick::fs {
namespace {

using detail::RaiseFileError;

// ---- Temporary files removed on signals ----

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

namespace native {

struct Replacement {
    std::u16string path;   // the target as the caller named it
    std::string target;    // the file to replace (symbolic links followed)
    std::string temporary; // the temporary file's name; empty while it has none
    File fd;
    bool inPlace = false;     // writing the target itself: a stream or a descriptor
    bool stagedAside = false; // the content waits outside the directory for a rewrite in place
    int pendingSlot = -1;     // the temporary's slot for removal on a signal
    bool committed = false;

    int Fd() const noexcept { return static_cast<int>(fd.Get()); }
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

void Replacement::OpenTemporary(const struct stat* existing) {
#ifdef O_TMPFILE
    // An unnamed file: a process killed before Commit leaves nothing behind.
    const int unnamed =
        ::open(DirectoryOf(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC | O_NOCTTY, 0666);
    if (unnamed >= 0) fd.Adopt(unnamed);
#endif
    if (!fd) {
        std::string name;
        const Error err =
            detail::CreateTemporary(target, name, [this](const std::string& candidate) {
                pendingSlot = RegisterPending(candidate);
                const int named = ::open(candidate.c_str(),
                                         O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
                if (named >= 0) {
                    fd.Adopt(named);
                    return Error{0};
                }
                const Error error = static_cast<Error>(errno);
                UnregisterPending(pendingSlot);
                return error;
            });
        if (err == 0) {
            temporary = std::move(name);
        } else {
            // A directory that refuses new files: a file that may be written is
            // rewritten in place, from a copy kept elsewhere meanwhile.
            const bool refused = err == EACCES || err == EPERM;
            if (refused && existing != nullptr && StageAside()) return;
            if (refused) RaiseDirectoryRefusal(static_cast<int>(err), target, path);
            RaiseFileError(static_cast<int>(err), path);
        }
    }
    if (existing == nullptr) return;
    // The owner first: changing it may clear the set-user-id bits that fchmod then sets.
    if (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid()) {
        (void)::fchown(Fd(), existing->st_uid, existing->st_gid); // where permitted
    }
    if (::fchmod(Fd(), existing->st_mode & 07777) != 0) {
        const int err = errno;
        (void)fd.Reset();
        RemoveTemporary();
        RaiseFileError(err, path);
    }
}

// Keeps the new content in an unnamed file outside the target's directory
// (the system's temporary directory, or memory), for a rewrite in place; false
// when there is no such file.
bool Replacement::StageAside() noexcept {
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
void Replacement::NameTemporary() {
    if (!temporary.empty()) return;
    const std::string self = "/proc/self/fd/" + std::to_string(Fd());
    std::string name;
    const Error err = detail::CreateTemporary(target, name, [&](const std::string& candidate) {
        pendingSlot = RegisterPending(candidate);
        int linked =
            ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW);
#ifdef AT_EMPTY_PATH
        if (linked != 0 && errno == ENOENT) // no /proc; needs CAP_DAC_READ_SEARCH
            linked = ::linkat(Fd(), "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH);
#endif
        if (linked == 0) return Error{0};
        const Error error = static_cast<Error>(errno);
        UnregisterPending(pendingSlot);
        return error;
    });
    if (err != 0) RaiseFileError(static_cast<int>(err), path);
    temporary = std::move(name);
}

// Copies the complete temporary file over the target in place, for a target
// that cannot be renamed over (a mount point, another device, a directory that
// refuses the rename), through the journal at the target's end.
void Replacement::RewriteTarget() {
    File out(::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (!out) RaiseFileError(errno, path);
    if (const Error err = detail::RewriteInPlace(out.Get(), fd.Get()); err != 0) Raise(err, path);
    if (const Error err = out.Reset(); err != 0) Raise(err, path);
}

void ReplacementEnd::operator()(Replacement* replacement) const noexcept {
    (void)replacement->fd.Reset();
    if (!replacement->committed) replacement->RemoveTemporary();
    UnregisterPending(replacement->pendingSlot);
    delete replacement;
}

ReplacementPtr BeginReplacement(std::u16string_view path) {
    ReplacementPtr replacement(new Replacement);
    Replacement& r = *replacement;
    r.path = path;
    const Destination destination = FollowLinks(ToNativeOrRaise(path), path);
    r.target = destination.file;

    if (destination.descriptor >= 0) {
        // A descriptor of this process: written at its own position, so that
        // `>> file` appends and a pipe gets the bytes in order.
        const int fd = ::fcntl(destination.descriptor, F_DUPFD_CLOEXEC, 3);
        if (fd < 0) RaiseFileError(errno, path);
        r.fd.Adopt(fd);
        r.inPlace = true;
        return replacement;
    }

    struct stat st {};
    const bool exists = ::stat(r.target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) RaiseFileError(EISDIR, path);
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe cannot be replaced; it is written in place.
        const int fd = ::open(r.target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) RaiseFileError(errno, path);
        r.fd.Adopt(fd);
        r.inPlace = true;
        return replacement;
    }
    if (int err = 0; exists && !MayWrite(r.target, st, err)) RaiseFileError(err, path);
    r.OpenTemporary(exists ? &st : nullptr);
    return replacement;
}

Handle OutputOf(const Replacement& replacement) noexcept { return replacement.fd.Get(); }

Error CommitReplacement(Replacement& r, std::u16string_view path) {
    if (r.inPlace) {
        r.committed = true;
        return r.fd.Reset();
    }
    if (::fsync(r.Fd()) != 0) RaiseFileError(errno, path);
    if (r.stagedAside) {
        r.RewriteTarget();
    } else {
        r.NameTemporary();
        if (::rename(r.temporary.c_str(), r.target.c_str()) == 0) {
            UnregisterPending(r.pendingSlot);
            r.temporary.clear();
        } else if (const int err = errno; !MayRewriteInPlace(err, r.target)) {
            RaiseFileError(err, path);
        } else {
            r.RemoveTemporary(); // what it holds stays open for the copy
            r.RewriteTarget();
        }
    }
    r.committed = true;
    if (const Error err = r.fd.Reset(); err != 0) return err;
    // Make the rename itself durable; the new content is in place either way.
    const File directory(::open(DirectoryOf(r.target).c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
    if (directory) ::fsync(static_cast<int>(directory.Get()));
    return 0;
}

} // namespace native
} // namespace jotwick::fs
