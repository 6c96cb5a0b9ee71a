// Runs the built jotwick tool in a scratch directory and collects what it printed.
#pragma once

#include "scratch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern char** environ; // NOLINT(readability-redundant-declaration)

namespace jotwick::testing {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A scratch directory per test, and the jotwick tool run inside it.
class ToolRunner : public ::testing::Test {
protected:
    void SetUp() override {
        m_scratch = std::make_unique<ScratchDirectory>("jotwick-tool");
        m_dir = m_scratch->Path();
    }
    void TearDown() override { m_scratch.reset(); }

    // A path inside the scratch directory.
    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

    // Runs `jotwick arguments...` with `input` on standard input.
    Outcome Run(const std::vector<std::string>& arguments, const std::string& input = "") const {
        const fs::path in = m_dir / ".stdin", out = m_dir / ".stdout", err = m_dir / ".stderr";
        WriteFile(in, input);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<std::string> words{JOTWICK_TOOL};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        Outcome outcome;
        pid_t child = 0;
        const int spawned =
            posix_spawn(&child, JOTWICK_TOOL, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << JOTWICK_TOOL;
            return outcome;
        }
        int status = 0;
        waitpid(child, &status, 0);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        outcome.out = ReadFile(out);
        outcome.err = ReadFile(err);
        return outcome;
    }

    // Runs the tool and expects success with nothing on standard error; answers standard output.
    std::string Ok(const std::vector<std::string>& arguments, const std::string& input = "") const {
        const Outcome outcome = Run(arguments, input);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        return outcome.out;
    }

    std::unique_ptr<ScratchDirectory> m_scratch;
    fs::path m_dir; // m_scratch's path
};

} // namespace jotwick::testing
