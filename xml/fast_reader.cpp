// The fast reader of fast_reader.h. Every rule it checks is one that expat
// applies the same way; where matching expat would take more than a log
// needs, it gives up instead, and expat reads the document.
#include "fast_reader.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace jotwick::xml::detail {
namespace {

constexpr std::string_view kXmlUri = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsUri = "http://www.w3.org/2000/xmlns/";

// The ASCII name characters of a name without a colon (NCName): letters and
// '_' start one; digits, '-' and '.' follow. Non-ASCII names are left to expat.
enum : std::uint8_t { kNameStart = 1, kNameChar = 2 };
constexpr auto kNames = [] {
    struct Table {
        std::uint8_t kind[256] = {};
    } table;
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool follower = letter || (c >= '0' && c <= '9') || c == '-' || c == '.';
        table.kind[c] =
            static_cast<std::uint8_t>((letter ? kNameStart : 0) | (follower ? kNameChar : 0));
    }
    return table;
}();

inline bool IsNameStart(char c) noexcept {
    return (kNames.kind[static_cast<unsigned char>(c)] & kNameStart) != 0;
}
inline bool IsNameChar(char c) noexcept {
    return (kNames.kind[static_cast<unsigned char>(c)] & kNameChar) != 0;
}
inline bool IsSpace(char c) noexcept { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

} // namespace

std::size_t XmlCharLength(const char* p, const char* end) noexcept {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
    const auto follows = [&](std::size_t i) { return (at(i) & 0xC0) == 0x80; };
    const std::size_t left = static_cast<std::size_t>(end - p);
    const unsigned lead = at(0);
    if (lead < 0xC2) return 0;
    if (lead < 0xE0) return left >= 2 && follows(1) ? 2 : 0;
    if (lead < 0xF0) {
        if (left < 3 || !follows(1) || !follows(2)) return 0;
        if (lead == 0xE0 && at(1) < 0xA0) return 0;                   // overlong
        if (lead == 0xED && at(1) > 0x9F) return 0;                   // surrogate
        if (lead == 0xEF && at(1) == 0xBF && at(2) >= 0xBE) return 0; // U+FFFE, U+FFFF
        return 3;
    }
    if (lead > 0xF4 || left < 4 || !follows(1) || !follows(2) || !follows(3)) return 0;
    if (lead == 0xF0 && at(1) < 0x90) return 0; // overlong
    if (lead == 0xF4 && at(1) > 0x8F) return 0; // above U+10FFFF
    return 4;
}

namespace {

// Writes `code`, an XML character, as UTF-8 at `out`; answers the length.
std::size_t EncodeUtf8(std::uint32_t code, char* out) noexcept {
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

bool IsXmlChar(std::uint32_t code) noexcept {
    if (code < 0x20) return code == '\t' || code == '\n' || code == '\r';
    if (code >= 0xD800 && code <= 0xDFFF) return false;
    return code != 0xFFFE && code != 0xFFFF && code <= 0x10FFFF;
}

// True when the `size` bytes at `a` and `b` are the same. Names are short:
// a loop over them costs less than a call.
bool SameBytes(const char* a, const char* b, std::size_t size) noexcept {
    if (size > 16) return std::memcmp(a, b, size) == 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// True when `a` equals the ASCII text `b` in any mix of cases.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        char y = b[i];
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// A name as written, with the place of its colon.
struct QName {
    std::string_view text;
    std::size_t colon = std::string_view::npos;
    std::string_view Prefix() const noexcept {
        return colon == std::string_view::npos ? std::string_view{} : text.substr(0, colon);
    }
    std::string_view Local() const noexcept {
        return colon == std::string_view::npos ? text : text.substr(colon + 1);
    }
};

class Reader {
public:
    Reader(std::string_view bytes, ParseHandler& handler, TextScanner scan) noexcept
        : m_p(bytes.data()), m_end(bytes.data() + bytes.size()), m_handler(handler), m_scan(scan) {}

    // The whole document; false to give up.
    bool Run() {
        if (Left() >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0) {
            m_p += 3;
            m_bom = true;
        }
        if (Left() >= 6 && std::memcmp(m_p, "<?xml", 5) == 0 && IsSpace(m_p[5])) {
            if (!Declaration()) return false;
        }
        if (!Misc()) return false;
        if (Left() < 2 || m_p[0] != '<' || !IsNameStart(m_p[1])) return false;
        if (!Content()) return false;
        if (!Misc()) return false;
        return m_p == m_end;
    }

private:
    struct Open {
        const char* name;
        std::size_t length;
        std::size_t bindings; // how many bindings were in force before it
    };
    struct Binding {
        std::string_view prefix; // empty: the default namespace
        std::string uri;         // empty for xmlns="" (no default namespace)
    };
    // An attribute of the start tag being read; its value lies in the input
    // or, once normalised, in m_values.
    struct RawAttribute {
        QName name;
        const char* value;
        std::size_t offset; // in m_values when `value` is null
        std::size_t length;
        bool declaration;
        std::string_view uri;
    };

    std::size_t Left() const noexcept { return static_cast<std::size_t>(m_end - m_p); }
    bool Next(std::string_view text) const noexcept {
        return Left() >= text.size() && std::memcmp(m_p, text.data(), text.size()) == 0;
    }
    bool SkipSpace() noexcept {
        const char* start = m_p;
        while (m_p != m_end && IsSpace(*m_p))
            ++m_p;
        return m_p != start;
    }

    // <?xml version="1.0" encoding="UTF-8" standalone="yes"?> with the last two optional.
    bool Declaration() {
        m_p += 5;
        SkipSpace();
        std::string_view value;
        if (!PseudoAttribute("version", value) || value != "1.0") return false;
        bool space = SkipSpace();
        bool asciiOnly = false;
        if (space && Next("encoding")) {
            if (!PseudoAttribute("encoding", value)) return false;
            // expat reads US-ASCII as UTF-8 that refuses every byte above 0x7F.
            // (After a byte order mark, expat's choice is not looked into.)
            if (EqualsIgnoringCase(value, "US-ASCII") && !m_bom) {
                asciiOnly = true;
            } else if (!EqualsIgnoringCase(value, "UTF-8")) {
                return false;
            }
            space = SkipSpace();
        }
        if (space && Next("standalone")) {
            if (!PseudoAttribute("standalone", value) || (value != "yes" && value != "no"))
                return false;
            SkipSpace();
        }
        if (!Next("?>")) return false;
        m_p += 2;
        if (asciiOnly) {
            for (const char* at = m_p; at != m_end; ++at) {
                if (static_cast<unsigned char>(*at) >= 0x80) return false;
            }
        }
        return m_handler.XmlDeclaration();
    }

    // name S? = S? quoted value of ASCII letters, digits, '.', '_' and '-'.
    bool PseudoAttribute(std::string_view name, std::string_view& value) {
        if (!Next(name)) return false;
        m_p += name.size();
        SkipSpace();
        if (m_p == m_end || *m_p != '=') return false;
        ++m_p;
        SkipSpace();
        if (m_p == m_end || (*m_p != '"' && *m_p != '\'')) return false;
        const char quote = *m_p++;
        const char* start = m_p;
        while (m_p != m_end && IsNameChar(*m_p))
            ++m_p;
        if (m_p == m_end || *m_p != quote) return false;
        value = std::string_view(start, static_cast<std::size_t>(m_p - start));
        ++m_p;
        return true;
    }

    // White space, comments and processing instructions, before and after the document element.
    bool Misc() {
        for (;;) {
            SkipSpace();
            if (Next("<!--")) {
                if (!Comment()) return false;
            } else if (Next("<?")) {
                if (!ProcessingInstruction()) return false;
            } else {
                return true;
            }
        }
    }

    // The document element with everything inside it, at its '<'.
    bool Content() {
        if (!StartTag()) return false;
        while (!m_open.empty()) {
            if (!Text()) return false;
            if (Left() < 2) return false;
            switch (m_p[1]) {
            case '/':
                if (!EndTag()) return false;
                break;
            case '!':
                if (Next("<!--")) {
                    if (!Comment()) return false;
                } else if (Next("<![CDATA[")) {
                    if (!CData()) return false;
                } else {
                    return false;
                }
                break;
            case '?':
                if (!ProcessingInstruction()) return false;
                break;
            default:
                if (!StartTag()) return false;
            }
        }
        return true;
    }

    bool Deliver(const char* from, const char* to) {
        if (from == to) return true;
        return m_handler.Characters(std::string_view(from, static_cast<std::size_t>(to - from)));
    }

    // Character data up to the next '<' (false at the end of the input). A run
    // with references or CRs goes to the handler as it lies, checked: one that
    // keeps it decodes it in place once the whole document has been read (a
    // reader that gives up must leave the input as it was, for expat).
    bool Text() {
        if (m_p != m_end && *m_p == '<') return true; // none: one tag after another
        const char* run = m_p;
        // One character before a tag, as a text left in its file stands for,
        // without the scanner's setup (a tenth of a load of such a log).
        if (m_end - m_p >= 2 && m_p[1] == '<') {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c >= 0x20 && c < 0x80 && c != '&' && c != ']') return Deliver(run, ++m_p);
        }
        bool encoded = false;
        for (;;) {
            m_p = m_scan(m_p, m_end);
            if (m_p == m_end) return false;
            const char c = *m_p;
            if (c == '<') {
                if (!encoded) return Deliver(run, m_p);
                return m_handler.EncodedCharacters(
                    std::string_view(run, static_cast<std::size_t>(m_p - run)));
            }
            if (c == '&') {
                char code[4];
                std::size_t length = 0;
                if (!Reference(code, length)) return false;
                encoded = true;
            } else if (c == ']') {
                if (Next("]]>")) return false;
                ++m_p;
            } else if (c == '\r') {
                encoded = true;
                ++m_p;
            } else if (!LineEndOrCharacter(run)) {
                return false;
            }
        }
    }

    // At a CR or a non-ASCII byte in a run of text starting at `run`: a line
    // end becomes LF (CR LF one LF), a valid character is passed; false for
    // anything else.
    bool LineEndOrCharacter(const char*& run) {
        const char c = *m_p;
        if (c == '\r') {
            if (Left() >= 2 && m_p[1] == '\n') { // CR LF: the run goes on from the LF
                if (!Deliver(run, m_p)) return false;
                run = ++m_p;
                return true;
            }
            if (!Deliver(run, m_p) || !m_handler.Characters("\n")) return false;
            run = ++m_p;
            return true;
        }
        const std::size_t length = XmlCharLength(m_p, m_end);
        if (length == 0) return false;
        m_p += length;
        return true;
    }

    // An entity or character reference at its '&', written as UTF-8 to `out`.
    bool Reference(char* out, std::size_t& length) {
        ++m_p;
        if (m_p != m_end && *m_p == '#') {
            ++m_p;
            const bool hex = m_p != m_end && *m_p == 'x';
            if (hex) ++m_p;
            std::uint32_t code = 0;
            const char* digits = m_p;
            for (; m_p != m_end && *m_p != ';'; ++m_p) {
                const char c = *m_p;
                std::uint32_t digit;
                if (c >= '0' && c <= '9') {
                    digit = static_cast<std::uint32_t>(c - '0');
                } else if (hex && c >= 'a' && c <= 'f') {
                    digit = static_cast<std::uint32_t>(c - 'a' + 10);
                } else if (hex && c >= 'A' && c <= 'F') {
                    digit = static_cast<std::uint32_t>(c - 'A' + 10);
                } else {
                    return false;
                }
                code = code * (hex ? 16 : 10) + digit;
                if (code > 0x10FFFF) return false;
            }
            if (m_p == digits || m_p == m_end || !IsXmlChar(code)) return false;
            ++m_p;
            length = EncodeUtf8(code, out);
            return true;
        }
        static constexpr struct {
            std::string_view name;
            char value;
        } kEntities[] = {
            {"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}};
        for (const auto& entity : kEntities) {
            if (Next(entity.name)) {
                m_p += entity.name.size();
                out[0] = entity.value;
                length = 1;
                return true;
            }
        }
        return false;
    }

    // A name with at most one colon, each side a name (Namespaces in XML's QName).
    bool Name(QName& name) {
        const char* start = m_p;
        if (m_p == m_end || !IsNameStart(*m_p)) return false;
        ++m_p;
        while (m_p != m_end && IsNameChar(*m_p))
            ++m_p;
        if (m_p != m_end && *m_p == ':') {
            name.colon = static_cast<std::size_t>(m_p - start);
            ++m_p;
            if (m_p == m_end || !IsNameStart(*m_p)) return false;
            ++m_p;
            while (m_p != m_end && IsNameChar(*m_p))
                ++m_p;
        } else {
            name.colon = std::string_view::npos;
        }
        // A colon more, or a non-ASCII character that may belong to the name.
        if (m_p != m_end && (*m_p == ':' || static_cast<unsigned char>(*m_p) >= 0x80)) return false;
        name.text = std::string_view(start, static_cast<std::size_t>(m_p - start));
        return true;
    }

    // The value of an attribute at its opening quote. It stays in the input
    // when it needs no normalisation; otherwise it goes normalised to
    // m_values (`value` null, `offset` where).
    bool AttributeValue(RawAttribute& attribute) {
        const char quote = *m_p++;
        const char* start = m_p;
        bool copying = false;
        for (;;) {
            if (m_p == m_end) return false;
            const char c = *m_p;
            const auto byte = static_cast<unsigned char>(c);
            if (c == quote) break;
            if (c == '<') return false;
            if (byte >= 0x80) {
                const std::size_t length = XmlCharLength(m_p, m_end);
                if (length == 0) return false;
                if (copying) m_values.append(m_p, length);
                m_p += length;
                continue;
            }
            if (c == '&' || IsSpace(c)) {
                if (!copying && c != ' ') {
                    copying = true;
                    attribute.offset = m_values.size();
                    m_values.append(start, static_cast<std::size_t>(m_p - start));
                }
                if (c == '&') {
                    char code[4];
                    std::size_t length = 0;
                    if (!Reference(code, length)) return false;
                    m_values.append(code, length);
                    continue;
                }
                if (copying) m_values.push_back(' ');
                if (c == '\r' && Left() >= 2 && m_p[1] == '\n') ++m_p;
                ++m_p;
                continue;
            }
            if (byte < 0x20) return false;
            if (copying) m_values.push_back(c);
            ++m_p;
        }
        if (copying) {
            attribute.value = nullptr;
            attribute.length = m_values.size() - attribute.offset;
        } else {
            attribute.value = start;
            attribute.length = static_cast<std::size_t>(m_p - start);
        }
        ++m_p;
        return true;
    }

    std::string_view ValueOf(const RawAttribute& attribute) const noexcept {
        return attribute.value != nullptr
                   ? std::string_view(attribute.value, attribute.length)
                   : std::string_view(m_values).substr(attribute.offset, attribute.length);
    }

    // The namespace that `prefix` stands for where the bindings are; false when it has none.
    bool Resolve(std::string_view prefix, std::string_view& uri) const noexcept {
        if (prefix == "xml") {
            uri = kXmlUri;
            return true;
        }
        for (std::size_t i = m_bindings.size(); i-- > 0;) {
            if (m_bindings[i].prefix == prefix) {
                uri = m_bindings[i].uri;
                return true;
            }
        }
        if (!prefix.empty()) return false;
        uri = {};
        return true;
    }

    // A start tag at its '<', delivered with its namespaces resolved.
    bool StartTag() {
        ++m_p;
        QName name;
        if (!Name(name)) return false;
        m_raw.clear();
        m_values.clear();
        const std::size_t bindingsBefore = m_bindings.size();
        bool empty = false;
        for (;;) {
            const bool space = SkipSpace();
            if (m_p == m_end) return false;
            if (*m_p == '>') {
                ++m_p;
                break;
            }
            if (*m_p == '/') {
                if (Left() < 2 || m_p[1] != '>') return false;
                m_p += 2;
                empty = true;
                break;
            }
            if (!space) return false;
            RawAttribute attribute{};
            if (!Name(attribute.name)) return false;
            SkipSpace();
            if (m_p == m_end || *m_p != '=') return false;
            ++m_p;
            SkipSpace();
            if (m_p == m_end || (*m_p != '"' && *m_p != '\'')) return false;
            if (!AttributeValue(attribute)) return false;
            m_raw.push_back(attribute);
        }

        std::string_view uri;
        if (!m_raw.empty()) {
            if (!Attributes()) return false;
            if (!Resolve(name.Prefix(), uri)) return false;
            if (name.Prefix() == "xmlns") return false; // never bound
            m_attributes.clear();
            for (const RawAttribute& attribute : m_raw) { // declarations first, as expat has them
                if (!attribute.declaration) continue;
                m_attributes.push_back({attribute.name.text,
                                        attribute.name.colon == std::string_view::npos
                                            ? attribute.name.text
                                            : attribute.name.Local(),
                                        {},
                                        ValueOf(attribute)});
            }
            for (const RawAttribute& attribute : m_raw) {
                if (attribute.declaration) continue;
                m_attributes.push_back({attribute.name.text, attribute.name.Local(), attribute.uri,
                                        ValueOf(attribute)});
            }
            if (!m_handler.StartElement(name.text, uri, m_attributes)) return false;
        } else {
            if (!Resolve(name.Prefix(), uri) || name.Prefix() == "xmlns") return false;
            if (!m_handler.StartElement(name.text, uri, {})) return false;
        }
        if (empty) {
            DropBindings(bindingsBefore);
            return m_handler.EndElement();
        }
        m_open.push_back({name.text.data(), name.text.size(), bindingsBefore});
        return true;
    }

    // The attributes of the start tag just read: their declarations bound,
    // their prefixes resolved, no two alike before or after that.
    bool Attributes() {
        constexpr std::size_t kMostAttributes = 64; // more are left to expat
        if (m_raw.size() > kMostAttributes) return false;
        for (std::size_t i = 0; i < m_raw.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (m_raw[i].name.text == m_raw[j].name.text) return false;
            }
        }
        for (RawAttribute& attribute : m_raw) {
            const std::string_view prefix = attribute.name.Prefix();
            const bool byDefault = attribute.name.text == "xmlns";
            attribute.declaration = byDefault || prefix == "xmlns";
            if (!attribute.declaration) continue;
            const std::string_view bound = byDefault ? std::string_view{} : attribute.name.Local();
            const std::string_view value = ValueOf(attribute);
            // xml may be bound to its own namespace only, xmlns never, and no
            // other prefix (nor the default) to either of theirs; a prefix
            // cannot be undeclared.
            if (bound == "xml") {
                if (value != kXmlUri) return false;
            } else if (bound == "xmlns" || value == kXmlUri || value == kXmlnsUri) {
                return false;
            }
            if (!byDefault && value.empty()) return false;
            m_bindings.push_back({bound, std::string(value)});
        }
        for (std::size_t i = 0; i < m_raw.size(); ++i) {
            RawAttribute& attribute = m_raw[i];
            if (attribute.declaration || attribute.name.colon == std::string_view::npos) continue;
            if (!Resolve(attribute.name.Prefix(), attribute.uri)) return false;
            for (std::size_t j = 0; j < i; ++j) {
                const RawAttribute& other = m_raw[j];
                if (!other.declaration && other.name.colon != std::string_view::npos &&
                    other.uri == attribute.uri && other.name.Local() == attribute.name.Local()) {
                    return false;
                }
            }
        }
        return true;
    }

    // An end tag at its '<', which must close the innermost open element.
    bool EndTag() {
        m_p += 2;
        const Open& open = m_open.back();
        if (Left() < open.length || !SameBytes(m_p, open.name, open.length)) return false;
        m_p += open.length;
        if (m_p != m_end &&
            (IsNameChar(*m_p) || *m_p == ':' || static_cast<unsigned char>(*m_p) >= 0x80)) {
            return false;
        }
        SkipSpace();
        if (m_p == m_end || *m_p != '>') return false;
        ++m_p;
        DropBindings(open.bindings);
        m_open.pop_back();
        return m_handler.EndElement();
    }

    // The characters of a comment or processing instruction up to `close`,
    // with line ends normalised; false when one is not allowed there.
    bool Until(std::string_view close, bool noDoubleHyphen, std::string_view& text) {
        const char* start = m_p;
        bool carriageReturn = false;
        for (;;) {
            if (m_p == m_end) return false;
            const char c = *m_p;
            const auto byte = static_cast<unsigned char>(c);
            if (c == close[0] && Next(close)) break;
            if (noDoubleHyphen && c == '-' && Left() >= 2 && m_p[1] == '-') return false;
            if (byte >= 0x80) {
                const std::size_t length = XmlCharLength(m_p, m_end);
                if (length == 0) return false;
                m_p += length;
                continue;
            }
            if (byte < 0x20 && c != '\t' && c != '\n') {
                if (c != '\r') return false;
                carriageReturn = true;
            }
            ++m_p;
        }
        text = std::string_view(start, static_cast<std::size_t>(m_p - start));
        m_p += close.size();
        if (carriageReturn) {
            m_values.clear();
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (text[i] != '\r') {
                    m_values.push_back(text[i]);
                } else {
                    m_values.push_back('\n');
                    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
                }
            }
            text = m_values;
        }
        return true;
    }

    // The bindings of the element that ends go; most elements have none.
    void DropBindings(std::size_t before) {
        if (m_bindings.size() != before) m_bindings.resize(before);
    }

    // <!-- ... --> at its '<'.
    bool Comment() {
        m_p += 4;
        std::string_view text;
        if (!Until("-->", true, text)) return false;
        return m_handler.Comment(text);
    }

    // <?target data?> at its '<'; the target may not be "xml" in any case, nor hold a colon.
    bool ProcessingInstruction() {
        m_p += 2;
        const char* start = m_p;
        if (m_p == m_end || !IsNameStart(*m_p)) return false;
        while (m_p != m_end && IsNameChar(*m_p))
            ++m_p;
        const std::string_view target(start, static_cast<std::size_t>(m_p - start));
        if (EqualsIgnoringCase(target, "xml")) return false;
        std::string_view data;
        if (!Next("?>")) {
            if (!SkipSpace()) return false; // a colon, a non-ASCII name character, ...
            if (!Until("?>", false, data)) return false;
        } else {
            m_p += 2;
        }
        return m_handler.ProcessingInstruction(target, data);
    }

    // <![CDATA[ ... ]]> at its '<'.
    bool CData() {
        m_p += 9;
        if (!m_handler.StartCData()) return false;
        const char* run = m_p;
        for (;;) {
            m_p = m_scan(m_p, m_end);
            if (m_p == m_end) return false;
            const char c = *m_p;
            if (c == ']') {
                if (Next("]]>")) {
                    if (!Deliver(run, m_p)) return false;
                    m_p += 3;
                    return m_handler.EndCData();
                }
                ++m_p;
            } else if (c == '<' || c == '&') {
                ++m_p;
            } else if (!LineEndOrCharacter(run)) {
                return false;
            }
        }
    }

    const char* m_p;
    const char* m_end;
    ParseHandler& m_handler;
    TextScanner m_scan;
    bool m_bom = false;
    std::vector<Open> m_open;
    std::vector<Binding> m_bindings;
    std::vector<RawAttribute> m_raw;
    std::vector<ParsedAttribute> m_attributes;
    std::string m_values; // normalised attribute values, comments and instructions
};

} // namespace

std::size_t DecodeCharacterData(std::string_view raw, char* out) noexcept {
    const char* p = raw.data();
    const char* const end = p + raw.size();
    char* const start = out;
    while (p != end) {
        // The plain stretch up to the next reference or CR, moved as a whole.
        const char* special = p;
        while (special != end && *special != '&' && *special != '\r')
            ++special;
        const auto plain = static_cast<std::size_t>(special - p);
        if (out != p) std::memmove(out, p, plain);
        out += plain;
        p = special;
        if (p == end) break;
        if (*p == '\r') {
            *out++ = '\n';
            p += (end - p >= 2 && p[1] == '\n') ? 2 : 1;
            continue;
        }
        const char* semicolon =
            static_cast<const char*>(std::memchr(p, ';', static_cast<std::size_t>(end - p)));
        const std::string_view name(p + 1, static_cast<std::size_t>(semicolon - p - 1));
        p = semicolon + 1;
        if (name.starts_with('#')) {
            const bool hex = name.size() > 1 && name[1] == 'x';
            std::uint32_t code = 0;
            for (const char c : name.substr(hex ? 2 : 1)) {
                const std::uint32_t digit = c <= '9'
                                                ? static_cast<std::uint32_t>(c - '0')
                                                : static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
                code = code * (hex ? 16 : 10) + digit;
            }
            out += EncodeUtf8(code, out);
        } else {
            *out++ = name == "lt"     ? '<'
                     : name == "gt"   ? '>'
                     : name == "amp"  ? '&'
                     : name == "quot" ? '"'
                                      : '\'';
        }
    }
    return static_cast<std::size_t>(out - start);
}

bool FastParse(std::string_view bytes, ParseHandler& handler, Scan scan) noexcept {
    try {
        Reader reader(bytes, handler, ScannerFor(scan));
        return reader.Run();
    } catch (...) { // out of memory, in the reader or the handler: expat decides
        return false;
    }
}

} // namespace jotwick::xml::detail
