// jotwick recover BROKEN OUT: writes every entry that can be read from a damaged log to a new one.
#include "commands.h"

#include "base/text.h"

#include <memory>

namespace jotwick::tool {
namespace {

struct RecoverArguments {
    std::string broken;
    std::string out;
    double wait = kDefaultWaitSeconds;
};

// The entries of a log: the elements below its sections that hold no other element.
class EntryCounter final : public LogVisitor {
public:
    bool Enter(const LogNode& element) override {
        if (element.depth >= 1 && !element.hasChildElements)
            ++(element.kind == LogNode::Kind::Binary ? binary : text);
        return true;
    }
    void Leaf(const LogNode&) override {}

    std::size_t text = 0;
    std::size_t binary = 0;
};

std::string Entries(std::size_t count, const char* kind) {
    return std::to_string(count) + " " + kind + (count == 1 ? " entry" : " entries");
}

int RunRecover(const RecoverArguments& arguments) {
    // A new log, never BROKEN itself.
    if (WouldDestroy(arguments.broken, arguments.out)) return kUsage;
    // A missing BROKEN is the log's to report.
    const std::u16string broken = FromUtf8(arguments.broken);
    if (ExamineFile(broken) == FileState::Refused) return kFailed;
    LogFile out(arguments.out);
    if (!out.LockForWriting(arguments.wait)) return kFailed;
    const Recovery recovery = out.Log().Recover(broken);
    EntryCounter kept;
    out.Log().Walk(kept);
    std::string report =
        "kept: " + Entries(kept.text, "text") + ", " + Entries(kept.binary, "binary") + "\n";
    for (const std::u16string& dropped : recovery.dropped)
        report += "dropped: " + ToUtf8Lossy(dropped) + "\n";
    if (!recovery.failure.reason.empty()) {
        report +=
            "dropped: everything after " + DescribeLoadFailure(broken, recovery.failure) + "\n";
    }
    if (const int status = out.Finish(true); status != kSuccess) return status;
    if (!WriteOutput(report)) return kFailed;
    return recovery.complete ? kSuccess : kFailed;
}

} // namespace

void AddRecoverCommand(Tool& tool) {
    auto arguments = std::make_shared<RecoverArguments>();
    CLI::App& command = tool.AddCommand(
        "recover",
        "Write every entry that can be read from a damaged log to a new log, and say what was "
        "kept and what was dropped (exit 1 when anything was dropped); BROKEN is never changed",
        [arguments] { return RunRecover(*arguments); });
    AddTextArgument(command, "BROKEN", arguments->broken, "The damaged log");
    AddTextArgument(command, "OUT", arguments->out, "The new log (replaced when it exists)");
    AddWaitOption(command, arguments->wait);
}

} // namespace jotwick::tool
