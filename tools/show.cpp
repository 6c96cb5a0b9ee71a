// jotwick show LOG: the whole log as an indented tree, through the log's
// read-only walk.
#include "commands.h"

#include "base/text.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace jotwick::tool {
namespace {

struct ShowArguments {
    std::string log;
};

// True for the characters that a terminal would act on or that would reorder
// or hide what a person reads: C1 controls, the bidirectional marks,
// embeddings, overrides and isolates, the interlinear annotation characters
// and the invisible tag characters.
constexpr bool IsHidingOrReordering(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
           (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE0000 && c <= 0xE007F);
}

// Appends \u00XX for `c`, \U000XXXXX past U+FFFF.
void AppendCode(std::string& out, char32_t c) {
    static constexpr std::string_view kHex = "0123456789abcdef";
    const int digits = c > 0xFFFF ? 8 : 4;
    out += c > 0xFFFF ? "\\U" : "\\u";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += kHex[(c >> shift) & 0xF];
}

// Appends `utf8` (valid UTF-8) with quotes, backslashes, control characters
// and the characters above escaped (line breaks and tabs by their letters),
// so that an entry stays on its line and the terminal shows the text as
// stored, in its order. Calls `flush` whenever `out` has grown past a chunk,
// so that a large text goes out in pieces.
template <typename Flush>
void AppendShown(std::string& out, std::string_view utf8, Flush&& flush) {
    constexpr std::size_t kChunk = 1 << 16;
    std::size_t run = 0; // the start of the bytes not yet appended
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        std::size_t length = 1;
        char32_t c = lead;
        if (lead >= 0x80) {
            length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            c = lead & (0x7F >> length);
            for (std::size_t i = 1; i < length; ++i)
                c = (c << 6) | (static_cast<unsigned char>(utf8[at + i]) & 0x3F);
        }
        std::string_view letter;
        switch (c) {
        case '"': letter = "\\\""; break;
        case '\\': letter = "\\\\"; break;
        case '\n': letter = "\\n"; break;
        case '\r': letter = "\\r"; break;
        case '\t': letter = "\\t"; break;
        default: break;
        }
        if (!letter.empty() || c < 0x20 || IsHidingOrReordering(c)) {
            out.append(utf8, run, at - run);
            if (letter.empty()) {
                AppendCode(out, c);
            } else {
                out += letter;
            }
            run = at + length;
        }
        at += length;
        if (at - run >= kChunk || out.size() >= kChunk) {
            out.append(utf8, run, at - run);
            run = at;
            flush();
        }
    }
    out.append(utf8, run);
}

bool IsWhiteSpace(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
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
            const std::uint64_t size = element.size;
            m_out += ": " + std::to_string(size) + (size == 1 ? " byte" : " bytes");
        } else if (!element.hasChildElements || !IsWhiteSpace(element.utf8)) {
            m_out += ": \"";
            AppendShown(m_out, element.utf8, [this] { Flush(); });
            m_out += '"';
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
    if (!file.Log().Walk(printer, LogText::Utf8, LogBytes::SizeOnly)) {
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
