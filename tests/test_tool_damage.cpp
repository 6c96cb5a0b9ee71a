// The jotwick tool on damaged logs: where and why a log does not load, and
// what `recover` gives back of it.
#include <gtest/gtest.h>

#ifdef JOTWICK_TOOL

#include "tool_runner.h"

#include <string>
#include <vector>

namespace {

using jotwick::testing::Outcome;
using jotwick::testing::ReadFile;
using jotwick::testing::WriteFile;

class ToolDamage : public jotwick::testing::ToolRunner {
protected:
    // A log of three texts and two files, written by the tool.
    std::string Healthy() {
        const std::string log = Path("log.xml");
        WriteFile(Path("f"), "xyz");
        Ok({"set", log, "a", "1"});
        Ok({"set", log, "b/c", "2"});
        Ok({"put", log, "img", Path("f")});
        Ok({"put", log, "img2", Path("f")});
        Ok({"set", log, "z", "3"});
        return ReadFile(log);
    }

    // `text` with its first `from` replaced by `to`.
    static std::string Damaged(std::string text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    }
};

TEST_F(ToolDamage, DamageIsReportedWithItsPlaceAndReason) {
    const std::string healthy = Healthy();
    const struct {
        std::string from, to, where;
    } cases[] = {
        {"<z>3</z>", "<z>3</y>", ":2:97: mismatched tag"},
        {"<a>1</a>", "<a>1</a\n\n  <", ":4:3: not well-formed (invalid token)"},
        {">eHl6<", ">eH!6<",
         ":2:158: ROOT/BINARY_SECTION/img: Invalid base64 text: character '!' at offset 2"},
    };
    for (const auto& c : cases) {
        const std::string broken = Path("broken.xml");
        WriteFile(broken, Damaged(healthy, c.from, c.to));
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"get", broken, "a"},
              {"show", broken},
              {"set", broken, "n", "x"}}) {
            const Outcome outcome = Run(command);
            EXPECT_EQ(outcome.status, 1);
            EXPECT_EQ(outcome.err,
                      "Failed loading file: " + broken + "\n" + broken + c.where + "\n")
                << command[0];
        }
    }
}

TEST_F(ToolDamage, RecoverGivesBackEveryEntryBeforeTheDamage) {
    const std::string healthy = Healthy();
    const std::string broken = Path("broken.xml"), out = Path("out.xml");
    const struct {
        std::string from, to;
        std::string report;
        std::string shown;
    } cases[] = {
        // The parser stops at a mismatched tag: the entry it was in goes too.
        {"<z>3</z>", "<z>3</y>",
         "kept: 2 text entries, 0 binary entries\n"
         "dropped: ROOT/TEXT_SECTION/z: cut off by the damage\n"
         "dropped: everything after " +
             broken + ":2:97: mismatched tag\n",
         "TEXT_SECTION\n  a: \"1\"\n  b\n    c: \"2\"\n"},
        // Only the way to the entry cut off is left of b: no entry, and not kept.
        {"<c>2</c>", "<c>2</y>",
         "kept: 1 text entry, 0 binary entries\n"
         "dropped: ROOT/TEXT_SECTION/b/c: cut off by the damage\n"
         "dropped: everything after " +
             broken + ":2:85: mismatched tag\n",
         "TEXT_SECTION\n  a: \"1\"\n"},
        // A bad binary value is left out by name; everything else stays.
        {">eHl6<", ">eH!6<",
         "kept: 3 text entries, 1 binary entry\n"
         "dropped: ROOT/BINARY_SECTION/img: Invalid base64 text: character '!' at offset 2\n",
         "TEXT_SECTION\n  a: \"1\"\n  b\n    c: \"2\"\n  z: \"3\"\nBINARY_SECTION\n  img2: 3 "
         "bytes\n"},
        // Cut off in the middle of a binary value.
        {"eHl6</img2>", "eHl",
         "kept: 3 text entries, 1 binary entry\n"
         "dropped: ROOT/BINARY_SECTION/img2: cut off by the damage\n"
         "dropped: everything after " +
             broken + ":2:192: no element found\n",
         "TEXT_SECTION\n  a: \"1\"\n  b\n    c: \"2\"\n  z: \"3\"\nBINARY_SECTION\n  img: 3 "
         "bytes\n"},
    };
    for (const auto& c : cases) {
        const std::string damaged = c.from == "eHl6</img2>"
                                        ? healthy.substr(0, healthy.find(c.from)) + c.to
                                        : Damaged(healthy, c.from, c.to);
        WriteFile(broken, damaged);
        const Outcome outcome = Run({"recover", broken, out});
        EXPECT_EQ(outcome.status, 1) << c.from;
        EXPECT_EQ(outcome.out, c.report);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(Ok({"show", out}), c.shown) << c.from;
        EXPECT_EQ(ReadFile(broken), damaged); // never changed
    }
    EXPECT_EQ(Ok({"extract", out, "img", "-"}), "xyz");

    // A whole log comes through complete.
    const Outcome whole = Run({"recover", Path("log.xml"), out});
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(whole.out, "kept: 3 text entries, 2 binary entries\n");
    EXPECT_EQ(ReadFile(out), healthy);

    // The damaged log itself is never the output.
    const Outcome same = Run({"recover", broken, broken});
    EXPECT_EQ(same.status, 2);
    EXPECT_EQ(ReadFile(broken), healthy.substr(0, healthy.find("eHl6</img2>")) + "eHl");
}

} // namespace

#endif
