// Byte sources over the file-system layer and over memory.
#include "file_source.h"
#include "store.h"

#include "base/file_system.h"
#include "base/memory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace jotwick::xml::detail {
namespace {

class FileSource final : public ByteSource {
public:
    FileSource(std::u16string_view fileName, fs::InputFile::Reading reading)
        : m_file(fileName, reading) {}
    std::size_t Read(char* buffer, std::size_t capacity) override {
        return m_file.Read(std::span<char>(buffer, capacity));
    }

private:
    fs::InputFile m_file;
};

} // namespace

std::unique_ptr<ByteSource> OpenFileSource(std::u16string_view fileName, bool asRewritten) {
    return std::make_unique<FileSource>(fileName, asRewritten ? fs::InputFile::Reading::AsRewritten
                                                              : fs::InputFile::Reading::AsStored);
}

ByteBuffer ReadWholeFile(std::u16string_view fileName) {
    fs::InputFile file(fileName);
    const std::uint64_t expected = file.Size();
    if (expected > SIZE_MAX / 2) throw std::bad_alloc();
    ByteBuffer bytes(static_cast<std::size_t>(expected));
    // All of it resident in one call, on small pages. Huge pages were faster only
    // while the memory was warm: on a virtual machine that hands free memory back
    // to its host, a load a few seconds after the last one took 10 s instead of
    // 1 s for 1 GB, as the host supplied each huge page again.
    memory::Prefault(bytes.data(), bytes.capacity());
    // Pieces of a size that keeps progress reports (fs::Transfer) coming.
    constexpr std::size_t kMostPerRead = std::size_t{1} << 20;
    for (;;) {
        const std::size_t room = bytes.capacity() - bytes.size();
        if (room == 0) {
            // Read as much as the file had when it was opened: at its end
            // unless it has grown since.
            char probe[4096];
            const std::size_t got = file.Read(probe);
            if (got == 0) break;
            std::memcpy(bytes.Reserve(got), probe, got);
            bytes.Grow(got);
            continue;
        }
        const std::size_t got = file.Read(std::span<char>(
            reinterpret_cast<char*>(bytes.data()) + bytes.size(), std::min(room, kMostPerRead)));
        if (got == 0) break;
        bytes.Grow(got);
    }
    bytes.Shrink();
    return bytes;
}

std::size_t MemorySource::Read(char* buffer, std::size_t capacity) {
    const std::size_t n = std::min(capacity, m_rest.size());
    if (n > 0) std::memcpy(buffer, m_rest.data(), n);
    m_rest.remove_prefix(n);
    return n;
}

} // namespace jotwick::xml::detail
