// Byte sources for the parser: a file streamed in chunks, or bytes in memory.
#pragma once

#include "parser.h"

#include <memory>
#include <string_view>

namespace jotwick::xml {
class ByteBuffer;
}

namespace jotwick::xml::detail {

// The whole of the file `fileName`, read once into memory (a file that
// changes meanwhile gives what was read of it; the copy is the document's
// own, whatever happens to the file later). Raises a file error when it
// cannot be opened or read.
ByteBuffer ReadWholeFile(std::u16string_view fileName);

// Opens `fileName` for streaming; raises a file error when it cannot be opened.
// `asRewritten`: a file whose rewrite in place was cut short is read as it
// will be once that is finished.
std::unique_ptr<ByteSource> OpenFileSource(std::u16string_view fileName, bool asRewritten = false);

// Bytes already in memory, handed out in pieces.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) noexcept : m_rest(bytes) {}
    std::size_t Read(char* buffer, std::size_t capacity) override;
    const std::string_view* InMemory() const noexcept override { return &m_rest; }

private:
    std::string_view m_rest;
};

} // namespace jotwick::xml::detail
