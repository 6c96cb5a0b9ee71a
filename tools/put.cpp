// jotwick put LOG TAG FILE [--replace]: stores the bytes of a file (- for standard input).
#include "commands.h"

#include "base/error.h"
#include "base/text.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace jotwick::tool {
namespace {

struct PutArguments {
    std::string log;
    std::string tag;
    std::string file;
    bool replace = false;
    double wait = kDefaultWaitSeconds;
};

// The bytes of the regular file `name`, read to its end: a file of the system
// (/proc/cpuinfo) has the size 0 and makes its content as it is read.
fs::FileBytes ReadToEnd(const std::u16string& name) {
    fs::InputFile in(name);
    std::vector<std::uint8_t> bytes;
    constexpr std::size_t kPiece = 65536;
    for (std::size_t got = kPiece; got > 0;) {
        if (bytes.size() >= fs::kMaxWholeFileSize) RaiseTrap(u"File is too large: " + name);
        const std::size_t done = bytes.size();
        bytes.resize(done + kPiece);
        got = in.Read({reinterpret_cast<char*>(bytes.data()) + done, kPiece});
        bytes.resize(done + got);
    }
    return fs::FileBytes(std::move(bytes));
}

int RunPut(const PutArguments& arguments) {
    const bool input = arguments.file == "-";
    const std::u16string name = FromUtf8(arguments.file);
    // What FILE is, before the log is touched; a missing one is the log's to report.
    const FileState state = input ? FileState::Absent : ExamineFile(name);
    if (input ? !StandardInputIsOpen() : state == FileState::Refused) return kFailed;
    std::error_code error;
    const bool sizeless = state == FileState::Regular &&
                          std::filesystem::file_size(std::filesystem::path(name), error) == 0;
    LogFile file(arguments.log);
    if (!file.LockForWriting(arguments.wait) || !file.Open()) return kFailed;
    const std::u16string tag = FromUtf8(arguments.tag);
    if (input) {
        std::string bytes;
        if (!ReadStandardInput(bytes)) return kFailed;
        file.Log().SetBinaryBytes(
            tag, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
            !arguments.replace);
        return file.Finish(true);
    }
    if (sizeless) {
        const fs::FileBytes bytes = ReadToEnd(name);
        // A file that is empty indeed is the log's to report, as such.
        if (!bytes.empty()) {
            file.Log().SetBinaryBytes(tag, bytes, !arguments.replace);
            return file.Finish(true);
        }
    }
    if (arguments.replace) {
        file.Log().SetBinaryDataEx(tag, name, false);
    } else {
        file.Log().SetBinaryData(tag, name);
    }
    return file.Finish(true);
}

} // namespace

void AddPutCommand(Tool& tool) {
    auto arguments = std::make_shared<PutArguments>();
    CLI::App& command = tool.AddCommand(
        "put", "Store the bytes of a file under a tag (a new unique name unless --replace)",
        [arguments] { return RunPut(*arguments); });
    AddTextArgument(command, "LOG", arguments->log, "The log file (created when missing)");
    AddTagArgument(command, "TAG", arguments->tag, "The tag, a path such as scans/front");
    AddTextArgument(command, "FILE", arguments->file,
                    "The file to store (not empty), or - for standard input");
    AddWaitOption(command, arguments->wait);
    command.add_flag("--replace", arguments->replace,
                     "Put the bytes in place of the first entry of that name");
}

} // namespace jotwick::tool
