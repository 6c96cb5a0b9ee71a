// The jotwick tool's answers to what users point it at: logs that cannot be
// read, outputs that are the log itself, things that are not regular files,
// a closed standard input, and tags that no log can hold.
#include <gtest/gtest.h>

#ifdef JOTWICK_TOOL

#include "tool_runner.h"

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using jotwick::testing::Outcome;
using jotwick::testing::ReadFile;
using jotwick::testing::WriteFile;
using Arguments = std::vector<std::string>;

class ToolAnswers : public jotwick::testing::ToolRunner {
protected:
    // A log holding the text "1" under a and the bytes "xyz" under img.
    std::string MakeLog(const std::string& name = "log.xml") {
        const std::string log = Path(name);
        WriteFile(Path("xyz.bin"), "xyz");
        Ok({"set", log, "a", "1"});
        Ok({"put", log, "img", Path("xyz.bin")});
        return log;
    }

    // Each command that only reads a log, given `log`.
    std::vector<Arguments> Readers(const std::string& log) const {
        return {{"get", log, "a"},
                {"tags", log},
                {"show", log},
                {"export", log},
                {"report", log},
                {"extract", log, "img", Path("out.bin")},
                {"export", log, "-o", Path("out.json")}};
    }

#ifndef _WIN32
    // Runs `script` with sh in the scratch directory, the tool's path in $JOTWICK.
    int Shell(const std::string& script) const {
        const std::string command = "cd '" + m_dir.string() + "' && JOTWICK='" +
                                    std::string(JOTWICK_TOOL) + "' && " + script;
        const int status = std::system(command.c_str()); // NOLINT(cert-env33-c): the test's own
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
#endif
};

// A reader exits 1 with the reason and the path, and writes nothing, whatever
// keeps it from the log: it never takes a log it cannot read for an empty one.
TEST_F(ToolAnswers, ReadersOfALogThatCannotBeReadSayWhy) {
    MakeLog();
    fs::create_directory(m_dir / "dir.xml");
    struct Case {
        std::string log;
        std::string err;
    };
    std::vector<Case> cases = {
        {Path("lgo.xml"), "File does not exist: " + Path("lgo.xml")}, // misspelt
        {Path("dir.xml"), "Is a directory: " + Path("dir.xml")},
        {Path("log.xml/x"), "File does not exist: " + Path("log.xml/x")},
    };
#ifndef _WIN32
    fs::create_symlink("loop.xml", m_dir / "loop.xml");
    fs::create_symlink("gone.xml", m_dir / "dangling.xml");
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    const std::string tooLong = Path(std::string(300, 'n') + ".xml");
    cases.push_back({Path("loop.xml"), "Too many levels of symbolic links: " + Path("loop.xml")});
    cases.push_back({Path("dangling.xml"), "File does not exist: " + Path("dangling.xml")});
    cases.push_back({tooLong, "File name too long: " + tooLong});
    cases.push_back({Path("fifo"), "Not a regular file but a named pipe: " + Path("fifo")});
    cases.push_back({"/dev/null", "Not a regular file but a device: /dev/null"});
#endif
    for (const Case& c : cases) {
        for (const Arguments& reader : Readers(c.log)) {
            const Outcome outcome = Run(reader);
            EXPECT_EQ(outcome.status, 1) << reader[0] << " " << c.log;
            EXPECT_EQ(outcome.err, c.err + "\n") << reader[0];
            EXPECT_EQ(outcome.out, "") << reader[0];
        }
    }
    EXPECT_FALSE(fs::exists(m_dir / "out.bin"));
    EXPECT_FALSE(fs::exists(m_dir / "out.json"));
    EXPECT_FALSE(fs::exists(m_dir / "gone.xml"));
}

#ifndef _WIN32
// A log in a directory that the user may not search: "Permission denied", not
// an empty log. Root may search anything, so the tool runs as nobody there.
TEST_F(ToolAnswers, ReadersOfALogBehindADirectoryTheUserMayNotSearchSayWhy) {
    std::string as;
    if (::geteuid() == 0) {
        if (!fs::exists("/usr/bin/setpriv"))
            GTEST_SKIP()
                << "running as root, and setpriv is missing to run the tool as another user";
        as = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups -- ";
        fs::permissions(m_dir, fs::perms::owner_all | fs::perms::others_exec);
        if (Shell(as + "\"$JOTWICK\" --version >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "the tool cannot be run as the user nobody from where it was built";
    }
    fs::create_directory(m_dir / "locked");
    WriteFile(m_dir / "locked" / "log.xml", "<ROOT/>");
    fs::permissions(m_dir / "locked", fs::perms::none);
    for (const Arguments& reader : Readers("locked/log.xml")) {
        std::string command = as + "\"$JOTWICK\"";
        for (const std::string& word : reader)
            command += " '" + word + "'";
        EXPECT_EQ(Shell(command + " >.stdout 2>.stderr"), 1) << reader[0];
        EXPECT_EQ(ReadFile(m_dir / ".stderr"), "Permission denied: locked/log.xml\n") << reader[0];
        EXPECT_EQ(ReadFile(m_dir / ".stdout"), "") << reader[0];
    }
    fs::permissions(m_dir / "locked", fs::perms::owner_all);
}
#endif

// An output that is the log itself, by its own name or through a link, is
// refused before anything is written, and the log stays whole.
TEST_F(ToolAnswers, AnOutputThatIsTheLogIsRefused) {
    const std::string log = MakeLog();
    const std::string before = ReadFile(log);
    Ok({"export", log, "-o", Path("log.json")});
    std::vector<std::pair<Arguments, std::string>> cases = {
        {{"export", log, "-o", log}, log},
        {{"report", log, "-o", log}, log},
        {{"extract", log, "img", log}, log},
        {{"recover", log, log}, log},
        {{"import", Path("log.json"), Path("log.json"), "--replace"}, Path("log.json")},
    };
    std::error_code error;
    fs::create_hard_link(log, m_dir / "hard.xml", error);
    if (!error) {
        cases.push_back({{"export", log, "-o", Path("hard.xml")}, Path("hard.xml")});
        cases.push_back({{"extract", Path("hard.xml"), "img", log}, log});
    }
#ifndef _WIN32
    fs::create_symlink("log.xml", m_dir / "link.xml");
    cases.push_back({{"report", log, "-o", Path("link.xml")}, Path("link.xml")});
    cases.push_back({{"recover", Path("link.xml"), log}, log});
#endif
    for (const auto& [arguments, output] : cases) {
        const std::string was = ReadFile(jotwick::testing::PathFromUtf8(output));
        const Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.status, 2) << arguments[0] << " " << output;
        EXPECT_NE(outcome.err.find(output + " is the same file as "), std::string::npos)
            << outcome.err;
        EXPECT_EQ(ReadFile(jotwick::testing::PathFromUtf8(output)), was)
            << arguments[0] << " " << output;
        EXPECT_EQ(ReadFile(log), before) << arguments[0] << " " << output;
    }
    EXPECT_EQ(Ok({"get", log, "a"}), "1");

    // "-" is no log that import could write: not standard output, and no file of that name.
    for (const Arguments& arguments :
         {Arguments{"import", "-", "-"}, Arguments{"import", Path("log.json"), "-"}}) {
        const Outcome outcome = Run(arguments, ReadFile(Path("log.json")));
        EXPECT_EQ(outcome.status, 2);
        EXPECT_NE(outcome.err.find("./-"), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out, "");
    }
    EXPECT_FALSE(fs::exists(fs::current_path() / "-"));
    EXPECT_FALSE(fs::exists(m_dir / "-"));
}

#ifndef _WIN32
// Standard output appended to the log is the log itself too.
TEST_F(ToolAnswers, AReaderWhoseOutputIsAppendedToTheLogIsRefused) {
    const std::string log = MakeLog();
    const std::string before = ReadFile(log);
    for (const std::string reader : {"get log.xml a", "show log.xml", "export log.xml",
                                     "report log.xml", "extract log.xml img -", "tags log.xml"}) {
        EXPECT_EQ(Shell("\"$JOTWICK\" " + reader + " >>log.xml 2>.stderr"), 1) << reader;
        EXPECT_EQ(ReadFile(m_dir / ".stderr"),
                  "jotwick: standard output is the same file as log.xml: writing it would "
                  "destroy log.xml\n");
        EXPECT_EQ(ReadFile(log), before) << reader;
    }
}
#endif

// A writer checks what the log is before it makes anything beside it: no lock
// file next to a device, a pipe or a directory.
TEST_F(ToolAnswers, WritersMakeNothingBesideWhatIsNotALog) {
    const std::string log = MakeLog();
    fs::create_directory(m_dir / "dir.xml");
    std::vector<std::pair<std::string, std::string>> targets = {
        {Path("dir.xml"), "Is a directory: "}};
#ifndef _WIN32
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    targets.emplace_back(Path("fifo"), "Not a regular file but a named pipe: ");
    targets.emplace_back("/dev/null", "Not a regular file but a device: ");
    const bool nullLockBefore = fs::exists("/dev/null.lock");
#endif
    for (const auto& [target, reason] : targets) {
        std::vector<Arguments> writers = {
            {"set", target, "a", "b"},
            {"put", target, "img", Path("xyz.bin")},
            {"import", Path("log.json"), target, "--replace"},
            {"recover", log, target},
        };
#ifndef _WIN32
        writers.push_back({"lock", target, "--", "true"});
#endif
        Ok({"export", log, "-o", Path("log.json")});
        for (const Arguments& writer : writers) {
            const Outcome outcome = Run(writer);
            EXPECT_EQ(outcome.status, 1) << writer[0] << " " << target;
            EXPECT_EQ(outcome.err, reason + target + "\n") << writer[0];
            if (target != "/dev/null") {
                EXPECT_FALSE(fs::exists(jotwick::testing::PathFromUtf8(target + ".lock")))
                    << writer[0] << " " << target;
            }
        }
    }
#ifndef _WIN32
    if (!nullLockBefore) {
        EXPECT_FALSE(fs::exists("/dev/null.lock"));
    }
#endif
}

// put's FILE: what it is, said as it is; a file whose size reads 0 is read to its end.
TEST_F(ToolAnswers, PutSaysWhatItsFileIs) {
    const std::string log = MakeLog();
    const std::string before = ReadFile(log);
    fs::create_directory(m_dir / "dir");
    std::vector<std::pair<std::string, std::string>> cases = {
        {Path("dir"), "Is a directory: " + Path("dir")},
    };
#ifndef _WIN32
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    cases.emplace_back(Path("fifo"), "Not a regular file but a named pipe: " + Path("fifo"));
    cases.emplace_back("/dev/zero", "Not a regular file but a device: /dev/zero");
#endif
    for (const auto& [file, err] : cases) {
        const Outcome outcome = Run({"put", log, "x", file});
        EXPECT_EQ(outcome.status, 1) << file;
        EXPECT_EQ(outcome.err, err + "\n");
    }
    EXPECT_EQ(ReadFile(log), before);
#ifndef _WIN32
    // The system's files read 0 bytes long and have content all the same.
    const std::string version = ReadFile("/proc/version");
    ASSERT_FALSE(version.empty());
    Ok({"put", log, "version", "/proc/version"});
    EXPECT_EQ(Ok({"extract", log, "version", "-"}), version);
#endif
    // An empty file is one indeed, as the log says.
    WriteFile(Path("empty.bin"), "");
    const Outcome empty = Run({"put", log, "x", Path("empty.bin")});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "ERROR: SetBinaryDataEx: File is empty: " + Path("empty.bin") + "\n");
}

#ifndef _WIN32
// "-" with standard input closed or unreadable (a directory): each command that
// reads it says so in the same words and stores nothing, and no file the tool
// opens is taken for a closed standard input.
TEST_F(ToolAnswers, AStandardInputThatCannotBeReadIsSaidSo) {
    const std::string log = MakeLog();
    const std::string before = ReadFile(log);
    Ok({"export", log, "-o", Path("log.json")});
    const std::pair<std::string, std::string> inputs[] = {
        {"<&-", "jotwick: standard input is closed, so \"-\" has nothing to read\n"},
        {"< .", "jotwick: cannot read standard input: Is a directory\n"},
    };
    for (const auto& [redirect, said] : inputs) {
        for (const std::string command : {"put log.xml x -", "set log.xml x -", "import - new.xml",
                                          "import - log.xml --replace"}) {
            EXPECT_EQ(Shell("\"$JOTWICK\" " + command + " " + redirect + " 2>.stderr"), 1)
                << command << " " << redirect;
            EXPECT_EQ(ReadFile(m_dir / ".stderr"), said) << command;
            EXPECT_EQ(ReadFile(log), before) << command;
        }
    }
    EXPECT_FALSE(fs::exists(m_dir / "new.xml"));
}
#endif

// Names go between single "/": the tool takes the empty name that the log
// passes over (just before the last name) and refuses every other before the
// log is touched, for readers and writers alike.
TEST_F(ToolAnswers, TagsWithEmptyNamesAreOneRule) {
    const std::string log = Path("log.xml");
    WriteFile(Path("xyz.bin"), "xyz");
    const std::vector<std::pair<std::string, std::string>> taken = {
        {"/a", "a"}, {"b//c", "b/c"}, {"d/e//f", "d/e/f"}};
    for (const auto& [tag, same] : taken) {
        Ok({"set", log, tag, tag});
        EXPECT_EQ(Ok({"get", log, same}), tag);
        EXPECT_EQ(Ok({"get", log, tag}), tag);
        Ok({"put", log, tag, Path("xyz.bin")});
        EXPECT_EQ(Ok({"extract", log, same, "-"}), "xyz");
    }
    EXPECT_EQ(Ok({"tags", log}), "a\nb\nd\n");
    const std::string before = ReadFile(log);
    for (const std::string tag : {"/a/b", "//a", "a///b", "a//b/c", "a/", "/", "", "b/c/"}) {
        for (const Arguments& command :
             {Arguments{"set", log, tag, "v"}, Arguments{"get", log, tag},
              Arguments{"get", log, tag, "--optional"}, Arguments{"put", log, tag, Path("xyz.bin")},
              Arguments{"extract", log, tag, Path("out.bin")},
              Arguments{"set", Path("new.xml"), tag, "v"}}) {
            const Outcome outcome = Run(command);
            EXPECT_EQ(outcome.status, 2) << command[0] << " '" << tag << "'";
            EXPECT_NE(outcome.err.find("TAG: \"" + tag + "\" holds an empty name"),
                      std::string::npos)
                << outcome.err;
            EXPECT_EQ(outcome.out, "");
        }
    }
    EXPECT_EQ(ReadFile(log), before);
    EXPECT_FALSE(fs::exists(m_dir / "new.xml"));
    EXPECT_FALSE(fs::exists(m_dir / "out.bin"));
}

#ifndef _WIN32
// The log finds a "/" only within the first 32,767 characters of a tag: the
// tool says so instead of "Overflow". (A Windows command line holds fewer characters.)
TEST_F(ToolAnswers, ATagTooDeepForTheLogIsRefusedWithTheLimit) {
    const std::string log = Path("log.xml");
    std::string deep = "a";
    for (int level = 1; level < 20000; ++level)
        deep += "/a";
    std::string edge(32766, 'a');
    edge += "/b"; // its "/" is the 32,767th character: the last the log can find
    Ok({"set", log, edge, "deepest"});
    EXPECT_EQ(Ok({"get", log, edge}), "deepest");
    const std::string before = ReadFile(log);
    for (const std::string& tag : {deep, "x" + edge}) {
        for (const Arguments& command :
             {Arguments{"set", log, tag, "v"}, Arguments{"get", log, tag}}) {
            const Outcome outcome = Run(command);
            EXPECT_EQ(outcome.status, 2) << command[0];
            EXPECT_NE(outcome.err.find("the log finds a \"/\" only among the first 32767 "
                                       "characters of a tag"),
                      std::string::npos)
                << outcome.err.substr(0, 300);
        }
    }
    EXPECT_EQ(ReadFile(log), before);
}
#endif

} // namespace

#else

TEST(ToolAnswers, NeedsTheTool) { GTEST_SKIP() << "the jotwick tool is not built here"; }

#endif
