// A table-driven base64 codec. Debian's base64 libraries do not fit: libb64
// skips characters outside the alphabet instead of refusing them, and
// libbaseencode works on whole NUL-terminated strings that it allocates, so
// neither can decode a text arriving in pieces while parsing.
#include "base64.h"

#include "support/error.h"
#include "support/text.h"

#include <array>
#include <cstring>

namespace jotwick::xml {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two characters for every 12 bits, so that 3 bytes take two lookups.
struct EncodeTable {
    // The pair for the 12-bit value n lies at 2n and 2n + 1. For 1000, which is 15 * 64 + 40,
    // these are "P" and "o".
    std::array<char, 2 * 4096> pairs{};
    constexpr EncodeTable() {
        for (int i = 0; i < 4096; ++i) {
            pairs[static_cast<std::size_t>(2 * i)] = kAlphabet[i >> 6];
            pairs[static_cast<std::size_t>(2 * i + 1)] = kAlphabet[i & 63];
        }
    }
};
constexpr EncodeTable kEncode;

// Four sextets fill bits 0 to 23, so this flag at bit 24 never meets data. The four lookups of a
// group can be joined with OR and tested once.
constexpr std::uint32_t kInvalid = 0x01000000u; // flag bit: not a sextet
// The kinds below are negative because a kind from 0 to 63 is the character's sextet itself.
constexpr int kBlank = -1;
constexpr int kPad = -2;
constexpr int kBad = -3;

// The sextet of each character shifted into place for its slot in a group of 4.
struct DecodeTable {
    std::array<std::array<std::uint32_t, 256>, 4> slot{};
    std::array<int, 256> kind{};
    constexpr DecodeTable() {
        // All characters start as invalid and the alphabet is then written over them. Blanks and
        // "=" keep the flag in `slot`, which sends them from Feed's fast path to its slow one.
        for (auto& row : slot)
            row.fill(kInvalid);
        kind.fill(kBad);
        for (int i = 0; i < 64; ++i) {
            const auto c = static_cast<unsigned char>(kAlphabet[i]);
            const auto value = static_cast<std::uint32_t>(i);
            slot[0][c] = value << 18;
            slot[1][c] = value << 12;
            slot[2][c] = value << 6;
            slot[3][c] = value;
            kind[c] = i;
        }
        kind[' '] = kind['\t'] = kind['\r'] = kind['\n'] = kBlank;
        kind['='] = kPad;
    }
};
constexpr DecodeTable kDecode;

} // namespace

// Rounds up to whole groups, padding included: 0 bytes give 0 characters, 1 to 3 give 4, and 4
// give 8.
std::size_t Base64Length(std::size_t size) noexcept { return (size + 2) / 3 * 4; }

// `out` must have room for Base64Length(bytes.size()) characters; no terminating NUL is written.
void EncodeBase64(std::span<const std::uint8_t> bytes, char* out) noexcept {
    const std::uint8_t* in = bytes.data();
    std::size_t left = bytes.size();
    const char* pairs = kEncode.pairs.data();
    while (left >= 3) {
        // For the bytes of "Man" v is 0x4D616E. Its upper half 0x4D6 looks up "TW", its lower half
        // 0x16E "Fu".
        const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
        std::memcpy(out, pairs + 2 * (v >> 12), 2);
        std::memcpy(out + 2, pairs + 2 * (v & 0xFFF), 2);
        in += 3;
        out += 4;
        left -= 3;
    }
    // One or two bytes are left, and the missing ones count as zero bits: "M" alone gives v =
    // 0x4D0000 and the text "TQ==".
    if (left > 0) {
        const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (left > 1 ? in[1] << 8 : 0);
        out[0] = kAlphabet[(v >> 18) & 63];
        out[1] = kAlphabet[(v >> 12) & 63];
        out[2] = left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        out[3] = '=';
    }
}

std::string EncodeBase64(std::span<const std::uint8_t> bytes) {
    std::string text(Base64Length(bytes.size()), '\0');
    EncodeBase64(bytes, text.data());
    return text;
}

// Building the message can run out of memory, and the callers are noexcept. In that case the
// message is empty, but the answer is still false.
bool Base64Decoder::Fail(std::u16string why) noexcept {
    try {
        m_error = u"Invalid base64 text: " + why;
    } catch (...) {
        m_error.clear();
    }
    return false;
}

// Text may be cut anywhere between calls: m_bits, m_count and m_padding carry an unfinished group
// over to the next piece. `written` counts this call's bytes alone and is set on failure too.
bool Base64Decoder::Feed(std::string_view text, std::uint8_t* out, std::size_t& written) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();
    std::uint8_t* const start = out;
    const auto& slot = kDecode.slot;
    while (p < end) {
        // Fast path: whole groups of four alphabet characters.
        if (m_count == 0 && !m_ended) {
            while (end - p >= 4) {
                const std::uint32_t v =
                    slot[0][p[0]] | slot[1][p[1]] | slot[2][p[2]] | slot[3][p[3]];
                // `p` still points at the start of the group, so the loop below takes it character
                // by character and can name the exact one that is wrong. Once that group is
                // complete, the fast path resumes.
                if (v & kInvalid) break;
                out[0] = static_cast<std::uint8_t>(v >> 16);
                out[1] = static_cast<std::uint8_t>(v >> 8);
                out[2] = static_cast<std::uint8_t>(v);
                out += 3;
                p += 4;
            }
            if (p == end) break;
        }
        const unsigned char c = *p++;
        const int kind = kDecode.kind[c];
        // Offsets count from 0 over all pieces fed so far; `p` has already moved past the
        // character, hence the - 1.
        const std::uint64_t position =
            m_position +
            static_cast<std::uint64_t>(p - 1 - reinterpret_cast<const unsigned char*>(text.data()));
        // Comes before the test of m_ended, so white space is accepted after the padding as well
        // as inside a group.
        if (kind == kBlank) continue;
        if (kind == kBad) {
            const std::u16string what = c >= 0x21 && c < 0x7F
                                            ? u"character '" + std::u16string(1, char16_t(c)) + u"'"
                                            : u"byte " + ToDecimal(c);
            written = static_cast<std::size_t>(out - start);
            return Fail(what + u" at offset " + ToDecimal(static_cast<std::int64_t>(position)));
        }
        if (m_ended) {
            written = static_cast<std::size_t>(out - start);
            return Fail(u"data after the padding at offset " +
                        ToDecimal(static_cast<std::int64_t>(position)));
        }
        if (kind == kPad) {
            // "=" can stand only as the third or fourth character of a group, since one byte
            // already needs two characters.
            if (m_count < 2) {
                written = static_cast<std::size_t>(out - start);
                return Fail(u"misplaced '=' at offset " +
                            ToDecimal(static_cast<std::int64_t>(position)));
            }
            ++m_padding;
            m_bits <<= 6;
        } else {
            // Within a group, "=" can be followed only by another "=": "TQ=x" stops here.
            if (m_padding > 0) {
                written = static_cast<std::size_t>(out - start);
                return Fail(u"data after the padding at offset " +
                            ToDecimal(static_cast<std::int64_t>(position)));
            }
            m_bits = (m_bits << 6) | static_cast<std::uint32_t>(kind);
        }
        if (++m_count == 4) {
            // Each "=" takes one byte away: "TQ==" has a padding of 2 and m_bits of 0x4D0000, so
            // the single byte 0x4D is written. A padded group also ends the text through m_ended.
            const int bytes = 3 - m_padding;
            out[0] = static_cast<std::uint8_t>(m_bits >> 16);
            if (bytes > 1) out[1] = static_cast<std::uint8_t>(m_bits >> 8);
            if (bytes > 2) out[2] = static_cast<std::uint8_t>(m_bits);
            out += bytes;
            m_ended = m_padding > 0;
            m_count = 0;
            m_padding = 0;
            m_bits = 0;
        }
    }
    m_position += text.size();
    written = static_cast<std::size_t>(out - start);
    return true;
}

bool Base64Decoder::Finish() noexcept {
    // Feed cannot tell a cut text from one whose next piece is still to come, so the caller must
    // ask here after the last piece. An empty text passes.
    if (m_count != 0) return Fail(u"the text ends inside a group of four characters");
    return true;
}

std::vector<std::uint8_t> DecodeBase64(std::string_view text) {
    // Sized for the most the text can yield, because Feed does not check the room at `out`; cut to
    // the real length at the end.
    std::vector<std::uint8_t> bytes(Base64Decoder::MaxDecodedLength(text.size()));
    Base64Decoder decoder;
    std::size_t written = 0;
    if (!decoder.Feed(text, bytes.data(), written) || !decoder.Finish()) {
        errors::Raise(errors::kXmlFailure, decoder.Error());
    }
    bytes.resize(written);
    return bytes;
}

} // namespace jotwick::xml
