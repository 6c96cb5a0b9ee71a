// bench_load's anchor: one plain read of a file into memory of its size, every page of which is
// then touched; the least that a program holding the file's bytes must do. Exits 1 when the file
// cannot be read.
//
//   read_pages FILE
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: read_pages FILE\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        std::fprintf(stderr, "read_pages: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    // Not value-initialised: the read is the first to touch these pages.
    const std::unique_ptr<unsigned char[]> bytes(new unsigned char[size + 1]);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, bytes.get() + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            std::fprintf(stderr, "read_pages: %s: %s\n", argv[1],
                         got < 0 ? std::strerror(errno) : "shorter than its size");
            return 1;
        }
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    unsigned sum = 0;
    const long page = ::sysconf(_SC_PAGESIZE);
    for (std::size_t at = 0; at < size; at += static_cast<std::size_t>(page))
        sum += bytes[at];
    // The sum is used, so the touches stay.
    volatile unsigned sink = sum;
    static_cast<void>(sink);
    return 0;
}
