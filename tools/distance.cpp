// jotwick distance [--words] FILE1 FILE2: the edits that turn FILE1's text into FILE2's.
#include "commands.h"

#include "base/file_system.h"
#include "base/text.h"
#include "support/ceditdistance.h"
#include "support/cstring.h"

#include <memory>
#include <string>
#include <string_view>

namespace jotwick::tool {
namespace {

struct DistanceArguments {
    std::string first;
    std::string second;
    bool words = false;
};

// The text of a UTF-8 file; false, with the reason on standard error, when it is not UTF-8.
bool ReadText(const std::string& path, std::u16string& text) {
    const fs::FileBytes bytes = fs::ReadWholeFile(FromUtf8(path));
    const std::string_view utf8(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!IsValidUtf8(utf8)) {
        ReportError("jotwick: " + path + " is not valid UTF-8");
        return false;
    }
    text = FromUtf8(utf8);
    return true;
}

int RunDistance(const DistanceArguments& arguments) {
    std::u16string first;
    std::u16string second;
    if (!ReadText(arguments.first, first) || !ReadText(arguments.second, second)) return kUsage;
    const Ref<CString> source = NewCString(first);
    const Ref<CEditDistance> record =
        arguments.words ? source->GetWordEditDistance(second) : source->GetCharEditDistance(second);
    std::string output = ToUtf8(record->ToStr()) + "\n";
    // Equal texts compared by words have no operations string.
    try {
        output += ToUtf8(record->GetOperations()->m_value) + "\n";
    } catch (const Error&) {
        output += "(none)\n";
    }
    return WriteOutput(output) ? kSuccess : kFailed;
}

} // namespace

void AddDistanceCommand(Tool& tool) {
    auto arguments = std::make_shared<DistanceArguments>();
    CLI::App& command = tool.AddCommand(
        "distance",
        "Print the edits that turn FILE1's text into FILE2's: the counts, then the operations "
        "(. kept, M modified, I inserted, D deleted)",
        [arguments] { return RunDistance(*arguments); });
    AddTextArgument(command, "FILE1", arguments->first, "The first text, UTF-8");
    AddTextArgument(command, "FILE2", arguments->second, "The second text, UTF-8");
    command.add_flag("--words", arguments->words,
                     "Compare word by word (words are separated by blanks, tabs and line breaks)");
}

} // namespace jotwick::tool
