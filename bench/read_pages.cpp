// bench_load's anchors for a load: the least that a program must do to have a file's bytes.
//   read_pages FILE         maps the file and touches every page of it: one plain read of the
//                           file from the page cache, the anchor of the goals;
//   read_pages --copy FILE  reads it with read(2) into memory of its size, which it allocates
//                           untouched: the read and the copy into fresh pages of a program's own.
// Exits 1 when the file cannot be read.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

int Fail(const char* path, const char* why) {
    std::fprintf(stderr, "read_pages: %s: %s\n", path, why);
    return 1;
}

// One byte of every page, summed so that the touches stay.
void TouchPages(const unsigned char* bytes, std::size_t size) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    unsigned sum = 0;
    for (std::size_t at = 0; at < size; at += page)
        sum += bytes[at];
    volatile unsigned sink = sum;
    static_cast<void>(sink);
}

} // namespace

int main(int argc, char** argv) {
    const bool copy = argc == 3 && std::string_view(argv[1]) == "--copy";
    if (argc != (copy ? 3 : 2)) {
        std::fprintf(stderr, "usage: read_pages [--copy] FILE\n");
        return 2;
    }
    const char* path = argv[argc - 1];
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return Fail(path, std::strerror(errno));
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size == 0) return 0;
    if (!copy) {
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) return Fail(path, std::strerror(errno));
        TouchPages(static_cast<const unsigned char*>(mapped), size);
        ::munmap(mapped, size);
        ::close(fd);
        return 0;
    }
    // Not value-initialised: the read is the first to touch these pages.
    const std::unique_ptr<unsigned char[]> bytes(new unsigned char[size]);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, bytes.get() + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Fail(path, std::strerror(errno));
        if (got == 0) return Fail(path, "shorter than its size");
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    TouchPages(bytes.get(), size);
    return 0;
}
