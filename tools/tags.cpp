// jotwick tags LOG [--binary]: lists the names at the top of a section.
#include "commands.h"

#include "base/text.h"

#include <memory>

namespace jotwick::tool {
namespace {

struct TagsArguments {
    std::string log;
    bool binary = false;
};

int RunTags(const TagsArguments& arguments) {
    LogFile file(arguments.log);
    if (!file.Open()) return kFailed;
    ILog& log = file.Log();
    // Written as it comes, in pieces: a list of many thousand names is neither
    // held whole beside the log nor kept from a reader such as `head`.
    constexpr std::size_t kPiece = std::size_t{64} * 1024;
    std::string lines;
    std::u16string name = arguments.binary ? log.GetFirstBinaryTag() : log.GetFirstTextTag();
    while (!name.empty() && !file.ShowedMessage()) {
        lines += ToUtf8(name);
        lines += '\n';
        if (lines.size() >= kPiece) {
            if (!WriteOutput(lines)) return kFailed;
            lines.clear();
        }
        name = arguments.binary ? log.GetNextBinaryTag() : log.GetNextTextTag();
    }
    // Listing may create an empty section; that is not worth saving.
    if (const int status = file.Finish(false); status != kSuccess) return status;
    return WriteOutput(lines) ? kSuccess : kFailed;
}

} // namespace

void AddTagsCommand(Tool& tool) {
    auto arguments = std::make_shared<TagsArguments>();
    CLI::App& command = tool.AddCommand(
        "tags", "List the names of the text section's entries, one a line, in the log's order",
        [arguments] { return RunTags(*arguments); });
    AddTextArgument(command, "LOG", arguments->log, "The log file");
    command.add_flag("--binary", arguments->binary, "List the binary section instead");
}

} // namespace jotwick::tool
