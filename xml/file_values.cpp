// Binary values left in the file a document was loaded from (file_values.h).
#include "file_values.h"

#include "base/base64.h"
#include "base/error.h"
#include "base/file_system.h"
#include "base/memory.h"

#include <algorithm>
#include <cstring>
#include <new>

#if JOTWICK_HAVE_XXHASH
// Debian's xxHash, compiled into this file alone: its XXH3 digests a value's
// text at memory speed, so checking a value costs next to nothing beside reading it.
#define XXH_INLINE_ALL
#include <xxhash.h>
#endif

namespace jotwick::xml::detail {
namespace {

constexpr std::size_t kPiece = kLeavingPiece;

#if JOTWICK_HAVE_XXHASH
class Digest {
public:
    Digest() noexcept { Restart(); }
    void Restart() noexcept { (void)XXH3_64bits_reset(&m_state); }
    void Add(const char* data, std::size_t size) noexcept {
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
        std::max<std::size_t>(most, 4), std::min<std::uint64_t>(value.length, kPiece)));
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
    if (value.length > SIZE_MAX / 2) throw std::bad_alloc();
    const auto length = static_cast<std::size_t>(value.length);
    ByteBuffer bytes;
    char* const text = reinterpret_cast<char*>(bytes.Reserve(length));
    Digest digest;
    for (std::size_t done = 0; done < length;) {
        const std::size_t wanted = std::min(kPiece, length - done);
        if (m_file->ReadAt(value.offset + done, {text + done, wanted}) != wanted) RaiseChanged();
        digest.Add(text + done, wanted);
        done += wanted;
    }
    if (digest.Value() != value.digest) RaiseChanged();
    // The decoder writes each group's bytes behind the characters it has read.
    base64::Decoder decoder;
    std::size_t written = 0;
    if (!decoder.Feed({text, length}, bytes.data(), written) || !decoder.Finish()) RaiseChanged();
    bytes.Grow(written);
    bytes.Shrink();
    return bytes;
}

LeavingRead ReadLeavingValues(std::u16string_view fileName, std::size_t least) {
    least = std::max<std::size_t>(least, 16);
    auto file = std::make_unique<fs::InputFile>(fileName);
    if (file->Size() > SIZE_MAX / 2) throw std::bad_alloc();
    LeavingRead result;
    // Room for the whole file and a piece, each piece made resident as it is
    // read: the pages of what is left in the file are never touched.
    result.input = ByteBuffer(static_cast<std::size_t>(file->Size()) + kPiece);
    ByteBuffer& out = result.input;

    // The text being looked at: the characters after a '>', from `runAt` in
    // the block and `runOffset` in the file. Once it is `least` long
    // (`leaving`), only its first four characters are kept, and from then on
    // its digest and its last four characters are taken as it is read.
    bool inRun = false;
    bool leaving = false;
    std::size_t runAt = 0;
    std::uint64_t runOffset = 0;
    std::uint64_t runLength = 0;
    int padding = 0;
    char last[4] = {}; // the text's last four characters
    Digest digest;
    const auto keepLast = [&last](const char* from, std::size_t n) {
        if (n >= 4) {
            std::memcpy(last, from + n - 4, 4);
        } else {
            std::memmove(last, last + n, 4 - n);
            std::memcpy(last + 4 - n, from, n);
        }
    };

    std::uint64_t fileAt = 0; // the file's offset of the next piece
    std::size_t resident = 0; // the block is resident up to here
    for (;;) {
        char* const piece = reinterpret_cast<char*>(out.Reserve(kPiece));
        if (out.size() + kPiece > resident) {
            // Only what was never resident: the pages of a piece that a value
            // was read into are taken again for the next one.
            resident = std::max(resident, out.size());
            memory::Prefault(out.data() + resident, out.size() + kPiece - resident);
            resident = out.size() + kPiece;
        }
        const std::size_t got = file->Read({piece, kPiece});
        if (got == 0) break;
        out.Grow(got);
        char* const base = reinterpret_cast<char*>(out.data());
        // Compacts in place: `w` trails `r` once a text has been left out.
        char* w = piece;
        const char* r = piece;
        const char* const end = piece + got;
        const auto copy = [&w](const char* from, std::size_t n) {
            if (w != from) std::memmove(w, from, n);
            w += n;
        };
        while (r != end) {
            if (!inRun) {
                const auto* gt = static_cast<const char*>(std::memchr(r, '>', end - r));
                const char* const stop = gt != nullptr ? gt + 1 : end;
                copy(r, stop - r);
                r = stop;
                if (gt == nullptr) break;
                inRun = true;
                leaving = false;
                runAt = static_cast<std::size_t>(w - base);
                runOffset = fileAt + static_cast<std::uint64_t>(r - piece);
                runLength = 0;
                padding = 0;
                continue;
            }
            std::size_t n = 0;
            if (padding == 0) n = base64::AlphabetRun({r, static_cast<std::size_t>(end - r)});
            if (n == 0 && *r == '=' && padding < 2 && runLength > 0) {
                ++padding;
                n = 1;
            }
            if (n > 0) {
                if (leaving) {
                    digest.Add(r, n);
                    keepLast(r, n);
                } else {
                    copy(r, n);
                }
                r += n;
                runLength += n;
                if (!leaving && runLength >= least) {
                    // All of it so far lies in the block, from runAt.
                    leaving = true;
                    const char* const text = base + runAt;
                    digest.Restart();
                    digest.Add(text, static_cast<std::size_t>(runLength));
                    std::memcpy(last, text + runLength - 4, 4);
                    w = base + runAt + 4; // its first four characters stand for it
                }
                continue;
            }
            // The text ends before *r.
            inRun = false;
            if (!leaving) continue;
            if (*r != '<' || runLength % 4 != 0 || !base64::IsCanonical({last, 4})) return {};
            result.values.push_back({runAt, {runOffset, runLength, digest.Value()}});
        }
        fileAt += got;
        out.Truncate(static_cast<std::size_t>(w - base));
    }
    if (inRun && leaving) return {};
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

LeavingRead ReadLeavingValues(std::u16string_view, std::size_t) { return {}; }

#endif

} // namespace jotwick::xml::detail
