// The load behind every command of the tool, as a user meets it: whole processes, each beside
// its anchor measured in the same run, in alternating rounds (medians), warm page cache:
//   - bench_xml's two logs (~64 MB binary-heavy, ~35 MB text-heavy): `jotwick tags LOG`
//     against pugixml's DOM load of the file (goal <= 1.0) and against a bare streaming expat
//     parse with namespaces (goal <= 0.5), each in a process of its own, so that every side
//     pays for a process start;
//   - a log of about 1 GB built here (one file of 750 MB random bytes and 1,000 short texts):
//     `jotwick tags` and `jotwick get` against one plain read of the file, a mapping of it of
//     which every page is touched (goal <= 3), and `jotwick set` of a new text against writing and
//     syncing a file of the log's size as a save does: what is left of set is its load, goal under
//     a quarter;
//   - peak memory of `jotwick tags` on each log over the file's size (goal <= 1.1).
// The anchors are small programs built beside this one (load_pugixml, load_expat, read_pages,
// write_sync). Beside the plain read, each part shows a read(2) of the file into memory of its
// size (read_pages --copy), which costs a copy into fresh pages on top and has no goal. Standard
// output of every run goes to /dev/null.
//
//   bench_load [--rounds N] [--pause SECONDS] [--skip-large] [--pin] [DIRECTORY]
//
// --rounds: rounds of each part (default 9 on bench_xml's logs and 5 on the large one; the whole
// run then takes a minute or two); --pause: waits SECONDS before each timed run, as a user's
// commands come now and then rather than back to back (on a machine that hands free memory back
// to its host, a process that starts after a pause pays for fresh memory that one started at
// once does not);
// --skip-large: leaves the 1 GB log out; --pin: holds every run on the processor that this
// program started on. The logs go to a directory of their own in DIRECTORY (default: the
// temporary directory; the 1 GB part needs about 3 GB free there), removed at the end, also
// when the run is interrupted. Exits 1 when a run failed, 0 otherwise, goals met or not.
#include "bench_logs.h"
#include "child_run.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLargeFileBytes = 750'000'000;
constexpr int kLargeTexts = 1000;

volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) { interrupted = 1; }

struct Interrupted : std::runtime_error {
    Interrupted() : std::runtime_error("interrupted") {}
};

// One run of a program: its wall time from the spawn to its end, and its peak resident memory.
struct Run {
    double seconds = 0;
    double peakBytes = 0;
};

// Runs `words` (the program first) with standard output to /dev/null; raises when it cannot
// start or does not succeed.
Run Spawn(std::vector<std::string> words) {
    if (interrupted) throw Interrupted();
    const jotwick::bench::ChildRun child = jotwick::bench::RunChild(std::move(words));
    if (interrupted) throw Interrupted();
    if (!child.succeeded) throw std::runtime_error(child.problem);
    return {child.seconds, child.peakBytes};
}

// Writes a log in a child process, so that this one stays small while it measures others.
void Generate(const std::function<void()>& write) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    if (child == 0) {
        // Interrupted, it ends as the tool and the anchors do.
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            std::signal(signal, SIG_DFL);
        int code = 0;
        try {
            write();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "bench_load: %s\n", error.what());
            code = 1;
        }
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    if (interrupted) throw Interrupted();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the log was not written");
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The runs of one program over the rounds.
struct Series {
    const char* label;
    std::vector<std::string> command;
    std::vector<double> seconds;
    std::vector<double> peaks;
    // Run, not timed, before each timed run when not empty.
    std::vector<std::string> before = {};

    void Add(const Run& run) {
        seconds.push_back(run.seconds);
        peaks.push_back(run.peakBytes);
    }
    double Time() const { return Median(seconds); }
    double Peak() const { return *std::max_element(peaks.begin(), peaks.end()); }
};

// Seconds to wait before each timed run (--pause).
double pauseSeconds = 0;

// One untimed run of each program (the page cache and the programs warm), then `rounds` rounds
// in which every program runs once, in an order that turns by one each round.
void RunRounds(std::vector<Series*> series, int rounds) {
    for (Series* one : series)
        Spawn(one->command);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < series.size(); ++i) {
            Series& one = *series[(i + static_cast<std::size_t>(round)) % series.size()];
            if (pauseSeconds > 0) {
                // sleep_for returns early on a signal; the next Spawn then sees it.
                std::this_thread::sleep_for(std::chrono::duration<double>(pauseSeconds));
            }
            if (!one.before.empty()) Spawn(one.before);
            one.Add(Spawn(one.command));
        }
    }
}

void PrintSeries(const Series& series) {
    std::printf("  %-28s %7.3f s   peak %7.1f MB\n", series.label, series.Time(),
                series.Peak() / 1e6);
}

void PrintGoal(const char* what, double ratio, double goal) {
    std::printf("  %-34s ratio %6.3f   goal at most %.2f   %s\n", what, ratio, goal,
                ratio <= goal ? "met" : "NOT MET");
}

double SizeOf(const std::string& path) { return static_cast<double>(fs::file_size(path)); }

std::string Tool() { return JOTWICK_TOOL; }

// tags against pugixml and bare expat, with the plain read beside them, on one of bench_xml's logs.
void MeasureGenerated(const char* label, const std::string& log, int rounds) {
    Series tags{"jotwick tags", {Tool(), "tags", log}, {}, {}};
    Series pugixml{"pugixml load (load_pugixml)", {JOTWICK_LOAD_PUGIXML, log}, {}, {}};
    Series expat{"bare expat (load_expat)", {JOTWICK_LOAD_EXPAT, log}, {}, {}};
    Series read{"plain read (read_pages)", {JOTWICK_READ_PAGES, log}, {}, {}};
    Series copy{"read(2) into memory (--copy)", {JOTWICK_READ_PAGES, "--copy", log}, {}, {}};
    RunRounds({&tags, &pugixml, &expat, &read, &copy}, rounds);
    const double size = SizeOf(log);
    std::printf("%s: %.1f MB\n", label, size / 1e6);
    for (const Series* one : {&tags, &pugixml, &expat, &read, &copy})
        PrintSeries(*one);
    PrintGoal("tags / pugixml load", tags.Time() / pugixml.Time(), 1.0);
    PrintGoal("tags / bare expat", tags.Time() / expat.Time(), 0.5);
    PrintGoal("tags peak memory / file", tags.Peak() / size, 1.1);
}

// tags, get and set on a log of about 1 GB, against a plain read and a write with its sync.
void MeasureLarge(const fs::path& dir, int rounds) {
    const std::string log = (dir / "large.xml").string();
    const std::string anchorFile = (dir / "write-sync.bin").string();
    Generate([&] { jotwick::bench::MakeLargeLog(log, kLargeFileBytes, kLargeTexts); });
    Series tags{"jotwick tags", {Tool(), "tags", log}, {}, {}};
    Series get{"jotwick get (a text)", {Tool(), "get", log, "note500"}, {}, {}};
    Series set{"jotwick set (a new text)", {Tool(), "set", log, "added", "a new text"}, {}, {}};
    Series read{"plain read (read_pages)", {JOTWICK_READ_PAGES, log}, {}, {}};
    Series copy{"read(2) into memory (--copy)", {JOTWICK_READ_PAGES, "--copy", log}, {}, {}};
    // The log's size, which each set grows by a few bytes, at the start: the difference is far
    // below what the sync's time varies by.
    Series write{"write+sync (write_sync)",
                 {JOTWICK_WRITE_SYNC, anchorFile, std::to_string(fs::file_size(log))},
                 {},
                 {}};
    // set and the write that it is set against run one after the other in each round, each
    // after an untimed write of the same size. The first write after a set took 6 to 9 s
    // where the next took 0.8 s, nearly all of it system time: on this virtual machine, memory
    // that a run gives back goes back to the host, and the next run to take as much pays for
    // fresh pages. Behind a write of its own, each of the two starts from the same state.
    const std::string settleFile = (dir / "settle.bin").string();
    set.before =
        write.before = {JOTWICK_WRITE_SYNC, settleFile, std::to_string(fs::file_size(log))};
    RunRounds({&tags, &get, &set, &write, &read, &copy}, rounds);
    const double size = SizeOf(log);
    std::printf("(c) large log: %.1f MB (one file of %.0f MB, %d texts)\n", size / 1e6,
                static_cast<double>(kLargeFileBytes) / 1e6, kLargeTexts);
    for (const Series* one : {&tags, &get, &set, &write, &read, &copy})
        PrintSeries(*one);
    PrintGoal("tags / plain read", tags.Time() / read.Time(), 3.0);
    PrintGoal("get / plain read", get.Time() / read.Time(), 3.0);
    // Each round's set less that round's write: the sync's time drifts with the disk's state.
    std::vector<double> rests;
    for (std::size_t i = 0; i < set.seconds.size(); ++i)
        rests.push_back(set.seconds[i] - write.seconds[i]);
    const double loadPart = Median(rests);
    std::printf("  set less write+sync, the median of the rounds: %.3f s, its load\n", loadPart);
    if (loadPart < 0) {
        // The write took longer than set, which writes as much: the machine's state changed
        // between them, and this run says nothing about the load's part.
        std::printf(
            "  set's load part / set             no figure: the write took longer than set\n");
    } else {
        PrintGoal("set's load part / set", loadPart / set.Time(), 0.25);
    }
    PrintGoal("tags peak memory / file", tags.Peak() / size, 1.1);
}

int Usage() {
    std::fprintf(stderr, "usage: bench_load [--rounds N] [--pause SECONDS] [--skip-large] [--pin] "
                         "[DIRECTORY]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 9;
    int largeRounds = 5;
    bool large = true;
    bool pin = false;
    fs::path base;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--rounds" && i + 1 < argc) {
            rounds = largeRounds = std::atoi(argv[++i]);
            if (rounds < 1) return Usage();
        } else if (word == "--pause" && i + 1 < argc) {
            char* end = nullptr;
            pauseSeconds = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(pauseSeconds >= 0 && pauseSeconds <= 3600))
                return Usage();
        } else if (word == "--skip-large") {
            large = false;
        } else if (word == "--pin") {
            pin = true;
        } else if (base.empty() && !word.starts_with("-")) {
            base = word;
        } else {
            return Usage();
        }
    }
    if (pin) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(static_cast<unsigned>(sched_getcpu()), &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) std::perror("sched_setaffinity");
    }
    std::error_code error;
    if (base.empty()) base = fs::temp_directory_path();
    const fs::path dir = base / ("jotwick-bench-load-" + std::to_string(::getpid()));
    if (!fs::create_directory(dir, error)) {
        std::fprintf(stderr, "cannot make %s: %s\n", dir.c_str(), error.message().c_str());
        return 1;
    }
    // An interrupted run ends the run under way and still removes the logs.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);

    int status = 0;
    try {
        const std::string binaryLog = (dir / "jotwick-bench-binary.xml").string();
        const std::string textLog = (dir / "jotwick-bench-text.xml").string();
        Generate([&] {
            jotwick::bench::MakeBinaryLog(binaryLog);
            jotwick::bench::MakeTextLog(textLog);
        });
        std::printf("Whole processes, medians of %d alternating rounds (%d on the large log), "
                    "warm page cache%s",
                    rounds, largeRounds, pin ? ", all on one processor" : "");
        if (pauseSeconds > 0) std::printf(", %.1f s of pause before each run", pauseSeconds);
        std::printf("\n");
        MeasureGenerated("(a) binary log", binaryLog, rounds);
        MeasureGenerated("(b) text log", textLog, rounds);
        fs::remove(binaryLog, error);
        fs::remove(textLog, error);
        if (large) MeasureLarge(dir, largeRounds);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "bench_load: %s\n", failure.what());
        status = 1;
    }
    fs::remove_all(dir, error);
    return status;
}
