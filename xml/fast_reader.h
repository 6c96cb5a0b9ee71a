// The fast reader: a strict reader for what logs are made of, over a whole
// document in memory. It delivers exactly the events that the expat backend
// delivers for the same bytes, or gives up, and Parse then lets expat read
// the document from its start.
//
// What it reads: UTF-8 (or ASCII) with an optional byte order mark and XML
// declaration; elements and attributes with namespaces, names of ASCII
// letters, digits, '_', '-' and '.'; character data with the predefined
// entities and character references; comments, CDATA sections and
// processing instructions. Anything else (a DOCTYPE, another entity, another
// encoding, a non-ASCII name), every error, and a handler that answers false
// or throws make it give up.
#pragma once

#include "fast_scan.h"
#include "parser.h"

#include <string_view>

namespace jotwick::xml::detail {

// Reads the document `bytes` into `handler`: true when it delivered every
// event of the document; false when it gave up, after delivering some of
// them (the handler must then forget them). A piece of character data may
// come cut differently from expat's. `scan` chooses how character data is
// scanned (the tests run each way).
bool FastParse(std::string_view bytes, ParseHandler& handler, Scan scan = Scan::Best) noexcept;

// The length of the valid UTF-8 sequence at `p` (2 to 4 bytes, all before
// `end`) when it is an XML character (no overlong form, no surrogate, nothing
// above U+10FFFF, not U+FFFE or U+FFFF); 0 otherwise.
std::size_t XmlCharLength(const char* p, const char* end) noexcept;

} // namespace jotwick::xml::detail
