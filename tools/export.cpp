// jotwick export LOG [-o OUT.json]: the whole log as JSON (the form in json_form.h).
#include "commands.h"

#include "base/base64.h"
#include "json_form.h"
#include "output.h"

#include "base/error.h"
#include "base/text.h"
#include "base/text_runs.h"

#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jotwick::tool {
namespace {

// True when a unit goes into a JSON string as it is: printable ASCII but the
// quote and the backslash (DEL is left to the writer too).
bool IsPlainJson(char16_t c) { return c >= 0x20 && c < 0x7F && c != u'"' && c != u'\\'; }

// The same for four units at once (text_runs.h).
bool IsPlainJson(std::uint64_t units) {
    return runs::IsAscii(units) &&
           (runs::AtLeast(units, 0x20) & runs::Differs(units, u'"') & runs::Differs(units, u'\\') &
            runs::Differs(units, 0x7F)) == runs::kTops;
}

struct ExportArguments {
    std::string log;
    std::string out;
};

// Writes the nodes of a walk as JSON, one node a line. An element whose
// content is at most one text is written with "text" once its end shows that.
class JsonWriter final : public LogVisitor {
public:
    explicit JsonWriter(Output& out) : m_out(out), m_text(out.Buffer()) {
        m_text += "{";
        Key(json::key::kFormat);
        Ascii(json::kFormat);
        m_text += ", ";
        Key(json::key::kVersion);
        m_text += std::to_string(json::kVersion);
        m_text += ", ";
        Key(json::key::kNodes);
        m_text += '[';
        m_open.push_back({});
        m_open.back().opened = true;
    }

    // Closes the document; the output is then complete.
    void Finish() {
        m_text += "\n]}\n";
        m_out.Write();
    }

    bool Enter(const LogNode& element) override {
        Open(m_open.back());
        // The element's views last until its Leave: the frame holds them, not copies.
        Frame frame;
        frame.name = element.name;
        frame.attributes = element.attributes;
        frame.joined = element.text;
        if (element.kind == LogNode::Kind::Binary) {
            BeginNode();
            m_text += '{';
            Head(frame);
            m_text += ", ";
            Key(json::key::kBytes);
            m_text += std::to_string(element.bytes.size());
            m_text += ", ";
            Key(json::key::kBase64);
            m_text += '"';
            // Base64 needs no escapes; it goes out in pieces.
            constexpr std::size_t kPiece = 3 << 18;
            for (std::size_t at = 0; at < element.bytes.size(); at += kPiece) {
                base64::Append(
                    m_text, element.bytes.subspan(at, std::min(kPiece, element.bytes.size() - at)));
                m_out.Write();
            }
            m_text += "\"}";
            frame.opened = true;
            frame.binary = true;
        }
        m_open.push_back(std::move(frame));
        return true;
    }

    void Leave(const LogNode&) override {
        Frame frame = std::move(m_open.back());
        m_open.pop_back();
        if (frame.binary) return;
        if (frame.opened) {
            NewLine(m_open.size());
            m_text += "]}";
        } else {
            BeginNode();
            m_text += '{';
            Head(frame);
            m_text += ", ";
            Key(json::key::kText);
            String(frame.FirstText());
            m_text += '}';
        }
        m_out.Write();
    }

    void Leaf(const LogNode& node) override {
        Frame& top = m_open.back();
        if (!top.opened && node.kind == LogNode::Kind::Text && !top.hasText) {
            top.textSize = node.text.size();
            top.hasText = true;
            return;
        }
        Open(top);
        BeginNode();
        m_text += '{';
        switch (node.kind) {
        case LogNode::Kind::Text: Key(json::key::kText); break;
        case LogNode::Kind::CData: Key(json::key::kCData); break;
        case LogNode::Kind::Comment: Key(json::key::kComment); break;
        default:
            Key(json::key::kInstruction);
            String(node.name);
            m_text += ", ";
            Key(json::key::kData);
            break;
        }
        String(node.text);
        m_text += '}';
        m_out.Write();
    }

private:
    struct Frame {
        std::u16string_view name;
        std::span<const LogAttribute> attributes;
        // The element's own texts joined; a first text is where they begin.
        std::u16string_view joined;
        std::size_t textSize =
            0;                // the size of the first text, while the element may be a plain text
        bool hasText = false; // a first text came

        std::u16string_view FirstText() const { return joined.substr(0, textSize); }
        bool opened = false; // written as "children"
        bool binary = false;
        std::size_t count = 0; // nodes written inside
    };

    // Writes `frame`'s element with "children", once something but one text follows.
    void Open(Frame& frame) {
        if (frame.opened) return;
        Frame held = std::move(frame);
        m_open.pop_back();
        BeginNode();
        m_text += '{';
        Head(held);
        m_text += ", ";
        Key(json::key::kChildren);
        m_text += '[';
        held.opened = true;
        m_open.push_back(std::move(held));
        Frame& element = m_open.back();
        if (element.hasText) {
            BeginNode();
            m_text += '{';
            Key(json::key::kText);
            String(element.FirstText());
            m_text += '}';
            element.hasText = false;
        }
    }

    // "element": NAME, and "attributes": [[NAME, VALUE], ...] when it has some.
    void Head(const Frame& frame) {
        Key(json::key::kElement);
        String(frame.name);
        if (frame.attributes.empty()) return;
        m_text += ", ";
        Key(json::key::kAttributes);
        m_text += '[';
        for (std::size_t i = 0; i < frame.attributes.size(); ++i) {
            if (i > 0) m_text += ", ";
            m_text += '[';
            String(frame.attributes[i].name);
            m_text += ", ";
            String(frame.attributes[i].value);
            m_text += ']';
        }
        m_text += ']';
    }

    // A separator and a new line for the next node inside the element open last.
    void BeginNode() {
        if (m_open.back().count++ > 0) m_text += ',';
        NewLine(m_open.size());
    }

    // Levels shown by indentation; deeper ones share the last, so that the
    // output of a deep log grows linearly.
    void NewLine(std::size_t depth) {
        m_text += '\n';
        m_text.append(std::min<std::size_t>(depth, 32), ' ');
    }

    void Key(std::string_view key) {
        Ascii(key);
        m_text += ": ";
    }

    // A text that needs no escapes, between quotes.
    void Ascii(std::string_view text) {
        m_text += '"';
        m_text += text;
        m_text += '"';
    }

    // Appends to the text being made, for RapidJSON's writer, which reserves
    // room for each string before it writes the string's characters.
    struct AppendStream {
        using Ch = char;
        std::string* text;
        std::size_t used = 0; // the end of what was written; the text may be longer
        void Put(char c) {
            if (used == text->size()) text->resize(used + 64);
            (*text)[used++] = c;
        }
        void Flush() {}
        friend void PutReserve(AppendStream& stream, std::size_t count) {
            if (stream.text->size() < stream.used + count) stream.text->resize(stream.used + count);
        }
        friend void PutUnsafe(AppendStream& stream, char c) { (*stream.text)[stream.used++] = c; }
    };
    // The log's texts come from its UTF-8 document, so they hold no lone surrogate.
    using StringWriter =
        rapidjson::Writer<AppendStream, rapidjson::UTF16<char16_t>, rapidjson::UTF8<>>;

    // `text` as a JSON string in UTF-8, escaped by RapidJSON's writer.
    void String(std::u16string_view text) {
        // Most texts are plain ASCII that needs no escape: those go straight
        // out, four units at a time, which halves the cost of a log of many
        // short texts (bench_tool). At the first other character the writer
        // takes over.
        const std::size_t at = m_text.size();
        m_text.resize(at + text.size() + 2);
        char* out = m_text.data() + at + 1;
        std::size_t i = 0;
        for (; text.size() - i >= 4; i += 4) {
            const std::uint64_t units = runs::Load(text.data() + i);
            if (!IsPlainJson(units)) break;
            runs::Narrow(units, out + i);
        }
        for (; i < text.size() && IsPlainJson(text[i]); ++i)
            out[i] = static_cast<char>(text[i]);
        if (i == text.size()) {
            out[-1] = '"';
            out[i] = '"';
            return;
        }
        m_text.resize(at);
        m_stream.used = m_text.size();
        m_writer.Reset(m_stream);
        const bool written =
            m_writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
        m_text.resize(m_stream.used);
        if (!written) errors::Raise(errors::kXmlFailure, u"A text of the log is not valid UTF-16");
    }

    Output& m_out;
    std::string& m_text;
    std::vector<Frame> m_open; // the nodes array, then the open elements
    AppendStream m_stream{&m_text};
    StringWriter m_writer{m_stream};
};

int RunExport(const ExportArguments& arguments) {
    if (!arguments.out.empty() && WouldDestroy(arguments.log, arguments.out)) return kUsage;
    LogFile file(arguments.log);
    if (!file.Open()) return kFailed;
    Output out(arguments.out);
    JsonWriter writer(out);
    if (!file.Log().Walk(writer)) {
        ReportError("jotwick: the log has no ROOT element");
        return kFailed;
    }
    writer.Finish();
    out.Commit();
    return kSuccess;
}

} // namespace

void AddExportCommand(Tool& tool) {
    auto arguments = std::make_shared<ExportArguments>();
    CLI::App& command =
        tool.AddCommand("export", "Write the whole log as JSON (the form in tools/README.md)",
                        [arguments] { return RunExport(*arguments); });
    AddTextArgument(command, "LOG", arguments->log, "The log file");
    command
        .add_option("-o,--output", arguments->out,
                    "The JSON file to write (standard output by default)")
        ->type_name("OUT.json");
}

} // namespace jotwick::tool
