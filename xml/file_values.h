// Binary values and texts left in the file a document was loaded from. A log
// of scans is mostly the base64 text of a few large values, and a log of notes
// mostly its texts; a load that leaves them in the file, and reads them again
// only when they are used or saved, checks every byte once and holds little
// more than the document's elements.
//
// A value stays in the file when its text is at least a given length and
// stands alone between an element's '>' and the next '<' as canonical base64
// (base64::IsCanonical), in one line. A text stays there when it is at least
// kLeastText characters long and stands alone between a '>' and the next '<'
// as characters that stand for themselves (no reference, no CR, no "]]>",
// valid UTF-8 of XML characters), and does not start as a value's text does.
// The load reads the file once, in pieces, and keeps the rest of it in one
// block where each such value is cut down to its first four characters and
// each such text to one marking byte; the fast reader reads that block, and
// the builder takes each of them for what it stands for. Only where every one
// of them turns out to be the whole text of a bin.base64 element, or a whole
// run of text in an element that stands where its mark was put, is the
// document kept; otherwise the file is read again whole, as any load reads it.
//
// The file stays open while a value or text lies there, so a log that is
// replaced (renamed over, as every save here replaces it) keeps them. Each is
// checked against the length and digest its text had when it was loaded each
// time it is read, and a file changed in place since then is refused cleanly
// ("File changed since it was loaded: " and the path).
#pragma once

#include "store.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace jotwick::fs {
class InputFile;
}

namespace jotwick::xml::detail {

// The file that a document's values lie in, open while it has any.
class ValueFile {
public:
    explicit ValueFile(std::unique_ptr<fs::InputFile> file) noexcept;
    ~ValueFile();
    ValueFile(const ValueFile&) = delete;
    ValueFile& operator=(const ValueFile&) = delete;

    // Hands the text of `value` to `piece` in pieces of at most `most`
    // characters (and at most 1 MB). Raises when the file cannot be read, and,
    // before its last piece at the latest, when the file no longer holds that text.
    void Read(const FileValue& value, std::size_t most,
              const std::function<void(std::string_view)>& piece) const;
    // The bytes of `value`, decoded as its text is read, once all of it has been checked.
    ByteBuffer Decode(const FileValue& value) const;
    // Hands the bytes of `value` to `piece` as its text is read and decoded;
    // raises as Read does.
    void DecodePieces(const FileValue& value,
                      const std::function<void(std::span<const std::uint8_t>)>& piece) const;

    // The `length` characters of a text at `offset`, once checked against
    // `digest`; valid until the next call. Texts are read through a window of
    // the file, so that reading them in the order of the file reads each of
    // its pieces once. Raises as Read does.
    std::string_view Text(std::uint64_t offset, std::uint32_t length, std::uint64_t digest) const;

private:
    [[noreturn]] void RaiseChanged() const;

    std::unique_ptr<fs::InputFile> m_file;
    // The window that texts are read through: `m_windowSize` bytes of the file from `m_windowAt`.
    mutable std::unique_ptr<char[]> m_window;
    mutable std::size_t m_windowCapacity = 0;
    mutable std::uint64_t m_windowAt = 0;
    mutable std::size_t m_windowSize = 0;
};

// A value left in the file, and where its first four characters stand for it in the input.
struct LeftValue {
    std::size_t at = 0;
    FileValue value;
};

// A text left in the file: `gap` characters after the end of the text left
// before it (or after the file's start), `length` characters long. A byte
// 0x7F alone between a '>' and a '<' stands for it in the input, where the
// file's bytes before it, less what was left out of them, would end.
struct LeftText {
    std::uint32_t gap = 0;
    std::uint32_t length = 0;
};
inline constexpr char kLeftTextMark = '\x7F';
// The shortest text left in the file: below it, what a text left there costs
// (its 8-byte digest, and its 8-byte LeftText while the load lasts) is more
// than the room it frees.
inline constexpr std::size_t kLeastText = 32;

struct LeavingRead {
    bool usable = false; // false: nothing to go on, the file is to be read whole
    ByteBuffer input;
    std::vector<LeftValue> values;          // in the order of the input
    std::vector<LeftText> texts;            // in the order of the input
    std::vector<std::uint64_t> textDigests; // of each of `texts`
    std::shared_ptr<const ValueFile> file;
};

// The size of the pieces that a file is read in, and a value's text read
// again: 256 KB stays in the processor's cache between the read and the
// checks (`jotwick tags` on a log of 1 GB took 0.19 to 0.25 s with pieces
// of 1 MB, 0.14 to 0.17 s with 256 KB).
inline constexpr std::size_t kLeavingPiece = std::size_t{1} << 18;
// A value's text is checked and digested in chunks of this size from its
// start, so that the chunks of a long one can be read and checked on several
// processors at once. The time that `jotwick tags` took on a log of 1 GB fell
// from 0.14-0.16 s to 0.03-0.04 s so, on a machine of 15 processors.
inline constexpr std::size_t kDigestChunk = std::size_t{1} << 20;
static_assert(kDigestChunk % kLeavingPiece == 0);
// A text left in the file is at most a piece long, as its record can hold.
static_assert(kLeavingPiece < std::uint64_t{1} << NodeRecord::kFoldedLengthBits);
// The most texts a read leaves in the file: their digest indexes fit a record's count.
inline constexpr std::size_t kMostLeftTexts = NodeRecord::kCountMask - 1;

// True where this build can leave values in their file.
bool CanLeaveValues() noexcept;

// Reads `fileName` once, leaving in it every value whose text is at least
// `least` characters long (16 or more), as described above; with none left,
// the block is the whole file. Not usable when a text that began as one
// broke off (the block then lacks it), or where this build cannot leave
// values. Raises a file error when the file cannot be opened or read.
LeavingRead ReadLeavingValues(std::u16string_view fileName, std::size_t least);

} // namespace jotwick::xml::detail
