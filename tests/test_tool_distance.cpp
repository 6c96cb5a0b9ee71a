// jotwick distance [--words] FILE1 FILE2, run as a program.
#include <gtest/gtest.h>

#ifdef JOTWICK_TOOL

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DistanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "jotwick-distance-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Writes `bytes` to a file of the scratch directory and answers its path.
    std::string File(const std::string& name, const std::string& bytes) const {
        std::ofstream(m_dir / name, std::ios::binary) << bytes;
        return (m_dir / name).string();
    }

    Outcome Run(std::vector<std::string> arguments) const {
        const fs::path out = m_dir / ".stdout";
        const fs::path err = m_dir / ".stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        arguments.insert(arguments.begin(), {JOTWICK_TOOL, "distance"});
        std::vector<char*> argv;
        for (std::string& word : arguments)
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

    fs::path m_dir;
};

TEST_F(DistanceTest, PrintsTheCountsAndTheOperations) {
    struct Case {
        std::string first, second;
        bool words;
        std::string out;
    };
    const Case cases[] = {
        {"sunday", "saturday", false, "E:3, M:1, I:2, D:0\n.II.M...\n"},
        {"", "", false, "E:0, M:0, I:0, D:0\n\n"}, // an empty operations string
        {"the cat sat", "the dog sat\n", true, "E:1, M:1, I:0, D:0\n.M.\n"},
        {"the cat", "the cat", true, "E:0, M:0, I:0, D:0\n(none)\n"},
        {"a  b", "a b", true, "E:0, M:0, I:0, D:0\n..\n"},
        // UTF-8 is read as text: é is one character, 😀 two code units.
        {"caf\xC3\xA9", "cafe", false, "E:1, M:1, I:0, D:0\n...M\n"},
        {"\xF0\x9F\x98\x80", "", false, "E:2, M:0, I:0, D:2\nDD\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{File("1", c.first), File("2", c.second)};
        if (c.words) arguments.insert(arguments.begin(), "--words");
        const Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, c.out) << c.first << " / " << c.second;
        EXPECT_EQ(outcome.err, "");
    }
}

TEST_F(DistanceTest, RefusesUnreadableAndNonUtf8Files) {
    const std::string good = File("good", "text");
    const Outcome missing = Run({(m_dir / "missing").string(), good});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err, "");

    const Outcome latin1 = Run({good, File("bad", "caf\xE9")});
    EXPECT_EQ(latin1.status, 2);
    EXPECT_EQ(latin1.out, "");
    EXPECT_NE(latin1.err.find("UTF-8"), std::string::npos) << latin1.err;

    EXPECT_EQ(Run({good}).status, 2); // a file is missing from the command line
}

} // namespace

#else

TEST(DistanceTest, NeedsTheTool) { GTEST_SKIP() << "the jotwick tool is not built here"; }

#endif
