// The jotwick tool's export, import and report on two generated logs, each
// beside its anchor measured in the same run:
//   export time / ILog Load plus Save of the same log  (goal <= 2)
//   import time / ILog Load plus Save of the same log  (goal <= 2)
//   report time / jotwick show of the same log         (goal <= 2 for the first log)
// Report and show both write their standard output to a file; `report -o`,
// which also syncs its file before it takes the name, is printed beside them.
// The logs (bench_logs.h): (a) ~64 MB, five binary entries of 9.3 MB and 20,000 short texts;
// (b) ~35 MB of 400,000 short texts under 50 parents. The tool runs as a child
// process, as a user runs it; so does show; the anchor runs in this process.
//
//   bench_tool [JOTWICK [DIR]]  JOTWICK: the tool (default: the one built beside);
//                               DIR holds the generated files (default: the temp directory)
#include "bench_logs.h"

#include "base/text.h"
#include "log/ilog.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ; // NOLINT(readability-redundant-declaration)

namespace {

using jotwick::FromUtf8;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;

double Seconds(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a program with standard output to `out` (replaced); raises when it fails.
void RunProgram(std::vector<std::string> words, const std::string& out = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + words[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(words[0] + " " + words[1] + " failed");
    }
}

void Ratio(const char* what, double seconds, const char* anchor, double anchorSeconds,
           bool goal = true) {
    std::printf("  %-7s %.3f s, %-22s %.3f s: ratio %.3f%s\n", what, seconds, anchor, anchorSeconds,
                seconds / anchorSeconds, goal ? " (goal <= 2)" : "");
}

// `reportGoal`: the report's goal holds for the binary-heavy log.
void Measure(const std::string& tool, const char* label, const std::string& path, bool reportGoal) {
    std::printf("%s: %.1f MB\n", label,
                static_cast<double>(std::filesystem::file_size(path)) / 1e6);
    const std::string json = path + ".json";
    const std::string imported = path + ".imported.xml";
    const std::string html = path + ".html";
    const std::string shown = path + ".shown.txt";
    const std::string saved = path + ".saved.xml";
    const std::u16string name = FromUtf8(path);
    const std::u16string savedName = FromUtf8(saved);
    // The log is freed outside the timed part, as the tool's exit frees it.
    std::vector<std::unique_ptr<jotwick::ILog>> done;
    double loadSave = 1e30, exportTime = 1e30, importTime = 1e30, report = 1e30, show = 1e30;
    double reportSynced = 1e30;
    for (int i = 0; i < kRuns; ++i) {
        auto log = std::make_unique<jotwick::ILog>();
        loadSave = std::min(loadSave, Seconds([&] {
                                log->Load(name);
                                log->Save(savedName);
                            }));
        done.clear();
        done.push_back(std::move(log));
        exportTime = std::min(exportTime, Seconds([&] {
                                  RunProgram({tool, "export", path, "-o", json});
                              }));
        importTime = std::min(importTime, Seconds([&] {
                                  RunProgram({tool, "import", json, imported, "--replace"});
                              }));
        report = std::min(report, Seconds([&] { RunProgram({tool, "report", path}, html); }));
        show = std::min(show, Seconds([&] { RunProgram({tool, "show", path}, shown); }));
        reportSynced = std::min(reportSynced, Seconds([&] {
                                    RunProgram({tool, "report", path, "-o", html});
                                }));
    }
    done.clear();
    Ratio("export", exportTime, "ILog Load + Save", loadSave);
    Ratio("import", importTime, "ILog Load + Save", loadSave);
    Ratio("report", report, "jotwick show", show, reportGoal);
    std::printf("  (report -o, synced before it is named: %.3f s)\n", reportSynced);
    std::printf("  (export %.1f MB of JSON, report %.1f MB of HTML)\n",
                static_cast<double>(std::filesystem::file_size(json)) / 1e6,
                static_cast<double>(std::filesystem::file_size(html)) / 1e6);
    for (const std::string& file : {json, imported, html, shown, saved})
        std::filesystem::remove(file);
}

} // namespace

int main(int argc, char** argv) {
    const std::string tool = argc > 1 ? argv[1] : JOTWICK_TOOL;
    const std::filesystem::path dir =
        argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path();
    const std::string binaryLog = (dir / "jotwick-bench-tool-binary.xml").string();
    const std::string textLog = (dir / "jotwick-bench-tool-text.xml").string();
    // This program and every tool it starts run on one processor, the one it
    // started on: on a shared machine the processors are not equally busy, and
    // the ratios are to compare the work, not where the system placed it. All
    // that is measured runs on one thread.
    cpu_set_t one;
    CPU_ZERO(&one);
    if (const int cpu = sched_getcpu(); cpu >= 0) {
        CPU_SET(cpu, &one);
        if (sched_setaffinity(0, sizeof one, &one) == 0) std::printf("(on processor %d)\n", cpu);
    }
    try {
        jotwick::bench::MakeBinaryLog(binaryLog);
        jotwick::bench::MakeTextLog(textLog);
        Measure(tool, "(a) binary log", binaryLog, true);
        Measure(tool, "(b) text log", textLog, false);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_tool: %s\n", error.what());
        return 1;
    }
    std::filesystem::remove(binaryLog);
    std::filesystem::remove(textLog);
    return 0;
}
