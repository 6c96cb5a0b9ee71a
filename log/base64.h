// Base64 as the log stores binary values, for hosts that carry those values in
// other text forms (JSON, data: URIs): standard alphabet, "=" padding, one line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace jotwick::base64 {

// Appends the base64 text of `bytes` to `out`.
void Append(std::string& out, std::span<const std::uint8_t> bytes);

// Decodes `text` into `out` (blanks, tabs and line breaks between the characters
// are passed over); false, with the reason in `why`, when the text is not base64.
bool Decode(std::string_view text, std::vector<std::uint8_t>& out, std::u16string& why);

} // namespace jotwick::base64
