// jotwick: every operation of a Jotwick log, from the command line.
#include "commands.h"
#include "progress.h"

int main(int argc, char** argv) {
    jotwick::tool::Tool tool;
    jotwick::tool::AddProgress(tool);
    // One line a subcommand; each lives in its own file.
    jotwick::tool::AddSetCommand(tool);
    jotwick::tool::AddGetCommand(tool);
    jotwick::tool::AddPutCommand(tool);
    jotwick::tool::AddExtractCommand(tool);
    jotwick::tool::AddTagsCommand(tool);
    jotwick::tool::AddShowCommand(tool);
    jotwick::tool::AddDistanceCommand(tool);
    jotwick::tool::AddRecoverCommand(tool);
    jotwick::tool::AddLockCommand(tool);
    jotwick::tool::AddExportCommand(tool);
    jotwick::tool::AddImportCommand(tool);
    jotwick::tool::AddReportCommand(tool);
    jotwick::tool::AddRemoveCommand(tool);
    return tool.Run(argc, argv);
}
