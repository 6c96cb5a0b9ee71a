// Runs a program as a child process, as a user runs it, and measures it: the
// benchmarks that time or weigh the jotwick tool whole.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace jotwick::bench {

struct ChildRun {
    bool succeeded = false; // it started and exited with status 0
    std::string problem;    // why not, when it did not
    double seconds = 0;     // wall time from the spawn to its end
    double peakBytes = 0;   // its peak resident memory
};

// Runs `words` (the program first) with standard output to /dev/null.
inline ChildRun RunChild(std::vector<std::string> words) {
    ChildRun run;
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const auto start = std::chrono::steady_clock::now();
    const int err = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        run.problem = "cannot run " + words[0] + ": " + std::strerror(err);
        return run;
    }
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            run.problem = "wait4: " + std::string(std::strerror(errno));
            return run;
        }
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakBytes = static_cast<double>(usage.ru_maxrss) * 1024.0; // kilobytes on Linux
    run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!run.succeeded) {
        for (const std::string& word : words)
            run.problem += (run.problem.empty() ? "failed: " : " ") + word;
    }
    return run;
}

} // namespace jotwick::bench
