// The document layer's load and save, each beside its anchor measured in the same run:
//   load time   / a bare expat parse of the same file with empty handlers   (goal <= 1.15)
//   peak memory / the file's size (RSS growth of a fresh process)           (goal <= 1.5)
//   save time   / pugixml's save_file of the same document built in pugixml (goal <= 1.0)
// on two generated logs: (a) ~64 MB, mostly a few multi-MB binary entries
// plus 20,000 short texts; (b) ~35 MB of 400,000 short texts under 50 parents.
//
//   bench_xml [DIR [--keep]]  DIR holds the generated files (default: the temp
//                             directory); --keep leaves them there
//   bench_xml DIR --generate  only writes the two files into DIR, for other measurements
#include "bare_expat.h"
#include "base/text.h"
#include "bench_logs.h"
#include "xml/document.h"

#include <pugixml.hpp>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using jotwick::FromUtf8;
using jotwick::bench::BareExpat;
using jotwick::bench::MakeBinaryLog;
using jotwick::bench::MakeTextLog;
using jotwick::bench::SaveToFile;
namespace xml = jotwick::xml;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;

double Seconds(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The shortest of kRuns runs of each of `a` and `b`, interleaved.
std::pair<double, double> BestOf(const std::function<void()>& a, const std::function<void()>& b) {
    double bestA = 1e30;
    double bestB = 1e30;
    for (int i = 0; i < kRuns; ++i) {
        bestA = std::min(bestA, Seconds(a));
        bestB = std::min(bestB, Seconds(b));
    }
    return {bestA, bestB};
}

long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0) return std::atol(line.c_str() + length + 1);
    }
    return -1;
}

// In a fresh process: the growth of peak RSS while loading `path`, in bytes.
double PeakGrowth(const char* self, const std::string& path) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        execl(self, self, "--peak", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    char text[64] = {};
    const ssize_t got = read(pipeEnds[0], text, sizeof text - 1);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return got > 0 ? std::atof(text) : -1;
}

int PeakChild(const std::string& path) {
    const long before = StatusKb("VmRSS:");
    xml::Document document;
    if (!document.Load(FromUtf8(path))) return 1;
    const long peak = StatusKb("VmHWM:");
    std::printf("%f\n", static_cast<double>(peak - before) * 1024.0);
    return 0;
}

void Measure(const char* self, const char* label, const std::string& path) {
    const double size = static_cast<double>(std::filesystem::file_size(path));
    std::printf("%s: %.1f MB\n", label, size / 1e6);

    // The documents are freed outside the timed part: Load alone is measured.
    bool ok = true;
    const std::u16string name = FromUtf8(path);
    std::vector<std::unique_ptr<xml::Document>> loaded;
    const auto loadOnce = [&] {
        auto document = std::make_unique<xml::Document>();
        const auto start = Clock::now();
        ok = ok && document->Load(name).ok;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        loaded.push_back(std::move(document));
        return seconds;
    };
    double bestLoad = 1e30;
    double expatNs = 1e30;
    double expatPlain = 1e30;
    for (int i = 0; i < kRuns; ++i) {
        bestLoad = std::min(bestLoad, loadOnce());
        loaded.clear();
        expatNs = std::min(expatNs, Seconds([&] { ok = ok && BareExpat(path, true); }));
        expatPlain = std::min(expatPlain, Seconds([&] { ok = ok && BareExpat(path, false); }));
    }
    if (!ok) std::printf("  LOAD FAILED\n");
    std::printf("  load %.3f s, bare expat (namespaces, as the layer) %.3f s: ratio %.3f (goal <= "
                "1.15)\n",
                bestLoad, expatNs, bestLoad / expatNs);
    std::printf("  load %.3f s, bare expat (no namespaces)            %.3f s: ratio %.3f\n",
                bestLoad, expatPlain, bestLoad / expatPlain);

    const double growth = PeakGrowth(self, path);
    std::printf("  peak memory growth %.1f MB, file %.1f MB: ratio %.3f (goal <= 1.5)\n",
                growth / 1e6, size / 1e6, growth / size);

    xml::Document ours;
    ours.Load(FromUtf8(path));
    pugi::xml_document theirs;
    theirs.load_file(path.c_str(),
                     pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata);
    const std::string outOurs = path + ".ours";
    const std::string outTheirs = path + ".pugixml";
    const auto [save, pugiSave] =
        BestOf([&] { SaveToFile(ours, outOurs); },
               [&] { theirs.save_file(outTheirs.c_str(), "", pugi::format_raw); });
    std::printf("  save %.3f s, pugixml save_file %.3f s: ratio %.3f (goal <= 1.0)\n", save,
                pugiSave, save / pugiSave);
    std::filesystem::remove(outOurs);
    std::filesystem::remove(outTheirs);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--peak") return PeakChild(argv[2]);
    const std::filesystem::path dir =
        argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path();
    const std::string binaryLog = (dir / "jotwick-bench-binary.xml").string();
    const std::string textLog = (dir / "jotwick-bench-text.xml").string();
    MakeBinaryLog(binaryLog);
    MakeTextLog(textLog);
    if (argc > 2 && std::string(argv[2]) == "--generate") return 0;
    Measure(argv[0], "(a) binary log", binaryLog);
    Measure(argv[0], "(b) text log", textLog);
    if (!(argc > 2 && std::string(argv[2]) == "--keep")) {
        std::filesystem::remove(binaryLog);
        std::filesystem::remove(textLog);
    }
    return 0;
}
