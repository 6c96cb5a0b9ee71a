// What the Python module adds: storing and reading back 100,000 short texts
// and a 100 MB bytes value through jotwick::Log from C++ and from Python
// (bench_python.py, the same work through the module), in alternating rounds
// of this run; the best of each is compared (goal: Python at most 1.3 times C++).
// Then four Python threads with a log each against the same logs one after
// another: with the GIL released during Load, Save and large values, the
// threads take less time. Last, bench_readback.py: reading a log back from
// Python against ElementTree and sqlite3.
#include "log/log.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCount = 100'000;
constexpr std::size_t kSize = std::size_t{100} << 20;
constexpr int kRounds = 5;

struct Times {
    double texts = 0;
    double bytes = 0;
    double Total() const { return texts + bytes; }
};

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "bench_python: %s\n", what);
    std::exit(1);
}

Times RunCpp() {
    std::vector<std::string> tags;
    std::vector<std::string> texts;
    std::size_t expected = 0;
    for (int i = 0; i < kCount; ++i) {
        tags.push_back("note" + std::to_string(i));
        texts.push_back("short text " + std::to_string(i));
        expected += texts.back().size();
    }
    std::vector<std::byte> value(kSize);
    for (std::size_t i = 0; i < kSize; ++i)
        value[i] = static_cast<std::byte>(i);

    jotwick::Log log;
    Times times;
    auto start = Clock::now();
    for (std::size_t i = 0; i < tags.size(); ++i)
        log.set(tags[i], texts[i]);
    std::size_t total = 0;
    for (const std::string& tag : tags)
        total += log.get(tag)->size();
    times.texts = SecondsSince(start);

    start = Clock::now();
    log.put_bytes("value", value);
    const std::vector<std::byte> back = log.get_bytes("value");
    times.bytes = SecondsSince(start);
    if (total != expected || back != value) Fail("the log gave back other values");
    return times;
}

// Runs bench_python.py once (with `mode` as its argument when not null) and reads its two figures.
// The environment of the scripts: PYTHONPATH names the built module.
std::vector<char*> ScriptEnvironment(std::string& pythonPath) {
    pythonPath = "PYTHONPATH=" JOTWICK_PYTHON_MODULE_DIR;
    std::vector<char*> environment = {pythonPath.data()};
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (std::string_view(*variable).rfind("PYTHONPATH=", 0) != 0)
            environment.push_back(*variable);
    environment.push_back(nullptr);
    return environment;
}

std::pair<double, double> RunScript(const char* mode) {
    int pipe[2];
    if (::pipe(pipe) != 0) Fail("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    std::string pythonPath;
    std::vector<char*> environment = ScriptEnvironment(pythonPath);
    char python[] = JOTWICK_PYTHON_EXECUTABLE;
    char script[] = JOTWICK_BENCH_SCRIPT;
    std::string modeArgument = mode == nullptr ? "" : mode;
    char* arguments[] = {python, script, mode == nullptr ? nullptr : modeArgument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, python, &actions, nullptr, arguments, environment.data()) != 0)
        Fail("cannot start " JOTWICK_PYTHON_EXECUTABLE);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    std::string output;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::pair<double, double> figures;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(output.c_str(), "%lf %lf", &figures.first, &figures.second) != 2)
        Fail("bench_python.py failed");
    return figures;
}

// Runs bench_readback.py, which prints its own figures.
void RunReadback() {
    std::string pythonPath;
    std::vector<char*> environment = ScriptEnvironment(pythonPath);
    char python[] = JOTWICK_PYTHON_EXECUTABLE;
    char script[] = JOTWICK_READBACK_SCRIPT;
    char* arguments[] = {python, script, nullptr};
    std::fflush(stdout);
    pid_t child = 0;
    if (posix_spawn(&child, python, nullptr, nullptr, arguments, environment.data()) != 0)
        Fail("cannot start " JOTWICK_PYTHON_EXECUTABLE);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("bench_readback.py failed");
}

Times RunPython() {
    const auto [texts, bytes] = RunScript(nullptr);
    return {texts, bytes};
}

void KeepBest(Times& best, const Times& round) {
    best.texts = std::min(best.texts, round.texts);
    best.bytes = std::min(best.bytes, round.bytes);
}

} // namespace

int main() {
    Times cpp{1e9, 1e9};
    Times python{1e9, 1e9};
    for (int round = 0; round < kRounds; ++round) {
        KeepBest(cpp, RunCpp());
        KeepBest(python, RunPython());
    }
    std::printf("best of %d rounds         C++ (s)   Python (s)   Python / C++\n", kRounds);
    std::printf("100,000 texts set, get   %8.3f   %10.3f   %12.2f\n", cpp.texts, python.texts,
                python.texts / cpp.texts);
    std::printf("100 MB put, get          %8.3f   %10.3f   %12.2f\n", cpp.bytes, python.bytes,
                python.bytes / cpp.bytes);
    const double ratio = python.Total() / cpp.Total();
    std::printf("both                     %8.3f   %10.3f   %12.2f   (goal: at most 1.30) %s\n",
                cpp.Total(), python.Total(), ratio, ratio <= 1.3 ? "met" : "NOT MET");

    double serial = 1e9;
    double parallel = 1e9;
    for (int round = 0; round < 3; ++round) {
        const auto [one, four] = RunScript("threads");
        serial = std::min(serial, one);
        parallel = std::min(parallel, four);
    }
    std::printf("\nbest of 3 rounds: four logs that store, save, load and read back 20 MB each, "
                "from Python\n");
    std::printf(
        "one after another %8.3f s, in four threads %8.3f s, speed-up %.2f (goal: above 1)\n",
        serial, parallel, serial / parallel);

    std::printf("\nreading a log back from Python (bench_readback.py)\n");
    RunReadback();
    return 0;
}
