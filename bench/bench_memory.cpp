// Peak memory of the jotwick tool on large values, each against the size of
// the value, measured in this run:
//   - storing a sparse file of 1 GiB in a new log (put) and writing it back
//     out (extract): goals at most 1.2 times its size, and for extract at most
//     1.1 times the size of the log, which the tool's load may leave the value
//     in; then the log as a tree (show), which gives the file's size alone:
//     goal at most 0.1 times the log;
//   - a log holding one text of 512 MiB (written here as XML): writing it out
//     (get, goal at most 2), and the whole log as a tree (show) and as a page
//     (report), goal at most 3 each.
//
//   bench_memory [--file MIB] [--text MIB] [DIRECTORY]
//
// --file 0 or --text 0 leaves that part out. The scratch files (the sparse
// file, a log of about 1.33 times its size and the extracted copy; the log of
// the text) go to DIRECTORY (default: the system's temporary directory) and
// are removed at the end.
#include "child_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr double kMebibyte = 1 << 20;

// Runs the tool with `arguments` (output to /dev/null); answers the peak
// resident memory of that process in bytes, or -1 when it failed.
long long PeakOfRun(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{JOTWICK_TOOL};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const jotwick::bench::ChildRun run = jotwick::bench::RunChild(std::move(words));
    if (!run.succeeded) {
        std::fprintf(stderr, "%s\n", run.problem.c_str());
        return -1;
    }
    return static_cast<long long>(run.peakBytes);
}

bool SameContent(const fs::path& a, const fs::path& b) {
    const std::string command = "cmp -s '" + a.string() + "' '" + b.string() + "'";
    return std::system(command.c_str()) == 0; // NOLINT(cert-env33-c): this program's own files
}

struct Figure {
    const char* what;
    long long peak;
    double goal;
    long long over = 0; // what the peak is measured against, when not the value's size
};

// Prints one line a figure; true when each met its goal.
bool Print(const std::vector<Figure>& figures, long long size) {
    bool met = true;
    for (const Figure& figure : figures) {
        const long long over = figure.over > 0 ? figure.over : size;
        const double ratio = static_cast<double>(figure.peak) / static_cast<double>(over);
        met = met && ratio <= figure.goal;
        std::printf("  %-8s peak %6.0f MiB   ratio %5.3f%s   goal at most %.1f   %s\n", figure.what,
                    static_cast<double>(figure.peak) / kMebibyte, ratio,
                    figure.over > 0 ? " of the log" : "", figure.goal,
                    ratio <= figure.goal ? "met" : "NOT MET");
    }
    return met;
}

// put and extract of a sparse file of `size` bytes; 0 when the goals are met,
// 1 otherwise or on failure.
int MeasureFile(const fs::path& dir, long long size) {
    const fs::path file = dir / "sparse.bin", log = dir / "files.xml", out = dir / "out.bin";
    // A sparse file: its zeros cost no disk, but every byte is read and stored.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || ::ftruncate(fd, size) != 0) {
        std::fprintf(stderr, "cannot make %s: %s\n", file.c_str(), std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return 1;
    }
    ::close(fd);
    const long long put = PeakOfRun({"--quiet", "put", log.string(), "file", file.string()});
    const long long extract =
        put < 0 ? -1 : PeakOfRun({"--quiet", "extract", log.string(), "file", out.string()});
    const bool same = extract >= 0 && SameContent(file, out);
    const long long show = extract < 0 ? -1 : PeakOfRun({"show", log.string()});
    std::error_code error;
    const std::uintmax_t logSize = fs::file_size(log, error);
    fs::remove(file, error);
    fs::remove(out, error);
    fs::remove(log, error);
    if (put < 0 || extract < 0 || show < 0) return 1;
    if (!same) {
        std::fprintf(stderr, "the extracted file differs from the stored one\n");
        return 1;
    }
    std::printf("Peak memory of the jotwick tool over the size of the file (%.0f MiB, sparse; "
                "log %.0f MiB)\n",
                static_cast<double>(size) / kMebibyte, static_cast<double>(logSize) / kMebibyte);
    // The tool's load leaves the value's base64 text in the log's file, and extract
    // decodes it as it reads it again: extract and show are measured against the log.
    const auto ofLog = static_cast<long long>(logSize);
    return Print({{"put", put, 1.2}, {"extract", extract, 1.1, ofLog}, {"show", show, 0.1, ofLog}},
                 size)
               ? 0
               : 1;
}

// get, show and report of a log holding one text of `size` bytes (of UTF-8:
// lines of ASCII with a two-byte letter and a character that XML escapes).
int MeasureText(const fs::path& dir, long long size) {
    const fs::path log = dir / "text.xml";
    constexpr std::string_view kLine =
        "A line of the notes of the day, caf\xC3\xA9 & tea, 2026-12-25.\n";
    constexpr std::string_view kEscapedLine =
        "A line of the notes of the day, caf\xC3\xA9 &amp; tea, 2026-12-25.\n";
    {
        std::ofstream xml(log, std::ios::binary);
        xml << "<?xml version='1.0'?>\n<ROOT xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">"
               "<TEXT_SECTION><notes>";
        constexpr long long kLinesPerChunk = 16384;
        std::string chunk;
        for (long long i = 0; i < kLinesPerChunk; ++i)
            chunk += kEscapedLine;
        const long long lines = size / static_cast<long long>(kLine.size());
        for (long long done = 0; done < lines; done += kLinesPerChunk) {
            const long long now = std::min(kLinesPerChunk, lines - done);
            xml.write(chunk.data(), static_cast<std::streamsize>(now) *
                                        static_cast<std::streamsize>(kEscapedLine.size()));
        }
        // ASCII up to the size.
        xml << std::string(static_cast<std::size_t>(size % static_cast<long long>(kLine.size())),
                           'x');
        xml << "</notes></TEXT_SECTION></ROOT>";
        if (!xml.flush()) {
            std::fprintf(stderr, "cannot write %s\n", log.c_str());
            return 1;
        }
    }
    const long long get = PeakOfRun({"get", log.string(), "notes"});
    const long long show = get < 0 ? -1 : PeakOfRun({"show", log.string()});
    const long long report = show < 0 ? -1 : PeakOfRun({"report", log.string()});
    std::error_code error;
    fs::remove(log, error);
    if (get < 0 || show < 0 || report < 0) return 1;
    std::printf("Peak memory of the jotwick tool over the size of the text (%.0f MiB of UTF-8)\n",
                static_cast<double>(size) / kMebibyte);
    return Print({{"get", get, 2}, {"show", show, 3}, {"report", report, 3}}, size) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    long long fileMib = 1024;
    long long textMib = 512;
    fs::path base;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if ((word == "--file" || word == "--text") && i + 1 < argc) {
            (word == "--file" ? fileMib : textMib) = std::atoll(argv[++i]);
        } else if (base.empty() && !word.starts_with("-")) {
            base = word;
        } else {
            fileMib = -1;
        }
    }
    // The log's 32-bit lengths: a file below 2 GiB (stored as base64), a text below 4 GiB.
    if (fileMib < 0 || fileMib >= 2048 || textMib < 0 || textMib >= 4096) {
        std::fprintf(stderr, "usage: bench_memory [--file MIB below 2048] [--text MIB below 4096] "
                             "[DIRECTORY]\n");
        return 2;
    }
    std::error_code error;
    if (base.empty()) base = fs::temp_directory_path();
    const fs::path dir = base / ("jotwick-bench-memory-" + std::to_string(::getpid()));
    if (!fs::create_directory(dir, error)) {
        std::fprintf(stderr, "cannot make %s: %s\n", dir.c_str(), error.message().c_str());
        return 1;
    }
    int status = 0;
    if (fileMib > 0) status |= MeasureFile(dir, fileMib << 20);
    if (textMib > 0) status |= MeasureText(dir, textMib << 20);
    fs::remove_all(dir, error);
    return status;
}
