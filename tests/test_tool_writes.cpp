// The jotwick tool under the conditions users make: many writers at once,
// kills in the middle of a save, logs behind links, streams and mounts.
#include <gtest/gtest.h>

#ifdef JOTWICK_TOOL

#include "base/file_system.h"
#include "base/text.h"
#include "tool_runner.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using jotwick::testing::Outcome;
using jotwick::testing::ReadFile;
using jotwick::testing::WriteFile;
using Names = std::set<std::string>;

class ToolWrites : public jotwick::testing::ToolRunner {
protected:
    // Starts `jotwick arguments...` with standard input and output on /dev/null
    // and `extra` ("NAME=value") added to the environment.
    static pid_t Start(const std::vector<std::string>& arguments,
                       const std::vector<std::string>& extra = {}) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ToolCommandLine line(arguments);
        std::vector<std::string> variables = extra;
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        for (char** variable = environ; *variable != nullptr; ++variable)
            envp.push_back(*variable);
        envp.push_back(nullptr);
        // The signals that the tests send take their default action, whatever this process does.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&defaults, signal);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        pid_t child = -1;
        if (posix_spawn(&child, JOTWICK_TOOL, &actions, &attributes, line.Argv(), envp.data()) != 0)
            child = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        return child;
    }

    // Waits for `child`; answers its exit status, or 128 + the signal that ended it.
    static int Wait(pid_t child) {
        int status = 0;
        if (::waitpid(child, &status, 0) != child) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Runs `script` with sh, the tool's path in $JOTWICK; answers its exit status.
    int Shell(const std::string& script) const {
        const std::string command = "cd '" + m_dir.string() + "' && export JOTWICK='" +
                                    std::string(JOTWICK_TOOL) + "' || exit 1; " + script;
        return std::system(command.c_str()); // NOLINT(cert-env33-c): the test's own script
    }

    // The names in the scratch directory (or in `directory`), but the runner's own files.
    Names Entries(const fs::path& directory = {}) const {
        Names names;
        for (const auto& entry : fs::directory_iterator(directory.empty() ? m_dir : directory)) {
            const std::string name = entry.path().filename().string();
            if (name != ".stdin" && name != ".stdout" && name != ".stderr") names.insert(name);
        }
        return names;
    }

    void KillRewritesAtEveryStep(const std::string& directory,
                                 const std::vector<std::string>& environment,
                                 const std::vector<int>& signals);

    // Killed at any moment of a save, the tool leaves the old or the new log. A
    // kill by SIGTERM, SIGINT or SIGHUP leaves no temporary file; one by
    // SIGKILL leaves at most the killed writer's own, which the next save
    // removes. With unnamed temporary files that happens only in the moment
    // between naming the file and renaming it; without them (as on file
    // systems that lack them), at any time.
    void KillSavesAtRandom(const std::string& log, const std::vector<std::string>& environment) {
        std::random_device seed;
        std::mt19937 random(seed());
        // How long one save takes here, to spread the kills over it.
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(Wait(Start({"set", log, "version", "1", "--replace"}, environment)), 0);
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - started);
        int version = 1;
        int leftBehind = 0;
        int finished = 0;
        std::vector<std::string> killedHard; // the names' beginnings of those writers' files
        for (int round = 0; round < 20; ++round) {
            const int next = version + 1;
            // Every other kill is SIGKILL; the rest are the signals that end a process politely.
            constexpr int kPolite[] = {SIGTERM, SIGINT, SIGHUP};
            const int signal = round % 2 == 0 ? SIGKILL : kPolite[(round / 2) % 3];
            const pid_t writer =
                Start({"set", log, "version", std::to_string(next), "--replace"}, environment);
            ASSERT_GT(writer, 0);
            const auto delay = std::uniform_int_distribution<long long>(0, took.count())(random);
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
            ::kill(writer, signal);
            const int status = Wait(writer);
            const std::string now = Ok({"get", log, "version"});
            EXPECT_TRUE(now == std::to_string(version) || now == std::to_string(next))
                << "round " << round << ": " << now;
            EXPECT_TRUE(status == 0 || status == 128 + signal) << status;
            Names extra = Entries();
            for (const char* expected : {"big.bin", "log.xml", "log.xml.lock"})
                EXPECT_EQ(extra.erase(expected), 1u) << expected;
            // What a writer killed by SIGKILL left stays until a later writer gets as far as
            // its save; one killed before that leaves it in place.
            if (status == 128 + SIGKILL)
                killedHard.push_back(".log.xml." + std::to_string(writer) + "-");
            for (const std::string& name : extra) {
                const bool ofAHardKill =
                    std::any_of(killedHard.begin(), killedHard.end(),
                                [&](const std::string& own) { return name.starts_with(own); });
                EXPECT_TRUE(ofAHardKill && name.ends_with(".tmp"))
                    << "round " << round << " (status " << status << ") left " << name;
            }
            leftBehind += extra.empty() ? 0 : 1;
            finished += now == std::to_string(next) ? 1 : 0;
            version = std::stoi(now);
        }
        std::cout << "of 20 kills, " << finished << " came after the new log was in place, "
                  << leftBehind << " left a temporary file until the next save\n";
        Ok({"set", log, "after", "the kills"});
        EXPECT_EQ(Entries(), (Names{"big.bin", "log.xml", "log.xml.lock"}));
    }
};

// Each writer holds the log's lock from its load to its save, so none of the
// others' entries is lost.
TEST_F(ToolWrites, ConcurrentWritersLoseNothing) {
    const std::string log = Path("log.xml");
    constexpr int kWriters = 8;
    constexpr int kEach = 50;
    std::vector<pid_t> writers;
    for (int p = 0; p < kWriters; ++p) {
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            int failures = 0;
            for (int i = 0; i < kEach; ++i) {
                const std::string tag = "k/p" + std::to_string(p) + "_" + std::to_string(i);
                const pid_t run = Start({"set", log, tag, "v", "--wait", "600"});
                if (run < 0 || Wait(run) != 0) ++failures;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        writers.push_back(writer);
    }
    for (const pid_t writer : writers)
        EXPECT_EQ(Wait(writer), 0);

    const Outcome shown = Run({"show", log});
    ASSERT_EQ(shown.status, 0) << shown.err;
    for (int p = 0; p < kWriters; ++p) {
        for (int i = 0; i < kEach; ++i) {
            const std::string line =
                "    p" + std::to_string(p) + "_" + std::to_string(i) + ": \"v\"\n";
            EXPECT_NE(shown.out.find(line), std::string::npos) << line;
        }
    }
    EXPECT_EQ(Entries(), (Names{"log.xml", "log.xml.lock"}));
}

// `jotwick lock` runs a command while it holds the lock, and the tool run by
// that command shares it: a read, change and write of a counter is one step.
TEST_F(ToolWrites, IncrementsUnderTheLockAllCount) {
    const std::string log = Path("log.xml");
    Ok({"set", log, "counter", "0"});
    const std::string increment =
        "$JOTWICK lock log.xml --wait 600 -- sh -c 'n=$($JOTWICK get log.xml counter) && "
        "$JOTWICK set log.xml counter $((n + 1)) --replace'";
    const std::string loop =
        "i=0; while [ $i -lt 20 ]; do " + increment + " || exit 1; i=$((i + 1)); done";
    std::string script;
    for (int p = 0; p < 8; ++p)
        script += "( " + loop + " ) & pids=\"$pids $!\"; ";
    script += "status=0; for p in $pids; do wait $p || status=1; done; exit $status";
    EXPECT_EQ(Shell(script), 0);
    EXPECT_EQ(Ok({"get", log, "counter"}), "160");
}

TEST_F(ToolWrites, AWriterThatCannotGetTheLockGivesUp) {
    const std::string log = Path("log.xml");
    Ok({"set", log, "note", "a"});
    // The lock command holds the lock while its command runs a second writer.
    const Outcome blocked =
        Run({"lock", log, "--", JOTWICK_TOOL, "set", log, "note", "b", "--wait", "0.2"});
    EXPECT_EQ(blocked.status, 0) << blocked.err; // the inner writer shares the lock
    const int status = Shell("$JOTWICK lock log.xml -- sh -c '"
                             "( unset JOTWICK_LOCK; $JOTWICK set log.xml note c --wait 0.3 ) "
                             "2>err.txt; [ $? -eq 1 ]'");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(Path("err.txt")),
              "jotwick: log.xml is being changed by another process: its lock log.xml.lock is "
              "still held after 0.3 seconds (--wait SECONDS to wait longer)\n");
    EXPECT_EQ(Ok({"tags", log}), "note\nnote.1\n");
    // The other writers wait the same way, and change nothing when they give up.
    WriteFile(Path("in.bin"), "abc");
    Ok({"export", log, "-o", Path("log.json")});
    const std::string before = ReadFile(log);
    for (const char* writer :
         {"put log.xml img in.bin", "import log.json log.xml --replace", "rm log.xml note"}) {
        EXPECT_EQ(Shell(std::string("$JOTWICK lock log.xml -- sh -c '( unset JOTWICK_LOCK; "
                                    "$JOTWICK ") +
                        writer + " --wait 0.1 ) 2>err.txt; [ $? -eq 1 ]'"),
                  0)
            << writer;
        EXPECT_NE(ReadFile(Path("err.txt")).find("its lock log.xml.lock is still held"),
                  std::string::npos)
            << writer;
        EXPECT_EQ(ReadFile(log), before) << writer;
    }
}

TEST_F(ToolWrites, KillsDuringSavesLeaveAWholeLogAndNoTemporaryFile) {
    const std::string log = Path("log.xml");
    WriteFile(Path("big.bin"), std::string(24 << 20, 'x'));
    Ok({"put", log, "big", Path("big.bin")});
    Ok({"set", log, "version", "0"});
    KillSavesAtRandom(log, {});
}

TEST_F(ToolWrites, KillsDuringSavesThroughNamedTemporaryFiles) {
    const std::string log = Path("log.xml");
    WriteFile(Path("big.bin"), std::string(24 << 20, 'x'));
    Ok({"put", log, "big", Path("big.bin")});
    Ok({"set", log, "version", "0"});
    // Beside the scratch directory, where no save looks.
    const std::string refused = m_dir.string() + ".refused";
    const std::vector<std::string> withoutUnnamed{
        "LD_PRELOAD=" JOTWICK_REFUSE_UNNAMED, "JOTWICK_REFUSED_MARK=" + refused,
        std::string("ASAN_OPTIONS=verify_asan_link_order=0:") +
            (std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "")};
    KillSavesAtRandom(log, withoutUnnamed);
    // The preloaded library took effect: it refused unnamed files and said so.
    EXPECT_TRUE(fs::remove(refused));
}

TEST_F(ToolWrites, StaleTemporaryFilesGoWithTheNextSave) {
    const std::string log = Path("log.xml");
    Ok({"set", log, "note", "a"});
    // Left by killed writers (process numbers beyond any that runs), by this
    // test's own process, which still runs, and by another log.
    WriteFile(Path(".log.xml.2147483646-0123456789abcdef.tmp"), "stale");
    WriteFile(Path(".log.xml.2147483645-fedcba9876543210.tmp"), "stale");
    const std::string running = ".log.xml." + std::to_string(::getpid()) + "-0123456789abcdef.tmp";
    WriteFile(Path(running), "in progress");
    WriteFile(Path(".other.xml.2147483646-0123456789abcdef.tmp"), "another log's");
    // Copies that earlier versions kept beside a log they rewrote in place: one
    // that the log holds goes; one that it does not may be the only whole copy.
    WriteFile(Path(".log.xml.2147483646-0123456789abcdef.saving"), ReadFile(log));
    const std::string different = ".log.xml.2147483645-0123456789abcdef.saving";
    WriteFile(Path(different), "<ROOT/>");
    Ok({"tags", log}); // readers take no lock and remove nothing
    EXPECT_EQ(Entries().size(), 8u);
    Ok({"set", log, "note", "b"});
    EXPECT_EQ(Entries(), (Names{"log.xml", "log.xml.lock", running, different,
                                ".other.xml.2147483646-0123456789abcdef.tmp"}));
}

TEST_F(ToolWrites, StreamsAreWrittenInPlaceAtTheirPosition) {
    const std::string log = Path("log.xml");
    WriteFile(Path("in.bin"), "payload");
    Ok({"put", log, "img", Path("in.bin")});
    WriteFile(Path("all.bin"), "kept;");
    ASSERT_EQ(Shell("$JOTWICK extract log.xml img /dev/stdout >> all.bin"), 0);
    ASSERT_EQ(Shell("$JOTWICK extract log.xml img - >> all.bin"), 0);
    ASSERT_EQ(Shell("$JOTWICK extract log.xml img - | cat >> all.bin"), 0);
    EXPECT_EQ(ReadFile(Path("all.bin")), "kept;payloadpayloadpayload");
    // Standard input as the file to store.
    ASSERT_EQ(Shell("printf 'from a pipe' | $JOTWICK put log.xml piped -"), 0);
    EXPECT_EQ(Ok({"extract", log, "piped", "-"}), "from a pipe");
}

TEST_F(ToolWrites, LinksAreFollowedAndTargetsRespected) {
    // A dangling link stays a link; the file it names is made.
    fs::create_directory(Path("data"));
    fs::create_symlink("data/real.xml", Path("link.xml"));
    Ok({"set", Path("link.xml"), "note", "via link"});
    EXPECT_TRUE(fs::is_symlink(Path("link.xml")));
    EXPECT_EQ(Ok({"get", Path("data/real.xml"), "note"}), "via link");

    // A loop is an error, and nothing is made.
    fs::create_symlink("loop-b", Path("loop-a"));
    fs::create_symlink("loop-a", Path("loop-b"));
    const Outcome loop = Run({"set", Path("loop-a"), "note", "x"});
    EXPECT_EQ(loop.status, 1);
    EXPECT_NE(loop.err.find("Too many levels of symbolic links"), std::string::npos) << loop.err;

    // A log that its owner made read-only is refused and left as it was, also for root.
    const std::string locked = Path("locked.xml");
    Ok({"set", locked, "note", "a"});
    const std::string before = ReadFile(locked);
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    const Outcome refused = Run({"set", locked, "note", "b"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "Permission denied: " + locked + "\n");
    EXPECT_EQ(ReadFile(locked), before);
}

TEST_F(ToolWrites, ASaveKeepsTheOwnerOfTheLog) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    const std::string log = Path("log.xml");
    Ok({"set", log, "note", "a"});
    ASSERT_EQ(::chown(log.c_str(), 4321, 8765), 0);
    ASSERT_EQ(::chmod(log.c_str(), 0640), 0);
    Ok({"set", log, "note", "b"});
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A single file mounted over another cannot be renamed over: it is rewritten
// in place once the new content is safe beside it.
TEST_F(ToolWrites, ASingleFileMountIsRewrittenInPlace) {
    fs::create_directory(Path("host"));
    fs::create_directory(Path("container"));
    const std::string outside = Path("host/log.xml");
    const std::string inside = Path("container/log.xml");
    Ok({"set", outside, "note", "before"});
    WriteFile(inside, "");
    if (::mount(outside.c_str(), inside.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount a file here: " << std::strerror(errno);
    Ok({"set", inside, "note", "after"});
    EXPECT_EQ(Ok({"get", inside, "note.1"}), "after");
    ::umount(inside.c_str());
    EXPECT_EQ(Ok({"get", outside, "note.1"}), "after");
    for (const auto& entry : fs::directory_iterator(Path("container"))) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "log.xml" || name == "log.xml.lock") << name;
    }
}

// Each save stores other bytes, over a megabyte of them: a rewrite cut short
// between its pieces would mix two logs.
std::string StoredBytes(int version) {
    std::string bytes(900 << 10, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(version)) % 251);
    return bytes;
}

// The log `directory`/log.xml cannot be renamed over and is rewritten in
// place. Killed by SIGKILL or SIGTERM before any one step of that, the writer
// leaves the old log, the new one, or one that refuses to load: `recover`
// reads the old or the new one out of that without changing it, and the next
// writer finishes it. Nothing is left beside the log but what a SIGKILL left,
// which the next writer removes. `environment` makes the writer rewrite in
// place; `signals` are the ways it is killed.
void ToolWrites::KillRewritesAtEveryStep(const std::string& directory,
                                         const std::vector<std::string>& environment,
                                         const std::vector<int>& signals) {
    const std::string log = Path(directory + "/log.xml");
    WriteFile(Path("big.bin"), StoredBytes(0));
    Ok({"put", log, "big", Path("big.bin")});
    fs::create_directory(Path("apart"));
    const std::string expected = Path("apart/expected.xml");
    const std::string recovered = Path("apart/recovered.xml");
    std::vector<std::string> inPlace = environment;
    inPlace.insert(
        inPlace.end(),
        {"LD_PRELOAD=" JOTWICK_REWRITE_FAULTS,
         std::string("ASAN_OPTIONS=verify_asan_link_order=0:") +
             (std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "")});
    const std::vector<std::string> save{"put", log, "big", Path("big.bin"), "--replace"};
    int version = 0;
    for (const int signal : signals) {
        int refused = 0;
        for (int at = 1;; ++at) {
            ASSERT_LT(at, 100) << "the writer never got to the end of its save";
            WriteFile(Path("big.bin"), StoredBytes(++version));
            const std::string old = ReadFile(log);
            // The log that the save makes, made apart by an ordinary save.
            WriteFile(expected, old);
            Ok({"put", expected, "big", Path("big.bin"), "--replace"});
            const std::string made = ReadFile(expected);

            std::vector<std::string> killed = inPlace;
            killed.push_back("JOTWICK_FAULT_AT=" + std::to_string(at));
            killed.push_back("JOTWICK_FAULT_SIGNAL=" + std::to_string(signal));
            const pid_t writer = Start(save, killed);
            ASSERT_GT(writer, 0);
            const int status = Wait(writer);
            const std::string now = ReadFile(log);
            if (status == 0) { // past the last step
                EXPECT_EQ(now, made) << "signal " << signal;
                break;
            }
            ASSERT_EQ(status, 128 + signal) << "step " << at;
            if (now != old && now != made) {
                ++refused;
                const Outcome loaded = Run({"tags", log});
                EXPECT_EQ(loaded.status, 1) << "step " << at << " left a log that loads";
                EXPECT_EQ(loaded.err, "Failed loading file: " + log + "\n" + log +
                                          ": it is being rewritten in place, or its rewrite was "
                                          "cut short; the next save of it finishes that\n");
                const Outcome read = Run({"recover", log, recovered});
                EXPECT_EQ(read.status, 0) << "step " << at << ": " << read.out << read.err;
                const std::string got = ReadFile(recovered);
                EXPECT_TRUE(got == old || got == made)
                    << "step " << at << ": recovered " << got.size() << " bytes";
                EXPECT_EQ(ReadFile(log), now) << "recover changed the log";
                if (at % 2 == 0) {
                    // The next writer, itself rewriting in place, finishes the cut one first.
                    const pid_t after = Start(save, inPlace);
                    ASSERT_EQ(Wait(after), 0) << "step " << at;
                    EXPECT_EQ(ReadFile(log), made) << "step " << at;
                } else {
                    EXPECT_TRUE(jotwick::fs::FinishInterruptedRewrite(jotwick::FromUtf8(log)));
                    EXPECT_EQ(ReadFile(log), got) << "step " << at << ": not what recover read";
                    EXPECT_FALSE(jotwick::fs::FinishInterruptedRewrite(jotwick::FromUtf8(log)));
                }
            }
            Names extra = Entries(Path(directory));
            for (const char* kept : {"log.xml", "log.xml.lock"})
                EXPECT_EQ(extra.erase(kept), 1u) << kept;
            const std::string own = ".log.xml." + std::to_string(writer) + "-";
            for (const std::string& name : extra) {
                EXPECT_TRUE(signal == SIGKILL && name.starts_with(own) && name.ends_with(".tmp"))
                    << "step " << at << " left " << name;
            }
        }
        EXPECT_GT(refused, 2) << "signal " << signal << ": the rewrite was never cut short";
        std::cout << "signal " << signal << ": " << refused
                  << " kills left a log that refused to load until it was finished\n";
    }
    EXPECT_EQ(Ok({"extract", log, "big", "-"}), StoredBytes(version));
    const pid_t last = Start({"set", log, "after", "the kills"}, inPlace);
    EXPECT_EQ(Wait(last), 0);
    EXPECT_EQ(Entries(Path(directory)), (Names{"log.xml", "log.xml.lock"}));
}

// Here every rename over a file is refused, as over a single file mounted
// into a container.
TEST_F(ToolWrites, KillsDuringARewriteInPlaceLeaveTheOldOrTheNewLog) {
    fs::create_directory(Path("logs"));
    KillRewritesAtEveryStep("logs", {"JOTWICK_REFUSE_RENAME=1"}, {SIGKILL, SIGTERM});
}

// The same with a file mounted over another, where the system can do that
// (SIGKILL only: the steps are those above).
TEST_F(ToolWrites, KillsDuringARewriteOfAMountedFileLeaveTheOldOrTheNewLog) {
    fs::create_directory(Path("host"));
    fs::create_directory(Path("container"));
    Ok({"set", Path("host/log.xml"), "note", "from the host"});
    WriteFile(Path("container/log.xml"), "");
    if (::mount(Path("host/log.xml").c_str(), Path("container/log.xml").c_str(), nullptr, MS_BIND,
                nullptr) != 0) {
        GTEST_SKIP() << "cannot bind-mount a file here: " << std::strerror(errno);
    }
    struct Unmount {
        std::string where;
        ~Unmount() { ::umount2(where.c_str(), MNT_DETACH); }
    } unmount{Path("container/log.xml")};
    KillRewritesAtEveryStep("container", {}, {SIGKILL});
}

// A directory that forbids the rename over the log (a sticky directory, the
// log another user's) or any new file in it (one that the writer may not
// write): a log that the writer may write is rewritten in place, and the
// refusals name their real cause. Run as nobody, through setpriv.
TEST_F(ToolWrites, DirectoriesThatForbidTheRenameLeaveARewriteInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the tool as another user";
    if (Shell("setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null") != 0)
        GTEST_SKIP() << "setpriv cannot run a command as nobody here";
    ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0); // for nobody to reach what is inside
    const auto asNobody = [this](const std::string& arguments) {
        return Shell("setpriv --reuid=65534 --regid=65534 --clear-groups $JOTWICK " + arguments +
                     " >out.txt 2>err.txt");
    };
    const auto namesIn = [this](const std::string& directory) {
        Names names;
        for (const auto& entry : fs::directory_iterator(Path(directory)))
            names.insert(entry.path().filename().string());
        return names;
    };

    // A directory of root's that nobody may write, holding a log of nobody's.
    fs::create_directory(Path("closed"));
    ASSERT_EQ(::chmod(Path("closed").c_str(), 0755), 0);
    const std::string closed = Path("closed/s.xml");
    Ok({"set", closed, "note", "a"});
    ASSERT_EQ(::chown(closed.c_str(), 65534, 65534), 0);
    fs::remove(Path("closed/s.xml.lock")); // nobody could not make it: the log itself is locked
    EXPECT_EQ(asNobody("set closed/s.xml note b"), 0) << ReadFile(Path("err.txt"));
    EXPECT_EQ(Ok({"tags", closed}), "note\nnote.1\n");
    EXPECT_EQ(namesIn("closed"), (Names{"s.xml"}));
    // A new log there cannot be made: the directory is named as the cause.
    EXPECT_EQ(asNobody("set closed/new.xml note b"), 256);
    EXPECT_EQ(ReadFile(Path("err.txt")),
              "Permission denied: closed (the directory of closed/new.xml.lock)\n");
    EXPECT_EQ(namesIn("closed"), (Names{"s.xml"}));

    // A sticky directory, as /tmp is, holding a log of root's that all may write.
    fs::create_directory(Path("sticky"));
    ASSERT_EQ(::chmod(Path("sticky").c_str(), 01777), 0);
    const std::string shared = Path("sticky/s.xml");
    Ok({"set", shared, "note", "a"});
    ASSERT_EQ(::chmod(shared.c_str(), 0666), 0);
    EXPECT_EQ(asNobody("set sticky/s.xml note b"), 0) << ReadFile(Path("err.txt"));
    EXPECT_EQ(Ok({"tags", shared}), "note\nnote.1\n");
    struct stat st {};
    ASSERT_EQ(::stat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u); // the same file, rewritten
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(namesIn("sticky"), (Names{"s.xml", "s.xml.lock"}));
    // One that nobody may not write stays as it was.
    ASSERT_EQ(::chmod(shared.c_str(), 0644), 0);
    const std::string before = ReadFile(shared);
    EXPECT_EQ(asNobody("set sticky/s.xml note c"), 256);
    EXPECT_EQ(ReadFile(Path("err.txt")), "Permission denied: sticky/s.xml\n");
    EXPECT_EQ(ReadFile(shared), before);
    EXPECT_EQ(namesIn("sticky"), (Names{"s.xml", "s.xml.lock"}));
}

// A disk that fills up during a save: the tool says so and exits 1, the log
// keeps its old content, and no part of the new one is left behind.
TEST_F(ToolWrites, AFullDiskLosesNothing) {
    const std::string log = Path("log.xml");
    WriteFile(Path("two.bin"), std::string(2 << 20, 'y'));
    Ok({"put", log, "img", Path("two.bin")});
    const Outcome full = Run({"extract", log, "img", "/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "ERROR: GetBinaryData: No space left on device: /dev/full\n");

    // A file system of 1 MiB that holds a small log.
    const std::string small = Path("small");
    fs::create_directory(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    struct Unmount {
        std::string where;
        ~Unmount() { ::umount2(where.c_str(), MNT_DETACH); }
    } unmount{small};
    const std::string inside = small + "/log.xml";
    Ok({"set", inside, "note", "before"});
    const std::string before = ReadFile(inside);
    const Outcome put = Run({"put", inside, "img", Path("two.bin")});
    EXPECT_EQ(put.status, 1);
    EXPECT_EQ(put.err, "No space left on device: " + inside + "\n");
    EXPECT_EQ(ReadFile(inside), before);
    const Outcome extracted = Run({"extract", log, "img", small + "/out.bin"});
    EXPECT_EQ(extracted.status, 1);
    EXPECT_EQ(extracted.err,
              "ERROR: GetBinaryData: No space left on device: " + small + "/out.bin\n");
    Names left;
    for (const auto& entry : fs::directory_iterator(small))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (Names{"log.xml", "log.xml.lock"}));
    // Once there is room again, saves go on.
    Ok({"set", inside, "note", "after", "--replace"});
    EXPECT_EQ(Ok({"get", inside, "note"}), "after");
}

} // namespace

#endif
