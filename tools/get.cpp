// jotwick get LOG TAG [--optional]: writes a stored text to standard output.
#include "commands.h"

#include "base/text.h"

#include <memory>
#include <string>
#include <string_view>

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
    // Exactly as stored, straight from the log: no line break added, a large
    // run written where it lies, small ones gathered.
    constexpr std::size_t kGathered = 1 << 16;
    std::string gathered;
    // Once a write fails this stays false, and the && skips every later write while the log is
    // still being read.
    bool written = true;
    file.Log().ReadTextData(FromUtf8(arguments.tag), !arguments.optional,
                            [&](std::string_view piece) {
                                // Flushing before the piece is placed keeps the bytes in order:
                                // with 60000 gathered, a piece of 10000 sends the 60000 out and
                                // starts afresh, while one of 70000 follows them directly without
                                // being copied.
                                if (gathered.size() + piece.size() > kGathered) {
                                    written = written && WriteOutput(gathered);
                                    gathered.clear();
                                }
                                if (piece.size() > kGathered) {
                                    written = written && WriteOutput(piece);
                                } else {
                                    gathered += piece;
                                }
                            });
    // The log's own failure decides the exit status first; the gathered rest is then dropped,
    // though earlier pieces may already be out.
    if (const int status = file.Finish(false); status != kSuccess) return status;
    return written && WriteOutput(gathered) ? kSuccess : kFailed;
}

} // namespace

void AddGetCommand(Tool& tool) {
    // Shared with the callback, since the options bound below fill these fields only when the
    // command line is parsed, after this function has returned.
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
