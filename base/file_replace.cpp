// Replacing a file's content: the buffered, metered writer over the
// platform's replacement (native::BeginReplacement).
#include "file_system.h"

#include "file_native.h"
#include "file_progress_internal.h"

#include "error.h"

#include <algorithm>

namespace jotwick::fs {
namespace {
constexpr std::size_t kWriteBufferSize = std::size_t{1} << 18;
} // namespace

struct ReplacementFile::Impl {
    std::u16string path; // the target as the caller named it
    native::ReplacementPtr replacement;
    std::string buffer;
    bool committed = false;
    detail::TransferMeter meter{true};

    // Writes `bytes` out; raises a file error.
    void Put(std::string_view bytes) {
        const native::Error error =
            native::WriteAll(native::OutputOf(*replacement), bytes.data(), bytes.size());
        if (error != 0) native::Raise(error, path);
        meter.Add(bytes.size());
    }
    void Flush() {
        if (buffer.empty()) return;
        const native::Error error =
            native::WriteAll(native::OutputOf(*replacement), buffer.data(), buffer.size());
        const std::size_t size = buffer.size();
        // Emptied before the error is raised, so that the bytes of a failed write are not written
        // a second time by a later Flush.
        buffer.clear();
        if (error != 0) native::Raise(error, path);
        meter.Add(size);
    }
};

ReplacementFile::ReplacementFile(std::u16string_view path) : m_impl(std::make_unique<Impl>()) {
    m_impl->path = path;
    m_impl->replacement = native::BeginReplacement(path);
    m_impl->buffer.reserve(kWriteBufferSize);
}

// Nothing is flushed here: without Commit, what is still buffered is dropped.
ReplacementFile::~ReplacementFile() = default;

void ReplacementFile::Write(std::string_view bytes) {
    Impl& impl = *m_impl;
    if (impl.committed)
        errors::Raise(errors::kPathFileAccess, u"File already written: " + impl.path);
    if (bytes.size() >= kWriteBufferSize) {
        // The buffered bytes were given first, so they must go out before the large write. One of
        // 10 MiB then follows as pieces of 8 and 2 MiB.
        impl.Flush();
        while (!bytes.empty()) {
            const std::size_t piece = std::min(bytes.size(), detail::kReportedPiece);
            impl.Put(bytes.substr(0, piece));
            bytes.remove_prefix(piece);
        }
        return;
    }
    // Keeps the buffer within its reserved size: with 200,000 bytes held and 100,000 more coming,
    // the 200,000 are written first.
    if (impl.buffer.size() + bytes.size() > kWriteBufferSize) impl.Flush();
    impl.buffer.append(bytes);
}

void ReplacementFile::Expect(std::uint64_t total) noexcept { m_impl->meter.Expect(total); }

void ReplacementFile::Commit() {
    Impl& impl = *m_impl;
    if (impl.committed) return;
    impl.Flush();
    const native::Error late = native::CommitReplacement(*impl.replacement, impl.path);
    // When CommitReplacement raises, this line is not reached and the file stays uncommitted. An
    // error that it returns instead comes with the content already in place, so the file is marked
    // committed before that error is raised.
    impl.committed = true;
    impl.meter.Finish();
    if (late != 0) native::Raise(late, impl.path);
}

void ReplaceFileContents(std::u16string_view path, std::span<const std::uint8_t> bytes) {
    ReplacementFile file(path);
    // Given before the write, so that the first report already carries the total.
    file.Expect(bytes.size());
    file.Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    file.Commit();
}

} // namespace jotwick::fs
