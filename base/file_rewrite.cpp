// Rewriting a file in place through a journal at its end (see file_rewrite.h).
#include "file_rewrite.h"

#include "file_system.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace jotwick::fs {
namespace detail {
namespace {

// The record's bytes: mark 0 to 15, state 16 to 23, old size 24 to 31, journal offset 32 to 39,
// new size 40 to 47, mark again 48 to 63.
constexpr std::size_t kRecordSize = 64;
constexpr std::uint64_t kJournalAlignment = 4096;
constexpr char kRecordMark[16] = {'\0', 'j', 'o', 't', 'w', 'i', 'c', 'k',
                                  '-',  'r', 'e', 'w', 'r', 'i', 't', 'e'};
// Both states are eight bytes long, so one can be written over the other without touching the rest
// of the record.
constexpr char kStaged[8] = {'s', 't', 'a', 'g', 'e', 'd', '\0', '\0'};
constexpr char kComplete[8] = {'c', 'o', 'm', 'p', 'l', 'e', 't', 'e'};
constexpr std::uint64_t kStateOffset = 16; // of the state within the record

// Stores the low byte first whatever the machine's own order: 4096 becomes the hexadecimal bytes
// 00 10 and six more zeros.
void PutNumber(char* at, std::uint64_t value) noexcept {
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint64_t GetNumber(const char* at) noexcept {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= std::uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
    return value;
}

native::Error CutTo(native::Handle file, std::uint64_t size) noexcept {
    if (const native::Error error = native::Resize(file, size); error != 0) return error;
    return native::Sync(file);
}

// Copies `size` bytes from `from` at `source` to `to` at `destination`.
native::Error CopyAt(native::Handle from, std::uint64_t source, native::Handle to,
                     std::uint64_t destination, std::uint64_t size) noexcept {
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    std::unique_ptr<char[]> chunk(new (std::nothrow) char[kChunk]);
    if (!chunk) return native::NoMemory();
    while (size > 0) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, kChunk));
        if (const native::Error error = ReadAt(from, chunk.get(), piece, source); error != 0)
            return error;
        if (const native::Error error = native::WriteAt(to, chunk.get(), piece, destination);
            error != 0)
            return error;
        source += piece;
        destination += piece;
        size -= piece;
    }
    return 0;
}

// Ends the rewrite that `rewrite` tells of: the new content when its journal
// is complete, the old one otherwise.
native::Error FinishRewrite(native::Handle file, const Rewrite& rewrite) noexcept {
    // A staged rewrite has not touched the old content, so cutting off what follows it is enough.
    if (!rewrite.complete) return CutTo(file, rewrite.oldSize);
    // The journal starts at or past `newSize`, so the two ranges do not overlap, and a copy that
    // is interrupted can be repeated from the whole journal.
    if (const native::Error error = CopyAt(file, rewrite.journal, file, 0, rewrite.newSize);
        error != 0) {
        return error;
    }
    // The cut removes the journal, so the copied content must be on disk first.
    if (const native::Error error = native::Sync(file); error != 0) return error;
    return CutTo(file, rewrite.newSize);
}

} // namespace

// An early end is an error here, unlike with ReadSomeAt, so success means that all `size` bytes
// are in `data`.
native::Error ReadAt(native::Handle file, char* data, std::size_t size,
                     std::uint64_t offset) noexcept {
    while (size > 0) {
        std::size_t got = 0;
        if (const native::Error error = native::ReadSomeAt(file, data, size, offset, got);
            error != 0)
            return error;
        if (got == 0) return native::EndedEarly();
        data += got;
        size -= got;
        offset += got;
    }
    return 0;
}

// A file that cannot be measured or read counts as having no rewrite. The fields mean something
// only when the answer is true, since they may be filled before the last checks.
bool FindRewrite(native::Handle file, Rewrite& rewrite) noexcept {
    std::uint64_t size = 0;
    if (native::SizeOf(file, size) != 0 || size < kRecordSize) return false;
    char record[kRecordSize];
    if (ReadAt(file, record, kRecordSize, size - kRecordSize) != 0) return false;
    if (std::memcmp(record, kRecordMark, 16) != 0 || std::memcmp(record + 48, kRecordMark, 16) != 0)
        return false;
    rewrite.complete = std::memcmp(record + kStateOffset, kComplete, 8) == 0;
    if (!rewrite.complete && std::memcmp(record + kStateOffset, kStaged, 8) != 0) return false;
    rewrite.oldSize = GetNumber(record + 24);
    rewrite.journal = GetNumber(record + 32);
    rewrite.newSize = GetNumber(record + 40);
    // The numbers must agree with the record's own place, so the marks alone are not enough. With
    // old size 5000, new size 3000 and journal 8192 the file has 11256 bytes, and 11256 - 64 -
    // 3000 gives 8192 again.
    return rewrite.journal % kJournalAlignment == 0 && rewrite.journal >= rewrite.oldSize &&
           rewrite.journal >= rewrite.newSize && rewrite.newSize <= size &&
           rewrite.journal == size - kRecordSize - rewrite.newSize;
}

native::Error RewriteInPlace(native::Handle target, native::Handle source) noexcept {
    if (const native::Error error = native::TakeRewriteTurn(target, true); error != 0) return error;
    // An earlier rewrite is ended first; otherwise its journal would be counted into the old size
    // measured below.
    if (Rewrite earlier; FindRewrite(target, earlier)) {
        if (const native::Error error = FinishRewrite(target, earlier); error != 0) return error;
    }
    Rewrite rewrite;
    if (const native::Error error = native::SizeOf(target, rewrite.oldSize); error != 0)
        return error;
    if (const native::Error error = native::SizeOf(source, rewrite.newSize); error != 0)
        return error;
    const std::uint64_t larger = std::max(rewrite.oldSize, rewrite.newSize);
    // Rounded up to lie past both contents, so that the copy to the beginning does not reach the
    // journal: sizes 5000 and 3000 give 8192, and the record goes to 11192.
    rewrite.journal = (larger + kJournalAlignment - 1) / kJournalAlignment * kJournalAlignment;
    const std::uint64_t recordAt = rewrite.journal + rewrite.newSize;

    char record[kRecordSize];
    std::memcpy(record, kRecordMark, 16);
    std::memcpy(record + kStateOffset, kStaged, 8);
    PutNumber(record + 24, rewrite.oldSize);
    PutNumber(record + 32, rewrite.journal);
    PutNumber(record + 40, rewrite.newSize);
    std::memcpy(record + 48, kRecordMark, 16);
    // Written before the journal's content: the file now ends with a staged record, so a process
    // killed during the copy leaves a file that can be cut back to its old size.
    native::Error error = native::WriteAt(target, record, kRecordSize, recordAt);
    if (error == 0) error = native::Sync(target);
    // The room for the journal and the copy, taken now: a disk that is full
    // fails the save here, while the old content can still be had back.
    if (error == 0 && recordAt > rewrite.oldSize)
        error = native::Reserve(target, rewrite.oldSize, recordAt);
    if (error == 0) error = CopyAt(source, 0, target, rewrite.journal, rewrite.newSize);
    // The journal must be on disk before the record calls it complete.
    if (error == 0) error = native::Sync(target);
    if (error != 0) {
        (void)CutTo(target, rewrite.oldSize);
        return error;
    }
    // The turning point: a rewrite interrupted before it ends with the old content, and one
    // interrupted once it is on disk ends with the new. Errors after the next sync do not cut the
    // file, since its beginning may be half written while the journal is whole.
    if ((error = native::WriteAt(target, kComplete, 8, recordAt + kStateOffset)) != 0) {
        (void)CutTo(target, rewrite.oldSize);
        return error;
    }
    if ((error = native::Sync(target)) != 0) return error;
    // From here the next writer finishes what this one leaves.
    if ((error = CopyAt(source, 0, target, 0, rewrite.newSize)) != 0) return error;
    if ((error = native::Sync(target)) != 0) return error;
    return CutTo(target, rewrite.newSize);
}

} // namespace detail

// Only looks, without waiting for a turn; a rewrite left behind by a killed writer answers true as
// well.
bool IsBeingRewritten(std::u16string_view path) {
    native::Path file;
    if (!native::ToNative(path, file)) return false;
    const native::File opened = native::OpenQuietly(file, false);
    detail::Rewrite rewrite;
    return opened && detail::FindRewrite(opened.Get(), rewrite);
}

// True only when this call ended a rewrite itself; false when there was none or another writer was
// quicker. Errors while waiting or finishing are raised.
bool FinishInterruptedRewrite(std::u16string_view path) {
    native::Path file;
    if (!native::ResolveTarget(path, file)) return false;
    const native::File opened = native::OpenQuietly(file, true);
    if (!opened) return false; // missing, or not ours to write: nothing to finish here
    detail::Rewrite rewrite;
    if (!detail::FindRewrite(opened.Get(), rewrite)) return false;
    if (const native::Error error = native::TakeRewriteTurn(opened.Get(), true); error != 0)
        native::Raise(error, path);
    // Another writer may have finished it while this one waited.
    if (!detail::FindRewrite(opened.Get(), rewrite)) return false;
    if (const native::Error error = detail::FinishRewrite(opened.Get(), rewrite); error != 0)
        native::Raise(error, path);
    return true;
}

} // namespace jotwick::fs
