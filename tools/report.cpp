// jotwick report LOG [-o OUT.html]: the whole log as one self-contained HTML page.
//
// The page loads nothing and runs nothing: every text of the log is escaped,
// and its Content-Security-Policy allows no script and images from data: URIs
// only, so a hostile log shows its texts as text. Binary entries carry their
// size, their type (sniffed from their first bytes) and a download link;
// images are shown inline up to kMaxInlineImage bytes each.
#include "commands.h"

#include "base/base64.h"
#include "output.h"
#include "sniff.h"

#include "base/text.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace jotwick::tool {
namespace {

struct ReportArguments {
    std::string log;
    std::string out;
};

// Images larger than this are listed, not shown.
constexpr std::size_t kMaxInlineImage = std::size_t{32} << 20;
// Bytes of a text file shown as its excerpt.
constexpr std::size_t kExcerptBytes = 2048;
// Levels shown by nesting; deeper ones are shown at this level with their level.
constexpr std::size_t kNestedLevels = 32;

constexpr std::string_view kHead =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
    "style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\">\n"
    "<meta name=\"referrer\" content=\"no-referrer\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";

constexpr std::string_view kStyle =
    "<style>\n"
    "body{font:15px/1.4 system-ui,sans-serif;margin:1.5em;color:#222;background:#fff}\n"
    "h1{font-size:1.4em;margin:0 0 .2em}\n"
    ".totals{color:#555;margin:0 0 1em}\n"
    "details{margin:.15em 0 .15em 1.2em}\n"
    "details.section{margin-left:0}\n"
    "summary{cursor:pointer;font-weight:600}\n"
    ".entry,.node{margin:.3em 0 .3em 1.2em}\n"
    ".name{font-weight:600}\n"
    ".meta{color:#666;font-size:.9em;margin-left:.5em}\n"
    ".level{color:#a00;font-size:.9em;margin-right:.4em}\n"
    ".attributes{color:#2a5d8f;font:13px ui-monospace,monospace;font-weight:normal}\n"
    "pre{white-space:pre-wrap;overflow-wrap:anywhere;margin:.2em 0;padding:.3em .5em;"
    "background:#f5f5f0;border:1px solid #ddd;font:13px/1.35 ui-monospace,monospace;"
    "tab-size:4}\n"
    "pre.value:empty::after{content:'(empty)';color:#999}\n"
    ".node pre{background:#f0f4fa}\n"
    ".picture input{display:none}\n"
    ".picture img{display:block;max-width:min(100%,40em);max-height:24em;margin:.3em 0;"
    "cursor:zoom-in;border:1px solid #ddd;background:#fff}\n"
    ".picture input:checked+img{max-width:none;max-height:none;cursor:zoom-out}\n"
    "a.download{margin-left:.6em}\n"
    "</style>\n";

// Appends `text` with the characters that HTML gives a meaning escaped.
void AppendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
}

void AppendEscaped(std::string& out, std::u16string_view text) {
    AppendEscaped(out, ToUtf8Lossy(text));
}

// The same for a text of any size, handed on to `out` in pieces of whole
// characters as it grows.
void AppendEscaped(Output& out, std::string_view text) {
    constexpr std::size_t kPiece = 1 << 16;
    while (!text.empty()) {
        std::size_t piece = std::min(kPiece, text.size());
        while (piece < text.size() && (static_cast<unsigned char>(text[piece]) & 0xC0) == 0x80)
            --piece;
        AppendEscaped(out.Buffer(), text.substr(0, piece));
        out.Write();
        text.remove_prefix(piece);
    }
}

// "1 byte", "12,345 bytes".
std::string Bytes(std::uint64_t count) {
    std::string digits = std::to_string(count);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits + (count == 1 ? " byte" : " bytes");
}

// The entries and stored bytes of a log, counted before the page is written.
class Counter final : public LogVisitor {
public:
    bool Enter(const LogNode& element) override {
        if (element.kind == LogNode::Kind::Binary) {
            ++binaries;
            binaryBytes += element.size;
        } else if (element.depth > 0 && !element.hasChildElements) {
            ++texts;
            textBytes += element.utf8.size();
        }
        return true;
    }
    void Leaf(const LogNode&) override {}

    std::uint64_t texts = 0;
    std::uint64_t binaries = 0;
    std::uint64_t textBytes = 0;
    std::uint64_t binaryBytes = 0;
};

// Writes the page's tree as the walk reports the nodes.
class PageWriter final : public LogVisitor {
public:
    explicit PageWriter(Output& out) : m_out(out), m_html(out.Buffer()) {}

    bool Enter(const LogNode& element) override {
        const bool deep = element.depth >= kNestedLevels;
        if (element.kind == LogNode::Kind::Binary) {
            Binary(element, deep);
        } else if (element.hasChildElements || element.depth == 0) {
            if (deep) {
                OpenEntry("deep", element);
                m_html += "</div>\n";
            } else {
                m_html += element.depth == 0 ? "<details open class=\"section\"" : "<details open";
                AppendName(element);
                m_html += "><summary>";
                AppendEscaped(m_html, element.name);
                AppendAttributes(element);
                m_html += "</summary>\n";
            }
        } else {
            OpenEntry("entry text", element);
            m_textEntry = true;
            m_entryTexts = 0;
        }
        m_open.push_back({element.kind == LogNode::Kind::Binary, deep,
                          element.hasChildElements || element.depth == 0});
        m_out.Write();
        return true;
    }

    void Leave(const LogNode&) override {
        const Open open = m_open.back();
        m_open.pop_back();
        if (open.binary) return;
        if (open.container) {
            if (!open.deep) m_html += "</details>\n";
        } else {
            if (m_entryTexts == 0) m_html += "<pre class=\"value\"></pre>";
            m_html += "</div>\n";
            m_textEntry = false;
        }
        m_out.Write();
    }

    void Leaf(const LogNode& node) override {
        const bool inEntry = m_textEntry && !m_open.empty() && !m_open.back().container;
        if (inEntry && (node.kind == LogNode::Kind::Text || node.kind == LogNode::Kind::CData)) {
            // The text of an entry, exactly: pre-wrap keeps every blank and line break.
            // The parser drops one line break right after <pre>: this one.
            m_html += "<pre class=\"value\">\n";
            AppendEscaped(m_out, node.utf8);
            m_html += "</pre>";
            ++m_entryTexts;
            return;
        }
        if (node.kind == LogNode::Kind::Text &&
            node.utf8.find_first_not_of(" \t\r\n") == std::string_view::npos) {
            return; // the layout of a hand-edited file
        }
        const char* kind = node.kind == LogNode::Kind::Text      ? "text"
                           : node.kind == LogNode::Kind::CData   ? "CDATA"
                           : node.kind == LogNode::Kind::Comment ? "comment"
                                                                 : "instruction";
        m_html += "<div class=\"node\"><span class=\"meta\">";
        m_html += kind;
        if (node.kind == LogNode::Kind::ProcessingInstruction) {
            m_html += ' ';
            AppendEscaped(m_html, node.name);
        }
        m_html += "</span><pre>\n";
        AppendEscaped(m_out, node.utf8);
        m_html += "</pre></div>\n";
        m_out.Write();
    }

private:
    struct Open {
        bool binary;
        bool deep;
        bool container;
    };

    // The element's own name, for the page's readers: its place is the names
    // of the elements that hold it (the level, past kNestedLevels), so that no
    // element repeats its whole path and the page grows with the log alone.
    void AppendName(const LogNode& element) {
        m_html += " data-name=\"";
        AppendEscaped(m_html, element.name);
        m_html += '"';
    }

    void OpenEntry(const char* cssClass, const LogNode& element) {
        m_html += "<div class=\"";
        m_html += cssClass;
        m_html += '"';
        AppendName(element);
        m_html += '>';
        if (element.depth >= kNestedLevels) {
            m_html += "<span class=\"level\">(level " + std::to_string(element.depth) + ")</span>";
        }
        m_html += "<span class=\"name\">";
        AppendEscaped(m_html, element.name);
        m_html += "</span>";
        AppendAttributes(element);
    }

    // The element's attributes, as a hand-edited file may hold them: name="value" ...
    void AppendAttributes(const LogNode& element) {
        if (element.attributes.empty()) return;
        m_html += "<span class=\"attributes\">";
        for (const LogAttribute& attribute : element.attributes) {
            m_html += ' ';
            AppendEscaped(m_html, attribute.name);
            m_html += "=&quot;";
            AppendEscaped(m_html, attribute.value);
            m_html += "&quot;";
        }
        m_html += "</span>";
    }

    // A data: URI of `bytes`, written in pieces.
    void AppendDataUri(std::string_view mime, std::span<const std::uint8_t> bytes) {
        m_html += "data:";
        m_html += mime;
        m_html += ";base64,";
        constexpr std::size_t kPiece = 3 << 18;
        for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
            base64::Append(m_html, bytes.subspan(at, std::min(kPiece, bytes.size() - at)));
            m_out.Write();
        }
    }

    void Binary(const LogNode& element, bool deep) {
        (void)deep;
        const FileType& type = SniffFileType(element.bytes);
        OpenEntry("entry binary", element);
        m_html += "<span class=\"meta\">" + Bytes(element.bytes.size()) + ", ";
        m_html += type.description;
        m_html += "</span><a class=\"download\" download=\"";
        AppendEscaped(m_html, DownloadName(element.name, type));
        m_html += "\" href=\"";
        AppendDataUri(type.mime, element.bytes);
        m_html += "\">download</a>";
        if (type.image) {
            if (element.bytes.size() > kMaxInlineImage) {
                m_html += "<div class=\"meta\">not shown: larger than " + Bytes(kMaxInlineImage) +
                          "</div>";
            } else {
                // A click on the image (its label) shows it full size, without a script.
                m_html += "<label class=\"picture\"><input type=\"checkbox\"><img alt=\"";
                AppendEscaped(m_html, element.name);
                m_html += "\" src=\"";
                AppendDataUri(type.mime, element.bytes);
                m_html += "\"></label>";
            }
        } else if (type.text) {
            const std::string_view all(reinterpret_cast<const char*>(element.bytes.data()),
                                       element.bytes.size());
            const std::string_view excerpt = Utf8Prefix(all, kExcerptBytes);
            m_html += "<pre class=\"excerpt\">\n";
            AppendEscaped(m_html, excerpt);
            if (excerpt.size() < all.size()) m_html += "\n\xE2\x80\xA6"; // an ellipsis
            m_html += "</pre>";
        }
        m_html += "</div>\n";
    }

    Output& m_out;
    std::string& m_html;
    std::vector<Open> m_open;
    bool m_textEntry = false;
    int m_entryTexts = 0;
};

int RunReport(const ReportArguments& arguments) {
    if (!arguments.out.empty() && WouldDestroy(arguments.log, arguments.out)) return kUsage;
    LogFile file(arguments.log);
    if (!file.Open()) return kFailed;
    Counter counter;
    if (!file.Log().Walk(counter, LogText::Utf8, LogBytes::SizeOnly)) {
        ReportError("jotwick: the log has no ROOT element");
        return kFailed;
    }
    std::error_code error;
    const std::uint64_t fileSize = std::filesystem::exists(arguments.log, error)
                                       ? std::filesystem::file_size(arguments.log, error)
                                       : 0;
    const std::string name = std::filesystem::path(arguments.log).filename().string();

    Output out(arguments.out);
    std::string& html = out.Buffer();
    html += kHead;
    html += "<title>";
    AppendEscaped(html, name);
    html += " \xE2\x80\x94 jotwick report</title>\n";
    html += kStyle;
    html += "</head>\n<body>\n<h1>";
    AppendEscaped(html, name);
    html += "</h1>\n<p class=\"totals\">";
    const std::uint64_t entries = counter.texts + counter.binaries;
    html += std::to_string(entries) + (entries == 1 ? " entry" : " entries") + " (" +
            std::to_string(counter.texts) + " texts, " + Bytes(counter.textBytes) + "; " +
            std::to_string(counter.binaries) + " files, " + Bytes(counter.binaryBytes) +
            "); the log file holds " + Bytes(fileSize) + ".</p>\n<main>\n";
    PageWriter writer(out);
    file.Log().Walk(writer, LogText::Utf8);
    html += "</main>\n</body>\n</html>\n";
    out.Commit();
    return kSuccess;
}

} // namespace

void AddReportCommand(Tool& tool) {
    auto arguments = std::make_shared<ReportArguments>();
    CLI::App& command = tool.AddCommand(
        "report", "Write the whole log as one self-contained HTML page, images shown inline",
        [arguments] { return RunReport(*arguments); });
    AddTextArgument(command, "LOG", arguments->log, "The log file");
    command
        .add_option("-o,--output", arguments->out,
                    "The HTML file to write (standard output by default)")
        ->type_name("OUT.html");
}

} // namespace jotwick::tool
