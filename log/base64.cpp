/*
 * Sizes the caller's buffer first, then lets the xml codec write base64 text or decoded bytes
 * straight into it.
 */
#include "base64.h"

#include "xml/base64.h"

namespace jotwick::base64 {

void Append(std::string& out, std::span<const std::uint8_t> bytes) {
    // Kept as an offset because the resize may move the buffer.
    const std::size_t start = out.size();
    out.resize(start + xml::Base64Length(bytes.size()));
    xml::EncodeBase64(bytes, out.data() + start);
}

bool Decode(std::string_view text, std::vector<std::uint8_t>& out, std::u16string& why) {
    xml::Base64Decoder decoder;
    // An upper bound, since skipped blanks count too; cut to `written` on success.
    out.resize(xml::Base64Decoder::MaxDecodedLength(text.size()));
    std::size_t written = 0;
    if (!decoder.Feed(text, out.data(), written) || !decoder.Finish()) {
        why = decoder.Error();
        out.clear();
        return false;
    }
    out.resize(written);
    return true;
}

} // namespace jotwick::base64
