// Peak memory of the jotwick tool storing a large file in a new log (put) and
// writing it back out (extract), each against the size of the file, measured
// in this run on a sparse file of 1 GiB (goal: at most 1.2 times its size).
//
//   bench_memory [SIZE_MIB] [DIRECTORY]
//
// The scratch files (the sparse file, a log of about 1.33 times its size and
// the extracted copy) go to DIRECTORY (default: the system's temporary
// directory) and are removed at the end.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs the tool with `arguments` (output to /dev/null); answers the peak
// resident memory of that process in bytes, or -1 when it failed.
long long PeakOfRun(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{JOTWICK_TOOL};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int err = posix_spawn(&child, JOTWICK_TOOL, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        std::fprintf(stderr, "cannot run %s: %s\n", JOTWICK_TOOL, std::strerror(err));
        return -1;
    }
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) return -1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "jotwick %s failed\n", arguments.front().c_str());
        return -1;
    }
    return static_cast<long long>(usage.ru_maxrss) * 1024; // kilobytes on Linux
}

bool SameContent(const fs::path& a, const fs::path& b) {
    const std::string command = "cmp -s '" + a.string() + "' '" + b.string() + "'";
    return std::system(command.c_str()) == 0; // NOLINT(cert-env33-c): this program's own files
}

} // namespace

int main(int argc, char** argv) {
    const long long mebibytes = argc > 1 ? std::atoll(argv[1]) : 1024;
    if (mebibytes <= 0 || mebibytes >= 2048) {
        std::fprintf(stderr, "usage: bench_memory [SIZE_MIB below 2048] [DIRECTORY]\n");
        return 2;
    }
    std::error_code error;
    const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
    const fs::path dir = base / ("jotwick-bench-memory-" + std::to_string(::getpid()));
    if (!fs::create_directory(dir, error)) {
        std::fprintf(stderr, "cannot make %s: %s\n", dir.c_str(), error.message().c_str());
        return 1;
    }
    const fs::path file = dir / "sparse.bin", log = dir / "log.xml", out = dir / "out.bin";
    const long long size = mebibytes << 20;
    // A sparse file: its zeros cost no disk, but every byte is read and stored.
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0 || ::ftruncate(fd, size) != 0) {
            std::fprintf(stderr, "cannot make %s: %s\n", file.c_str(), std::strerror(errno));
            fs::remove_all(dir, error);
            return 1;
        }
        ::close(fd);
    }

    const long long put = PeakOfRun({"put", log.string(), "file", file.string()});
    const long long extract = put < 0 ? -1 : PeakOfRun({"extract", log.string(), "file", out.string()});
    const bool same = extract >= 0 && SameContent(file, out);
    const std::uintmax_t logSize = fs::file_size(log, error);
    fs::remove_all(dir, error);
    if (put < 0 || extract < 0) return 1;
    if (!same) {
        std::fprintf(stderr, "the extracted file differs from the stored one\n");
        return 1;
    }

    constexpr double kGoal = 1.2;
    const double mib = 1 << 20;
    std::printf("Peak memory of the jotwick tool over the size of the file (%lld MiB, sparse; "
                "log %.0f MiB)\n",
                mebibytes, static_cast<double>(logSize) / mib);
    bool met = true;
    for (const auto& [what, peak] : {std::pair{"put", put}, std::pair{"extract", extract}}) {
        const double ratio = static_cast<double>(peak) / static_cast<double>(size);
        met = met && ratio <= kGoal;
        std::printf("  %-8s peak %6.0f MiB   ratio %5.3f   goal at most %.1f   %s\n", what,
                    static_cast<double>(peak) / mib, ratio, kGoal,
                    ratio <= kGoal ? "met" : "NOT MET");
    }
    return met ? 0 : 1;
}
