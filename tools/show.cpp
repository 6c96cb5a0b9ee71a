// jotwick show LOG: the whole log as an indented tree, through the log's
// read-only walk.
#include "commands.h"

#include "support/text.h"

#include <cstdio>
#include <memory>
#include <string>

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

// Every element of the log, depth first in document order, one line each: its
// name, then its size when it holds bytes, or its own text when it has no
// child elements or the text is more than white space.
class TreePrinter final : public LogVisitor {
public:
    bool Enter(const LogNode& element) override {
        if (!m_ok) return false;
        if (element.depth < kIndentedLevels) {
            m_out.append(2 * element.depth, ' ');
        } else {
            m_out.append(2 * kIndentedLevels, ' ');
            m_out += "(level " + std::to_string(element.depth) + ") ";
        }
        m_out += ToUtf8Lossy(element.name);
        if (element.kind == LogNode::Kind::Binary) {
            const std::size_t size = element.bytes.size();
            m_out += ": " + std::to_string(size) + (size == 1 ? " byte" : " bytes");
        } else if (!element.hasChildElements || !IsWhiteSpace(element.text)) {
            m_out += ": ";
            AppendQuoted(m_out, element.text);
        }
        m_out += '\n';
        if (m_out.size() >= 65536) Flush();
        return m_ok;
    }

    void Leaf(const LogNode&) override {}

    // Writes what is left; false when any write failed.
    bool Finish() {
        Flush();
        return m_ok;
    }

private:
    void Flush() {
        if (m_ok) m_ok = WriteOutput(m_out);
        m_out.clear();
    }

    std::string m_out;
    bool m_ok = true;
};

int RunShow(const ShowArguments& arguments) {
    // Loaded as the other readers load it (a missing file is an error), and never written.
    LogFile file(arguments.log);
    if (!file.Open()) return kFailed;
    TreePrinter printer;
    if (!file.Log().Walk(printer)) {
        ReportError("jotwick: the log has no ROOT element");
        return kFailed;
    }
    return printer.Finish() ? kSuccess : kFailed;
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
