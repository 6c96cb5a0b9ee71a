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

// The bytes of `path`, or of standard input for "-", and a NUL after them;
// written once as they are read, not zeroed first.
struct Input {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;

    std::string_view View() const { return {bytes.get(), size}; }
};

Input ReadInput(const std::string& path) {
    Input input;
    std::size_t room = 0;
    const auto readInto = [&](auto&& read) {
        while (std::size_t piece = read(input.bytes.get() + input.size, room - 1 - input.size)) {
            input.size += piece;
            if (input.size == room - 1) { // more than expected
                room *= 2;
                auto grown = std::make_unique_for_overwrite<char[]>(room);
                std::memcpy(grown.get(), input.bytes.get(), input.size);
                input.bytes = std::move(grown);
            }
        }
    };
    if (path == "-") {
        room = std::size_t{1} << 20;
        input.bytes = std::make_unique_for_overwrite<char[]>(room);
        readInto([](char* to, std::size_t n) { return std::fread(to, 1, n, stdin); });
        if (std::ferror(stdin)) {
            errors::Raise(errors::kPathFileAccess, u"Cannot read standard input");
        }
    } else {
        fs::InputFile file(FromUtf8(path));
        room = static_cast<std::size_t>(file.Size()) + (std::size_t{1} << 16);
        input.bytes = std::make_unique_for_overwrite<char[]>(room);
        readInto([&file](char* to, std::size_t n) { return file.Read({to, n}); });
    }
    input.bytes[input.size] = '\0';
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

    // Adds one node; answers its children when it is an element that holds some.
    const Value* ReadNode(const Value& node) {
        // The members by key; a key may appear once.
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
        for (const Member& member : node.GetObject()) {
            const std::string_view key = View(member.name);
            const Member** slot = key == json::key::kElement       ? &element
                                  : key == json::key::kAttributes  ? &attributes
                                  : key == json::key::kText        ? &text
                                  : key == json::key::kChildren    ? &children
                                  : key == json::key::kBytes       ? &bytes
                                  : key == json::key::kBase64      ? &base64
                                  : key == json::key::kCData       ? &cdata
                                  : key == json::key::kComment     ? &comment
                                  : key == json::key::kInstruction ? &instruction
                                  : key == json::key::kData        ? &data
                                                                   : nullptr;
            if (slot == nullptr || *slot != nullptr) throw Unexpected(member.name);
            *slot = &member;
            if (first == nullptr) first = &member;
        }
        if (first == nullptr) throw JsonFault{m_lastKey, "An empty object is no node"};
        m_lastKey = At(first->name);
        // Refuses any member but `allowed` in a node of `kind`.
        const auto only = [&](std::initializer_list<const Member*> allowed, const char* kind) {
            for (const Member& member : node.GetObject()) {
                if (std::find(allowed.begin(), allowed.end(), &member) == allowed.end()) {
                    throw JsonFault{At(member.name), "\"" + std::string(View(member.name)) +
                                                         "\" does not belong in " + kind};
                }
            }
        };
        LogNode built;
        if (element != nullptr) {
            const std::u16string name = Text16(*element);
            built.name = name;
            std::vector<std::u16string> attributeTexts;
            std::vector<LogAttribute> attributeViews;
            if (attributes != nullptr) {
                ReadAttributes(*attributes, attributeTexts);
                for (std::size_t i = 0; i < attributeTexts.size(); i += 2)
                    attributeViews.push_back({attributeTexts[i], attributeTexts[i + 1]});
                built.attributes = attributeViews;
            }
            if (base64 != nullptr) {
                only({element, attributes, bytes, base64}, "a binary entry");
                const std::vector<std::uint8_t> decoded = Bytes(*base64, bytes);
                built.kind = LogNode::Kind::Binary;
                built.bytes = decoded;
                Add(*element, [&] {
                    m_builder.Enter(built);
                    m_builder.Leave();
                });
                return nullptr;
            }
            if (text != nullptr && children != nullptr) {
                throw JsonFault{At(children->name),
                                "An element has \"text\" or \"children\", not both"};
            }
            only({element, attributes, text, children}, "an element");
            if (children != nullptr) {
                if (!children->value.IsArray())
                    throw JsonFault{At(children->name), "\"children\" is not an array"};
                Add(*element, [&] { m_builder.Enter(built); });
                m_childrenKey = &children->name;
                return &children->value;
            }
            // The text goes into the log as the JSON text holds it, in UTF-8.
            const std::string_view content = text != nullptr ? Text8(*text) : std::string_view();
            Add(*element, [&] {
                m_builder.Enter(built);
                m_builder.TextUtf8(content);
                m_builder.Leave();
            });
            return nullptr;
        }
        const Member* kind = text != nullptr          ? text
                             : cdata != nullptr       ? cdata
                             : comment != nullptr     ? comment
                             : instruction != nullptr ? instruction
                                                      : nullptr;
        if (kind == nullptr) {
            throw JsonFault{At(first->name), "A node names no \"element\", \"text\", "
                                             "\"cdata\", \"comment\" or \"instruction\""};
        }
        only({kind, kind == instruction ? data : kind}, "this node");
        built.kind = kind == text      ? LogNode::Kind::Text
                     : kind == cdata   ? LogNode::Kind::CData
                     : kind == comment ? LogNode::Kind::Comment
                                       : LogNode::Kind::ProcessingInstruction;
        const std::u16string first16 = Text16(*kind);
        const std::u16string data16 = data != nullptr ? Text16(*data) : std::u16string();
        if (kind == instruction) {
            built.name = first16;
            built.text = data16;
        } else {
            built.text = first16;
        }
        Add(*kind, [&] { m_builder.Leaf(built); });
        return nullptr;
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
    Input input = ReadInput(arguments.json);
    const std::string where = (arguments.json == "-" ? "standard input" : arguments.json) + ":";
    std::string kept;
    if (arguments.json == "-") kept = input.View();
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
    char* const text = input.bytes.get();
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
