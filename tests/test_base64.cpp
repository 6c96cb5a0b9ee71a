// The base64 codec of the bin.base64 data type.
#include "base/base64.h"

#include "helpers.h"

#include <numeric>
#include <vector>

namespace jotwick::base64 {
namespace {

// Round trips fixed and generated bytes through the encoder and both ways of decoding, the
// one-shot Decode and the Decoder that takes text in pieces, and checks the exact refusal
// messages. Bytes and Decoded turn literals and results into vectors that compare directly. The
// later tests aim at the block loops: they move a disturbing byte through a long text and compare
// the result with a simple reference or with the place where the byte was put. The test data is
// computed without a random source, so a failure repeats on the next run.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A refusal is recorded with its reason but does not stop the caller: the vector is still
// returned, and the caller's own comparison then adds the text it was working on.
std::vector<std::uint8_t> Decoded(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    std::u16string why;
    EXPECT_TRUE(Decode(text, bytes, why)) << testing::U8(why);
    return bytes;
}

TEST(Base64, EncodesWithPadding) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"abc", "YWJj"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(Encode(Bytes(plain)), encoded) << plain;
        // The length is four characters for each group of three bytes, the last one possibly
        // partial: 4 bytes ("foob") take two groups, so 8 characters with the padding counted.
        EXPECT_EQ(EncodedLength(plain.size()), encoded.size()) << plain;
        EXPECT_EQ(Decoded(encoded), Bytes(plain)) << encoded;
    }
}

TEST(Base64, EveryByteValueSurvives) {
    // The values wrap after 255, and 256 leaves 1 when divided by 3, so three rounds put every
    // value at each of the three places in a group. The one byte more makes 769, which ends in a
    // group padded with "==".
    std::vector<std::uint8_t> all(256 * 3 + 1);
    std::iota(all.begin(), all.end(), std::uint8_t{0});
    EXPECT_EQ(Decoded(Encode(all)), all);
    const std::string text = Encode(all);
    EXPECT_EQ(
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
        std::string::npos);
}

TEST(Base64, DecodingPassesOverLineBreaksAndBlanks) {
    // Blanks may stand inside a group and even between the two padding characters. Text made of
    // line breaks alone decodes to no bytes and is not an error.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Zm9v\r\nYmFy", "foobar"},  {"Zm9v\nYmFy\n", "foobar"},
        {" Zm 9v\tYg = = ", "foob"}, {"\r\n", ""},
        {"Zm8=\r\n", "fo"},
    };
    for (const auto& [encoded, plain] : cases) {
        EXPECT_EQ(Decoded(encoded), Bytes(plain)) << encoded;
    }
}

TEST(Base64, RefusesAnythingElse) {
    // Offsets count from 0 in the text as given. Padding counts towards its group, so "Zg=" is an
    // unfinished group, while in "Z===" the first '=' comes too early: one character carries 6
    // bits, less than a byte.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Zm9v!", "Invalid base64 text: character '!' at offset 4"},
        {"Zm-v", "Invalid base64 text: character '-' at offset 2"},
        {"Zm9v\x01", "Invalid base64 text: byte 1 at offset 4"},
        {"Zm9", "Invalid base64 text: the text ends inside a group of four characters"},
        {"Zg=", "Invalid base64 text: the text ends inside a group of four characters"},
        {"Z===", "Invalid base64 text: misplaced '=' at offset 1"},
        {"=Zg=", "Invalid base64 text: misplaced '=' at offset 0"},
        {"Zg=a", "Invalid base64 text: data after the padding at offset 3"},
        {"Zg==Zg==", "Invalid base64 text: data after the padding at offset 4"},
    };
    for (const auto& [value, message] : cases) {
        // The vector starts with content so that the last check proves a refusal empties it; a
        // caller is not left with old or partial bytes.
        std::vector<std::uint8_t> bytes{1, 2, 3};
        std::u16string why;
        EXPECT_FALSE(Decode(value, bytes, why)) << value;
        EXPECT_EQ(testing::U8(why), message) << value;
        EXPECT_TRUE(bytes.empty()) << value;
    }
}

TEST(Base64, DecodesTextGivenInPieces) {
    std::vector<std::uint8_t> bytes(1000);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{7});
    std::string text = Encode(bytes);
    // The step is 76 characters plus the two just inserted: the breaks go in at 76, 154, 232 and
    // so on, which leaves lines of 76.
    for (std::size_t at = 76; at < text.size(); at += 78)
        text.insert(at, "\r\n");
    // None of these sizes is a multiple of four, so pieces end inside groups, and some between the
    // two characters of a line break. The decoder has to carry the unfinished group from one Feed
    // to the next.
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{3}, std::size_t{5}, std::size_t{77}}) {
        Decoder decoder;
        std::vector<std::uint8_t> out;
        for (std::size_t at = 0; at < text.size(); at += piece) {
            const std::string_view part = std::string_view(text).substr(at, piece);
            // The bound has to cover a group that began in an earlier piece and is completed by
            // this one, not just what this piece holds by itself.
            std::vector<std::uint8_t> buffer(Decoder::MaxDecodedLength(part.size()));
            std::size_t written = 0;
            ASSERT_TRUE(decoder.Feed(part, buffer.data(), written)) << testing::U8(decoder.Error());
            out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<long>(written));
        }
        ASSERT_TRUE(decoder.Finish());
        EXPECT_EQ(out, bytes) << "pieces of " << piece;
    }
}

// The block loops (16 characters at a time) against a plain reference: every
// byte value at every place of a text long enough for them.
TEST(Base64, BlockLoopsAgreeWithAPlainReference) {
    constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Collects 6 bits per character and writes three bytes after every fourth: "Zm9v" gives 25,
    // 38, 61, 47, together 0x666F6F, which is "foo". It knows no padding and takes '=' for an
    // invalid character, so it serves only for texts of whole groups.
    const auto reference = [&](std::string_view text, std::vector<std::uint8_t>& out) {
        std::uint32_t bits = 0;
        int count = 0;
        for (const char c : text) {
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
            const std::size_t value = kAlphabet.find(c);
            if (value == std::string_view::npos) return false;
            bits = (bits << 6) | static_cast<std::uint32_t>(value);
            if (++count == 4) {
                out.push_back(static_cast<std::uint8_t>(bits >> 16));
                out.push_back(static_cast<std::uint8_t>(bits >> 8));
                out.push_back(static_cast<std::uint8_t>(bits));
                count = 0;
                bits = 0;
            }
        }
        return count == 0;
    };
    std::uint32_t seed = 12345;
    const auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (std::size_t size = 0; size < 120; ++size) {
        std::vector<std::uint8_t> bytes(size);
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(next());
        const std::string text = Encode(bytes);
        // For the empty text find_last_not_of gives npos, and adding 1 wraps to 0, so size 0 needs
        // no case of its own.
        const std::size_t data = text.find_last_not_of('=') + 1;
        ASSERT_LE(text.size() - data, 2u) << size;
        ASSERT_EQ(text.substr(0, data).find_first_not_of(kAlphabet), std::string::npos) << size;
        ASSERT_EQ(Decoded(text), bytes) << size;
    }
    std::string text(64, 'A');
    // 7 and 64 have no common factor, so the 64 places hold every character of the alphabet
    // exactly once.
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = kAlphabet[(i * 7) % 64];
    for (std::size_t at = 0; at < text.size(); ++at) {
        for (int value = 0; value < 256; ++value) {
            if (value == '=') continue; // padding has its own cases above
            std::string probe = text;
            probe[at] = static_cast<char>(value);
            std::vector<std::uint8_t> expected;
            // A blank in place of a character is passed over but leaves 63, so the text ends
            // inside a group. Both sides must refuse it, the decoder at the latest in Finish.
            const bool valid = reference(probe, expected);
            Decoder decoder;
            std::vector<std::uint8_t> out(Decoder::MaxDecodedLength(probe.size()));
            std::size_t written = 0;
            const bool ok = decoder.Feed(probe, out.data(), written) && decoder.Finish();
            ASSERT_EQ(ok, valid) << "byte " << value << " at " << at;
            if (valid) {
                out.resize(written);
                ASSERT_EQ(out, expected) << "byte " << value << " at " << at;
            }
        }
    }
}

// What a load may keep as the text of a value: exactly what Encode
// writes for some bytes, and nothing that only decodes to them.
TEST(Base64, CanonicalTextIsWhatTheEncoderWrites) {
    // "YR==" decodes to the same byte as "YQ==": Q is 010000 and R is 010001, and the last four
    // bits are dropped. The encoder leaves such spare bits zero, hence the refusal; "YWJ=" against
    // "YWI=" is the same with two spare bits.
    const std::pair<std::string_view, bool> cases[] = {
        {"", true},         {"YWJj", true},      {"YWI=", true},   {"YQ==", true},
        {"Zm9vYmFy", true}, {"+/+/", true},      {"YR==", false},  {"YWJ=", false},
        {"YWJ", false},     {"YQ=", false},      {"YQ===", false}, {"Y===", false},
        {"====", false},    {"YQ==YWJj", false}, {"YW=j", false},  {"YWJj\n", false},
        {"YW Jj", false},   {"YWJj\r\n", false}, {"YWJ!", false},  {"Y\xC3\xA9=", false},
    };
    for (const auto& [text, canonical] : cases)
        EXPECT_EQ(IsCanonical(text), canonical) << text;
    // Every value's encoding is canonical, whatever its length.
    for (std::size_t size = 0; size < 70; ++size) {
        std::vector<std::uint8_t> bytes(size);
        std::iota(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(size * 7));
        EXPECT_TRUE(IsCanonical(Encode(bytes))) << size;
    }
}

// The run of alphabet characters ends at the first other byte, wherever it
// falls in the blocks the vector loops take.
TEST(Base64, AlphabetRunStopsAtTheFirstOtherByte) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Whole alphabets are added until 200 is passed, which makes 256 characters; the largest place
    // tried below, 255, is therefore the last one.
    while (text.size() < 200)
        text += alphabet;
    EXPECT_EQ(AlphabetRun(text), text.size());
    // Many of these are direct neighbours of the alphabet's ranges, such as '@' before 'A' and '{'
    // after 'z', where a range comparison off by one would show. Those from 0x80 up are negative
    // where char is signed.
    for (const char other : {'=', ' ', '\n', '-', '.', ':', '@', '[', '`', '{', '\x7F', '\x80',
                             '\xC3', '\xFF', '\0'}) {
        for (const std::size_t at :
             {0, 1, 15, 16, 31, 32, 33, 63, 64, 100, 127, 128, 160, 199, 255}) {
            std::string bad = text;
            bad[at] = other;
            EXPECT_EQ(AlphabetRun(bad), at)
                << int(static_cast<unsigned char>(other)) << " at " << at;
        }
    }
}

} // namespace
} // namespace jotwick::base64
