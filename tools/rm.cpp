// jotwick rm LOG TAG: removes an entry with everything under it.
#include "commands.h"

#include "base/text.h"

#include <memory>

namespace jotwick::tool {
namespace {

struct RemoveArguments {
    std::string log;
    std::string tag;
    double wait = kDefaultWaitSeconds;
};

int RunRemove(const RemoveArguments& arguments) {
    LogFile file(arguments.log);
    // The lock comes first and guards the load: when it can't be had within the wait, || stops
    // there and nothing is loaded or removed.
    if (!file.LockForWriting(arguments.wait) || !file.Open()) return kFailed;
    const std::u16string tag = FromUtf8(arguments.tag);
    const bool text = file.Log().Remove(tag, false);
    const bool binary = file.Log().Remove(tag, true);
    // Both removals have already run by now, each with its own result. Joined in one ||
    // expression, a hit among the texts would skip the binary section and leave a same-named entry
    // there.
    if (!text && !binary) {
        ReportError("jotwick: " + arguments.log + " holds no entry at " + arguments.tag);
        return kFailed;
    }
    return file.Finish(true);
}

} // namespace

void AddRemoveCommand(Tool& tool) {
    // The callback shares ownership, so the arguments outlive this function and are still there
    // when the command runs.
    auto arguments = std::make_shared<RemoveArguments>();
    CLI::App& command = tool.AddCommand(
        "rm", "Remove the entry at a tag, with everything under it, from both sections",
        [arguments] { return RunRemove(*arguments); });
    AddTextArgument(command, "LOG", arguments->log, "The log file");
    AddTagArgument(command, "TAG", arguments->tag, "The tag, a path such as scan/front");
    AddWaitOption(command, arguments->wait);
}

} // namespace jotwick::tool
