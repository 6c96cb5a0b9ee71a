// The progress line of the jotwick tool, seen as a person sees it: standard
// error on a pseudo-terminal.
#include "helpers.h"

#include <gtest/gtest.h>

#if defined(JOTWICK_TOOL) && !defined(_WIN32)

#include "tool_runner.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using jotwick::testing::Outcome;
using jotwick::testing::ReadFile;
using jotwick::testing::WriteFile;

class ToolProgress : public jotwick::testing::ToolRunner {
protected:
    // A file a little over 64 MB, of bytes that do not repeat in short runs.
    std::string LargeFile() {
        const std::string path = Path("large.bin");
        std::string bytes;
        bytes.resize(68'000'000);
        std::uint32_t state = 12345;
        for (char& byte : bytes) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<char>(state >> 24);
        }
        WriteFile(path, bytes);
        return path;
    }
};

// "90.7": a size in MB as the progress line gives it.
std::string Megabytes(const std::string& path) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f",
                  static_cast<double>(std::filesystem::file_size(path)) / 1e6);
    return text;
}

// The lines a terminal ends up showing: each carriage return starts the line over.
std::vector<std::string> ShownLines(const std::string& err) {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : err) {
        if (c == '\r') {
            if (!line.empty()) lines.push_back(line);
            line.clear();
        } else if (c != '\n') {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

TEST_F(ToolProgress, LargeFilesShowBytesDoneOfTotalAndRate) {
    const std::string large = LargeFile();
    const std::string log = Path("log.xml");
    const Outcome put = RunOnTerminal({"put", log, "scan", large});
    EXPECT_EQ(put.status, 0) << put.err;
    const std::vector<std::string> lines = ShownLines(put.err);
    ASSERT_FALSE(lines.empty()) << put.err;
    // Reading the file: done of its exact size, then the total and the rate.
    EXPECT_NE(put.err.find(" of 68.0 MB ("), std::string::npos) << put.err;
    EXPECT_NE(put.err.find("jotwick: read 68.0 MB, "), std::string::npos) << put.err;
    // Saving the log: its size is not known before; the line says so, then what was written.
    EXPECT_NE(put.err.find("jotwick: writing "), std::string::npos) << put.err;
    EXPECT_NE(put.err.find("jotwick: wrote " + Megabytes(log) + " MB, "), std::string::npos)
        << put.err;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("jotwick: ", 0), 0u) << line;
        if (line.find("read ") != std::string::npos || line.find("wrote ") != std::string::npos) {
            EXPECT_NE(line.find(" MB/s"), std::string::npos) << line;
        }
    }
    // Each file's line ends with a line break, so that what follows starts afresh.
    EXPECT_EQ(put.err.back(), '\n');

    // Reading commands show the load; standard output stays clean.
    const Outcome extract = RunOnTerminal({"extract", log, "scan", Path("copy.bin")});
    EXPECT_EQ(extract.status, 0);
    EXPECT_NE(extract.err.find("jotwick: reading "), std::string::npos) << extract.err;
    EXPECT_NE(extract.err.find("jotwick: wrote 68.0 MB"), std::string::npos) << extract.err;
    EXPECT_EQ(ReadFile(Path("copy.bin")), ReadFile(large));
    const Outcome exported = RunOnTerminal({"export", log});
    EXPECT_EQ(exported.status, 0);
    EXPECT_NE(exported.err.find("jotwick: read " + Megabytes(log) + " MB"), std::string::npos)
        << exported.err;
    EXPECT_EQ(exported.out.rfind("{\"format\": \"jotwick-log\"", 0), 0u);
    EXPECT_EQ(exported.out.find("jotwick: "), std::string::npos);
}

TEST_F(ToolProgress, QuietSmallOrNotATerminalShowsNothing) {
    const std::string large = LargeFile();
    const std::string log = Path("log.xml");
    // --quiet, before or after the subcommand.
    EXPECT_EQ(RunOnTerminal({"--quiet", "put", log, "scan", large}).err, "");
    EXPECT_EQ(RunOnTerminal({"extract", log, "scan", Path("copy.bin"), "-q"}).err, "");
    EXPECT_EQ(ReadFile(Path("copy.bin")), ReadFile(large));
    // Standard error redirected to a file, with and without --quiet.
    for (const bool quiet : {false, true}) {
        std::vector<std::string> arguments = {"put", log, "scan.1", large};
        if (quiet) arguments.insert(arguments.begin(), "--quiet");
        const Outcome redirected = Run(arguments);
        EXPECT_EQ(redirected.status, 0) << redirected.err;
        EXPECT_EQ(redirected.err, "");
    }
    // Files of 64 MB and less.
    WriteFile(Path("small.bin"), std::string(1 << 20, 'x'));
    const Outcome small = RunOnTerminal({"put", Path("small.xml"), "scan", Path("small.bin")});
    EXPECT_EQ(small.status, 0);
    EXPECT_EQ(small.err, "");
    // Errors still reach the terminal.
    const Outcome failed = RunOnTerminal({"get", Path("small.xml"), "missing"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("missing"), std::string::npos);
}

} // namespace

#else

TEST(ToolProgress, NeedsTheToolAndATerminal) {
    GTEST_SKIP() << "needs the jotwick tool and a pseudo-terminal";
}

#endif
