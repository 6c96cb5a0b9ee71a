// The progress line: while a file of more than 64 MB is read or written, one
// line on standard error, rewritten in place, gives the bytes done of the total
// and the rate, when standard error is a terminal and --quiet is not given.
#pragma once

#include "tool.h"

namespace jotwick::tool {

// Adds --quiet to the tool and watches every file the run reads or writes.
// Call it before the subcommands are added (their options then accept --quiet too).
void AddProgress(Tool& tool);

} // namespace jotwick::tool
