// How a load should take in its file: one read into a block of its own (what
// Document::Load does) against a private read-only mapping of the file whose
// every page is touched, with and without MAP_POPULATE. Each figure is the
// shortest of the rounds, which take turns; the mappings are printed as ratios
// to the read. A mapping would also have to survive the file being truncated
// under it (SIGBUS), which the read never meets.
//
//   bench_input FILE [ROUNDS]
#include "base/text.h"
#include "xml/file_source.h"
#include "xml/store.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads one byte of every page, so that each is mapped in.
unsigned Touch(const unsigned char* data, std::size_t size) {
    unsigned sum = 0;
    for (std::size_t at = 0; at < size; at += 4096)
        sum += data[at];
    return sum;
}

double TimeRead(const std::string& path, unsigned& sink) {
    const Clock::time_point start = Clock::now();
    const jotwick::xml::ByteBuffer bytes =
        jotwick::xml::detail::ReadWholeFile(jotwick::FromUtf8(path));
    sink += Touch(bytes.data(), bytes.size());
    return SecondsSince(start);
}

double TimeMapping(const std::string& path, int flags, unsigned& sink) {
    const Clock::time_point start = Clock::now();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    struct stat info {};
    fstat(fd, &info);
    const auto size = static_cast<std::size_t>(info.st_size);
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | flags, fd, 0);
    close(fd);
    if (map == MAP_FAILED) {
        std::perror("mmap");
        std::exit(1);
    }
    sink += Touch(static_cast<const unsigned char*>(map), size);
    munmap(map, size);
    return SecondsSince(start);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_input FILE [ROUNDS]\n");
        return 2;
    }
    const std::string path = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    double read = 1e9;
    double mapped = 1e9;
    double populated = 1e9;
    unsigned sink = 0;
    for (int i = 0; i < rounds; ++i) {
        read = std::min(read, TimeRead(path, sink));
        mapped = std::min(mapped, TimeMapping(path, 0, sink));
        populated = std::min(populated, TimeMapping(path, MAP_POPULATE, sink));
    }
    std::printf("%s (checksum %u)\n", path.c_str(), sink);
    std::printf("  one read into a block  %8.4f s  1.00\n", read);
    std::printf("  mapping, pages touched %8.4f s  %.2f\n", mapped, mapped / read);
    std::printf("  mapping, MAP_POPULATE  %8.4f s  %.2f\n", populated, populated / read);
    return 0;
}
