// Base64 as the log stores binary values (the "bin.base64" data type): standard
// alphabet, "=" padding, one line. The document layer encodes and decodes its
// values with it; the tools carry binary values in other text forms with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace jotwick::base64 {

// The length of the base64 text of `size` bytes (one line, padded).
std::size_t EncodedLength(std::size_t size) noexcept;

// Writes the base64 text of `bytes` to `out`, which holds EncodedLength(bytes.size()) chars.
void Encode(std::span<const std::uint8_t> bytes, char* out) noexcept;

// The base64 text of `bytes` as a string.
std::string Encode(std::span<const std::uint8_t> bytes);

// Appends the base64 text of `bytes` to `out`.
void Append(std::string& out, std::span<const std::uint8_t> bytes);

// The length of the run of alphabet characters ("A"-"Z", "a"-"z", "0"-"9",
// "+", "/") that `text` begins with.
std::size_t AlphabetRun(std::string_view text) noexcept;

// True when `text` is exactly what Encode writes for the bytes it
// decodes to: one line of whole groups, "=" only as the final padding and the
// unused bits of the last group clear.
bool IsCanonical(std::string_view text) noexcept;

// Decodes base64 text given in pieces. Blanks, tabs, CR and LF between the
// characters are passed over; anything else outside the alphabet, misplaced
// "=" padding or a text that ends inside a group is refused.
class Decoder {
public:
    // Decodes `text` into `out`, which has room for MaxDecodedLength(text.size()) bytes;
    // answers the number of bytes written, or false (and Error() says why).
    // `out` may be `text.data()` itself: no byte is written ahead of the
    // characters read (a vector step's store ends before its next load).
    bool Feed(std::string_view text, std::uint8_t* out, std::size_t& written) noexcept;
    // Checks that the text ended on a whole group; false (and Error()) otherwise.
    bool Finish() noexcept;
    // Why the text was refused.
    const std::u16string& Error() const noexcept { return m_error; }

    // An upper bound for the bytes that `length` more characters can give.
    static std::size_t MaxDecodedLength(std::size_t length) noexcept { return length / 4 * 3 + 3; }

private:
    bool Fail(std::u16string why) noexcept;

    std::uint32_t m_bits = 0;     // sextets of the group being read
    int m_count = 0;              // sextets (and padding) in the group
    int m_padding = 0;            // "=" seen in the current group
    bool m_ended = false;         // a padded group ended the data
    std::uint64_t m_position = 0; // characters read so far, for messages
    std::u16string m_error;
};

// Decodes a whole text into `out`; false, with the reason in `why`, when the text is not base64.
bool Decode(std::string_view text, std::vector<std::uint8_t>& out, std::u16string& why);

} // namespace jotwick::base64
