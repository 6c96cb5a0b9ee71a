// jotwick lock LOG COMMAND [ARGUMENTS...]: runs a command while holding the log's lock.
//
// The jotwick commands that the command runs share the lock, and every other
// writer waits: a read, a change and a write back are one step, as in
//   jotwick lock log.xml -- sh -c 'n=$(jotwick get log.xml count); jotwick set log.xml count
//   $((n+1)) --replace'
#include "commands.h"
#include "lock_command.h"

#include "base/text.h"

#include <memory>
#include <string>
#include <vector>

namespace jotwick::tool {
namespace {

struct LockArguments {
    std::string log;
    std::vector<std::string> command;
    double wait = kDefaultWaitSeconds;
};

int RunLock(const LockArguments& arguments) {
    fs::FileLock lock;
    if (!TakeWriteLock(lock, FromUtf8(arguments.log), arguments.wait)) return kFailed;
    return RunSharingLock(lock, arguments.log, arguments.command);
}

} // namespace

void AddLockCommand(Tool& tool) {
    auto arguments = std::make_shared<LockArguments>();
    CLI::App& command = tool.AddCommand(
        "lock",
        "Run a command while holding the log's lock; the jotwick commands it runs share the "
        "lock, other writers wait. Exits with the command's status",
        [arguments] { return RunLock(*arguments); });
    AddTextArgument(command, "LOG", arguments->log, "The log file");
    command.add_option("COMMAND", arguments->command, "The command and its arguments (after --)")
        ->required()
        ->type_name("");
    AddWaitOption(command, arguments->wait);
}

} // namespace jotwick::tool
