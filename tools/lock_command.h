// The half of `jotwick lock` that the platform decides: running the command
// with the held lock handed down to it. One implementation per platform
// (lock_posix.cpp, lock_win32.cpp).
#pragma once

#include "base/file_system.h"

#include <string>
#include <vector>

namespace jotwick::tool {

// Runs `command` (its program found as a shell finds it) with `lock`, held on
// `log`, handed down through kLockVariable, and waits for it; answers its exit
// status (128 + the signal's number when a signal ended it), or, with the reason
// on standard error, kFailed when the lock cannot be handed down (always on
// Windows) and 127 when the command cannot be run.
int RunSharingLock(fs::FileLock& lock, const std::string& log,
                   const std::vector<std::string>& command);

} // namespace jotwick::tool
