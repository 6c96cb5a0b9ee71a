// Loaded with LD_PRELOAD into the jotwick tool. With $JOTWICK_REFUSE_RENAME
// set, every rename over an existing file is refused as one over a mount point
// (EBUSY), as for a single file mounted into a container, so that saves
// rewrite the log in place. With $JOTWICK_FAULT_AT=N, the process sends itself the signal
// $JOTWICK_FAULT_SIGNAL just before its N-th pwrite, fsync or ftruncate: the
// steps of a rewrite, one kill point each.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>

namespace {

std::atomic<long> g_calls{0};

void MaybeEnd() {
    static const long at = [] {
        const char* text = std::getenv("JOTWICK_FAULT_AT");
        return text != nullptr ? std::atol(text) : 0L;
    }();
    if (at <= 0 || g_calls.fetch_add(1) + 1 != at) return;
    const char* signal = std::getenv("JOTWICK_FAULT_SIGNAL");
    ::kill(::getpid(), signal != nullptr ? std::atoi(signal) : SIGKILL);
}

bool RenameRefused(int directory, const char* to) {
    return std::getenv("JOTWICK_REFUSE_RENAME") != nullptr &&
           ::faccessat(directory, to, F_OK, AT_SYMLINK_NOFOLLOW) == 0;
}

template <typename Function>
Function Next(const char* symbol) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, symbol));
}

} // namespace

extern "C" {

#define JOTWICK_VISIBLE __attribute__((visibility("default")))

JOTWICK_VISIBLE int rename(const char* from, const char* to) {
    if (RenameRefused(AT_FDCWD, to)) {
        errno = EBUSY;
        return -1;
    }
    return Next<int (*)(const char*, const char*)>("rename")(from, to);
}

JOTWICK_VISIBLE int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) {
    if (RenameRefused(toDirectory, to)) {
        errno = EBUSY;
        return -1;
    }
    return Next<int (*)(int, const char*, int, const char*)>("renameat")(fromDirectory, from,
                                                                         toDirectory, to);
}

JOTWICK_VISIBLE ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    MaybeEnd();
    return Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, data, size, offset);
}

JOTWICK_VISIBLE ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
    MaybeEnd();
    return Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64")(fd, data, size, offset);
}

JOTWICK_VISIBLE int fsync(int fd) {
    MaybeEnd();
    return Next<int (*)(int)>("fsync")(fd);
}

JOTWICK_VISIBLE int ftruncate(int fd, off_t size) {
    MaybeEnd();
    return Next<int (*)(int, off_t)>("ftruncate")(fd, size);
}

JOTWICK_VISIBLE int ftruncate64(int fd, off64_t size) {
    MaybeEnd();
    return Next<int (*)(int, off64_t)>("ftruncate64")(fd, size);
}

} // extern "C"
