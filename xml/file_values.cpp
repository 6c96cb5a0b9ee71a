// Binary values left in the file a document was loaded from (file_values.h).
#include "file_values.h"

#include "base/base64.h"
#include "base/error.h"
#include "base/file_system.h"
#include "base/memory.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#if JOTWICK_HAVE_XXHASH
// Debian's xxHash, compiled into this file alone: its XXH3 digests a value's
// text at memory speed, so checking a value costs next to nothing beside reading it.
#define XXH_INLINE_ALL
#include <xxhash.h>
#endif

namespace jotwick::xml::detail {

#if JOTWICK_XXHASH_AVX2
// file_values_avx2.cpp: XXH3_64bits_update on `state`, an XXH3_state_t, with AVX2.
void AddToDigestAvx2(void* state, const char* data, std::size_t size) noexcept;
#endif

namespace {

#if JOTWICK_HAVE_XXHASH
constexpr std::size_t kPiece = kLeavingPiece;
// The largest piece that a value's text is read again in, for a save, which
// writes it as it comes. The size of those writes decides how the kernel keeps
// the new file, and so how fast it is read back by a mapping. Measured with
// `set` on a log of 1 GB, then a mapping of it: 256 KB pieces took 1.1 to 1.3 s
// and left a file mapped in 0.13 s; 1 MB, 1.1 to 1.2 s and 0.06 to 0.07 s;
// 4 MB, 3.0 to 3.7 s (larger folios are dearer to come by) and 0.02 to 0.03 s.
constexpr std::size_t kCopyPiece = std::size_t{1} << 20;

// The base64 alphabet, without the padding.
constexpr auto kAlphabet = [] {
    std::array<bool, 256> table{};
    for (const char c :
         std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"))
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();

class Digest {
public:
    Digest() noexcept { Restart(); }
    void Restart() noexcept { (void)XXH3_64bits_reset(&m_state); }
    void Add(const char* data, std::size_t size) noexcept {
#if JOTWICK_XXHASH_AVX2
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2) {
            AddToDigestAvx2(&m_state, data, size);
            return;
        }
#endif
        (void)XXH3_64bits_update(&m_state, data, size);
    }
    std::uint64_t Value() const noexcept { return XXH3_64bits_digest(&m_state); }

private:
    XXH3_state_t m_state{};
};
#endif

} // namespace

ValueFile::ValueFile(std::unique_ptr<fs::InputFile> file) noexcept : m_file(std::move(file)) {}

ValueFile::~ValueFile() = default;

void ValueFile::RaiseChanged() const {
    errors::Raise(errors::kPathFileAccess, u"File changed since it was loaded: " + m_file->Path());
}

#if JOTWICK_HAVE_XXHASH

bool CanLeaveValues() noexcept { return true; }

void ValueFile::Read(const FileValue& value, std::size_t most,
                     const std::function<void(std::string_view)>& piece) const {
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(
        std::max<std::size_t>(most, 4), std::min<std::uint64_t>(value.length, kCopyPiece)));
    std::unique_ptr<char[]> buffer(new char[size]);
    Digest digest;
    for (std::uint64_t done = 0; done < value.length;) {
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, value.length - done));
        if (m_file->ReadAt(value.offset + done, {buffer.get(), wanted}) != wanted) RaiseChanged();
        digest.Add(buffer.get(), wanted);
        done += wanted;
        if (done == value.length && digest.Value() != value.digest) RaiseChanged();
        piece({buffer.get(), wanted});
    }
}

ByteBuffer ValueFile::Decode(const FileValue& value) const {
    // Decoded as it is read: the value is held once, as its bytes.
    if (value.bytes > SIZE_MAX / 2) throw std::bad_alloc();
    const auto size = static_cast<std::size_t>(value.bytes);
    ByteBuffer bytes;
    (void)bytes.Reserve(size);
    DecodePieces(value, [this, &bytes, size](std::span<const std::uint8_t> piece) {
        if (piece.size() > size - bytes.size()) RaiseChanged();
        std::memcpy(bytes.data() + bytes.size(), piece.data(), piece.size());
        bytes.Grow(piece.size());
    });
    if (bytes.size() != size) RaiseChanged();
    return bytes;
}

void ValueFile::DecodePieces(
    const FileValue& value, const std::function<void(std::span<const std::uint8_t>)>& piece) const {
    std::unique_ptr<std::uint8_t[]> bytes(
        new std::uint8_t[base64::Decoder::MaxDecodedLength(kPiece)]);
    base64::Decoder decoder;
    Read(value, kPiece, [&](std::string_view text) {
        std::size_t written = 0;
        if (!decoder.Feed(text, bytes.get(), written)) RaiseChanged();
        if (written > 0) piece({bytes.get(), written});
    });
    if (!decoder.Finish()) RaiseChanged();
}

LeavingRead ReadLeavingValues(std::u16string_view fileName, std::size_t least) {
    least = std::max<std::size_t>(least, 16);
    // A text of `least` characters holds at least one of every `step`-th
    // byte: only those are looked at until one of them is in the alphabet,
    // so a log of short texts costs next to nothing beside its read.
    const std::size_t step = least / 2;
    auto file = std::make_unique<fs::InputFile>(fileName);
    if (file->Size() > SIZE_MAX / 2) throw std::bad_alloc();
    LeavingRead result;
    // Room for the whole file and a piece, each piece made resident as it is
    // read: the pages of what is left in the file are never touched.
    result.input = ByteBuffer(static_cast<std::size_t>(file->Size()) + kPiece);
    ByteBuffer& out = result.input;
    const auto at = [&out](std::size_t i) { return reinterpret_cast<char*>(out.data()) + i; };
    const auto alphabet = [&at](std::size_t i) {
        return kAlphabet[static_cast<unsigned char>(*at(i))];
    };

    // From `floor` on, the block holds the file's bytes as they are, the byte
    // at i being the file's i + shift (up to where a text being left out has
    // kept its first four characters). Below `floor` lie the bytes before the
    // last value left out, and its first four characters.
    enum class Mode {
        Looking,  // for the next sampled byte in the alphabet, at `sample`
        Skipping, // to the end of a stretch of the alphabet that is no text after a '>'
        InText,   // through a text after a '>', from `runAt`
    };
    Mode mode = Mode::Looking;
    std::size_t sample = step - 1;
    std::size_t floor = 0;
    std::uint64_t shift = 0;
    // The text: where it starts in the block and in the file, its length so far
    // with its padding, and, once it is `least` long (`leaving`: only its first four
    // characters are kept from then on), its digest and last four characters.
    bool leaving = false;
    std::size_t runAt = 0;
    std::uint64_t runOffset = 0;
    std::uint64_t runLength = 0;
    int padding = 0;
    char last[4] = {};
    Digest digest;

    std::size_t resident = 0; // the block is resident up to here
    for (;;) {
        const std::size_t start = out.size();
        char* const piece = reinterpret_cast<char*>(out.Reserve(kPiece));
        if (start + kPiece > resident) {
            // Only what was never resident: the pages of a piece that a value
            // was read into are taken again for the next one.
            resident = std::max(resident, start);
            memory::Prefault(at(resident), start + kPiece - resident);
            resident = start + kPiece;
        }
        const std::size_t got = file->Read({piece, kPiece});
        if (got == 0) break;
        out.Grow(got);
        std::size_t r = start; // the next byte to look at
        std::size_t end = start + got;
        while (r < end) {
            if (mode == Mode::Looking) {
                sample = std::max(sample, r);
                while (sample < end && !alphabet(sample))
                    sample += step;
                if (sample >= end) break;
                std::size_t first = sample;
                while (first > floor && alphabet(first - 1))
                    --first;
                if (first > floor && *at(first - 1) == '>') {
                    mode = Mode::InText;
                    leaving = false;
                    runAt = first;
                    runOffset = first + shift;
                    runLength = 0;
                    padding = 0;
                    r = first;
                } else {
                    mode = Mode::Skipping;
                    r = sample;
                }
                continue;
            }
            if (mode == Mode::Skipping) {
                r += base64::AlphabetRun({at(r), end - r});
                if (r == end) break;
                mode = Mode::Looking;
                sample = r + 1; // a text may start after this byte
                continue;
            }
            std::size_t n = 0;
            if (padding == 0) n = base64::AlphabetRun({at(r), end - r});
            if (n == 0 && *at(r) == '=' && padding < 2 && runLength > 0) {
                ++padding;
                n = 1;
            }
            if (n > 0) {
                if (leaving) {
                    digest.Add(at(r), n);
                    if (n >= 4) {
                        std::memcpy(last, at(r + n - 4), 4);
                    } else {
                        std::memmove(last, last + n, 4 - n);
                        std::memcpy(last + 4 - n, at(r), n);
                    }
                }
                r += n;
                runLength += n;
                if (!leaving && runLength >= least) {
                    // All of it so far lies in the block, from runAt.
                    leaving = true;
                    digest.Restart();
                    digest.Add(at(runAt), static_cast<std::size_t>(runLength));
                    std::memcpy(last, at(runAt + runLength - 4), 4);
                }
                continue;
            }
            // The text ends before the byte at r.
            mode = Mode::Looking;
            sample = r + 1;
            if (!leaving) continue;
            if (*at(r) != '<' || runLength % 4 != 0 || !base64::IsCanonical({last, 4})) return {};
            result.values.push_back(
                {runAt, {runOffset, runLength, digest.Value(), runLength / 4 * 3 - padding}});
            // Its first four characters stand for it: the rest of the piece follows them.
            const std::size_t kept = runAt + 4;
            shift = runOffset + runLength - kept; // the '<' after it
            std::memmove(at(kept), at(r), end - r);
            end = kept + (end - r);
            r = floor = kept;
            sample = r + 1;
            leaving = false;
        }
        // A text being left out keeps its first four characters alone.
        out.Truncate(mode == Mode::InText && leaving ? runAt + 4 : end);
    }
    if (mode == Mode::InText && leaving) return {};
    out.Shrink();
    result.usable = true;
    if (!result.values.empty()) result.file = std::make_shared<const ValueFile>(std::move(file));
    return result;
}

#else // no digest in this build: nothing is left in a file

bool CanLeaveValues() noexcept { return false; }

void ValueFile::Read(const FileValue&, std::size_t,
                     const std::function<void(std::string_view)>&) const {
    RaiseChanged();
}

ByteBuffer ValueFile::Decode(const FileValue&) const { RaiseChanged(); }

void ValueFile::DecodePieces(const FileValue&,
                             const std::function<void(std::span<const std::uint8_t>)>&) const {
    RaiseChanged();
}

LeavingRead ReadLeavingValues(std::u16string_view, std::size_t) { return {}; }

#endif

} // namespace jotwick::xml::detail
