// jotwick distance [--words] FILE1 FILE2, run as a program.
#include <gtest/gtest.h>

#ifdef JOTWICK_TOOL

#include "tool_runner.h"

#include <string>
#include <vector>

namespace {

using jotwick::testing::Outcome;

class DistanceTest : public jotwick::testing::ToolRunner {
protected:
    // Writes `bytes` to a file of the scratch directory and answers its path.
    std::string File(const std::string& name, const std::string& bytes) const {
        jotwick::testing::WriteFile(m_dir / name, bytes);
        return Path(name);
    }

    // Runs `jotwick distance arguments...`.
    Outcome Distance(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), "distance");
        return Run(arguments);
    }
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
        const Outcome outcome = Distance(arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, c.out) << c.first << " / " << c.second;
        EXPECT_EQ(outcome.err, "");
    }
}

TEST_F(DistanceTest, RefusesUnreadableAndNonUtf8Files) {
    const std::string good = File("good", "text");
    const Outcome missing = Distance({(m_dir / "missing").string(), good});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err, "");

    const Outcome latin1 = Distance({good, File("bad", "caf\xE9")});
    EXPECT_EQ(latin1.status, 2);
    EXPECT_EQ(latin1.out, "");
    EXPECT_NE(latin1.err.find("UTF-8"), std::string::npos) << latin1.err;

    EXPECT_EQ(Distance({good}).status, 2); // a file is missing from the command line
}

} // namespace

#else

TEST(DistanceTest, NeedsTheTool) { GTEST_SKIP() << "the jotwick tool is not built here"; }

#endif
