// Byte sources over the file-system layer and over memory.
#include "file_source.h"

#include "base/file_system.h"

#include <algorithm>
#include <cstring>

namespace jotwick::xml::detail {
namespace {

class FileSource final : public ByteSource {
public:
    FileSource(std::u16string_view fileName, fs::InputFile::Reading reading)
        : m_file(fileName, reading) {}
    std::size_t Read(char* buffer, std::size_t capacity) override {
        return m_file.Read(std::span<char>(buffer, capacity));
    }
    std::uint64_t SizeHint() const noexcept override { return m_file.Size(); }

private:
    fs::InputFile m_file;
};

} // namespace

std::unique_ptr<ByteSource> OpenFileSource(std::u16string_view fileName, bool asRewritten) {
    return std::make_unique<FileSource>(fileName, asRewritten ? fs::InputFile::Reading::AsRewritten
                                                              : fs::InputFile::Reading::AsStored);
}

std::size_t MemorySource::Read(char* buffer, std::size_t capacity) {
    const std::size_t n = std::min(capacity, m_rest.size());
    if (n > 0) std::memcpy(buffer, m_rest.data(), n);
    m_rest.remove_prefix(n);
    return n;
}

} // namespace jotwick::xml::detail
