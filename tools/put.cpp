// jotwick put LOG TAG FILE [--replace]: stores the bytes of a file (- for standard input).
#include "commands.h"

#include "support/text.h"

#include <memory>

namespace jotwick::tool {
namespace {

struct PutArguments {
    std::string log;
    std::string tag;
    std::string file;
    bool replace = false;
    double wait = kDefaultWaitSeconds;
};

int RunPut(const PutArguments& arguments) {
    LogFile file(arguments.log);
    if (!file.LockForWriting(arguments.wait) || !file.Open()) return kFailed;
    const std::u16string tag = FromUtf8(arguments.tag);
    if (arguments.file == "-") {
        const fs::FileBytes bytes = fs::ReadStandardInput();
        file.Log().SetBinaryBytes(tag, bytes, !arguments.replace);
        return file.Finish(true);
    }
    const std::u16string name = FromUtf8(arguments.file);
    if (arguments.replace) {
        file.Log().SetBinaryDataEx(tag, name, false);
    } else {
        file.Log().SetBinaryData(tag, name);
    }
    return file.Finish(true);
}

} // namespace

void AddPutCommand(Tool& tool) {
    auto arguments = std::make_shared<PutArguments>();
    CLI::App& command = tool.AddCommand(
        "put", "Store the bytes of a file under a tag (a new unique name unless --replace)",
        [arguments] { return RunPut(*arguments); });
    AddTextArgument(command, "LOG", arguments->log, "The log file (created when missing)");
    AddTextArgument(command, "TAG", arguments->tag, "The tag, a path such as scans/front");
    AddTextArgument(command, "FILE", arguments->file, "The file to store (not empty), or - for standard input");
    AddWaitOption(command, arguments->wait);
    command.add_flag("--replace", arguments->replace,
                     "Put the bytes in place of the first entry of that name");
}

} // namespace jotwick::tool
