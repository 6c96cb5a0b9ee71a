// jotwick get LOG TAG [--optional]: writes a stored text to standard output.
#include "commands.h"

#include "support/text.h"

#include <memory>

namespace jotwick::tool {
namespace {

struct GetArguments {
    std::string log;
    std::string tag;
    bool optional = false;
};

int RunGet(const GetArguments& arguments) {
    LogFile file(arguments.log);
    if (!file.Open()) return kFailed;
    const std::u16string tag = FromUtf8(arguments.tag);
    const std::u16string value =
        arguments.optional ? file.Log().GetTextDataEx(tag, false) : file.Log().GetTextData(tag);
    if (const int status = file.Finish(false); status != kSuccess) return status;
    // Exactly as stored: no line break is added.
    return WriteOutput(ToUtf8(value)) ? kSuccess : kFailed;
}

} // namespace

void AddGetCommand(Tool& tool) {
    auto arguments = std::make_shared<GetArguments>();
    CLI::App& command = tool.AddCommand(
        "get", "Write the text stored under a tag to standard output, exactly as stored",
        [arguments] { return RunGet(*arguments); });
    AddTextArgument(command, "LOG", arguments->log, "The log file");
    AddTagArgument(command, "TAG", arguments->tag, "The tag, a path such as scan/front");
    command.add_flag("--optional", arguments->optional,
                     "Write nothing, and succeed, when there is no such entry");
}

} // namespace jotwick::tool
