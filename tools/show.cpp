// jotwick show LOG: the whole log as an indented tree.
//
// The log's own interface lists only the top level of each section, so this
// command reads the file through the document layer, without changing it.
#include "commands.h"

#include "support/file_system.h"
#include "support/text.h"
#include "xml/document.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace jotwick::tool {
namespace {

struct ShowArguments {
    std::string log;
};

// `text` between double quotes, with quotes, backslashes and control
// characters escaped so that every value stays on its line.
void AppendQuoted(std::string& out, std::u16string_view text) {
    out += '"';
    for (const char c : ToUtf8Lossy(text)) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

bool IsWhiteSpace(std::u16string_view text) {
    return text.find_first_not_of(u" \t\r\n") == std::u16string_view::npos;
}

// Levels that are shown by indentation alone; deeper ones also carry their
// depth, so that the output of a very deep file grows only linearly.
constexpr std::size_t kIndentedLevels = 32;

// One line for `element`: its name, then its size when it holds bytes, or its
// own text when it has no child elements or the text is more than white space.
void AppendLine(std::string& out, const xml::Node& element, std::size_t depth) {
    if (depth < kIndentedLevels) {
        out.append(2 * depth, ' ');
    } else {
        out.append(2 * kIndentedLevels, ' ');
        out += "(level " + std::to_string(depth) + ") ";
    }
    out += ToUtf8Lossy(element.TagName());
    if (element.IsBinary()) {
        const std::size_t size = element.BinaryValue().size();
        out += ": " + std::to_string(size) + (size == 1 ? " byte" : " bytes");
    } else {
        std::u16string text;
        bool hasElements = false;
        for (std::uint32_t i = 0; i < element.ChildCount(); ++i) {
            const xml::Node child = element.ChildAt(i);
            if (child.IsElement()) {
                hasElements = true;
            } else if (child.Type() == xml::NodeType::Text ||
                       child.Type() == xml::NodeType::CData) {
                text += child.TextContent();
            }
        }
        if (!hasElements || !IsWhiteSpace(text)) {
            out += ": ";
            AppendQuoted(out, text);
        }
    }
    out += '\n';
}

// Every element under `root`, depth first in document order, one line each.
// The walk keeps its own stack: the depth of a log is the file's to choose.
bool Print(const xml::Node& root) {
    struct Level {
        xml::Node element;
        std::uint32_t next = 0;
    };
    std::vector<Level> stack{{root}};
    std::string out;
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.element.ChildCount()) {
            stack.pop_back();
            continue;
        }
        const xml::Node child = level.element.ChildAt(level.next++);
        if (!child.IsElement()) continue;
        AppendLine(out, child, stack.size() - 1);
        if (!child.IsBinary()) stack.push_back({child});
        if (out.size() >= 65536) {
            if (!WriteOutput(out)) return false;
            out.clear();
        }
    }
    return WriteOutput(out);
}

int RunShow(const ShowArguments& arguments) {
    const std::u16string name = FromUtf8(arguments.log);
    std::error_code error;
    // A missing file is an empty log.
    if (!std::filesystem::exists(std::filesystem::path(name), error)) return kSuccess;
    // The rules and messages of ILog::Load: only an ordinary file counts.
    if (!fs::IsOrdinaryFile(name)) {
        ReportError(u"File does not exist: " + name);
        return kFailed;
    }
    xml::Document document;
    if (const xml::LoadResult result = document.Load(name); !result) {
        ReportError(u"Failed loading file: " + name);
        if (!result.description.empty())
            ReportError(DescribeLoadFailure(name, {result.description, result.line, result.column}));
        return kFailed;
    }
    const xml::Node root = document.FindFirstElement(u"ROOT");
    if (!root) {
        ReportError("jotwick: the log has no ROOT element");
        return kFailed;
    }
    return Print(root) ? kSuccess : kFailed;
}

} // namespace

void AddShowCommand(Tool& tool) {
    auto arguments = std::make_shared<ShowArguments>();
    CLI::App& command = tool.AddCommand(
        "show",
        "Print the log as an indented tree: both sections, texts quoted, binary sizes in bytes",
        [arguments] { return RunShow(*arguments); });
    AddTextArgument(command, "LOG", arguments->log, "The log file");
}

} // namespace jotwick::tool
