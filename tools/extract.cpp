// jotwick extract LOG TAG FILE: writes stored bytes out to a file (- for standard output).
#include "commands.h"
#include "console.h"

#include "base/text.h"

#include <cstdint>
#include <memory>
#include <span>

namespace jotwick::tool {
namespace {

struct ExtractArguments {
    std::string log;
    std::string tag;
    std::string file;
};

int RunExtract(const ExtractArguments& arguments) {
    if (arguments.file != "-" && WouldDestroy(arguments.log, arguments.file)) return kUsage;
    LogFile file(arguments.log);
    if (!file.Open()) return kFailed;
    // "-" is standard output, written by its name at its position like any stream; where it
    // has no name, the bytes go through the tool's own output.
    const bool output = arguments.file == "-";
    if (output && console::OutputName().empty()) {
        bool written = true;
        file.Log().ReadBinaryBytes(
            FromUtf8(arguments.tag), [&](std::span<const std::uint8_t> bytes) {
                written = WriteOutput({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
            });
        const int status = file.Finish(false);
        return written ? status : kFailed;
    }
    const std::string target = output ? std::string(console::OutputName()) : arguments.file;
    file.Log().GetBinaryData(FromUtf8(arguments.tag), FromUtf8(target));
    return file.Finish(false);
}

} // namespace

void AddExtractCommand(Tool& tool) {
    auto arguments = std::make_shared<ExtractArguments>();
    CLI::App& command = tool.AddCommand("extract", "Write the bytes stored under a tag to a file",
                                        [arguments] { return RunExtract(*arguments); });
    AddTextArgument(command, "LOG", arguments->log, "The log file");
    AddTagArgument(command, "TAG", arguments->tag, "The tag, a path such as scans/front");
    AddTextArgument(command, "FILE", arguments->file,
                    "The file to write (replaced when it exists), or - for standard output");
}

} // namespace jotwick::tool
