// jotwick import JSON LOG [--replace]: a log made from its JSON form (json_form.h).
#include "commands.h"

#include "base/base64.h"
#include "json_form.h"

#include "base/error.h"
#include "base/file_system.h"
#include "base/text.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace jotwick::tool {
namespace {

struct ImportArguments {
    std::string json;
    std::string log;
    bool replace = false;
    double wait = kDefaultWaitSeconds;
};

// A fault in the JSON text at a byte offset.
struct JsonFault {
    std::size_t offset;
    std::string message;
};

// The bytes of a JSON text and a NUL after them, as the parser takes them:
// a file's, written once as they are read (not zeroed first), or standard input's.
struct Input {
    std::unique_ptr<char[]> file;
    std::size_t size = 0; // of the file's
    std::string piped;

    char* Text() { return file ? file.get() : piped.data(); }
    std::string_view View() const {
        return file ? std::string_view(file.get(), size) : std::string_view(piped);
    }
};

// The bytes of the file `path`.
Input ReadInput(const std::string& path) {
    fs::InputFile file(FromUtf8(path));
    Input input;
    std::size_t room = static_cast<std::size_t>(file.Size()) + (std::size_t{1} << 16);
    input.file = std::make_unique_for_overwrite<char[]>(room);
    while (std::size_t piece = file.Read({input.file.get() + input.size, room - 1 - input.size})) {
        input.size += piece;
        if (input.size == room - 1) { // more than expected
            room *= 2;
            auto grown = std::make_unique_for_overwrite<char[]>(room);
            std::memcpy(grown.get(), input.file.get(), input.size);
            input.file = std::move(grown);
        }
    }
    input.file[input.size] = '\0';
    return input;
}

using Value = rapidjson::Value;

// Builds a log from a parsed JSON document. Strings point into the parsed
// text, so that each fault is placed at the string nearest to it.
class LogReader {
public:
    LogReader(const char* text, LogBuilder& builder) : m_text(text), m_builder(builder) {}

    void Read(const Value& document) {
        if (!document.IsObject()) throw JsonFault{0, "The JSON text is not an object"};
        const Value* nodes = nullptr;
        const Value* nodesKey = nullptr;
        bool format = false;
        bool version = false;
        for (const auto& member : document.GetObject()) {
            const std::string_view key = View(member.name);
            if (key == json::key::kFormat && !format) {
                format = true;
                if (!member.value.IsString() || View(member.value) != json::kFormat) {
                    throw JsonFault{At(member.name), "\"format\" is not \"" +
                                                         std::string(json::kFormat) +
                                                         "\": this is no jotwick log"};
                }
            } else if (key == json::key::kVersion && !version) {
                version = true;
                if (!member.value.IsInt() || member.value.GetInt() != json::kVersion) {
                    throw JsonFault{At(member.name), "Unknown \"version\" (this tool reads " +
                                                         std::to_string(json::kVersion) + ")"};
                }
            } else if (key == json::key::kNodes && nodes == nullptr) {
                if (!member.value.IsArray())
                    throw JsonFault{At(member.name), "\"nodes\" is not an array"};
                nodes = &member.value;
                nodesKey = &member.name;
            } else {
                throw Unexpected(member.name);
            }
        }
        if (!format || !version || nodes == nullptr) {
            throw JsonFault{0, "The JSON text lacks \"format\", \"version\" or \"nodes\""};
        }
        ReadNodes(*nodes, *nodesKey);
    }

private:
    // An array of nodes and how far it has been read.
    struct Level {
        const Value* nodes;
        const Value* key; // the key of the array, for faults
        rapidjson::SizeType next = 0;
    };

    // No recursion: a log's depth is the file's to choose.
    void ReadNodes(const Value& nodes, const Value& key) {
        std::vector<Level> open{{&nodes, &key}};
        while (!open.empty()) {
            Level& level = open.back();
            if (level.next == level.nodes->Size()) {
                open.pop_back();
                if (!open.empty()) m_builder.Leave();
                continue;
            }
            const Value& node = (*level.nodes)[level.next++];
            if (!node.IsObject()) {
                throw JsonFault{At(*level.key), "An entry of \"" + std::string(View(*level.key)) +
                                                    "\" is not an object"};
            }
            if (const Value* children = ReadNode(node)) open.push_back({children, m_childrenKey});
        }
    }

    using Member = Value::Member;

    // The members of a node by key, each at most once, and the first in the text.
    struct Members {
        const Member* element = nullptr;
        const Member* attributes = nullptr;
        const Member* text = nullptr;
        const Member* children = nullptr;
        const Member* bytes = nullptr;
        const Member* base64 = nullptr;
        const Member* cdata = nullptr;
        const Member* comment = nullptr;
        const Member* instruction = nullptr;
        const Member* data = nullptr;
        const Member* first = nullptr;
    };

    // Adds one node; answers its children when it is an element that holds some.
    const Value* ReadNode(const Value& node) {
        const Members members = MembersOf(node);
        m_lastKey = At(members.first->name);
        if (members.element != nullptr) return ReadElement(node, members);
        ReadLeaf(node, members);
        return nullptr;
    }

    // The members of `node`; refuses an unknown or repeated key and an empty object.
    Members MembersOf(const Value& node) const {
        Members members;
        for (const Member& member : node.GetObject()) {
            const std::string_view key = View(member.name);
            const Member** slot = key == json::key::kElement       ? &members.element
                                  : key == json::key::kAttributes  ? &members.attributes
                                  : key == json::key::kText        ? &members.text
                                  : key == json::key::kChildren    ? &members.children
                                  : key == json::key::kBytes       ? &members.bytes
                                  : key == json::key::kBase64      ? &members.base64
                                  : key == json::key::kCData       ? &members.cdata
                                  : key == json::key::kComment     ? &members.comment
                                  : key == json::key::kInstruction ? &members.instruction
                                  : key == json::key::kData        ? &members.data
                                                                   : nullptr;
            if (slot == nullptr || *slot != nullptr) throw Unexpected(member.name);
            *slot = &member;
            if (members.first == nullptr) members.first = &member;
        }
        if (members.first == nullptr) throw JsonFault{m_lastKey, "An empty object is no node"};
        return members;
    }

    // Refuses any member of `node` but `allowed` in a node of `kind`.
    void Only(const Value& node, std::initializer_list<const Member*> allowed,
              const char* kind) const {
        for (const Member& member : node.GetObject()) {
            if (std::find(allowed.begin(), allowed.end(), &member) == allowed.end()) {
                throw JsonFault{At(member.name), "\"" + std::string(View(member.name)) +
                                                     "\" does not belong in " + kind};
            }
        }
    }

    // An element with its attributes: a binary entry, one that holds a text (or
    // nothing), or one whose children (answered) follow.
    const Value* ReadElement(const Value& node, const Members& members) {
        const std::u16string name = Text16(*members.element);
        LogNode built;
        built.name = name;
        std::vector<std::u16string> attributeTexts;
        std::vector<LogAttribute> attributeViews;
        if (members.attributes != nullptr) {
            ReadAttributes(*members.attributes, attributeTexts);
            for (std::size_t i = 0; i < attributeTexts.size(); i += 2)
                attributeViews.push_back({attributeTexts[i], attributeTexts[i + 1]});
            built.attributes = attributeViews;
        }
        if (members.base64 != nullptr) {
            AddBinary(node, members, built);
            return nullptr;
        }
        if (members.text != nullptr && members.children != nullptr) {
            throw JsonFault{At(members.children->name),
                            "An element has \"text\" or \"children\", not both"};
        }
        Only(node, {members.element, members.attributes, members.text, members.children},
             "an element");
        if (members.children != nullptr) {
            if (!members.children->value.IsArray())
                throw JsonFault{At(members.children->name), "\"children\" is not an array"};
            Add(*members.element, [&] { m_builder.Enter(built); });
            m_childrenKey = &members.children->name;
            return &members.children->value;
        }
        // The text goes into the log as the JSON text holds it, in UTF-8.
        const std::string_view content =
            members.text != nullptr ? Text8(*members.text) : std::string_view();
        Add(*members.element, [&] {
            m_builder.Enter(built);
            m_builder.TextUtf8(content);
            m_builder.Leave();
        });
        return nullptr;
    }

    // A binary entry: `element` (named, with its attributes) holding the bytes of "base64".
    void AddBinary(const Value& node, const Members& members, LogNode& element) {
        Only(node, {members.element, members.attributes, members.bytes, members.base64},
             "a binary entry");
        const std::vector<std::uint8_t> decoded = Bytes(*members.base64, members.bytes);
        element.kind = LogNode::Kind::Binary;
        element.bytes = decoded;
        Add(*members.element, [&] {
            m_builder.Enter(element);
            m_builder.Leave();
        });
    }

    // A text, CDATA section, comment or instruction.
    void ReadLeaf(const Value& node, const Members& members) {
        const Member* kind = members.text != nullptr          ? members.text
                             : members.cdata != nullptr       ? members.cdata
                             : members.comment != nullptr     ? members.comment
                             : members.instruction != nullptr ? members.instruction
                                                              : nullptr;
        if (kind == nullptr) {
            throw JsonFault{At(members.first->name), "A node names no \"element\", \"text\", "
                                                     "\"cdata\", \"comment\" or \"instruction\""};
        }
        const bool instruction = kind == members.instruction;
        Only(node, {kind, instruction ? members.data : kind}, "this node");
        LogNode built;
        built.kind = kind == members.text      ? LogNode::Kind::Text
                     : kind == members.cdata   ? LogNode::Kind::CData
                     : kind == members.comment ? LogNode::Kind::Comment
                                               : LogNode::Kind::ProcessingInstruction;
        const std::u16string first = Text16(*kind);
        const std::u16string data =
            members.data != nullptr ? Text16(*members.data) : std::u16string();
        if (instruction) {
            built.name = first;
            built.text = data;
        } else {
            built.text = first;
        }
        Add(*kind, [&] { m_builder.Leaf(built); });
    }

    // "attributes": [[NAME, VALUE], ...], as names and values in turn.
    void ReadAttributes(const Member& attributes, std::vector<std::u16string>& texts) {
        const auto refuse = [&] {
            return JsonFault{At(attributes.name),
                             "\"attributes\" is not an array of [NAME, VALUE] strings"};
        };
        if (!attributes.value.IsArray()) throw refuse();
        for (const Value& pair : attributes.value.GetArray()) {
            if (!pair.IsArray() || pair.Size() != 2 || !pair[0].IsString() || !pair[1].IsString()) {
                throw refuse();
            }
            for (const Value& part : pair.GetArray()) {
                try {
                    texts.push_back(FromUtf8(View(part)));
                } catch (const Error&) {
                    throw JsonFault{At(part), "The string is not valid UTF-8"};
                }
            }
        }
    }

    // The decoded base64 value, checked against "bytes" when that is given.
    std::vector<std::uint8_t> Bytes(const Member& base64, const Member* bytes) {
        if (!base64.value.IsString())
            throw JsonFault{At(base64.name), "\"base64\" is not a string"};
        std::vector<std::uint8_t> decoded;
        std::u16string why;
        if (!base64::Decode(View(base64.value), decoded, why)) {
            throw JsonFault{At(base64.value), ToUtf8Lossy(why)};
        }
        if (bytes != nullptr &&
            (!bytes->value.IsUint64() || bytes->value.GetUint64() != decoded.size())) {
            throw JsonFault{At(bytes->name), "\"bytes\" is not the size of the value (" +
                                                 std::to_string(decoded.size()) + " bytes)"};
        }
        return decoded;
    }

    // Runs `add`, placing a refusal by the log (a bad name or text) at `member`.
    template <typename Work>
    void Add(const Member& member, Work add) {
        try {
            add();
        } catch (const Error& error) {
            throw JsonFault{At(member.name), ToUtf8Lossy(error.Description())};
        }
    }

    // A member's string value, checked to be UTF-8, strictly.
    std::string_view Text8(const Member& member) {
        if (!member.value.IsString()) {
            throw JsonFault{At(member.name),
                            "\"" + std::string(View(member.name)) + "\" is not a string"};
        }
        const std::string_view text = View(member.value);
        if (!IsValidUtf8(text)) throw JsonFault{At(member.value), "The string is not valid UTF-8"};
        return text;
    }

    // The same as UTF-16.
    std::u16string Text16(const Member& member) { return FromUtf8(Text8(member)); }

    static std::string_view View(const Value& string) {
        return {string.GetString(), string.GetStringLength()};
    }

    // The offset of a string in the text: its first character (after the quote).
    std::size_t At(const Value& string) const {
        return static_cast<std::size_t>(string.GetString() - m_text);
    }

    JsonFault Unexpected(const Value& key) const {
        return {At(key), "Unexpected or repeated key \"" + std::string(View(key)) + "\""};
    }

    const char* m_text;
    LogBuilder& m_builder;
    const Value* m_childrenKey = nullptr;
    std::size_t m_lastKey = 0;
};

// "line L, column C" of a byte offset, counting characters.
std::string Place(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return std::to_string(line) + ":" + std::to_string(column);
}

int RunImport(const ImportArguments& arguments) {
    // A log is saved as a file, under its lock, never to standard output; a
    // file called "-" is most likely not what `import - -` meant.
    if (arguments.log == "-") {
        ReportError("jotwick: import writes LOG to a file, and \"-\" is no standard stream "
                    "there; name the file (./- for one called -)");
        return kUsage;
    }
    if (arguments.json != "-" && WouldDestroy(arguments.json, arguments.log)) return kUsage;
    if (arguments.json == "-" && !StandardInputIsOpen()) return kFailed;
    // A writer like any other: it waits for the log's other writers, and none
    // can make the log between the check below and the save.
    LogFile file(arguments.log);
    if (!file.LockForWriting(arguments.wait)) return kFailed;
    std::error_code ignored;
    if (!arguments.replace && std::filesystem::exists(arguments.log, ignored)) {
        ReportError("jotwick: " + arguments.log + " exists; --replace replaces it");
        return kFailed;
    }
    // Parsed in place: strings are decoded inside the text and point into it.
    // A fault is placed in the text as it was: standard input is kept for
    // that, a file is read again.
    Input input;
    std::string kept;
    if (arguments.json == "-") {
        if (!ReadStandardInput(input.piped)) return kFailed;
        kept = input.piped;
    } else {
        input = ReadInput(arguments.json);
    }
    const std::string where = (arguments.json == "-" ? "standard input" : arguments.json) + ":";
    const auto place = [&](std::size_t offset) {
        if (arguments.json == "-") return Place(kept, offset);
        try {
            return Place(ReadInput(arguments.json).View(), offset);
        } catch (const Error&) {
            return "byte " + std::to_string(offset + 1);
        }
    };
    if (const std::size_t offset = input.View().find('\0'); offset != std::string::npos) {
        ReportError("jotwick: " + where + place(offset) + ": A NUL byte in the JSON text");
        return kFailed;
    }
    char* const text = input.Text();
    rapidjson::Document document;
    document.ParseInsitu<rapidjson::kParseIterativeFlag>(text);
    if (document.HasParseError()) {
        ReportError("jotwick: " + where + place(document.GetErrorOffset()) + ": " +
                    rapidjson::GetParseError_En(document.GetParseError()));
        return kFailed;
    }
    try {
        file.Log().Rebuild([&](LogBuilder& builder) {
            LogReader reader(text, builder);
            reader.Read(document);
        });
    } catch (const JsonFault& fault) {
        ReportError("jotwick: " + where + place(fault.offset) + ": " + fault.message);
        return kFailed;
    }
    return file.Finish(true);
}

} // namespace

void AddImportCommand(Tool& tool) {
    auto arguments = std::make_shared<ImportArguments>();
    CLI::App& command = tool.AddCommand(
        "import",
        "Make a log from its JSON form (as export writes it); JSON \"-\" reads standard input",
        [arguments] { return RunImport(*arguments); });
    AddTextArgument(command, "JSON", arguments->json, "The JSON file");
    AddTextArgument(command, "LOG", arguments->log, "The log file to write");
    command.add_flag("--replace", arguments->replace, "Replace LOG when it exists");
    AddWaitOption(command, arguments->wait);
}

} // namespace jotwick::tool
