// Parse: the fast reader over the whole input in memory; when it gives up,
// expat over the same bytes from the start.
#include "parser.h"

#include "fast_reader.h"
#include "file_source.h"

#include "base/memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace jotwick::xml::detail {
namespace {

// The whole input in one malloc'd block.
class WholeInput {
public:
    WholeInput() = default;
    ~WholeInput() { std::free(m_data); }
    WholeInput(const WholeInput&) = delete;
    WholeInput& operator=(const WholeInput&) = delete;

    std::string_view View() const noexcept { return {m_data, m_size}; }

    // Reads `source` to its end; false when memory ran out first (what was
    // read is still held). Raises when `source` does.
    bool ReadAll(ByteSource& source) {
        // Pieces of a size that keeps progress reports coming.
        constexpr std::size_t kPiece = std::size_t{1} << 20;
        const std::uint64_t hint = source.SizeHint();
        // One more than the size, so that the read that finds the end needs no room of its own.
        if (!Grow(hint > 0 && hint < SIZE_MAX / 2 ? static_cast<std::size_t>(hint) + 1 : kPiece))
            return false;
        for (;;) {
            if (m_size == m_capacity && !Grow(m_capacity + std::max(m_capacity / 2, kPiece)))
                return false;
            const std::size_t got =
                source.Read(m_data + m_size, std::min(m_capacity - m_size, kPiece));
            if (got == 0) return true;
            m_size += got;
        }
    }

private:
    bool Grow(std::size_t capacity) noexcept {
        if (capacity < m_size) return false; // overflow
        void* grown = std::realloc(m_data, capacity);
        if (grown == nullptr) return false;
        memory::Prefault(static_cast<char*>(grown) + m_size, capacity - m_size);
        m_data = static_cast<char*>(grown);
        m_capacity = capacity;
        return true;
    }

    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// The bytes read so far, then the rest of their source.
class ChainSource final : public ByteSource {
public:
    ChainSource(std::string_view first, ByteSource& rest) noexcept : m_first(first), m_rest(rest) {}
    std::size_t Read(char* buffer, std::size_t capacity) override {
        if (!m_first.empty()) {
            MemorySource first(m_first);
            const std::size_t n = first.Read(buffer, capacity);
            m_first.remove_prefix(n);
            return n;
        }
        return m_rest.Read(buffer, capacity);
    }

private:
    std::string_view m_first;
    ByteSource& m_rest;
};

// The fast reader over `bytes`, then, when it gave up, expat from the start.
bool ParseWhole(std::string_view bytes, ParseHandler& handler, ParseFailure& failure) {
    if (FastParse(bytes, handler)) return true;
    handler.Restart();
    MemorySource again(bytes);
    return ParseWithExpat(again, handler, failure);
}

} // namespace

bool ParseHandler::EncodedCharacters(std::string_view raw) {
    std::string decoded(raw.size(), '\0');
    decoded.resize(DecodeCharacterData(raw, decoded.data()));
    return Characters(decoded);
}

bool Parse(std::span<char> input, ParseHandler& handler, ParseFailure& failure) {
    if (FastParse({input.data(), input.size()}, handler)) return true;
    handler.Restart();
    return ParseWithExpat(input, handler, failure);
}

bool Parse(ByteSource& source, ParseHandler& handler, ParseFailure& failure) {
    if (const std::string_view* bytes = source.InMemory())
        return ParseWhole(*bytes, handler, failure);
    WholeInput input;
    if (!input.ReadAll(source)) { // too large to hold: expat reads it as it comes
        ChainSource rest(input.View(), source);
        return ParseWithExpat(rest, handler, failure);
    }
    return ParseWhole(input.View(), handler, failure);
}

} // namespace jotwick::xml::detail
