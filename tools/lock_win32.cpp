// `jotwick lock` on Windows: a held lock cannot be handed to other programs.
#include "lock_command.h"
#include "tool.h"

namespace jotwick::tool {

int RunSharingLock(fs::FileLock& /*lock*/, const std::string& /*log*/,
                   const std::vector<std::string>& /*command*/) {
    ReportError("jotwick: lock cannot hand its lock to other programs on Windows");
    return kFailed;
}

} // namespace jotwick::tool
