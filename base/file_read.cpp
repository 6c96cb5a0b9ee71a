// Reading files: whole, streamed, and standard input.
#include "file_system.h"

#include "file_native.h"
#include "file_progress_internal.h"
#include "file_rewrite.h"

#include "error.h"
#include "memory.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace jotwick::fs {
namespace {

// Large files are read into fresh pages made resident at once (memory::AllocatePages).
constexpr std::size_t kPagedBufferSize = std::size_t{1} << 20;

// Handed to FileBytes with the pages it is to release; `capacity` is the allocated size, which can
// be larger than the number of bytes read.
void FreePages(std::uint8_t* data, std::size_t capacity) noexcept {
    memory::FreePages(data, capacity);
}

} // namespace

// The size measured at opening fixes both the buffer and the limit of the read: bytes appended
// later are not picked up, and a file that shrinks gives a shorter result.
FileBytes ReadWholeFile(std::u16string_view path) {
    std::uint64_t size = 0;
    const native::File file = native::OpenForReading(path, size);
    if (size >= kMaxWholeFileSize) RaiseTrap(u"File is too large: " + std::u16string(path));
    if (size == 0) return {};
    const auto capacity = static_cast<std::size_t>(size);
    std::vector<std::uint8_t> small;
    // Owns the pages while the loop can still raise a read error. The return sets `data` to null
    // to hand them over, so the destructor then frees nothing.
    struct Pages {
        std::uint8_t* data = nullptr;
        std::size_t capacity = 0;
        ~Pages() {
            if (data != nullptr) memory::FreePages(data, capacity);
        }
    } pages;
    std::uint8_t* data = nullptr;
    if (capacity < kPagedBufferSize) {
        small.resize(capacity);
        data = small.data();
    } else {
        pages.data = static_cast<std::uint8_t*>(memory::AllocatePages(capacity));
        if (pages.data == nullptr) errors::Raise(errors::kOutOfMemory);
        pages.capacity = capacity;
        data = pages.data;
    }
    std::size_t done = 0;
    detail::TransferMeter meter(false, size);
    // One call may deliver less than was asked, so the loop goes by `done`. A file of 20 MiB takes
    // at least three rounds, of 8, 8 and 4 MiB, each with its own report.
    while (done < capacity) {
        std::size_t got = 0;
        if (const native::Error error = native::ReadSome(
                file.Get(), data + done, std::min(capacity - done, detail::kReportedPiece), got);
            error != 0) {
            native::Raise(error, path);
        }
        if (got == 0) break; // the file shrank since it was measured
        done += got;
        meter.Add(got);
    }
    // Size zero has already returned, so an empty `small` here means that the pages were used.
    if (!small.empty()) {
        small.resize(done);
        return FileBytes(std::move(small));
    }
    return FileBytes(std::exchange(pages.data, nullptr), done, capacity, FreePages);
}

// ---- InputFile ----

struct InputFile::Impl {
    native::File file;
    std::uint64_t size = 0;
    bool positioned = false; // reading from `start`, not from the file's position
    bool skipped = false;    // reading from `start` too, after Skip, but to the file's end
    std::uint64_t start = 0;
    std::uint64_t done = 0;
    std::u16string path;
    detail::TransferMeter meter{false};
};

InputFile::InputFile(std::u16string_view path, Reading reading) : m_impl(std::make_unique<Impl>()) {
    Impl& impl = *m_impl;
    impl.file = native::OpenForReading(path, impl.size);
    if (detail::Rewrite rewrite;
        reading == Reading::AsRewritten && detail::FindRewrite(impl.file.Get(), rewrite)) {
        // A writer at work first finishes; one that was killed left what it left.
        if (const native::Error error = native::TakeRewriteTurn(impl.file.Get(), false); error != 0)
            native::Raise(error, path);
        // Looked for again because a writer may have ended the rewrite during the wait; the size
        // measured at opening is then stale and is taken anew.
        if (detail::FindRewrite(impl.file.Get(), rewrite)) {
            impl.positioned = true;
            // A complete journal holds the new content while the file's beginning may be half
            // overwritten; with a staged one the beginning still holds the old content. For old
            // size 5000 and new size 3000, reading covers bytes 8192 to 11191 or 0 to 4999.
            impl.start = rewrite.complete ? rewrite.journal : 0;
            impl.size = rewrite.complete ? rewrite.newSize : rewrite.oldSize;
        } else {
            (void)native::SizeOf(impl.file.Get(), impl.size);
        }
    }
    impl.path = path;
    impl.meter.Expect(impl.size);
    impl.meter.Add(0); // the clock of the rate starts here
}

InputFile::~InputFile() = default;

std::uint64_t InputFile::Size() const noexcept { return m_impl->size; }

const std::u16string& InputFile::Path() const noexcept { return m_impl->path; }

std::size_t InputFile::Read(std::span<char> buffer) {
    Impl& impl = *m_impl;
    // In pieces, so that a caller reading a large file at once still sees it progress.
    std::size_t wanted = std::min(buffer.size(), detail::kReportedPiece);
    std::size_t got = 0;
    native::Error error = 0;
    if (!impl.positioned && !impl.skipped) {
        error = native::ReadSome(impl.file.Get(), buffer.data(), wanted, got);
    } else {
        // The journal and its record follow the content in the file, so reading must stop at
        // `size`. There `wanted` becomes 0 and the caller gets 0, as at a plain file's end.
        if (impl.positioned)
            wanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(wanted, impl.size - impl.done));
        if (wanted > 0)
            error = native::ReadSomeAt(impl.file.Get(), buffer.data(), wanted,
                                       impl.start + impl.done, got);
    }
    if (error != 0) native::Raise(error, impl.path);
    impl.done += got;
    if (got > 0) impl.meter.Add(got);
    if (got == 0) impl.meter.Finish();
    return got;
}

// Reads nothing and does not move the file's position, so later reads go by offset: after 100
// bytes read and 50 skipped, the next starts at 150. Skipped bytes count as progress.
void InputFile::Skip(std::uint64_t count) noexcept {
    Impl& impl = *m_impl;
    impl.skipped = true;
    impl.done += count;
    if (count > 0) impl.meter.Add(count);
}

// Fills the buffer unless the file ends first, so a short result means the end. The count kept for
// Read and the meter are left alone.
std::size_t InputFile::ReadAt(std::uint64_t offset, std::span<char> buffer) {
    Impl& impl = *m_impl;
    std::size_t done = 0;
    while (done < buffer.size()) {
        std::size_t got = 0;
        if (const native::Error error = native::ReadSomeAt(
                impl.file.Get(), buffer.data() + done, buffer.size() - done, offset + done, got);
            error != 0) {
            native::Raise(error, impl.path);
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

} // namespace jotwick::fs
