// The parser behind Document::Load: expat, fed in chunks through XML_GetBuffer.
#include "parser.h"

#include "base/text.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace jotwick::xml::detail {
namespace {

// Separates namespace URI, local name and prefix in the names expat reports.
// 0xFF never occurs in UTF-8, so it cannot clash with a name.
constexpr char kSeparator = '\xFF';
constexpr int kChunkSize = 256 * 1024;

struct ParserDeleter {
    void operator()(XML_ParserStruct* parser) const noexcept { XML_ParserFree(parser); }
};

// A name as expat reports it: "local", "uri<sep>local" or "uri<sep>local<sep>prefix".
struct SplitName {
    std::string_view uri;
    std::string_view local;
    std::string_view prefix;
};

SplitName Split(std::string_view name) {
    const std::size_t first = name.find(kSeparator);
    if (first == std::string_view::npos) return {{}, name, {}};
    SplitName split;
    split.uri = name.substr(0, first);
    std::string_view rest = name.substr(first + 1);
    const std::size_t second = rest.find(kSeparator);
    if (second == std::string_view::npos) {
        split.local = rest;
    } else {
        split.local = rest.substr(0, second);
        split.prefix = rest.substr(second + 1);
    }
    return split;
}

class Context {
public:
    Context(XML_Parser parser, ParseHandler& handler, std::span<char> input)
        : m_parser(parser), m_handler(handler), m_input(input) {}

    // The input has been handed to expat up to `fed` bytes from its start.
    void Fed(std::size_t fed) noexcept { m_fed = fed; }

    bool Stopped() const noexcept { return m_stopped; }
    const std::u16string& Reason() const noexcept { return m_reason; }

    // Runs one event; stops the parser when the handler refuses or throws.
    template <class Event>
    void Run(Event&& event) noexcept {
        if (m_stopped) return;
        bool go = false;
        try {
            go = event();
        } catch (...) {
            go = false;
            m_reason = u"Out of memory while loading the document";
        }
        if (!go) {
            if (m_reason.empty()) m_reason = m_handler.StopReason();
            m_stopped = true;
            XML_StopParser(m_parser, XML_FALSE);
        }
    }

    static void OnXmlDecl(void* data, const XML_Char*, const XML_Char*, int) {
        auto& self = *static_cast<Context*>(data);
        self.Run([&] { return self.m_handler.XmlDeclaration(); });
    }
    static void OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        auto& self = *static_cast<Context*>(data);
        self.Run([&] { return self.m_handler.Doctype(); });
    }
    static void OnNamespace(void* data, const XML_Char* prefix, const XML_Char* uri) {
        auto& self = *static_cast<Context*>(data);
        self.Run([&] {
            std::string name = prefix ? std::string("xmlns:") + prefix : std::string("xmlns");
            self.m_declarations.emplace_back(std::move(name), uri ? uri : "");
            return true;
        });
    }
    static void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
        auto& self = *static_cast<Context*>(data);
        self.Run([&] { return self.Start(name, attributes); });
    }
    static void OnEnd(void* data, const XML_Char*) {
        auto& self = *static_cast<Context*>(data);
        self.Run([&] { return self.m_handler.EndElement(); });
    }
    static void OnCharacters(void* data, const XML_Char* text, int length) {
        auto& self = *static_cast<Context*>(data);
        self.Run([&] { return self.m_handler.Characters(self.InInput(text, length)); });
    }
    static void OnStartCData(void* data) {
        auto& self = *static_cast<Context*>(data);
        self.Run([&] { return self.m_handler.StartCData(); });
    }
    static void OnEndCData(void* data) {
        auto& self = *static_cast<Context*>(data);
        self.Run([&] { return self.m_handler.EndCData(); });
    }
    static void OnComment(void* data, const XML_Char* text) {
        auto& self = *static_cast<Context*>(data);
        self.Run([&] { return self.m_handler.Comment(text); });
    }
    static void OnProcessingInstruction(void* data, const XML_Char* target, const XML_Char* text) {
        auto& self = *static_cast<Context*>(data);
        self.Run([&] { return self.m_handler.ProcessingInstruction(target, text); });
    }

private:
    // The text of a character data event, in the input: where its bytes
    // lie when they are the text itself, else written over them (expat reads
    // its own copy of them), after the previous piece when the event goes on
    // from where the one before it ended. Where expat hands it when it does
    // not fit there (an encoding whose characters grow in UTF-8).
    std::string_view InInput(const XML_Char* text, int length) noexcept {
        const auto size = static_cast<std::size_t>(length);
        if (m_input.empty()) return {text, size};
        const XML_Index index = XML_GetCurrentByteIndex(m_parser);
        const int count = XML_GetCurrentByteCount(m_parser);
        // Only bytes expat has been handed, and none of an earlier event's.
        if (index < 0 || count <= 0 || static_cast<std::uint64_t>(index) < m_eventEnd ||
            static_cast<std::uint64_t>(index) > m_fed ||
            static_cast<std::size_t>(count) > m_fed - static_cast<std::size_t>(index)) {
            m_runEnd = kNoRun;
            return {text, size};
        }
        const auto at = static_cast<std::size_t>(index);
        const std::size_t end = at + static_cast<std::size_t>(count);
        const std::size_t to = at == m_eventEnd && m_runEnd != kNoRun ? m_runEnd : at;
        m_eventEnd = end;
        if (size > end - to) {
            m_runEnd = kNoRun;
            return {text, size};
        }
        char* const there = m_input.data() + to;
        if (to != at || size != static_cast<std::size_t>(count) ||
            std::memcmp(there, text, size) != 0) {
            std::memcpy(there, text, size);
        }
        m_runEnd = to + size;
        return {there, size};
    }

    // Writes "prefix:local" (or "local") into m_scratch; answers its span there.
    std::pair<std::size_t, std::size_t> Qualified(const SplitName& name) {
        const std::size_t start = m_scratch.size();
        if (!name.prefix.empty()) {
            m_scratch.append(name.prefix);
            m_scratch.push_back(':');
        }
        m_scratch.append(name.local);
        return {start, m_scratch.size() - start};
    }

    bool Start(const XML_Char* rawName, const XML_Char** attributes) {
        // One pass finds both the end of the name and any namespace separator.
        const char* end = rawName;
        bool qualified = false;
        for (; *end != '\0'; ++end)
            qualified = qualified || *end == kSeparator;
        const std::string_view name(rawName, static_cast<std::size_t>(end - rawName));
        if (!qualified && attributes[0] == nullptr && m_declarations.empty()) {
            return m_handler.StartElement(name, {}, {}); // the common case: nothing to build
        }
        m_scratch.clear();
        const SplitName element = Split(name);
        const auto elementName = Qualified(element);
        struct Spans {
            std::pair<std::size_t, std::size_t> qualified;
            SplitName split;
            std::string_view value;
        };
        std::vector<Spans> spans;
        for (const auto& declaration : m_declarations) {
            spans.push_back(
                {{m_scratch.size(), declaration.first.size()}, {{}, {}, {}}, declaration.second});
            m_scratch.append(declaration.first);
        }
        for (std::size_t i = 0; attributes[i] != nullptr; i += 2) {
            const SplitName split = Split(attributes[i]);
            spans.push_back({Qualified(split), split, attributes[i + 1]});
        }
        const std::string_view scratch(m_scratch);
        m_attributes.clear();
        for (const Spans& span : spans) {
            const std::string_view qualified =
                scratch.substr(span.qualified.first, span.qualified.second);
            const std::size_t colon = qualified.find(':');
            m_attributes.push_back({qualified,
                                    span.split.local.empty() && colon != std::string_view::npos
                                        ? qualified.substr(colon + 1)
                                        : (span.split.local.empty() ? qualified : span.split.local),
                                    span.split.uri, span.value});
        }
        const bool go = m_handler.StartElement(
            scratch.substr(elementName.first, elementName.second), element.uri, m_attributes);
        m_declarations.clear();
        return go;
    }

    XML_Parser m_parser;
    ParseHandler& m_handler;
    std::span<char> m_input; // the whole input, when it is held in memory
    std::size_t m_fed = 0;   // the bytes of it handed to expat
    // The end of the latest character data event in the input, and where
    // the text handed for it ends there (kNoRun: the next one starts afresh).
    static constexpr std::size_t kNoRun = ~std::size_t{0};
    std::size_t m_eventEnd = 0;
    std::size_t m_runEnd = kNoRun;
    bool m_stopped = false;
    std::u16string m_reason;
    std::vector<std::pair<std::string, std::string>> m_declarations;
    std::string m_scratch;
    std::vector<ParsedAttribute> m_attributes;
};

std::u16string Describe(XML_Error code) {
    const XML_LChar* text = XML_ErrorString(code);
    return FromUtf8(text ? text : "unknown error");
}

// The bytes of a whole input, handed out in chunks.
class InputSource final : public ByteSource {
public:
    explicit InputSource(std::string_view input) noexcept : m_rest(input) {}
    std::size_t Read(char* buffer, std::size_t capacity) override {
        const std::size_t n = std::min(capacity, m_rest.size());
        if (n > 0) std::memcpy(buffer, m_rest.data(), n);
        m_rest.remove_prefix(n);
        return n;
    }

private:
    std::string_view m_rest;
};

bool Run(ByteSource& source, std::span<char> input, ParseHandler& handler, ParseFailure& failure) {
    const std::unique_ptr<XML_ParserStruct, ParserDeleter> owner(
        XML_ParserCreateNS(nullptr, kSeparator));
    XML_Parser parser = owner.get();
    if (parser == nullptr) {
        failure.description = u"Out of memory while loading the document";
        return false;
    }
    XML_SetReturnNSTriplet(parser, XML_TRUE);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    Context context(parser, handler, input);
    XML_SetUserData(parser, &context);
    XML_SetXmlDeclHandler(parser, &Context::OnXmlDecl);
    XML_SetStartDoctypeDeclHandler(parser, &Context::OnDoctype);
    XML_SetStartNamespaceDeclHandler(parser, &Context::OnNamespace);
    XML_SetElementHandler(parser, &Context::OnStart, &Context::OnEnd);
    XML_SetCharacterDataHandler(parser, &Context::OnCharacters);
    XML_SetCdataSectionHandler(parser, &Context::OnStartCData, &Context::OnEndCData);
    XML_SetCommentHandler(parser, &Context::OnComment);
    XML_SetProcessingInstructionHandler(parser, &Context::OnProcessingInstruction);

    std::size_t fed = 0;
    for (;;) {
        void* buffer = XML_GetBuffer(parser, kChunkSize);
        if (buffer == nullptr) {
            failure.description = Describe(XML_GetErrorCode(parser));
            return false;
        }
        const std::size_t got = source.Read(static_cast<char*>(buffer), kChunkSize);
        fed += got;
        context.Fed(fed);
        const bool last = got == 0;
        if (XML_ParseBuffer(parser, static_cast<int>(got), last ? XML_TRUE : XML_FALSE) !=
            XML_STATUS_OK) {
            failure.description =
                context.Stopped() ? context.Reason() : Describe(XML_GetErrorCode(parser));
            failure.line = XML_GetCurrentLineNumber(parser);
            failure.column = XML_GetCurrentColumnNumber(parser) + 1;
            return false;
        }
        if (context.Stopped()) { // stopped inside the final buffer
            failure.description = context.Reason();
            return false;
        }
        if (last) return true;
    }
}

} // namespace

bool ParseWithExpat(ByteSource& source, ParseHandler& handler, ParseFailure& failure) {
    return Run(source, {}, handler, failure);
}

bool ParseWithExpat(std::span<char> input, ParseHandler& handler, ParseFailure& failure) {
    InputSource source({input.data(), input.size()});
    return Run(source, input, handler, failure);
}

bool ReaderAcceptsName(std::string_view name) {
    const std::unique_ptr<XML_ParserStruct, ParserDeleter> owner(
        XML_ParserCreateNS(nullptr, kSeparator));
    if (!owner) throw std::bad_alloc();
    std::string text = "<";
    text.append(name);
    text.append("/>");
    return XML_Parse(owner.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) ==
           XML_STATUS_OK;
}

} // namespace jotwick::xml::detail
