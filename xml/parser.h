// The parser backend behind Document::Load: a namespace-aware, strictly
// conforming XML reader that delivers events in document order. The fast
// reader (fast_reader.h) reads what logs are made of; whatever it gives up
// on, expat (parser_expat.cpp) reads from the start, on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace jotwick::xml::detail {

// Gives the bytes of the input in pieces; answers 0 at the end. Raises
// jotwick::Error when reading fails.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::size_t Read(char* buffer, std::size_t capacity) = 0;
    // The bytes still to give when they already lie in memory, so that they
    // need not be read; null otherwise.
    virtual const std::string_view* InMemory() const noexcept { return nullptr; }
};

// One attribute of a start tag, all texts UTF-8. Namespace declarations are
// delivered as attributes too (qualifiedName "xmlns" or "xmlns:p", empty namespaceUri).
struct ParsedAttribute {
    std::string_view qualifiedName;
    std::string_view localName;
    std::string_view namespaceUri;
    std::string_view value;
};

// Receives the events of one parse. A handler answers false to stop the
// parse; it then holds its own description of what went wrong. Handlers never
// throw (the backend may be C code).
class ParseHandler {
public:
    virtual ~ParseHandler() = default;
    // The input began with an XML declaration.
    virtual bool XmlDeclaration() = 0;
    // A DOCTYPE was found; the handler refuses it by answering false.
    virtual bool Doctype() = 0;
    // `qualifiedName` as written ("p:name" or "name"), with its namespace URI ("" for none).
    virtual bool StartElement(std::string_view qualifiedName, std::string_view namespaceUri,
                              std::span<const ParsedAttribute> attributes) = 0;
    virtual bool EndElement() = 0;
    // Character data; one run of text may come in several pieces.
    virtual bool Characters(std::string_view text) = 0;
    // A whole run of character data up to the next markup as it lies in the
    // input, its references and line ends checked but not decoded
    // (DecodeCharacterData decodes it): the fast reader hands such a run this
    // way, so that a handler may keep it where it lies and decode it in place
    // once the parse is over. By default it is decoded and given to Characters.
    virtual bool EncodedCharacters(std::string_view raw);
    virtual bool StartCData() = 0;
    virtual bool EndCData() = 0;
    virtual bool Comment(std::string_view text) = 0;
    virtual bool ProcessingInstruction(std::string_view target, std::string_view data) = 0;
    // Why the handler stopped the parse.
    virtual std::u16string StopReason() const = 0;
    // Forgets every event received so far: the parse starts again from the
    // first byte (after the fast reader gave up).
    virtual void Restart() = 0;
};

// Decodes `raw`, character data that the fast reader checked (EncodedCharacters),
// into `out`: references become their characters, CR LF and CR become LF.
// Answers the length written, never more than raw.size(); `out` may be raw.data().
std::size_t DecodeCharacterData(std::string_view raw, char* out) noexcept;

// Where and why a parse failed.
struct ParseFailure {
    std::u16string description;
    std::uint64_t line = 0;
    std::uint64_t column = 0;
};

// Parses the whole of `source`; true on success, otherwise `failure` is filled.
// Never reads an external entity or DTD. Raises only when `source` does.
// Bytes already in memory (ByteSource::InMemory) go to the fast reader, and
// when that gives up the handler is restarted and expat reads the same bytes;
// any other source is streamed through expat (a load reads its file whole into
// one block first, and comes here only when that block cannot be had).
bool Parse(ByteSource& source, ParseHandler& handler, ParseFailure& failure);

// Parse with expat alone, streaming `source` in pieces (never restarts the handler).
bool ParseWithExpat(ByteSource& source, ParseHandler& handler, ParseFailure& failure);

// The same for the whole input held in one block, which stays in place for
// as long as the handler keeps what it is handed. A text (character data,
// also in CDATA) may be handed as a view into `input`, which the handler can
// tell by its address, and which stays valid while the block does: where the
// input holds it as it is, or, once expat has read past them, written over
// the bytes it came from (its references and line ends resolved), the pieces
// of one run of text one after the other. Every other view lies in the
// reader's own buffers and is valid during its call only.
bool Parse(std::span<char> input, ParseHandler& handler, ParseFailure& failure);

// Parse with expat alone over the whole input, which it may write into as
// Parse does (never restarts the handler; nothing reads `input` after it).
bool ParseWithExpat(std::span<char> input, ParseHandler& handler, ParseFailure& failure);

// True when the backend's reader accepts `name` (UTF-8) as the name of an element.
bool ReaderAcceptsName(std::string_view name);

} // namespace jotwick::xml::detail
