// jotwick set LOG TAG TEXT [--replace]: stores a text.
#include "commands.h"

#include "base/text.h"

#include <memory>

namespace jotwick::tool {
namespace {

struct SetArguments {
    std::string log;
    std::string tag;
    std::string text;
    bool replace = false;
    double wait = kDefaultWaitSeconds;
};

int RunSet(const SetArguments& arguments) {
    std::u16string text;
    // Standard input is read to its end and checked before the log is locked, so a slow pipe
    // doesn't keep other writers waiting. Only an argument that is exactly "-" means this; to
    // store a lone dash as the text, pipe it in.
    if (arguments.text == "-") {
        if (!StandardInputIsOpen()) return kFailed;
        std::string bytes;
        if (!ReadStandardInput(bytes)) return kFailed;
        // The check has to precede the conversion below. Bad bytes end with kUsage, unlike a
        // closed or failing input, which gives kFailed; either way the log hasn't been touched
        // yet.
        if (!IsValidUtf8(bytes)) {
            ReportError("jotwick: standard input is not valid UTF-8");
            return kUsage;
        }
        text = FromUtf8(bytes);
    } else {
        text = FromUtf8(arguments.text);
    }
    LogFile file(arguments.log);
    // Open runs only once the lock is held, so the entry is added to the log as it stands under
    // the lock.
    if (!file.LockForWriting(arguments.wait) || !file.Open()) return kFailed;
    const std::u16string tag = FromUtf8(arguments.tag);
    if (arguments.replace) {
        file.Log().SetTextDataEx(tag, text, false);
    } else {
        file.Log().SetTextData(tag, text);
    }
    return file.Finish(true);
}

} // namespace

void AddSetCommand(Tool& tool) {
    // Held jointly with the callback, which reads the parsed values after this function has
    // returned.
    auto arguments = std::make_shared<SetArguments>();
    CLI::App& command =
        tool.AddCommand("set", "Store a text under a tag (a new unique name unless --replace)",
                        [arguments] { return RunSet(*arguments); });
    AddTextArgument(command, "LOG", arguments->log, "The log file (created when missing)");
    AddTagArgument(command, "TAG", arguments->tag, "The tag, a path such as scan/front");
    AddTextArgument(command, "TEXT", arguments->text, "The text, or - to read it from stdin");
    AddWaitOption(command, arguments->wait);
    command.add_flag("--replace", arguments->replace,
                     "Put the text in place of the first entry of that name");
}

} // namespace jotwick::tool
