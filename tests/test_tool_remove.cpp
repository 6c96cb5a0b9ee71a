// jotwick rm: an entry leaves the log with everything under it; nothing else changes.
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace fs = jotwick::testing::fs;
using jotwick::testing::Outcome;
using jotwick::testing::ReadFile;
using jotwick::testing::WriteFile;

class ToolRemove : public jotwick::testing::ToolRunner {};

TEST_F(ToolRemove, RemovesTheFirstEntryOfTheTagFromBothSections) {
    const std::string log = Path("log.xml");
    // The same three bytes serve both binary entries, so img can be checked against them at the
    // end.
    WriteFile(m_dir / "in.bin", "abc");
    Ok({"set", log, "scan/front/page", "1"});
    Ok({"set", log, "scan/front", "2"}); // scan/front.1
    Ok({"set", log, "caf\xC3\xA9", "3"});
    Ok({"put", log, "scan/front", Path("in.bin")});
    Ok({"put", log, "img", Path("in.bin")});
    // One call takes scan/front out of the text section, with page below it, and out of the binary
    // section.
    EXPECT_EQ(Ok({"rm", log, "scan/front"}), "");
    EXPECT_EQ(Run({"get", log, "scan/front/page"}).status, 1);
    EXPECT_EQ(Ok({"get", log, "scan"}), "2"); // front.1 is left
    EXPECT_EQ(Ok({"get", log, "scan/front.1"}), "2");
    EXPECT_EQ(Run({"extract", log, "scan/front", Path("out.bin")}).status, 1);
    EXPECT_EQ(Ok({"tags", log}), "scan\ncaf\xC3\xA9\n");
    // The binary scan is still listed although front was all it held: an emptied parent stays
    // until it is removed itself.
    EXPECT_EQ(Ok({"tags", log, "--binary"}), "scan\nimg\n");
    EXPECT_EQ(Ok({"rm", log, "caf\xC3\xA9"}), "");
    EXPECT_EQ(Ok({"rm", log, "scan"}), "");
    EXPECT_EQ(Ok({"tags", log}), "");
    EXPECT_EQ(Ok({"tags", log, "--binary"}), "img\n");
    Ok({"extract", log, "img", Path("out.bin")});
    EXPECT_EQ(ReadFile(m_dir / "out.bin"), "abc");
}

TEST_F(ToolRemove, AnAbsentEntryFailsAndLeavesTheLogAsItWas) {
    const std::string log = Path("log.xml");
    Ok({"set", log, "note", "a"});
    const std::string before = ReadFile(log);
    // A name that is nowhere, a missing child of an entry that exists, and a tag that is no valid
    // element name all get the same answer.
    for (const char* tag : {"nope", "note/x", "a b"}) {
        const Outcome absent = Run({"rm", log, tag});
        EXPECT_EQ(absent.status, 1) << tag;
        EXPECT_EQ(absent.err, "jotwick: " + log + " holds no entry at " + tag + "\n");
        EXPECT_EQ(ReadFile(log), before) << tag;
    }
    const Outcome noLog = Run({"rm", Path("none.xml"), "note"});
    EXPECT_EQ(noLog.status, 1);
    // A failed removal must not leave a new log behind.
    EXPECT_FALSE(fs::exists(m_dir / "none.xml"));
    WriteFile(m_dir / "broken.xml", "<ROOT>");
    const Outcome broken = Run({"rm", Path("broken.xml"), "note"});
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.err.find("Failed loading file: "), std::string::npos) << broken.err;
    // A log that cannot be loaded is left as it is, not written anew.
    EXPECT_EQ(ReadFile(m_dir / "broken.xml"), "<ROOT>");
    // A missing or an empty tag is wrong usage, with status 2; an entry or log that cannot be
    // found gives 1.
    EXPECT_EQ(Run({"rm", log}).status, 2);
    EXPECT_EQ(Run({"rm", log, ""}).status, 2);
    EXPECT_EQ(ReadFile(log), before);
}

} // namespace
