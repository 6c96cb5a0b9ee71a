// The subcommands of the jotwick tool, one file each; main registers them.
#pragma once

#include "tool.h"

namespace jotwick::tool {

// jotwick set LOG TAG TEXT [--replace]
void AddSetCommand(Tool& tool);
// jotwick get LOG TAG [--optional]
void AddGetCommand(Tool& tool);
// jotwick put LOG TAG FILE [--replace]
void AddPutCommand(Tool& tool);
// jotwick extract LOG TAG FILE
void AddExtractCommand(Tool& tool);
// jotwick tags LOG [--binary]
void AddTagsCommand(Tool& tool);
// jotwick show LOG
void AddShowCommand(Tool& tool);
// jotwick recover BROKEN OUT
void AddRecoverCommand(Tool& tool);
// jotwick lock LOG COMMAND [ARGUMENTS...]
void AddLockCommand(Tool& tool);
// jotwick distance [--words] FILE1 FILE2
void AddDistanceCommand(Tool& tool);
// jotwick export LOG [-o OUT.json]
void AddExportCommand(Tool& tool);
// jotwick import JSON LOG [--replace]
void AddImportCommand(Tool& tool);
// jotwick report LOG [-o OUT.html]
void AddReportCommand(Tool& tool);
// jotwick rm LOG TAG
void AddRemoveCommand(Tool& tool);

} // namespace jotwick::tool
