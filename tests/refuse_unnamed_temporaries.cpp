// Loaded with LD_PRELOAD into the jotwick tool, makes open() refuse unnamed
// temporary files (O_TMPFILE) as a file system without them does, so that the
// tests see the tool's saves through named temporary files. It makes the file
// that $JOTWICK_REFUSED_MARK names when it has refused one.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

namespace {

using OpenFunction = int (*)(const char*, int, ...);

int Open(const char* symbol, const char* path, int flags, mode_t mode) {
    const auto next = reinterpret_cast<OpenFunction>(::dlsym(RTLD_NEXT, symbol));
    if (next == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        if (const char* mark = std::getenv("JOTWICK_REFUSED_MARK"); mark != nullptr) {
            const int fd = next(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd >= 0) ::close(fd);
        }
        errno = EOPNOTSUPP;
        return -1;
    }
    return next(path, flags, mode);
}

mode_t ModeOf(int flags, va_list arguments) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t)
                                                                      : 0;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return Open("open", path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return Open("open64", path, flags, mode);
}

} // extern "C"
