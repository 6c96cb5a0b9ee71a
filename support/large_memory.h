// Memory for large blocks that are filled at once: a read file, a big table.
//
// A block of kLargeBlock bytes or more lies on transparent huge pages where
// the system grants them on request: one page fault for each 2 MB instead of
// one for each 4 KB, and fewer misses of the address translation cache. The
// memory is not zeroed. Elsewhere, and for smaller blocks, it is the C
// library's malloc.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace jotwick {

inline constexpr std::size_t kLargeBlock = std::size_t{4} << 20;

// Raises std::bad_alloc when there is no memory.
[[nodiscard]] void* AllocateLarge(std::size_t bytes);
// Frees a block from AllocateLarge (or nullptr).
void FreeLarge(void* block) noexcept;

// True where AllocateLarge gives large blocks huge pages (aligned to 2 MB).
bool LargeBlocksOnHugePages() noexcept;

// An allocator for standard containers of large arrays; an array that the
// system cannot put on huge pages comes from operator new, aligned for T.
template <class T> struct LargeAllocator {
    using value_type = T;

    LargeAllocator() = default;
    template <class U> LargeAllocator(const LargeAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (Huge(n)) return static_cast<T*>(AllocateLarge(n * sizeof(T)));
        return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{alignof(T)}));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (Huge(n)) return FreeLarge(p);
        ::operator delete (p, std::align_val_t{alignof(T)});
    }
    template <class U> bool operator==(const LargeAllocator<U>&) const noexcept { return true; }

private:
    static bool Huge(std::size_t n) noexcept {
        return n * sizeof(T) >= kLargeBlock && LargeBlocksOnHugePages();
    }
};

// Bytes in a large block, not zeroed: a file read whole, say.
class LargeBytes {
public:
    LargeBytes() = default;
    explicit LargeBytes(std::size_t size)
        : m_data(static_cast<char*>(AllocateLarge(size))), m_size(size) {}

    char* data() noexcept { return m_data.get(); }
    const char* data() const noexcept { return m_data.get(); }
    std::size_t size() const noexcept { return m_size; }

    // Keeps the first `keep` bytes in a block of `size` (keep <= both).
    void Resize(std::size_t size, std::size_t keep);

private:
    struct Free {
        void operator()(char* block) const noexcept { FreeLarge(block); }
    };
    std::unique_ptr<char, Free> m_data;
    std::size_t m_size = 0;
};

} // namespace jotwick
