// The jotwick tool, run as a program: each subcommand's main path, exit
// statuses, messages on standard error, and exact bytes on standard output.
#include "helpers.h"

#include <gtest/gtest.h>

#ifdef JOTWICK_TOOL

#include "tool_runner.h"
#include <jotwick/version.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using jotwick::testing::Outcome;
using jotwick::testing::ReadFile;
using jotwick::testing::WriteFile;

class ToolTest : public jotwick::testing::ToolRunner {};

TEST_F(ToolTest, SetStoresUniqueNamesAndReplaceStoresInPlace) {
    const std::string log = Path("log.xml");
    EXPECT_EQ(Ok({"set", log, "note", "a"}), "");
    EXPECT_EQ(Ok({"set", log, "note", "b"}), "");
    EXPECT_EQ(Ok({"set", log, "scan/front", "x"}), "");
    EXPECT_EQ(Ok({"tags", log}), "note\nnote.1\nscan\n");
    EXPECT_EQ(Ok({"set", log, "note", "c", "--replace"}), "");
    EXPECT_EQ(Ok({"tags", log}), "note\nnote.1\nscan\n");
    EXPECT_EQ(Ok({"get", log, "note"}), "c");
    EXPECT_EQ(Ok({"get", log, "note.1"}), "b");
    EXPECT_EQ(Ok({"get", log, "scan"}), "x");
}

// A long listing leaves in pieces as it is made: every name, once, in order.
TEST_F(ToolTest, TagsListsALongSectionWhole) {
    std::string log = "<?xml version='1.0'?>\n<ROOT><TEXT_SECTION>";
    std::string expected;
    for (int i = 0; i < 12000; ++i) { // about 130 KB of names
        const std::string name = "entry" + std::to_string(100000 + i);
        log += "<" + name + ">x</" + name + ">";
        expected += name + "\n";
    }
    log += "</TEXT_SECTION></ROOT>";
    WriteFile(Path("long.xml"), log);
    EXPECT_EQ(Ok({"tags", Path("long.xml")}), expected);
}

// Values come back byte for byte, through the argument or standard input,
// across separate runs (each one saving and loading the file).
TEST_F(ToolTest, GetWritesTheValueExactlyAsStored) {
    const std::string log = Path("log.xml");
    const std::vector<std::string> values = {
        "",       "plain",      "line\n",   "crlf\r\nline\r\n",
        "\r",     "  blanks  ", " \t\r\n ", "caf\xC3\xA9 \xF0\x9F\x98\x80",
        "<&>\"'", "]]>",
    };
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string tag = "t" + std::to_string(i);
        Ok({"set", log, tag + "/arg", values[i]});
        Ok({"set", log, tag + "/in", "-"}, values[i]);
        EXPECT_EQ(Ok({"get", log, tag + "/arg"}), values[i]) << "value " << i;
        EXPECT_EQ(Ok({"get", log, tag + "/in"}), values[i]) << "value " << i;
    }
}

TEST_F(ToolTest, GetOfAMissingTagFailsUnlessOptional) {
    const std::string log = Path("log.xml");
    Ok({"set", log, "note", "a"});
    const Outcome missing = Run({"get", log, "nope/x"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "ERROR: GetTextDataEx: Unknown tag: nope/x\n");
    EXPECT_EQ(Ok({"get", log, "nope/x", "--optional"}), "");
}

TEST_F(ToolTest, PutAndExtractKeepEveryByte) {
    const std::string log = Path("log.xml");
    const std::string bytes("\x00\xFF\r\n\x1A\x80 abc", 10);
    WriteFile(Path("in.bin"), bytes);
    WriteFile(Path("out.bin"), std::string(100, 'z')); // a longer file is cut to size
    Ok({"put", log, "img", Path("in.bin")});
    Ok({"put", log, "img", Path("in.bin")});
    Ok({"set", log, "note", "text"});
    Ok({"extract", log, "img.1", Path("out.bin")});
    EXPECT_EQ(ReadFile(Path("out.bin")), bytes);
    EXPECT_EQ(Ok({"tags", log, "--binary"}), "img\nimg.1\n");
    EXPECT_EQ(Ok({"tags", log}), "note\n");

    WriteFile(Path("other.bin"), "xyz");
    Ok({"put", log, "img", Path("other.bin"), "--replace"});
    Ok({"extract", log, "img", Path("out.bin")});
    EXPECT_EQ(ReadFile(Path("out.bin")), "xyz");
    EXPECT_EQ(Ok({"tags", log, "--binary"}), "img\nimg.1\n");
}

// A stored file of over 768 KB stays in the log's file when a command loads
// the log: a save copies it from there, and extract, to a file or to standard
// output, reads it from there, every byte.
TEST_F(ToolTest, LargeStoredFilesComeBackFromTheLogsFile) {
    const std::string log = Path("log.xml");
    std::string bytes(1'500'000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 13 ^ (i >> 10));
    WriteFile(Path("scan.bin"), bytes);
    Ok({"put", log, "scan", Path("scan.bin")});
    Ok({"set", log, "note", "after the scan"});
    Ok({"extract", log, "scan", Path("out.bin")});
    EXPECT_TRUE(ReadFile(Path("out.bin")) == bytes);
    EXPECT_TRUE(Ok({"extract", log, "scan", "-"}) == bytes);
    EXPECT_NE(Ok({"show", log}).find("scan: 1500000 bytes"), std::string::npos);
    EXPECT_EQ(Ok({"get", log, "note"}), "after the scan");
}

// Tags, texts and file names beyond ASCII, and the characters that command lines
// quote, arrive as typed and come back as UTF-8 (on Windows through a UTF-16
// command line).
TEST_F(ToolTest, NonAsciiAndQuotedArgumentsArriveAsTyped) {
    const std::string log = Path("Notizbuch-\xC3\xA9.xml"); // é
    struct Case {
        std::string tag, value;
    };
    const std::vector<Case> cases = {
        {"caf\xC3\xA9/stra\xC3\x9Fn", "Gr\xC3\xBC\xC3\x9F Gott \xE2\x9C\x93"}, // café/straßen
        {"\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1", "\xF0\x9F\x98\x80 \xE6\x97\xA5"}, // Ωμέγα
        {"quotes", "say \"hi\" \\\"twice\\\""},
        {"backslashes", "C:\\dir with blanks\\"},
        {"lone", "\\"},
        {"slash", "/help"}, // an option only where options are spelled so
    };
    for (const Case& c : cases)
        Ok({"set", log, c.tag, c.value});
    for (const Case& c : cases)
        EXPECT_EQ(Ok({"get", log, c.tag}), c.value) << c.tag;
    EXPECT_EQ(Ok({"tags", log}), "caf\xC3\xA9\n\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1\nquotes\nba"
                                 "ckslashes\nlone\nslash\n");
    EXPECT_NE(Ok({"show", log}).find("stra\xC3\x9Fn: \"Gr\xC3\xBC\xC3\x9F Gott \xE2\x9C\x93\"\n"),
              std::string::npos);

    const std::string image = Path("Bild-\xC3\xBC.bin"); // ü
    const std::string copy = Path("Kopie-\xE2\x9C\x93.bin");
    WriteFile(jotwick::testing::PathFromUtf8(image), "bytes");
    Ok({"put", log, "bild/\xC3\xBC", image});
    Ok({"extract", log, "bild/\xC3\xBC", copy});
    EXPECT_EQ(ReadFile(jotwick::testing::PathFromUtf8(copy)), "bytes");

    const Outcome missing = Run({"get", log, "nichts/\xC3\xA4"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "ERROR: GetTextDataEx: Unknown tag: nichts/\xC3\xA4\n");
}

TEST_F(ToolTest, ShowPrintsTheWholeTree) {
    const std::string log = Path("log.xml");
    WriteFile(Path("three.bin"), "abc");
    WriteFile(Path("one.bin"), "a");
    Ok({"put", log, "scans/front", Path("three.bin")});
    Ok({"put", log, "scans/back", Path("one.bin")});
    Ok({"set", log, "note", "hello \"you\"\r\n\tend\\"});
    Ok({"set", log, "a/b/c", ""});
    Ok({"set", log, "a", "own", "--replace"});
    Ok({"set", log, "a/d", "x"});
    EXPECT_EQ(Ok({"show", log}), "BINARY_SECTION\n"
                                 "  scans\n"
                                 "    front: 3 bytes\n"
                                 "    back: 1 byte\n"
                                 "TEXT_SECTION\n"
                                 "  note: \"hello \\\"you\\\"\\r\\n\\tend\\\\\"\n"
                                 "  a: \"own\"\n"
                                 "    d: \"x\"\n");
}

// What a terminal would act on, or what would reorder or hide the text a
// person reads, is shown escaped; get still gives the text exactly.
TEST_F(ToolTest, ShowEscapesWhatWouldMisleadTheTerminal) {
    struct Case {
        std::string stored;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"a\xC2\x9B"
         "31mred",
         "a\\u009b31mred"},                                      // CSI, C1 form of ESC [
        {"\xC2\x80\xC2\x85\xC2\x9F", "\\u0080\\u0085\\u009f"},   // C1 from end to end
        {"invoice\xE2\x80\xAEtxt.exe", "invoice\\u202etxt.exe"}, // right-to-left override
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u202a\\u202b\\u202c\\u202d"},
        {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u2066\\u2067\\u2068\\u2069"},
        {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "\\u200e\\u200f\\u061c"},  // marks
        {"\xEF\xBF\xB9hidden\xEF\xBF\xBB", "\\ufff9hidden\\ufffb"},     // interlinear annotation
        {"\xF3\xA0\x81\x81\xF3\xA0\x81\xBF", "\\U000e0041\\U000e007f"}, // tag characters
        // Kept as they are: letters, the joiners that scripts and emoji need,
        // and the neighbours of the escaped ranges.
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 \xC2\xA0",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 \xC2\xA0"},
        {"\xD8\x9B\xE2\x80\xAF\xE2\x81\xA5\xF3\xA0\x82\x80",
         "\xD8\x9B\xE2\x80\xAF\xE2\x81\xA5\xF3\xA0\x82\x80"},
    };
    const std::string log = Path("log.xml");
    std::string expected = "TEXT_SECTION\n";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string tag = "t" + std::to_string(i);
        Ok({"set", log, tag, "--", cases[i].stored});
        expected += "  " + tag + ": \"" + cases[i].shown + "\"\n";
    }
#ifdef _WIN32
    const Outcome shown = Run({"show", log});
    const std::string screen = shown.out;
#else
    // As the terminal receives it.
    const Outcome shown = RunOnTerminal({"show", log}, 1);
    std::string screen;
    for (const char c : shown.out)
        if (c != '\r') screen += c;
#endif
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(screen, expected);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(Ok({"get", log, "t" + std::to_string(i)}), cases[i].stored) << i;
}

// Deep files stay readable: past a few dozen levels a line gives its level
// instead of ever more blanks.
TEST_F(ToolTest, ShowOfADeepLogGrowsLinearly) {
    const int levels = 2000;
    std::string xml = "<ROOT><TEXT_SECTION>";
    for (int i = 0; i < levels; ++i)
        xml += "<a>";
    xml += "x";
    for (int i = 0; i < levels; ++i)
        xml += "</a>";
    WriteFile(Path("deep.xml"), xml + "</TEXT_SECTION></ROOT>");
    const std::string out = Ok({"show", Path("deep.xml")});
    EXPECT_EQ(out.substr(0, 23), "TEXT_SECTION\n  a\n    a\n");
    EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1),
              std::string(64, ' ') + "(level 2000) a: \"x\"\n");
    EXPECT_LT(out.size(), 100u * levels);
}

// A failed operation shows its message, exits 1 and leaves the file as it was,
// even when the log created path elements before failing.
TEST_F(ToolTest, FailedOperationsReportAndSaveNothing) {
    const std::string log = Path("log.xml");
    Ok({"set", log, "note", "a"});
    const std::string before = ReadFile(log);
    WriteFile(Path("empty.bin"), "");
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"set", log, "x/a b", "t"}, "ERROR: SetTextDataEx: "},
        {{"put", log, "x/img", Path("empty.bin")},
         "ERROR: SetBinaryDataEx: File is empty: " + Path("empty.bin") + "\n"},
        {{"put", log, "x/img", Path("missing.bin")},
         "ERROR: SetBinaryDataEx: File does not exist: " + Path("missing.bin") + "\n"},
        {{"extract", log, "note", Path("out.bin")}, "ERROR: GetBinaryData: Unknown tag: note\n"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Run(c.arguments);
        EXPECT_EQ(outcome.status, 1) << c.arguments[2];
        EXPECT_EQ(outcome.err.substr(0, c.err.size()), c.err);
        EXPECT_EQ(ReadFile(log), before) << c.arguments[2];
    }
    EXPECT_FALSE(fs::exists(Path("out.bin")));
}

// Saving goes through a file beside the log that replaces it; none is left behind, whether
// the operation succeeded or failed.
TEST_F(ToolTest, SavingLeavesOnlyTheLog) {
    const std::string log = Path("log.xml");
    WriteFile(Path("in.bin"), "abc");
    Ok({"set", log, "note", "a"});
    Ok({"put", log, "img", Path("in.bin")});
    Ok({"set", log, "note", "b", "--replace"});
    EXPECT_EQ(Run({"set", log, "x/a b", "t"}).status, 1);
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_dir)) {
        const std::string name = jotwick::testing::Utf8Path(entry.path().filename());
        if (name.front() != '.') names.push_back(name); // the tool's standard streams
    }
    std::sort(names.begin(), names.end());
    // The lock file stays: writers that wait hold it open.
    EXPECT_EQ(names, (std::vector<std::string>{"in.bin", "log.xml", "log.xml.lock"}));
    EXPECT_EQ(Ok({"get", log, "note"}), "b");
}

TEST_F(ToolTest, ReadingCommandsNeverWriteTheLog) {
    const std::string log = Path("log.xml");
    WriteFile(Path("in.bin"), "abc");
    Ok({"put", log, "img", Path("in.bin")});
    const std::string before = ReadFile(log);
    Ok({"tags", log}); // creates an empty text section in memory only
    Ok({"get", log, "x", "--optional"});
    Ok({"show", log});
    Ok({"extract", log, "img", Path("out.bin")});
    EXPECT_EQ(ReadFile(log), before);

    EXPECT_EQ(Run({"tags", Path("new.xml")}).status, 1); // no log to read
    EXPECT_FALSE(fs::exists(Path("new.xml")));
}

// A log that cannot be loaded is reported and never replaced by a new one.
TEST_F(ToolTest, LoadAndSaveErrorsAreReported) {
    const std::string bad = "<ROOT><unclosed></ROOT>";
    WriteFile(Path("bad.xml"), bad);
    fs::create_directory(Path("dir.xml"));
    const std::vector<std::vector<std::string>> rests = {
        {"get", "x"}, {"tags"}, {"show"}, {"set", "note", "a"}, {"put", "img", Path("bad.xml")},
    };
    for (const auto& rest : rests) {
        for (const std::string& log : {Path("bad.xml"), Path("dir.xml")}) {
            std::vector<std::string> arguments{rest[0], log};
            arguments.insert(arguments.end(), rest.begin() + 1, rest.end());
            const Outcome outcome = Run(arguments);
            EXPECT_EQ(outcome.status, 1) << rest[0];
            // A file that does not parse: where and why on the second line.
            EXPECT_EQ(outcome.err, log == Path("bad.xml") ? "Failed loading file: " + log + "\n" +
                                                                log + ":1:19: mismatched tag\n"
                                                          : "Is a directory: " + log + "\n")
                << rest[0];
        }
    }
    EXPECT_EQ(ReadFile(Path("bad.xml")), bad);
    EXPECT_TRUE(fs::is_directory(Path("dir.xml")));
    const Outcome unsaved = Run({"set", Path("no/such/dir/log.xml"), "note", "a"});
    EXPECT_EQ(unsaved.status, 1);
    EXPECT_NE(unsaved.err.find(Path("no/such/dir/log.xml")), std::string::npos) << unsaved.err;
    EXPECT_FALSE(fs::exists(Path("no")));
}

TEST_F(ToolTest, UsageErrorsExitTwoWithTheUsage) {
    const std::string log = Path("log.xml");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"set", log, "note"},
        {"get", log, "note", "extra"},
        {"tags", log, "--bogus"},
        {"extract", log, "img"},
    };
    for (const auto& arguments : cases) {
        const Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.status, 2) << testing::PrintToString(arguments);
        EXPECT_NE(outcome.err.find("Usage:"), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out, "");
    }
    EXPECT_FALSE(fs::exists(log));
}

TEST_F(ToolTest, EverySubcommandHasHelp) {
    for (const std::string command : {"set", "get", "put", "extract", "tags", "show"}) {
        const std::string out = Ok({command, "--help"});
        EXPECT_NE(out.find("Usage:"), std::string::npos) << command;
        EXPECT_NE(out.find(command), std::string::npos) << command;
    }
    EXPECT_NE(Ok({"--help"}).find("extract"), std::string::npos);
}

TEST_F(ToolTest, VersionIsTheLibrarys) {
    EXPECT_EQ(Ok({"--version"}), "jotwick " JOTWICK_VERSION "\n");
}

// On Windows the command line is UTF-16, and the text it cannot carry in UTF-8
// is a lone surrogate; standard input is bytes everywhere.
TEST_F(ToolTest, InvalidUtf8IsRefusedBeforeTheLogIsTouched) {
    const std::string log = Path("log.xml");
    const std::string bad = "caf\xE9";              // Latin-1, not UTF-8
    const std::string surrogate = "a\xED\xA0\x80z"; // an encoded lone surrogate
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
#ifndef _WIN32
        {{"set", log, "note", bad}, ""},
        {{"set", log, bad, "text"}, ""},
        {{"get", log, bad}, ""},
#endif
        {{"set", log, "note", surrogate}, ""},
        {{"set", log, surrogate, "text"}, ""},
        {{"get", log, surrogate}, ""},
        {{"set", log, "note", "-"}, bad},
        {{"set", log, "note", "-"}, surrogate},
    };
    for (const auto& [arguments, input] : cases) {
        const Outcome outcome = Run(arguments, input);
        EXPECT_EQ(outcome.status, 2) << testing::PrintToString(arguments);
        EXPECT_NE(outcome.err.find("UTF-8"), std::string::npos) << outcome.err;
    }
    EXPECT_FALSE(fs::exists(log));
}

#ifdef _WIN32
// On Windows a writer holds the log's lock file with LockFileEx; here the test holds it as
// another writer would. A writer that finds it held gives up after --wait without touching the
// log, readers take no lock, and a writer goes on once the lock is free.
TEST_F(ToolTest, WritersWaitForTheLockOfTheLog) {
    const std::string log = Path("log.xml");
    Ok({"set", log, "note", "a"});
    WriteFile(m_dir / "in.bin", "abc");
    const std::string before = ReadFile(log);
    const std::wstring lockPath = (m_dir / "log.xml.lock").wstring();
    const HANDLE lock = CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    OVERLAPPED whole{};
    ASSERT_TRUE(LockFileEx(lock, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                           MAXDWORD, &whole));
    const std::vector<std::vector<std::string>> writers = {
        {"set", log, "note", "b", "--wait", "0.3"},
        {"put", log, "img", Path("in.bin"), "--wait", "0.3"},
    };
    for (const auto& writer : writers) {
        const Outcome blocked = Run(writer);
        EXPECT_EQ(blocked.status, 1) << writer[0];
        EXPECT_NE(blocked.err.find("is being changed by another process: its lock "),
                  std::string::npos)
            << blocked.err;
        EXPECT_NE(blocked.err.find("log.xml.lock is still held after 0.3 seconds"),
                  std::string::npos)
            << blocked.err;
        EXPECT_EQ(ReadFile(log), before) << writer[0];
    }
    EXPECT_EQ(Ok({"get", log, "note"}), "a");
    std::thread release([lock] {
        Sleep(300);
        OVERLAPPED region{};
        UnlockFileEx(lock, 0, MAXDWORD, MAXDWORD, &region);
    });
    const Outcome waited = Run({"set", log, "note", "b", "--wait", "600"});
    release.join();
    CloseHandle(lock);
    EXPECT_EQ(waited.status, 0) << waited.err;
    EXPECT_EQ(Ok({"tags", log}), "note\nnote.1\n");
}
#endif

} // namespace

#else

TEST(ToolTest, NeedsTheTool) { GTEST_SKIP() << "the jotwick tool is not built here"; }

#endif
