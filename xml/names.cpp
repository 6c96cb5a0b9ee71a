// Which names and texts the document accepts.
#include "document.h"
#include "parser.h"

#include "base/text.h"
#include "base/text_runs.h"

namespace jotwick::xml {
namespace {

// Takes a whole code point, not a UTF-16 unit. The surrogates lie outside every range, so a lone
// half is refused, and so is a colon: no prefixed name passes.
bool IsNameStart(char32_t c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c) noexcept {
    return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

} // namespace

bool IsValidElementName(std::u16string_view name) noexcept {
    if (name.empty()) return false;
    bool ascii = true;
    bool first = true;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char32_t c = name[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
            name[i + 1] <= 0xDFFF) {
            // Each half gives ten bits: D835 DC00 becomes 0x10000 + (0x35 << 10) + 0 = 0x1D400.
            c = 0x10000 + ((c - 0xD800) << 10) + (name[i + 1] - 0xDC00);
            ++i;
        }
        if (c >= 0x80) ascii = false;
        if (!(first ? IsNameStart(c) : IsNameChar(c))) return false;
        first = false;
    }
    if (ascii) return true;
    // Readers disagree on letters beyond ASCII (editions of XML 1.0 differ);
    // accept only what our own reader will load back.
    try {
        // The loop has already refused '<', '>', '/' and spaces, so the name cannot alter the
        // markup that the reader is given around it.
        return detail::ReaderAcceptsName(ToUtf8(name));
    } catch (...) {
        // A name that could not be tried, for instance when memory runs out, counts as refused; an
        // exception leaving this noexcept function would end the program.
        return false;
    }
}

std::size_t FindInvalidXmlChar(std::u16string_view text) noexcept {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Four units at a time while all are plain characters.
        while (text.size() - i >= 4 && runs::IsPlainXml(runs::Load(text.data() + i)))
            i += 4;
        // The skipping may have used up the text: after 8 plain characters i is 8, and text[i]
        // would lie outside.
        if (i == text.size()) break;
        const char16_t c = text[i];
        if (c < 0x20) {
            if (c != u'\t' && c != u'\n' && c != u'\r') return i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A low half met here has no high half before it, because a valid pair is stepped over
            // whole.
            if (c >= 0xDC00 || i + 1 == text.size() || text[i + 1] < 0xDC00 ||
                text[i + 1] > 0xDFFF) {
                return i;
            }
            ++i;
        } else if (c == 0xFFFE || c == 0xFFFF) {
            return i;
        }
    }
    return std::u16string_view::npos;
}

} // namespace jotwick::xml
