// The parser backend on Windows: the system's XmlLite pull reader, fed through a small IStream
// over the byte source. xmllite.dll has no import library in MinGW, so its factory is looked up
// at run time, from the system directory only.
#include "file_source.h"
#include "parser.h"

#include "support/text.h"

#include <algorithm>
#include <array>
#include <exception>
#include <new>
#include <span>
#include <string>
#include <vector>

#include <windows.h>

#include <objidl.h>
#include <xmllite.h>

namespace jotwick::xml::detail {
namespace {

using CreateXmlReaderFunction = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

// XmlLite's reader factory, loaded once; null when the system has no XmlLite.
struct XmlLite {
    CreateXmlReaderFunction createReader = nullptr;
};

const XmlLite& LoadXmlLite() noexcept {
    static const XmlLite functions = [] {
        XmlLite loaded;
        HMODULE module = LoadLibraryExW(L"xmllite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr) return loaded;
        // Through a plain function pointer: GetProcAddress answers a generic one.
        const auto find = [module](const char* name) {
            return reinterpret_cast<void (*)()>(GetProcAddress(module, name));
        };
        loaded.createReader = reinterpret_cast<CreateXmlReaderFunction>(find("CreateXmlReader"));
        return loaded;
    }();
    return functions;
}

// An owned COM interface pointer.
template <class T> class ComRef {
public:
    ComRef() = default;
    ~ComRef() {
        if (m_pointer != nullptr) m_pointer->Release();
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    T* operator->() const noexcept { return m_pointer; }
    T* Get() const noexcept { return m_pointer; }
    void** Out() noexcept { return reinterpret_cast<void**>(&m_pointer); }

private:
    T* m_pointer = nullptr;
};

// Checks that a byte stream is UTF-8, piece by piece: a sequence may be split between pieces.
class Utf8Check {
public:
    // Checks the next piece; false once the text is not UTF-8.
    bool Feed(std::string_view piece) {
        if (!m_ok) return false;
        // Complete the sequence left open by the previous piece.
        while (!m_open.empty() && !piece.empty() && m_open.size() < SequenceLength(m_open[0])) {
            m_open.push_back(piece.front());
            piece.remove_prefix(1);
        }
        if (!m_open.empty() && m_open.size() == SequenceLength(m_open[0])) {
            m_ok = IsValidUtf8(m_open);
            m_open.clear();
        }
        if (!m_ok || !m_open.empty()) return m_ok;
        // Keep back an incomplete sequence at the end of the piece.
        std::size_t end = piece.size();
        for (std::size_t back = 1; back <= 3 && back <= piece.size(); ++back) {
            const auto byte = static_cast<unsigned char>(piece[piece.size() - back]);
            if ((byte & 0xC0) == 0x80) continue; // a continuation byte: look further back
            if (byte >= 0xC0 && SequenceLength(piece[piece.size() - back]) > back) {
                end = piece.size() - back;
            }
            break;
        }
        m_ok = IsValidUtf8(piece.substr(0, end));
        m_open.assign(piece.substr(end));
        return m_ok;
    }
    // Checks the end of the text; false when a sequence was left incomplete.
    bool Finish() {
        if (!m_open.empty()) m_ok = false;
        return m_ok;
    }

private:
    static std::size_t SequenceLength(char lead) noexcept {
        const auto byte = static_cast<unsigned char>(lead);
        if (byte >= 0xF0) return 4;
        if (byte >= 0xE0) return 3;
        if (byte >= 0xC0) return 2;
        return 1;
    }

    std::string m_open;
    bool m_ok = true;
};

// True when a document that begins with `head` is in UTF-8: no UTF-16 or UTF-32 signature or
// layout, and no declaration naming another encoding.
bool IsUtf8Document(std::string_view head) {
    if (head.size() >= 2 &&
        ((head[0] == '\xFF' && head[1] == '\xFE') || (head[0] == '\xFE' && head[1] == '\xFF'))) {
        return false;
    }
    if (head.size() >= 2 && (head[0] == '\0' || head[1] == '\0')) return false;
    if (head.rfind("\xEF\xBB\xBF", 0) == 0) head.remove_prefix(3);
    if (head.rfind("<?xml", 0) != 0) return true;
    const std::size_t close = head.find("?>");
    const std::string_view declaration = head.substr(0, close);
    const std::size_t encoding = declaration.find("encoding");
    if (encoding == std::string_view::npos) return true;
    std::string_view rest = declaration.substr(encoding + 8);
    const std::size_t quote = rest.find_first_of("'\"");
    if (quote == std::string_view::npos) return true;
    rest.remove_prefix(quote + 1);
    std::string name(rest.substr(0, rest.find_first_of("'\"")));
    for (char& c : name)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return name == "utf-8" || name == "utf8";
}

// A read-only IStream over a ByteSource. It lives on the parser's stack and outlives the
// reader that holds it, so its count is kept only for form. An error of the source is held
// here and raised again once the reader has given up. UTF-8 input is checked on the way:
// Wine's XmlLite replaces bytes that are not UTF-8 instead of failing.
class SourceStream final : public IStream {
public:
    explicit SourceStream(ByteSource& source) noexcept : m_source(source) {}

    // Reads the start of the input, which tells its encoding. Raises when the source does.
    void Prime() {
        m_primed.resize(kHeadSize);
        std::size_t done = 0;
        while (done < kHeadSize && !m_ended) {
            const std::size_t got = m_source.Read(m_primed.data() + done, kHeadSize - done);
            if (got == 0) m_ended = true;
            done += got;
        }
        m_primed.resize(done);
        m_utf8 = IsUtf8Document(m_primed);
        m_utf16 = Utf16Order(m_primed);
        Check(m_primed);
        // Wine's XmlLite cannot tell UTF-8 by itself when the first name holds a letter beyond
        // ASCII, and takes no encoding from its caller: without a declaration, a UTF-8
        // signature tells it.
        if (m_utf8 && !m_primed.empty() && m_primed.rfind(kSignature, 0) != 0 &&
            m_primed.rfind("<?xml", 0) != 0) {
            m_primed.insert(0, kSignature);
        }
    }

    // True when the input holds nothing but perhaps a signature and an XML declaration: no
    // document, and Wine's XmlLite fails an assertion on it.
    bool Empty() const noexcept {
        if (!m_ended) return false;
        std::string_view rest = m_primed;
        if (rest.substr(0, kSignature.size()) == kSignature) rest.remove_prefix(kSignature.size());
        if (rest.substr(0, 5) == "<?xml") {
            const std::size_t close = rest.find("?>");
            if (close != std::string_view::npos) rest.remove_prefix(close + 2);
        }
        return rest.empty();
    }

    std::exception_ptr Error() const noexcept { return m_error; }
    // True once the input ended.
    bool Ended() const noexcept { return m_ended && m_primed.empty(); }
    // True when the input is UTF-8 text (by its start).
    bool Utf8() const noexcept { return m_utf8; }
    // True when the input was found not to be the UTF-8 text it claims to be.
    bool NotUtf8() const noexcept { return m_notUtf8; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(ISequentialStream) ||
            iid == __uuidof(IStream)) {
            *object = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_count; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_count; }

    // Fills the buffer unless the input ends first (then S_FALSE).
    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
        if (read != nullptr) *read = 0;
        if (m_notUtf8) return STG_E_READFAULT;
        char* const bytes = static_cast<char*>(buffer);
        ULONG done = std::min<ULONG>(size, static_cast<ULONG>(m_primed.size()));
        std::copy_n(m_primed.data(), done, bytes);
        m_primed.erase(0, done);
        try {
            const ULONG fresh = done;
            while (done < size && !m_ended) {
                const std::size_t got = m_source.Read(bytes + done, size - done);
                if (got == 0) m_ended = true;
                done += static_cast<ULONG>(got);
            }
            if (!Check(std::string_view(bytes + fresh, done - fresh))) return STG_E_READFAULT;
        } catch (...) {
            m_error = std::current_exception();
            return STG_E_READFAULT;
        }
        // Wine's XmlLite garbles a character of UTF-8 that a piece ends with, unless it is
        // ASCII, and one that is split between two pieces: a piece ends after its last ASCII
        // byte, the rest comes with the next one.
        if (!Ended()) {
            const std::size_t whole = WholeCharacters(std::string_view(bytes, done));
            if (whole > 0 && whole < done) {
                m_primed.insert(0, bytes + whole, done - whole);
                done = static_cast<ULONG>(whole);
            }
        }
        if (read != nullptr) *read = done;
        return done == size || !Ended() ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override {
        return STG_E_ACCESSDENIED;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                     ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

private:
    // The length of the longest start of `bytes` that Wine's XmlLite decodes correctly: up to
    // its last ASCII byte in UTF-8 (up to its last whole character when it holds none), up to
    // a whole unit that is not the first half of a pair in UTF-16.
    std::size_t WholeCharacters(std::string_view bytes) const noexcept {
        std::size_t end = bytes.size();
        if (m_utf8) {
            for (std::size_t i = bytes.size(); i > 0; --i) {
                if (static_cast<unsigned char>(bytes[i - 1]) < 0x80) return i;
            }
            for (std::size_t back = 1; back <= 4 && back <= bytes.size(); ++back) {
                const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
                if (byte >= 0xC0) return bytes.size() - back;
            }
        } else if (m_utf16 != 0) {
            end -= end % 2;
            if (end >= 2) {
                const auto high = static_cast<unsigned char>(bytes[end - (m_utf16 == 1 ? 1 : 2)]);
                if (high >= 0xD8 && high <= 0xDB) end -= 2; // the first half of a pair
            }
        }
        return end;
    }

    // 1 for UTF-16 little-endian, 2 for big-endian, 0 for neither, from the start of the input.
    static int Utf16Order(std::string_view head) noexcept {
        if (head.size() < 2) return 0;
        if ((head[0] == '\xFF' && head[1] == '\xFE') || (head[0] != '\0' && head[1] == '\0'))
            return 1;
        if ((head[0] == '\xFE' && head[1] == '\xFF') || (head[0] == '\0' && head[1] != '\0'))
            return 2;
        return 0;
    }

    // Checks bytes fresh from the source; false when they are not UTF-8 in a UTF-8 document.
    bool Check(std::string_view bytes) {
        if (m_utf8 && (!m_utf8Check.Feed(bytes) || (m_ended && !m_utf8Check.Finish()))) {
            m_notUtf8 = true;
        }
        return !m_notUtf8;
    }

    static constexpr std::size_t kHeadSize = 256;
    static constexpr std::string_view kSignature = "\xEF\xBB\xBF";

    ByteSource& m_source;
    std::exception_ptr m_error;
    ULONG m_count = 1;
    bool m_ended = false;
    bool m_utf8 = false;
    int m_utf16 = 0; // 1 little-endian, 2 big-endian
    bool m_notUtf8 = false;
    std::string m_primed; // read by Prime, not yet handed to the reader
    Utf8Check m_utf8Check;
};

// The reader's error codes as the HRESULTs it answers.
constexpr HRESULT Code(XmlError error) noexcept {
    return static_cast<HRESULT>(static_cast<std::uint32_t>(error));
}

// What went wrong, for the reader's error codes; the rest are named by number.
std::u16string Describe(HRESULT result) {
    struct Known {
        HRESULT code;
        const char16_t* text;
    };
    static constexpr std::array<Known, 24> kKnown{{
        {Code(MX_E_INPUTEND), u"unexpected end of the document"},
        {Code(MX_E_ENCODING), u"the text is not in the encoding the document declares"},
        {Code(MX_E_ENCODINGSWITCH), u"the encoding cannot be switched"},
        {Code(MX_E_ENCODINGSIGNATURE), u"unknown encoding signature"},
        {Code(WC_E_ENCNAME), u"an encoding that the reader does not know"},
        {Code(WC_E_WHITESPACE), u"white space expected"},
        {Code(WC_E_SEMICOLON), u"';' expected"},
        {Code(WC_E_GREATERTHAN), u"'>' expected"},
        {Code(WC_E_QUOTE), u"quote expected"},
        {Code(WC_E_EQUAL), u"'=' expected"},
        {Code(WC_E_LESSTHAN), u"'<' is not allowed here"},
        {Code(WC_E_XMLCHARACTER), u"a character that XML does not allow"},
        {Code(WC_E_NAMECHARACTER), u"a character that a name cannot hold"},
        {Code(WC_E_SYNTAX), u"syntax error"},
        {Code(WC_E_NAME), u"a name expected"},
        {Code(WC_E_ROOTELEMENT), u"the document must have exactly one document element"},
        {Code(WC_E_ELEMENTMATCH), u"mismatched tag"},
        {Code(WC_E_UNIQUEATTRIBUTE), u"duplicate attribute"},
        {Code(WC_E_UNDECLAREDENTITY), u"undefined entity"},
        {Code(WC_E_DTDPROHIBITED), u"a document type declaration is not allowed"},
        {Code(NC_E_UNDECLAREDPREFIX), u"unbound prefix"},
        {Code(NC_E_QNAMECOLON), u"a name with more than one colon"},
        {Code(NC_E_QNAMECHARACTER), u"a character that a qualified name cannot hold"},
        {E_OUTOFMEMORY, u"Out of memory while loading the document"},
    }};
    for (const Known& known : kKnown) {
        if (known.code == result) return known.text;
    }
    static constexpr std::u16string_view kHex = u"0123456789ABCDEF";
    std::u16string text = u"XML error 0x00000000";
    auto code = static_cast<std::uint32_t>(result);
    for (std::size_t i = text.size(); code != 0; code >>= 4)
        text[--i] = kHex[code & 0xF];
    return text;
}

std::u16string_view View(const WCHAR* text, UINT length) noexcept {
    return {reinterpret_cast<const char16_t*>(text), length};
}

// Reads a document and hands its events to the handler.
class Reader {
public:
    Reader(IXmlReader& reader, const SourceStream& stream, ParseHandler& handler)
        : m_reader(reader), m_stream(stream), m_handler(handler) {}

    // Runs the whole parse: S_OK, the reader's error, or E_ABORT when the handler stopped it.
    HRESULT Run() {
        XmlNodeType type = XmlNodeType_None;
        HRESULT result = S_OK;
        while ((result = m_reader.Read(&type)) == S_OK) {
            if (Stuck(type)) return Code(MX_E_INPUTEND);
            if (!Deliver(type)) return m_failed != S_OK ? m_failed : E_ABORT;
        }
        if (FAILED(result)) return result;
        // The reader answers the end of its input; a document is complete only when its
        // document element was read and closed.
        if (!m_sawElement || m_depth != 0) return Code(MX_E_INPUTEND);
        return S_OK;
    }

private:
    // True when the reader, at the end of its input, answers the node it answered last: Wine's
    // XmlLite does so without end for text, comments and the like that the input cuts short.
    bool Stuck(XmlNodeType type) {
        if (!m_stream.Ended()) return false;
        UINT line = 0;
        UINT column = 0;
        m_reader.GetLineNumber(&line);
        m_reader.GetLinePosition(&column);
        const bool same = type == m_lastType && line == m_lastLine && column == m_lastColumn;
        m_lastType = type;
        m_lastLine = line;
        m_lastColumn = column;
        return same;
    }

    // Delivers one node; false when the handler refused it or the reader failed.
    bool Deliver(XmlNodeType type) {
        switch (type) {
        case XmlNodeType_XmlDeclaration: return m_handler.XmlDeclaration();
        case XmlNodeType_DocumentType: return m_handler.Doctype();
        case XmlNodeType_Element: return Element();
        case XmlNodeType_EndElement: --m_depth; return m_handler.EndElement();
        case XmlNodeType_Text:
        case XmlNodeType_Whitespace: return Text();
        case XmlNodeType_CDATA: return m_handler.StartCData() && Text() && m_handler.EndCData();
        case XmlNodeType_Comment: {
            std::string text;
            return Value(text) && m_handler.Comment(text);
        }
        case XmlNodeType_ProcessingInstruction: {
            const WCHAR* target = nullptr;
            UINT length = 0;
            if (!Check(m_reader.GetLocalName(&target, &length))) return false;
            const std::string name = ToUtf8(View(target, length));
            std::string data;
            return Value(data) && m_handler.ProcessingInstruction(name, data);
        }
        default: return true;
        }
    }

    bool Element() {
        const WCHAR* text = nullptr;
        UINT length = 0;
        if (!Check(m_reader.GetQualifiedName(&text, &length))) return false;
        const std::string name = ToUtf8(View(text, length));
        if (!Check(m_reader.GetNamespaceUri(&text, &length))) return false;
        const std::string uri = ToUtf8(View(text, length));
        if (Unbound(name, uri)) return Fail(Code(NC_E_UNDECLAREDPREFIX));
        const bool empty = m_reader.IsEmptyElement() != FALSE;

        // Namespace declarations first, then the other attributes, each in document order.
        m_texts.clear();
        std::vector<bool> declaration;
        for (HRESULT at = m_reader.MoveToFirstAttribute(); at == S_OK;
             at = m_reader.MoveToNextAttribute()) {
            const std::size_t first = m_texts.size();
            for (auto get : {&IXmlReader::GetQualifiedName, &IXmlReader::GetLocalName,
                             &IXmlReader::GetNamespaceUri, &IXmlReader::GetValue}) {
                if (!Check((m_reader.*get)(&text, &length))) return false;
                m_texts.push_back(ToUtf8(View(text, length)));
            }
            const std::string& qualified = m_texts[first];
            const bool isDeclaration =
                qualified == "xmlns" || qualified.compare(0, 6, "xmlns:") == 0;
            if (isDeclaration) {
                m_texts[first + 2].clear(); // declarations carry no namespace
            } else if (Unbound(qualified, m_texts[first + 2])) {
                return Fail(Code(NC_E_UNDECLAREDPREFIX));
            }
            declaration.push_back(isDeclaration);
        }
        if (!declaration.empty() && !Check(m_reader.MoveToElement())) return false;
        m_attributes.clear();
        for (const bool wanted : {true, false}) {
            for (std::size_t i = 0; i < declaration.size(); ++i) {
                if (declaration[i] != wanted) continue;
                m_attributes.push_back(
                    {m_texts[4 * i], m_texts[4 * i + 1], m_texts[4 * i + 2], m_texts[4 * i + 3]});
            }
        }
        m_sawElement = true;
        if (!m_handler.StartElement(name, uri, m_attributes)) return false;
        if (empty) return m_handler.EndElement();
        ++m_depth;
        return true;
    }

    // Hands the current node's value to the handler in pieces, never splitting a pair.
    bool Text() {
        const WCHAR* text = nullptr;
        UINT length = 0;
        if (!Check(m_reader.GetValue(&text, &length))) return false;
        std::u16string_view rest = View(text, length);
        constexpr std::size_t kPiece = std::size_t{64} * 1024;
        while (!rest.empty()) {
            std::size_t take = std::min(rest.size(), kPiece);
            if (take < rest.size() && rest[take - 1] >= 0xD800 && rest[take - 1] <= 0xDBFF) --take;
            if (!m_handler.Characters(ToUtf8(rest.substr(0, take)))) return false;
            rest.remove_prefix(take);
        }
        return true;
    }

    bool Value(std::string& out) {
        const WCHAR* text = nullptr;
        UINT length = 0;
        if (!Check(m_reader.GetValue(&text, &length))) return false;
        out = ToUtf8(View(text, length));
        return true;
    }

    bool Check(HRESULT result) { return SUCCEEDED(result) || Fail(result); }

    bool Fail(HRESULT result) {
        m_failed = result;
        return false;
    }

    // True for a prefixed name whose prefix is bound to no namespace (Wine's XmlLite lets it
    // pass); "xml" is bound by definition.
    static bool Unbound(std::string_view qualified, std::string_view uri) {
        const std::size_t colon = qualified.find(':');
        return colon != std::string_view::npos && uri.empty() &&
               qualified.substr(0, colon) != "xml";
    }

    IXmlReader& m_reader;
    const SourceStream& m_stream;
    ParseHandler& m_handler;
    HRESULT m_failed = S_OK;
    XmlNodeType m_lastType = XmlNodeType_None;
    UINT m_lastLine = 0;
    UINT m_lastColumn = 0;
    std::size_t m_depth = 0;
    bool m_sawElement = false;
    std::vector<std::string> m_texts;
    std::vector<ParsedAttribute> m_attributes;
};

} // namespace

bool Parse(ByteSource& source, ParseHandler& handler, ParseFailure& failure) {
    const XmlLite& xmlLite = LoadXmlLite();
    if (xmlLite.createReader == nullptr) {
        failure.description = u"The system's XML reader (xmllite.dll) is not available";
        return false;
    }
    SourceStream stream(source);
    stream.Prime();
    if (stream.Empty()) {
        failure.description = Describe(Code(MX_E_INPUTEND));
        return false;
    }
    ComRef<IXmlReader> reader;
    HRESULT result = xmlLite.createReader(__uuidof(IXmlReader), reader.Out(), nullptr);
    if (SUCCEEDED(result)) {
        result = reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit);
    }
    // No depth limit of the reader's own: it keeps open elements in a list, not on the stack.
    if (SUCCEEDED(result)) result = reader->SetProperty(XmlReaderProperty_MaxElementDepth, 0);
    if (SUCCEEDED(result)) result = reader->SetInput(&stream);
    if (FAILED(result)) {
        failure.description = Describe(result);
        return false;
    }

    Reader events(*reader.Get(), stream, handler);
    try {
        result = events.Run();
    } catch (const std::bad_alloc&) {
        result = E_OUTOFMEMORY;
    } catch (...) {
        failure.description = u"The document holds text that cannot be read";
        result = E_FAIL;
    }
    if (stream.NotUtf8()) {
        result = E_FAIL;
        failure.description = u"The document is not well-formed UTF-8 text";
    }
    if (const std::exception_ptr error = stream.Error()) {
        reader->SetInput(nullptr);
        std::rethrow_exception(error);
    }
    if (result == S_OK) {
        reader->SetInput(nullptr);
        return true;
    }
    UINT line = 0;
    UINT column = 0;
    reader->GetLineNumber(&line);
    reader->GetLinePosition(&column);
    failure.line = line;
    failure.column = column;
    // A refused DOCTYPE stops the reader itself; the handler says why it is refused.
    if (result == E_ABORT || (result == Code(WC_E_DTDPROHIBITED) && !handler.Doctype())) {
        failure.description = handler.StopReason();
    } else if (failure.description.empty()) {
        failure.description = Describe(result);
    }
    reader->SetInput(nullptr);
    return false;
}

bool ReaderAcceptsName(std::string_view name) {
    class Names final : public ParseHandler {
    public:
        bool XmlDeclaration() override { return true; }
        bool Doctype() override { return false; }
        bool StartElement(std::string_view, std::string_view,
                          std::span<const ParsedAttribute>) override {
            return true;
        }
        bool EndElement() override { return true; }
        bool Characters(std::string_view) override { return true; }
        bool StartCData() override { return true; }
        bool EndCData() override { return true; }
        bool Comment(std::string_view) override { return true; }
        bool ProcessingInstruction(std::string_view, std::string_view) override { return true; }
        std::u16string StopReason() const override { return {}; }
    };
    std::string text = "<";
    text.append(name);
    text.append("/>");
    MemorySource source(text);
    Names handler;
    ParseFailure failure;
    return Parse(source, handler, failure);
}

} // namespace jotwick::xml::detail
