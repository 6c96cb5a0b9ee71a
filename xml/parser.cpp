// Parse: the fast reader over the whole input in memory; when it gives up,
// expat over the same bytes from the start.
#include "parser.h"

#include "fast_reader.h"
#include "file_source.h"

#include <string>

namespace jotwick::xml::detail {
namespace {

// The fast reader over `bytes`, then, when it gave up, expat from the start.
bool ParseWhole(std::string_view bytes, ParseHandler& handler, ParseFailure& failure) {
    if (FastParse(bytes, handler)) return true;
    handler.Restart();
    MemorySource again(bytes);
    return ParseWithExpat(again, handler, failure);
}

} // namespace

bool ParseHandler::EncodedCharacters(std::string_view raw) {
    std::string decoded(raw.size(), '\0');
    decoded.resize(DecodeCharacterData(raw, decoded.data()));
    return Characters(decoded);
}

bool Parse(std::span<char> input, ParseHandler& handler, ParseFailure& failure) {
    if (FastParse({input.data(), input.size()}, handler)) return true;
    handler.Restart();
    return ParseWithExpat(input, handler, failure);
}

bool Parse(ByteSource& source, ParseHandler& handler, ParseFailure& failure) {
    if (const std::string_view* bytes = source.InMemory())
        return ParseWhole(*bytes, handler, failure);
    return ParseWithExpat(source, handler, failure);
}

} // namespace jotwick::xml::detail
