// bench_load's anchor for a save: writes BYTES bytes to a new file beside TARGET, syncs it,
// renames it over TARGET and syncs the directory, as the log's save replaces its file. Exits 1
// on a failure.
//
//   write_sync TARGET BYTES
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int Fail(const std::string& what) {
    std::fprintf(stderr, "write_sync: %s: %s\n", what.c_str(), std::strerror(errno));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: write_sync TARGET BYTES\n");
        return 2;
    }
    const std::filesystem::path target = argv[1];
    const unsigned long long size = std::strtoull(argv[2], nullptr, 10);
    const std::string temporary = target.string() + ".new";
    std::vector<char> piece(1 << 20);
    for (std::size_t i = 0; i < piece.size(); ++i)
        piece[i] = static_cast<char>('A' + i % 58);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return Fail(temporary);
    for (unsigned long long done = 0; done < size;) {
        const auto want =
            static_cast<std::size_t>(std::min<unsigned long long>(piece.size(), size - done));
        const ssize_t wrote = ::write(fd, piece.data(), want);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return Fail(temporary);
        done += static_cast<unsigned long long>(wrote);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) return Fail(temporary);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return Fail(target.string());
    const std::string directory =
        target.has_parent_path() ? target.parent_path().string() : std::string(".");
    const int dir = ::open(directory.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (dir < 0 || ::fsync(dir) != 0) return Fail(directory);
    ::close(dir);
    return 0;
}
