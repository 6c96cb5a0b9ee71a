// How the log scales with many tags, and how fast it stores and writes back a
// large file, each figure printed as a ratio to an anchor measured in this run.
//
// Tags: SetTextData, GetTextData of each and a full enumeration, for N = 1,000
// and N = 100,000 distinct tags under one parent; the time per operation at
// 100,000 over that at 1,000 (goal: at most 2).
// Files: SetBinaryData and GetBinaryData of a 100 MB file against GNU base64
// and base64 -d on the same file, run as child processes (goal: each at least
// 2 times faster).
#include "base/text.h"
#include "log/ilog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct TagTimes {
    double set = 0, get = 0, enumerate = 0; // seconds per operation
};

TagTimes MeasureTags(int count) {
    std::vector<std::u16string> tags;
    tags.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        tags.push_back(u"tag" + jotwick::ToDecimal(i));
    jotwick::ILog log;
    log.SetMessageHandler([](std::u16string_view) { std::abort(); });
    TagTimes times;

    auto start = Clock::now();
    for (const auto& tag : tags)
        log.SetTextData(tag, u"value");
    times.set = SecondsSince(start) / count;

    start = Clock::now();
    std::size_t total = 0;
    for (const auto& tag : tags)
        total += log.GetTextData(tag).size();
    times.get = SecondsSince(start) / count;

    start = Clock::now();
    int listed = 0;
    for (std::u16string name = log.GetFirstTextTag(); !name.empty(); name = log.GetNextTextTag()) {
        ++listed;
    }
    times.enumerate = SecondsSince(start) / count;
    if (listed != count || total != 5u * static_cast<std::size_t>(count)) std::abort();
    return times;
}

// The best of several runs, per operation.
TagTimes BestTags(int count, int runs) {
    TagTimes best{1e9, 1e9, 1e9};
    for (int i = 0; i < runs; ++i) {
        const TagTimes t = MeasureTags(count);
        best.set = std::min(best.set, t.set);
        best.get = std::min(best.get, t.get);
        best.enumerate = std::min(best.enumerate, t.enumerate);
    }
    return best;
}

// Runs the command line `args` with standard output to `output`; answers the seconds.
double Spawn(std::vector<std::string> args, const std::string& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot run %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = SecondsSince(start);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
    return seconds;
}

void Report(const char* what, double ratio, const char* goal, bool met) {
    std::printf("%-44s %8.2f   goal %s   %s\n", what, ratio, goal, met ? "met" : "NOT MET");
}

} // namespace

int main() {
    std::printf("Tags: time per operation at N = 100,000 over N = 1,000\n");
    const TagTimes small = BestTags(1000, 20);
    const TagTimes large = BestTags(100000, 3);
    std::printf("  per op at 1,000:   set %.0f ns, get %.0f ns, enumerate %.0f ns\n",
                small.set * 1e9, small.get * 1e9, small.enumerate * 1e9);
    std::printf("  per op at 100,000: set %.0f ns, get %.0f ns, enumerate %.0f ns\n",
                large.set * 1e9, large.get * 1e9, large.enumerate * 1e9);
    const double ratios[3] = {large.set / small.set, large.get / small.get,
                              large.enumerate / small.enumerate};
    Report("  SetTextData   100,000 / 1,000", ratios[0], "<= 2", ratios[0] <= 2);
    Report("  GetTextData   100,000 / 1,000", ratios[1], "<= 2", ratios[1] <= 2);
    Report("  enumeration   100,000 / 1,000", ratios[2], "<= 2", ratios[2] <= 2);

    namespace stdfs = std::filesystem;
    const stdfs::path dir =
        stdfs::temp_directory_path() / ("jotwick-bench-" + std::to_string(getpid()));
    stdfs::create_directories(dir);
    const std::string input = (dir / "input.bin").string();
    {
        std::vector<char> bytes(100u << 20);
        std::mt19937_64 random(42);
        for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            const std::uint64_t word = random();
            std::copy_n(reinterpret_cast<const char*>(&word), 8, bytes.data() + i);
        }
        std::ofstream(input, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::printf("Files: a 100 MB file, GNU base64 time over the log's time\n");
    double encode = 1e9, decode = 1e9, decodeSynced = 1e9, set = 1e9, get = 1e9;
    for (int run = 0; run < 3; ++run) {
        encode = std::min(encode, Spawn({"base64", input}, (dir / "input.b64").string()));
        const double decoding =
            Spawn({"base64", "-d", (dir / "input.b64").string()}, (dir / "decoded.bin").string());
        decode = std::min(decode, decoding);
        // GetBinaryData puts its file on disk before it returns; base64 -d
        // leaves that to the system, so time its flush (sync FILE) as well.
        decodeSynced = std::min(
            decodeSynced, decoding + Spawn({"sync", (dir / "decoded.bin").string()}, "/dev/null"));
        jotwick::ILog log;
        log.SetMessageHandler([](std::u16string_view text) {
            std::fprintf(stderr, "%s\n", jotwick::ToUtf8Lossy(text).c_str());
            std::abort();
        });
        auto start = Clock::now();
        log.SetBinaryData(u"file", jotwick::FromUtf8(input));
        set = std::min(set, SecondsSince(start));
        start = Clock::now();
        log.GetBinaryData(u"file", jotwick::FromUtf8((dir / "written.bin").string()));
        get = std::min(get, SecondsSince(start));
    }
    std::printf("  base64 %.3f s, base64 -d %.3f s, SetBinaryData %.3f s, GetBinaryData %.3f s\n",
                encode, decode, set, get);
    Report("  SetBinaryData vs base64", encode / set, ">= 2", encode / set >= 2);
    Report("  GetBinaryData vs base64 -d", decode / get, ">= 2", decode / get >= 2);
    std::printf("  (base64 -d with its output flushed to disk: %.3f s, ratio %.2f)\n", decodeSynced,
                decodeSynced / get);
    const bool same = stdfs::file_size(dir / "written.bin") == stdfs::file_size(input);
    stdfs::remove_all(dir);
    if (!same) {
        std::fprintf(stderr, "the written file differs in size\n");
        return 1;
    }
    return 0;
}
